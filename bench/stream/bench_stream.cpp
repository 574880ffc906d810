// bench_stream: answers as they are written, on the engine benchmark's 1.8B-shaped model at the
// engine's thread count.
//   first text  from the request to the first partial answer on the engine's (GUI) thread, for a
//               60- and a 500-token prompt, against llama.cpp's own time to the first token
//               (llama-bench: the prompt and one generated token);
//   prefix      the first text of a request whose 400-token beginning the previous request
//               shared, against the same request from cold;
//   stop        from stop() to the stopped answer on the engine's thread (the engine is free
//               by then), during generation and during a 500-token prompt;
//   generation  the speed of a 64-token answer sent piece by piece, against the same answer
//               without pieces, on the same kind of thread.
#include "bench/benchstats.h"
#include "bench/engine/benchmodel.h"
#include "bench/engine/childprocess.h"
#include "translate/hymtengine.h"
#include "translate/llamaruntime.h"
#include "translate/prompts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTimer>

#include <llama.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using namespace pelorin;
using namespace pelorin::bench;

namespace {

constexpr int runs = 5;
constexpr int generationRuns = 15;   // the two medians are close: enough pairs to tell them apart
constexpr int stopsEach = 25;
constexpr int sharedTokens = 400;

QTextStream out(stdout);

TranslateRequest request(const QString &text)
{
    TranslateRequest r;
    r.text = text;
    r.sourceLang = Language::English;
    r.id = newRequestId();
    return r;
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Prompts of an exact token count: the model has no usable template, so the engine decodes the
// prompt and a line feed.
class PromptMaker
{
public:
    explicit PromptMaker(const QString &model)
    {
        llama_model_params params = llama_model_default_params();
        params.vocab_only = true;
        vocabModel = llama_model_load_from_file(QFile::encodeName(model).constData(), params);
    }
    ~PromptMaker() { llama_model_free(vocabModel); }
    bool ok() const { return vocabModel; }

    int tokensOf(const QString &text) const
    {
        const QByteArray formatted = buildTranslatePrompt(text, Language::English, Language::Auto, 0, {}).toUtf8() + '\n';
        return -llama_tokenize(llama_model_get_vocab(vocabModel), formatted.constData(), int32_t(formatted.size()),
                               nullptr, 0, true, true);
    }

    // A text whose prompt has `tokens` tokens: `filler` repeated, then the ending (whose last
    // character, Q or Z, decides the answer). Empty when no filler length gives that count.
    QString text(int tokens, QChar filler, const QString &ending) const
    {
        for (int n = std::max(0, tokens - tokensOf(ending) - 2); n <= tokens; ++n) {
            const QString candidate = QString(n, filler) + ending;
            const int count = tokensOf(candidate);
            if (count == tokens)
                return candidate;
            if (count > tokens)
                break;
        }
        return {};
    }

private:
    llama_model *vocabModel = nullptr;
};

// One asynchronous request, run in the event loop until its answer is out.
struct Timed
{
    double firstTextMs = -1;
    double finishedMs = -1;
    double stopMs = -1;          // from stop() to the answer, when stopAfterMs was given
    bool stoppedBeforeText = false;
    TranslateResult result;
};

Timed runRequest(HyMtEngine &engine, const QString &text, int stopAfterMs = -1, bool stopAfterFirstText = false)
{
    const TranslateRequest r = request(text);
    Timed t;
    QElapsedTimer clock;
    QElapsedTimer stopClock;
    QEventLoop loop;
    const auto stop = [&] {
        if (stopClock.isValid())
            return;
        t.stoppedBeforeText = t.firstTextMs < 0;
        stopClock.start();
        engine.stop(r.id);
    };
    const QMetaObject::Connection partial = QObject::connect(&engine, &HyMtEngine::translatePartial, &loop,
        [&](RequestId id, const QString &) {
            if (id != r.id || t.firstTextMs >= 0)
                return;
            t.firstTextMs = msSince(clock);
            if (stopAfterFirstText)
                QTimer::singleShot(stopAfterMs, &loop, stop);
        });
    const QMetaObject::Connection finished = QObject::connect(&engine, &HyMtEngine::translateFinished, &loop,
        [&](const TranslateResult &result) {
            if (result.requestId != r.id)
                return;
            t.finishedMs = msSince(clock);
            if (stopClock.isValid())
                t.stopMs = msSince(stopClock);
            t.result = result;
            loop.quit();
        });
    clock.start();
    engine.translate(r);
    if (stopAfterMs >= 0 && !stopAfterFirstText)
        QTimer::singleShot(stopAfterMs, &loop, stop);
    if (t.finishedMs < 0)
        loop.exec();
    QObject::disconnect(partial);
    QObject::disconnect(finished);
    return t;
}

// One 64-token answer on a thread of its own, as the engine runs one, with its pieces posted to
// this thread as the engine posts them, or without pieces. Seconds, or 0 for a wrong answer.
double chainSeconds(LlamaRuntime &runtime, const QString &prompt, bool pieces)
{
    QEventLoop loop;
    double seconds = 0;
    std::thread worker([&] {
        GenerationOptions options;
        if (pieces) {
            options.onText = [&loop](const QString &text) {
                QMetaObject::invokeMethod(&loop, [text] { return text.size(); }, Qt::QueuedConnection);
            };
        }
        QString error;
        QElapsedTimer clock;
        clock.start();
        const QString answer = runtime.generate(prompt, &error, options);
        seconds = answer == BenchModel::chainText() ? msSince(clock) / 1000 : 0;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return seconds;
}

// llama-bench's time to the first token: the prompt, then one generated token, from an empty
// context, at the engine's thread count. Milliseconds for each of the prompt sizes.
bool referenceFirstToken(const QString &tool, const QString &model, const QList<int> &prompts,
                         std::vector<std::vector<double>> &ms, QString *error)
{
    QStringList args{"-m", model, "-t", QString::number(LlamaRuntime::threadCount()), "-r", "1", "-o", "json",
                     "-p", "0", "-n", "0"};
    for (int p : prompts)
        args << "-pg" << QStringLiteral("%1,1").arg(p);
    const ChildRun run = runChild(tool, args);
    const QJsonArray results = QJsonDocument::fromJson(run.output).array();
    if (!run.succeeded() || results.size() != prompts.size()) {
        *error = QStringLiteral("llama-bench failed: ") + QString::fromLocal8Bit(run.errorOutput.right(1500));
        return false;
    }
    for (const QJsonValue &v : results) {
        const QJsonObject o = v.toObject();
        const int index = int(prompts.indexOf(o.value("n_prompt").toInt()));
        for (const QJsonValue &sample : o.value("samples_ns").toArray())
            ms[size_t(index)].push_back(sample.toDouble() / 1e6);
    }
    return true;
}

void row(const QString &name, const Stats &ours, const Stats &ref)
{
    out << QString::asprintf("%-44s %9.1f (%8.1f..%8.1f) %9.1f (%8.1f..%8.1f) %6.3f\n", qPrintable(name), ours.median,
                             ours.min, ours.max, ref.median, ref.min, ref.max,
                             ref.median > 0 ? ours.median / ref.median : 0.0);
}

void result(const char *metric, double ours, double ref, const char *goal)
{
    if (ref > 0)
        out << QString::asprintf("RESULT stream %s=%.1f ratio=%.3f goal=%s\n", metric, ours, ours / ref, goal);
    else
        out << QString::asprintf("RESULT stream %s=%.1f goal=%s\n", metric, ours, goal);
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(p * double(v.size())));
    return v.empty() ? 0 : v[std::min(v.size() - 1, rank > 0 ? rank - 1 : 0)];
}

int fail(const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString tools = QStringLiteral(PELORIN_LLAMA_TOOLS_DIR);
    const QString llamaBench = tools + QStringLiteral("/llama-bench");
    const QString quantize = tools + QStringLiteral("/llama-quantize");
    if (!QFileInfo(llamaBench).isExecutable() || !QFileInfo(quantize).isExecutable()) {
        std::fprintf(stderr, "llama-bench/llama-quantize not found in '%s': run scripts/bench stream\n", qPrintable(tools));
        return 2;
    }
    QString error;
    const QString model = BenchModel::ensure(quantize, &error);
    if (model.isEmpty())
        return fail(error);

    HyMtEngine engine;
    if (!engine.loadModel(model))
        return fail(engine.status());
    const PromptMaker maker(model);
    const QList<int> promptSizes = {60, 500};
    QStringList firstTexts;
    for (int size : promptSizes)
        firstTexts << maker.text(size, QLatin1Char('a'), QStringLiteral("Q"));
    if (!maker.ok() || firstTexts.contains(QString()))
        return fail(QStringLiteral("cannot build prompts of 60 and 500 tokens"));
    out << "model " << model << ", threads " << LlamaRuntime::threadCount() << ", " << runs << " runs\n" << Qt::flush;

    // Warm-up, then the first text against llama-bench, in turns. Every prompt from cold.
    runRequest(engine, firstTexts.first());
    std::vector<std::vector<double>> oursFirst(promptSizes.size()), refFirst(promptSizes.size());
    for (int i = 0; i < runs; ++i) {
        for (qsizetype p = 0; p < promptSizes.size(); ++p) {
            engine.forgetCachedPrompt();
            const Timed t = runRequest(engine, firstTexts.at(p));
            if (!t.result.ok || t.result.text != BenchModel::shortText())
                return fail(QStringLiteral("unexpected answer: ") + t.result.text + t.result.error);
            oursFirst[size_t(p)].push_back(t.firstTextMs);
        }
        if (!referenceFirstToken(llamaBench, model, promptSizes, refFirst, &error))
            return fail(error);
    }

    // Two requests that share a 400-token beginning; each pair begins differently from the last.
    std::vector<double> cold, warm;
    for (int i = 0; i < runs; ++i) {
        const QChar filler(QLatin1Char(char('b' + i)));
        const QString beginning = maker.text(sharedTokens, filler, QString());
        if (beginning.isEmpty())
            return fail(QStringLiteral("cannot build a 400-token beginning"));
        const Timed first = runRequest(engine, beginning + QStringLiteral(" xQ"));
        const Timed second = runRequest(engine, beginning + QStringLiteral(" yQ"));
        if (!first.result.ok || !second.result.ok)
            return fail(QStringLiteral("prefix requests failed: ") + first.result.error + second.result.error);
        cold.push_back(first.firstTextMs);
        warm.push_back(second.firstTextMs);
    }

    // Stops: during generation (a random moment after the first text) and during a 500-token
    // prompt (a random moment after the request, long before its first text).
    QRandomGenerator random(20240611);
    std::vector<double> stopGenerating, stopPrompt;
    for (int i = 0; i < stopsEach; ++i) {
        const Timed g = runRequest(engine, QStringLiteral("Z"), int(random.bounded(0, 300)), true);
        if (g.stopMs < 0 || g.result.ok)
            return fail(QStringLiteral("a stop during generation did not stop it"));
        stopGenerating.push_back(g.stopMs);
        const QString prompt = maker.text(500, QChar(QLatin1Char(char('c' + i % 20))), QStringLiteral("Q"));
        const Timed p = runRequest(engine, prompt, int(random.bounded(20, 600)));
        if (p.stopMs < 0 || p.result.ok || !p.stoppedBeforeText)
            return fail(QStringLiteral("a stop during the prompt did not stop it there"));
        stopPrompt.push_back(p.stopMs);
    }
    std::vector<double> stops = stopGenerating;
    stops.insert(stops.end(), stopPrompt.begin(), stopPrompt.end());

    // Generation with the answer sent piece by piece against without, on the runtime alone and
    // the same kind of thread; the engine's model makes room for it.
    engine.unloadModel();
    LlamaRuntime runtime;
    if (!runtime.load(model, 0))
        return fail(QStringLiteral("the runtime did not load the model"));
    const QString chainPrompt = buildTranslatePrompt(QStringLiteral("Z"), Language::English, Language::Auto, 0, {});
    std::vector<double> streamedTps, plainTps;
    chainSeconds(runtime, chainPrompt, true);
    for (int i = 0; i < generationRuns; ++i) {
        for (const bool pieces : {false, true}) {
            const double seconds = chainSeconds(runtime, chainPrompt, pieces);
            if (seconds <= 0)
                return fail(QStringLiteral("the chain answer is wrong"));
            (pieces ? streamedTps : plainTps).push_back(BenchModel::chainLength / seconds);
        }
    }

    out << QString::asprintf("\n%-44s %-30s %-30s %s\n", "metric", "ours median (min..max)",
                             "reference median (min..max)", "ratio");
    row("generation tokens/s: pieces / none", statsOf(streamedTps), statsOf(plainTps));
    row("stop ms during generation (no reference)", statsOf(stopGenerating), {});
    row("stop ms during a 500-token prompt", statsOf(stopPrompt), {});
    out << QString::asprintf("stop ms p50 %.1f, p90 %.1f, p99 %.1f over %zu stops\n", percentile(stops, 0.5),
                             percentile(stops, 0.9), percentile(stops, 0.99), stops.size());
    row("first text ms, 400 shared / from cold", statsOf(warm), statsOf(cold));
    for (qsizetype p = 0; p < promptSizes.size(); ++p)
        row(QStringLiteral("first text ms, %1-token prompt / llama-bench").arg(promptSizes.at(p)),
            statsOf(oursFirst[size_t(p)]), statsOf(refFirst[size_t(p)]));
    out << "\n";
    result("tg_tokens_per_s_with_pieces", statsOf(streamedTps).median, statsOf(plainTps).median, ">=0.98");
    result("stop_p99_ms", percentile(stops, 0.99), 0, "<100");
    result("prefix_first_ms", statsOf(warm).median, statsOf(cold).median, "<=0.25");
    result("first_text_ms_60", statsOf(oursFirst[0]).median, statsOf(refFirst[0]).median, "<=1.10");
    result("first_text_ms_500", statsOf(oursFirst[1]).median, statsOf(refFirst[1]).median, "<=1.10");
    // The goal holds for both prompts: the last line is the prompt that comes closer to missing it.
    const size_t worst = statsOf(oursFirst[0]).median / statsOf(refFirst[0]).median
                                 >= statsOf(oursFirst[1]).median / statsOf(refFirst[1]).median
                             ? 0
                             : 1;
    result("first_text_ms", statsOf(oursFirst[worst]).median, statsOf(refFirst[worst]).median, "<=1.10");
    return 0;
}
