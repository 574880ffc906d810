#pragma once

// The engine's prompt and generation speed on the bench model (benchmodel.h), measured through
// HyMtEngine as the window uses it. Shared by bench_engine and the Windows benchmark's probe.

#include "translate/hymtengine.h"
#include "translate/translatetypes.h"

#include <QString>

#include <vector>

namespace pelorin::bench {

constexpr int promptTokens = 512;

// An English request for text, as the engine gets it.
TranslateRequest request(const QString &text);

struct Prompts
{
    QString longText;      // ends in 'Q'; its prompt is exactly promptTokens tokens
    int shortTokens = 0;   // tokens of the prompt of "Q" or "Z": the depth the chain is generated at
};

// The prompts for the model's vocabulary; empty when no prompt of promptTokens can be made.
Prompts prompts(const QString &model);

struct Speeds
{
    std::vector<double> pp, tg;
};

// One run: the one-token answer to a short prompt and to the long one, and the chain answer to
// the short prompt, each from cold. Adds one prompt and one generation speed (tokens/s).
bool measureEngine(HyMtEngine &engine, const QString &longText, Speeds &speeds, QString *error);

} // namespace pelorin::bench
