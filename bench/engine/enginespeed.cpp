#include "bench/engine/enginespeed.h"

#include "bench/engine/benchmodel.h"
#include "translate/prompts.h"

#include <QElapsedTimer>

#include <llama.h>

namespace pelorin::bench {

namespace {

// Tokens the engine decodes for `text`: the model has no usable template, so it is the prompt
// and a line feed.
int tokensOf(const llama_vocab *vocab, const QString &text)
{
    const QString prompt = buildTranslatePrompt(text, Language::English, Language::Auto, 0, {});
    const QByteArray formatted = prompt.toUtf8() + '\n';
    return -llama_tokenize(vocab, formatted.constData(), int32_t(formatted.size()), nullptr, 0, true, true);
}

double seconds(QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

TranslateRequest request(const QString &text)
{
    TranslateRequest r;
    r.text = text;
    r.sourceLang = Language::English;
    return r;
}

Prompts prompts(const QString &model)
{
    llama_model_params params = llama_model_default_params();
    params.vocab_only = true;
    llama_model *m = llama_model_load_from_file(model.toUtf8().constData(), params);
    if (!m)
        return {};
    const llama_vocab *vocab = llama_model_get_vocab(m);
    Prompts p;
    p.shortTokens = tokensOf(vocab, QStringLiteral("Q"));
    p.longText = QString(promptTokens - p.shortTokens, QLatin1Char('a')) + QLatin1Char('Q');
    if (tokensOf(vocab, p.longText) != promptTokens || tokensOf(vocab, QStringLiteral("Z")) != p.shortTokens)
        p = {};
    llama_model_free(m);
    return p;
}

// Ours, one run: the one-token answer to a short prompt and to the long one, and the chain answer
// to the short prompt. The chain minus the short one-token answer is chainLength - 1 generation
// steps; the long one-token answer minus one step is the prompt.
// Every prompt is decoded from cold: the engine would otherwise keep the beginning the three
// prompts share, and the prompt would be measured short.
bool measureEngine(HyMtEngine &engine, const QString &longText, Speeds &speeds, QString *error)
{
    QElapsedTimer timer;
    const auto timed = [&](const QString &text, double *elapsed) {
        engine.forgetCachedPrompt();
        timer.start();
        const TranslateResult r = engine.translateSync(request(text));
        *elapsed = seconds(timer);
        return r;
    };
    double tShort = 0, tChain = 0, tLong = 0;
    const TranslateResult a = timed(QStringLiteral("Q"), &tShort);
    const TranslateResult b = timed(QStringLiteral("Z"), &tChain);
    const TranslateResult c = timed(longText, &tLong);
    if (a.text != BenchModel::shortText() || b.text != BenchModel::chainText() || c.text != BenchModel::shortText()) {
        *error = QStringLiteral("the model did not answer as planted: %1 / %2 / %3")
                     .arg(a.text + a.error, b.text.left(40) + b.error, c.text + c.error);
        return false;
    }
    const double step = (tChain - tShort) / (BenchModel::chainLength - 1);
    speeds.tg.push_back(1.0 / step);
    speeds.pp.push_back(promptTokens / (tLong - step));
    return true;
}

} // namespace pelorin::bench
