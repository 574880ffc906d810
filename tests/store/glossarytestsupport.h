#pragma once

// What the glossary tests compare against, and what they feed it.

#include "store/termentry.h"

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace pelorin::test {

// The glossary as it was computed before the terms were indexed: every term searched for on its
// own with QString::indexOf. Slow (text length times term length, times the number of terms)
// but plainly right; the index must give the same text for every list of terms and every text.

inline bool referenceIsWordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

inline bool referenceIsCjkOrPhrase(const QString &term)
{
    return term.contains(QLatin1Char(' ')) || std::any_of(term.begin(), term.end(), [](QChar c) {
               return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff;
           });
}

inline bool referenceOccursAsWord(const QString &term, const QString &text)
{
    const bool checkBefore = referenceIsWordCharacter(term.front());
    const bool checkAfter = referenceIsWordCharacter(term.back());
    for (qsizetype at = text.indexOf(term, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(term, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + term.size();
        const bool startsWord = !checkBefore || at == 0 || !referenceIsWordCharacter(text.at(at - 1));
        const bool endsWord = !checkAfter || end == text.size() || !referenceIsWordCharacter(text.at(end));
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

inline bool referenceTermOccursIn(const QString &term, const QString &text)
{
    if (term.isEmpty())
        return false;
    if (referenceIsCjkOrPhrase(term))
        return text.contains(term, Qt::CaseInsensitive);
    return referenceOccursAsWord(term, text);
}

// The lines of the terms occurring in text, in list order (the store's trimmed-empty check on
// the text is the caller's).
inline QString referenceGlossary(const QList<TermEntry> &terms, const QString &text)
{
    QStringList lines;
    for (const TermEntry &term : terms) {
        if (referenceTermOccursIn(term.source, text))
            lines.append(QStringLiteral("%1 => %2").arg(term.source, term.target));
    }
    return lines.join(QLatin1Char('\n'));
}

inline QString unit(char16_t u)
{
    return QString(QChar(u));
}

// Terms and texts made of a few pieces each, so that terms overlap, nest and repeat, and
// occurrences meet word characters, other letter cases and each other at their edges.
class Generator
{
public:
    Generator(quint32 seed, QStringList pieces) : rng(seed), pieces(std::move(pieces)) {}

    QList<TermEntry> terms(int count)
    {
        static const QStringList known{"C++", ".NET", "Node.js", "API", "api key", "C#", "模型", "_x_"};
        QList<TermEntry> list;
        for (int i = 0; i < count; ++i) {
            const QString source = chance(10) ? known.at(below(known.size())) : pick(1 + below(4));
            list.append({source, QStringLiteral("t%1").arg(i), {}});
        }
        return list;
    }

    // Pieces, with some sources of the terms put in as they are, upper-cased or lower-cased.
    QString text(const QList<TermEntry> &terms, int maxPieces)
    {
        QString text;
        const int count = below(maxPieces + 1);
        for (int i = 0; i < count; ++i) {
            if (!terms.isEmpty() && chance(8)) {
                const QString &source = terms.at(below(terms.size())).source;
                text += chance(3) ? source.toUpper() : chance(2) ? source.toLower() : source;
            } else {
                text += pieces.at(below(pieces.size()));
            }
        }
        return text;
    }

private:
    int below(qsizetype n) { return int(rng.bounded(quint32(n))); }
    bool chance(int oneIn) { return below(oneIn) == 0; }
    QString pick(int count)
    {
        QString s;
        for (int i = 0; i < count; ++i)
            s += pieces.at(below(pieces.size()));
        return s;
    }

    QRandomGenerator rng;
    QStringList pieces;
};

} // namespace pelorin::test
