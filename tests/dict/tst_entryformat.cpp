#include "dict/entryformat.h"
#include "tests/support/testenv.h"

using namespace pelorin;

namespace {

const DictEntry apple{"apple", "ˈæpl", "n. 苹果\nn. 苹果树", "the round fruit", "n:100", "s:apples",
                      "An apple a day."};

LookupResult found(QList<DictEntry> entries, bool reverse = false, const QString &query = {})
{
    LookupResult r;
    r.found = true;
    r.query = query;
    r.entries = entries;
    r.reverse = reverse;
    return r;
}

LookupResult missing(const QString &message)
{
    LookupResult r;
    r.message = message;
    return r;
}

} // namespace

class TestEntryFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entry_data()
    {
        QTest::addColumn<DictEntry>("entry");
        QTest::addColumn<QString>("text");
        QTest::newRow("every field") << apple
            << "apple  /ˈæpl/\n词性：n:100\n释义：n. 苹果\nn. 苹果树\n英文：the round fruit\n变形：s:apples\n例句：\nAn apple a day.";
        QTest::newRow("phonetic, meaning and examples")
            << DictEntry{"go", "gəʊ", "v. 去", {}, {}, {}, "1. Go now.\n2. Let's go."}
            << "go  /gəʊ/\n释义：v. 去\n例句：\n1. Go now.\n2. Let's go.";
        QTest::newRow("headword only") << DictEntry{"zzz", {}, {}, {}, {}, {}, {}} << "zzz";
        QTest::newRow("values as stored") << DictEntry{"x", {}, " %1 \\n ", {}, {}, {}, {}} << "x\n释义： %1 \\n ";
    }
    void entry()
    {
        QFETCH(DictEntry, entry);
        QFETCH(QString, text);
        QCOMPARE(formatEntry(entry), text);
    }

    void lookup_data()
    {
        const DictEntry a{"fruit", {}, "n. 水果", {}, {}, {}, {}};
        const DictEntry b{"fruity", {}, "adj. 水果味的", {}, {}, {}, {}};
        const DictEntry c{"fruitage", {}, "n. 水果（总称）", {}, {}, {}, {}};
        const QString sep = "\n\n——\n\n";

        QTest::addColumn<LookupResult>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("one entry") << found({apple}) << formatEntry(apple);
        QTest::newRow("two entries") << found({a, b}) << formatEntry(a) + sep + formatEntry(b);
        QTest::newRow("reverse with three")
            << found({a, b, c}, true, "水果")
            << "（中文倒查「水果」）" + sep + formatEntry(a) + sep + formatEntry(b) + sep + formatEntry(c);
        QTest::newRow("not found") << missing("未找到「qq」") << "未找到「qq」";
        QTest::newRow("not found without message") << missing({}) << "未找到释义";
    }
    void lookup()
    {
        QFETCH(LookupResult, result);
        QFETCH(QString, text);
        QCOMPARE(formatLookup(result), text);
    }
};

PELORIN_TEST_GUILESS_MAIN(TestEntryFormat)
#include "tst_entryformat.moc"
