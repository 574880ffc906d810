// bench_glossary: the glossary of a text against a term base. Ours is GlossaryIndex (one pass of
// an automaton over the text); the reference is the per-term search it replaced (each term looked
// for with QString::indexOf), kept in the tests' glossary support. Both get the same generated
// terms, in the store's order, and the same texts, on one thread; every case checks that both
// give the same glossary. The slowest references run once, as the table says.
//
// Terms: English-like words (some capitalised or acronyms), two- and three-word phrases, Chinese
// terms of two to four characters, and words edged with punctuation (C++, .NET, Node.js alike).
// Texts: prose of the same words, a third of them terms, with Chinese sentences in between.
//
// Also: the first glossaryFor of a TermBase holding 1,000,000 terms (reading the table and
// building the index) against what every call cost before (reading the table and searching for
// every term), and the index's build time and resident memory.

#include "bench/benchstats.h"
#include "store/glossaryindex.h"
#include "store/termbase.h"
#include "tests/store/glossarytestsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace pelorin;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Median/min/max of runs of f after one warm-up run; the last result is kept in *out.
Stats timeRuns(int runs, const std::function<QString()> &f, QString *out)
{
    *out = f();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        *out = f();
        ms.push_back(msSince(start));
    }
    return statsOf(ms);
}

