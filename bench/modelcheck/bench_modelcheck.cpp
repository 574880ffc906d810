// bench_modelcheck: the model load as the window starts it, with the trial of the file in a child
// process (a new file, then a known one) against the same load without any trial.
#include "bench/benchstats.h"
#include "bench/engine/benchmodel.h"
#include "translate/hymtengine.h"
#include "translate/modelfilecheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>

using namespace pelorin;
using namespace pelorin::bench;

namespace {

constexpr int runs = 5;

QTextStream out(stdout);

enum class Trial { None, NewFile, KnownFile };

double loadMs(const QString &model, Trial trial)
{
    setModelCheckProgramForTesting(trial == Trial::None ? QStringLiteral("/nonexistent") : QStringLiteral(PELORIN_MODELCHECK));
    if (trial != Trial::KnownFile)
        QFile::remove(modelCheckVerdictFile());
    QElapsedTimer timer;
    timer.start();
    HyMtEngine engine;
    if (!engine.loadModel(model)) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(engine.status()));
        std::exit(1);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

void row(const char *name, const Stats &s)
{
    out << QStringLiteral("%1 %2 %3 %4\n").arg(QString::fromLatin1(name), -34).arg(s.median, 10, 'f', 3)
               .arg(s.min, 10, 'f', 3).arg(s.max, 10, 'f', 3);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);   // the verdict file goes to a test folder

    const QString quantize = QStringLiteral(PELORIN_LLAMA_TOOLS_DIR "/llama-quantize");
    if (!QFileInfo(quantize).isExecutable()) {
        std::fprintf(stderr, "llama-quantize not found: run scripts/bench modelcheck\n");
        return 2;
    }
    QString error;
    const QString model = BenchModel::ensure(quantize, &error);
    if (model.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    out << "model " << model << " (" << QFileInfo(model).size() / 1000000 << " MB), " << runs
        << " interleaved runs after a warm-up, page cache warm\n" << Qt::flush;

    loadMs(model, Trial::NewFile);   // warm-up: the file in the page cache
    std::vector<double> plain, fresh, known;
    for (int i = 0; i < runs; ++i) {
        plain.push_back(loadMs(model, Trial::None));
        fresh.push_back(loadMs(model, Trial::NewFile));   // leaves its verdict for the next one
        known.push_back(loadMs(model, Trial::KnownFile));
    }
    // The check alone for a known file: the verdict file read and the file's identity taken.
    std::vector<double> lookups;
    const ModelFileCheck check(QStringLiteral(PELORIN_MODELCHECK), modelCheckVerdictFile());
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!check.check(model).safe)
            return 1;
        lookups.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    QFile::remove(modelCheckVerdictFile());

    const Stats p = statsOf(plain), f = statsOf(fresh), k = statsOf(known);
    out << QStringLiteral("%1 %2 %3 %4\n").arg("load (ms)", -34).arg("median", 10).arg("min", 10).arg("max", 10);
    row("no trial (reference)", p);
    row("trial of a new file", f);
    row("known file, verdict remembered", k);
    row("the check alone, known file", statsOf(lookups));
    out << QStringLiteral("RESULT modelcheck new_file_added_ms=%1 ratio=%2 goal=report\n")
               .arg(f.median - p.median, 0, 'f', 1).arg(f.median / p.median, 0, 'f', 3);
    out << QStringLiteral("RESULT modelcheck known_file_added_ms=%1 ratio=%2 goal=<=1.05\n")
               .arg(k.median - p.median, 0, 'f', 1).arg(k.median / p.median, 0, 'f', 3);
    return 0;
}
