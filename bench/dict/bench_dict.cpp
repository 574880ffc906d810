// bench_dict: how fast the ECDICT import and the lookups are on a dictionary of ECDICT's size.
//
// Import: our command-line importer (the window's EcdictImporter) against the sqlite3 shell's
// `.import --csv` of the same 800,000-row CSV, both as child processes, alternated, with the same
// pragmas and a table keyed the same way. The shell cannot pick columns, so its table has the
// CSV's 13 columns (the six we drop are short). Peak memory of ours is also taken on a quarter of
// the file: a streaming import stays flat.
//
// Lookups: SqliteDictionary::lookup on the imported database against the same statements
// prepared, bound and stepped through SQLite's C API on a second connection.
//
// The CSV is generated once (fixed seed) into ~/.cache/pelorin/bench/.

#include "bench/benchstats.h"
#include "dict/sqlitedictionary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

extern char **environ;

namespace {

constexpr int fullRows = 800000;
constexpr int quarterRows = 200000;
constexpr int importRounds = 5;

// ---------------------------------------------------------------------------------------------
// An ECDICT-like CSV: the same 13 columns, sorted by word, with ECDICT's kinds of values and
// lengths: phonetics in IPA, English senses, Chinese senses joined by the two characters "\n",
// commas inside quoted fields, part-of-speech shares, inflections, a little JSON in `detail`.

const char *const hanzi =
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而"
    "方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应"
    "开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命"
    "此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求"
    "老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光"
    "门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速";

class Generator
{
public:
    explicit Generator(quint64 seed) : rng(seed)
    {
        // Split the character list into whole UTF-8 characters, then build a vocabulary of
        // two-character words used with a Zipf-like skew, as real meanings are.
        for (const char *p = hanzi; *p;) {
            const int len = (static_cast<unsigned char>(*p) >= 0xE0) ? 3 : 1;
            chars.emplace_back(p, len);
            p += len;
        }
        for (int i = 0; i < 3000; ++i)
            vocabulary.push_back(pick(chars) + pick(chars));
    }

    // The two-character meanings a reverse lookup would ask for, frequent ones more often.
    std::vector<std::string> meaningQueries(int n)
    {
        std::vector<std::string> q;
        for (int i = 0; i < n; ++i)
            q.push_back(zipfWord());
        return q;
    }

    // Chinese queries of 1 to 8 characters, as many of each length: half cut from the meanings
    // (frequent words, mostly found), half random characters (rare combinations, mostly not).
    std::vector<std::string> chineseQueries(int n)
    {
        std::vector<std::string> q;
        for (int i = 0; i < n; ++i) {
            const size_t length = size_t(1 + i % 8);
            std::string text;
            if (i % 16 < 8) {
                while (text.size() < length * 3)
                    text += zipfWord();
            } else {
                while (text.size() < length * 3)
                    text += pick(chars);
            }
            q.push_back(text.substr(0, length * 3)); // every character here is three bytes
        }
        return q;
    }

    std::vector<std::string> rows(int count)
    {
        std::vector<std::pair<std::string, std::string>> lines; // word, line
        lines.reserve(count);
        std::unordered_set<std::string> seen;
        for (int i = 0; i < count; ++i) {
            std::string word;
            do {
                word = englishWord(2, 9) + suffix(i);
                if (chance(0.08))
                    word += " " + englishWord(2, 7);
            } while (!seen.insert(word).second);
            lines.emplace_back(word, line(word));
        }
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> out;
        out.reserve(count);
        for (auto &l : lines)
            out.push_back(std::move(l.second));
        return out;
    }

private:
    template <typename T>
    const T &pick(const std::vector<T> &v) { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; }
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

    const std::string &zipfWord()
    {
        // Rank r with probability ~ 1/r.
        const double u = std::uniform_real_distribution<double>(0, 1)(rng);
        const size_t rank = size_t(std::pow(double(vocabulary.size()), u)) - 1;
        return vocabulary[std::min(rank, vocabulary.size() - 1)];
    }

    // Letters of base 26: headwords rarely repeat.
    static std::string suffix(int i)
    {
        std::string s;
        do {
            s += char('a' + i % 26);
            i /= 26;
        } while (i);
        return s;
    }

    std::string englishWord(int lo, int hi)
    {
        static const char *const syllables[] = {"ab", "ac", "al", "an", "ar", "be", "ca", "co", "de", "di",
                                                 "en", "er", "es", "in", "io", "is", "ly", "ma", "ne", "on",
                                                 "or", "pe", "pro", "re", "ro", "se", "st", "ta", "te", "ti",
                                                 "to", "tr", "un", "ur", "ve", "wa"};
        std::string w;
        const int letters = between(lo, hi);
        while (int(w.size()) < letters)
            w += syllables[between(0, int(std::size(syllables)) - 1)];
        return w.substr(0, letters);
    }