Stats timeOnce(const std::function<QString()> &f, QString *out)
{
    const auto start = Clock::now();
    *out = f();
    const double ms = msSince(start);
    return {ms, ms, ms};
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

const char16_t hanzi[] =
    u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而"
    u"方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应"
    u"开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命"
    u"此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求";

class Generator
{
public:
    explicit Generator(quint64 seed) : rng(seed) {}

    // count distinct terms (distinct also in ASCII letter case, as the store keeps them), in the
    // store's order: longest first, then without regard to case.
    QList<TermEntry> terms(int count)
    {
        QSet<QString> seen;
        QList<TermEntry> list;
        list.reserve(count);
        while (list.size() < count) {
            const QString source = term();
            if (seen.contains(source.toLower()))
                continue;
            seen.insert(source.toLower());
            list.append({source, QStringLiteral("译") + QString::number(list.size()), {}});
        }
        std::stable_sort(list.begin(), list.end(), [](const TermEntry &a, const TermEntry &b) {
            if (a.source.size() != b.source.size())
                return a.source.size() > b.source.size();
            return a.source.compare(b.source, Qt::CaseInsensitive) < 0;
        });
        return list;
    }

    // About size characters of prose: words, a third of them terms, and Chinese sentences.
    QString text(const QList<TermEntry> &terms, qsizetype size)
    {
        QString text;
        text.reserve(size + 64);
        while (text.size() < size) {
            const int kind = between(0, 9);
            if (kind < 3)
                text += terms.at(between(0, int(terms.size()) - 1)).source;
            else if (kind < 8)
                text += word();
            else
                text += chinese(between(4, 12)) + QStringLiteral("。");
            text += between(0, 9) == 0 ? QStringLiteral(", ") : QStringLiteral(" ");
        }
        text.truncate(size);
        return text;
    }

private:
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    QString word()
    {
        static const char *const syllables[] = {"ka", "lo", "mi", "ter", "pro", "ex", "un", "ing", "tion", "al",
                                                "ver", "sa", "de", "re", "con", "the", "or", "an", "is", "ly",
                                                "net", "data", "base", "form", "port", "script", "graph", "cor"};
        QString w;
        const int parts = between(1, 4);
        for (int i = 0; i < parts; ++i)
            w += QLatin1String(syllables[between(0, int(std::size(syllables)) - 1)]);
        return w;
    }

    QString chinese(int length)
    {
        QString s;
        for (int i = 0; i < length; ++i)
            s += QChar(hanzi[between(0, int(std::size(hanzi)) - 2)]);
        return s;
    }

    QString term()
    {
        const int kind = between(0, 99);
        if (kind < 45)
            return word();
        if (kind < 52)
            return word().toUpper();
        if (kind < 60) {
            QString w = word();
            w[0] = w[0].toUpper();
            return w;
        }
        if (kind < 78)
            return word() + QLatin1Char(' ') + word() + (between(0, 2) ? QString() : QLatin1Char(' ') + word());
        if (kind < 95)
            return chinese(between(2, 4));
        static const char *const edged[] = {"%1++", ".%1", "%1.js", "%1#", "@%1", "%1-2"};
        return QString::fromLatin1(edged[between(0, int(std::size(edged)) - 1)]).arg(word());
    }

    std::mt19937_64 rng;
};

void printRow(const char *name, const Stats &ours, const Stats &reference, int refRuns)
{
    std::printf("%-34s %10.2f %10.2f %10.2f | %12.1f %12.1f %12.1f  (%d)  x%.0f\n", name, ours.median, ours.min,
                ours.max, reference.median, reference.min, reference.max, refRuns,
                ours.median > 0 ? reference.median / ours.median : 0.0);
}

struct Case
{
    Stats ours;
    Stats reference;
};

// One glossary case: ours over `runs` runs, the reference over refRuns (once when 1).
Case measure(const char *name, const QList<TermEntry> &terms, const QString &text, int runs, int refRuns)
{
    const GlossaryIndex index(terms);
    QString ours;
    QString reference;
    Case c;
    c.ours = timeRuns(runs, [&] { return index.glossaryFor(text); }, &ours);
    const auto referenceRun = [&] { return test::referenceGlossary(terms, text); };
    c.reference = refRuns > 1 ? timeRuns(refRuns, referenceRun, &reference) : timeOnce(referenceRun, &reference);
    printRow(name, c.ours, c.reference, refRuns);
    if (ours != reference) {
        std::printf("MISMATCH in %s: %lld against %lld characters of glossary\n", name,
                    static_cast<long long>(ours.size()), static_cast<long long>(reference.size()));
        std::exit(1);
    }
    return c;
}

// Writes the terms into a term base file as the store would hold them.
bool fillTermBase(const QString &path, const QList<TermEntry> &terms)
{
    {
        TermBase create;
        if (!create.open(path))
            return false;
    }
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_fill"));
        db.setDatabaseName(path);
        ok = db.open() && db.transaction();
        QSqlQuery insert(db);
        ok = ok && insert.prepare(QStringLiteral("INSERT INTO terms(source, target, note) VALUES(?, ?, '')"));
        for (const TermEntry &term : terms) {
            if (!ok)
                break;
            insert.bindValue(0, term.source);
            insert.bindValue(1, term.target);
            ok = insert.exec();
        }
        ok = ok && db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_fill"));
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Generator generate(20240611);
    const QList<TermEntry> terms1m = generate.terms(1000000);
    const QList<TermEntry> terms100k = generate.terms(100000);
    const QList<TermEntry> terms10k = generate.terms(10000);
    const QString text10k = generate.text(terms100k, 10000);
    const QString text1m = generate.text(terms1m, 10000);
    const QString text1mb = generate.text(terms10k, 1000000);
    const QList<TermEntry> repeated{{QString(1000, QLatin1Char('a')), QStringLiteral("长"), {}}};
    const QString letters(100000, QLatin1Char('a'));

    std::printf("glossary of a text, ms: ours median/min/max | reference median/min/max (reference runs)  speed-up\n");
    const Case c100k = measure("100,000 terms, 10,000 characters", terms100k, text10k, 15, 3);
    const Case c1m = measure("1,000,000 terms, 10,000 characters", terms1m, text1m, 9, 1);
    const Case cRep = measure("a x1000 in 100,000 a", repeated, letters, 15, 1);
    const Case c1mb = measure("10,000 terms, 1,000,000 characters", terms10k, text1mb, 5, 1);

    // Building the index, and what it keeps resident.
    std::vector<double> build100k;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const GlossaryIndex index(terms100k);
        build100k.push_back(msSince(start));
    }
    const long before = residentKb();
    const auto start = Clock::now();
    auto index1m = std::make_unique<GlossaryIndex>(terms1m);
    const double build1m = msSince(start);
    const long grown = residentKb() - before;
    index1m.reset();
    std::printf("index build: 100,000 terms %.0f ms (median of 3); 1,000,000 terms %.0f ms, resident +%.0f MB\n",
                statsOf(build100k).median, build1m, grown / 1024.0);

    // Through the store: the first call after opening reads the table and builds the index.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("termbase.db"));
    if (!fillTermBase(path, terms1m)) {
        std::printf("could not fill the term base\n");
        return 1;
    }
    const QString request = text1m.left(500);
    TermBase store;
    store.open(path);
    QString first;
    QString referenceFirst;
    const Stats rebuild = timeOnce([&] { return store.glossaryFor(request); }, &first);
    QString again;
    const Stats cached = timeRuns(9, [&] { return store.glossaryFor(request); }, &again);
    const Stats before1m = timeOnce([&] { return test::referenceGlossary(store.all(), request); }, &referenceFirst);
    QString none;
    const Stats reading = timeOnce([&] { return QString::number(store.all().size()); }, &none);
    std::printf("term base of 1,000,000 terms, 500-character request: first call %.0f ms, later calls %.2f ms "
                "(median of 9); before: every call %.0f ms; reading the table alone %.0f ms\n",
                rebuild.median, cached.median, before1m.median, reading.median);
    if (first != referenceFirst || store.glossaryFor(request) != referenceFirst) {
        std::printf("MISMATCH through the term base\n");
        return 1;
    }

    const auto ratio = [](const Case &c) { return c.ours.median / c.reference.median; };
    // Paid once per change to the table instead of on every call: it has paid for itself by the
    // second translation after a change when it costs less than two of the calls before.
    std::printf("RESULT glossary rebuild1m_ms=%.0f ratio=%.3f goal=ratio<2\n", rebuild.median,
                rebuild.median / before1m.median);
    std::printf("RESULT glossary text1mb_ms=%.2f ratio=%.5f goal=ratio<1\n", c1mb.ours.median, ratio(c1mb));
    std::printf("RESULT glossary repeated_letter_ms=%.2f ratio=%.5f goal=<10ms\n", cRep.ours.median, ratio(cRep));
    std::printf("RESULT glossary terms1m_ms=%.2f ratio=%.5f goal=<50ms\n", c1m.ours.median, ratio(c1m));
    std::printf("RESULT glossary terms100k_ms=%.2f ratio=%.5f goal=<10ms\n", c100k.ours.median, ratio(c100k));
    return 0;
}
