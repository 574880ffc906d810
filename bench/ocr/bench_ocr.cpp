// bench_ocr: latency and character error rate of the PP-OCRv4 engine and of the Tesseract engine
// on rendered images with known text, against @gutenye/ocr-node running the same model files
// through onnxruntime-node in the same run.
//   bench_ocr [--runs N] [--details]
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

struct EngineRun
{
    QString label;
    Readings readings;
    bool ok = true;
};

double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression rss(QStringLiteral("^VmRSS:\\s+(\\d+)"),
                                        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024 : 0;
}

double elapsedMs(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

QString filePath(const QDir &dir, const Sample &sample) { return dir.filePath(sample.name); }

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

double medianOf(const QList<double> &values) { return statsOf({values.begin(), values.end()}).median; }

// One engine's figures over a group of images.
struct Summary
{
    Stats latency;
    TextScore score;
    int images = 0;
};

using SampleFilter = std::function<bool(const Sample &)>;

bool anySample(const Sample &) { return true; }
bool upright(const Sample &sample) { return sample.category != QStringLiteral("upsidedown"); }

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
    std::printf("%-12s %3d", qPrintable(group), row.first().images);
    for (const Summary &s : row)
        std::printf(" | %7.1f %7.1f %7.1f", s.latency.median, s.latency.min, s.latency.max);
    std::printf("\n");
}

void printScoreRow(const QString &group, const QList<Summary> &row)
{
    std::printf("%-12s %5d", qPrintable(group), row.first().score.truthChars);
    for (const Summary &s : row)
        std::printf(" | %6.3f %6.3f", s.score.cer(), s.score.spacedCer());
    std::printf("\n");
}

void printTables(const QList<EngineRun> &runs, const QList<Sample> &samples, const QDir &dir)
{
    auto rowFor = [&](const SampleFilter &keep) {
        QList<Summary> row;
        for (const EngineRun &run : runs)
            row.append(summarise(run.readings, samples, dir, keep));
        return row;
    };
    auto inCategory = [](const QString &category) {
        return [category](const Sample &sample) { return sample.category == category; };
    };
    std::printf("\nlatency per image, ms (median of runs; median / min / max over the images)\n");
    std::printf("%-12s %3s", "category", "n");
    for (const EngineRun &run : runs)
        std::printf(" | %-23s", qPrintable(run.label));
    std::printf("\n");
    for (const QString &category : sampleCategories())
        printLatencyRow(category, rowFor(inCategory(category)));
    printLatencyRow(QStringLiteral("upright"), rowFor(upright));
    printLatencyRow(QStringLiteral("all"), rowFor(anySample));

    std::printf("\ncharacter error rate (cer: whitespace removed; sp: word spaces kept)\n"
                "(upright: all but the upside-down lines, which the reference does not turn)\n");
    std::printf("%-12s %5s", "category", "chars");
    for (const EngineRun &run : runs)
        std::printf(" | %-13s", qPrintable(run.label.left(13)));
    std::printf("\n%-12s %5s", "", "");
    for (int i = 0; i < runs.size(); ++i)
        std::printf(" | %6s %6s", "cer", "sp");
    std::printf("\n");
    for (const QString &category : sampleCategories())
        printScoreRow(category, rowFor(inCategory(category)));
    printScoreRow(QStringLiteral("upright"), rowFor(upright));
    printScoreRow(QStringLiteral("all"), rowFor(anySample));
}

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

bool writeSamples(const QList<Sample> &samples, const QDir &dir)
{
    for (const Sample &sample : samples) {
        if (!sample.image.save(filePath(dir, sample), "PNG"))
            return false;
    }
    return true;
}

double ratio(double ours, double reference) { return reference > 0 ? ours / reference : 0; }

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runsIndex = int(args.indexOf(QStringLiteral("--runs")));
    const int runs = runsIndex > 0 ? std::max(1, args.value(runsIndex + 1).toInt()) : 3;
    const bool details = args.contains(QStringLiteral("--details"));

    const QList<Sample> samples = makeSamples();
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

    const QList<EngineRun> engines = {ours, tess, ref};
    if (details)
        printDetails(engines, samples, dir);
    printTables(engines, samples, dir);
    std::printf("\nmodel load: ours %.0f ms, RSS %.1f -> %.1f MB (+%.1f); reference %.0f ms, "
                "RSS %.1f -> %.1f MB (+%.1f)\n",
                loadMs, rssBefore, rssAfter, rssAfter - rssBefore, reference.loadMs, reference.rssBeforeMb,
                reference.rssAfterMb, reference.rssAfterMb - reference.rssBeforeMb);

    const Summary o = summarise(ours.readings, samples, dir);
    const Summary t = summarise(tess.readings, samples, dir);
    const Summary r = summarise(ref.readings, samples, dir);
    const double oursGrowth = rssAfter - rssBefore;
    const double refGrowth = reference.rssAfterMb - reference.rssBeforeMb;
    std::printf("RESULT ocr load_ms=%.0f ratio=%.2f goal=report\n", loadMs, ratio(loadMs, reference.loadMs));
    std::printf("RESULT ocr load_rss_mb=%.1f ratio=%.2f goal=report\n", oursGrowth, ratio(oursGrowth, refGrowth));
    std::printf("RESULT ocr tesseract_median_ms=%.1f ratio=%.2f goal=report\n", t.latency.median,
                ratio(t.latency.median, r.latency.median));
    std::printf("RESULT ocr tesseract_cer=%.4f ratio=%.2f goal=report\n", t.score.cer(),
                ratio(t.score.cer(), r.score.cer()));
    const Summary ou = summarise(ours.readings, samples, dir, upright);
    const Summary ru = summarise(ref.readings, samples, dir, upright);
    std::printf("RESULT ocr upright_cer=%.4f ratio=%.2f goal=report\n", ou.score.cer(),
                ratio(ou.score.cer(), ru.score.cer()));
    std::printf("RESULT ocr upright_spaced_cer=%.4f ratio=%.2f goal=report\n", ou.score.spacedCer(),
                ratio(ou.score.spacedCer(), ru.score.spacedCer()));
    std::printf("RESULT ocr spaced_cer=%.4f ratio=%.2f goal=<=1.00\n", o.score.spacedCer(),
                ratio(o.score.spacedCer(), r.score.spacedCer()));
    std::printf("RESULT ocr cer=%.4f ratio=%.2f goal=<=1.00\n", o.score.cer(), ratio(o.score.cer(), r.score.cer()));
    std::printf("RESULT ocr median_ms=%.1f ratio=%.2f goal=<=1.00\n", o.latency.median,
                ratio(o.latency.median, r.latency.median));
    return 0;
}
