#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstddef>
#include <vector>

// The model-free steps of the PP-OCRv4 pipeline: sizing and normalising the model inputs, turning the
// detection map into line boxes in reading order, and decoding the recogniser's scores into text.
// Kept apart from ONNX Runtime so each step can be checked on synthetic data.
namespace pelorin {

// Texts the pipeline reports in its error.
namespace PaddleMessages {
inline QString notLoaded() { return QStringLiteral("PaddleOCR 模型未加载"); }
inline QString nullImage() { return QStringLiteral("图像为空"); }
inline QString noTextDetected() { return QStringLiteral("未检测到文字"); }
inline QString emptyResult() { return QStringLiteral("文字识别结果为空"); }
inline QString inferenceFailed(const QString &runtimeMessage)
{
    return QStringLiteral("ONNX 推理失败：%1").arg(runtimeMessage);
}
inline QString unknownError() { return QStringLiteral("PaddleOCR 发生未知错误"); }
} // namespace PaddleMessages

// Per-channel (R, G, B) normalisation: value = (byte - mean) * scale.
struct ChannelNormalisation
{
    float mean[3];
    float scale[3];
};

// ImageNet statistics the detector was trained with: scale = 1 / (std * 255).
inline constexpr ChannelNormalisation kDetectionNormalisation{{123.675f, 116.28f, 103.53f},
                                                              {0.017124753f, 0.017507002f, 0.017429195f}};
// The classifier and the recogniser map bytes to [-1, 1].
inline constexpr ChannelNormalisation kLineNormalisation{{127.5f, 127.5f, 127.5f},
                                                         {0.007843138f, 0.007843138f, 0.007843138f}};

inline constexpr int kDetectionLimit = 960;
// Small text: when the median line region on the detector's map is lower than this, the image is
// detected again, enlarged so that it reaches it, by at most kMaxDetectionEnlargement.
inline constexpr int kMinLineCoreHeight = 10;
inline constexpr float kMaxDetectionEnlargement = 3.0f;
inline constexpr int kDetectionAlign = 32;
inline constexpr float kBinaryThreshold = 0.25f;
inline constexpr int kMinComponentPixels = 8;
inline constexpr float kMinBoxScore = 0.45f;
// Regions of one line: they overlap vertically by at least half the taller one's height (so
// their heights differ by at most half) and are at most kLineGapHeights times the taller one's
// height apart. Measured against the lower one, a tall region (a large number, a heading) would
// share a line with each of the small lines beside it, and join them into one.
inline constexpr float kSameLineOverlap = 0.5f;
inline constexpr float kLineGapHeights = 1.5f;
// A line's region is the shrunk core of its text; it grows on every side by
// area * kUnclipRatio / perimeter, the detector's own training rule run backwards.
inline constexpr float kUnclipRatio = 1.5f;
inline constexpr int kMinBoxSide = 3;
inline constexpr int kSameLineTopDelta = 11;
inline constexpr int kClassifierWidth = 192;
inline constexpr int kLineHeight = 48;
inline constexpr float kTurnedMinProbability = 0.9f;
inline constexpr int kMinRecognitionWidth = 8;
inline constexpr int kMaxRecognitionWidth = 3200;

// One connected region of the binarised detection map, or the union of the regions of one line, in
// map pixels (max inclusive).
struct TextComponent
{
    int minX = 0;
    int minY = 0;
    int maxX = 0;
    int maxY = 0;
    float scoreSum = 0.0f;
    int pixelCount = 0;
};

// A text box in the coordinates of the image being read.
struct TextBox
{
    QRect rect;
    float score = 0.0f;
};

// Channels-first float tensor (R plane, G plane, B plane) of the image scaled to width x height,
// aspect ratio ignored. A null image reads as black; a non-positive size gives an empty tensor.
std::vector<float> toChwTensor(const QImage &image, int width, int height, const ChannelNormalisation &norm);

// The detector's input size: the image enlarged by the given factor, the longer side then limited
// to 960, each side rounded up to a multiple of 32, at least 32.
QSize detectionInputSize(QSize imageSize, float enlargement = 1.0f);

// How much to enlarge the image before detecting again, for lines found on the detector's map:
// kMinLineCoreHeight over their median height, between 1 and kMaxDetectionEnlargement; 1 without lines.
float detectionEnlargement(const QList<TextComponent> &lines);

// Thresholds the probability map (strictly above 0.25) and labels its 4-connected regions in scan
// order. The fill uses an explicit stack, so a region as large as the whole map is fine.
QList<TextComponent> findTextComponents(const float *probabilities, int width, int height);

// Whether a region counts: enough pixels and a high enough mean probability.
bool isTextComponent(const TextComponent &component);

// The regions that count, joined into one per line: the detector often breaks a line into pieces
// at word gaps and thin strokes, and each piece on its own would be read as a line of its own.
// Regions join when they share a line (see kSameLineOverlap) and are close (kLineGapHeights),
// transitively; the lines come out in the order of their first region.
QList<TextComponent> groupIntoLines(const QList<TextComponent> &components);

// The box of one line in image coordinates: the region grown by its unclip distance, mapped back
// from the detector's input and clipped; a null rect when it is thinner than 3 pixels. inputSize
// is the detector's input size, imageSize the size of the image being read.
TextBox componentToBox(const TextComponent &component, QSize inputSize, QSize imageSize);

// groupIntoLines, then componentToBox for each line, keeping those that yield a box.
QList<TextBox> boxesFromComponents(const QList<TextComponent> &components, QSize inputSize, QSize imageSize);

// Reading order: top to bottom, and left to right among boxes whose tops are within 11 pixels.
// Comparing pairs that way is not transitive (a chain of tops 0, 8, 16), so boxes are grouped
// into lines first — a line starts at its topmost box and takes the boxes less than 11 pixels
// below it — and each line is ordered by left edge.
void sortIntoReadingOrder(QList<TextBox> &boxes);

// The detector's post-processing end to end: components of the probability map (mapWidth x
// mapHeight), lines, their boxes in image coordinates, reading order.
QList<TextBox> textLinesFromMap(const float *probabilities, int mapWidth, int mapHeight, QSize inputSize,
                                QSize imageSize);

// The model inputs: the detector's at detectionInputSize, the classifier's at 192 x 48, the
// recogniser's at height 48 and recognitionInputWidth. The chosen size goes to *size when given.
std::vector<float> detectionInput(const QImage &image, QSize *size = nullptr);
std::vector<float> classifierInput(const QImage &line);
std::vector<float> recognitionInput(const QImage &line, int *width = nullptr);

// The classifier's verdict: the line is upside down when p1 > p0 and p1 >= 0.9.
bool classifierSaysTurned(const float *scores, std::size_t count);

// The image turned by 180 degrees.
QImage turnedHalfway(const QImage &image);

// Input width of the recogniser for a line image scaled to height 48, clamped to 8 ... 3200.
int recognitionInputWidth(QSize lineSize);

// Greedy CTC decoding of steps x classes scores: the best class per step, 0 being the blank;
// repeats collapse unless a blank separates them; indices beyond the key list are skipped.
// *confidence, when given, is the mean best score of the steps that gave a character (0 for none).
QString ctcDecode(const float *scores, int steps, int classes, const QList<QByteArray> &keys,
                  float *confidence = nullptr);

// Reads the character list: "#" (the blank) first, then every line of the file without its CR/LF,
// then a space. Returns false, leaving keys empty, when the file cannot be opened.
bool loadKeyList(const QString &path, QList<QByteArray> *keys);

} // namespace pelorin
