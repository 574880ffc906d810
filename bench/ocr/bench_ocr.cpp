// bench_ocr: latency and character error rate of the PP-OCRv4 engine and of the Tesseract engine
// against @gutenye/ocr-node running the same model files through onnxruntime-node in the same run,
// on two sets: images rendered with known text, and photographs of real windows (Qt, xterm, Tk)
// taken on a virtual X display by bench_ocr_screens.
//   bench_ocr [--runs N] [--details] [--only REGEX] [--screens DIR] [--recapture]
// The screen set is captured into DIR (by default in the build tree) the first time, or again with
// --recapture; --only keeps the images whose name matches, for a quick look at a few.
// Every engine reads each image from its PNG file (decoding included in the time, as the
// reference's API takes a file), once to warm up and then N times; an image's latency is the
// median of its runs. Error rates are edits over known characters, summed over a category.

#include "bench/benchstats.h"
#include "bench/ocr/referencerun.h"
#include "bench/ocr/samples.h"
#include "bench/ocr/textscore.h"
#include "capture/ocr/paddleocrengine.h"
#include "capture/ocr/systemocrengine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

// The PP-OCRv4 engine's session settings: four threads, intra-op ones fitted to the machine.
constexpr int kEngineThreads = 4;

using Recognise = std::function<QString(const QImage &)>;
using Readings = QHash<QString, ImageReading>;

// One column of the tables: a label and every image's reading, keyed by the image's full path in
// the temporary folder.
struct EngineRun
{
    QString label;
    Readings readings;
    bool ok = true;
};

// Resident memory in MB from the VmRSS line, which the kernel gives in kB: "VmRSS: 204800 kB"
// gives 200. If the file cannot be opened or has no such line, the result is 0, and load growth
// then reads 0.
double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // Static, so it is compiled once; the multiline option lets ^ match at each line start, since
    // VmRSS is not the file's first line.
    static const QRegularExpression rss(QStringLiteral("^VmRSS:\\s+(\\d+)"),
                                        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024 : 0;
}

double elapsedMs(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

QString filePath(const QDir &dir, const Sample &sample) { return dir.filePath(sample.name); }

// Runs the first image once to warm up and discards that result, then reads each image runs times,
// loading its PNG from disk anew each time so decoding is in the timing. The text kept is the last
// run's. Keys come from filePath, the same paths handed to the reference, so all three engines can
// be looked up alike. An empty sample list returns at once with no warm-up.
Readings measure(const Recognise &recognise, const QList<Sample> &samples, const QDir &dir, int runs)
{
    Readings readings;
    if (samples.isEmpty())
        return readings;
    recognise(QImage(filePath(dir, samples.first())));
    for (const Sample &sample : samples) {
        const QString path = filePath(dir, sample);
        ImageReading reading;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            reading.text = recognise(QImage(path));
            reading.ms.append(elapsedMs(timer));
        }
        readings.insert(path, reading);
    }
    return readings;
}

// statsOf takes a std::vector, so the run times are copied into one.
double medianOf(const QList<double> &values) { return statsOf({values.begin(), values.end()}).median; }

// One engine's figures over a group of images.
struct Summary
{
    Stats latency;
    TextScore score;
    // Counts only the samples the filter kept; printed as the n column.
    int images = 0;
};

using SampleFilter = std::function<bool(const Sample &)>;

// Default filter: keeps every sample.
bool anySample(const Sample &) { return true; }
// Drops the upside-down category, which the reference cannot read because it does not turn images.
bool upright(const Sample &sample) { return sample.category != QStringLiteral("upsidedown"); }

// One set of images with its own tables and figures.
struct SampleSet
{
    QString title;
    QList<Sample> samples;
    QStringList categories;
    // Named filters printed after the category rows and before "all", such as upright for the
    // rendered set and light and dark for the screen set.
    QList<QPair<QString, SampleFilter>> extraRows;
};

// Takes each kept image's median over its runs, then statsOf over those medians, so min and max
// are over images, not over single runs. Text scores of the kept images are added into one
// TextScore, so the error rate is over the category's characters, not an average of per-image
// rates.
Summary summarise(const Readings &readings, const QList<Sample> &samples, const QDir &dir,
                  const SampleFilter &keep = anySample)
{
    Summary summary;
    std::vector<double> medians;
    for (const Sample &sample : samples) {
        if (!keep(sample))
            continue;
        const ImageReading reading = readings.value(filePath(dir, sample));
        medians.push_back(medianOf(reading.ms));
        summary.score += scoreText(reading.text, sample.truth());
        ++summary.images;
    }
    summary.latency = statsOf(medians);
    return summary;
}

