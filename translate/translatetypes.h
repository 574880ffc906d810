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

// Who asked: the caller names each request, and every partial answer and the final answer to
// it carry that name back, so answers are routed by it and a running request is stopped by it.
// 0 names no request.
using RequestId = quint64;

// A name no other request of this process has had.
RequestId newRequestId();

struct TranslateRequest
{
    QString text;                     // as the caller has it; engines trim it
    int sourceLang = Language::Auto;
    int targetLang = Language::Auto;
    int style = TranslateStyle::General;
    QString glossary;                 // term-base block for this text, or empty
    RequestId id = 0;
};

// ok with non-empty text and empty error, or not ok with empty text and a Chinese error.
struct TranslateResult
{
    bool ok = false;
    QString text;
    QString error;
    RequestId requestId = 0;          // the id of the request this answers
    bool cutShort = false;            // ok, but ended at the token limit: the answer may be incomplete

    static TranslateResult success(const QString &text) { return {true, text, {}}; }
    static TranslateResult failure(const QString &error) { return {false, {}, error}; }
};

// Registers both types by their qualified names, for queued signals.
void registerTranslateMetaTypes();

} // namespace pelorin

Q_DECLARE_METATYPE(pelorin::TranslateRequest)
Q_DECLARE_METATYPE(pelorin::TranslateResult)