    std::string ipa()
    {
        static const std::vector<std::string> sounds = {"ˈ", "æ", "ə", "ɪ", "ʊ", "ʌ", "ɔː", "iː", "θ", "ð", "ʃ",
                                                        "ŋ", "p", "t", "k", "s", "n", "l", "r", "m", "e", "ai"};
        std::string s;
        for (int i = between(3, 8); i > 0; --i)
            s += pick(sounds);
        return s;
    }

    std::string senses(bool chinese)
    {
        static const std::vector<std::string> pos = {"n. ", "v. ", "adj. ", "adv. ", "vt. ", "vi. ", "prep. "};
        std::string s;
        for (int i = between(1, chinese ? 3 : 2); i > 0; --i) {
            if (!s.empty())
                s += "\\n"; // ECDICT's escaped line break
            s += pick(pos);
            const int items = between(1, chinese ? 4 : 9);
            for (int j = 0; j < items; ++j) {
                if (j)
                    s += chinese ? (chance(0.5) ? ", " : "；") : " ";
                s += chinese ? zipfWord() : englishWord(2, 9);
            }
        }
        return s;
    }

    static std::string quoted(const std::string &field)
    {
        if (field.find_first_of(",\"") == std::string::npos)
            return field;
        std::string q = "\"";
        for (char c : field) {
            if (c == '"')
                q += '"';
            q += c;
        }
        return q + '"';
    }

    std::string line(const std::string &word)
    {
        const bool common = chance(0.3);
        std::string exchange;
        if (chance(0.25))
            exchange = "p:" + word + "ed/d:" + word + "ed/i:" + word + "ing/3:" + word + "s";
        std::string detail;
        if (chance(0.02))
            detail = "{\"note\": \"" + englishWord(3, 9) + ", " + englishWord(3, 9) + "\"}";
        const std::vector<std::string> fields = {
            word,
            chance(0.7) ? ipa() : std::string(),
            chance(0.4) ? senses(false) : std::string(),
            senses(true),
            common ? "n:" + std::to_string(between(1, 99)) + "/v:" + std::to_string(between(1, 99)) : std::string(),
            common ? std::to_string(between(0, 5)) : std::string(),
            common ? std::to_string(between(0, 1)) : std::string(),
            chance(0.2) ? "zk gk cet4" : std::string(),
            common ? std::to_string(between(1, 50000)) : std::string(),
            common ? std::to_string(between(1, 50000)) : std::string(),
            exchange,
            detail,
            std::string(),
        };
        std::string l;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i)
                l += ',';
            l += quoted(fields[i]);
        }
        return l;
    }

    std::mt19937_64 rng;
    std::vector<std::string> chars;
    std::vector<std::string> vocabulary;
};

const char *const csvHeader = "word,phonetic,definition,translation,pos,collins,oxford,tag,bnc,frq,exchange,detail,audio";

