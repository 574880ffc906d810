#pragma once

#include "capture/ocr/ocrresult.h"

#include <QImage>
#include <QObject>

namespace pelorin {

// What every caller that wants text recognised talks to. Each recognize() is answered by exactly
// one recognizeFinished on the GUI thread: a refusal (engine not ready) before the call returns,
// an accepted request later. There is no request id: a caller keeps the context of its one
// outstanding request itself. Failures are Chinese texts in the result; nothing is thrown.
class IOcrEngine : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~IOcrEngine() override = default;

    // Display name or status text of the engine.
    virtual QString name() const = 0;
    virtual bool isReady() const = 0;

Q_SIGNALS:
    void recognizeFinished(const pelorin::OcrResult &result);

public Q_SLOTS:
    virtual void recognize(const QImage &image) = 0;
};

} // namespace pelorin
