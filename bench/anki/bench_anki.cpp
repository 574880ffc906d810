// bench_anki: how fast a 5,000-word word book becomes an Anki package (.apkg), without audio.
//
// Ours: exportWordBook end to end, as the window and `pelorin --export-wordbook` run it: the
// words read from the word book, the notes built, the SQLite collection written, zipped, and
// the file put in place. The reference: the sqlite3 shell writing the same rows into a new file
// from the collection's own dump (schema, col, notes and cards as INSERT statements, in one
// transaction, with the same pragmas), as a child process. Both alternate, median of the rounds
// after one warm-up each.
//
// The word book is generated (fixed seed) into a temporary folder: words, phonetics, Chinese
// meanings of one to three lines, generated examples for two words in five and a context for
// one in three, as a learner's book after some months looks.

#include "bench/benchstats.h"
#include "store/export/wordbookexport.h"
#include "store/wordbook.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

using namespace pelorin;

namespace {

constexpr int wordCount = 5000;
constexpr int rounds = 7;

const char16_t meanings[] = u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而"
                            u"方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应";
const char *const partsOfSpeech[] = {"n.", "v.", "adj.", "adv.", "vt.", "vi."};

class Generator
{
public:
    QString word()
    {
        static const char letters[] = "etaoinshrdlcumwfgypbvkjxqz";
        std::geometric_distribution<int> letter(0.18);
        std::uniform_int_distribution<int> length(4, 12);
        QString w;
        for (int i = length(rng); i > 0; --i)
            w += QLatin1Char(letters[std::min(letter(rng), 25)]);
        return w;
    }
    QString chinese(int length)
    {
        std::uniform_int_distribution<int> pick(0, int(std::size(meanings)) - 2);
        QString text;
        for (int i = 0; i < length; ++i)
            text += QChar(meanings[pick(rng)]);
        return text;
    }
    QString meaning()
    {
        std::uniform_int_distribution<int> lines(1, 3), pos(0, 5), length(2, 8);
        QStringList out;
        for (int i = lines(rng); i > 0; --i)
            out << QStringLiteral("%1 %2，%3").arg(QLatin1String(partsOfSpeech[pos(rng)]), chinese(length(rng)), chinese(length(rng)));
        return out.join(QLatin1Char('\n'));
    }
    QString sentence(const QString &w)
    {
        QStringList words;
        std::uniform_int_distribution<int> count(6, 14);
        for (int i = count(rng); i > 0; --i)
            words << word();
        words.insert(int(words.size() / 2), w);
        return words.join(QLatin1Char(' ')) + QLatin1Char('.');
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

private:
    std::mt19937 rng{20260101};
};

// Straight into the file in one transaction, beside the word book's own connection: through
// the store each word would be a transaction of its own.
bool fill(const QString &path)
{
    Generator g;
    const QString name = QStringLiteral("bench_fill");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && db.transaction();
        QSqlQuery word(db), context(db);
        ok = ok && word.prepare(QStringLiteral("INSERT OR IGNORE INTO words(word, phonetic, translation, pos, examples, "
                                               "created_at, updated_at, next_review) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")) &&
             context.prepare(QStringLiteral("INSERT INTO word_contexts(word, context, updated_at) VALUES(?, ?, ?)"));
        const qint64 start = QDateTime::currentSecsSinceEpoch() - 200 * 86400;
        for (int stored = 0; ok && stored < wordCount;) {
            const QString w = g.word();
            QString examples;
            if (g.chance(0.4)) {
                examples = QStringLiteral("1. %1\n   %2。\n2. %3\n   %4。\n3. %5\n   %6。")
                               .arg(g.sentence(w), g.chinese(14), g.sentence(w), g.chinese(12), g.sentence(w), g.chinese(16));
            }
            const qint64 created = start + stored * 3000;
            for (const QVariant &v : {QVariant(w), QVariant(QStringLiteral("ˈ") + w), QVariant(g.meaning()),
                                      QVariant(QStringLiteral("n:60/v:40")), QVariant(examples), QVariant(created),
                                      QVariant(created), QVariant(created + 86400)})
                word.addBindValue(v);
            ok = word.exec();
            if (!ok || word.numRowsAffected() == 0)
                continue; // a word made twice
            if (g.chance(0.33)) {
                context.addBindValue(w);
                context.addBindValue(g.sentence(w));
                context.addBindValue(created);
                ok = context.exec();
            }
            ++stored;
        }
        ok = ok && db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QString sqliteShell()
{
    return QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
}

// The sqlite3 shell as a child process, reading the statements from its standard input.
bool runShell(const QStringList &args, const QByteArray &input, QByteArray *output = nullptr)
{
    QProcess shell;
    shell.start(sqliteShell(), args);
    if (!shell.waitForStarted())
        return false;
    shell.write(input);
    shell.closeWriteChannel();
    if (!shell.waitForFinished(120000) || shell.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3: %s\n", shell.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = shell.readAllStandardOutput();
    return true;
}

void printRow(const char *name, const Stats &s)
{
    std::printf("%-44s %9.1f %9.1f %9.1f\n", name, s.median * 1000, s.min * 1000, s.max * 1000);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (sqliteShell().isEmpty()) {
        std::fprintf(stderr, "bench_anki needs the sqlite3 shell (Debian's sqlite3)\n");
        return 1;
    }
    QTemporaryDir dir;
    WordBook book;
    if (!dir.isValid() || !book.open(dir.filePath(QStringLiteral("wordbook.db")))) {
        std::fprintf(stderr, "cannot open a word book in %s\n", qPrintable(dir.path()));
        return 1;
    }
    if (!fill(dir.filePath(QStringLiteral("wordbook.db"))) || book.wordCount() != wordCount) {
        std::fprintf(stderr, "cannot fill the word book\n");
        return 1;
    }

    WordBookExportOptions options;
    options.path = dir.filePath(QStringLiteral("words.apkg"));
    const auto exportOnce = [&] {
        const Clock::time_point start = Clock::now();
        const WordBookExportResult result = exportWordBook(book, options);
        const double seconds = secondsSince(start);
        if (!result.ok || result.notes != wordCount) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(result.error));
            std::exit(1);
        }
        return seconds;
    };

    // The reference's input: the collection this export wrote, as the shell dumps it.
    exportOnce();
    const QString unpacked = dir.filePath(QStringLiteral("unpacked"));
    QDir().mkpath(unpacked);
    if (QProcess::execute(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), options.path, QStringLiteral("-C"), unpacked}) != 0) {
        std::fprintf(stderr, "bsdtar could not unpack %s\n", qPrintable(options.path));
        return 1;
    }
    QByteArray dump;
    if (!runShell({QDir(unpacked).filePath(QStringLiteral("collection.anki2"))}, ".dump\n", &dump))
        return 1;
    const QByteArray script = "PRAGMA journal_mode = OFF;\nPRAGMA synchronous = OFF;\n" + dump;
    const QString copy = dir.filePath(QStringLiteral("shell.anki2"));
    const auto shellOnce = [&] {
        QFile::remove(copy);
        const Clock::time_point start = Clock::now();
        if (!runShell({copy}, script))
            std::exit(1);
        return secondsSince(start);
    };
    shellOnce();

    std::vector<double> ours, reference;
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(exportOnce());
        reference.push_back(shellOnce());
    }
    const Stats o = statsOf(ours);
    const Stats r = statsOf(reference);
    const qint64 notes = QByteArray(dump).count("INSERT INTO notes");
    const qint64 cards = QByteArray(dump).count("INSERT INTO cards");
    std::printf("\n%d words: %lld notes, %lld cards; package %lld bytes, dump %lld bytes\n", wordCount,
                notes, cards, qint64(QFileInfo(options.path).size()), qint64(dump.size()));
    std::printf("%-44s %9s %9s %9s\n", "ms (median, min, max of rounds)", "median", "min", "max");
    printRow("exportWordBook to .apkg (read, write, zip)", o);
    printRow("sqlite3 shell, same rows from its dump", r);
    std::printf("RESULT anki export_ms=%.1f ratio=%.2f goal=<=2.0\n", o.median * 1000, o.median / r.median);
    return 0;
}
