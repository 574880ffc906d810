#include "translate/hymtengine.h"

#include "app/core/datalocations.h"

#include "translate/llamalog.h"
#include "translate/llamaruntime.h"
#include "translate/modelfilecheck.h"
#include "translate/piecewisetranslation.h"
#include "translate/prompts.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace pelorin {

namespace {

// The build of llama.cpp this program runs models with, as the texts name it.
QString llamaBuildName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Windows-x64 捆绑的 llama.cpp");
#else
    return QStringLiteral("Linux-x64 捆绑的 llama.cpp");
#endif
}

// Names the user's own folder too: an installed program's models/ is not the user's to write.
QString missingModelText()
{
    return QStringLiteral("未找到模型：请将 Hy-MT2-1.8B-Q4_K_M.gguf（≈1.1GB，%1 可用）放到 models/ 或 %2/"
                          "（默认不上网，需手动拷贝）")
        .arg(llamaBuildName(), userModelsDirForDisplay());
}
const QString busyText = QStringLiteral("上一次推理尚未完成，请稍候");
const QString emptyText = QStringLiteral("没有可翻译的文本");
const QString unloadedText = QStringLiteral("未加载模型");
const QString stoppedText = QStringLiteral("已停止生成");

// The prompt of a request whose trimmed text is `text`.
QString promptFor(const TranslateRequest &request, const QString &text)
{
    const int source = request.sourceLang == Language::Auto ? detectLanguage(text) : request.sourceLang;
    return buildTranslatePrompt(text, source, request.targetLang, request.style, request.glossary);
}

} // namespace

HyMtEngine::HyMtEngine(QObject *parent)
    : ITranslationEngine(parent)
    , runtime(std::make_unique<LlamaRuntime>())
{
    registerTranslateMetaTypes();
    setStatus(unloadedText);
}

void HyMtEngine::abortWork()
{
    runtime->abort();
}

void HyMtEngine::forgetCachedPrompt()
{
    runtime->forgetCachedPrompt();
}

HyMtEngine::~HyMtEngine()
{
    // A load running on another thread finishes first; a running generation stops at its next
    // step. Every inference thread touches the engine until it ends, so wait for all of them.
    QMutexLocker loading(&loadMutex);
    runtime->abort();
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    threads.clear();
    runtime->unload();
    {
        QMutexLocker lock(&mutex);
        modelPath.clear();
    }
    ready = false;
}

bool HyMtEngine::isReady() const
{
    return ready;
}

QString HyMtEngine::status() const
{
    QMutexLocker lock(&mutex);
    return statusText;
}

void HyMtEngine::setGpuLayers(int layers)
{
    QMutexLocker lock(&mutex);
    gpuLayers = layers;
}

void HyMtEngine::setStatus(const QString &text)
{
    {
        QMutexLocker lock(&mutex);
        statusText = text;
    }
    emit statusChanged(text);
}

bool HyMtEngine::loadModel(const QString &path)
{
    // A second load waits for the first, so their status texts do not interleave and the first
    // model is freed by the second load instead of leaking.
    QMutexLocker loading(&loadMutex);

    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile()) {
        ready = false;
        setStatus(missingModelText());
        emit readyChanged(false);
        return false;
    }

    int layers = 0;
    {
        QMutexLocker lock(&mutex);
        layers = gpuLayers;
    }
    const QString name = file.fileName();
    const QString absolutePath = file.absoluteFilePath();
    // A reload takes the model away: from here on requests are refused with the loading text
    // instead of waiting for whatever the runtime holds once the load is over. The outcome is
    // announced by readyChanged at the end, once per load.
    ready = false;
    setStatus(QStringLiteral("正在加载模型：%1（GPU 层 %2）…").arg(name, QString::number(layers)));

    // A file that would make llama.cpp abort is tried in a child process first, never here.
    const ModelCheckVerdict verdict = ModelFileCheck(modelCheckProgram(), modelCheckVerdictFile())
                                          .check(absolutePath, [this] { return runtime->isAborted(); });
    if (!verdict.safe) {
        failLoad(QStringLiteral("模型加载失败：%1（%2）").arg(name, verdict.reason));
        return false;
    }

    if (runtime->load(absolutePath, layers)) {
        {
            QMutexLocker lock(&mutex);
            modelPath = absolutePath;
        }
        ready = true;
        setStatus(QStringLiteral("已就绪 · %1 · GPU层%2 · 本地 llama.cpp · 默认不上网").arg(name, QString::number(layers)));
        emit readyChanged(true);
        return true;
    }

    failLoad(loadFailureMessage(name));
    return false;
}

