#pragma once

#include <QString>

namespace pelorin {

// The context worth keeping with a word looked up from a text: the sentence of the text that
// holds the word (the whole text when none does), with its white space collapsed and at most
// 300 characters, cut around the word. Empty when the text is the word itself or does not
// contain it.
QString lookupContext(const QString &lookedUpText, const QString &word);

} // namespace pelorin