bool ensureCsv(const QString &path, int rows)
{
    if (QFileInfo::exists(path))
        return true;
    std::fprintf(stderr, "generating %s\n", qPrintable(path));
    Generator gen(20240501);
    const QString part = path + ".part";
    FILE *f = std::fopen(QFile::encodeName(part).constData(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "%s\n", csvHeader);
    for (const std::string &l : gen.rows(rows))
        std::fprintf(f, "%s\n", l.c_str());
    const bool ok = std::fclose(f) == 0;
    return ok && QFile::rename(part, path);
}

// ---------------------------------------------------------------------------------------------

struct ChildRun
{
    bool ok = false;
    double seconds = 0;
    double peakMb = 0;
};

// Peak resident memory of a running process so far, from /proc; 0 once it has gone.
double peakMbOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Runs a program with stdin from a file (or /dev/null) and its output into a log; wall time and
// the child's own peak resident memory. The peak is sampled from /proc while the child runs:
// the kernel's ru_maxrss of a spawned child also counts the parent's peak.
ChildRun runChild(const std::vector<std::string> &args, const std::string &stdinPath, const std::string &logPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    ChildRun run;
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        run.peakMb = std::max(run.peakMb, peakMbOf(pid));
        usleep(5000);
    }
    run.seconds = secondsSince(start);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

qint64 countRows(const std::string &db)
{
    sqlite3 *h = nullptr;
    qint64 n = -1;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(h, "SELECT COUNT(*) FROM entries", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return n;
}

// ---------------------------------------------------------------------------------------------
// The reference lookups: the same statements, prepared each time as ours are, every column of
// every row read as text.

class ReferenceLookup
{
public:
    explicit ReferenceLookup(const std::string &db)
    {
        sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
    }
    ~ReferenceLookup() { sqlite3_close(h); }

    int exact(const std::string &q) { return run(cols + " FROM entries WHERE word = ? COLLATE NOCASE LIMIT 8", q); }
    int prefix(const std::string &q)
    {
        return run(cols + " FROM entries WHERE word LIKE ? COLLATE NOCASE ORDER BY length(word) LIMIT 8", q + "%");
    }
    int english(const std::string &q)
    {
        const int n = exact(q);
        return n ? n : prefix(q);
    }
    int reverse(const std::string &q)
    {
        return run(cols + " FROM entries WHERE translation LIKE ? ORDER BY length(word) LIMIT 20", "%" + q + "%");
    }

private:
    int run(const std::string &sql, const std::string &value)
    {
        sqlite3_stmt *st = nullptr;
        int rows = 0;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
            size_t bytes = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < 7; ++c) {
                    const unsigned char *text = sqlite3_column_text(st, c);
                    bytes += size_t(sqlite3_column_bytes(st, c)) + (text ? text[0] : 0);
                }
                ++rows;
            }
            sink += bytes;
        }
        sqlite3_finalize(st);
        return rows;
    }

    const std::string cols = "SELECT word, phonetic, translation, definition, pos, exchange, examples";
    sqlite3 *h = nullptr;
    size_t sink = 0;
};

struct LookupTimes
{
    std::vector<double> ours;
    std::vector<double> reference;
    int found = 0;
};

template <typename Ours, typename Ref>
LookupTimes timeLookups(const std::vector<std::string> &queries, Ours ours, Ref ref)
{
    LookupTimes t;
    for (const std::string &q : queries) { // warm-up pass
        ours(q);
        ref(q);
    }
    for (const std::string &q : queries) {
        auto start = Clock::now();
        const bool found = ours(q);
        t.ours.push_back(secondsSince(start) * 1000);
        start = Clock::now();
        ref(q);
        t.reference.push_back(secondsSince(start) * 1000);
        t.found += found;
    }
    return t;
}

// The value below which the given share of the samples lie (nearest rank).
double percentile(std::vector<double> v, double share)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(share * double(v.size())));
    return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