void HyMtEngine::failLoad(const QString &message)
{
    ready = false;
    {
        QMutexLocker lock(&mutex);
        modelPath.clear();
    }
    setStatus(message);
    emit readyChanged(false);
}

QString HyMtEngine::loadFailureMessage(const QString &fileName) const
{
    const QString lower = fileName.toLower();
    for (const char *mark : {"1.25", "2bit", "stq"}) {
        if (lower.contains(QLatin1String(mark))) {
            return QStringLiteral("模型加载失败：%1 为 AngelSlim STQ 量化，当前 %2 无法加载。"
                                  "请改用 models/Hy-MT2-1.8B-Q4_K_M.gguf（≈1.1GB），可用 scripts/download_hymt_q4 下载")
                .arg(fileName, llamaBuildName());
        }
    }
    const QString log = LlamaErrorLog::instance().text().trimmed();
    if (log.isEmpty())
        return QStringLiteral("模型加载失败：%1（检查 GGUF 是否完整）").arg(fileName);
    return QStringLiteral("模型加载失败：%1（%2）").arg(fileName, LlamaErrorLog::excerpt(log));
}

void HyMtEngine::unloadModel()
{
    QMutexLocker loading(&loadMutex);
    // Not ready before the runtime lock is taken, so no request is admitted meanwhile.
    const bool wasReady = ready.exchange(false);
    runtime->unload();
    {
        QMutexLocker lock(&mutex);
        modelPath.clear();
    }
    // The ready text would otherwise outlive the model, and requests would be refused with it.
    setStatus(unloadedText);
    if (wasReady)
        emit readyChanged(false);
}

void HyMtEngine::translate(const TranslateRequest &request)
{
    const QString text = request.text.trimmed();
    if (text.isEmpty()) {
        emitAnswer(Answer::Translation, request.id, TranslateResult::failure(emptyText));
        return;
    }
    runInference(promptFor(request, text), Answer::Translation, request.id);
}

void HyMtEngine::generateExamples(const QString &word, const QString &gloss, RequestId requestId)
{
    const QString trimmed = word.trimmed();
    if (trimmed.isEmpty()) {
        emitAnswer(Answer::Examples, requestId, TranslateResult::failure(QStringLiteral("没有可生成例句的单词")));
        return;
    }
    runInference(buildExamplesPrompt(trimmed, gloss), Answer::Examples, requestId);
}

bool HyMtEngine::admit(quint64 ticket)
{
    quint64 expected = 0;
    return holder.compare_exchange_strong(expected, ticket);
}

void HyMtEngine::release(quint64 ticket)
{
    quint64 held = ticket;
    holder.compare_exchange_strong(held, 0);
}

void HyMtEngine::runInference(const QString &prompt, Answer answer, RequestId id)
{
    const quint64 ticket = ++lastTicket;
    if (!admit(ticket)) {
        emitAnswer(answer, id, TranslateResult::failure(busyText));
        return;
    }
    if (!ready) {
        release(ticket);
        emitAnswer(answer, id, TranslateResult::failure(status()));
        return;
    }

    auto stopped = std::make_shared<std::atomic<bool>>(false);
    running.push_back({id, ticket, stopped});
    QThread *thread = QThread::create([this, prompt, answer, id, ticket, stopped] {
        GenerationOptions options;
        options.keepGoing = [stopped] { return !stopped->load(std::memory_order_relaxed); };
        options.onText = [this, answer, id, stopped](const QString &text) {
            QMetaObject::invokeMethod(
                this,
                [this, answer, id, stopped, text] {
                    if (stopped->load())
                        return;   // stopped: the answer ends with what was shown
                    if (answer == Answer::Examples)
                        emit examplesPartial(id, text);
                    else
                        emit translatePartial(id, text);
                },
                Qt::QueuedConnection);
        };
        const TranslateResult result = runPrompt(prompt, options);
        // The engine is freed on its own thread right before the answer goes out, so no new
        // request is admitted while this answer is still on its way.
        QMetaObject::invokeMethod(
            this,
            [this, result, answer, id, ticket, stopped] {
                release(ticket);
                running.erase(std::remove_if(running.begin(), running.end(),
                                             [ticket](const Running &r) { return r.ticket == ticket; }),
                              running.end());
                // A stop may come after the last token, while this answer waited in the queue:
                // the caller asked for it to end, so it ends as stopped, whatever was written.
                emitAnswer(answer, id, stopped->load() ? TranslateResult::failure(stoppedText) : result);
            },
            Qt::QueuedConnection);
    });
    threads.push_back(thread);
    connect(thread, &QThread::finished, this, [this, thread] {
        threads.erase(std::remove(threads.begin(), threads.end(), thread), threads.end());
        thread->deleteLater();
    });
    thread->start(QThread::InheritPriority);
}

