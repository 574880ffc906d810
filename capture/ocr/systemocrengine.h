#pragma once

#include "capture/ocr/iocrengine.h"
#include "capture/ocr/platform/ocrplatform.h"

#include <QSet>

#include <memory>

class QThread;

namespace pelorin {

// The machine's own text recognition (Tesseract on Linux, Windows.Media.Ocr's place on Windows)
// as an OCR engine: the fallback when the
// PP-OCRv4 models cannot be loaded. The language is chosen once at construction; each request
// gets a fresh recogniser on a thread of its own, so requests share only the platform.
class SystemOcrEngine : public IOcrEngine
{
    Q_OBJECT

public:
    explicit SystemOcrEngine(std::shared_ptr<OcrPlatform> platform = makeSystemOcrPlatform(),
                             QObject *parent = nullptr);
    // Waits for the requests still running; their results are not delivered.
    ~SystemOcrEngine() override;

    // The preferred language among the available tags: simplified Chinese, then English, then
    // whatever comes first. Empty when the list is.
    static QString chooseLanguage(const QStringList &available);

    QString name() const override;
    bool isReady() const override { return m_available; }
    QString languageTag() const { return m_languageTag; }

    // Blocking; runs on whichever thread calls it.
    OcrResult recognizeSync(const QImage &image) const;

public Q_SLOTS:
    void recognize(const QImage &image) override;

private:
    std::shared_ptr<OcrPlatform> m_platform;
    QString m_languageTag;
    bool m_available = false;
    QSet<QThread *> m_requests;
};

} // namespace pelorin
