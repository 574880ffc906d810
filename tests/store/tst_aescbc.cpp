// The container's cipher gives the same bytes on every platform: known answers computed once with
// the openssl command line (the first block is NIST SP 800-38A's CBC-AES256 vector), checked
// against libcrypto on Linux and against CNG on Windows.
#include "store/crypto/aescbc.h"
#include "tests/support/testenv.h"

using namespace pelorin;

class TestAesCbc : public QObject
{
    Q_OBJECT

    static QByteArray key() { return QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"); }
    static QByteArray iv() { return QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"); }

private Q_SLOTS:
    void knownAnswers_data()
    {
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<QByteArray>("ciphertext");
        QTest::newRow("empty: one block of padding") << QByteArray() << QByteArray::fromHex("7e9248e5d829ca7593f0c549db2f5b8c");
        QTest::newRow("fifteen bytes: one byte of padding")
            << QByteArray("fifteen bytes!!") << QByteArray::fromHex("d16dda93cc5d10d6f089c7d9517cee57");
        QTest::newRow("a whole block: a whole block of padding")
            << QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a")
            << QByteArray::fromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd6485a5c81519cf378fa36d42b8547edc0");
        QTest::newRow("UTF-8 JSON over three blocks")
            << QStringLiteral("{\"app\":\"Pelorin\",\"items\":[\"隐私\"]}").toUtf8()
            << QByteArray::fromHex("af3a4604d513cf0927145220cb7842a961cba39586a9e587073cdab045b6b8a2"
                                   "6272716a5375df8180186530308c6c16");
    }

    void knownAnswers()
    {
        QFETCH(QByteArray, plaintext);
        QFETCH(QByteArray, ciphertext);
        QByteArray out;
        QString error;
        QVERIFY2(aesCbcEncrypt(key(), iv(), plaintext, out, &error), qPrintable(error));
        QCOMPARE(out.toHex(), ciphertext.toHex());
    }
};

PELORIN_TEST_GUILESS_MAIN(TestAesCbc)
#include "tst_aescbc.moc"
