#pragma once

#include "capture/ocr/iocrengine.h"

#include <QMutex>
#include <QSet>
#include <QString>

#include <memory>

class QThread;

namespace pelorin {

class PaddlePipeline;

// Text recognition with the PP-OCRv4 models on the CPU. The models load once, on a thread of the
// caller's choice (loadModels); every request then runs on a thread of its own.
class PaddleOcrEngine : public IOcrEngine
{
    Q_OBJECT

public:
    explicit PaddleOcrEngine(QObject *parent = nullptr);
    // Waits for the recognitions still running; their results are dropped.
    ~PaddleOcrEngine() override;

    // Loads from modelsDir()/ocr, or from the given folder.
    bool loadModels();
    bool loadModels(const QString &folder);

    QString name() const override;
    bool isReady() const override;

    // Blocking; any thread.
    OcrResult recognizeSync(const QImage &image) const;

public Q_SLOTS:
    void recognize(const QImage &image) override;

private:
    void setStatus(bool loaded, const QString &text);

    mutable QMutex m_mutex;
    std::shared_ptr<const PaddlePipeline> m_pipeline;
    bool m_loaded = false;
    QString m_statusText;
    QSet<QThread *> m_threads;
};

} // namespace pelorin
