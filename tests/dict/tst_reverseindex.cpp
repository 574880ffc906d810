#include "dict/ecdictimporter.h"
#include "dict/reverseindex.h"
#include "dict/sqlitedictionary.h"
#include "tests/dict/dictfixture.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace pelorin;
using namespace pelorin::test;

namespace {

// A handful of characters used often and a long tail used rarely, so that queries meet both
// huge and tiny posting lists; ASCII letters of both cases, '%' and '_' appear in meanings too.
const QString commonChars = QStringLiteral("的一是不了人在有大水果");
const QString rareChars = QStringLiteral("鑫翡翠龘犇猋骉麤毳淼");
const QString otherChars = QStringLiteral("Ab%_ ；,.x");

QChar pickChar(QRandomGenerator &rng)
{
    const int roll = rng.bounded(100);
    if (roll < 70)
        return commonChars.at(rng.bounded(commonChars.size()));
    if (roll < 80)
        return rareChars.at(rng.bounded(rareChars.size()));
    return otherChars.at(rng.bounded(otherChars.size()));
}

QString randomText(QRandomGenerator &rng, int minLength, int maxLength)
{
    QString text;
    for (int i = rng.bounded(minLength, maxLength + 1); i > 0; --i)
        text += pickChar(rng);
    return text;
}

// Headwords of few lengths, so that many rows tie and the order among ties is tested.
QList<QVariantList> generatedRows(int count)
{
    QRandomGenerator rng(14);
    QList<QVariantList> rows;
    for (int i = 0; i < count; ++i) {
        QString word = QString::number(i, 36);
        while (word.size() < rng.bounded(3, 7))
            word += QLatin1Char('-');
        rows << row(word, i % 97 == 0 ? QString() : randomText(rng, 1, 14));
    }
    // More than a page of answers among headwords so long that the index keeps no exact length
    // for them: their order must still be the scan's.
    for (int i = 0; i < 25; ++i) {
        const int length = 250 + (i * 7) % 40;
        rows << row(QStringLiteral("long%1").arg(i).leftJustified(length, QLatin1Char('-')), QStringLiteral("骉骉骉"));
    }
    return rows;
}

// Queries of 1 to 8 characters: pieces of stored meanings (which match) and random texts (which
// mostly do not), some with wildcards or letters in them.
QStringList generatedQueries(const QList<QVariantList> &rows, int count)
{
    QRandomGenerator rng(41);
    QStringList queries;
    while (queries.size() < count) {
        QString q;
        if (rng.bounded(2) == 0) {
            const QString meaning = rows.at(rng.bounded(rows.size())).at(2).toString();
            if (meaning.isEmpty())
                continue;
            const int from = rng.bounded(meaning.size());
            q = meaning.mid(from, rng.bounded(1, 9));
        } else {
            q = randomText(rng, 1, 8);
        }
        if (rng.bounded(5) == 0)
            q.insert(rng.bounded(q.size() + 1), QLatin1Char(rng.bounded(2) ? '%' : '_'));
        if (rng.bounded(8) == 0)
            q.insert(rng.bounded(q.size() + 1), QLatin1Char(rng.bounded(2) ? 'a' : 'B'));
        queries << q;
    }
    queries << QStringLiteral("的") << QStringLiteral("的的") << QStringLiteral("龘") << QStringLiteral("%")
            << QStringLiteral("_的") << QStringLiteral("的%果") << QStringLiteral("a的") << QStringLiteral("水_果")
            << QStringLiteral("骉骉骉");
    return queries;
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    return *static_cast<sqlite3 *const *>(db.driver()->handle().constData());
}

bool execAll(const QString &path, const QStringList &statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_edit"));
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            if (ok && !q.exec(sql)) {
                qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_edit"));
    return ok;
}

bool buildIndex(const QString &path, QString *error)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_build"));
        db.setDatabaseName(path);
        ok = db.open() && buildReverseIndex(db, error);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_build"));
    return ok;
}

// Whether the file's index is complete and consistent with its entries, as the lookup sees it.
bool indexUsable(const QString &path)
{
    bool usable = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_read"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery count(db);
            if (count.exec(QStringLiteral("SELECT COUNT(*) FROM entries")) && count.next())
                usable = ReverseIndexReader(handleOf(db), count.value(0).toLongLong()).isUsable();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_read"));
    return usable;
}

QStringList words(const LookupResult &r)
{
    QStringList list;
    for (const DictEntry &e : r.entries)
        list << e.word;
    return list;
}

} // namespace

class TestReverseIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameAnswersAsTheScan_data();
    void sameAnswersAsTheScan();
    void damagedIndexFallsBackToTheScan_data();
    void damagedIndexFallsBackToTheScan();
    void fileTheIndexCannotServeKeepsTheScan();
    void importBuildsTheIndex_data();
    void importBuildsTheIndex();

private:
    QString scanned;  // the generated dictionary as the importer of old wrote it
    QString indexed;  // the same file with the index
    QList<QVariantList> rows;
    QTemporaryDir dir;
};

void TestReverseIndex::initTestCase()
{
    QVERIFY(dir.isValid());
    rows = generatedRows(3000);
    scanned = dir.filePath(QStringLiteral("scanned.db"));
    indexed = dir.filePath(QStringLiteral("indexed.db"));
    QVERIFY(writeDictionary(scanned, importerLayout, rows));
    QVERIFY(QFile::copy(scanned, indexed));
    QString error;
    QVERIFY2(buildIndex(indexed, &error), qPrintable(error));
    QVERIFY(indexUsable(indexed));
    QVERIFY(!indexUsable(scanned));
}

void TestReverseIndex::sameAnswersAsTheScan_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("as built") << QString();
    // Rowids with gaps and past the first chunk of the index.
    QTest::newRow("sparse rowids") << QStringLiteral(
        "UPDATE entries SET rowid = rowid + 100000 * (rowid % 5)");
}

// Every generated query gives the rows and the order of the scan, entries and messages alike.
void TestReverseIndex::sameAnswersAsTheScan()
{
    QFETCH(QString, edit);
    QString reference = scanned;
    QString subject = indexed;
    if (!edit.isEmpty()) {
        reference = dir.filePath(QStringLiteral("edited-scan.db"));
        subject = dir.filePath(QStringLiteral("edited-index.db"));
        QFile::remove(reference);
        QFile::remove(subject);
        QVERIFY(QFile::copy(scanned, reference));
        QVERIFY(execAll(reference, {edit}));
        QVERIFY(QFile::copy(reference, subject));
        QString error;
        QVERIFY2(buildIndex(subject, &error), qPrintable(error));
        QVERIFY(indexUsable(subject));
    }

    SqliteDictionary scan, index;
    QVERIFY(scan.open(reference));
    QVERIFY(index.open(subject));
    int found = 0;
    for (const QString &q : generatedQueries(rows, 3000)) {
        const LookupResult expected = scan.lookup(q);
        const LookupResult actual = index.lookup(q);
        QVERIFY2(actual.entries == expected.entries && actual.message == expected.message
                     && actual.found == expected.found,
                 qPrintable(QStringLiteral("%1: %2 / scan %3").arg(q, words(actual).join(' '), words(expected).join(' '))));
        found += expected.found;
    }
    // Both kinds of answer were asked for.
    QVERIFY(found > 500);
    QVERIFY(found < 2900);
}

void TestReverseIndex::damagedIndexFallsBackToTheScan_data()
{
    QTest::addColumn<QStringList>("damage");
    QTest::newRow("posting rows deleted") << QStringList{QStringLiteral(
        "DELETE FROM reverse_postings WHERE gram IN (unicode('的'), unicode('龘'))")};
    QTest::newRow("posting cut short") << QStringList{QStringLiteral(
        "UPDATE reverse_postings SET rowids = substr(rowids, 1, length(rowids) - 1) "
        "WHERE gram = unicode('的')")};
    QTest::newRow("lengths row deleted") << QStringList{QStringLiteral("DELETE FROM reverse_lengths")};
    QTest::newRow("marker missing") << QStringList{QStringLiteral("DELETE FROM reverse_index")};
    QTest::newRow("marker table dropped") << QStringList{QStringLiteral("DROP TABLE reverse_index")};
    QTest::newRow("postings table dropped") << QStringList{QStringLiteral("DROP TABLE reverse_postings")};
    QTest::newRow("entry added after the index") << QStringList{
        QStringLiteral("INSERT INTO entries(word, translation) VALUES('aa', '的')")};
    QTest::newRow("meaning changed after the index") << QStringList{
        QStringLiteral("UPDATE entries SET translation = '龘' WHERE rowid = 5")};
    QTest::newRow("entry replaced after the index") << QStringList{
        QStringLiteral("DELETE FROM entries WHERE rowid = (SELECT max(rowid) FROM entries)"),
        QStringLiteral("INSERT INTO entries(word, translation) VALUES('ab', '龘')")};
}

