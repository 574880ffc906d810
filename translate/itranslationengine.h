#pragma once

#include "translate/translatetypes.h"

#include <QObject>

namespace pelorin {

// What every caller that wants a translation talks to. Each translate() is answered by exactly
// one translateFinished: a refusal before the call returns, an accepted request later from the
// event loop of the engine's thread. Before that, an accepted request may send its answer as it
// is written, piece by piece, with translatePartial. Partial and final answers carry the id of
// their request, by which callers route them. One request runs at a time; stop() ends the
// running one early (its translateFinished then fails with "已停止生成").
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
    // The next piece of the answer being written: whole characters, never taken back; the
    // pieces of a request that succeeds add up to its final text.
    void translatePartial(pelorin::RequestId requestId, const QString &text);

public Q_SLOTS:
    virtual void translate(const pelorin::TranslateRequest &request) = 0;
    // Stops the request with this id if it runs; no more partial answers come for it.
    virtual void stop(pelorin::RequestId requestId) = 0;
};

} // namespace pelorin
