#include "translate/piecewisetranslation.h"

#include <QRegularExpression>

#include <algorithm>

namespace pelorin {
namespace {

// A part of the text that is never cut further, with the separator after it.
struct Unit
{
    QString text;
    QString separatorAfter;
    int tokens = 0;
};

// Splits at every match of the pattern, keeping each match as the separator of the part before it.
// An empty match inside the text is a cut with no separator.
QList<TextPiece> splitKeeping(const QString &text, const QRegularExpression &pattern)
{
    QList<TextPiece> parts;
    qsizetype start = 0;
    for (QRegularExpressionMatchIterator it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedEnd() == text.size() || m.capturedStart() <= start)
            continue;
        parts.append({text.mid(start, m.capturedStart() - start), m.captured()});
        start = m.capturedEnd();
    }
    parts.append({text.mid(start), QString()});
    return parts;
}

const QRegularExpression &paragraphBreaks()
{
    static const QRegularExpression pattern(QStringLiteral("\\n[ \\t\\r\\f\\v]*\\n\\s*"));
    return pattern;
}

const QRegularExpression &lineBreaks()
{
    static const QRegularExpression pattern(QStringLiteral("\\n\\s*"));
    return pattern;
}

// After a sentence end: Chinese ones need no space, Latin ones are followed by white space.
const QRegularExpression &sentenceEnds()
{
    static const QRegularExpression pattern(QStringLiteral("(?<=[。！？；…])\\s*|(?<=[.!?;])\\s+"));
    return pattern;
}

QString tooLongMessage(const QString &sentence, int maxTokens)
{
    QString start = sentence.simplified().left(20);
    if (sentence.simplified().size() > 20)
        start += QStringLiteral("…");
    return QStringLiteral("有一句超过 %1 个词元，无法在模型上下文内分段翻译：“%2”").arg(maxTokens).arg(start);
}

// Appends the parts of one level as units, cutting the ones too long at the next level.
bool addUnits(const QList<TextPiece> &parts, int level, int maxTokens, const TokenCounter &countTokens,
              QList<Unit> *units, QString *error)
{
    static const QRegularExpression *const levels[] = {&lineBreaks(), &sentenceEnds()};
    for (const TextPiece &part : parts) {
        const int tokens = countTokens(part.text, maxTokens);
        if (tokens < 0) {
            *error = QStringLiteral("模型未加载");
            return false;
        }
        if (tokens <= maxTokens) {
            units->append({part.text, part.separatorAfter, tokens});
            continue;
        }
        if (level >= 2) {
            *error = tooLongMessage(part.text, maxTokens);
            return false;
        }
        QList<TextPiece> smaller = splitKeeping(part.text, *levels[level]);
        smaller.last().separatorAfter = part.separatorAfter;
        if (!addUnits(smaller, level + 1, maxTokens, countTokens, units, error))
            return false;
    }
    return true;
}

bool endsInChinese(const QString &text)
{
    return !text.isEmpty() && text.back().unicode() >= 0x2E80;
}

// The separator between two answers: breaks as they were in the source (without the spaces
// around them), a space between sentences unless the answer before ends in Chinese.
QString joinSeparator(const QString &separator, const QString &answerBefore)
{
    if (separator.contains(QLatin1Char('\n'))) {
        QString breaks = separator;
        breaks.remove(QRegularExpression(QStringLiteral("[^\\n]")));
        return breaks;
    }
    return endsInChinese(answerBefore) ? QString() : QStringLiteral(" ");
}

} // namespace

bool splitIntoPieces(const QString &text, int maxTokens, const TokenCounter &countTokens, QList<TextPiece> *pieces,
                     QString *error)
{
    pieces->clear();
    QString reason;
    QList<Unit> units;
    if (!addUnits(splitKeeping(text.trimmed(), paragraphBreaks()), 0, maxTokens, countTokens, &units, &reason)) {
        if (error)
            *error = reason;
        return false;
    }

    // Consecutive units share a piece while their tokens and the separators between them fit. A
    // unit of nothing but white space would be a request the engine refuses: it only widens the
    // separator it stands in.
    int tokens = 0;
    for (const Unit &unit : std::as_const(units)) {
        if (unit.text.trimmed().isEmpty()) {
            if (!pieces->isEmpty())
                pieces->last().separatorAfter += unit.separatorAfter;
            continue;
        }
        const int seam = pieces->isEmpty() ? 0 : std::max(0, countTokens(pieces->last().separatorAfter, maxTokens));
        if (!pieces->isEmpty() && tokens + seam + unit.tokens <= maxTokens) {
            TextPiece &piece = pieces->last();
            piece.text += piece.separatorAfter + unit.text;
            piece.separatorAfter = unit.separatorAfter;
            tokens += seam + unit.tokens;
            continue;
        }
        pieces->append({unit.text, unit.separatorAfter});
        tokens = unit.tokens;
    }
    if (!pieces->isEmpty())
        pieces->last().separatorAfter.clear();
    return true;
}

TranslateResult translateInPieces(const QString &text, const PieceTranslation &how, int maxTokens, int *pieceCount)
{
    if (pieceCount)
        *pieceCount = 0;
    QList<TextPiece> pieces;
    QString error;
    if (!splitIntoPieces(text, maxTokens, how.countTokens, &pieces, &error))
        return TranslateResult::failure(error);
    if (pieces.isEmpty())
        return TranslateResult::failure(QStringLiteral("没有可翻译的文本"));
    if (pieceCount)
        *pieceCount = int(pieces.size());

    QString joined;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (how.progress && !how.progress(int(i), int(pieces.size())))
            return TranslateResult::failure(QStringLiteral("已取消"));
        const TranslateResult answer = how.translate(how.requestFor(pieces.at(i).text));
        if (!answer.ok) {
            const QString reason = answer.error.isEmpty() ? QStringLiteral("翻译失败") : answer.error;
            if (pieces.size() == 1)
                return TranslateResult::failure(reason);
            return TranslateResult::failure(QStringLiteral("第 %1/%2 段：%3").arg(i + 1).arg(pieces.size()).arg(reason));
        }
        joined += answer.text;
        if (i + 1 < pieces.size())
            joined += joinSeparator(pieces.at(i).separatorAfter, answer.text);
    }
    return TranslateResult::success(joined);
}

} // namespace pelorin
