#pragma once

#include <QMetaType>
#include <QString>

namespace pelorin {

// Language codes of requests and of the window's language combo boxes.
namespace Language {
enum : int { Chinese = 0, English = 1, Auto = 2 };
}

// Register of a translation; also the value of the "engine/translateStyle" setting.
namespace TranslateStyle {
enum : int { General = 0, Technical = 1, Business = 2 };
}

struct TranslateRequest
{
    QString text;                     // as the caller has it; engines trim it
    int sourceLang = Language::Auto;
    int targetLang = Language::Auto;
    int style = TranslateStyle::General;
    QString glossary;                 // term-base block for this text, or empty
};

// ok with non-empty text and empty error, or not ok with empty text and a Chinese error.
struct TranslateResult
{
    bool ok = false;
    QString text;
    QString error;

    static TranslateResult success(const QString &text) { return {true, text, {}}; }
    static TranslateResult failure(const QString &error) { return {false, {}, error}; }
};

// Registers both types by their qualified names, for queued signals.
void registerTranslateMetaTypes();

} // namespace pelorin

Q_DECLARE_METATYPE(pelorin::TranslateRequest)
Q_DECLARE_METATYPE(pelorin::TranslateResult)
