#include "store/wordbook.h"
#include "store/wordcontext.h"
#include "tests/store/wordbookfixture.h"
#include "tests/support/testenv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace pelorin;
using pelorin::test::execOn;
using pelorin::test::rowsOn;

namespace {

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

DictEntry entry(const QString &word, const QString &translation)
{
    DictEntry e;
    e.word = word;
    e.phonetic = QStringLiteral("ˈæpl");
    e.translation = translation;
    e.definition = QStringLiteral("a round fruit");
    e.pos = QStringLiteral("n:100");
    e.exchange = QStringLiteral("s:apples");
    e.examples = QStringLiteral("an example from the dictionary");
    return e;
}

WordRecord record(const QString &word, qint64 nextReview)
{
    WordRecord r;
    r.word = word;
    r.next_review = nextReview;
    return r;
}

QStringList words(const QList<WordRecord> &records)
{
    QStringList list;
    for (const WordRecord &r : records)
        list << r.word;
    return list;
}

const QString TableInfo = QStringLiteral(
    "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('words') ORDER BY cid");

// name|type|not null|default|primary key
const QStringList FullTable = {
    "word|TEXT|1||1",          "phonetic|TEXT|0||0",        "translation|TEXT|0||0",
    "definition|TEXT|0||0",    "pos|TEXT|0||0",             "note|TEXT|0||0",
    "examples|TEXT|0||0",      "created_at|INTEGER|0||0",   "updated_at|INTEGER|0||0",
    "review_count|INTEGER|0|0|0", "last_reviewed|INTEGER|0|0|0", "ease|REAL|0|2.5|0",
    "interval_days|INTEGER|0|0|0", "repetitions|INTEGER|0|0|0", "next_review|INTEGER|0|0|0",
};

const QString Status = QStringLiteral("生词本 · %1 词 · 待复习 %2 · 仅本地");

} // namespace

