/*
 * Tests the SQLite-backed dictionary store through its public calls: opening, closing and
 * reopening files, status texts, and forward and reverse lookups. initTestCase writes one shuffled
 * fixture file, and every test reads it through its own SqliteDictionary instance. Tests that need
 * a different table layout, a locked file or a broken file write their own file into the temporary
 * directory. Status texts and messages are compared whole, so the strings at the top must match
 * the store's text exactly. Results are compared as ordered word lists, so the order a lookup
 * returns is checked along with its contents.
 */
#include "dict/querynormalizer.h"
#include "dict/sqlitedictionary.h"
#include "tests/dict/dictfixture.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>

using namespace pelorin;
using namespace pelorin::test;

namespace {

// Status after opening a path that does not exist. It is also the message of every later lookup
// until an open succeeds.
const QString missingText = QStringLiteral("未找到词典：请将 pelorin.db 放到 models/dict/ 或 ~/.qttest/share/Pelorin/models/dict/（见 docs/Dictionary）");
// Status for a file that opens but cannot serve as a dictionary: not SQLite, zero bytes, no
// entries table, or held under an exclusive lock by another connection, as lockedFile shows.
const QString invalidText = QStringLiteral("词典无效：缺少 entries 表");
// Appended only to forward-lookup misses and forward SQL errors. Reverse misses and reverse errors
// end without it, as the lookup rows and missingMandatoryColumn check.
const QString hint = QStringLiteral("。可导入完整 ECDICT：python scripts/import_ecdict");

// Ready status for a file in importer layout; count is the row count of entries, e.g. 2 for the
// file in secondOpenReplacesFirst. A starter dictionary gets a different ready text.
QString readyText(int count)
{
    return QStringLiteral("词典已就绪 · %1 词条 · 支持倒查 · 本地 SQLite").arg(count);
}

// Words starting with "appl", one of each length from 5 to 13, and 25 words whose meaning
// holds "水果", of lengths 2 to 26; stored in shuffled order so that any ordering comes from the
// query.
QList<QVariantList> fixtureRows()
{
    // 9 + 25 + 3 = 37 rows in all, which initTestCase keeps as fixtureCount for the ready status.
    QList<QVariantList> rows;
    // Nine words for a prefix query capped at 8, ordered shortest first. Only applicability, the
    // longest at 13 letters, is dropped.
    for (const char *w : {"apple", "applet", "applied", "applause", "appliance", "applicable", "application",
                          "applications", "applicability"})
        rows << row(w, QStringLiteral("%1 的释义").arg(w));
    // The only row with a phonetic and an example, so entryFields can check every field against
    // it.
    rows[0] = row("apple", "n. 苹果；苹果树", "ˈæpl", "An apple a day.");
    // Word i is "f" followed by i copies of 'r', giving lengths 2 to 26. The reverse query for 水果
    // matches all 25, and the cap of 20 keeps exactly shortestFruitWords(20).
    for (int i = 1; i <= 25; ++i)
        rows << row("f" + QString(i, 'r'), QStringLiteral("n. 水果 %1").arg(i));
    // Edge cases for binding: an apostrophe, an SQL keyword, and a '%' that LIKE would read as a
    // wildcard.
    rows << row("o'clock", "adv. …点钟") << row("select", "v. 选择") << row("50%", "百分之五十");
    // Uses the global generator, so the stored order changes on every run. A result that only
    // matched rowid order would fail intermittently instead of passing by chance.
    std::shuffle(rows.begin(), rows.end(), *QRandomGenerator::global());
    return rows;
}

// Keeps the lookup's order, so comparing two of these lists also checks ordering.
QStringList words(const LookupResult &r)
{
    QStringList list;
    for (const DictEntry &e : r.entries)
        list << e.word;
    return list;
}

// Expected words of a reverse lookup for the fruit meaning, shortest first. For example, n = 2
// gives "fr", "frr".
QStringList shortestFruitWords(int n)
{
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list << "f" + QString(i, 'r');
    return list;
}

} // namespace

