#include "capture/ocr/paddlepipeline.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

using namespace pelorin;

namespace {

// A probability map drawn as text: '#' is 0.9, '+' is exactly the threshold (not text), others 0.
struct DrawnMap
{
    int width = 0;
    int height = 0;
    std::vector<float> values;
};

DrawnMap drawMap(const QStringList &rows)
{
    DrawnMap map;
    map.height = int(rows.size());
    map.width = rows.isEmpty() ? 0 : int(rows.first().size());
    for (const QString &row : rows) {
        for (QChar ch : row)
            map.values.push_back(ch == u'#' ? 0.9f : ch == u'+' ? 0.25f : 0.0f);
    }
    return map;
}

TextComponent component(int minX, int minY, int maxX, int maxY, float meanScore, int pixels)
{
    return {minX, minY, maxX, maxY, meanScore * float(pixels), pixels};
}

TextBox box(int x, int y, int w, int h, float score = 0.8f)
{
    return {QRect(x, y, w, h), score};
}

// One-hot scores for a sequence of class indices.
std::vector<float> oneHot(const QList<int> &indices, int classes)
{
    std::vector<float> scores(std::size_t(indices.size()) * std::size_t(classes), 0.0f);
    for (qsizetype t = 0; t < indices.size(); ++t)
        scores[std::size_t(t) * std::size_t(classes) + std::size_t(indices.at(t))] = 1.0f;
    return scores;
}

QList<QByteArray> smallKeys()
{
    return {"#", "a", "b", "c", QByteArray("你"), " "};
}

} // namespace

