#pragma once

#include <QMetaType>
#include <QString>

namespace pelorin {

// The answer of a text recognition: ok with non-empty text and empty error, or not ok with empty
// text and a Chinese error for the user.
struct OcrResult
{
    bool ok = false;
    QString text;
    QString error;

    static OcrResult success(const QString &text) { return {true, text, {}}; }
    static OcrResult failure(const QString &error) { return {false, {}, error}; }
};

// Registers the type by its qualified name, for queued signals.
void registerOcrMetaTypes();

} // namespace pelorin

Q_DECLARE_METATYPE(pelorin::OcrResult)
