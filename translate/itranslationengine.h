#pragma once

#include "translate/translatetypes.h"

#include <QObject>

namespace pelorin {

// What every caller that wants a translation talks to. Each translate() is answered by exactly
// one translateFinished: a refusal before the call returns, an accepted request later from the
// event loop of the engine's thread. One request runs at a time; callers match answers by order.
class ITranslationEngine : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~ITranslationEngine() override = default;

    virtual bool isReady() const = 0;
    virtual QString status() const = 0;
    virtual bool loadModel(const QString &path) = 0;
    virtual void unloadModel() = 0;

Q_SIGNALS:
    void readyChanged(bool ready);
    void statusChanged(const QString &status);
    void translateFinished(const pelorin::TranslateResult &result);

public Q_SLOTS:
    virtual void translate(const pelorin::TranslateRequest &request) = 0;
};

} // namespace pelorin
