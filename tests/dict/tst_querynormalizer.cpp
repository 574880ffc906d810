#include "dict/querynormalizer.h"
#include "tests/support/testenv.h"

using namespace pelorin;

class TestQueryNormalizer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalize_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("query");
        QTest::newRow("sentence punctuation") << "  Hello, World! " << "hello";
        QTest::newRow("two words") << "New York" << "new";
        QTest::newRow("phrase") << "go on" << "go";
        QTest::newRow("barely longer than the word") << "a b" << "a b";
        QTest::newRow("apostrophe inside") << "don't" << "don't";
        QTest::newRow("hyphenated phrase") << "state-of-the-art design" << "state-of-the-art";
        QTest::newRow("single quotes") << "'Apple'" << "apple";
        QTest::newRow("double quotes") << "\"Apple\"" << "apple";
        QTest::newRow("only one pair dropped") << "\"'Apple'\"" << "apple";
        QTest::newRow("full-width quotes kept") << "“Apple”" << "“apple”";
        QTest::newRow("full-width punctuation kept") << "Apple。" << "apple。";
        QTest::newRow("brackets") << "(apple)." << "apple";
        QTest::newRow("first line only") << "Apple pie\nsecond line" << "apple";
        QTest::newRow("blank first line") << "\n  banana  \n" << "banana";
        QTest::newRow("crlf selection") << "banana\r\nsplit" << "banana";
        QTest::newRow("12 chinese characters whole") << "一二三四五六七八九十甲乙" << "一二三四五六七八九十甲乙";
        QTest::newRow("13 chinese characters cut to 8") << "一二三四五六七八九十甲乙丙" << "一二三四五六七八";
        QTest::newRow("mixed counts as chinese") << "apple 苹果" << "apple 苹果";
        QTest::newRow("chinese keeps case") << "APPLE 苹果" << "APPLE 苹果";
        QTest::newRow("chinese with punctuation") << "「苹果」。" << "「苹果」。";
        QTest::newRow("punctuation only") << " ?!.,;:()[]{} " << "";
        QTest::newRow("quote only") << "'" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("no letters") << "42%" << "42%";
        QTest::newRow("sql-looking phrase") << "x';DROP TABLE entries;--" << "x'";
    }
    void normalize()
    {
        QFETCH(QString, raw);
        QFETCH(QString, query);
        QCOMPARE(normalizeQuery(raw), query);
    }

    void cjk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cjk");
        QTest::newRow("chinese") << "苹果" << true;
        QTest::newRow("one ideograph among latin") << "an 猫 here" << true;
        QTest::newRow("first of block") << QString(QChar(0x4e00)) << true;
        QTest::newRow("last of block") << QString(QChar(0x9fff)) << true;
        QTest::newRow("before block") << QString(QChar(0x4dff)) << false;
        QTest::newRow("chinese punctuation") << "，。「」" << false;
        QTest::newRow("kana") << "ひらがな" << false;
        QTest::newRow("extension B") << QString::fromUcs4(U"\U00020000") << false;
        QTest::newRow("latin") << "apple" << false;
        QTest::newRow("empty") << "" << false;
    }
    void cjk()
    {
        QFETCH(QString, text);
        QFETCH(bool, cjk);
        QCOMPARE(containsCjk(text), cjk);
    }
};

PELORIN_TEST_GUILESS_MAIN(TestQueryNormalizer)
#include "tst_querynormalizer.moc"
