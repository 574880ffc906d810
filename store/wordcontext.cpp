#include "store/wordcontext.h"

#include <QRegularExpression>

namespace pelorin {

namespace {

constexpr qsizetype MaxContext = 300;

// Sentences end after these: a Latin stop only where white space and the start of another
// sentence follow ("e.g. this" and "3.5" stay whole), a Chinese one anywhere, and a blank line.
// A single line break is where a page wrapped the text.
const QRegularExpression &sentenceEnd()
{
    static const QRegularExpression end(
        QStringLiteral("(?<=[.!?;])\\s+(?=[\\p{Lu}\\p{Lo}\\p{N}\"'“‘(\\[])|(?<=[。！？；])|\\n\\s*\\n"));
    return end;
}

} // namespace

QString lookupContext(const QString &lookedUpText, const QString &word)
{
    const QString key = word.trimmed();
    const QString text = lookedUpText.trimmed();
    if (key.isEmpty() || text.isEmpty() || !text.contains(key, Qt::CaseInsensitive))
        return {};

    QString sentence = text.simplified();
    for (const QString &part : text.split(sentenceEnd(), Qt::SkipEmptyParts)) {
        if (part.contains(key, Qt::CaseInsensitive)) {
            sentence = part.simplified();
            break;
        }
    }
    if (sentence.compare(key, Qt::CaseInsensitive) == 0)
        return {};
    if (sentence.size() > MaxContext) {
        // Keep the word in view: a window around it.
        const qsizetype at = sentence.indexOf(key, 0, Qt::CaseInsensitive);
        const qsizetype start = qBound<qsizetype>(0, at - (MaxContext - key.size()) / 2, sentence.size() - MaxContext);
        sentence = (start > 0 ? QStringLiteral("…") : QString()) + sentence.mid(start, MaxContext) +
                   (start + MaxContext < sentence.size() ? QStringLiteral("…") : QString());
    }
    return sentence;
}

} // namespace pelorin