void HyMtEngine::stop(RequestId requestId)
{
    if (requestId == 0)
        return;
    for (const Running &r : running) {
        if (r.id != requestId || r.stopped->exchange(true))
            continue;
        // The generation ends at its next step. The engine is free at once: the next request
        // waits for that step on the runtime's lock, not for the answer to travel back.
        release(r.ticket);
    }
}

TranslateResult HyMtEngine::runPrompt(const QString &prompt, const GenerationOptions &options, bool failWhenCutShort)
{
    QString error;
    QString text;
    GenerationReport report;
    try {
        text = runtime->generate(prompt, &error, options, &report);
    } catch (...) {
        text.clear();
    }
    if (!text.isEmpty() && report.cutShort && failWhenCutShort)
        return TranslateResult::failure(QStringLiteral("译文超出模型单次生成上限，未完成"));
    if (!text.isEmpty()) {
        TranslateResult result = TranslateResult::success(text);
        result.cutShort = report.cutShort;
        return result;
    }
    return TranslateResult::failure(error.isEmpty() ? QStringLiteral("翻译失败") : error);
}

void HyMtEngine::emitAnswer(Answer answer, RequestId id, TranslateResult result)
{
    result.requestId = id;
    if (answer == Answer::Examples)
        emit examplesFinished(result);
    else
        emit translateFinished(result);
}

// The synchronous requests share the admission of the asynchronous ones: one at a time, only
// with a model, never for an empty text. The engine stays busy while work runs on this thread.
TranslateResult HyMtEngine::runSync(const QString &text, const std::function<TranslateResult(const QString &)> &work)
{
    const quint64 ticket = ++lastTicket;
    if (!admit(ticket))
        return TranslateResult::failure(QStringLiteral("引擎忙碌"));
    if (!ready) {
        release(ticket);
        return TranslateResult::failure(status());
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        release(ticket);
        return TranslateResult::failure(emptyText);
    }
    const TranslateResult result = work(trimmed);
    release(ticket);
    return result;
}

TranslateResult HyMtEngine::translateSync(const TranslateRequest &request)
{
    return runSync(request.text, [&](const QString &trimmed) { return runPrompt(promptFor(request, trimmed), {}); });
}

TranslateResult HyMtEngine::translateDocument(const QString &text,
                                              const std::function<TranslateRequest(const QString &)> &requestFor,
                                              const std::function<bool(int, int)> &progress, int *pieceCount)
{
    if (pieceCount)
        *pieceCount = 0;
    // The progress report is asked again while a piece is being translated, so a cancel is seen
    // within the piece (and within its prompt) instead of after it.
    int piece = 0;
    int pieces = 0;
    bool cancelled = false;
    GenerationOptions options;
    if (progress) {
        using Clock = std::chrono::steady_clock;
        options.keepGoing = [&, asked = Clock::now()]() mutable {
            const Clock::time_point now = Clock::now();
            if (!cancelled && now - asked >= std::chrono::milliseconds(100)) {
                asked = now;
                cancelled = !progress(piece, pieces);
            }
            return !cancelled;
        };
    }

    PieceTranslation how;
    how.countTokens = [this](const QString &text, int atMost) { return runtime->countTokens(text, atMost); };
    how.requestFor = requestFor;
    how.translate = [&](const TranslateRequest &request) {
        const QString trimmed = request.text.trimmed();
        return runPrompt(promptFor(request, trimmed), options, true);
    };
    if (progress) {
        how.progress = [&](int next, int total) {
            piece = next;
            pieces = total;
            return !cancelled && progress(next, total);
        };
    }
    const TranslateResult result = runSync(text, [&](const QString &trimmed) {
        return translateInPieces(trimmed, how, kPieceTokens, pieceCount);
    });
    if (cancelled && !result.ok)
        return TranslateResult::failure(QStringLiteral("已取消"));
    return result;
}

} // namespace pelorin
