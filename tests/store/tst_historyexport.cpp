/*
 * Tests `LocalHistory::exportTo` in its plain JSON and passphrase-encrypted forms, together with
 * the `deriveHistoryKey`, `encryptHistory` and `aesCbcEncrypt` helpers it uses. Plain exports are
 * compared byte for byte against a document built by hand in `expectedJson`. The export time is
 * read back from the file and must fall between clocks taken around the call. Encrypted files are
 * cut by `split` into magic, salt, IV and ciphertext, then decrypted with the openssl command line
 * using the key from `deriveHistoryKey`, so the container is checked against an independent
 * AES-256-CBC implementation. `init` gives each test a fresh temporary folder, and `initTestCase`
 * stops the run when openssl cannot be found.
 */
#include "app/core/datalocations.h"
#include "store/crypto/aescbc.h"
#include "store/crypto/historycipher.h"
#include "store/history.h"
#include "tests/support/testenv.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

using namespace pelorin;
using pelorin::test::readFile;
using pelorin::test::writeFile;

// One history row as the export should show it; texts JSON-escaped.
struct Row
{
    qint64 id;
    int kind;
    // Held already JSON-escaped: `expectedJson` splices it verbatim between quotes, and
    // `plainDocument` decodes it through `QJsonDocument` before storing it.
    QByteArray source;
    QByteArray result;
    // Seconds since the epoch, as the store reports in `HistoryItem::created_at`.
    qint64 createdAt;
};
// Needed so `QList<Row>` can serve as a QTest data column in `plainDocument_data`.
Q_DECLARE_METATYPE(Row)

namespace {

// The document as Qt's indented serialiser writes it, spelled out by hand: keys in ascending
// order, four spaces a level, a final line feed. Texts are given already JSON-escaped.
QByteArray expectedJson(const QList<Row> &rows, const QByteArray &exportedAt)
{
    // The top-level keys appear in ascending order (`app`, `exported_at`, `items`, `version`),
    // which is why `items` comes before `version`.
    QByteArray json = "{\n    \"app\": \"Pelorin\",\n    \"exported_at\": \"" + exportedAt + "\",\n    \"items\": [\n";
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        // Each item's keys are likewise sorted: `created_at`, `id`, `kind`, `result`, `source`.
        // Every object but the last is followed by a comma, so two rows give "}," then a bare "}".
        json += "        {\n"
                "            \"created_at\": " + QByteArray::number(row.createdAt) + ",\n"
                "            \"id\": " + QByteArray::number(row.id) + ",\n"
                "            \"kind\": " + QByteArray::number(row.kind) + ",\n"
                "            \"result\": \"" + row.result + "\",\n"
                "            \"source\": \"" + row.source + "\"\n"
                "        }" + (i + 1 < rows.size() ? ",\n" : "\n");
    }
    // With no rows the array's opening line is followed directly by its closing line. The
    // empty-history case requires the exporter to produce exactly that.
    return json + "    ],\n    \"version\": 1\n}\n";
}

QByteArray exportedAtOf(const QByteArray &json)
{
    // Returns empty bytes when the file is not valid JSON or lacks the key. The timestamp format
    // check in `plainDocument` then fails.
    return QJsonDocument::fromJson(json).object().value(QStringLiteral("exported_at")).toString().toUtf8();
}

// Decrypts with the openssl command line, an implementation independent of ours.
QByteArray opensslDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &ciphertext,
                          const QString &workDir)
{
    const QString in = workDir + QStringLiteral("/cipher.bin");
    const QString out = workDir + QStringLiteral("/plain.bin");
    // Removed first, so that a failed openssl run cannot hand back plaintext left from an earlier
    // call.
    QFile::remove(out);
    if (!writeFile(in, ciphertext))
        return "write failed";
    QProcess openssl;
    // `-K` and `-iv` take the raw key and IV in hex, so openssl does no key derivation of its own.
    // Decrypting also strips and checks the PKCS #7 padding.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"),
                   QStringLiteral("-K"), QString::fromLatin1(key.toHex()),
                   QStringLiteral("-iv"), QString::fromLatin1(iv.toHex()),
                   QStringLiteral("-in"), in, QStringLiteral("-out"), out});
    // On a timeout after 30 seconds or a non-zero exit, the error text is returned in place of
    // plaintext, so the caller's comparison fails and shows the message.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0)
        return "openssl failed: " + openssl.readAllStandardError();
    return readFile(out);
}

