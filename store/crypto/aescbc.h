#pragma once

#include <QByteArray>
#include <QString>

namespace pelorin {

// AES-256 in CBC mode with PKCS #7 padding (a whole padding block when the plaintext fills its
// last block), done by OpenSSL's libcrypto on Linux and by CNG (BCrypt) on Windows. key must be
// 32 bytes and iv 16. On success out holds the ciphertext; on failure it returns false and fills
// *error (may be null) with the text of the step that failed.
bool aesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plaintext,
                   QByteArray &out, QString *error);

} // namespace pelorin
