#include "dict/ecdictimporter.h"
#include "dict/entryformat.h"
#include "dict/sqlitedictionary.h"
#include "tests/dict/dictfixture.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace pelorin;
using namespace pelorin::test;

namespace {

const QByteArray ecdictHeader = "word,phonetic,definition,translation,pos,collins,oxford,tag,bnc,frq,exchange,detail,audio\n";
const QString noRowsOf = QStringLiteral("未导入任何词条（解析失败 %1 行）。请确认文件是 UTF-8 的 ECDICT CSV。");
const QString noRows = noRowsOf.arg(0);
const QString skippedLines = QStringLiteral("\n跳过 %1 行：含 NUL 字节或无法写入");
const QString damaged = QStringLiteral("SQLite 词典已损坏，未导入：%1");
const QString columnsMissing =
    QStringLiteral("源数据库的 entries 表缺少列：%1。请使用 ECDICT 的 ecdict.csv，或含 entries 表的 SQLite。");

QString headerMessage(const QString &shown)
{
    return "不是 ECDICT CSV（首行需含 word 列）。\n当前首行：" + shown
        + "\n请从 https://github.com/skywind3000/ECDICT 获取 ecdict.csv";
}

DictEntry entry(const QString &word, const QString &translation = {}, const QString &phonetic = {})
{
    return DictEntry{word, phonetic, translation, {}, {}, {}, {}};
}

struct Outcome
{
    bool ok = false;
    QString message;
    QList<qlonglong> progress;
};

Outcome runImport(const QString &source, const QString &out)
{
    EcdictImporter importer;
    QSignalSpy progress(&importer, &EcdictImporter::progress);
    QSignalSpy finished(&importer, &EcdictImporter::finished);
    importer.importFile(source, out);

    Outcome o;
    if (finished.size() != 1) {
        qWarning("finished emitted %lld times", qlonglong(finished.size()));
        return o;
    }
    o.ok = finished.first().at(0).toBool();
    o.message = finished.first().at(1).toString();
    for (const QList<QVariant> &args : progress)
        o.progress << args.at(0).toLongLong();
    return o;
}

} // namespace

class TestEcdictImporter : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

