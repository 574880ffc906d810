#pragma once

#include <QString>

namespace pelorin {

// The word to look up in a piece of free text: the first line, without surrounding quotes and
// ASCII punctuation; a phrase shrinks to its first English word, Chinese keeps its case and is
// cut to 8 characters when longer than 12. English comes back in lower case.
QString normalizeQuery(const QString &raw);

// True when the text holds a CJK Unified Ideograph (U+4E00..U+9FFF).
bool containsCjk(const QString &text);

} // namespace pelorin
