#include "capture/ocr/paddlepipeline.h"

#include <QFile>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace pelorin {

std::vector<float> toChwTensor(const QImage &image, int width, int height, const ChannelNormalisation &norm)
{
    if (width <= 0 || height <= 0)
        return {};
    QImage rgb;
    if (image.isNull()) {
        rgb = QImage(width, height, QImage::Format_RGB888);
        rgb.fill(Qt::black);
    } else {
        rgb = image.convertToFormat(QImage::Format_RGB888)
                  .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const std::size_t plane = std::size_t(width) * std::size_t(height);
    std::vector<float> tensor(3 * plane);
    for (int y = 0; y < height; ++y) {
        const uchar *row = rgb.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
            for (int c = 0; c < 3; ++c)
                tensor[std::size_t(c) * plane + at] = (float(row[3 * x + c]) - norm.mean[c]) * norm.scale[c];
        }
    }
    return tensor;
}

namespace {

int alignDetectionSide(int side)
{
    side -= side % kDetectionAlign;
    return std::max(side, kDetectionAlign);
}

} // namespace

QSize detectionInputSize(QSize imageSize)
{
    int w = std::max(0, imageSize.width());
    int h = std::max(0, imageSize.height());
    const int longer = std::max(w, h);
    if (longer > kDetectionLimit) {
        const float ratio = float(kDetectionLimit) / float(longer);
        w = int(float(w) * ratio);
        h = int(float(h) * ratio);
    }
    return {alignDetectionSide(w), alignDetectionSide(h)};
}

QList<TextComponent> findTextComponents(const float *probabilities, int width, int height)
{
    QList<TextComponent> components;
    if (!probabilities || width <= 0 || height <= 0)
        return components;
    const std::size_t total = std::size_t(width) * std::size_t(height);
    // 0: background or already labelled, 1: text not yet labelled.
    std::vector<unsigned char> pending(total);
    for (std::size_t i = 0; i < total; ++i)
        pending[i] = probabilities[i] > kBinaryThreshold ? 1 : 0;

    // A pixel is marked when pushed, so the stack never holds more than the map's pixel count.
    std::vector<std::size_t> stack;
    for (std::size_t seed = 0; seed < total; ++seed) {
        if (!pending[seed])
            continue;
        TextComponent c;
        c.minX = c.maxX = int(seed % std::size_t(width));
        c.minY = c.maxY = int(seed / std::size_t(width));
        pending[seed] = 0;
        stack.push_back(seed);
        while (!stack.empty()) {
            const std::size_t at = stack.back();
            stack.pop_back();
            const int x = int(at % std::size_t(width));
            const int y = int(at / std::size_t(width));
            c.minX = std::min(c.minX, x);
            c.maxX = std::max(c.maxX, x);
            c.minY = std::min(c.minY, y);
            c.maxY = std::max(c.maxY, y);
            c.scoreSum += probabilities[at];
            ++c.pixelCount;
            const auto visit = [&](std::size_t next) {
                if (pending[next]) {
                    pending[next] = 0;
                    stack.push_back(next);
                }
            };
            if (x > 0)
                visit(at - 1);
            if (x + 1 < width)
                visit(at + 1);
            if (y > 0)
                visit(at - std::size_t(width));
            if (y + 1 < height)
                visit(at + std::size_t(width));
        }
        components.append(c);
    }
    return components;
}

TextBox componentToBox(const TextComponent &component, QSize inputSize, QSize imageSize)
{
    if (component.pixelCount < kMinComponentPixels)
        return {};
    const float score = component.scoreSum / float(component.pixelCount);
    if (score < kMinBoxScore)
        return {};
    if (imageSize.isEmpty() || inputSize.isEmpty())
        return {};

    const float sx = float(inputSize.width()) / float(imageSize.width());
    const float sy = float(inputSize.height()) / float(imageSize.height());
    const float x0 = float(component.minX) / sx;
    const float y0 = float(component.minY) / sy;
    const float x1 = float(component.maxX + 1) / sx;
    const float y1 = float(component.maxY + 1) / sy;

    // Detected regions hug the glyph cores; growing them about the centre takes in the full
    // strokes the recogniser needs.
    const float cx = (x0 + x1) * 0.5f;
    const float cy = (y0 + y1) * 0.5f;
    const float halfWidth = (x1 - x0) * kBoxEnlargement * 0.5f;
    const float halfHeight = (y1 - y0) * kBoxEnlargement * 0.5f;
    const float left = cx - halfWidth;
    const float top = cy - halfHeight;
    const float right = cx + halfWidth;
    const float bottom = cy + halfHeight;
    const QRect grown(int(std::floor(left)), int(std::floor(top)), int(std::ceil(right - left)),
                      int(std::ceil(bottom - top)));
    const QRect clipped = grown.intersected(QRect(QPoint(0, 0), imageSize));
    if (clipped.width() < kMinBoxSide || clipped.height() < kMinBoxSide)
        return {};
    return {clipped, score};
}

