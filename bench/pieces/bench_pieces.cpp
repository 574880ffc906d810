// A 50-page document (about 150,000 characters of English paragraphs) translated in pieces by
// the tiny test model, as the batch translation does it. Measured: the pieces, the tokens the
// model took in and gave out per second, and the share of the time spent outside the model
// (cutting the text, counting tokens, building prompts, joining answers).
#include "bench/benchstats.h"
#include "tests/support/gguf/testmodels.h"
#include "translate/llamaruntime.h"
#include "translate/piecewisetranslation.h"
#include "translate/prompts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace pelorin;

namespace {

// The same text on every run. Paragraph p has 3 + p % 4 sentences, starting at sentence p % 6 and
// wrapping round: p = 0 takes sentences 0 to 2, and p = 1 takes 1 to 4. Two characters per
// paragraph account for the "\n\n" joining them, and the loop stops once 150,000 is reached, so
// the text ends a little over that.
QString fiftyPages()
{
    // About 3,000 characters a page in paragraphs of three to six sentences.
    static const char *const sentences[] = {
        "The committee reviewed the annual report in detail.",
        "Several members asked for clearer figures on spending.",
        "Local libraries extended their opening hours last spring.",
        "A new reading programme reached over two thousand pupils.",
        "Volunteers translated the guide into four languages.",
        "The results will be published before the end of the year.",
    };
    QStringList paragraphs;
    int chars = 0;
    for (int p = 0; chars < 50 * 3000; ++p) {
        QStringList paragraph;
        for (int s = 0; s < 3 + p % 4; ++s)
            paragraph << QString::fromLatin1(sentences[(p + s) % 6]);
        paragraphs << paragraph.join(' ');
        chars += int(paragraphs.last().size()) + 2;
    }
    return paragraphs.join("\n\n");
}

// Figures for one translation of the whole document: times in milliseconds, the byte-sized token
// counts, and the piece count.
struct Run
{
    double totalMs = 0;
    double modelMs = 0;
    double countMs = 0;
    qint64 promptTokens = 0;
    qint64 answerTokens = 0;
    int pieces = 0;
    bool ok = false;
};

Run translateOnce(LlamaRuntime &runtime, const QString &text)
{
    Run run;
    QElapsedTimer clock;
    PieceTranslation how;
    // One clock is restarted on every call, so countMs is the sum of all counting calls.
    how.countTokens = [&](const QString &piece, int atMost) {
        clock.start();
        const int n = runtime.countTokens(piece, atMost);
        run.countMs += double(clock.nsecsElapsed()) / 1e6;
        return n;
    };
    // Every piece goes English to Chinese, with no style or glossary set.
    how.requestFor = [](const QString &piece) {
        TranslateRequest request;
        request.text = piece;
        request.sourceLang = Language::English;
        request.targetLang = Language::Chinese;
        return request;
    };
    // The prompt is built before the model clock starts, so building it counts as time outside the
    // model.
    how.translate = [&](const TranslateRequest &request) {
        const QString prompt = buildTranslatePrompt(request.text, request.sourceLang, request.targetLang,
                                                    request.style, request.glossary);
        QElapsedTimer model;
        model.start();
        QString error;
        const QString answer = runtime.generate(prompt, &error);
        run.modelMs += double(model.nsecsElapsed()) / 1e6;
        // In the tiny vocabulary a byte is a token.
        run.promptTokens += prompt.toUtf8().size();
        run.answerTokens += answer.toUtf8().size();
        // An empty answer becomes a failure carrying the runtime's error text.
        return answer.isEmpty() ? TranslateResult::failure(error) : TranslateResult::success(answer);
    };

    QElapsedTimer total;
    total.start();
    // The piece count comes back through the last argument.
    const TranslateResult result = translateInPieces(text, how, kPieceTokens, &run.pieces);
    run.totalMs = double(total.nsecsElapsed()) / 1e6;
    run.ok = result.ok;
    if (!result.ok)
        std::fprintf(stderr, "translation failed: %s\n", qPrintable(result.error));
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    std::string error;
    // The models are written into the temporary folder, which is removed when main returns.
    if (!gguf::writeTestModels(folder.path().toStdString(), &error)) {
        std::fprintf(stderr, "cannot write the test models: %s\n", error.c_str());
        return 1;
    }
    LlamaRuntime runtime;
    if (!runtime.load(folder.filePath("tiny.gguf"), 0)) {
        std::fprintf(stderr, "cannot load tiny.gguf\n");
        return 1;
    }

    const QString text = fiftyPages();
    // Any failed run ends the program with 1.
    const int runs = 5;
    std::vector<double> totals, outsideShares, tokensPerSecond;
    Run last;
    for (int i = 0; i < runs; ++i) {
        last = translateOnce(runtime, text);
        if (!last.ok)
            return 1;
        totals.push_back(last.totalMs);
        // Counting tokens is tokenising in llama.cpp, but it is work the pieces add: outside.
        outsideShares.push_back(100.0 * (last.totalMs - last.modelMs) / last.totalMs);
        // Counts tokens over model time only. For example, 60,000 tokens in 1,500 ms give 40,000
        // per second.
        tokensPerSecond.push_back(double(last.promptTokens + last.answerTokens) / (last.modelMs / 1000.0));
    }

    const Stats total = statsOf(totals), outside = statsOf(outsideShares), tps = statsOf(tokensPerSecond);
    std::printf("document: %lld characters, %d pieces of at most %d tokens\n", qint64(text.size()), last.pieces,
                kPieceTokens);
    std::printf("%-34s %10s %10s %10s\n", "", "median", "min", "max");
    std::printf("%-34s %10.1f %10.1f %10.1f\n", "whole document, ms", total.median, total.min, total.max);
    std::printf("%-34s %10.0f %10.0f %10.0f\n", "model tokens in+out per s", tps.median, tps.min, tps.max);
    std::printf("%-34s %10.2f %10.2f %10.2f\n", "time outside the model, %", outside.median, outside.min, outside.max);
    std::printf("of which counting tokens (last run): %.1f ms\n", last.countMs);
    // RESULT lines carry the medians as key=value fields. On the second line, ratio is the share
    // as a fraction: 2.5% gives 0.025.
    std::printf("RESULT pieces tokens_per_s=%.0f ratio=1.00 goal=report\n", tps.median);
    std::printf("RESULT pieces outside_share_pct=%.2f ratio=%.3f goal=<0.05\n", outside.median, outside.median / 100.0);
    return 0;
}