class TestSqliteDictionary : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString fixture;
    // Counted from the generated rows rather than written as a literal, so changing fixtureRows
    // keeps the ready-status checks right.
    int fixtureCount = 0;

    QString path(const QString &name) const { return dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        fixture = path("fixture.db");
        const QList<QVariantList> rows = fixtureRows();
        fixtureCount = rows.size();
        QVERIFY(writeDictionary(fixture, importerLayout, rows));
    }

    // Walks one instance through unloaded, failed, open and closed states. In each state a failed
    // lookup reports the current status text as its message.
    void lifecycle()
    {
        SqliteDictionary d;
        QVERIFY(!d.isReady());
        QCOMPARE(d.statusText(), "词典未加载");
        LookupResult r = d.lookup("  Apple! ");
        QVERIFY(!r.found);
        // The query is normalized even with no file loaded: case is lowered and surrounding spaces
        // and punctuation are dropped.
        QCOMPARE(r.query, "apple");
        QCOMPARE(r.message, "词典未加载");

        // A failed open must not leave its named connection registered with QSqlDatabase.
        QVERIFY(!d.open(path("nowhere/pelorin.db")));
        QCOMPARE(d.statusText(), missingText);
        QVERIFY(!QSqlDatabase::contains(d.connectionName()));
        QCOMPARE(d.lookup("apple").message, missingText);

        // The same instance opens successfully right after a failed open, and the failure leaves
        // no state behind.
        QVERIFY(d.open(fixture));
        QVERIFY(d.isReady());
        QCOMPARE(d.statusText(), readyText(fixtureCount));
        QVERIFY(d.examplesAvailable());
        QVERIFY(d.lookup("apple").found);

        // close removes the connection, so the name can be registered again by a later open.
        d.close();
        QVERIFY(!d.isReady());
        QCOMPARE(d.statusText(), "词典已关闭");
        QVERIFY(!QSqlDatabase::contains(d.connectionName()));
        QCOMPARE(d.lookup("apple").message, "词典已关闭");
    }

    // Closing an instance that was never opened still sets the closed status and registers
    // nothing.
    void closeNeverOpened()
    {
        SqliteDictionary d;
        d.close();
        QCOMPARE(d.statusText(), "词典已关闭");
        QVERIFY(!QSqlDatabase::contains(d.connectionName()));
    }

    // A second open replaces the first file. The ready count, the path and the lookups all switch
    // to the second file.
    void secondOpenReplacesFirst()
    {
        const QString small = path("small.db");
        QVERIFY(writeDictionary(small, importerLayout, {row("cat", "n. 猫"), row("dog", "n. 狗")}));
        SqliteDictionary d;
        QVERIFY(d.open(fixture));
        QVERIFY(d.open(small));
        QCOMPARE(d.statusText(), readyText(2));
        QCOMPARE(d.path(), small);
        QVERIFY(!d.lookup("apple").found);
        QVERIFY(d.lookup("cat").found);
    }

    void instancesAreIndependent()
    {
        const QString other = path("other.db");
        QVERIFY(writeDictionary(other, importerLayout, {row("cat", "n. 猫")}));
        SqliteDictionary a;
        SqliteDictionary b;
        // The connection name ends in the object's address in hex, so two live instances never
        // share a connection.
        QCOMPARE(a.connectionName(), "pelorin_dict_" + QString::number(reinterpret_cast<quintptr>(&a), 16));
        QVERIFY(a.connectionName() != b.connectionName());
        QVERIFY(a.open(fixture));
        QVERIFY(b.open(other));
        QVERIFY(a.lookup("apple").found);
        QVERIFY(!b.lookup("apple").found);
        QVERIFY(b.lookup("cat").found);
        // Closing one instance leaves the other's connection open and usable.
        b.close();
        QVERIFY(a.lookup("apple").found);
    }

    void unusableFiles_data()
    {
        // Each row uses only one way to make the file: raw bytes, a table created by createSql, or
        // a directory. status is matched as a prefix.
        QTest::addColumn<QByteArray>("content");   // empty: a zero-byte file
        QTest::addColumn<QString>("createSql");    // instead of content: an SQLite file with this table
        QTest::addColumn<bool>("asDirectory");
        QTest::addColumn<QString>("status");
        QTest::newRow("not sqlite") << QByteArray("word,translation\napple,苹果\n") << QString() << false << invalidText;
        QTest::newRow("empty file") << QByteArray() << QString() << false << invalidText;
        QTest::newRow("no entries table") << QByteArray() << "CREATE TABLE stardict (word TEXT)" << false << invalidText;
        // Only the prefix is fixed here, because the driver's own error text follows it.
        QTest::newRow("directory") << QByteArray() << QString() << true << "词典打开失败：";
    }
    void unusableFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, createSql);
        QFETCH(bool, asDirectory);
        QFETCH(QString, status);

        // The data tag goes into the file name, with spaces turned into dashes, so each row gets a
        // file of its own.
        const QString file = path(QStringLiteral("unusable-%1.db").arg(QTest::currentDataTag()).replace(' ', '-'));
        if (asDirectory)
            QVERIFY(QDir().mkpath(file));
        else if (!createSql.isEmpty())
            QVERIFY(writeDictionary(file, createSql, {}));
        else
            QVERIFY(writeFile(file, content));
        // Snapshot of the bytes, used to prove that the failed open did not write to the file.
        const QByteArray before = readFile(file);

        SqliteDictionary d;
        QVERIFY(!d.open(file));
        QVERIFY(!d.isReady());
        QVERIFY2(d.statusText().startsWith(status), qPrintable(d.statusText()));
        // Invalid files get exactly this text, with no detail appended.
        if (status == invalidText)
            QCOMPARE(d.statusText(), invalidText);
        const LookupResult r = d.lookup("apple");
        QVERIFY(!r.found);
        QCOMPARE(r.message, d.statusText());
        QCOMPARE(readFile(file), before);

        // A later open of a good file works as if nothing had happened.
        QVERIFY(d.open(fixture));
        QVERIFY(d.lookup("apple").found);
    }

    // Another program holds an exclusive lock: counting fails after SQLite's busy wait.
    void lockedFile()
    {
        // An exclusive transaction on a second connection blocks reads, so the store's row count
        // fails during open. After ROLLBACK the same instance opens the file normally.
        const QString file = path("locked.db");
        QVERIFY(writeDictionary(file, importerLayout, {row("cat", "n. 猫")}));
        {
            QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
            locker.setDatabaseName(file);
            QVERIFY(locker.open());
            QSqlQuery q(locker);
            QVERIFY2(q.exec("BEGIN EXCLUSIVE"), qPrintable(q.lastError().text()));

            SqliteDictionary d;
            QVERIFY(!d.open(file));
            QCOMPARE(d.statusText(), invalidText);
            QCOMPARE(d.lookup("cat").message, invalidText);

            QVERIFY(q.exec("ROLLBACK"));
            QVERIFY(d.open(file));
            QVERIFY(d.lookup("cat").found);
        }
        // Called after the block closes, once the QSqlDatabase and QSqlQuery copies are destroyed;
        // otherwise removeDatabase would find the connection still in use.
        QSqlDatabase::removeDatabase("locker");
    }

    // The store only reads: its own connection cannot change the file.
    void openedReadOnly()
    {
        SqliteDictionary d;
        QVERIFY(d.open(fixture));
        // Borrows the store's own connection by name to show that writes through it fail. The row
        // count read back afterwards is unchanged.
        QSqlDatabase db = QSqlDatabase::database(d.connectionName());
        QSqlQuery q(db);
        QVERIFY(!q.exec("DELETE FROM entries"));
        QVERIFY2(q.lastError().text().contains("readonly"), qPrintable(q.lastError().text()));
        QCOMPARE(readDictionary(fixture).size(), fixtureCount);
    }

    void lostConnection()
    {
        const QString file = path("lost.db");
        QVERIFY(QFile::copy(fixture, file));
        SqliteDictionary d;
        QVERIFY(d.open(file));
        // database(name, false) fetches the connection without reopening it. It is closed behind
        // the store's back and the file is deleted, so the store must report a lost connection
        // instead of reopening.
        QSqlDatabase::database(d.connectionName(), false).close();
        QVERIFY(QFile::remove(file));
        const LookupResult r = d.lookup("apple");
        QVERIFY(!r.found);
        QCOMPARE(r.message, "词典连接已断开");
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("raw");
        // The expected words in order; an empty list means nothing found. reverse tells whether
        // the query is treated as Chinese.
        QTest::addColumn<QStringList>("expected");   // words in order; empty: nothing found
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<QString>("message");

        // Forward lookups match case-insensitively after normalization.
        QTest::newRow("exact, any case") << "APPLE" << QStringList{"apple"} << false << "";
        QTest::newRow("sentence around the word") << "  Apple, please! " << QStringList{"apple"} << false << "";
        QTest::newRow("prefix shortest first, at most 8") << "appl"
            << QStringList{"apple", "applet", "applied", "applause", "appliance", "applicable", "application",
                           "applications"}
            << false << "";
        // The miss message quotes the normalized query and then adds the hint.
        QTest::newRow("missing word") << "zzzz" << QStringList() << false << "未找到「zzzz」" + hint;
        // Finds 25 matches and returns the first 20 by word length.
        QTest::newRow("reverse, at most 20, shortest first") << "水果" << shortestFruitWords(20) << true << "";
        // The query is matched as text inside the stored meaning, so a fragment with punctuation
        // still finds apple.
        QTest::newRow("reverse inside a phrase") << "n. 苹果；" << QStringList{"apple"} << true << "";
        QTest::newRow("reverse miss") << "鲸鱼" << QStringList() << true << "倒查未找到「鲸鱼」相关英文词";
        QTest::newRow("punctuation only") << " ?!... " << QStringList() << false << "请输入要查询的单词或中文词义";
        QTest::newRow("empty") << "" << QStringList() << false << "请输入要查询的单词或中文词义";
        QTest::newRow("apostrophe bound") << "o'clock" << QStringList{"o'clock"} << false << "";
        QTest::newRow("sql keyword") << "SELECT" << QStringList{"select"} << false << "";
        // '_' acts as a one-character wildcard in the prefix match. Only apple and applet begin
        // with some character followed by "pple".
        QTest::newRow("underscore is a LIKE wildcard") << "_pple" << QStringList{"apple", "applet"} << false << "";
        QTest::newRow("percent sign bound as text") << "50%" << QStringList{"50%"} << false << "";
        // Quotes are bound as data. The message quotes the normalized query, which here is shorter
        // than the raw text.
        QTest::newRow("quotes in a reverse query") << "苹果' OR '1'='1"
            << QStringList() << true << "倒查未找到「苹果' OR '」相关英文词";
        QTest::newRow("injection attempt") << "apple');DROP/**/TABLE/**/entries;--"
            << QStringList() << false << "未找到「apple');drop/**/table/**/entries;--」" + hint;
    }
    void lookup()
    {
        QFETCH(QString, raw);
        QFETCH(QStringList, expected);
        QFETCH(bool, reverse);
        QFETCH(QString, message);

        SqliteDictionary d;
        QVERIFY(d.open(fixture));
        const LookupResult r = d.lookup(raw);
        QCOMPARE(words(r), expected);
        QCOMPARE(r.found, !expected.isEmpty());
        QCOMPARE(r.reverse, reverse);
        QCOMPARE(r.message, message);
        // The reported query is always the normalizer's output for the raw input.
        QCOMPARE(r.query, normalizeQuery(raw));
        // Runs after every row, so any row that changed the table would fail here.
        QCOMPARE(d.lookup("apple").entries.size(), 1);
    }

    void entryFields()
    {
        SqliteDictionary d;
        QVERIFY(d.open(fixture));
        const LookupResult r = d.lookup("apple");
        QCOMPARE(r.entries.size(), 1);
        // Fields in order: word, phonetic, translation, definition, pos, exchange, examples.
        QCOMPARE(r.entries.first(), (DictEntry{"apple", "ˈæpl", "n. 苹果；苹果树", {}, {}, {}, "An apple a day."}));
    }

    // The examples column is optional, is found regardless of case or position, and extra columns
    // are ignored. NULL values read back as empty strings.
    void examplesColumn_data()
    {
        QTest::addColumn<QString>("createSql");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<bool>("hasExamples");
        QTest::addColumn<DictEntry>("entry");
        QTest::newRow("without examples")
            << "CREATE TABLE entries (word TEXT, phonetic TEXT, translation TEXT, definition TEXT, pos TEXT, exchange TEXT)"
            << QVariantList{"apple", "ˈæpl", "n. 苹果", "fruit", "n", "s:apples"} << false
            << DictEntry{"apple", "ˈæpl", "n. 苹果", "fruit", "n", "s:apples", {}};
        QTest::newRow("capitalised EXAMPLES, other columns around")
            << "CREATE TABLE entries (id INTEGER, word TEXT, EXAMPLES TEXT, translation TEXT, phonetic TEXT, "
               "definition TEXT, pos TEXT, exchange TEXT, audio TEXT)"
            << QVariantList{1, "apple", "An apple.", "n. 苹果", "ˈæpl", "fruit", "n", "s:apples", "x.mp3"} << true
            << DictEntry{"apple", "ˈæpl", "n. 苹果", "fruit", "n", "s:apples", "An apple."};
        QTest::newRow("NULL columns read as empty")
            << pelorin::test::importerLayout
            << QVariantList{"apple", QVariant(), "n. 苹果", QVariant(), QVariant(), QVariant(), QVariant()} << true
            << DictEntry{"apple", {}, "n. 苹果", {}, {}, {}, {}};
    }
    void examplesColumn()
    {
        QFETCH(QString, createSql);
        QFETCH(QVariantList, values);
        QFETCH(bool, hasExamples);
        QFETCH(DictEntry, entry);

        const QString file = path(QStringLiteral("layout-%1.db").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(writeDictionary(file, createSql, {values}));
        SqliteDictionary d;
        QVERIFY(d.open(file));
        QCOMPARE(d.examplesAvailable(), hasExamples);
        // The forward and reverse lookups must build the same entry from the same columns.
        for (const QString &query : {QStringLiteral("apple"), QStringLiteral("苹果")}) {
            const LookupResult r = d.lookup(query);
            QCOMPARE(r.entries, QList<DictEntry>{entry});
        }
    }

    // Opens as ready (the count works); every lookup then reports SQLite's own error.
    void missingMandatoryColumn()
    {
        // Opening only counts rows, so a missing pos column is noticed only at lookup time. The
        // forward error carries the hint; the reverse error does not.
        const QString file = path("nopos.db");
        QVERIFY(writeDictionary(file,
                                "CREATE TABLE entries (word TEXT, phonetic TEXT, translation TEXT, "
                                "definition TEXT, exchange TEXT)",
                                {{"apple", "ˈæpl", "n. 苹果", "fruit", "s:apples"}}));
        SqliteDictionary d;
        QVERIFY(d.open(file));
        QCOMPARE(d.statusText(), readyText(1));

        const LookupResult english = d.lookup("apple");
        QVERIFY(!english.found);
        QVERIFY2(english.message.contains("no such column: pos"), qPrintable(english.message));
        QVERIFY(english.message.endsWith(hint));

        const LookupResult reverse = d.lookup("苹果");
        QVERIFY(!reverse.found);
        QVERIFY(reverse.reverse);
        QVERIFY2(reverse.message.contains("no such column: pos"), qPrintable(reverse.message));
        QVERIFY(!reverse.message.contains(hint));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestSqliteDictionary)
#include "tst_sqlitedictionary.moc"
