#pragma once

#include <QByteArray>
#include <QString>

namespace pelorin {

// The encrypted history file: "PNH1", a 16-byte salt, a 16-byte IV, then the AES-256-CBC
// ciphertext of the JSON document.
constexpr int historySaltSize = 16;
constexpr int historyIvSize = 16;

// The 32-byte key: SHA-256 of the pass phrase's UTF-8 bytes followed by the salt, then SHA-256
// of the previous digest, 10000 digests in all.
QByteArray deriveHistoryKey(const QString &passphrase, const QByteArray &salt);

// The whole container for plaintext under a fresh salt and IV from the system's secure random
// source; empty on failure, with *error (may be null) naming the step that failed.
QByteArray encryptHistory(const QByteArray &plaintext, const QString &passphrase, QString *error);

} // namespace pelorin