// A damaged index is noticed on opening and the lookup scans: the answers are the scan's, a
// query the damaged postings would have missed included.
void TestReverseIndex::damagedIndexFallsBackToTheScan()
{
    QFETCH(QStringList, damage);
    const QString reference = dir.filePath(QStringLiteral("damaged-scan.db"));
    const QString subject = dir.filePath(QStringLiteral("damaged.db"));
    QFile::remove(reference);
    QFile::remove(subject);
    QVERIFY(QFile::copy(indexed, subject));
    QVERIFY(execAll(subject, damage));
    QVERIFY(QFile::copy(subject, reference));
    QVERIFY(execAll(reference, {QStringLiteral("DROP TABLE IF EXISTS reverse_index")}));
    QVERIFY(!indexUsable(subject));

    SqliteDictionary scan, index;
    QVERIFY(scan.open(reference));
    QVERIFY(index.open(subject));
    QStringList queries = generatedQueries(rows, 300);
    queries << QStringLiteral("的") << QStringLiteral("龘");
    for (const QString &q : queries) {
        const LookupResult expected = scan.lookup(q);
        const LookupResult actual = index.lookup(q);
        QVERIFY2(actual.entries == expected.entries && actual.message == expected.message, qPrintable(q));
    }
}

// Files whose scan order the index could not promise are left to the scan, and an index copied
// in with such a file is removed rather than trusted.
void TestReverseIndex::fileTheIndexCannotServeKeepsTheScan()
{
    const QString path = dir.filePath(QStringLiteral("own-index.db"));
    QFile::remove(path);
    QVERIFY(QFile::copy(indexed, path));
    QVERIFY(execAll(path, {QStringLiteral("CREATE INDEX by_translation ON entries(translation, word)")}));
    QString error;
    QVERIFY(!buildIndex(path, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!indexUsable(path));

    const QString noRowid = dir.filePath(QStringLiteral("without-rowid.db"));
    QVERIFY(writeDictionary(noRowid, importerLayout + QStringLiteral(" WITHOUT ROWID"),
                            {row(QStringLiteral("apple"), QStringLiteral("苹果"))}));
    QVERIFY(!buildIndex(noRowid, &error));
    SqliteDictionary dict;
    QVERIFY(dict.open(noRowid));
    QCOMPARE(words(dict.lookup(QStringLiteral("苹果"))), QStringList{QStringLiteral("apple")});
}

void TestReverseIndex::importBuildsTheIndex_data()
{
    QTest::addColumn<bool>("fromCsv");
    QTest::newRow("CSV") << true;
    QTest::newRow("SQLite copy") << false;
}

// Both import paths leave a file whose index the lookup trusts; a copied file's index is built
// anew, not taken over.
void TestReverseIndex::importBuildsTheIndex()
{
    QFETCH(bool, fromCsv);
    QString source;
    if (fromCsv) {
        source = dir.filePath(QStringLiteral("small.csv"));
        QVERIFY(writeFile(source, QStringLiteral("word,translation\napple,n. 苹果\npear,n. 梨；梨树\n"
                                                 "fruit,n. 水果；苹果和梨\n")
                                      .toUtf8()));
    } else {
        source = dir.filePath(QStringLiteral("source.db"));
        QFile::remove(source);
        QVERIFY(QFile::copy(indexed, source));
        // A stale index in the source: its marker no longer fits once entries change.
        QVERIFY(execAll(source, {QStringLiteral("INSERT INTO entries(word, translation) VALUES('aa', '龘')")}));
        QVERIFY(!indexUsable(source));
    }
    const QString out = dir.filePath(QStringLiteral("imported.db"));
    EcdictImporter importer;
    QSignalSpy finished(&importer, &EcdictImporter::finished);
    importer.importFile(source, out);
    QCOMPARE(finished.count(), 1);
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
    QVERIFY(indexUsable(out));

    SqliteDictionary dict;
    QVERIFY(dict.open(out));
    if (fromCsv)
        QCOMPARE(words(dict.lookup(QStringLiteral("苹果"))), (QStringList{"apple", "fruit"}));
    else
        QCOMPARE(words(dict.lookup(QStringLiteral("龘"))).count(QStringLiteral("aa")), 1);
}

PELORIN_TEST_GUILESS_MAIN(TestReverseIndex)
#include "tst_reverseindex.moc"
