#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// One test image and the text drawn on it.
struct Sample
{
    QString category;
    QString name;      // file name without folder, unique in the set
    int pixelSize = 0;
    QStringList lines; // the known text, one entry per drawn line
    QImage image;

    QString truth() const { return lines.join(QLatin1Char('\n')); }
};

struct Palette
{
    QColor text;
    QColor background;
};

// Lines of text in the CJK font the set-up installs, one line under the other with a margin of
// one text height; upsideDown turns the finished image by 180 degrees.
QImage renderLines(const QStringList &lines, int pixelSize, Palette palette, bool upsideDown = false);

// The fixed set: Chinese, English and mixed lines, paragraphs, light text on dark, low contrast
// and upside-down lines, at sizes from 14 to 40 pixels. Nothing random: the same images each run.
QList<Sample> makeSamples();

// Names of the categories in the order of the table.
QStringList sampleCategories();