class TestWordBook : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString path;   // in a folder that does not exist yet

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        path = dir->path() + QStringLiteral("/data/wordbook.db");
    }

    void freshDatabaseGetsFullTable()
    {
        WordBook book;
        QCOMPARE(book.statusText(), QStringLiteral("生词本未打开"));
        QVERIFY(book.open(path));
        QCOMPARE(rowsOn(path, TableInfo), FullTable);
        QCOMPARE(book.statusText(), Status.arg(0).arg(0));

        // Opening again (same object, then another) keeps the table and its rows.
        QVERIFY(book.addFromEntry(entry("apple", "苹果"), {}));
        QVERIFY(book.open(path));
        WordBook other;
        QVERIFY(other.open(path));
        QCOMPARE(rowsOn(path, TableInfo), FullTable);
        QCOMPARE(other.wordCount(), 1);
    }

    void olderDatabaseIsMigrated_data()
    {
        QTest::addColumn<QString>("create");
        QTest::addColumn<QStringList>("table");
        QTest::addColumn<double>("ease");

        const QString older = QStringLiteral(
            "CREATE TABLE words (word TEXT NOT NULL COLLATE NOCASE, phonetic TEXT, translation TEXT, "
            "definition TEXT, pos TEXT, note TEXT, examples TEXT, created_at INTEGER, updated_at INTEGER, "
            "review_count INTEGER DEFAULT 0, last_reviewed INTEGER DEFAULT 0%1, PRIMARY KEY (word))");
        QTest::newRow("no review columns") << older.arg("") << FullTable << 2.5;

        QStringList withEase = FullTable;
        withEase[11] = "Ease|REAL|0|2.0|0";
        QTest::newRow("ease present in other case")
            << older.arg(", Ease REAL DEFAULT 2.0") << withEase << 2.0;
    }
    void olderDatabaseIsMigrated()
    {
        QFETCH(QString, create);
        QFETCH(QStringList, table);
        QFETCH(double, ease);

        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(execOn(path, {create,
                              "INSERT INTO words(word, translation, note, examples, created_at, updated_at, "
                              "review_count, last_reviewed) VALUES('apple', '苹果', 'red', 'An apple.', "
                              "1000, 1500, 3, 2000)",
                              "INSERT INTO words(word, translation) VALUES('Banana', '香蕉')"}));

        WordBook book;
        QVERIFY(book.open(path));
        QCOMPARE(rowsOn(path, TableInfo), table);
        QCOMPARE(book.wordCount(), 2);
        QCOMPARE(book.dueCount(), 2);   // next_review 0: due at once

        WordRecord expected;
        expected.word = "apple";
        expected.translation = "苹果";
        expected.note = "red";
        expected.examples = "An apple.";
        expected.created_at = 1000;
        expected.updated_at = 1500;
        expected.review_count = 3;
        expected.last_reviewed = 2000;
        expected.ease = ease;
        QCOMPARE(book.find("apple"), expected);
        QCOMPARE(book.find("BANANA").translation, QStringLiteral("香蕉"));

        // The added columns take part in the schedule.
        QVERIFY(book.review("apple", true));
        QCOMPARE(book.find("apple").interval_days, 1);
        QCOMPARE(book.find("apple").repetitions, 1);
    }

    void storedEaseIsRead_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("read");
        QTest::newRow("0") << "0" << 2.5;
        QTest::newRow("NULL") << "NULL" << 2.5;
        QTest::newRow("1.2") << "1.2" << 2.5;
        QTest::newRow("just below 1.3") << "1.2999999999999998" << 2.5;
        QTest::newRow("1.3") << "1.3" << 1.3;
        QTest::newRow("a hair above 2.8") << "2.8000000000000003" << 2.8000000000000003;
    }
    void storedEaseIsRead()
    {
        QFETCH(QString, stored);
        QFETCH(double, read);
        WordBook book;
        QVERIFY(book.open(path));
        QVERIFY(execOn(path, {QStringLiteral("INSERT INTO words(word, ease) VALUES('w', %1)").arg(stored)}));
        QVERIFY(book.find("w").ease == read);
        QVERIFY(book.allWords().value(0).ease == read);
    }

    void blankWordIsRejected_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
        QTest::newRow("tab and line feed") << "\t\n";
    }
    void blankWordIsRejected()
    {
        QFETCH(QString, word);
        WordBook book;
        QVERIFY(book.open(path));
        QSignalSpy spy(&book, &WordBook::changed);
        QVERIFY(!book.upsert(record(word, 0)));
        QVERIFY(!book.addFromEntry(entry(word, "x"), "note"));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(book.wordCount(), 0);
        QCOMPARE(book.statusText(), Status.arg(0).arg(0));
    }

    void upsertKeepsFormCreationAndProgress()
    {
        WordBook book;
        QVERIFY(book.open(path));
        QSignalSpy spy(&book, &WordBook::changed);

        // New: trimmed, created now, due now, a usable ease.
        WordRecord r = record("  apple ", 0);
        r.translation = "苹果";
        r.ease = 0;
        const qint64 before = now();
        QVERIFY(book.upsert(r));
        QCOMPARE(spy.count(), 1);
        const WordRecord fresh = book.find("APPLE");
        QCOMPARE(fresh.word, QStringLiteral("apple"));
        QVERIFY(fresh.created_at >= before && fresh.created_at <= now());
        QCOMPARE(fresh.updated_at, fresh.created_at);
        QCOMPARE(fresh.next_review, fresh.created_at);
        QCOMPARE(fresh.ease, 2.5);
        QCOMPARE(book.statusText(), Status.arg(1).arg(1));

        // Progress, then a bare record in another letter case.
        WordRecord progressed = fresh;
        progressed.created_at = 1000;   // an existing row keeps its own, whatever the record says
        progressed.ease = 2.7;
        progressed.interval_days = 6;
        progressed.repetitions = 2;
        progressed.next_review = now() + 6 * 86400;
        QVERIFY(book.upsert(progressed));
        QCOMPARE(book.statusText(), Status.arg(1).arg(0));

        WordRecord bare = record("Apple", 0);
        bare.translation = "苹果树";
        bare.ease = 0;
        QVERIFY(book.upsert(bare));
        QCOMPARE(spy.count(), 3);
        const WordRecord stored = book.find("apple");
        QCOMPARE(stored.word, QStringLiteral("apple"));
        QCOMPARE(stored.translation, QStringLiteral("苹果树"));
        QCOMPARE(stored.created_at, fresh.created_at);
        QCOMPARE(stored.ease, 2.7);
        QCOMPARE(stored.next_review, progressed.next_review);
        QCOMPARE(book.wordCount(), 1);
    }

    void addFromEntryKeepsProgress_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("kept");
        QTest::newRow("no new note") << "" << "旧笔记";
        QTest::newRow("new note") << "新笔记" << "新笔记";
    }
    void addFromEntryKeepsProgress()
    {
        QFETCH(QString, note);
        QFETCH(QString, kept);
        WordBook book;
        QVERIFY(book.open(path));

        // A new word is due at once and takes neither the entry's examples nor its inflections.
        const qint64 before = now();
        QVERIFY(book.addFromEntry(entry("apple", "苹果"), "旧笔记"));
        const WordRecord fresh = book.find("apple");
        QVERIFY(fresh.next_review >= before && fresh.next_review <= now());
        QCOMPARE(fresh.ease, 2.5);
        QCOMPARE(fresh.phonetic, QStringLiteral("ˈæpl"));
        QCOMPARE(fresh.definition, QStringLiteral("a round fruit"));
        QCOMPARE(fresh.pos, QStringLiteral("n:100"));
        QVERIFY(fresh.examples.isEmpty());
        QCOMPARE(book.dueCount(), 1);

        QVERIFY(book.setExamples("apple", "I ate an apple."));
        QVERIFY(book.review("apple", true));
        QVERIFY(book.review("apple", true));
        const WordRecord progressed = book.find("apple");

        QSignalSpy spy(&book, &WordBook::changed);
        DictEntry refreshed = entry("Apple", "苹果；苹果树");
        refreshed.phonetic = "ˈæp(ə)l";
        QVERIFY(book.addFromEntry(refreshed, note));
        QCOMPARE(spy.count(), 1);

        WordRecord expected = progressed;
        expected.translation = "苹果；苹果树";
        expected.phonetic = "ˈæp(ə)l";
        expected.note = kept;
        const WordRecord stored = book.find("apple");
        expected.updated_at = stored.updated_at;
        QCOMPARE(stored, expected);
        QCOMPARE(book.wordCount(), 1);
    }

    void remove_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("other case and spaces") << " APPLE " << QStringList{"banana"};
        QTest::newRow("not stored") << "cherry" << QStringList{"apple", "banana"};
    }
    void remove()
    {
        QFETCH(QString, word);
        QFETCH(QStringList, left);
        WordBook book;
        QVERIFY(book.open(path));
        QVERIFY(book.upsert(record("apple", 100)));
        QVERIFY(book.upsert(record("banana", 200)));
        QSignalSpy spy(&book, &WordBook::changed);
        QVERIFY(book.remove(word));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(words(book.allWords()), left);
        QCOMPARE(book.statusText(), Status.arg(left.size()).arg(left.size()));
    }

    // Examples report whether a row changed; a note reports whether the statement ran.
    void textUpdates_data()
    {
        QTest::addColumn<bool>("examples");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("result");
        QTest::newRow("examples, stored") << true << " APPLE" << true;
        QTest::newRow("examples, not stored") << true << "pear" << false;
        QTest::newRow("note, stored") << false << " APPLE" << true;
        QTest::newRow("note, not stored") << false << "pear" << true;
    }
    void textUpdates()
    {
        QFETCH(bool, examples);
        QFETCH(QString, word);
        QFETCH(bool, result);
        WordBook book;
        QVERIFY(book.open(path));
        QVERIFY(book.upsert(record("apple", 100)));
        const QString status = book.statusText();
        QSignalSpy spy(&book, &WordBook::changed);

        const QString text = QStringLiteral("第一行\n第二行");
        QCOMPARE(examples ? book.setExamples(word, text) : book.setNote(word, text), result);
        QCOMPARE(spy.count(), result ? 1 : 0);
        const WordRecord stored = book.find("apple");
        const bool storedHere = word.trimmed().compare("apple", Qt::CaseInsensitive) == 0;
        QCOMPARE(examples ? stored.examples : stored.note, storedHere ? text : QString());
        QCOMPARE(book.wordCount(), 1);
        QCOMPARE(book.statusText(), status);
    }

    void queries()
    {
        WordBook book;
        QVERIFY(book.open(path));
        const qint64 t = now();
        QVERIFY(book.upsert(record("date", t + 3600)));
        QVERIFY(book.upsert(record("cherry", t - 50)));
        QVERIFY(book.upsert(record("banana", t - 100)));
        QVERIFY(book.upsert(record("Apple", t - 100)));

        QCOMPARE(words(book.allWords()), (QStringList{"Apple", "banana", "cherry", "date"}));
        QCOMPARE(words(book.dueWords(1)), QStringList{"Apple"});
        QCOMPARE(words(book.dueWords(10)), (QStringList{"Apple", "banana", "cherry"}));
        QCOMPARE(book.wordCount(), 4);
        QCOMPARE(book.dueCount(), 3);
        QCOMPARE(book.statusText(), Status.arg(4).arg(3));

        QVERIFY(book.contains(" APPLE\t"));
        QVERIFY(!book.contains("apples"));
        QVERIFY(!book.contains("  "));
        QCOMPARE(book.find(" Date ").next_review, t + 3600);
        QCOMPARE(book.find("fig"), WordRecord());
    }

    void twoInstancesOnOneFile()
    {
        auto first = std::make_unique<WordBook>();
        WordBook second;
        QVERIFY(first->open(path));
        QVERIFY(second.open(path));
        const auto name = [](const WordBook *book) {
            return QStringLiteral("pelorin_wordbook_%1").arg(quintptr(book), 0, 16);
        };
        QVERIFY(QSqlDatabase::contains(name(first.get())));
        QVERIFY(QSqlDatabase::contains(name(&second)));
        QVERIFY(name(first.get()) != name(&second));

        QVERIFY(first->addFromEntry(entry("apple", "苹果"), {}));
        QVERIFY(second.contains("apple"));
        const QString firstName = name(first.get());
        first.reset();
        QVERIFY(!QSqlDatabase::contains(firstName));
        QVERIFY(second.review("apple", true));
    }

    void closedStoreDoesNothing()
    {
        WordBook book;
        QSignalSpy spy(&book, &WordBook::changed);
        QVERIFY(!book.upsert(record("apple", 0)));
        QVERIFY(!book.addFromEntry(entry("apple", "苹果"), {}));
        QVERIFY(!book.remove("apple"));
        QVERIFY(!book.setExamples("apple", "x"));
        QVERIFY(!book.setNote("apple", "x"));
        QVERIFY(!book.review("apple", true));
        QCOMPARE(book.wordCount(), 0);
        QCOMPARE(book.dueCount(), 0);
        QVERIFY(!book.contains("apple"));
        QCOMPARE(book.find("apple"), WordRecord());
        QVERIFY(book.allWords().isEmpty());
        QVERIFY(book.dueWords(1).isEmpty());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(book.statusText(), QStringLiteral("生词本未打开"));
    }

    void fileThatIsNotADatabase_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QString("这不是数据库。\n").repeated(300).toUtf8();
        QByteArray noise(8192, Qt::Uninitialized);
        QRandomGenerator gen(6);
        for (char &c : noise)
            c = char(gen.bounded(256));
        QTest::newRow("noise") << noise;
        QTest::newRow("damaged header") << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xff');
    }
    void fileThatIsNotADatabase()
    {
        QFETCH(QByteArray, content);
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QDateTime modified = QFileInfo(path).lastModified();

        WordBook book;
        QSignalSpy spy(&book, &WordBook::changed);
        QVERIFY(!book.open(path));
        const QString status = book.statusText();
        QVERIFY2(status.startsWith(QStringLiteral("生词本建表失败：")), qPrintable(status));
        QVERIFY2(status.size() > 8, "the reason is given");

        QVERIFY(!book.upsert(record("apple", 0)));
        QVERIFY(!book.addFromEntry(entry("apple", "苹果"), "note"));
        QVERIFY(!book.remove("apple"));
        QVERIFY(!book.setExamples("apple", "x"));
        QVERIFY(!book.setNote("apple", "x"));
        QVERIFY(!book.review("apple", false));
        QCOMPARE(book.wordCount(), 0);
        QCOMPARE(book.dueCount(), 0);
        QVERIFY(!book.contains("apple"));
        QVERIFY(book.allWords().isEmpty());
        QVERIFY(book.dueWords(1).isEmpty());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(book.statusText(), status);

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"wordbook.db"});
    }

    // Bound parameters only: no word is read as SQL or as a pattern.
    void unusualWordsAreExact_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("decoy");
        QTest::newRow("single quote") << "O'Brien" << "OBrien";
        QTest::newRow("double quotes") << "say \"cheese\"" << "say cheese";
        QTest::newRow("percent") << "100%" << "1000";
        QTest::newRow("underscore") << "snake_case" << "snakeXcase";
        QTest::newRow("statement") << "x'); DROP TABLE words; --" << "x";
        QTest::newRow("keywords") << "SELECT * FROM words WHERE 1=1 OR word" << "word";
        QTest::newRow("10000 characters") << QString(9999, u'ж') + "%" << QString(9999, u'ж') + "z";
    }
    void unusualWordsAreExact()
    {
        QFETCH(QString, word);
        QFETCH(QString, decoy);
        WordBook book;
        QVERIFY(book.open(path));
        QVERIFY(book.addFromEntry(entry(decoy, "decoy"), {}));
        QVERIFY(!book.contains(word));

        QVERIFY(book.addFromEntry(entry(word, word), word));
        QVERIFY(book.setExamples(word, word));
        QVERIFY(book.review(word, true));
        QVERIFY(book.contains(word));
        const WordRecord stored = book.find(word);
        QCOMPARE(stored.word, word);
        QCOMPARE(stored.translation, word);
        QCOMPARE(stored.note, word);
        QCOMPARE(stored.examples, word);
        QCOMPARE(stored.repetitions, 1);
        QCOMPARE(words(book.dueWords(5)), QStringList{decoy});

        const WordRecord untouched = book.find(decoy);
        QCOMPARE(untouched.translation, QStringLiteral("decoy"));
        QCOMPARE(untouched.review_count, 0);

        QVERIFY(book.remove(word));
        QCOMPARE(words(book.allWords()), QStringList{decoy});
    }

    // Another program blocks every write to the table: each write fails, signals nothing and
    // leaves the row; only a failed add or update of a whole row says so in the status.
    void failedWritesChangeNothing()
    {
        WordBook book;
        QVERIFY(book.open(path));
        QVERIFY(book.addFromEntry(entry("apple", "苹果"), "note"));
        QVERIFY(book.review("apple", true));
        const WordRecord before = book.find("apple");
        const QString status = book.statusText();
        QVERIFY(execOn(path, {
            "CREATE TRIGGER no_insert BEFORE INSERT ON words BEGIN SELECT RAISE(ABORT, 'blocked'); END",
            "CREATE TRIGGER no_update BEFORE UPDATE ON words BEGIN SELECT RAISE(ABORT, 'blocked'); END",
            "CREATE TRIGGER no_delete BEFORE DELETE ON words BEGIN SELECT RAISE(ABORT, 'blocked'); END",
        }));

        const struct
        {
            const char *name;
            std::function<bool()> write;
            bool reported;
        } writes[] = {
            {"review remembered", [&] { return book.review("apple", true); }, false},
            {"review forgot", [&] { return book.review("apple", false); }, false},
            {"note", [&] { return book.setNote("apple", "x"); }, false},
            {"examples", [&] { return book.setExamples("apple", "x"); }, false},
            {"remove", [&] { return book.remove("apple"); }, false},
            {"add stored word", [&] { return book.addFromEntry(entry("Apple", "x"), {}); }, true},
            {"upsert new word", [&] { return book.upsert(record("pear", 0)); }, true},
        };
        for (const auto &w : writes) {
            QSignalSpy spy(&book, &WordBook::changed);
            QVERIFY2(!w.write(), w.name);
            QVERIFY2(spy.isEmpty(), w.name);
            QCOMPARE(book.find("apple"), before);
            QCOMPARE(book.wordCount(), 1);
            if (w.reported) {
                QVERIFY2(book.statusText().startsWith(QStringLiteral("生词本写入失败：")), w.name);
                QVERIFY2(book.statusText().contains("blocked"), w.name);
            } else {
                QCOMPARE(book.statusText(), status);
            }
        }
    }

    // The context a word was looked up from lives beside its row: set only for a stored word,
    // kept when a later one is empty, dropped with the word. An older file gains its table.
    void contextIsKeptBesideTheWord()
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(execOn(path, {QStringLiteral("CREATE TABLE words (word TEXT NOT NULL COLLATE NOCASE, phonetic TEXT, "
                                             "translation TEXT, definition TEXT, pos TEXT, note TEXT, examples TEXT, "
                                             "created_at INTEGER, updated_at INTEGER, review_count INTEGER DEFAULT 0, "
                                             "last_reviewed INTEGER DEFAULT 0, PRIMARY KEY (word))")}));
        WordBook book;
        QVERIFY(book.open(path));
        QVERIFY(!book.setContext("apple", "I ate an apple."));
        QVERIFY(book.addFromEntry(entry("apple", "苹果"), {}));
        QVERIFY(book.setContext("Apple", "  I ate an apple.\n"));
        QCOMPARE(book.contextOf("APPLE"), QStringLiteral("I ate an apple."));
        QVERIFY(!book.setContext("apple", " "));
        QCOMPARE(book.contexts(), (QHash<QString, QString>{{"apple", "I ate an apple."}}));

        QVERIFY(book.remove("apple"));
        QVERIFY(book.addFromEntry(entry("apple", "苹果"), {}));
        QCOMPARE(book.contextOf("apple"), QString());
    }

    void lookupContextIsTheWordsSentence_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("context");
        QTest::newRow("the word alone") << " Serendipity " << "serendipity" << "";
        QTest::newRow("a sentence") << "It was pure  serendipity,\n really." << "serendipity"
                                    << "It was pure serendipity, really.";
        QTest::newRow("its sentence of several") << "We met by chance. It was serendipity! Then rain." << "serendipity"
                                                 << "It was serendipity!";
        QTest::newRow("Chinese sentences") << "今天下雨。我学会了 serendipity 这个词。明天晴。" << "serendipity"
                                           << "我学会了 serendipity 这个词。";
        QTest::newRow("abbreviations stay") << "Use e.g. ephemeral here. Not this." << "ephemeral"
                                            << "Use e.g. ephemeral here.";
        QTest::newRow("paragraphs") << "First part\n\nthe word here\nwrapped" << "word" << "the word here wrapped";
        QTest::newRow("not in the text") << "隐私" << "privacy" << "";
        QString longText = QString(400, u'x') + QStringLiteral(" word ") + QString(400, u'y');
        QTest::newRow("long") << longText << "word" << "";
    }
    void lookupContextIsTheWordsSentence()
    {
        QFETCH(QString, text);
        QFETCH(QString, word);
        QFETCH(QString, context);
        const QString got = lookupContext(text, word);
        if (QByteArray(QTest::currentDataTag()) == "long") {
            QVERIFY2(got.size() <= 302 && got.contains(" word ") && got.startsWith(u'…') && got.endsWith(u'…'),
                     qPrintable(got));
            return;
        }
        QCOMPARE(got, context);
    }
};

PELORIN_TEST_GUILESS_MAIN(TestWordBook)
#include "tst_wordbook.moc"
