#include "textscore.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

QString withoutSpaces(QString text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.remove(space);
}

bool isCjk(char32_t c)
{
    return QChar::script(c) == QChar::Script_Han || (c >= 0x3000 && c <= 0x303f) || (c >= 0xff00 && c <= 0xffef);
}

// Whitespace runs become one space, and a space beside a CJK character goes: Chinese text is
// written with or without a space before a Latin word, and neither way changes what it says.
QString withWordSpaces(const QString &text)
{
    const QList<uint> chars = text.simplified().toUcs4();
    QList<uint> kept;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const bool space = chars[i] == ' ';
        if (space && ((i > 0 && isCjk(chars[i - 1])) || (i + 1 < chars.size() && isCjk(chars[i + 1]))))
            continue;
        kept.append(chars[i]);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size());
}

} // namespace

TextScore &TextScore::operator+=(const TextScore &other)
{
    truthChars += other.truthChars;
    edits += other.edits;
    spacedChars += other.spacedChars;
    spacedEdits += other.spacedEdits;
    return *this;
}

int editDistance(const QString &a, const QString &b)
{
    const QList<uint> s = a.toUcs4();
    const QList<uint> t = b.toUcs4();
    // One row at a time: the texts are a few hundred characters at most.
    std::vector<int> row(size_t(t.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= s.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= t.size(); ++j) {
            const int above = row[size_t(j)];
            const int substitution = diagonal + (s[i - 1] == t[j - 1] ? 0 : 1);
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, substitution});
            diagonal = above;
        }
    }
    return row.back();
}

TextScore scoreText(const QString &recognised, const QString &truth)
{
    TextScore score;
    const QString truthBare = withoutSpaces(truth);
    const QString truthSpaced = withWordSpaces(truth);
    score.truthChars = int(truthBare.toUcs4().size());
    score.edits = editDistance(withoutSpaces(recognised), truthBare);
    score.spacedChars = int(truthSpaced.toUcs4().size());
    score.spacedEdits = editDistance(withWordSpaces(recognised), truthSpaced);
    return score;
}
