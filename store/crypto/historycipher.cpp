#include "store/crypto/historycipher.h"
#include "store/crypto/aescbc.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace pelorin {

namespace {

constexpr int keyRounds = 10000;

// Salt and IV bytes drawn alternately, each the top byte of a 32-bit value. The system
// generator is the operating system's cryptographic source, not a seeded PRNG.
void drawSaltAndIv(QByteArray &salt, QByteArray &iv)
{
    salt.resize(historySaltSize);
    iv.resize(historyIvSize);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < historySaltSize; ++i) {
        salt[i] = char(random->generate() >> 24);
        iv[i] = char(random->generate() >> 24);
    }
}

} // namespace

QByteArray deriveHistoryKey(const QString &passphrase, const QByteArray &salt)
{
    QByteArray digest = QCryptographicHash::hash(passphrase.toUtf8() + salt, QCryptographicHash::Sha256);
    for (int round = 1; round < keyRounds; ++round)
        digest = QCryptographicHash::hash(digest, QCryptographicHash::Sha256);
    return digest;
}

QByteArray encryptHistory(const QByteArray &plaintext, const QString &passphrase, QString *error)
{
    QByteArray salt;
    QByteArray iv;
    drawSaltAndIv(salt, iv);

    QByteArray ciphertext;
    if (!aesCbcEncrypt(deriveHistoryKey(passphrase, salt), iv, plaintext, ciphertext, error))
        return {};
    return QByteArrayLiteral("PNH1") + salt + iv + ciphertext;
}

} // namespace pelorin
