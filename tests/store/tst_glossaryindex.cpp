#include "store/glossaryindex.h"
#include "store/termbase.h"
#include "tests/store/glossarytestsupport.h"
#include "tests/support/testenv.h"

using namespace pelorin;
using pelorin::test::referenceGlossary;
using pelorin::test::referenceTermOccursIn;
using pelorin::test::unit;
using pelorin::test::Generator;

namespace {

// Units as hex, so that a failing case can be read and written down again.
QString spelled(const QString &s)
{
    QStringList units;
    for (QChar c : s)
        units.append(QString::number(c.unicode(), 16));
    return units.join(QLatin1Char(' '));
}

QString spelled(const QList<TermEntry> &terms)
{
    QStringList sources;
    for (const TermEntry &term : terms)
        sources.append(QLatin1Char('[') + spelled(term.source) + QLatin1Char(']'));
    return sources.join(QLatin1Char(' '));
}

} // namespace

class TestGlossaryIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Against the per-term search on generated terms and texts; texts reach past 500 units,
    // where Qt switches its case-insensitive search to another algorithm.
    void sameAsPerTermSearch_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<int>("termsPerRound");
        QTest::addColumn<int>("maxTextPieces");

        QTest::newRow("ascii words and punctuation")
            << QStringList{"a", "b", "A", "B", "ab", "_", "1", " ", ".", "+", "#", "-", "\n", "é"} << 30 << 700;
        QTest::newRow("cjk and phrases")
            << QStringList{"模", "型", "大", "推", "理", "模型", "a", "A", " ", "，", "x y"} << 30 << 700;
        QTest::newRow("non-ascii case folding")
            << QStringList{"σ", "Σ", "ς", "ß", "ẞ", "ss", "SS", unit(0x212a) /* Kelvin */, "k", "K",
                           unit(0x17f) /* long s */, "s", "İ", "i", "I", "ı", "ǅ", "ǆ", "Ǆ", "Ω",
                           unit(0x2126) /* Ohm */, "ﬀ", " ", "a"}
            << 30 << 700;
        QTest::newRow("surrogate pairs and lone halves")
            << QStringList{"𐐀", "𐐨", "𐐁", "𐐩", "😀", "a", "A", " ", unit(0xd801), unit(0xdc00), unit(0xdc28),
                           unit(0xd83d)}
            << 30 << 700;

        QStringList many;
        for (char16_t u = 0x4e00; u < 0x4e00 + 150; ++u)
            many.append(unit(u));
        for (char c = 'a'; c <= 'z'; ++c)
            many.append(QString(QLatin1Char(c)));
        QTest::newRow("many first characters") << many << 400 << 300;
    }
    void sameAsPerTermSearch()
    {
        QFETCH(QStringList, pieces);
        QFETCH(int, termsPerRound);
        QFETCH(int, maxTextPieces);

        Generator generate(quint32(qHash(QString::fromLatin1(QTest::currentDataTag()))), pieces);
        for (int round = 0; round < 150; ++round) {
            const QList<TermEntry> terms = generate.terms(termsPerRound);
            const GlossaryIndex index(terms);
            for (int t = 0; t < 4; ++t) {
                const QString text = generate.text(terms, maxTextPieces);
                const QString expected = referenceGlossary(terms, text);
                QVERIFY2(index.glossaryFor(text) == expected,
                         qPrintable(QStringLiteral("terms %1\ntext %2\nexpected\n%3\ngot\n%4")
                                        .arg(spelled(terms), spelled(text), expected, index.glossaryFor(text))));
                const QString &one = terms.at(t).source;
                QVERIFY2(termOccursIn(one, text) == referenceTermOccursIn(one, text),
                         qPrintable(spelled(one) + QLatin1String(" in ") + spelled(text)));
            }
        }
    }

    // Cases the generator may miss, each next to what the per-term search says.
    void chosenCases_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("text");

        QTest::newRow("nested words and a phrase")
            << QStringList{"api key", "API", "key", "ke", "y"} << "Set the API key, keys and a y.";
        QTest::newRow("same source twice") << QStringList{"cat", "cat", "CAT"} << "a Cat";
        QTest::newRow("word rule only at word edges")
            << QStringList{"C++", ".NET", "Node.js", "C#", "+"} << "xC++y a.NETb use Node.jsx C#";
        QTest::newRow("Kelvin sign folds to k") << QStringList{"k", "ok", "\u212a"} << "o\u212a x k";
        QTest::newRow("sharp s is not ss") << QStringList{"ß", "ss", "ẞ"} << "STRASSE straße";
        QTest::newRow("final sigma") << QStringList{"σ", "ΟΔΟΣ"} << "οδος ς";
        QTest::newRow("deseret pair") << QStringList{"𐐀𐐁", "x𐐨"} << "𐐨𐐩 X𐐀";
        QTest::newRow("lone low half alone")
            << QStringList{unit(0xdc00), unit(0xdc28)} << QStringLiteral("𐐀") + unit(0xdc28);
        QTest::newRow("lone high half") << QStringList{unit(0xd801)} << "𐐀";
        QTest::newRow("low half opening a longer source")
            << QStringList{unit(0xdc00) + "a"} << QStringLiteral("\U00010400a ") + unit(0xdc00) + "A";
        QTest::newRow("empty source ignored") << QStringList{"", "a"} << "a";
        QTest::newRow("term longer than the text") << QStringList{"abcdef"} << "abc";
    }
    void chosenCases()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, text);
        QList<TermEntry> terms;
        for (const QString &source : sources)
            terms.append({source, QStringLiteral("t%1").arg(terms.size()), {}});
        const QString expected = referenceGlossary(terms, text);
        QCOMPARE(GlossaryIndex(terms).glossaryFor(text), expected);
    }

    void emptyIndex()
    {
        QCOMPARE(GlossaryIndex().glossaryFor(QStringLiteral("anything")), QString());
        QCOMPARE(GlossaryIndex({{QStringLiteral("a"), QStringLiteral("b"), {}}}).glossaryFor(QString()), QString());
    }
};

PELORIN_TEST_GUILESS_MAIN(TestGlossaryIndex)
#include "tst_glossaryindex.moc"
