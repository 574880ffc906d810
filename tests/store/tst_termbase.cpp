/*
 * Tests `TermBase`, an SQLite-backed term store whose `glossaryFor` lists the stored terms found
 * in a text, one "source => target" line each, longer terms first. `init` opens a fresh database
 * for each test. The tests then change it through `upsert`, `remove` and `importCsv`, and check
 * `all()`, `count()`, `statusText()`, the `changed` signal, `exportCsv` output and the glossary.
 * The glossary cases fix the matching rules: terms are literal text, case is ignored, and word
 * boundaries apply. `glossaryInStoreOrder` checks random data against `referenceGlossary`.
 * `glossaryFollowsChanges` requires a glossary kept between calls to reflect every change,
 * including writes by a second `TermBase` on the same file.
 */
#include "store/termbase.h"
#include "translate/prompts.h"
#include "translate/translatetypes.h"
#include "tests/store/glossarytestsupport.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>

using namespace pelorin;
using pelorin::test::Generator;
using pelorin::test::readFile;
using pelorin::test::referenceGlossary;
using pelorin::test::writeFile;

namespace {

// Terms written "source=target", one a list entry.
QList<TermEntry> parseTerms(const QStringList &written)
{
    QList<TermEntry> terms;
    for (const QString &pair : written) {
        // Splits at the last '=', so a source may contain '=' but a target may not. "a=b=c" gives
        // source "a=b" and target "c".
        const qsizetype at = pair.lastIndexOf(QLatin1Char('='));
        terms.append({pair.left(at), pair.mid(at + 1), {}});
    }
    return terms;
}

// "source|target|note" per term, in the order of all().
QStringList describe(const QList<TermEntry> &terms)
{
    QStringList lines;
    for (const TermEntry &term : terms)
        lines.append(term.source + QLatin1Char('|') + term.target + QLatin1Char('|') + term.note);
    return lines;
}

} // namespace