struct Container
{
    QByteArray magic, salt, iv, ciphertext;
};
Container split(const QByteArray &file)
{
    // Fixed layout: bytes 0 to 3 are the magic, 4 to 19 the salt, 20 to 35 the IV, and the rest
    // the ciphertext. A 100-byte file therefore yields 64 bytes of ciphertext.
    return {file.left(4), file.mid(4, 16), file.mid(20, 16), file.mid(36)};
}

} // namespace

class TestHistoryExport : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Resolves inside the current test's temporary folder, so it is only valid after `init` has
    // run.
    QString path(const char *name) const { return dir->filePath(QLatin1String(name)); }

private Q_SLOTS:
    void initTestCase()
    {
        // Checked once for the whole run, since the container tests cannot be verified without it.
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QFAIL("the openssl command line is needed to check the container");
    }

    void init()
    {
        // Runs before every test function and every data row. Replacing the pointer deletes the
        // previous `QTemporaryDir`, which removes its folder.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void plainDocument_data()
    {
        QTest::addColumn<QList<Row>>("rows");
        // Exercises the empty items array.
        QTest::newRow("empty history") << QList<Row>{};
        QTest::newRow("three kinds, newest first")
            << QList<Row>{{1, 0, "hello", "你好", 0},
                          {2, 1, "word", "n. 单词\\n  词语", 0},
                          {3, 2, "say \\\"hi\\\" \\\\ now", "例句\\t一", 0}};
    }
    void plainDocument()
    {
        QFETCH(QList<Row>, rows);
        LocalHistory history;
        QVERIFY(history.open(path("history.db")));
        for (const Row &row : rows) {
            // Wrapping both escaped texts in a JSON array and parsing it yields the raw strings,
            // so the store receives unescaped text.
            const QJsonArray texts = QJsonDocument::fromJson("[\"" + row.source + "\", \"" + row.result + "\"]").array();
            QVERIFY(history.add(row.kind, texts.at(0).toString(), texts.at(1).toString()));
        }
        // Fill in what the store chose, newest first as the file lists them.
        QList<Row> expected;
        // Stored rows come newest first, so `stored[i]` pairs with input row `size - 1 - i`. With
        // three rows, `stored[0]` is input row 2.
        const QList<HistoryItem> stored = history.recent(10);
        for (qsizetype i = 0; i < stored.size(); ++i) {
            Row row = rows.at(rows.size() - 1 - i);
            row.id = stored.at(i).id;
            row.createdAt = stored.at(i).created_at;
            expected.append(row);
        }

        QString error;
        // Both clocks have whole-second resolution, as does `exported_at`, so `before <= at <=
        // after` holds even when the second changes during the export.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QVERIFY(history.exportTo(path("out.json"), QString(), &error));
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QVERIFY(error.isEmpty());

        const QByteArray json = readFile(path("out.json"));
        const QByteArray exportedAt = exportedAtOf(json);
        // The time must be UTC, whole seconds and end in Z.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                     .match(QString::fromLatin1(exportedAt)).hasMatch(), exportedAt.constData());
        const qint64 at = QDateTime::fromString(QString::fromLatin1(exportedAt), Qt::ISODate).toSecsSinceEpoch();
        QVERIFY(at >= before && at <= after);
        // Comparing whole bytes pins key order, indentation, escaping and the final line feed at
        // once.
        QCOMPARE(json, expectedJson(expected, exportedAt));
    }

    // Only possible when trimming failed: the file still holds just the newest 2000.
    void newest2000Of2500()
    {
        {
            // Filled through a separate named connection with raw SQL, so the table can hold more
            // rows than the store itself would keep. The inner block destroys `db` and `query`
            // before `removeDatabase` is called.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
            db.setDatabaseName(path("history.db"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("CREATE TABLE history (  id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                              "  kind INTEGER NOT NULL,  source TEXT,  result TEXT,  created_at INTEGER)")));
            QVERIFY(db.transaction());
            query.prepare(QStringLiteral("INSERT INTO history(kind, source, result, created_at) VALUES(0, ?, 'r', ?)"));
            for (int i = 1; i <= 2500; ++i) {
                query.addBindValue(QStringLiteral("row %1").arg(i));
                // Row `i` gets id `i` and time 1700000000 + i, so id order and time order agree.
                query.addBindValue(qint64(1700000000) + i);
                QVERIFY(query.exec());
            }
            QVERIFY(db.commit());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fill"));

        LocalHistory history;
        QVERIFY(history.open(path("history.db")));
        // The store counts all 2500 rows, even though only 2000 are exported.
        QCOMPARE(history.count(), 2500);
        QVERIFY(history.exportTo(path("out.json"), QString(), nullptr));

        const QJsonArray items = QJsonDocument::fromJson(readFile(path("out.json"))).object()
                                     .value(QStringLiteral("items")).toArray();
        QCOMPARE(items.size(), 2000);
        for (int i = 0; i < items.size(); ++i) {
            const QJsonObject item = items.at(i).toObject();
            // Items run newest first: item 0 is id 2500, and item 1999 is id 501.
            QCOMPARE(item.value(QStringLiteral("id")).toInteger(), 2500 - i);
            QCOMPARE(item.value(QStringLiteral("created_at")).toInteger(), 1700000000 + 2500 - i);
        }
    }

    // Known answers computed with Python's hashlib.
    void keyDerivation_data()
    {
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("key");
        // The expected keys are fixed bytes. `keyDerivation` compares hex forms so that a mismatch
        // prints readably.
        QTest::newRow("ascii") << "secret" << QByteArray(16, '\xaa')
                               << QByteArray::fromHex("fe00a307437535b4962a162c9e16e411d3e40d29b09d28522b47d778ab7b2212");
        // Per its name, this row checks that a non-ASCII passphrase enters the derivation as
        // UTF-8.
        QTest::newRow("non-ascii as utf-8") << QString::fromUtf8("青笺 口令 ü🔑")
                                            << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
                                            << QByteArray::fromHex("01af53f0a2e11ba47135be9b6635e2007d90c7e174fa32aae1e1dde3080477db");
        QTest::newRow("empty") << "" << QByteArray(16, '\0')
                               << QByteArray::fromHex("7387311ec16aa504999711b6dd97644ceb57791328e87cf04d0d0f61d8ce040d");
    }
    void keyDerivation()
    {
        QFETCH(QString, passphrase);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, key);
        QCOMPARE(deriveHistoryKey(passphrase, salt).toHex(), key.toHex());
    }

    // Whole blocks of PKCS #7 padding, a full extra block when the plaintext fills its last one.
    void containerLayout_data()
    {
        QTest::addColumn<int>("length");
        // Lengths sit on and around the 16-byte block size, where padding changes from a partial
        // block to a whole one.
        for (int length : {0, 1, 15, 16, 17, 31, 32, 1000})
            QTest::addRow("%d bytes", length) << length;
    }
    void containerLayout()
    {
        QFETCH(int, length);
        QByteArray plain(length, '\0');
        // Repeating letters from a to z, so that misplaced bytes would show.
        for (int i = 0; i < length; ++i)
            plain[i] = char('a' + i % 26);

        QString error;
        const QByteArray file = encryptHistory(plain, QStringLiteral("pass"), &error);
        QVERIFY2(!file.isEmpty(), qPrintable(error));
        // The size is a 36-byte header plus padded ciphertext. Lengths 0 and 15 give 52 bytes, 16
        // gives 68, and 17 gives 68.
        QCOMPARE(file.size(), 36 + (length / 16 + 1) * 16);
        const Container c = split(file);
        QCOMPARE(c.magic, QByteArray("PNH1"));
        // Matching the exact plaintext proves the key, the IV position and the padding all agree
        // with openssl.
        QCOMPARE(opensslDecrypt(deriveHistoryKey(QStringLiteral("pass"), c.salt), c.iv, c.ciphertext, dir->path()),
                 plain);
    }

    void encryptedExport()
    {
        LocalHistory history;
        QVERIFY(history.open(path("history.db")));
        // Added before the lookup, so `recent` lists the lookup first. The expected rows below
        // require Lookup to export as kind 1 and Translate as kind 0.
        QVERIFY(history.add(HistoryKind::Translate, QStringLiteral("Set the API key"), QStringLiteral("设置 API 密钥")));
        QVERIFY(history.add(HistoryKind::Lookup, QStringLiteral("cat"), QStringLiteral("n. 猫")));
        const QList<HistoryItem> stored = history.recent(10);

        const QString passphrase = QString::fromUtf8("青笺-Paßwort-🔑");
        QString error;
        QVERIFY2(history.exportTo(path("one.pelorinhist"), passphrase, &error), qPrintable(error));
        QVERIFY2(history.exportTo(path("two.pelorinhist"), passphrase, &error), qPrintable(error));

        const Container one = split(readFile(path("one.pelorinhist")));
        const Container two = split(readFile(path("two.pelorinhist")));
        QCOMPARE(one.magic, QByteArray("PNH1"));
        // Each export draws a new salt and IV, so the same data and passphrase must still give
        // different files.
        QVERIFY(one.salt != two.salt);
        QVERIFY(one.iv != two.iv);
        QVERIFY(one.ciphertext != two.ciphertext);

        for (const Container &c : {one, two}) {
            const QByteArray json = opensslDecrypt(deriveHistoryKey(passphrase, c.salt), c.iv, c.ciphertext, dir->path());
            // PKCS #7 always pads, so a JSON length that is a multiple of 16 gains a whole extra
            // block.
            QCOMPARE(c.ciphertext.size(), (json.size() / 16 + 1) * 16);
            const QList<Row> rows{{stored.at(0).id, 1, "cat", "n. 猫", stored.at(0).created_at},
                                  {stored.at(1).id, 0, "Set the API key", "设置 API 密钥", stored.at(1).created_at}};
            // The timestamp is read from each decrypted document, since the two exports may fall
            // in different seconds.
            QCOMPARE(json, expectedJson(rows, exportedAtOf(json)));
        }
    }

    void failures_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("passphrase");
        // Neither missing folder level may be created by the exporter.
        QTest::newRow("missing folder, plain") << "missing/deeper/out.json" << "";
        QTest::newRow("missing folder, encrypted") << "missing/out.pelorinhist" << "pass";
        // An empty target stands for the temporary folder itself, which cannot be opened as a
        // file.
        QTest::newRow("target is a folder") << "" << "";
    }
    void failures()
    {
        QFETCH(QString, target);
        QFETCH(QString, passphrase);
        LocalHistory history;
        QVERIFY(history.open(path("history.db")));
        QVERIFY(history.add(HistoryKind::Translate, QStringLiteral("a"), QStringLiteral("b")));

        const QString full = target.isEmpty() ? dir->path() : dir->filePath(target);
        QString error;
        QVERIFY(!history.exportTo(full, passphrase, &error));
        // The error text carries the full target path.
        QCOMPARE(error, QStringLiteral("无法写入：%1").arg(full));
        // Checks that no part of the missing path was created.
        QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("missing"))));
        // A null error pointer must be accepted on the failure path too.
        QVERIFY(!history.exportTo(full, passphrase, nullptr));
    }

    // A write that fails midway (here: the file size limit) leaves the earlier export as it was.
    void failedWriteKeepsEarlierFile()
    {
        LocalHistory history;
        QVERIFY(history.open(path("history.db")));
        // Fifty rows with 200-character results push the export well past the 4096-byte limit set
        // below.
        for (int i = 0; i < 50; ++i)
            QVERIFY(history.add(HistoryKind::Translate, QStringLiteral("row %1").arg(i), QString(200, 'x')));
        QVERIFY(writeFile(path("out.json"), "earlier export"));

        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing beyond `RLIMIT_FSIZE` raises SIGXFSZ, whose default action ends the process.
        // Ignoring it makes the write fail with an error instead.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered, so `setrlimit` can raise it back afterwards.
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString plainError;
        QString cipherError;
        const bool plain = history.exportTo(path("out.json"), QString(), &plainError);
        const bool encrypted = history.exportTo(path("out.json"), QStringLiteral("pass"), &cipherError);
        // Restored before any check, because a failing `QVERIFY` returns early and would otherwise
        // leave the limit and the signal handler in place for later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!plain);
        QVERIFY(!encrypted);
        QCOMPARE(plainError, QStringLiteral("写入不完整"));
        QCOMPARE(cipherError, QStringLiteral("写入不完整"));
        // The earlier content must survive both failed attempts, plain and encrypted.
        QCOMPARE(readFile(path("out.json")), QByteArray("earlier export"));
        // The filter matches substrings and includes hidden entries, so any leftover file whose
        // name contains out.json, dot-prefixed or not, would show up here.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("out.json")),
                 QStringList{QStringLiteral("out.json")});
    }

    void aesStepFailures_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QString>("error");
        // The rows expect a key of exactly 32 bytes and an IV of 16 bytes. One byte short, one
        // byte over, or a short IV each fail with the same text.
        QTest::newRow("short key") << QByteArray(31, 'k') << QByteArray(16, 'i') << "生成密钥失败";
        QTest::newRow("long key") << QByteArray(33, 'k') << QByteArray(16, 'i') << "生成密钥失败";
        QTest::newRow("short iv") << QByteArray(32, 'k') << QByteArray(8, 'i') << "生成密钥失败";
    }
    void aesStepFailures()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);
        QFETCH(QString, error);
        QByteArray out = "untouched";
        QString text;
        QVERIFY(!aesCbcEncrypt(key, iv, "plain", out, &text));
        QCOMPARE(text, error);
        // Failing without an error pointer must not crash.
        QVERIFY(!aesCbcEncrypt(key, iv, "plain", out, nullptr));
    }

    // The pass phrase derives the key and goes nowhere else: not into any file under the
    // user's home (data folder, settings, the export itself), not into a status or error text,
    // not into the log.
    void passphraseLeavesNoTrace()
    {
        const QString passphrase = QString::fromUtf8("Unique-口令-7391-ü");
        // Static so the captureless lambda, which converts to the `QtMessageHandler` function
        // pointer, can reach it.
        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { logged.append(message); });

        LocalHistory history;
        // Opened in the application's data location rather than the temporary folder, so the file
        // search below covers it.
        QVERIFY(history.open(userDataDir() + QStringLiteral("/history.db")));
        QVERIFY(history.add(HistoryKind::Translate, QStringLiteral("secret text"), QStringLiteral("密文")));
        const QString exportPath = test::testHome() + QStringLiteral("/pelorin-history.pelorinhist");
        QString error;
        QVERIFY(history.exportTo(exportPath, passphrase, &error));
        // A deliberately failing export, so there is an error text to inspect.
        QVERIFY(!history.exportTo(test::testHome() + QStringLiteral("/missing/x.pelorinhist"), passphrase, &error));
        // Restored before any check can return early and leave the capturing handler installed.
        qInstallMessageHandler(previous);

        for (const QString &text : QStringList{history.statusText(), error} + logged)
            QVERIFY2(!text.contains(passphrase), qPrintable(text));

        // Searched as UTF-8 and as the in-memory UTF-16 bytes, the two forms most likely to reach
        // a file.
        const QList<QByteArray> forms{
            passphrase.toUtf8(),
            QByteArray(reinterpret_cast<const char *>(passphrase.utf16()), passphrase.size() * 2)};
        int searched = 0;
        // Walks every file under the test home, including hidden and system files, in all
        // subfolders.
        QDirIterator files(test::testHome(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            const QByteArray bytes = readFile(file);
            for (const QByteArray &form : forms)
                QVERIFY2(!bytes.contains(form), qPrintable(file));
            ++searched;
        }
        QVERIFY(searched >= 2); // the database and the export at least
    }
};

PELORIN_TEST_GUILESS_MAIN(TestHistoryExport)
#include "tst_historyexport.moc"
