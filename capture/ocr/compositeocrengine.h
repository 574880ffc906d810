#pragma once

#include "capture/ocr/iocrengine.h"
#include "capture/ocr/platform/ocrplatform.h"

#include <functional>
#include <memory>

class QThread;

namespace pelorin {

class PaddleOcrEngine;
class SystemOcrEngine;

// The one OCR engine the window talks to. It loads the PP-OCRv4 models in the background, falls
// back to the system OCR when they cannot be loaded, and forwards requests to the engine it chose.
// The choice is made once, when loading ends, and announced with engineReady.
class CompositeOcrEngine : public IOcrEngine
{
    Q_OBJECT

public:
    using PlatformFactory = std::function<std::shared_ptr<OcrPlatform>()>;

    // paddleFolder: where the PP-OCRv4 files are; empty for the models folder's ocr/.
    // systemPlatform: the system OCR's platform, created when first needed; empty for Tesseract.
    explicit CompositeOcrEngine(const QString &paddleFolder = QString(), PlatformFactory systemPlatform = {},
                                QObject *parent = nullptr);
    // Waits for a load still running and for the requests of both engines.
    ~CompositeOcrEngine() override;

    // Loads the models on a thread of its own; engineReady follows on this object's thread.
    // Only the first call starts anything.
    void startLoading();

    QString name() const override;
    bool isReady() const override;

    // Blocking recognition on the calling thread (the GUI thread: it may create the system
    // engine), with whichever engine can serve now. Empty text and *error set on failure.
    QString recognizeSync(const QImage &image, QString *error = nullptr);

    static QString notReadyMessage();
    static QString unavailableName();

Q_SIGNALS:
    void engineReady(const QString &name);

public Q_SLOTS:
    void recognize(const QImage &image) override;

private:
    void setActive(IOcrEngine *engine);
    void ensureSystemEngine();
    void onPaddleLoaded(bool ok);

    QString m_paddleFolder;
    PlatformFactory m_systemPlatform;
    PaddleOcrEngine *m_paddle = nullptr;
    SystemOcrEngine *m_system = nullptr;
    IOcrEngine *m_active = nullptr;
    QMetaObject::Connection m_forwarding;
    std::unique_ptr<QThread> m_loader;
};

} // namespace pelorin