void printLatencyRow(const QString &group, const QList<Summary> &row)
{
    // The image count is taken from the first engine; every engine is summarised with the same
    // samples and filter, so all share it.
    std::printf("%-12s %3d", qPrintable(group), row.first().images);
    for (const Summary &s : row)
        std::printf(" | %7.1f %7.1f %7.1f", s.latency.median, s.latency.min, s.latency.max);
    std::printf("\n");
}

void printScoreRow(const QString &group, const QList<Summary> &row)
{
    // Likewise, the count of true characters is the same for every engine.
    std::printf("%-12s %5d", qPrintable(group), row.first().score.truthChars);
    for (const Summary &s : row)
        std::printf(" | %6.3f %6.3f", s.score.cer(), s.score.spacedCer());
    std::printf("\n");
}

// Prints a latency table and then an error-rate table for one set; each row calls rowFor, which
// summarises every engine again under that row's filter. Rows run through the set's categories,
// then its extra rows, then "all".
void printTables(const QList<EngineRun> &runs, const SampleSet &set, const QDir &dir)
{
    const QList<Sample> &samples = set.samples;
    std::printf("\n== %s: %d images\n", qPrintable(set.title), int(samples.size()));
    auto rowFor = [&](const SampleFilter &keep) {
        QList<Summary> row;
        for (const EngineRun &run : runs)
            row.append(summarise(run.readings, samples, dir, keep));
        return row;
    };
    // The filter captures the category by value, so it stays valid after the loop variable it was
    // made from is gone.
    auto inCategory = [](const QString &category) {
        return [category](const Sample &sample) { return sample.category == category; };
    };
    std::printf("\nlatency per image, ms (median of runs; median / min / max over the images)\n");
    std::printf("%-12s %3s", "category", "n");
    // Each latency column holds three 7-wide figures with two spaces between them, 23 characters,
    // which is why labels are padded to 23.
    for (const EngineRun &run : runs)
        std::printf(" | %-23s", qPrintable(run.label));
    std::printf("\n");
    for (const QString &category : set.categories)
        printLatencyRow(category, rowFor(inCategory(category)));
    for (const auto &[name, keep] : set.extraRows)
        printLatencyRow(name, rowFor(keep));
    printLatencyRow(QStringLiteral("all"), rowFor(anySample));

    std::printf("\ncharacter error rate (cer: whitespace removed; sp: word spaces kept)\n");
    std::printf("%-12s %5s", "category", "chars");
    for (const EngineRun &run : runs)
        std::printf(" | %-13s", qPrintable(run.label.left(13)));
    std::printf("\n%-12s %5s", "", "");
    for (int i = 0; i < runs.size(); ++i)
        std::printf(" | %6s %6s", "cer", "sp");
    std::printf("\n");
    for (const QString &category : set.categories)
        printScoreRow(category, rowFor(inCategory(category)));
    for (const auto &[name, keep] : set.extraRows)
        printScoreRow(name, rowFor(keep));
    printScoreRow(QStringLiteral("all"), rowFor(anySample));
}

// Images that ours reads worse than the reference by more than a few characters.
struct Excess
{
    int worst = 0;
    int oursEdits = 0;
    int referenceEdits = 0;
};

// For each image, counts edits against the truth for ours and for the reference and lists it when
// ours has more than three extra; 9 edits against 4 is 5 over and is listed. worst keeps the
// largest positive difference with its two counts; if ours is never worse, all three stay 0.
Excess printExcess(const EngineRun &ours, const EngineRun &reference, const QList<Sample> &samples,
                   const QDir &dir)
{
    constexpr int kFewCharacters = 3;
    Excess excess;
    std::printf("\nimages ours reads worse than the reference by more than %d characters:\n", kFewCharacters);
    int listed = 0;
    for (const Sample &sample : samples) {
        const int o = scoreText(ours.readings.value(filePath(dir, sample)).text, sample.truth()).edits;
        const int r = scoreText(reference.readings.value(filePath(dir, sample)).text, sample.truth()).edits;
        if (o - r > excess.worst)
            excess = {o - r, o, r};
        if (o - r > kFewCharacters) {
            std::printf("  %s: %d edits against %d\n", qPrintable(sample.name), o, r);
            ++listed;
        }
    }
    if (listed == 0)
        std::printf("  none\n");
    return excess;
}

