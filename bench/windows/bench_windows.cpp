// bench_windows: the Windows engine under Wine against the Linux build on the same model, in the
// same run: prompt processing and generation tokens/s of pelorin-enginespeed (the same source,
// built for both), alternating between the two so that the machine's load falls on both alike.
// A Windows build whose CPU backend is not chosen at run time (no AVX2 kernels) shows here.
#include "bench/benchstats.h"
#include "bench/engine/benchmodel.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextStream>

using namespace pelorin::bench;

namespace {

constexpr int rounds = 3;
constexpr int runsPerRound = 3;

QTextStream out(stdout);

struct Speeds
{
    std::vector<double> pp, tg;
};

bool runProbe(const QString &program, const QStringList &args, Speeds &speeds, QString *error)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.start(program, args);
    if (!probe.waitForFinished(60 * 60 * 1000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        *error = program + ": " + QString::fromUtf8(probe.readAllStandardError()).trimmed();
        return false;
    }
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        speeds.pp.push_back(o.value("pp").toDouble());
        speeds.tg.push_back(o.value("tg").toDouble());
    }
    return true;
}

void row(const char *name, const Stats &ours, const Stats &ref)
{
    out << QString::asprintf("%-28s %9.2f (%8.2f..%8.2f) %9.2f (%8.2f..%8.2f) %6.3f\n", name, ours.median, ours.min,
                             ours.max, ref.median, ref.min, ref.max, ref.median > 0 ? ours.median / ref.median : 0.0);
}

void result(const char *metric, double ours, double ref)
{
    out << QString::asprintf("RESULT windows %s=%.2f ratio=%.3f goal=>=0.90\n", metric, ours, ref > 0 ? ours / ref : 0.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString error;
    const QString model = BenchModel::ensure(QStringLiteral(PELORIN_LLAMA_TOOLS_DIR "/llama-quantize"), &error);
    if (model.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString linuxProbe = QStringLiteral(PELORIN_ENGINESPEED);
    const QString windowsProbe = qEnvironmentVariable("PELORIN_WIN_ENGINESPEED");
    if (windowsProbe.isEmpty()) {
        std::fprintf(stderr, "PELORIN_WIN_ENGINESPEED names no Windows probe (run through scripts/bench windows)\n");
        return 1;
    }
    out << "model " << model << ", " << rounds << " rounds of " << runsPerRound << " runs each, alternating\n";
    out.flush();

    Speeds windows, linux;
    const QString runs = QString::number(runsPerRound);
    for (int round = 0; round < rounds; ++round) {
        if (!runProbe(QStringLiteral("wine"), {windowsProbe, QStringLiteral("Z:") + model, runs}, windows, &error)
            || !runProbe(linuxProbe, {model, runs}, linux, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }

    out << QString::asprintf("%-28s %30s %30s %6s\n", "", "Windows build under Wine", "Linux build", "ratio");
    row("prompt tokens/s", statsOf(windows.pp), statsOf(linux.pp));
    row("generation tokens/s", statsOf(windows.tg), statsOf(linux.tg));
    result("pp_tokens_per_s", statsOf(windows.pp).median, statsOf(linux.pp).median);
    result("tg_tokens_per_s", statsOf(windows.tg).median, statsOf(linux.tg).median);
    return 0;
}
