#include "capture/ocr/paddlerunner.h"

#include "capture/ocr/onnxmodel.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace pelorin {
namespace {

constexpr int kModelThreads = 4;
constexpr int kCropMargin = 2;
std::atomic<bool> fitThreadsToMachine{true};

// Larger than any screen: such an image is first reduced by a cheap sampling to four times the
// model input, because the RGB conversion of the full image would copy gigabytes. Screen-sized
// images reach the model input unchanged.
constexpr int kMaxDirectSide = 8192;
constexpr int kReductionHeadroom = 4;

QImage boundedForInput(const QImage &image, int width, int height)
{
    if (std::max(image.width(), image.height()) <= kMaxDirectSide)
        return image;
    return image.scaled(std::min(image.width(), kReductionHeadroom * width),
                        std::min(image.height(), kReductionHeadroom * height), Qt::IgnoreAspectRatio,
                        Qt::FastTransformation);
}

std::unique_ptr<OnnxModel> openModel(const QString &path, int threads)
{
    auto model = std::make_unique<OnnxModel>();
    model->configure(threads, fitThreadsToMachine.load());
    model->open(path);
    return model;
}

} // namespace

PaddlePipeline::PaddlePipeline() = default;
PaddlePipeline::~PaddlePipeline() = default;

void PaddlePipeline::setFitThreadsToMachine(bool fit) { fitThreadsToMachine = fit; }

void PaddlePipeline::reset()
{
    m_det.reset();
    m_rec.reset();
    m_cls.reset();
    m_keys.clear();
    m_loaded = false;
}

bool PaddlePipeline::loadDetRec(const QString &detPath, const QString &recPath, const QString &keysPath,
                                QString *reason)
{
    reset();
    m_threads = kModelThreads;
    if (!loadKeyList(keysPath, &m_keys))
        return false;
    try {
        m_det = openModel(detPath, m_threads);
        m_rec = openModel(recPath, m_threads);
    } catch (const std::exception &e) {
        reset();
        // Only the check of the outputs speaks the user's language; the runtime's own messages
        // stay out of the status text.
        if (reason && dynamic_cast<const OnnxModelMismatch *>(&e))
            *reason = QString::fromUtf8(e.what());
        return false;
    }
    m_loaded = true;
    return true;
}

bool PaddlePipeline::loadCls(const QString &clsPath)
{
    if (!m_loaded || clsPath.isEmpty())
        return false;
    try {
        m_cls = openModel(clsPath, m_threads);
    } catch (const std::exception &) {
        m_cls.reset();
        return false;
    }
    return true;
}

OnnxTensor PaddlePipeline::detectionMap(const QImage &image, QSize input) const
{
    std::vector<float> tensor = toChwTensor(boundedForInput(image, input.width(), input.height()), input.width(),
                                            input.height(), kDetectionNormalisation);
    OnnxTensor map = m_det->run(tensor, {1, 3, input.height(), input.width()});
    // The detector gives 1 x 1 x h x w; anything else means it failed.
    if (map.shape.size() != 4)
        throw OnnxError("unexpected detection output shape", 0);
    const int64_t h = map.shape[2];
    const int64_t w = map.shape[3];
    if (h <= 0 || w <= 0 || std::size_t(h * w) > map.data.size())
        throw OnnxError("unexpected detection output size", 0);
    return map;
}

QList<TextBox> PaddlePipeline::detect(const QImage &image) const
{
    if (!m_det || image.isNull())
        return {};
    QSize input = detectionInputSize(image.size());
    OnnxTensor map = detectionMap(image, input);
    // Text a dozen pixels high leaves regions only a few map pixels high, which break apart and lose
    // the tops and bottoms of letters: such an image is detected again, enlarged.
    const QList<TextComponent> lines =
        groupIntoLines(findTextComponents(map.data.data(), int(map.shape[3]), int(map.shape[2])));
    const QSize enlarged = detectionInputSize(image.size(), detectionEnlargement(lines));
    if (enlarged != input) {
        input = enlarged;
        map = detectionMap(image, input);
    }
    return textLinesFromMap(map.data.data(), int(map.shape[3]), int(map.shape[2]), input, image.size());
}

