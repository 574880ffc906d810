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

// Up, not down: rounding a 50-pixel-high capture down to 32 squeezed its text to two thirds of its
// height while the width stayed, and the detector broke such lines into pieces.
int alignDetectionSide(int side)
{
    side = (side + kDetectionAlign - 1) / kDetectionAlign * kDetectionAlign;
    return std::max(side, kDetectionAlign);
}

} // namespace

QSize detectionInputSize(QSize imageSize, float enlargement)
{
    const float factor = std::clamp(enlargement, 1.0f, kMaxDetectionEnlargement);
    int w = int(float(std::max(0, imageSize.width())) * factor);
    int h = int(float(std::max(0, imageSize.height())) * factor);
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

bool isTextComponent(const TextComponent &component)
{
    return component.pixelCount >= kMinComponentPixels &&
           component.scoreSum / float(component.pixelCount) >= kMinBoxScore;
}

namespace {

int heightOf(const TextComponent &c) { return c.maxY - c.minY + 1; }

bool onOneLine(const TextComponent &a, const TextComponent &b)
{
    const int overlap = std::min(a.maxY, b.maxY) - std::max(a.minY, b.minY) + 1;
    if (float(overlap) < kSameLineOverlap * float(std::max(heightOf(a), heightOf(b))))
        return false;
    // Negative when they overlap sideways: pieces of one line always join.
    const int gap = std::max(a.minX, b.minX) - std::min(a.maxX, b.maxX) - 1;
    return float(gap) <= kLineGapHeights * float(std::max(heightOf(a), heightOf(b)));
}

int rootOf(std::vector<int> &parent, int i)
{
    while (parent[std::size_t(i)] != i) {
        parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
        i = parent[std::size_t(i)];
    }
    return i;
}

} // namespace

QList<TextComponent> groupIntoLines(const QList<TextComponent> &components)
{
    QList<TextComponent> kept;
    for (const TextComponent &component : components)
        if (isTextComponent(component))
            kept.append(component);
    const int n = int(kept.size());
    std::vector<int> parent(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        parent[std::size_t(i)] = i;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (onOneLine(kept.at(i), kept.at(j)))
                parent[std::size_t(rootOf(parent, j))] = rootOf(parent, i);

    // Each root is the group's first member in scan order, so the lines keep that order.
    QList<TextComponent> lines;
    std::vector<int> lineOfRoot(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        const int root = rootOf(parent, i);
        const TextComponent &c = kept.at(i);
        int &at = lineOfRoot[std::size_t(root)];
        if (at < 0) {
            at = int(lines.size());
            lines.append(c);
            continue;
        }
        TextComponent &line = lines[at];
        line.minX = std::min(line.minX, c.minX);
        line.minY = std::min(line.minY, c.minY);
        line.maxX = std::max(line.maxX, c.maxX);
        line.maxY = std::max(line.maxY, c.maxY);
        line.scoreSum += c.scoreSum;
        line.pixelCount += c.pixelCount;
    }
    return lines;
}

TextBox componentToBox(const TextComponent &component, QSize inputSize, QSize imageSize)
{
    if (component.pixelCount <= 0 || imageSize.isEmpty() || inputSize.isEmpty())
        return {};
    // The unclip distance, in map pixels, of the region's box.
    const float w = float(component.maxX - component.minX + 1);
    const float h = float(component.maxY - component.minY + 1);
    const float d = w * h * kUnclipRatio / (2.0f * (w + h));

    const float sx = float(inputSize.width()) / float(imageSize.width());
    const float sy = float(inputSize.height()) / float(imageSize.height());
    const float left = (float(component.minX) - d) / sx;
    const float top = (float(component.minY) - d) / sy;
    const float right = (float(component.maxX + 1) + d) / sx;
    const float bottom = (float(component.maxY + 1) + d) / sy;
    const QRect grown(int(std::floor(left)), int(std::floor(top)), int(std::ceil(right - left)),
                      int(std::ceil(bottom - top)));
    const QRect clipped = grown.intersected(QRect(QPoint(0, 0), imageSize));
    if (clipped.width() < kMinBoxSide || clipped.height() < kMinBoxSide)
        return {};
    return {clipped, component.scoreSum / float(component.pixelCount)};
}

float detectionEnlargement(const QList<TextComponent> &lines)
{
    if (lines.isEmpty())
        return 1.0f;
    std::vector<int> heights;
    heights.reserve(std::size_t(lines.size()));
    for (const TextComponent &line : lines)
        heights.push_back(heightOf(line));
    const auto middle = heights.begin() + std::ptrdiff_t(heights.size() / 2);
    std::nth_element(heights.begin(), middle, heights.end());
    return std::clamp(float(kMinLineCoreHeight) / float(std::max(1, *middle)), 1.0f, kMaxDetectionEnlargement);
}

QList<TextBox> boxesFromComponents(const QList<TextComponent> &components, QSize inputSize, QSize imageSize)
{
    QList<TextBox> boxes;
    for (const TextComponent &line : groupIntoLines(components)) {
        const TextBox box = componentToBox(line, inputSize, imageSize);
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

QList<TextBox> textLinesFromMap(const float *probabilities, int mapWidth, int mapHeight, QSize inputSize,
                                QSize imageSize)
{
    QList<TextBox> boxes =
        boxesFromComponents(findTextComponents(probabilities, mapWidth, mapHeight), inputSize, imageSize);
    sortIntoReadingOrder(boxes);
    return boxes;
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

QString ctcDecode(const float *scores, int steps, int classes, const QList<QByteArray> &keys, float *confidence)
{
    QString text;
    if (confidence)
        *confidence = 0.0f;
    if (!scores || steps <= 0 || classes <= 0)
        return text;
    int previous = -1;
    float sum = 0.0f;
    int emitted = 0;
    for (int t = 0; t < steps; ++t) {
        const float *row = scores + std::size_t(t) * std::size_t(classes);
        int best = 0;
        if (classes >= 2)
            best = int(std::max_element(row, row + classes) - row);
        if (best > 0 && best < keys.size() && (t == 0 || best != previous)) {
            text += QString::fromUtf8(keys.at(best));
            sum += row[best];
            ++emitted;
        }
        previous = best;
    }
    if (confidence && emitted > 0)
        *confidence = sum / float(emitted);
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
