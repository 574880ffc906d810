#pragma once

#include <QString>

namespace pelorin {

// Chinese (0) when the text holds a CJK Unified Ideograph, English (1) otherwise.
int detectLanguage(const QString &text);

// The single user message that asks the model for a translation.
QString buildTranslatePrompt(const QString &text, int sourceLang, int targetLang, int style,
                             const QString &glossary);

// The user message that asks for three example sentences of a word.
QString buildExamplesPrompt(const QString &word, const QString &gloss);

} // namespace pelorin
