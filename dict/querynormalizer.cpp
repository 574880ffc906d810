#include "dict/querynormalizer.h"

#include <QRegularExpression>

namespace pelorin {

namespace {

bool enclosedBy(const QString &s, QChar mark)
{
    return s.size() >= 2 && s.startsWith(mark) && s.endsWith(mark);
}

} // namespace

bool containsCjk(const QString &text)
{
    static const QRegularExpression ideograph(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    return ideograph.match(text).hasMatch();
}

QString normalizeQuery(const QString &raw)
{
    static const QRegularExpression edgePunctuation(
        QStringLiteral("^[\\s\\.\\,\\!\\?\\:\\;\\\"\\'\\(\\)\\[\\]\\{\\}]+"
                       "|[\\s\\.\\,\\!\\?\\:\\;\\\"\\'\\(\\)\\[\\]\\{\\}]+$"));
    static const QRegularExpression englishWord(QStringLiteral("[A-Za-z][A-Za-z\\-']*"));

    QString s = raw.trimmed();

    const qsizetype lineFeed = s.indexOf(QLatin1Char('\n'));
    if (lineFeed >= 0)
        s = s.left(lineFeed).trimmed();

    if (enclosedBy(s, QLatin1Char('"')) || enclosedBy(s, QLatin1Char('\'')))
        s = s.mid(1, s.size() - 2).trimmed();

    s.remove(edgePunctuation);

    if (containsCjk(s))
        return s.size() > 12 ? s.left(8) : s;

    // A phrase is looked up by its first English word, unless it is barely longer than that word
    // ("a b" stays whole, "go on" becomes "go").
    const QRegularExpressionMatch word = englishWord.match(s);
    if (word.hasMatch() && s.contains(QLatin1Char(' ')) && word.capturedLength() + 2 < s.size())
        return word.captured().toLower();
    return s.toLower();
}

} // namespace pelorin
