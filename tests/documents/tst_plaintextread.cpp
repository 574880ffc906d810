#include "documents/documentextract.h"
#include "documents/textcap.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelorin;
using namespace pelorin::test;

class TestPlainTextRead : public QObject
{
    Q_OBJECT

private slots:
    void decoding_data();
    void decoding();
    void failures_data();
    void failures();
    void textCap_data();
    void textCap();

private:
    QTemporaryDir dir;
};

void TestPlainTextRead::decoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("UTF-8") << QByteArray("中文 text") << QStringLiteral("中文 text");
    QTest::newRow("CR LF read as LF") << QByteArray("one\r\ntwo\r\n") << QStringLiteral("one\ntwo\n");
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbfHi") << QStringLiteral("Hi");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestPlainTextRead::decoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString path = dir.filePath(QStringLiteral("%1.txt").arg(QTest::currentDataTag()));
    QVERIFY(writeFile(path, bytes));
    QString got = QStringLiteral("stale"), error;
    QVERIFY(readPlainTextFile(path, &got, &error));
    QCOMPARE(got, text);
    QVERIFY(error.isEmpty());
}

void TestPlainTextRead::failures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QStringLiteral("missing.txt") << qint64(-1) << QStringLiteral("无法读取");
    QTest::newRow("not UTF-8 (GBK)") << QStringLiteral("gbk.txt") << qint64(-2)
                                     << QStringLiteral("不是 UTF-8 文本，请先转存为 UTF-8");
    QTest::newRow("a folder") << QStringLiteral("folder.md") << qint64(-1) << QStringLiteral("无法读取");
    QTest::newRow("one byte over the cap") << QStringLiteral("over.txt") << kMaxDocumentTextBytes + 1
                                           << QStringLiteral("文件过大：文本超过 20 MB");
    QTest::newRow("50 MB") << QStringLiteral("huge.txt") << qint64(50) * 1024 * 1024
                           << QStringLiteral("文件过大：文本超过 20 MB");
}

void TestPlainTextRead::failures()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, message);
    const QString path = dir.filePath(name);
    if (name == u"folder.md")
        QVERIFY(QDir(dir.path()).mkdir(name));
    if (size == -2)
        QVERIFY(writeFile(path, QByteArray("\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7"))); // 你好，世界
    if (size >= 0) {
        QVERIFY(writeFile(path, QByteArray()));
        QFile file(path);
        QVERIFY(file.resize(size));
    }
    QString text = QStringLiteral("stale"), error;
    QVERIFY(!readPlainTextFile(path, &text, &error));
    QCOMPARE(error, message);
    QVERIFY(text.isEmpty());
}

void TestPlainTextRead::textCap_data()
{
    QTest::addColumn<qsizetype>("units");
    QTest::addColumn<QChar>("fill");
    QTest::addColumn<bool>("exceeds");
    QTest::newRow("ASCII at the cap") << qsizetype(kMaxDocumentTextBytes) << QChar(u'a') << false;
    QTest::newRow("ASCII over the cap") << qsizetype(kMaxDocumentTextBytes + 1) << QChar(u'a') << true;
    // Three bytes each in UTF-8, so a third of the cap in characters is the whole cap.
    QTest::newRow("Chinese at the cap") << qsizetype(kMaxDocumentTextBytes / 3) << QChar(u'中') << false;
    QTest::newRow("Chinese over the cap") << qsizetype(kMaxDocumentTextBytes / 3 + 1) << QChar(u'中') << true;
}

void TestPlainTextRead::textCap()
{
    QFETCH(qsizetype, units);
    QFETCH(QChar, fill);
    QFETCH(bool, exceeds);
    QCOMPARE(exceedsTextCap(QString(units, fill)), exceeds);
}

PELORIN_TEST_MAIN(TestPlainTextRead)
#include "tst_plaintextread.moc"
