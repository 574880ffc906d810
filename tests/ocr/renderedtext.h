#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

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
