#pragma once

#include "translate/itranslationengine.h"
#include "translate/translatetypes.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace pelorin {

class LlamaRuntime;
struct GenerationOptions;

// The translation engine on a local GGUF model run by llama.cpp. It loads one model at a time,
// admits one request at a time, and runs each accepted asynchronous request on a short-lived
// thread of its own; its answer, as it is written and at the end, comes back on the engine's
// thread. A stopped request ends within a token and gives way to the next one at once.
class HyMtEngine : public ITranslationEngine
{
    Q_OBJECT

public:
    explicit HyMtEngine(QObject *parent = nullptr);
    ~HyMtEngine() override;

    bool isReady() const override;
    QString status() const override;
    bool loadModel(const QString &path) override;
    void unloadModel() override;

    // GPU layers of the next load; the caller clamps the value (999 means every layer). Kept
    // under the status mutex only, so the window never waits here for a load or a generation.
    void setGpuLayers(int layers);

    // A whole document, translated in pieces that each fit the model (piecewisetranslation.h),
    // on the calling thread. The engine is busy for the whole document; requestFor gives the
    // request of each piece. progress is asked before each piece and, about every 100 ms,
    // while a piece is being translated; false cancels ("已取消"), within the piece. An answer
    // cut short by the token limit or the context fails instead of being kept in part.
    pelorin::TranslateResult translateDocument(const QString &text,
                                               const std::function<TranslateRequest(const QString &)> &requestFor,
                                               const std::function<bool(int piece, int pieces)> &progress = {},
                                               int *pieceCount = nullptr);

    // Shutting down: a load running on another thread gives up at its next progress report and a
    // running generation at its next step, so whoever waits for them is not kept waiting.
    void abortWork();

    // The next request decodes its whole prompt instead of keeping the beginning it shares with
    // the previous one (benchmarks measure a prompt from cold with it).
    void forgetCachedPrompt();

Q_SIGNALS:
    void examplesFinished(const pelorin::TranslateResult &result);
    void examplesPartial(pelorin::RequestId requestId, const QString &text);

public Q_SLOTS:
    void translate(const pelorin::TranslateRequest &request) override;
    void generateExamples(const QString &word, const QString &gloss, pelorin::RequestId requestId = 0);
    pelorin::TranslateResult translateSync(const pelorin::TranslateRequest &request);
    void stop(pelorin::RequestId requestId) override;

private:
    enum class Answer { Translation, Examples };

    // An accepted asynchronous request whose answer is not out yet.
    struct Running
    {
        RequestId id = 0;
        quint64 ticket = 0;
        std::shared_ptr<std::atomic<bool>> stopped;
    };

    void runInference(const QString &prompt, Answer answer, RequestId id);
    TranslateResult runPrompt(const QString &prompt, const GenerationOptions &options, bool failWhenCutShort = false);
    TranslateResult runSync(const QString &text, const std::function<TranslateResult(const QString &)> &work);
    bool admit(quint64 ticket);
    void release(quint64 ticket);
    void emitAnswer(Answer answer, RequestId id, TranslateResult result);
    void setStatus(const QString &text);
    QString loadFailureMessage(const QString &fileName) const;
    void failLoad(const QString &message);

    mutable QMutex mutex;          // guards the three below
    QString modelPath;
    QString statusText;
    int gpuLayers = 0;

    std::atomic<bool> ready{false};
    // The ticket of the request that holds the engine, 0 when it is free: one request at a time,
    // and a request that finishes or is stopped frees the engine only if it still holds it.
    std::atomic<quint64> holder{0};
    std::atomic<quint64> lastTicket{0};
    std::vector<Running> running;   // touched on the engine's thread only

    QMutex loadMutex;              // one load (or unload) at a time; taken before the runtime lock
    std::unique_ptr<LlamaRuntime> runtime;
    std::vector<QThread *> threads;   // running inference threads; touched on the engine's thread only
};

} // namespace pelorin
