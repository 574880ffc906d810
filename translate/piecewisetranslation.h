#pragma once

#include "translate/translatetypes.h"

#include <QList>
#include <QString>

#include <functional>

namespace pelorin {

// A long text is translated in pieces that each leave the model room for its answer: the
// context holds 4096 tokens and an answer at most 1024, and an answer is often longer than its
// source. 512 source tokens keep both the prompt and the answer well inside.
constexpr int kPieceTokens = 512;

// One piece of a text and the separator that followed it in the text (empty after the last).
struct TextPiece
{
    QString text;
    QString separatorAfter;
};

// Tokens of a text; a text with surely more than atMost tokens may get any count above atMost.
using TokenCounter = std::function<int(const QString &text, int atMost)>;

// Cuts a text into pieces of at most maxTokens tokens: between paragraphs (blank lines) where it
// can, otherwise between lines, otherwise after sentences. Fails, naming the sentence, when one
// sentence alone is longer.
bool splitIntoPieces(const QString &text, int maxTokens, const TokenCounter &countTokens, QList<TextPiece> *pieces,
                     QString *error);

// What translating in pieces needs: the token count, the request for a piece (with the
// glossary of its own text), the translation of one request, and a progress report before each
// piece that may cancel.
struct PieceTranslation
{
    TokenCounter countTokens;
    std::function<TranslateRequest(const QString &text)> requestFor;
    std::function<TranslateResult(const TranslateRequest &request)> translate;
    std::function<bool(int piece, int pieces)> progress;
};

// The translation of the whole text, the pieces' answers joined by the separators of the text:
// paragraph and line breaks as they were, sentences of one line by a space (or nothing after
// Chinese). Any piece that fails fails the whole, so nothing is silently left out.
TranslateResult translateInPieces(const QString &text, const PieceTranslation &how, int maxTokens = kPieceTokens,
                                  int *pieceCount = nullptr);

} // namespace pelorin