// Replaces each newline with a visible mark so multi-line text prints on one output line.
QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QStringLiteral(" ⏎ ")); }

void printDetails(const QList<EngineRun> &runs, const QList<Sample> &samples, const QDir &dir)
{
    std::printf("\nper image: median ms, edits (whitespace removed) and text\n");
    for (const Sample &sample : samples) {
        std::printf("%s  truth: %s\n", qPrintable(sample.name), qPrintable(oneLine(sample.truth())));
        for (const EngineRun &run : runs) {
            const ImageReading reading = run.readings.value(filePath(dir, sample));
            const TextScore score = scoreText(reading.text, sample.truth());
            std::printf("    %-10s %7.1f ms %3d  %s\n", qPrintable(run.label.left(10)), medianOf(reading.ms),
                        score.edits, qPrintable(oneLine(reading.text)));
        }
    }
}

// Stops at the first image that cannot be saved. All samples share one folder, so their names must
// differ or one file overwrites another.
bool writeSamples(const QList<Sample> &samples, const QDir &dir)
{
    for (const Sample &sample : samples) {
        if (!sample.image.save(filePath(dir, sample), "PNG"))
            return false;
    }
    return true;
}

// Gives 0 instead of dividing when the reference figure is 0 or less, as when the reference reads
// a set with no errors.
double ratio(double ours, double reference) { return reference > 0 ? ours / reference : 0; }

// The screen set in dir, captured first when it is not there yet (or when asked to again).
QList<Sample> screenSamples(const QString &dir, bool recapture)
{
    // The marker is written only after a capture that exits with 0, so an interrupted capture is
    // redone on the next run; the old folder is removed first so no partial images remain.
    const QString done = dir + QStringLiteral("/.done");
    if (recapture || !QFile::exists(done)) {
        QDir(dir).removeRecursively();
        std::fprintf(stderr, "capturing the screen set into %s\n", qPrintable(dir));
        QProcess capture;
        capture.setProcessChannelMode(QProcess::ForwardedChannels);
        // Real windows on the virtual display, not the offscreen platform this program reads with.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        capture.setProcessEnvironment(env);
        // -a lets xvfb-run find a free display number; -s passes the server one screen of
        // 1600x1000 at 24-bit depth. The capture tool gets the folder as its argument.
        capture.start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("-s"),
                                                   QStringLiteral("-screen 0 1600x1000x24"),
                                                   QStringLiteral(PELORIN_OCR_SCREEN_TOOL), dir});
        // Waits up to ten minutes; a timeout or a non-zero exit returns an empty list, and main
        // then exits with 1.
        if (!capture.waitForFinished(10 * 60 * 1000) || capture.exitCode() != 0) {
            std::fprintf(stderr, "the screen set could not be captured\n");
            return {};
        }
        // Opening for writing creates the empty marker; if it cannot be created, the set is not
        // loaded.
        QFile marker(done);
        if (!marker.open(QIODevice::WriteOnly))
            return {};
    }
    return loadScreenSamples(QDir(dir));
}

// An empty pattern matches every name, so without --only every sample is kept.
QList<Sample> matching(const QList<Sample> &samples, const QRegularExpression &only)
{
    QList<Sample> kept;
    for (const Sample &sample : samples)
        if (only.match(sample.name).hasMatch())
            kept.append(sample);
    return kept;
}