private Q_SLOTS:
    void splitLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("quoted comma and quotes") << "abc,\"x, \"\"y\"\"\",z" << QStringList{"abc", "x, \"y\"", "z"};
        QTest::newRow("empty line") << "" << QStringList{""};
        QTest::newRow("empty fields") << ",a,,b," << QStringList{"", "a", "", "b", ""};
        QTest::newRow("white space kept") << " a , b " << QStringList{" a ", " b "};
        QTest::newRow("quote inside a field opens a section") << "mid\"dle,x\",y" << QStringList{"middle,x", "y"};
        QTest::newRow("unterminated quote runs to the end") << "a,\"b,c" << QStringList{"a", "b,c"};
        QTest::newRow("doubled quote at the end") << "\"a\"\"" << QStringList{"a\""};
        QTest::newRow("empty quoted field") << "\"\",x" << QStringList{"", "x"};
        QTest::newRow("chinese") << "苹果,\"n. 苹果，苹果树\"" << QStringList{"苹果", "n. 苹果，苹果树"};
    }
    void splitLine()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, fields);
        QCOMPARE(splitCsvLine(line), fields);
    }

    void column_data()
    {
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        const QString bom(QChar(0xFEFF));   // a literal would lose it: fromUtf8 skips a leading mark
        QTest::newRow("byte-order mark before the first name") << QStringList{bom + "word", "phonetic"} << "word" << 0;
        QTest::newRow("case and spaces") << QStringList{"Word ", " TRANSLATION "} << "translation" << 1;
        QTest::newRow("first of two") << QStringList{"pos", "word", "word"} << "word" << 1;
        QTest::newRow("absent") << QStringList{"headword"} << "word" << -1;
        QTest::newRow("mark elsewhere is part of the name") << QStringList{"x", bom + "word"} << "word" << -1;
        QTest::newRow("empty header") << QStringList{} << "word" << -1;
    }
    void column()
    {
        QFETCH(QStringList, header);
        QFETCH(QString, name);
        QFETCH(int, index);
        QCOMPARE(columnIndex(header, name), index);
    }

    void escapes_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("line feed") << "n. 苹果\\nn. 苹果树" << "n. 苹果\nn. 苹果树";
        QTest::newRow("carriage return") << "a\\r\\nb" << "a\r\nb";
        QTest::newRow("backslash") << "C:\\\\" << "C:\\";
        QTest::newRow("escaped backslash before n") << "C:\\\\new" << "C:\\new";
        QTest::newRow("other escapes kept") << "\\t\\x\\\"" << "\\t\\x\\\"";
        QTest::newRow("trailing backslash kept") << "end\\" << "end\\";
        QTest::newRow("none") << "plain" << "plain";
    }
    void escapes()
    {
        QFETCH(QString, field);
        QFETCH(QString, decoded);
        QCOMPARE(decodeCsvEscapes(field), decoded);
    }

    void csv_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");   // "%out" stands for the output path
        QTest::addColumn<QList<DictEntry>>("rows");

        const QString imported = QStringLiteral("已导入 %1 词条 → %out");

        QTest::newRow("ecdict layout, escapes decoded")
            << ecdictHeader
                   + "apple,ˈæpl,\"n. a fruit\\nC:\\\\new\",\"n. 苹果\\n苹果树\",n:60/v:40,3,1,zk gk,2000,1500,"
                     "s:apples\\r,\"{\"\"note\"\":\"\"a\\nb\"\"}\",\n"
            << true << imported.arg(1)
            << QList<DictEntry>{{"apple", "ˈæpl", "n. 苹果\n苹果树", "n. a fruit\nC:\\new", "n:60/v:40", "s:apples\r",
                                 "{\"note\":\"a\\nb\"}"}};
        QTest::newRow("header names in any case, with spaces")
            << QByteArray("Word , Translation\napple,苹果\n") << true << imported.arg(1)
            << QList<DictEntry>{entry("apple", "苹果")};
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBFword,translation\napple,苹果\n") << true << imported.arg(1)
            << QList<DictEntry>{entry("apple", "苹果")};
        // The count is what the file holds: the replaced line is not counted.
        QTest::newRow("later duplicate wins")
            << QByteArray("word,translation\nApple,first\napple,second\n") << true << imported.arg(1)
            << QList<DictEntry>{entry("apple", "second")};
        QTest::newRow("crlf line ends")
            << QByteArray("word,translation\r\napple,苹果\r\nbanana,香蕉\r\n") << true << imported.arg(2)
            << QList<DictEntry>{entry("apple", "苹果"), entry("banana", "香蕉")};
        QTest::newRow("quoted line break cuts the record")
            << QByteArray("word,translation\napple,\"x\n,y\"\nbanana,香蕉") << true << imported.arg(2)
            << QList<DictEntry>{entry("apple", "x"), entry("banana", "香蕉")};
        QTest::newRow("short and blank lines")
            << QByteArray("word,phonetic,translation\napple\n\n  ,skipped\nbanana,bəˈnɑːnə\n") << true << imported.arg(2)
            << QList<DictEntry>{entry("apple"), entry("banana", {}, "bəˈnɑːnə")};
        QTest::newRow("word trimmed, fields kept as read")
            << QByteArray("word,translation\n  apple\t, 苹果 \n") << true << imported.arg(1)
            << QList<DictEntry>{entry("apple", " 苹果 ")};
        QTest::newRow("word trimmed of unicode spaces, kept otherwise")
            << QByteArray("word,translation\n\xE3\x80\x80" "apple\xC2\xA0,苹果\na\\nb\t,x\\ny\n\xEF\xBB\xBF" "pear,梨\n")
            << true << imported.arg(3)
            << QList<DictEntry>{entry("a\\nb", "x\ny"), entry("apple", "苹果"),
                                entry(QChar(0xFEFF) + QString("pear"), "梨")};
        QTest::newRow("unterminated quote")
            << QByteArray("word,translation\n\"oops,never closed\napple,苹果\n") << true << imported.arg(2)
            << QList<DictEntry>{entry("apple", "苹果"), entry("oops,never closed")};
        QTest::newRow("invalid utf-8 replaced")
            << QByteArray("word,translation\napple,\xFF苹果\xC3\nbanana,香蕉\n") << true << imported.arg(2)
            << QList<DictEntry>{entry("apple", "\uFFFD苹果\uFFFD"), entry("banana", "香蕉")};
        // A NUL byte marks a damaged line, wherever it is; the headword would otherwise be cut at
        // it when SQLite compares keys, and such lines would replace one another.
        static const char nulWord[] = "word,translation\nap\0ple,x\nbanana,香蕉\n";
        QTest::newRow("nul byte in a headword")
            << QByteArray(nulWord, sizeof nulWord - 1) << true << imported.arg(1) + skippedLines.arg(1)
            << QList<DictEntry>{entry("banana", "香蕉")};
        static const char nulField[] = "word,translation,pos\napple,x\0y,n\nbanana,香蕉,n\0\npear,梨\n";
        QTest::newRow("nul byte in other fields")
            << QByteArray(nulField, sizeof nulField - 1) << true << imported.arg(1) + skippedLines.arg(2)
            << QList<DictEntry>{entry("pear", "梨")};
        QByteArray nulWords = "word,translation\n";
        for (int i = 0; i < 50; ++i)
            nulWords += "w" + QByteArray(1, '\0') + QByteArray::number(i) + ",t\n";
        QTest::newRow("50 headwords with nul bytes")
            << nulWords + "apple,苹果\n" << true << imported.arg(1) + skippedLines.arg(50)
            << QList<DictEntry>{entry("apple", "苹果")};
        QTest::newRow("only damaged lines")
            << nulWords << false << noRowsOf.arg(50) << QList<DictEntry>{};
        const QByteArray megabyte(1 << 20, 'x');
        QTest::newRow("1 MB line")
            << "word,translation\nlong," + megabyte + "\napple,苹果\n" << true << imported.arg(2)
            << QList<DictEntry>{entry("apple", "苹果"), entry("long", QString::fromLatin1(megabyte))};

        QTest::newRow("header only") << QByteArray("word,translation\n") << false << noRows << QList<DictEntry>{};
        QTest::newRow("empty file") << QByteArray() << false << "CSV 为空" << QList<DictEntry>{};
        QTest::newRow("only a byte-order mark") << QByteArray("\xEF\xBB\xBF") << false << "CSV 为空" << QList<DictEntry>{};
        QTest::newRow("no word column")
            << QByteArray("headword,translation\napple,苹果\n") << false << headerMessage("headword,translation")
            << QList<DictEntry>{};
        const QString longHeader = "h" + QString(200, 'x');
        QTest::newRow("header shown cut to 120 characters")
            << (longHeader + "\n").toUtf8() << false << headerMessage(longHeader.left(120)) << QList<DictEntry>{};
    }
    void csv()
    {
        QFETCH(QByteArray, csv);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(QList<DictEntry>, rows);

        const QString source = path("in.csv");
        const QString out = path("out/dict.db.importing");
        QVERIFY(writeFile(source, csv));
        QVERIFY(writeFile(out, "left over from an earlier run"));

        const Outcome o = runImport(source, out);
        QCOMPARE(o.message, QString(message).replace("%out", out));
        QCOMPARE(o.ok, ok);
        if (ok) {
            QCOMPARE(readDictionary(out), rows);
            QCOMPARE(o.progress, QList<qlonglong>{message.section(' ', 1, 1).toLongLong()});
        } else {
            QVERIFY(o.progress.isEmpty());
        }
        if (message.startsWith("未导入任何词条"))
            QVERIFY(!QFileInfo::exists(out));
    }

    void progressEvery10000()
    {
        QByteArray csv = "word,translation\n";
        for (int i = 0; i < 25000; ++i)
            csv += "w" + QByteArray::number(i) + ",t\n";
        const QString source = path("big.csv");
        QVERIFY(writeFile(source, csv));
        const Outcome o = runImport(source, path("big.db"));
        QVERIFY(o.ok);
        QCOMPARE(o.progress, (QList<qlonglong>{10000, 20000, 25000}));
    }

    // What the importer writes is what the store reads: the key ignores case and the decoded
    // line breaks reach the user as line breaks.
    void importedDictionaryAnswersLookups()
    {
        const QString source = path("ecdict.csv");
        QVERIFY(writeFile(source, ecdictHeader + "Apple,ˈæpl,,\"n. 苹果\\n苹果树\",,,,,,,s:apples,,\n"
                                                 "fruit,fruːt,,n. 水果,,,,,,,,,\n"));
        const QString out = path("imported.db");
        QVERIFY(runImport(source, out).ok);

        SqliteDictionary d;
        QVERIFY(d.open(out));
        QCOMPARE(d.statusText(), "词典已就绪 · 2 词条 · 支持倒查 · 本地 SQLite");
        QCOMPARE(formatLookup(d.lookup("APPLE")), "Apple  /ˈæpl/\n释义：n. 苹果\n苹果树\n变形：s:apples");
        QCOMPARE(d.lookup("水果").entries.first().word, "fruit");
    }

    // An SQLite file replaces the dictionary only when the lookup can use it: SQLite reads it
    // without complaint and `entries` has the six columns the lookup selects.
    void sqliteSource_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("createSql");   // empty: the file holds text instead
        QTest::addColumn<QList<QVariantList>>("rows");
        QTest::addColumn<QString>("damage");   // see damageDictionary
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        const QString noEntries = "源数据库缺少 entries 表。请使用 ECDICT 的 ecdict.csv，或含 entries 表的 SQLite。";
        const QList<QVariantList> two{row("apple", "苹果"), row("pear", "梨")};
        QTest::newRow("upper-case suffix")
            << "dict.SQLITE3" << importerLayout << two << QString() << true << "已导入 SQLite 词典 2 词条 → %out";
        QTest::newRow(".sqlite, own layout with the six columns")
            << "dict.sqlite"
            << "CREATE TABLE entries (id INTEGER PRIMARY KEY, Word TEXT, EXCHANGE TEXT, pos TEXT, "
               "definition TEXT, translation TEXT, phonetic TEXT, audio TEXT)"
            << QList<QVariantList>{{1, "apple", "", "n", "", "苹果", "", ""}} << QString() << true
            << "已导入 SQLite 词典 1 词条 → %out";
        QTest::newRow("empty entries still counts")
            << "empty.db" << importerLayout << QList<QVariantList>{} << QString() << true
            << "已导入 SQLite 词典 0 词条 → %out";
        QTest::newRow("entries lacks columns")
            << "short.db" << "CREATE TABLE entries (word TEXT, translation TEXT, examples TEXT)"
            << QList<QVariantList>{{"apple", "苹果", ""}} << QString() << false
            << columnsMissing.arg("phonetic, definition, pos, exchange");
        QTest::newRow("no entries table")
            << "stardict.db" << "CREATE TABLE stardict (word TEXT)" << QList<QVariantList>{} << QString() << false
            << noEntries;
        QTest::newRow("not sqlite")
            << "notes.db" << QString() << QList<QVariantList>{} << QString() << false
            << "无法打开源 SQLite：file is not a database";
        QTest::newRow("damaged table page")
            << "torn.db" << importerLayout << two << "table page" << false
            << damaged.arg("Page 2: btreeInitPage() returns error code 11");
        QTest::newRow("damaged free list")
            << "freelist.db" << importerLayout << two << "free list" << false
            << damaged.arg("Main freelist: size is 0 but should be 3");
    }
    void sqliteSource()
    {
        QFETCH(QString, name);
        QFETCH(QString, createSql);
        QFETCH(QList<QVariantList>, rows);
        QFETCH(QString, damage);
        QFETCH(bool, ok);
        QFETCH(QString, message);

        const QString source = path("sources/" + name);
        if (createSql.isEmpty())
            QVERIFY(writeFile(source, "word,translation\napple,苹果\n"));
        else
            QVERIFY(writeDictionary(source, createSql, rows));
        if (!damage.isEmpty())
            QVERIFY(damageDictionary(source, damage));
        const QByteArray before = readFile(source);
        const QString out = path("copy/" + name + ".importing");

        const Outcome o = runImport(source, out);
        QCOMPARE(o.message, QString(message).replace("%out", out));
        QCOMPARE(o.ok, ok);
        QCOMPARE(readFile(source), before);
        if (ok) {
            // The same entries; the copy also gets the reverse index of its own.
            QCOMPARE(readDictionary(out), readDictionary(source));
            QCOMPARE(o.progress, QList<qlonglong>{message.section(' ', 3, 3).toLongLong()});
        } else {
            QVERIFY(!QFileInfo::exists(out));
        }
    }

    void textSuffixReadsCsv()
    {
        const QString source = path("dict.txt");
        QVERIFY(writeFile(source, "word,translation\napple,苹果\n"));
        const QString out = path("fromtxt.db");
        const Outcome o = runImport(source, out);
        QVERIFY(o.ok);
        QCOMPARE(readDictionary(out), QList<DictEntry>{entry("apple", "苹果")});
    }

    void unusablePaths_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("message");
        const QString csv = path("paths.csv");
        QTest::newRow("missing source") << path("missing.csv") << path("x.db") << "找不到源文件：" + path("missing.csv");
        QTest::newRow("source is a folder") << dir.path() << path("x.db") << "找不到源文件：" + dir.path();
        QTest::newRow("output folder under a file") << csv << csv + "/sub/x.db" << "无法创建目录：" + csv + "/sub";
    }
    void unusablePaths()
    {
        QFETCH(QString, source);
        QFETCH(QString, out);
        QFETCH(QString, message);
        QVERIFY(writeFile(path("paths.csv"), "word\napple\n"));
        const Outcome o = runImport(source, out);
        QVERIFY(!o.ok);
        QCOMPARE(o.message, message);
        QVERIFY(!QFileInfo::exists(out));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestEcdictImporter)
#include "tst_ecdictimporter.moc"