class TestPaddlePipeline : public QObject
{
    Q_OBJECT

private slots:
    void detectionSize_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("input");
        QTest::addColumn<float>("enlargement");
        QTest::newRow("2000x1000 halves to the limit") << QSize(2000, 1000) << QSize(960, 480) << 1.0f;
        QTest::newRow("1920x1080 rounds up to 32") << QSize(1920, 1080) << QSize(960, 544) << 1.0f;
        QTest::newRow("portrait") << QSize(1000, 2000) << QSize(480, 960) << 1.0f;
        QTest::newRow("961x100 just over the limit") << QSize(961, 100) << QSize(960, 128) << 1.0f;
        QTest::newRow("960 stays") << QSize(960, 640) << QSize(960, 640) << 1.0f;
        // Rounding down made a 50-pixel capture 32 high: its text lost a third of its height.
        QTest::newRow("527x50 rounds up") << QSize(527, 50) << QSize(544, 64) << 1.0f;
        QTest::newRow("100x40 rounds up") << QSize(100, 40) << QSize(128, 64) << 1.0f;
        QTest::newRow("30x10 raised to 32") << QSize(30, 10) << QSize(32, 32) << 1.0f;
        QTest::newRow("1x1") << QSize(1, 1) << QSize(32, 32) << 1.0f;
        QTest::newRow("20000x20000") << QSize(20000, 20000) << QSize(960, 960) << 1.0f;
        QTest::newRow("enlarged twice") << QSize(300, 50) << QSize(608, 128) << 2.0f;
        QTest::newRow("enlargement capped at 3") << QSize(100, 40) << QSize(320, 128) << 5.0f;
        QTest::newRow("never below 1") << QSize(100, 40) << QSize(128, 64) << 0.5f;
        QTest::newRow("enlarged within the limit") << QSize(800, 100) << QSize(960, 128) << 2.0f;
    }
    void detectionSize()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, input);
        QFETCH(float, enlargement);
        QCOMPARE(detectionInputSize(image, enlargement), input);
    }

    void tensorOfKnownPixels()
    {
        QImage image(2, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgb(0, 0, 0));
        image.setPixel(1, 0, qRgb(255, 0, 128));

        const std::vector<float> det = toChwTensor(image, 2, 1, kDetectionNormalisation);
        QCOMPARE(det.size(), std::size_t(6));
        // Planes R, G, B; within a plane row by row.
        QCOMPARE(det[1], (255.0f - 123.675f) * 0.017124753f);
        QCOMPARE(det[3], (0.0f - 116.28f) * 0.017507002f);
        QCOMPARE(det[5], (128.0f - 103.53f) * 0.017429195f);
        QCOMPARE(det[0], -123.675f * 0.017124753f);

        const std::vector<float> line = toChwTensor(image, 2, 1, kLineNormalisation);
        QCOMPARE(line[1], (255.0f - 127.5f) * 0.007843138f);
        QVERIFY(std::abs(line[3] + 1.0f) < 1e-6f);
        QVERIFY(std::abs(line[5] - 0.0039216f) < 1e-5f);
    }

    void tensorScalesIgnoringAspect()
    {
        QImage image(50, 10, QImage::Format_RGB32);
        image.fill(qRgb(10, 20, 30));
        const std::vector<float> tensor = toChwTensor(image, kClassifierWidth, kLineHeight, kLineNormalisation);
        QCOMPARE(tensor.size(), std::size_t(3 * 192 * 48));
        const std::size_t plane = 192 * 48;
        for (int c = 0; c < 3; ++c) {
            const float expected = (float(10 * (c + 1)) - 127.5f) * 0.007843138f;
            QCOMPARE(tensor[c * plane], expected);
            QCOMPARE(tensor[c * plane + plane - 1], expected);
        }
        QCOMPARE(toChwTensor(QImage(), 4, 2, kLineNormalisation).size(), std::size_t(24));
        QVERIFY(toChwTensor(image, 0, 48, kLineNormalisation).empty());
    }

    void modelInputs()
    {
        QImage page(1920, 1080, QImage::Format_RGB32);
        page.fill(Qt::white);
        QSize detSize;
        QCOMPARE(detectionInput(page, &detSize).size(), std::size_t(3 * 960 * 544));
        QCOMPARE(detSize, QSize(960, 544));

        QImage line(200, 24, QImage::Format_RGB32);
        line.fill(Qt::white);
        const std::vector<float> cls = classifierInput(line);
        QCOMPARE(cls.size(), std::size_t(3 * 192 * 48));
        QCOMPARE(cls.front(), (255.0f - 127.5f) * 0.007843138f);
        int recWidth = 0;
        QCOMPARE(recognitionInput(line, &recWidth).size(), std::size_t(3 * 48 * 400));
        QCOMPARE(recWidth, 400);
    }

    void labelling_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<QRect>>("bounds");
        QTest::addColumn<QList<int>>("pixels");
        QTest::newRow("two blobs") << QStringList{"##...", "##..#", "....#"}
                                   << QList<QRect>{QRect(QPoint(0, 0), QPoint(1, 1)), QRect(QPoint(4, 1), QPoint(4, 2))}
                                   << QList<int>{4, 2};
        QTest::newRow("diagonal touch is two") << QStringList{"#.", ".#"}
                                               << QList<QRect>{QRect(0, 0, 1, 1), QRect(1, 1, 1, 1)}
                                               << QList<int>{1, 1};
        QTest::newRow("U shape is one, found at its first pixel")
            << QStringList{"#.#", "#.#", "###"} << QList<QRect>{QRect(0, 0, 3, 3)} << QList<int>{7};
        QTest::newRow("threshold is strict") << QStringList{"+++", "+#+"} << QList<QRect>{QRect(1, 1, 1, 1)}
                                             << QList<int>{1};
        QTest::newRow("scan order is by rows")
            << QStringList{"....#", "#....", "#...."}
            << QList<QRect>{QRect(4, 0, 1, 1), QRect(0, 1, 1, 2)} << QList<int>{1, 2};
        QTest::newRow("nothing") << QStringList{"...", "..."} << QList<QRect>{} << QList<int>{};
    }
    void labelling()
    {
        QFETCH(QStringList, rows);
        QFETCH(QList<QRect>, bounds);
        QFETCH(QList<int>, pixels);
        const DrawnMap map = drawMap(rows);
        const QList<TextComponent> found = findTextComponents(map.values.data(), map.width, map.height);
        QCOMPARE(found.size(), bounds.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            const TextComponent &c = found.at(i);
            QCOMPARE(QRect(QPoint(c.minX, c.minY), QPoint(c.maxX, c.maxY)), bounds.at(i));
            QCOMPARE(c.pixelCount, pixels.at(i));
            QVERIFY(std::abs(c.scoreSum - 0.9f * float(pixels.at(i))) < 1e-4f);
        }
    }

    void labellingOfAHugeRegion()
    {
        // A single region of four million pixels: a recursive fill would run out of stack here.
        const int side = 2000;
        std::vector<float> map(std::size_t(side) * side, 0.8f);
        // A winding wall makes the fill snake through the whole map.
        for (int x = 1; x < side; x += 4)
            for (int y = 0; y < side - 1; ++y)
                map[std::size_t(x % 8 == 1 ? y : y + 1) * side + x] = 0.0f;
        const QList<TextComponent> found = findTextComponents(map.data(), side, side);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().minX, 0);
        QCOMPARE(found.first().maxX, side - 1);
        QCOMPARE(found.first().maxY, side - 1);
        QCOMPARE(found.first().pixelCount, side * side - (side / 4) * (side - 1));
    }

    void whichRegionsCount_data()
    {
        QTest::addColumn<TextComponent>("component");
        QTest::addColumn<bool>("counts");
        QTest::newRow("7 pixels never") << component(10, 10, 13, 11, 1.0f, 7) << false;
        QTest::newRow("8 pixels at the score limit") << component(10, 10, 13, 11, 0.45f, 8) << true;
        QTest::newRow("score just below 0.45") << component(10, 10, 17, 13, 0.449f, 32) << false;
    }
    void whichRegionsCount()
    {
        QFETCH(TextComponent, component);
        QFETCH(bool, counts);
        QCOMPARE(isTextComponent(component), counts);
    }

    void boxFromComponent_data()
    {
        QTest::addColumn<TextComponent>("component");
        QTest::addColumn<QSize>("input");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRect>("expected");
        const QSize same(320, 128);
        // 100 x 20: grows by 100 * 20 * 1.5 / 240 = 12.5 on every side.
        QTest::newRow("100x20 line grows by 12.5")
            << component(110, 54, 209, 73, 0.9f, 2000) << same << same << QRect(97, 41, 125, 45);
        QTest::newRow("mapped back from a halved input")
            << component(100, 50, 149, 59, 0.9f, 500) << QSize(960, 544) << QSize(1920, 1088)
            << QRect(187, 87, 125, 45);
        QTest::newRow("clipped at the corner")
            << component(0, 0, 39, 9, 0.9f, 400) << same << same << QRect(0, 0, 46, 16);
        QTest::newRow("too thin after clipping") << component(0, 10, 0, 17, 0.9f, 8) << same << same << QRect();
    }
    void boxFromComponent()
    {
        QFETCH(TextComponent, component);
        QFETCH(QSize, input);
        QFETCH(QSize, image);
        QFETCH(QRect, expected);
        const TextBox got = componentToBox(component, input, image);
        QCOMPARE(got.rect, expected);
        if (!expected.isNull())
            QVERIFY(std::abs(got.score - component.scoreSum / float(component.pixelCount)) < 1e-6f);
    }

    void grouping_data()
    {
        QTest::addColumn<QList<TextComponent>>("components");
        QTest::addColumn<QList<QRect>>("lines");
        const TextComponent first = component(0, 0, 49, 9, 0.9f, 400);
        // The detector broke lines into pieces whose grown boxes overlapped, and each piece was read
        // on its own: "Recently op" / "ntly opened files".
        QTest::newRow("overlapping pieces of a line join")
            << QList<TextComponent>{first, component(30, 1, 89, 10, 0.9f, 400)} << QList<QRect>{QRect(0, 0, 90, 11)};
        QTest::newRow("a gap of 1.5 heights joins")
            << QList<TextComponent>{first, component(65, 0, 99, 9, 0.9f, 300)} << QList<QRect>{QRect(0, 0, 100, 10)};
        QTest::newRow("a wider gap stays apart")
            << QList<TextComponent>{first, component(66, 0, 99, 9, 0.9f, 300)}
            << QList<QRect>{QRect(0, 0, 50, 10), QRect(66, 0, 34, 10)};
        QTest::newRow("half the height shared joins")
            << QList<TextComponent>{first, component(55, 5, 99, 14, 0.9f, 300)} << QList<QRect>{QRect(0, 0, 100, 15)};
        QTest::newRow("less shared is the next line")
            << QList<TextComponent>{first, component(55, 6, 99, 15, 0.9f, 300)}
            << QList<QRect>{QRect(0, 0, 50, 10), QRect(55, 6, 45, 10)};
        QTest::newRow("lines of a paragraph stay apart")
            << QList<TextComponent>{first, component(0, 16, 79, 25, 0.9f, 500)}
            << QList<QRect>{QRect(0, 0, 50, 10), QRect(0, 16, 80, 10)};
        QTest::newRow("a chain joins, in the order of its first piece")
            << QList<TextComponent>{component(0, 20, 29, 29, 0.9f, 200), first, component(40, 21, 69, 30, 0.9f, 200),
                                    component(80, 20, 99, 29, 0.9f, 150)}
            << QList<QRect>{QRect(0, 20, 100, 11), QRect(0, 0, 50, 10)};
        // A large figure beside a two-line caption: each caption line shares more than half its
        // height with the figure, yet the three are three lines.
        QTest::newRow("a tall piece does not chain the lines beside it")
            << QList<TextComponent>{component(0, 0, 39, 25, 0.9f, 900), component(45, 2, 99, 11, 0.9f, 400),
                                    component(45, 15, 94, 24, 0.9f, 400)}
            << QList<QRect>{QRect(0, 0, 40, 26), QRect(45, 2, 55, 10), QRect(45, 15, 50, 10)};
        QTest::newRow("pieces of different heights stay apart")
            << QList<TextComponent>{first, component(52, 0, 79, 20, 0.9f, 400)}
            << QList<QRect>{QRect(0, 0, 50, 10), QRect(52, 0, 28, 21)};
        QTest::newRow("specks and weak regions are left out")
            << QList<TextComponent>{first, component(52, 0, 53, 2, 1.0f, 6), component(0, 30, 49, 39, 0.3f, 400)}
            << QList<QRect>{QRect(0, 0, 50, 10)};
    }
    void grouping()
    {
        QFETCH(QList<TextComponent>, components);
        QFETCH(QList<QRect>, lines);
        const QList<TextComponent> grouped = groupIntoLines(components);
        QList<QRect> got;
        for (const TextComponent &c : grouped)
            got.append(QRect(QPoint(c.minX, c.minY), QPoint(c.maxX, c.maxY)));
        QCOMPARE(got, lines);
        int pixels = 0;
        for (const TextComponent &c : components)
            pixels += isTextComponent(c) ? c.pixelCount : 0;
        int grouppedPixels = 0;
        for (const TextComponent &c : grouped)
            grouppedPixels += c.pixelCount;
        QCOMPARE(grouppedPixels, pixels);
    }

    void enlargementForSmallText_data()
    {
        QTest::addColumn<QList<int>>("heights");
        QTest::addColumn<float>("enlargement");
        QTest::newRow("no lines") << QList<int>{} << 1.0f;
        QTest::newRow("tall enough") << QList<int>{10, 12} << 1.0f;
        QTest::newRow("half as high") << QList<int>{5} << 2.0f;
        QTest::newRow("median of the lines") << QList<int>{4, 5, 20} << 2.0f;
        QTest::newRow("at most 3") << QList<int>{2, 2} << 3.0f;
    }
    void enlargementForSmallText()
    {
        QFETCH(QList<int>, heights);
        QFETCH(float, enlargement);
        QList<TextComponent> lines;
        for (int h : heights)
            lines.append(component(0, 0, 99, h - 1, 0.9f, 100 * h));
        QCOMPARE(detectionEnlargement(lines), enlargement);
    }

    void boxesKeepLineOrder()
    {
        const QSize size(320, 128);
        const QList<TextBox> boxes = boxesFromComponents(
            {component(200, 10, 249, 19, 0.9f, 500), component(0, 0, 5, 0, 1.0f, 6), component(10, 60, 59, 69, 0.7f, 500)},
            size, size);
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(0).rect.center().x(), 224);
        QCOMPARE(boxes.at(1).rect, QRect(3, 53, 63, 23));
    }

    void linesFromAMap()
    {
        // Two words on one line 8 map pixels apart, a second line below, and a 7-pixel speck.
        QStringList rows(40, QString(64, u'.'));
        const auto fill = [&rows](int x0, int y0, int x1, int y1) {
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    rows[y][x] = u'#';
        };
        fill(4, 4, 19, 9);
        fill(28, 4, 43, 9);
        fill(4, 24, 27, 29);
        fill(60, 36, 62, 37);
        rows[38][60] = u'#';
        const DrawnMap map = drawMap(rows);
        const QSize size(64, 40);
        const QList<TextBox> lines = textLinesFromMap(map.values.data(), map.width, map.height, size, size);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).rect, QRect(0, 0, 48, 14));
        QCOMPARE(lines.at(1).rect, QRect(0, 20, 32, 14));
    }

    void readingOrder_data()
    {
        QTest::addColumn<QList<TextBox>>("boxes");
        QTest::addColumn<QList<int>>("lefts");
        QTest::newRow("lines top to bottom") << QList<TextBox>{box(5, 80, 10, 10), box(50, 40, 10, 10), box(5, 0, 10, 10)}
                                             << QList<int>{5, 50, 5};
        QTest::newRow("same line left to right")
            << QList<TextBox>{box(90, 4, 10, 10), box(10, 10, 10, 10), box(50, 0, 10, 10)} << QList<int>{10, 50, 90};
        QTest::newRow("11 pixels apart is the next line")
            << QList<TextBox>{box(10, 11, 10, 10), box(90, 0, 10, 10)} << QList<int>{90, 10};
        // Tops 0, 8, 16: each pair within 11 compares by left, yet 0 and 16 compare by top.
        QTest::newRow("a chain of close tops")
            << QList<TextBox>{box(10, 16, 5, 5), box(20, 8, 5, 5), box(30, 0, 5, 5)} << QList<int>{20, 30, 10};
    }
    void readingOrder()
    {
        QFETCH(QList<TextBox>, boxes);
        QFETCH(QList<int>, lefts);
        sortIntoReadingOrder(boxes);
        QList<int> got;
        for (const TextBox &b : boxes)
            got.append(b.rect.left());
        QCOMPARE(got, lefts);
    }

    void readingOrderOfRandomBoxesIsValid()
    {
        // Crowded boxes make long chains of close tops, on which a sort with the pairwise rule
        // would read out of bounds.
        QRandomGenerator random(12);
        for (int round = 0; round < 50; ++round) {
            QList<TextBox> boxes;
            const int count = 50 + int(random.bounded(400));
            for (int i = 0; i < count; ++i)
                boxes.append(box(int(random.bounded(300)), int(random.bounded(120)), 5, 5));
            QList<TextBox> sorted = boxes;
            sortIntoReadingOrder(sorted);
            QCOMPARE(sorted.size(), boxes.size());
            const auto key = [](const TextBox &b) { return std::pair(b.rect.top(), b.rect.left()); };
            std::vector<std::pair<int, int>> before, after;
            for (const TextBox &b : boxes)
                before.push_back(key(b));
            for (const TextBox &b : sorted)
                after.push_back(key(b));
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            QVERIFY(before == after);
            bool higherReadLater = false;
            bool lineGoesLeft = false;
            for (qsizetype i = 0; i < sorted.size(); ++i) {
                for (qsizetype j = i + 1; j < sorted.size(); ++j)
                    higherReadLater |= sorted.at(j).rect.top() <= sorted.at(i).rect.top() - kSameLineTopDelta;
                if (i + 1 < sorted.size() && sorted.at(i + 1).rect.top() <= sorted.at(i).rect.top())
                    lineGoesLeft |= sorted.at(i + 1).rect.left() < sorted.at(i).rect.left();
            }
            QVERIFY2(!higherReadLater, "a box 11 or more pixels higher is read later");
            QVERIFY2(!lineGoesLeft, "within a line the boxes go left to right");
        }
    }

    void classifierDecision_data()
    {
        QTest::addColumn<QList<float>>("scores");
        QTest::addColumn<bool>("turned");
        QTest::newRow("sure it is turned") << QList<float>{0.05f, 0.95f} << true;
        QTest::newRow("exactly 0.9") << QList<float>{0.1f, 0.9f} << true;
        QTest::newRow("just below 0.9") << QList<float>{0.11f, 0.89f} << false;
        QTest::newRow("upright") << QList<float>{0.97f, 0.03f} << false;
        QTest::newRow("p1 not above p0") << QList<float>{0.95f, 0.95f} << false;
        QTest::newRow("one value") << QList<float>{0.95f} << false;
    }
    void classifierDecision()
    {
        QFETCH(QList<float>, scores);
        QFETCH(bool, turned);
        QCOMPARE(classifierSaysTurned(scores.constData(), std::size_t(scores.size())), turned);
    }

    void turningHalfway()
    {
        QImage image(2, 2, QImage::Format_RGB32);
        image.setPixel(0, 0, qRgb(255, 0, 0));
        image.setPixel(1, 0, qRgb(0, 255, 0));
        image.setPixel(0, 1, qRgb(0, 0, 255));
        image.setPixel(1, 1, qRgb(255, 255, 255));
        const QImage turned = turnedHalfway(image);
        QCOMPARE(turned.size(), image.size());
        QCOMPARE(turned.pixel(0, 0), image.pixel(1, 1));
        QCOMPARE(turned.pixel(1, 0), image.pixel(0, 1));
    }

    void recognitionWidth_data()
    {
        QTest::addColumn<QSize>("line");
        QTest::addColumn<int>("width");
        QTest::newRow("height 48 keeps width") << QSize(100, 48) << 100;
        QTest::newRow("scaled up") << QSize(160, 32) << 240;
        QTest::newRow("truncated") << QSize(100, 96) << 50;
        QTest::newRow("at the lower bound") << QSize(8, 48) << 8;
        QTest::newRow("just above the lower bound") << QSize(9, 48) << 9;
        QTest::newRow("below the lower bound") << QSize(10, 480) << 8;
        QTest::newRow("at the upper bound") << QSize(3200, 48) << 3200;
        QTest::newRow("above the upper bound") << QSize(3201, 48) << 3200;
        QTest::newRow("zero height counts as 1") << QSize(7, 0) << 336;
        QTest::newRow("empty") << QSize(0, 0) << 8;
        QTest::newRow("huge") << QSize(2000000000, 1) << 3200;
    }
    void recognitionWidth()
    {
        QFETCH(QSize, line);
        QFETCH(int, width);
        QCOMPARE(recognitionInputWidth(line), width);
    }

    void ctc_data()
    {
        QTest::addColumn<QList<int>>("indices");
        QTest::addColumn<int>("classes");
        QTest::addColumn<QString>("text");
        QTest::newRow("aa-ab") << QList<int>{1, 1, 0, 1, 2} << 6 << "aab";
        QTest::newRow("repeat across a blank") << QList<int>{1, 0, 1} << 6 << "aa";
        QTest::newRow("repeats collapse") << QList<int>{3, 3, 3, 2, 2} << 6 << "cb";
        QTest::newRow("blanks only") << QList<int>{0, 0, 0} << 6 << "";
        QTest::newRow("space and CJK") << QList<int>{4, 5, 5, 1} << 6 << QString::fromUtf8("你 a");
        QTest::newRow("beyond the keys skipped but remembered") << QList<int>{1, 7, 1, 7, 7} << 8 << "aa";
        QTest::newRow("no steps") << QList<int>{} << 6 << "";
    }
    void ctc()
    {
        QFETCH(QList<int>, indices);
        QFETCH(int, classes);
        QFETCH(QString, text);
        const std::vector<float> scores = oneHot(indices, classes);
        QCOMPARE(ctcDecode(scores.data(), int(indices.size()), classes, smallKeys()), text);
    }

    void ctcTiesAndSingleClass()
    {
        // Ties go to the first index, here the blank.
        const std::vector<float> tied{0.5f, 0.5f, 0.0f, 0.2f, 0.7f, 0.7f};
        QCOMPARE(ctcDecode(tied.data(), 2, 3, smallKeys()), QStringLiteral("a"));
        const std::vector<float> single{0.9f, 0.9f};
        QCOMPARE(ctcDecode(single.data(), 2, 1, smallKeys()), QString());
    }

    void ctcConfidence()
    {
        // Steps: a (0.9), a again (collapsed), blank (0.8), b (0.6): the mean of 0.9 and 0.6.
        const std::vector<float> scores{0.05f, 0.9f, 0.05f, 0.1f, 0.8f, 0.1f,
                                        0.8f,  0.1f, 0.1f,  0.2f, 0.2f, 0.6f};
        float confidence = -1.0f;
        QCOMPARE(ctcDecode(scores.data(), 4, 3, smallKeys(), &confidence), QStringLiteral("ab"));
        QVERIFY(std::abs(confidence - 0.75f) < 1e-6f);
        const std::vector<float> blanks{0.9f, 0.1f, 0.0f};
        QCOMPARE(ctcDecode(blanks.data(), 1, 3, smallKeys(), &confidence), QString());
        QCOMPARE(confidence, 0.0f);
    }

    void keyList_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QByteArray>>("keys");
        const QList<QByteArray> ab{"#", "a", QByteArray("好"), " "};
        QTest::newRow("final line break") << QByteArray("a\n好\n") << ab;
        QTest::newRow("no final line break") << QByteArray("a\n好") << ab;
        QTest::newRow("CRLF") << QByteArray("a\r\n好\r\n") << ab;
        QTest::newRow("CRLF without final break") << QByteArray("a\r\n好") << ab;
        QTest::newRow("stray CRs at the end") << QByteArray("a\r\r\n好\n") << ab;
        QTest::newRow("empty line kept") << QByteArray("a\n\nb\n") << QList<QByteArray>{"#", "a", "", "b", " "};
        QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{"#", " "};
    }
    void keyList()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, keys);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keys.txt"));
        QVERIFY(test::writeFile(path, content));
        QList<QByteArray> got{"stale"};
        QVERIFY(loadKeyList(path, &got));
        QCOMPARE(got, keys);
    }

    void keyListMissing()
    {
        QList<QByteArray> got{"stale"};
        QVERIFY(!loadKeyList(QStringLiteral("/nonexistent/keys.txt"), &got));
        QVERIFY(got.isEmpty());
    }

    void realKeyList()
    {
        const QString path = QStringLiteral(PELORIN_TEST_MODELS_DIR "/ocr/ppocr_keys_v1.txt");
        if (!QFile::exists(path))
            QSKIP("the PP-OCRv4 key file is not installed");
        QList<QByteArray> keys;
        QVERIFY(loadKeyList(path, &keys));
        // 6623 lines, the last without a line break, between the blank and the space.
        QCOMPARE(keys.size(), 6625);
        QCOMPARE(keys.at(0), QByteArray("#"));
        QCOMPARE(keys.at(1), QByteArray("'"));
        QCOMPARE(QString::fromUtf8(keys.at(2)), QStringLiteral("疗"));
        QCOMPARE(keys.last(), QByteArray(" "));
        for (const QByteArray &key : keys)
            QVERIFY(!key.contains('\n') && !key.contains('\r'));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestPaddlePipeline)
#include "tst_paddlepipeline.moc"
