#include "capture/ocr/compositeocrengine.h"

#include "capture/ocr/paddleocrengine.h"
#include "capture/ocr/systemocrengine.h"

#include <QThread>

#include <exception>

namespace pelorin {

CompositeOcrEngine::CompositeOcrEngine(const QString &paddleFolder, PlatformFactory systemPlatform, QObject *parent)
    : IOcrEngine(parent), m_paddleFolder(paddleFolder), m_systemPlatform(std::move(systemPlatform))
{
    registerOcrMetaTypes();
    // Children, so the engines' request threads are found under this object as under any engine.
    m_paddle = new PaddleOcrEngine(this);
    setActive(m_paddle);
}

CompositeOcrEngine::~CompositeOcrEngine()
{
    // The loader uses the PP-OCRv4 engine until it ends; its answer is dropped with this object.
    if (m_loader)
        m_loader->wait();
    setActive(nullptr);
    delete m_system;
    delete m_paddle;
}

QString CompositeOcrEngine::notReadyMessage()
{
    return QStringLiteral("OCR 尚未就绪，请稍后再试；或检查 models/ocr 模型文件。");
}

QString CompositeOcrEngine::unavailableName()
{
    return QStringLiteral("OCR unavailable");
}

void CompositeOcrEngine::setActive(IOcrEngine *engine)
{
    if (m_forwarding)
        disconnect(m_forwarding);
    m_active = engine;
    if (engine)
        m_forwarding = connect(engine, &IOcrEngine::recognizeFinished, this, &IOcrEngine::recognizeFinished);
}

QString CompositeOcrEngine::name() const
{
    // No active engine happens only after both have failed: nothing is loading any more.
    return m_active ? m_active->name() : unavailableName();
}

bool CompositeOcrEngine::isReady() const
{
    return m_active && m_active->isReady();
}

void CompositeOcrEngine::recognize(const QImage &image)
{
    if (!isReady()) {
        Q_EMIT recognizeFinished(OcrResult::failure(notReadyMessage()));
        return;
    }
    m_active->recognize(image);
}

void CompositeOcrEngine::startLoading()
{
    if (m_loader)
        return;
    PaddleOcrEngine *paddle = m_paddle;
    const QString folder = m_paddleFolder;
    m_loader.reset(QThread::create([this, paddle, folder] {
        bool ok = false;
        try {
            ok = folder.isEmpty() ? paddle->loadModels() : paddle->loadModels(folder);
        } catch (...) {
            ok = false;
        }
        QMetaObject::invokeMethod(this, [this, ok] { onPaddleLoaded(ok); }, Qt::QueuedConnection);
    }));
    m_loader->start();
}

void CompositeOcrEngine::ensureSystemEngine()
{
    if (m_system)
        return;
    std::shared_ptr<OcrPlatform> platform = m_systemPlatform ? m_systemPlatform() : makeSystemOcrPlatform();
    m_system = new SystemOcrEngine(std::move(platform), this);
}

void CompositeOcrEngine::onPaddleLoaded(bool ok)
{
    if (ok) {
        setActive(m_paddle);
        Q_EMIT engineReady(m_paddle->name());
        return;
    }
    try {
        ensureSystemEngine();
    } catch (...) {
    }
    if (m_system && m_system->isReady()) {
        setActive(m_system);
        Q_EMIT engineReady(m_system->name());
        return;
    }
    setActive(nullptr);
    Q_EMIT engineReady(unavailableName());
}

QString CompositeOcrEngine::recognizeSync(const QImage &image, QString *error)
{
    OcrResult result = OcrResult::failure(notReadyMessage());
    if (m_paddle->isReady()) {
        result = m_paddle->recognizeSync(image);
    } else {
        ensureSystemEngine();
        if (m_system->isReady())
            result = m_system->recognizeSync(image);
    }
    if (!result.ok && error)
        *error = result.error;
    return result.ok ? result.text : QString();
}

} // namespace pelorin