void printRow(const char *metric, const Stats &ours, const Stats &ref, const char *unit)
{
    std::printf("%-26s %10.3f (%8.3f/%8.3f) %10.3f (%8.3f/%8.3f) %6.2f  %s\n", metric, ours.median, ours.min,
                ours.max, ref.median, ref.min, ref.max, ref.median > 0 ? ours.median / ref.median : 0.0, unit);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/pelorin/bench";
    QDir().mkpath(cache + "/work");
    const QString csvFull = cache + "/ecdict-800k-v2.csv";
    const QString csvQuarter = cache + "/ecdict-200k-v2.csv";
    if (!ensureCsv(csvFull, fullRows) || !ensureCsv(csvQuarter, quarterRows)) {
        std::fprintf(stderr, "cannot write the CSV files into %s\n", qPrintable(cache));
        return 1;
    }
    std::printf("input: %s (%.1f MB, %d rows)\n", qPrintable(csvFull), QFileInfo(csvFull).size() / 1e6, fullRows);

    const std::string work = (cache + "/work").toStdString();
    const std::string ourDb = work + "/ours.db";
    const std::string refDb = work + "/reference.db";
    const std::string refScript = work + "/reference.sql";
    const std::string log = work + "/child.log";
    {
        FILE *f = std::fopen(refScript.c_str(), "w");
        std::fprintf(f,
                     "PRAGMA journal_mode=OFF;\nPRAGMA synchronous=OFF;\n"
                     "CREATE TABLE entries (word TEXT NOT NULL COLLATE NOCASE, phonetic TEXT, definition TEXT, "
                     "translation TEXT, pos TEXT, collins TEXT, oxford TEXT, tag TEXT, bnc TEXT, frq TEXT, "
                     "exchange TEXT, detail TEXT, audio TEXT, PRIMARY KEY (word));\n"
                     ".import --csv --skip 1 '%s' entries\n",
                     csvFull.toUtf8().constData());
        std::fclose(f);
    }

    const auto runOurs = [&](const QString &csv) {
        std::remove(ourDb.c_str());
        return runChild({PELORIN_IMPORT_TOOL, csv.toStdString(), ourDb}, {}, log);
    };
    const auto runReference = [&] {
        std::remove(refDb.c_str());
        return runChild({"sqlite3", refDb}, refScript, log);
    };

    // Import: a warm-up of each (the file into the page cache), then alternating rounds.
    std::vector<double> oursSeconds, refSeconds, oursPeak, refPeak, quarterPeak;
    for (int round = -1; round < importRounds; ++round) {
        const ChildRun r = runReference();
        const ChildRun o = runOurs(csvFull);
        if (!o.ok || !r.ok) {
            std::fprintf(stderr, "%s import failed; see %s\n", o.ok ? "reference" : "our", log.c_str());
            return 1;
        }
        if (round < 0)
            continue;
        oursSeconds.push_back(o.seconds);
        refSeconds.push_back(r.seconds);
        oursPeak.push_back(o.peakMb);
        refPeak.push_back(r.peakMb);
    }
    const qint64 refCount = countRows(refDb);
    for (int round = 0; round < importRounds; ++round)
        quarterPeak.push_back(runOurs(csvQuarter).peakMb);
    // The last full import stays for the lookups.
    const ChildRun last = runOurs(csvFull);
    const qint64 ourCount = countRows(ourDb);
    if (!last.ok || ourCount != fullRows || refCount != fullRows) {
        std::fprintf(stderr, "row counts: ours %lld, reference %lld, expected %d\n", ourCount, refCount, fullRows);
        return 1;
    }

    // Lookups.
    // The landed scan: the same file without the index, which the lookup then scans.
    const std::string scanDb = work + "/scan.db";
    std::remove(scanDb.c_str());
    double indexMb = 0;
    double withoutIndexMb = 0;
    {
        sqlite3 *h = nullptr;
        sqlite3_open_v2(ourDb.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(h, "SELECT SUM(pgsize) FROM dbstat WHERE name LIKE 'reverse%'", -1, &st, nullptr)
                == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            indexMb = sqlite3_column_double(st, 0) / 1e6;
        sqlite3_finalize(st);
        sqlite3_close(h);
        withoutIndexMb = QFileInfo(QString::fromStdString(ourDb)).size() / 1e6 - indexMb;
        QFile::copy(QString::fromStdString(ourDb), QString::fromStdString(scanDb));
        sqlite3_open_v2(scanDb.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(h, "DROP TABLE reverse_index", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    }
    pelorin::SqliteDictionary scanDict;
    if (!scanDict.open(QString::fromStdString(scanDb))) {
        std::fprintf(stderr, "%s\n", qPrintable(scanDict.statusText()));
        return 1;
    }

    pelorin::SqliteDictionary dict;
    if (!dict.open(QString::fromStdString(ourDb))) {
        std::fprintf(stderr, "%s\n", qPrintable(dict.statusText()));
        return 1;
    }
    ReferenceLookup reference(ourDb);

    std::mt19937_64 rng(7);
    std::vector<std::string> words;
    {
        sqlite3 *h = nullptr;
        sqlite3_open_v2(ourDb.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(h, "SELECT word FROM entries WHERE rowid = ?", -1, &st, nullptr);
        std::uniform_int_distribution<int> row(1, fullRows);
        while (words.size() < 2000) {
            sqlite3_bind_int(st, 1, row(rng));
            if (sqlite3_step(st) == SQLITE_ROW) {
                const std::string w = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
                if (w.find(' ') == std::string::npos) // a phrase would be cut to its first word
                    words.push_back(w);
            }
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_close(h);
    }
    // Prefixes that are no headword themselves, so the cascade goes on to the prefix query.
    std::vector<std::string> prefixes;
    for (const std::string &w : words) {
        const std::string p = w.substr(0, std::min<size_t>(w.size() - 1, 5));
        if (p.size() >= 3 && prefixes.size() < 1000 && reference.exact(p) == 0)
            prefixes.push_back(p);
    }
    Generator gen(20240501);
    const std::vector<std::string> meanings = gen.meaningQueries(25);

    const auto ourLookup = [&dict](const std::string &q) { return dict.lookup(QString::fromStdString(q)).found; };
    const LookupTimes exact = timeLookups(words, ourLookup, [&](const std::string &q) { return reference.english(q); });
    const LookupTimes prefix = timeLookups(prefixes, ourLookup, [&](const std::string &q) { return reference.english(q); });
    const LookupTimes reverse = timeLookups(meanings, ourLookup, [&](const std::string &q) { return reference.reverse(q); });
    // Indexed against the scan, with the same answers.
    const std::vector<std::string> chinese = gen.chineseQueries(64);
    int differing = 0;
    for (const std::string &q : chinese) {
        const QString text = QString::fromStdString(q);
        differing += !(dict.lookup(text).entries == scanDict.lookup(text).entries);
    }
    const LookupTimes indexed = timeLookups(chinese, ourLookup, [&](const std::string &q) {
        return scanDict.lookup(QString::fromStdString(q)).found;
    });
    std::vector<std::vector<double>> byLength(8);
    for (size_t i = 0; i < chinese.size(); ++i)
        byLength[i % 8].push_back(indexed.ours[i]);

    const Stats importOurs = statsOf(oursSeconds), importRef = statsOf(refSeconds);
    const Stats peakOurs = statsOf(oursPeak), peakRef = statsOf(refPeak), peakQuarter = statsOf(quarterPeak);
    const Stats exactOurs = statsOf(exact.ours), exactRef = statsOf(exact.reference);
    const Stats prefixOurs = statsOf(prefix.ours), prefixRef = statsOf(prefix.reference);
    const Stats reverseOurs = statsOf(reverse.ours), reverseRef = statsOf(reverse.reference);

    std::printf("\n%-26s %-32s %-32s %6s\n", "metric", "ours median (min/max)", "reference median (min/max)", "ratio");
    printRow("import 800k rows", importOurs, importRef, "s; reference: sqlite3 .import --csv");
    printRow("import peak memory", peakOurs, peakRef, "MB");
    printRow("import peak, 200k rows", peakQuarter, peakOurs, "MB; reference: ours on 800k rows");
    printRow("exact lookup", exactOurs, exactRef, "ms; reference: SQLite C API");
    printRow("prefix lookup", prefixOurs, prefixRef, "ms");
    printRow("reverse, two characters", reverseOurs, reverseRef, "ms; reference: the statement, C API");
    const Stats indexedOurs = statsOf(indexed.ours), indexedScan = statsOf(indexed.reference);
    printRow("reverse 1-8 chars", indexedOurs, indexedScan, "ms; reference: the scan (file without index)");
    for (int length = 1; length <= 8; ++length) {
        const Stats s = statsOf(byLength[size_t(length - 1)]);
        std::printf("  %d character(s)%*s %10.3f (%8.3f/%8.3f)\n", length, 11, "", s.median, s.min, s.max);
    }
    const double indexedP99 = percentile(indexed.ours, 0.99), scanP99 = percentile(indexed.reference, 0.99);
    std::printf("reverse 1-8 chars p99: indexed %.3f ms, scan %.3f ms; answers differing from the scan: %d of %zu\n",
                indexedP99, scanP99, differing, chinese.size());
    std::printf("file: %.1f MB, of which the reverse index %.1f MB (+%.0f%%)\n", withoutIndexMb + indexMb, indexMb,
                withoutIndexMb > 0 ? 100 * indexMb / withoutIndexMb : 0.0);
    std::printf("queries: %zu exact (%d found), %zu prefix (%d found), %zu reverse (%d found)\n\n", words.size(),
                exact.found, prefixes.size(), prefix.found, meanings.size(), reverse.found);

    std::printf("RESULT dict reverse_2char_median_ms=%.2f ratio=%.2f goal=report\n", reverseOurs.median,
                reverseOurs.median / reverseRef.median);
    std::printf("RESULT dict reverse_median_ms=%.3f ratio=%.4f goal=<10ms\n", indexedOurs.median,
                indexedOurs.median / indexedScan.median);
    std::printf("RESULT dict reverse_p99_ms=%.3f ratio=%.4f goal=<10ms\n", indexedP99, indexedP99 / scanP99);
    std::printf("RESULT dict prefix_median_ms=%.3f ratio=%.2f goal=<1\n", prefixOurs.median,
                prefixOurs.median / prefixRef.median);
    std::printf("RESULT dict exact_median_ms=%.3f ratio=%.2f goal=<1\n", exactOurs.median,
                exactOurs.median / exactRef.median);
    std::printf("RESULT dict import_peak_mb=%.1f ratio=%.2f goal=<=1.1\n", peakOurs.median,
                peakOurs.median / peakQuarter.median);
    std::printf("RESULT dict import_s=%.2f ratio=%.2f goal=<=2\n", importOurs.median,
                importOurs.median / importRef.median);
    std::remove(scanDb.c_str());

    std::remove(ourDb.c_str());
    std::remove(refDb.c_str());
    return 0;
}