bool PaddlePipeline::classifierSaysTurned(const QImage &image) const
{
    if (!m_cls || image.isNull())
        return false;
    std::vector<float> tensor = classifierInput(boundedForInput(image, kClassifierWidth, kLineHeight));
    const OnnxTensor scores = m_cls->run(tensor, {1, 3, kLineHeight, kClassifierWidth});
    return pelorin::classifierSaysTurned(scores.data.data(), scores.data.size());
}

QImage PaddlePipeline::classifyAndRotate(const QImage &image) const
{
    return classifierSaysTurned(image) ? turnedHalfway(image) : image;
}

QString PaddlePipeline::readLine(const QImage &line, int width, float *confidence) const
{
    std::vector<float> tensor = toChwTensor(line, width, kLineHeight, kLineNormalisation);
    const OnnxTensor scores = m_rec->run(tensor, {1, 3, kLineHeight, width});
    int64_t steps = 0;
    int64_t classes = 0;
    if (scores.shape.size() == 3) {
        steps = scores.shape[1];
        classes = scores.shape[2];
    } else if (scores.shape.size() == 2) {
        steps = scores.shape[0];
        classes = scores.shape[1];
    } else {
        return {};
    }
    if (steps <= 0 || classes <= 0 || std::size_t(steps * classes) > scores.data.size())
        return {};
    return ctcDecode(scores.data.data(), int(steps), int(classes), m_keys, confidence);
}

QString PaddlePipeline::recognizeLine(const QImage &image) const
{
    if (!m_rec || image.isNull())
        return {};
    // The width follows the line's own proportions, even when a huge line is reduced first.
    const int width = recognitionInputWidth(image.size());
    const QImage line = boundedForInput(image, width, kLineHeight);
    float confidence = 0.0f;
    const QString text = readLine(line, width, &confidence);
    if (!classifierSaysTurned(line))
        return text;
    // The classifier also calls short lines of small Latin text turned that are not; the line is
    // turned only when the recogniser reads it turned with more confidence.
    float turnedConfidence = 0.0f;
    const QString turnedText = readLine(turnedHalfway(line), width, &turnedConfidence);
    return turnedConfidence > confidence ? turnedText : text;
}

QString PaddlePipeline::run(const QImage &image, QString *error) const
{
    QString message;
    QString text;
    if (!m_loaded) {
        message = PaddleMessages::notLoaded();
    } else if (image.isNull()) {
        message = PaddleMessages::nullImage();
    } else {
        try {
            text = readAll(image, &message);
        } catch (const OnnxError &e) {
            message = PaddleMessages::inferenceFailed(QString::fromUtf8(e.what()));
        } catch (...) {
            message = PaddleMessages::unknownError();
        }
    }
    if (text.isEmpty() && error)
        *error = message;
    return text;
}

QString PaddlePipeline::readAll(const QImage &image, QString *error) const
{
    const QList<TextBox> boxes = detect(image);
    if (boxes.isEmpty()) {
        const QString text = recognizeLine(image).trimmed();
        if (text.isEmpty())
            *error = PaddleMessages::noTextDetected();
        return text;
    }
    QStringList lines;
    for (const TextBox &box : boxes) {
        QRect crop = box.rect.adjusted(-kCropMargin, -kCropMargin, kCropMargin, kCropMargin) & image.rect();
        if (crop.width() < kMinBoxSide || crop.height() < kMinBoxSide)
            crop = box.rect;
        const QString line = recognizeLine(image.copy(crop)).trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    if (lines.isEmpty()) {
        *error = PaddleMessages::emptyResult();
        return {};
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace pelorin
