#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace pelorin::test {

// Dark text on white, one line per entry, in the CJK font the set-up installs.
inline QImage renderText(const QStringList &lines, int pixelSize = 32)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixelSize);
    const int lineHeight = pixelSize * 2;
    QImage image(pixelSize * 20, lineHeight * int(lines.size()) + pixelSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(pixelSize, pixelSize + lineHeight * i + pixelSize, lines.at(i));
    return image;
}

// Lines in the given face and colours on an image as wide as the widest line needs, with a margin
// of one text height and a line pitch of 1.6 heights: long lines stay whole.
inline QImage renderFitted(const QStringList &lines, int pixelSize, const QString &family = QStringLiteral("Noto Sans CJK SC"),
                           const QColor &text = Qt::black, const QColor &background = Qt::white)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    int width = 1;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int pitch = pixelSize * 8 / 5;
    QImage image(width + 2 * pixelSize, pitch * int(lines.size()) + 2 * pixelSize, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(text);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(pixelSize, pixelSize + pitch * i + metrics.ascent(), lines.at(i));
    return image;
}

// Levenshtein distance over code points: how far a reading is from the text drawn.
inline int editDistance(const QString &a, const QString &b)
{
    const QList<uint> s = a.toUcs4();
    const QList<uint> t = b.toUcs4();
    std::vector<int> row(std::size_t(t.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= s.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= t.size(); ++j) {
            const int above = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j - 1)] + 1, diagonal + (s[i - 1] == t[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

inline QImage blankImage()
{
    QImage image(400, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Recognisers differ in the spaces they put between characters; what counts is the characters.
inline QString withoutSpaces(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

} // namespace pelorin::test