// at > 0 skips index 0, the program's own path. An option given last, with nothing after it,
// yields the fallback: for "bench_ocr --runs 5" this returns "5".
QString argumentAfter(const QStringList &args, const QString &option, const QString &fallback = {})
{
    const qsizetype at = args.indexOf(option);
    return at > 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    // Images render without a display; a platform already set in the environment is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A value that is not a number gives 0, which is raised to 1 run.
    const int runs = std::max(1, argumentAfter(args, QStringLiteral("--runs"), QStringLiteral("3")).toInt());
    const bool details = args.contains(QStringLiteral("--details"));
    const QRegularExpression only(argumentAfter(args, QStringLiteral("--only")));
    const QString screensDir =
        argumentAfter(args, QStringLiteral("--screens"), QStringLiteral(PELORIN_OCR_SCREENS_DIR));

    SampleSet rendered{QStringLiteral("rendered"), matching(makeSamples(), only), sampleCategories(),
                       {{QStringLiteral("upright"), upright}}};
    // A failed capture ends the program; an empty screen list after --only filtering does not,
    // since that check comes before the filter.
    const QList<Sample> screens = screenSamples(screensDir, args.contains(QStringLiteral("--recapture")));
    if (screens.isEmpty())
        return 1;
    auto theme = [](const QString &name) {
        return [name](const Sample &sample) { return sample.theme == name; };
    };
    SampleSet screen{QStringLiteral("screen"), matching(screens, only), screenCategories(),
                     {{QStringLiteral("light"), theme(QStringLiteral("light"))},
                      {QStringLiteral("dark"), theme(QStringLiteral("dark"))}}};
    // Both sets go into one folder, and files lists them in this same order for the reference.
    const QList<Sample> samples = rendered.samples + screen.samples;
    // The folder and its images are deleted when tmp goes out of scope at the end of main.
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    if (!tmp.isValid() || !writeSamples(samples, dir)) {
        std::fprintf(stderr, "cannot write the images\n");
        return 1;
    }
    QStringList files;
    for (const Sample &sample : samples)
        files.append(filePath(dir, sample));
    const QString modelsDir = QStringLiteral(PELORIN_BENCH_MODELS_DIR);
    std::printf("%d images, %d runs each after one warm-up; models %s\n", int(samples.size()), runs,
                qPrintable(modelsDir));

    // Ours: load time and memory around the load.
    pelorin::PaddleOcrEngine paddle;
    // Memory and time are measured around the model load alone, before any image is read.
    const double rssBefore = rssMb();
    QElapsedTimer loadTimer;
    loadTimer.start();
    if (!paddle.loadModels(modelsDir)) {
        std::fprintf(stderr, "PP-OCRv4 engine: %s\n", qPrintable(paddle.name()));
        return 1;
    }
    const double loadMs = elapsedMs(loadTimer);
    const double rssAfter = rssMb();
    std::fprintf(stderr, "reading with %s\n", qPrintable(paddle.name()));
    EngineRun ours{QStringLiteral("PP-OCRv4 (ours)"), {}};
    // Only the recognised text is kept; the timing is done in measure.
    ours.readings = measure([&](const QImage &image) { return paddle.recognizeSync(image).text; }, samples,
                            dir, runs);

    pelorin::SystemOcrEngine tesseract;
    std::fprintf(stderr, "reading with %s\n", qPrintable(tesseract.name()));
    EngineRun tess{QStringLiteral("Tesseract (ours)"), {}};
    tess.readings = measure([&](const QImage &image) { return tesseract.recognizeSync(image).text; }, samples,
                            dir, runs);

    const int hardware = int(std::thread::hardware_concurrency());
    ReferenceOptions options;
    options.script = QStringLiteral(PELORIN_OCR_REFERENCE_SCRIPT);
    options.installDir = QStringLiteral(PELORIN_OCR_REFERENCE_DIR);
    options.modelsDir = modelsDir;
    options.runs = runs;
    // Intra-op threads are capped at the machine's core count: two cores give 2.
    // hardware_concurrency returns 0 when it cannot tell, and then 4 is used. Inter-op stays at 4
    // either way.
    options.intraOpThreads = hardware > 0 ? std::min(kEngineThreads, hardware) : kEngineThreads;
    options.interOpThreads = kEngineThreads;
    std::fprintf(stderr, "reading with @gutenye/ocr-node (intra-op %d, inter-op %d threads)\n",
                 options.intraOpThreads, options.interOpThreads);
    const ReferenceReport reference = runReference(options, files);
    if (!reference.ok) {
        std::fprintf(stderr, "reference: %s\n", qPrintable(reference.error));
        return 1;
    }
    EngineRun ref{QStringLiteral("ocr-node (reference)"), reference.readings};

    // This order fixes the column order in every table: ours, Tesseract, the reference.
    const QList<EngineRun> engines = {ours, tess, ref};
    if (details)
        printDetails(engines, samples, dir);
    std::printf("\nupright: all but the upside-down lines, which the reference does not turn\n");
    printTables(engines, rendered, dir);
    printTables(engines, screen, dir);
    // Compares over both sets together, rendered and screen.
    const Excess excess = printExcess(ours, ref, samples, dir);
    std::printf("\nmodel load: ours %.0f ms, RSS %.1f -> %.1f MB (+%.1f); reference %.0f ms, "
                "RSS %.1f -> %.1f MB (+%.1f)\n",
                loadMs, rssBefore, rssAfter, rssAfter - rssBefore, reference.loadMs, reference.rssBeforeMb,
                reference.rssAfterMb, reference.rssAfterMb - reference.rssBeforeMb);

    // Whole-set summaries for the RESULT lines, with no category filter.
    const Summary o = summarise(ours.readings, rendered.samples, dir);
    const Summary t = summarise(tess.readings, rendered.samples, dir);
    const Summary r = summarise(ref.readings, rendered.samples, dir);
    const Summary os = summarise(ours.readings, screen.samples, dir);
    const Summary ts = summarise(tess.readings, screen.samples, dir);
    const Summary rs = summarise(ref.readings, screen.samples, dir);
    const double oursGrowth = rssAfter - rssBefore;
    const double refGrowth = reference.rssAfterMb - reference.rssBeforeMb;
    // Each RESULT line gives our figure, its ratio to the reference's and the goal that ratio is
    // held to; "report" sets no limit.
    std::printf("RESULT ocr load_ms=%.0f ratio=%.2f goal=report\n", loadMs, ratio(loadMs, reference.loadMs));
    std::printf("RESULT ocr load_rss_mb=%.1f ratio=%.2f goal=report\n", oursGrowth, ratio(oursGrowth, refGrowth));
    std::printf("RESULT ocr tesseract_median_ms=%.1f ratio=%.2f goal=report\n", t.latency.median,
                ratio(t.latency.median, r.latency.median));
    std::printf("RESULT ocr tesseract_cer=%.4f ratio=%.2f goal=report\n", t.score.cer(),
                ratio(t.score.cer(), r.score.cer()));
    std::printf("RESULT ocr tesseract_screen_cer=%.4f ratio=%.2f goal=report\n", ts.score.cer(),
                ratio(ts.score.cer(), rs.score.cer()));
    const Summary ou = summarise(ours.readings, rendered.samples, dir, upright);
    const Summary ru = summarise(ref.readings, rendered.samples, dir, upright);
    std::printf("RESULT ocr upright_cer=%.4f ratio=%.2f goal=report\n", ou.score.cer(),
                ratio(ou.score.cer(), ru.score.cer()));
    std::printf("RESULT ocr upright_spaced_cer=%.4f ratio=%.2f goal=report\n", ou.score.spacedCer(),
                ratio(ou.score.spacedCer(), ru.score.spacedCer()));
    // The ratio is of edit counts at the worst image: 9 against 4 gives 2.25, and a reference
    // count of 0 gives 0.
    std::printf("RESULT ocr max_excess_edits=%d ratio=%.2f goal=<=3\n", excess.worst,
                ratio(excess.oursEdits, excess.referenceEdits));
    std::printf("RESULT ocr median_ms=%.1f ratio=%.2f goal=<=0.60\n", o.latency.median,
                ratio(o.latency.median, r.latency.median));
    std::printf("RESULT ocr screen_median_ms=%.1f ratio=%.2f goal=<=0.60\n", os.latency.median,
                ratio(os.latency.median, rs.latency.median));
    std::printf("RESULT ocr spaced_cer=%.4f ratio=%.2f goal=<=1.00\n", o.score.spacedCer(),
                ratio(o.score.spacedCer(), r.score.spacedCer()));
    std::printf("RESULT ocr cer=%.4f ratio=%.2f goal=<=1.00\n", o.score.cer(), ratio(o.score.cer(), r.score.cer()));
    std::printf("RESULT ocr screen_spaced_cer=%.4f ratio=%.2f goal=<=1.00\n", os.score.spacedCer(),
                ratio(os.score.spacedCer(), rs.score.spacedCer()));
    std::printf("RESULT ocr screen_cer=%.4f ratio=%.2f goal=<=1.00\n", os.score.cer(),
                ratio(os.score.cer(), rs.score.cer()));
    return 0;
}