QList<TextBox> boxesFromComponents(const QList<TextComponent> &components, QSize inputSize, QSize imageSize)
{
    QList<TextBox> boxes;
    for (const TextComponent &component : components) {
        const TextBox box = componentToBox(component, inputSize, imageSize);
        if (!box.rect.isNull())
            boxes.append(box);
    }
    return boxes;
}

void sortIntoReadingOrder(QList<TextBox> &boxes)
{
    // A total order first (top, then left), so std::sort gets a strict weak ordering.
    std::sort(boxes.begin(), boxes.end(), [](const TextBox &a, const TextBox &b) {
        if (a.rect.top() != b.rect.top())
            return a.rect.top() < b.rect.top();
        return a.rect.left() < b.rect.left();
    });
    auto lineStart = boxes.begin();
    while (lineStart != boxes.end()) {
        const int lineTop = lineStart->rect.top();
        auto lineEnd = std::find_if(lineStart, boxes.end(), [lineTop](const TextBox &box) {
            return box.rect.top() - lineTop >= kSameLineTopDelta;
        });
        std::stable_sort(lineStart, lineEnd,
                         [](const TextBox &a, const TextBox &b) { return a.rect.left() < b.rect.left(); });
        lineStart = lineEnd;
    }
}

QList<TextBox> mergeIntoLines(const QList<TextBox> &boxes)
{
    if (boxes.size() < 2)
        return boxes;
    QList<TextBox> lines;
    TextBox current = boxes.first();
    for (qsizetype i = 1; i < boxes.size(); ++i) {
        const TextBox &next = boxes.at(i);
        const int d = std::abs(current.rect.center().y() - next.rect.center().y());
        const int hmax = std::max(current.rect.height(), next.rect.height());
        const int gap = next.rect.left() - current.rect.right();
        if (d <= std::max(8, hmax / 2) && gap >= -6 && gap <= std::max(18, hmax)) {
            current.rect = current.rect.united(next.rect);
            current.score = std::max(current.score, next.score);
            continue;
        }
        lines.append(current);
        current = next;
    }
    lines.append(current);
    return lines;
}

QList<TextBox> textLinesFromMap(const float *probabilities, int mapWidth, int mapHeight, QSize inputSize,
                                QSize imageSize)
{
    QList<TextBox> boxes =
        boxesFromComponents(findTextComponents(probabilities, mapWidth, mapHeight), inputSize, imageSize);
    sortIntoReadingOrder(boxes);
    return mergeIntoLines(boxes);
}

std::vector<float> detectionInput(const QImage &image, QSize *size)
{
    const QSize input = detectionInputSize(image.size());
    if (size)
        *size = input;
    return toChwTensor(image, input.width(), input.height(), kDetectionNormalisation);
}

std::vector<float> classifierInput(const QImage &line)
{
    return toChwTensor(line, kClassifierWidth, kLineHeight, kLineNormalisation);
}

std::vector<float> recognitionInput(const QImage &line, int *width)
{
    const int w = recognitionInputWidth(line.size());
    if (width)
        *width = w;
    return toChwTensor(line, w, kLineHeight, kLineNormalisation);
}

bool classifierSaysTurned(const float *scores, std::size_t count)
{
    if (!scores || count < 2)
        return false;
    const float upright = scores[0];
    const float turned = scores[1];
    return turned > upright && turned >= kTurnedMinProbability;
}

QImage turnedHalfway(const QImage &image)
{
    return image.transformed(QTransform().rotate(180), Qt::FastTransformation);
}

int recognitionInputWidth(QSize lineSize)
{
    const float width = (float(kLineHeight) / float(std::max(1, lineSize.height()))) * float(lineSize.width());
    // Clamp before converting: a very wide line would overflow int.
    if (!(width >= float(kMinRecognitionWidth)))
        return kMinRecognitionWidth;
    if (width >= float(kMaxRecognitionWidth))
        return kMaxRecognitionWidth;
    return std::clamp(int(width), kMinRecognitionWidth, kMaxRecognitionWidth);
}

QString ctcDecode(const float *scores, int steps, int classes, const QList<QByteArray> &keys)
{
    QString text;
    if (!scores || steps <= 0 || classes <= 0)
        return text;
    int previous = -1;
    for (int t = 0; t < steps; ++t) {
        int best = 0;
        if (classes >= 2) {
            const float *row = scores + std::size_t(t) * std::size_t(classes);
            best = int(std::max_element(row, row + classes) - row);
        }
        if (best > 0 && best < keys.size() && (t == 0 || best != previous))
            text += QString::fromUtf8(keys.at(best));
        previous = best;
    }
    return text;
}

bool loadKeyList(const QString &path, QList<QByteArray> *keys)
{
    if (keys)
        keys->clear();
    QFile file(path);
    if (!keys || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    keys->append(QByteArrayLiteral("#"));
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        keys->append(line);
    }
    keys->append(QByteArrayLiteral(" "));
    return true;
}

} // namespace pelorin
