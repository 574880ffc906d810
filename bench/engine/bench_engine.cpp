// bench_engine: prompt and generation speed, load time and peak memory of HyMtEngine against
// llama.cpp's own llama-bench on the same model at the same thread count, idle and with a second
// thread competing for the cores (as the GUI thread does).
#include "bench/benchstats.h"
#include "bench/engine/benchmodel.h"
#include "bench/engine/childprocess.h"
#include "bench/engine/enginespeed.h"
#include "translate/hymtengine.h"
#include "translate/llamaruntime.h"
#include "translate/prompts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <llama.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace pelorin;
using namespace pelorin::bench;

namespace {

constexpr int runs = 5;
constexpr int loadRuns = 5;

QTextStream out(stdout);

// A thread that spins for as long as it lives.
class Contention
{
public:
    Contention()
        : thread([this] {
            volatile unsigned long spins = 0;
            while (!stop.load(std::memory_order_relaxed))
                spins = spins + 1;
        })
    {
    }
    ~Contention()
    {
        stop = true;
        thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

// The reference, one run: llama-bench at the same thread count (it warms up by itself), the
// prompt from an empty context and the generation at the depth ours runs at.
bool measureLlamaBench(const QString &tool, const QString &model, int depth, Speeds &speeds, QString *error)
{
    const QString threads = QString::number(LlamaRuntime::threadCount());
    const QList<QStringList> tests = {
        {"-p", QString::number(promptTokens), "-n", "0"},
        {"-p", "0", "-n", QString::number(BenchModel::chainLength), "-d", QString::number(depth)},
    };
    for (const QStringList &test : tests) {
        const ChildRun run = runChild(tool, QStringList{"-m", model, "-t", threads, "-r", "1", "-o", "json"} + test);
        const QJsonArray results = QJsonDocument::fromJson(run.output).array();
        if (!run.succeeded() || results.size() != 1) {
            *error = QStringLiteral("llama-bench failed: ") + QString::fromLocal8Bit(run.errorOutput.right(1500));
            return false;
        }
        const QJsonObject o = results.at(0).toObject();
        std::vector<double> &target = o.value("n_gen").toInt() > 0 ? speeds.tg : speeds.pp;
        for (const QJsonValue &v : o.value("samples_ts").toArray())
            target.push_back(v.toDouble());
    }
    return true;
}

// Both in turn, so the load of the shared machine falls on both alike. The engine warms up first.
bool measureSpeeds(HyMtEngine &engine, const Prompts &prompts, const QString &tool, const QString &model,
                   Speeds &ours, Speeds &ref, QString *error)
{
    Speeds warmUp;
    if (!measureEngine(engine, prompts.longText, warmUp, error))
        return false;
    for (int i = 0; i < runs; ++i) {
        if (!measureEngine(engine, prompts.longText, ours, error)
            || !measureLlamaBench(tool, model, prompts.shortTokens, ref, error))
            return false;
    }
    return true;
}

// llama.cpp's own load of the same file with the engine's context size.
double referenceLoad(const QString &model)
{
    QElapsedTimer timer;
    timer.start();
    llama_model *m = llama_model_load_from_file(QFile::encodeName(model).constData(), llama_model_default_params());
    llama_context_params params = llama_context_default_params();
    params.n_ctx = LlamaRuntime::contextSize;
    params.n_batch = LlamaRuntime::contextSize;
    llama_context *ctx = m ? llama_init_from_model(m, params) : nullptr;
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    llama_free(ctx);
    llama_model_free(m);
    return ctx ? elapsed : -1;
}

void row(const char *name, const Stats &ours, const Stats &ref)
{
    out << QString::asprintf("%-40s %9.2f (%8.2f..%8.2f) %9.2f (%8.2f..%8.2f) %6.3f\n", name, ours.median, ours.min,
                             ours.max, ref.median, ref.min, ref.max, ref.median > 0 ? ours.median / ref.median : 0.0);
}

void result(const char *metric, double ours, double ref, const char *goal)
{
    out << QString::asprintf("RESULT engine %s=%.2f ratio=%.3f goal=%s\n", metric, ours, ref > 0 ? ours / ref : 0.0, goal);
}

// Child modes: load, answer once, exit; the parent reads the peak memory. "engine" is ours;
// "llama" is llama.cpp used directly with the engine's context size, decoding the same prompt
// and as many tokens, to show what the context size alone costs.
int rssChild(const QString &mode, const QString &model)
{
    if (mode == QLatin1String("engine")) {
        HyMtEngine engine;
        return engine.loadModel(model) && engine.translateSync(request(QStringLiteral("Z"))).ok ? 0 : 1;
    }
    llama_model *m = llama_model_load_from_file(QFile::encodeName(model).constData(), llama_model_default_params());
    if (!m)
        return 1;
    llama_context_params params = llama_context_default_params();
    params.n_ctx = LlamaRuntime::contextSize;
    params.n_batch = LlamaRuntime::contextSize;
    params.n_threads = params.n_threads_batch = LlamaRuntime::threadCount();
    llama_context *ctx = llama_init_from_model(m, params);
    std::vector<llama_token> tokens(100, 1);
    bool ok = ctx && llama_decode(ctx, llama_batch_get_one(tokens.data(), int32_t(tokens.size()))) == 0;
    for (int i = 0; ok && i < BenchModel::chainLength; ++i) {
        llama_token token = 1;
        ok = llama_decode(ctx, llama_batch_get_one(&token, 1)) == 0;
    }
    llama_free(ctx);
    llama_model_free(m);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--rss-child"))
        return rssChild(args.at(2), args.at(3));

    const QString tools = QStringLiteral(PELORIN_LLAMA_TOOLS_DIR);
    const QString llamaBench = tools + QStringLiteral("/llama-bench");
    const QString quantize = tools + QStringLiteral("/llama-quantize");
    if (!QFileInfo(llamaBench).isExecutable() || !QFileInfo(quantize).isExecutable()) {
        std::fprintf(stderr, "llama-bench/llama-quantize not found in '%s': run scripts/bench engine\n", qPrintable(tools));
        return 2;
    }
    QString error;
    const QString model = BenchModel::ensure(quantize, &error);
    if (model.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const int threads = LlamaRuntime::threadCount();
    out << "model " << model << " (" << QFileInfo(model).size() / 1000000 << " MB), threads " << threads
        << ", prompt " << promptTokens << " tokens, generation " << BenchModel::chainLength << " tokens, "
        << runs << " runs, llama-bench generating at the same depth\n" << Qt::flush;

    // Peak memory first, while this process is small: a child starts with its parent's peak.
    const QString self = app.applicationFilePath();
    const ChildRun oursRss = runChild(self, {"--rss-child", "engine", model});
    const ChildRun refRss = runChild(llamaBench, {"-m", model, "-t", QString::number(threads), "-p",
                                                  QString::number(promptTokens), "-n",
                                                  QString::number(BenchModel::chainLength), "-r", "1"});
    const ChildRun sameContextRss = runChild(self, {"--rss-child", "llama", model});
    if (!oursRss.succeeded() || !refRss.succeeded() || !sameContextRss.succeeded()) {
        std::fprintf(stderr, "peak memory runs failed\n");
        return 1;
    }
    auto megabytes = [](const ChildRun &run) {
        const double mb = run.peakRssKb / 1024.0;
        return Stats{mb, mb, mb};
    };

    HyMtEngine engine;
    if (!engine.loadModel(model)) {   // also puts the engine's log filter in place for the process
        std::fprintf(stderr, "%s\n", qPrintable(engine.status()));
        return 1;
    }
    const Prompts texts = prompts(model);
    if (texts.longText.isEmpty()) {
        std::fprintf(stderr, "cannot build a prompt of %d tokens\n", promptTokens);
        return 1;
    }

    Speeds ours, ref, oursBusy, refBusy;
    if (!measureSpeeds(engine, texts, llamaBench, model, ours, ref, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    {
        Contention busy;
        if (!measureSpeeds(engine, texts, llamaBench, model, oursBusy, refBusy, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }

    std::vector<double> loadOurs, loadRef;
    for (int i = 0; i < loadRuns; ++i) {
        engine.unloadModel();
        QElapsedTimer timer;
        timer.start();
        engine.loadModel(model);
        loadOurs.push_back(double(timer.nsecsElapsed()) / 1e6);
        engine.unloadModel();
        loadRef.push_back(referenceLoad(model));
    }

    out << QString::asprintf("\n%-40s %-30s %-30s %s\n", "metric", "HyMtEngine median (min..max)",
                             "llama.cpp median (min..max)", "ratio");
    row("load time ms", statsOf(loadOurs), statsOf(loadRef));
    row("peak RSS MB (llama-bench)", megabytes(oursRss), megabytes(refRss));
    row("peak RSS MB (llama.cpp, 4096 context)", megabytes(oursRss), megabytes(sameContextRss));
    row("prompt tokens/s, second thread busy", statsOf(oursBusy.pp), statsOf(refBusy.pp));
    row("generation tokens/s, second thread busy", statsOf(oursBusy.tg), statsOf(refBusy.tg));
    row("prompt tokens/s", statsOf(ours.pp), statsOf(ref.pp));
    row("generation tokens/s", statsOf(ours.tg), statsOf(ref.tg));
    out << "\n";
    result("load_ms", statsOf(loadOurs).median, statsOf(loadRef).median, "<=1.1");
    result("peak_rss_mb", megabytes(oursRss).median, megabytes(refRss).median, "<=1.1");
    result("pp_tokens_per_s_contended", statsOf(oursBusy.pp).median, statsOf(refBusy.pp).median, ">=0.95");
    result("tg_tokens_per_s_contended", statsOf(oursBusy.tg).median, statsOf(refBusy.tg).median, ">=0.95");
    result("pp_tokens_per_s", statsOf(ours.pp).median, statsOf(ref.pp).median, ">=0.95");
    result("tg_tokens_per_s", statsOf(ours.tg).median, statsOf(ref.tg).median, ">=0.95");
    return 0;
}
