#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// One test image and the text drawn on it.
struct Sample
{
    QString category;
    QString name;      // file name without folder, unique in the set
    QString theme;     // "light" or "dark" for screen captures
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
// family: the font, the CJK sans face when empty.
QImage renderLines(const QStringList &lines, int pixelSize, Palette palette, bool upsideDown = false,
                   const QString &family = {});

// The fixed set: Chinese, English and mixed lines, paragraphs, light text on dark, low contrast
// and upside-down lines, at sizes from 14 to 40 pixels; then long sentences, wide paragraphs,
// monospaced figures, addresses and punctuation. Nothing random: the same images each run.
QList<Sample> makeSamples();

// Names of the categories in the order of the table.
QStringList sampleCategories();

// The screen captures bench_ocr_screens wrote into dir: <name>.png with its text in <name>.txt.
// The category is the toolkit that drew the window.
QList<Sample> loadScreenSamples(const QDir &dir);
QStringList screenCategories();
