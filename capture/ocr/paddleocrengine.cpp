#include "capture/ocr/paddleocrengine.h"

#include "app/core/datalocations.h"
#include "capture/ocr/paddlerunner.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

namespace pelorin {
namespace {

QString waitingText() { return QStringLiteral("PaddleOCR 待加载"); }
QString filesMissingText() { return QStringLiteral("缺少 models/ocr 下 PP-OCRv4 ONNX（det/rec/keys）"); }
QString loadFailedText(const QString &reason)
{
    const QString text = QStringLiteral("PaddleOCR 模型加载失败");
    return reason.isEmpty() ? text : text + QStringLiteral("：") + reason;
}
QString loadedText(bool withClassifier)
{
    return withClassifier ? QStringLiteral("PaddleOCR PP-OCRv4 ONNX · det+cls+rec · 离线")
                          : QStringLiteral("PaddleOCR PP-OCRv4 ONNX · det+rec · 离线");
}

} // namespace

PaddleOcrEngine::PaddleOcrEngine(QObject *parent)
    : IOcrEngine(parent), m_pipeline(std::make_shared<PaddlePipeline>()), m_statusText(waitingText())
{
    registerOcrMetaTypes();
}

PaddleOcrEngine::~PaddleOcrEngine()
{
    // The threads call back into this object until they end.
    const QSet<QThread *> threads = m_threads;
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
}

bool PaddleOcrEngine::loadModels()
{
    return loadModels(ocrModelsDir());
}

bool PaddleOcrEngine::loadModels(const QString &folder)
{
    const QDir dir(folder);
    const QString det = dir.filePath(QStringLiteral("ch_PP-OCRv4_det_infer.onnx"));
    const QString rec = dir.filePath(QStringLiteral("ch_PP-OCRv4_rec_infer.onnx"));
    const QString keys = dir.filePath(QStringLiteral("ppocr_keys_v1.txt"));
    const QString cls = dir.filePath(QStringLiteral("ch_ppocr_mobile_v2.0_cls_infer.onnx"));
    if (!QFileInfo::exists(det) || !QFileInfo::exists(rec) || !QFileInfo::exists(keys)) {
        setStatus(false, filesMissingText());
        return false;
    }
    // Loading takes seconds: done outside the mutex so name() and isReady() answer meanwhile.
    auto pipeline = std::make_shared<PaddlePipeline>();
    QString reason;
    const bool ok = pipeline->loadDetRec(det, rec, keys, &reason);
    const bool withClassifier = ok && QFileInfo::exists(cls) && pipeline->loadCls(cls);

    QMutexLocker lock(&m_mutex);
    if (!ok) {
        m_loaded = false;
        m_statusText = loadFailedText(reason);
        return false;
    }
    m_pipeline = std::move(pipeline);
    m_loaded = true;
    m_statusText = loadedText(withClassifier);
    return true;
}

void PaddleOcrEngine::setStatus(bool loaded, const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_loaded = loaded;
    m_statusText = text;
}

QString PaddleOcrEngine::name() const
{
    QMutexLocker lock(&m_mutex);
    return m_statusText.isEmpty() ? QStringLiteral("PaddleOCR") : m_statusText;
}

bool PaddleOcrEngine::isReady() const
{
    QMutexLocker lock(&m_mutex);
    return m_loaded;
}

OcrResult PaddleOcrEngine::recognizeSync(const QImage &image) const
{
    std::shared_ptr<const PaddlePipeline> pipeline;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_loaded || !m_pipeline)
            return OcrResult::failure(m_statusText.isEmpty() ? QStringLiteral("PaddleOCR 不可用") : m_statusText);
        pipeline = m_pipeline;
    }
    QString error;
    const QString text = pipeline->run(image, &error);
    if (text.isEmpty())
        return OcrResult::failure(error.isEmpty() ? QStringLiteral("识别失败") : error);
    return OcrResult::success(text);
}

void PaddleOcrEngine::recognize(const QImage &image)
{
    // A refusal is answered before the call returns, as every engine does.
    if (!isReady()) {
        Q_EMIT recognizeFinished(recognizeSync(image));
        return;
    }
    const QImage copy = image.copy();
    QThread *thread = QThread::create([this, copy] {
        const OcrResult result = recognizeSync(copy);
        QMetaObject::invokeMethod(this, [this, result] { Q_EMIT recognizeFinished(result); },
                                  Qt::QueuedConnection);
    });
    thread->setParent(this);   // the engine's own, as its callers can see
    m_threads.insert(thread);
    connect(thread, &QThread::finished, this, [this, thread] {
        m_threads.remove(thread);
        thread->deleteLater();
    });
    thread->start();
}

} // namespace pelorin