class TestTermBase : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TermBase> terms;
    QString path(const char *name) const { return dir->filePath(QLatin1String(name)); }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        terms = std::make_unique<TermBase>();
        // A store that was never opened reports its own status, and after opening, the count is
        // zero.
        QCOMPARE(terms->statusText(), QStringLiteral("术语库未打开"));
        QVERIFY(terms->open(path("termbase.db")));
        QCOMPARE(terms->statusText(), QStringLiteral("术语库：0 条"));
    }

    void glossary_data()
    {
        QTest::addColumn<QStringList>("termPairs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("glossary");

        const QStringList apiTerms{"API=应用程序接口", "api key=API 密钥"};
        QTest::newRow("phrase and word, longer first")
            << apiTerms << "Set the API key" << "api key => API 密钥\nAPI => 应用程序接口";
        // The letter after "API" continues the word, so the term is not found.
        QTest::newRow("word not inside a longer word") << apiTerms << "Two APIs" << "";
        // Chinese characters next to an ASCII term do not stop it from matching.
        QTest::newRow("word inside chinese text") << apiTerms << "调用API接口" << "API => 应用程序接口";
        QTest::newRow("phrase case-insensitive") << apiTerms << "THE API KEY" << "api key => API 密钥\nAPI => 应用程序接口";
        // A line break between the words does not count as the phrase's space, so only the single
        // word is found.
        QTest::newRow("phrase across a line break") << apiTerms << "api\nkey" << "API => 应用程序接口";
        QTest::newRow("cat not in concatenate") << QStringList{"cat=猫"} << "concatenate" << "";
        QTest::newRow("Cat. ends a sentence") << QStringList{"cat=猫"} << "I saw a Cat." << "cat => 猫";
        QTest::newRow("cat after a miss in the same text")
            << QStringList{"cat=猫"} << "concatenate the cat" << "cat => 猫";
        // Underscores count as word characters for the boundary rule.
        QTest::newRow("underscore is part of a word") << QStringList{"cat=猫"} << "my_cat_name" << "";
        // A Chinese term matches inside Chinese text with no boundary needed.
        QTest::newRow("chinese substring") << QStringList{"模型=model"} << "大模型推理" << "模型 => model";
        QTest::newRow("Node.js literal") << QStringList{"Node.js=Node.js 运行时"} << "use Node.js here"
                                         << "Node.js => Node.js 运行时";
        QTest::newRow("Node.js dot is no wildcard") << QStringList{"Node.js=Node.js 运行时"} << "NodeXjs" << "";
        QTest::newRow("C++ before a full stop") << QStringList{"C++=C++ 语言"} << "I write C++." << "C++ => C++ 语言";
        QTest::newRow(".NET after a space") << QStringList{".NET=点网"} << "on .NET today" << ".NET => 点网";
        // "ABC#" is not a match because C is preceded by B. Together with the rows above, this
        // requires a boundary next to any end of the term that is a word character, but not next
        // to an end like '+' or '.'.
        QTest::newRow("C# still needs its word start") << QStringList{"C#=C 井"} << "ABC# x" << "";
        QTest::newRow("metacharacters literal") << QStringList{"(.*)+$=soup"} << "a (.*)+$ b" << "(.*)+$ => soup";
        QTest::newRow("metacharacters match nothing else") << QStringList{"(.*)+$=soup"} << "anything at all" << "";
        QTest::newRow("backslash b literal") << QStringList{"\\b=反斜杠"} << "type \\b now" << "\\b => 反斜杠";
        QTest::newRow("backslash b is no boundary") << QStringList{"\\b=反斜杠"} << "a b" << "";
        QTest::newRow("lone bracket") << QStringList{"[=括号"} << "a [ b" << "[ => 括号";
        QTest::newRow("lone bracket absent") << QStringList{"[=括号"} << "a b" << "";
        // Taken as a pattern, this term would backtrack badly over 5000 letters. As literal text
        // it simply isn't present.
        QTest::newRow("backtracking pattern literal")
            << QStringList{"(a+)+$=x"} << QString(5000, 'a') + "!" << "";
        QTest::newRow("empty text") << apiTerms << "" << "";
        QTest::newRow("blank text") << apiTerms << " \n\t" << "";
        QTest::newRow("no terms") << QStringList{} << "Set the API key" << "";
    }
    void glossary()
    {
        QFETCH(QStringList, termPairs);
        QFETCH(QString, text);
        QFETCH(QString, glossary);
        for (const TermEntry &term : parseTerms(termPairs))
            QVERIFY(terms->upsert(term));
        QCOMPARE(terms->glossaryFor(text), glossary);
    }

    // The store hands the index its terms in its own order (longest first, then without regard
    // to ASCII case); the lines must come out as the per-term search over all() gives them.
    void glossaryInStoreOrder()
    {
        // A fixed `Generator`, so a failure repeats. The listed strings include underscores,
        // punctuation, case pairs and non-ASCII characters.
        Generator generate(11, {"a", "B", "c", "ab", "_", "1", " ", ".", "+", "模", "型", "σ", "Σ", "ß", "𐐀", "𐐨"});
        for (int round = 0; round < 10; ++round) {
            QByteArray csv;
            for (const TermEntry &term : generate.terms(60))
                csv += (term.source + QLatin1Char(',') + term.target + QLatin1Char('\n')).toUtf8();
            QVERIFY(writeFile(path("round.csv"), csv));
            // Rounds accumulate: each import adds to the same store, so later rounds match against
            // more terms.
            QVERIFY(terms->importCsv(path("round.csv"), nullptr));
            const QList<TermEntry> stored = terms->all();
            for (int t = 0; t < 5; ++t) {
                const QString text = generate.text(stored, 200);
                // Blank texts are skipped, since they always give an empty glossary.
                if (text.trimmed().isEmpty())
                    continue;
                // `referenceGlossary` builds the expected lines from `all()` by a per-term search.
                QCOMPARE(terms->glossaryFor(text), referenceGlossary(stored, text));
            }
        }
    }

    // A term as long as a page in a text of one letter: every position is an occurrence that
    // fails the word rule, which must not cost the term's length each.
    void repeatedLetter_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("listed");

        const QString a1000(1000, QLatin1Char('a'));
        const QString a100000(100000, QLatin1Char('a'));
        // Every position in the text matches the term's letters, but letters on both sides break
        // the word rule, so nothing is listed.
        QTest::newRow("never a whole word") << a1000 << a100000 << false;
        // The only whole-word occurrence is upper case and comes after a space at the end, found
        // by case-insensitive matching.
        QTest::newRow("whole word at the very end") << a1000 << a100000 + " " + a1000.toUpper() << true;
        QTest::newRow("phrase found at once") << a1000 + " a" << a100000 + " a" << true;
        const QString cjk(1000, QChar(0x6a21));
        QTest::newRow("chinese found at once") << cjk << QString(100000, QChar(0x6a21)) << true;
    }
    void repeatedLetter()
    {
        QFETCH(QString, source);
        QFETCH(QString, text);
        QFETCH(bool, listed);
        // The row's expected text decides whether "source => 长" is listed.
        QVERIFY(terms->upsert({source, QStringLiteral("长"), {}}));
        QCOMPARE(terms->glossaryFor(text), listed ? source + QStringLiteral(" => 长") : QString());
    }

    // The glossary is kept between texts; every kind of change to the table must reach it.
    void glossaryFollowsChanges()
    {
        const QString text = QStringLiteral("a cat, a dog, a bird and a fish");
        QCOMPARE(terms->glossaryFor(text), QString());
        QVERIFY(terms->upsert({QStringLiteral("cat"), QStringLiteral("猫"), {}}));
        QCOMPARE(terms->glossaryFor(text), QStringLiteral("cat => 猫"));
        QVERIFY(terms->upsert({QStringLiteral("dog"), QStringLiteral("狗"), {}}));
        // A differently cased source updates the existing "cat" entry in place: the listed source
        // stays "cat" while the target changes.
        QVERIFY(terms->upsert({QStringLiteral("CAT"), QStringLiteral("猫咪"), {}}));
        QCOMPARE(terms->glossaryFor(text), QStringLiteral("cat => 猫咪\ndog => 狗"));
        // Removal also ignores case.
        QVERIFY(terms->remove(QStringLiteral("Cat")));
        QCOMPARE(terms->glossaryFor(text), QStringLiteral("dog => 狗"));

        // The header line is skipped, and only "bird" is imported.
        QVERIFY(writeFile(path("birds.csv"), "source,target\nbird,鸟\n"));
        QVERIFY(terms->importCsv(path("birds.csv"), nullptr));
        QCOMPARE(terms->glossaryFor(text), QStringLiteral("bird => 鸟\ndog => 狗"));

        // Another store on the same file: its writes are seen here, and the other way round.
        TermBase second;
        QVERIFY(second.open(path("termbase.db")));
        QCOMPARE(second.glossaryFor(text), QStringLiteral("bird => 鸟\ndog => 狗"));
        QVERIFY(second.upsert({QStringLiteral("fish"), QStringLiteral("鱼"), {}}));
        // A write made through `second` must reach the glossary that `terms` keeps.
        QCOMPARE(terms->glossaryFor(text), QStringLiteral("bird => 鸟\nfish => 鱼\ndog => 狗"));
        QVERIFY(terms->remove(QStringLiteral("bird")));
        QCOMPARE(second.glossaryFor(text), QStringLiteral("fish => 鱼\ndog => 狗"));

        // Opening a different file must drop the glossary built for the previous one. Reopening
        // restores the earlier terms.
        QVERIFY(terms->open(path("other.db")));
        QCOMPARE(terms->glossaryFor(text), QString());
        QVERIFY(terms->open(path("termbase.db")));
        QCOMPARE(terms->glossaryFor(text), QStringLiteral("fish => 鱼\ndog => 狗"));
    }

    void glossaryOfClosedStore()
    {
        // Never opened: reads give empty results and writes fail.
        TermBase closed;
        QCOMPARE(closed.glossaryFor(QStringLiteral("Set the API key")), QString());
        QVERIFY(!closed.upsert({QStringLiteral("API"), QStringLiteral("接口"), {}}));
        QVERIFY(!closed.remove(QStringLiteral("API")));
        QVERIFY(closed.all().isEmpty());
        QCOMPARE(closed.count(), 0);
    }

    void glossaryInTranslatePrompt()
    {
        QVERIFY(terms->upsert({QStringLiteral("API"), QStringLiteral("应用程序接口"), {}}));
        QVERIFY(terms->upsert({QStringLiteral("api key"), QStringLiteral("API 密钥"), {}}));
        const QString text = QStringLiteral("Set the API key");
        // The glossary lines must appear in the prompt between the glossary marker and the
        // source-text marker, followed by the text.
        const QString prompt = buildTranslatePrompt(text, Language::Auto, Language::Auto, TranslateStyle::General,
                                                    terms->glossaryFor(text));
        QVERIFY2(prompt.contains(QStringLiteral("【术语表】\napi key => API 密钥\nAPI => 应用程序接口\n【原文】\nSet the API key")),
                 qPrintable(prompt));
    }

    void upsertKeepsStoredCase()
    {
        QSignalSpy changed(terms.get(), &TermBase::changed);
        // Source, target and note are trimmed before storing.
        QVERIFY(terms->upsert({QStringLiteral(" API "), QStringLiteral(" 接口 "), QStringLiteral(" n ")}));
        // Matches the stored " API " entry ignoring case, so the stored case "API" is kept while
        // the target and note are replaced.
        QVERIFY(terms->upsert({QStringLiteral("Api"), QStringLiteral("应用程序接口"), QStringLiteral("更新")}));
        // One signal per successful upsert.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(describe(terms->all()), QStringList{QStringLiteral("API|应用程序接口|更新")});
        QCOMPARE(terms->statusText(), QStringLiteral("术语库：1 条"));

        // A value that is blank after trimming is refused, and no signal is emitted.
        QVERIFY(!terms->upsert({QStringLiteral("x"), QStringLiteral("  "), {}}));
        QVERIFY(!terms->upsert({QStringLiteral(" "), QStringLiteral("y"), {}}));
        QCOMPARE(changed.count(), 2);

        // Removal trims and ignores case.
        QVERIFY(terms->remove(QStringLiteral(" api ")));
        QCOMPARE(terms->count(), 0);
        // Removing an absent term still succeeds and emits `changed`, which takes the count from 2
        // to 4.
        QVERIFY(terms->remove(QStringLiteral("never stored")));
        QCOMPARE(changed.count(), 4);
        QCOMPARE(terms->statusText(), QStringLiteral("术语库：0 条"));
    }

    void allLongestFirst()
    {
        for (const char *source : {"b", "ccc", "A", "dd", "Bb"})
            QVERIFY(terms->upsert({QLatin1String(source), QStringLiteral("t"), {}}));
        QVERIFY(terms->upsert({QStringLiteral("模型推理"), QStringLiteral("t"), {}}));
        QStringList order;
        for (const TermEntry &term : terms->all())
            order.append(term.source);
        // Sorted by length, descending. Ties are ordered without regard to case: "Bb" before "dd",
        // and "A" before "b".
        QCOMPARE(order, (QStringList{"模型推理", "ccc", "Bb", "dd", "A", "b"}));
    }

    void importCsv_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("stored");

        // A header row in any case is skipped, and lines starting with '#' are ignored.
        QTest::newRow("header and comment") << QByteArray("Source,Target,Note\na,b\n#x,y\n") << QStringList{"a|b|"};
        // Every field after the second is joined back, commas included, as the note.
        QTest::newRow("note keeps its commas") << QByteArray("a,b,c,d\n") << QStringList{"a|b|c,d"};
        // Quotes give no protection: the comma inside splits the field, and the quote marks do not
        // survive.
        QTest::newRow("quoted comma still splits") << QByteArray("\"a, b\",c\n") << QStringList{"a|b|c"};
        // A header line mid-file is skipped too. The list is in `all()` order, where longer "yy"
        // comes first.
        QTest::newRow("header in the middle") << QByteArray("x,1\nSOURCE,target\nyy,2\n") << QStringList{"yy|2|", "x|1|"};
        // The byte-order mark and carriage returns are removed.
        QTest::newRow("byte-order mark and CRLF") << QByteArray("\xef\xbb\xbfsource,target\r\nAPI,接口,n\r\n")
                                                  << QStringList{"API|接口|n"};
        // Fields are trimmed. Lines with one field, an empty source or an empty target are
        // dropped.
        QTest::newRow("blank and short lines") << QByteArray("\n   \nonly\n,b\na,\nk , v , note \n")
                                               << QStringList{"k|v|note"};
        // The second row matches the first ignoring case, so it updates the target but keeps the
        // first spelling "Go".
        QTest::newRow("later row updates earlier") << QByteArray("Go,围棋\ngo,Go 语言\n") << QStringList{"Go|Go 语言|"};
        // Undecodable bytes become U+FFFD. "\xff\xfe" yields two replacement characters, and
        // "\xc3(" yields one followed by '('.
        QTest::newRow("invalid utf-8 kept as far as it parses")
            << QByteArray("caf\xff\xfe,x\nok,fine\n\xc3(,bad\n")
            << QStringList{"caf\uFFFD\uFFFD|x|", "ok|fine|", "\uFFFD(|bad|"};
    }
    void importCsv()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, stored);
        QVERIFY(writeFile(path("terms.csv"), csv));
        QSignalSpy changed(terms.get(), &TermBase::changed);
        QString error = QStringLiteral("untouched");
        QVERIFY(terms->importCsv(path("terms.csv"), &error));
        // Success leaves the error text untouched.
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(describe(terms->all()), stored);
        QCOMPARE(terms->statusText(), QStringLiteral("术语库：%1 条").arg(stored.size()));
        QVERIFY(changed.count() >= 1);
    }

    void importFailures_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        const QString none = QStringLiteral("未导入任何术语（需 source,target 列）");
        QTest::newRow("header only") << QByteArray("source,target,note\n") << "terms.csv" << none;
        QTest::newRow("single column") << QByteArray("alpha\nbeta\n") << "terms.csv" << none;
        QTest::newRow("only commas") << QByteArray(",,,,\n,\n") << "terms.csv" << none;
        // A megabyte of commas, all on one line with no usable fields.
        QTest::newRow("1 MB of commas") << QByteArray(1 << 20, ',') << "terms.csv" << none;
        QTest::newRow("empty file") << QByteArray() << "terms.csv" << none;
        // The file is absent, so opening it fails rather than importing nothing.
        QTest::newRow("missing file") << QByteArray() << "absent.csv" << "无法打开 CSV";
    }
    void importFailures()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, file);
        QFETCH(QString, error);
        QVERIFY(writeFile(path("terms.csv"), csv));
        QString text;
        QVERIFY(!terms->importCsv(dir->filePath(file), &text));
        QCOMPARE(text, error);
        QVERIFY(!terms->importCsv(dir->filePath(file), nullptr));
        // Nothing is stored on any failure.
        QCOMPARE(terms->count(), 0);
    }

    void importLargeFiles()
    {
        // One line of a megabyte: stored, and matching against it stays a plain text search.
        const QByteArray longSource(1 << 20, 'a');
        QVERIFY(writeFile(path("long.csv"), longSource + ",long\nshort,s\n"));
        QVERIFY(terms->importCsv(path("long.csv"), nullptr));
        QCOMPARE(terms->count(), 2);
        // A megabyte-long source sorts first by length.
        QCOMPARE(terms->all().first().source.size(), 1 << 20);
        QCOMPARE(terms->glossaryFor(QStringLiteral("a short text")), QStringLiteral("short => s"));

        // 100,000 rows in one go.
        QByteArray csv = "source,target,note\n";
        for (int i = 0; i < 100000; ++i)
            csv += "term" + QByteArray::number(i) + ",译" + QByteArray::number(i) + "\n";
        QVERIFY(writeFile(path("many.csv"), csv));
        QVERIFY(terms->importCsv(path("many.csv"), nullptr));
        // The 100000 new rows plus the two from the first import.
        QCOMPARE(terms->count(), 100002);
        QCOMPARE(terms->statusText(), QStringLiteral("术语库：100002 条"));
        QCOMPARE(terms->glossaryFor(QStringLiteral("see term99999 and term5")),
                 QStringLiteral("term99999 => 译99999\nterm5 => 译5"));
    }

    void exportCsv()
    {
        QVERIFY(terms->upsert({QStringLiteral("API"), QStringLiteral("应用程序接口"), QStringLiteral("编程")}));
        QVERIFY(terms->upsert({QStringLiteral("api key"), QStringLiteral("密钥, 钥匙"), {}}));
        // The old file is longer than the export, so any leftover tail would show in the
        // comparison below.
        QVERIFY(writeFile(path("out.csv"), "an older, longer file that must be replaced entirely\n"));
        QString error;
        QVERIFY(terms->exportCsv(path("out.csv"), &error));
        // A header line, then rows in `all()` order with fields unquoted. An empty note leaves a
        // trailing comma.
        QCOMPARE(readFile(path("out.csv")),
                 QByteArray("source,target,note\napi key,密钥, 钥匙,\nAPI,应用程序接口,编程\n"));

        // The format has no quoting: a comma in a target comes back split into the note.
        TermBase other;
        QVERIFY(other.open(path("other.db")));
        QVERIFY(other.importCsv(path("out.csv"), nullptr));
        // On reimport the target splits at its comma: the target becomes "密钥", and the remaining
        // fields join into the note "钥匙,".
        QCOMPARE(describe(other.all()), (QStringList{"api key|密钥|钥匙,", "API|应用程序接口|编程"}));

        QVERIFY(!terms->exportCsv(path("missing/out.csv"), &error));
        QCOMPARE(error, QStringLiteral("无法写入 CSV"));
        // A folder as the target fails with the same text as a missing folder.
        QVERIFY(!terms->exportCsv(dir->path(), &error));
        QCOMPARE(error, QStringLiteral("无法写入 CSV"));

        TermBase closed;
        QVERIFY(!closed.exportCsv(path("closed.csv"), &error));
        QCOMPARE(error, QStringLiteral("术语库未打开"));
        QVERIFY(!closed.importCsv(path("out.csv"), &error));
        QCOMPARE(error, QStringLiteral("术语库未打开"));
        // A closed store must not create the target file.
        QVERIFY(!QFile::exists(path("closed.csv")));
    }

    void openFailureAndConnections()
    {
        QByteArray garbage(4096, '\0');
        // Fills the file with bytes that do not form a valid database.
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char(i * 131 + 17);
        QVERIFY(writeFile(path("garbage.db"), garbage));
        TermBase broken;
        QVERIFY(!broken.open(path("garbage.db")));
        QVERIFY(!broken.isOpen());
        QCOMPARE(broken.statusText(), QStringLiteral("术语库打开失败"));
        // A failed open must leave the file byte for byte as it was.
        QCOMPARE(readFile(path("garbage.db")), garbage);

        TermBase second;
        QVERIFY(second.open(path("termbase.db")));
        // Connection names carry the instance address in hex, as the check on `second` shows. The
        // test expects three such connections at this point.
        const QStringList names = QSqlDatabase::connectionNames().filter(QStringLiteral("pelorin_termbase_"));
        QCOMPARE(names.size(), 3);
        QVERIFY(names.contains(QStringLiteral("pelorin_termbase_%1").arg(quintptr(&second), 0, 16)));
        QVERIFY(terms->upsert({QStringLiteral("shared"), QStringLiteral("共享"), {}}));
        // A write made through `terms` must show in the glossary of `second`.
        QCOMPARE(second.glossaryFor(QStringLiteral("a shared term")), QStringLiteral("shared => 共享"));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestTermBase)
#include "tst_termbase.moc"
