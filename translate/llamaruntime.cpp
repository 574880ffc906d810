#include "translate/llamaruntime.h"

#include "app/core/datalocations.h"
#include "translate/answerstream.h"
#include "translate/libraryfolder.h"
#include "translate/llamalog.h"

#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <ggml-backend.h>
#include <llama.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

namespace {

constexpr int32_t topK = 20;
constexpr float topP = 0.6f;
constexpr float temperature = 0.7f;
constexpr int32_t penaltyWindow = 64;
constexpr float repeatPenalty = 1.05f;
constexpr int templateBytesPerToken = 4;
constexpr int pieceBytes = 256;

QString failWith(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return {};
}

QString stoppedText()
{
    return QStringLiteral("已停止生成");
}

// Set on a thread while its generation is being stopped (or given up at shut-down): llama.cpp
// reports the computation it gave up as failed, which is nobody's error.
thread_local bool stoppingHere = false;

void copyErrorOutput(ggml_log_level level, const char *text, void *)
{
    if (!text || stoppingHere)
        return;
    if (LlamaErrorLog::instance().add(int(level), QString::fromUtf8(text)))
        std::fputs(text, stderr);
}

// The folder of the llama.cpp libraries this program runs with.
QString llamaLibraryFolder()
{
    return folderOfLibraryContaining(reinterpret_cast<const void *>(&ggml_backend_load_all_from_path));
}

// Backend libraries are code: they are taken from the program's own folder and from the folder
// of the llama.cpp it was built with, never from the working directory, where anyone who can
// drop a file could plant one.
QStringList backendFolders()
{
    QStringList folders;
    for (const QString &folder : {applicationDir(), llamaLibraryFolder()}) {
        const QString canonical = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty() && !folders.contains(canonical))
            folders << canonical;
    }
    return folders;
}

// The most input bytes one token can stand for, or 0 when the tokenizer may shrink its input
// (normalising, dropping white space) and no such bound holds. Every token text of SentencePiece
// and byte-level BPE vocabularies spells at least the bytes it covers ("▁" for a space,
// "<0x0A>" for one byte, two-byte stand-ins for raw bytes).
size_t longestTokenText(const llama_vocab *vocab)
{
    const enum llama_vocab_type type = llama_vocab_type(vocab);
    if (type != LLAMA_VOCAB_TYPE_SPM && type != LLAMA_VOCAB_TYPE_BPE)
        return 0;
    size_t longest = 1;
    const int32_t n = llama_vocab_n_tokens(vocab);
    for (llama_token id = 0; id < n; ++id) {
        const char *text = llama_vocab_get_text(vocab, id);
        if (text)
            longest = std::max(longest, std::strlen(text));
    }
    return longest;
}

// How the control tokens (the chat template's markers, the end of a turn) are written out when
// the model produces them; an answer being shown holds back what may become one of them.
QStringList controlTextsOf(const llama_vocab *vocab)
{
    QStringList texts;
    const int32_t n = llama_vocab_n_tokens(vocab);
    for (llama_token id = 0; id < n; ++id) {
        if (!(llama_vocab_get_attr(vocab, id) & LLAMA_TOKEN_ATTR_CONTROL))
            continue;
        char piece[pieceBytes];
        const int32_t length = llama_token_to_piece(vocab, id, piece, pieceBytes, 0, true);
        if (length > 1)
            texts << QString::fromUtf8(piece, length);
    }
    return texts;
}

llama_sampler *buildSampler(const llama_vocab *vocab, bool greedy)
{
    llama_sampler *chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    if (!chain)
        return nullptr;
    if (greedy) {
        llama_sampler_chain_add(chain, llama_sampler_init_greedy());
        return chain;
    }
    llama_sampler_chain_add(chain, llama_sampler_init_top_k(topK));
    llama_sampler_chain_add(chain, llama_sampler_init_top_p(topP, 1));
    llama_sampler_chain_add(chain, llama_sampler_init_temp(temperature));
    llama_sampler_chain_add(chain, llama_sampler_init_penalties(llama_vocab_n_tokens(vocab), penaltyWindow,
                                                                repeatPenalty, 0.0f, 0.0f));
    llama_sampler_chain_add(chain, llama_sampler_init_dist(LLAMA_DEFAULT_SEED));
    return chain;
}

} // namespace

LlamaRuntime::LlamaRuntime() = default;

LlamaRuntime::~LlamaRuntime()
{
    unload();
}

int LlamaRuntime::threadCount()
{
    // llama.cpp's default of four is more threads than a two-core machine has processors, and
    // threads beyond them only wait for each other at every step of the computation.
    return std::clamp(QThread::idealThreadCount(), 1, llama_context_default_params().n_threads);
}

void LlamaRuntime::initializeLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(copyErrorOutput, nullptr);
        for (const QString &folder : backendFolders())
            ggml_backend_load_all_from_path(folder.toUtf8().constData()); // ggml reads paths as UTF-8
    });
}

bool LlamaRuntime::load(const QString &path, int gpuLayers)
{
    try {
        initializeLibrary();
    } catch (...) {
        return false;
    }
    // One lock for the whole load, the unload of the previous model included: a second load
    // waits here and then frees what the first one loaded.
    std::lock_guard guard(lock);
    unloadLocked();
    LlamaErrorLog::instance().clear();
    try {
        if (loadLocked(path, gpuLayers))
            return true;
    } catch (...) {
    }
    unloadLocked();
    return false;
}

bool LlamaRuntime::loadLocked(const QString &path, int gpuLayers)
{
    const QByteArray file = QFileInfo(path).absoluteFilePath().toUtf8();

    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = gpuLayers;
    modelParams.progress_callback = &LlamaRuntime::keepLoading;
    modelParams.progress_callback_user_data = this;
    model = llama_model_load_from_file(file.constData(), modelParams);
    if (!model)
        return false;
    vocab = llama_model_get_vocab(model);

    llama_context_params contextParams = llama_context_default_params();
    contextParams.n_ctx = contextSize;
    contextParams.n_batch = contextSize;
    contextParams.n_threads = threadCount();
    contextParams.n_threads_batch = threadCount();
    contextParams.abort_callback = &LlamaRuntime::abortRequested;
    contextParams.abort_callback_data = this;
    context = llama_init_from_model(model, contextParams);
    if (!context)
        return false;

    sampler = buildSampler(vocab, greedy);
    if (!sampler)
        return false;
    longestTokenBytes = longestTokenText(vocab);
    controlTexts = controlTextsOf(vocab);
    contextLength = contextSize;
    return true;
}

void LlamaRuntime::unload()
{
    std::lock_guard guard(lock);
    unloadLocked();
}

void LlamaRuntime::unloadLocked()
{
    if (sampler) {
        llama_sampler_free(sampler);
        sampler = nullptr;
    }
    if (context) {
        llama_free(context);
        context = nullptr;
    }
    if (model) {
        llama_model_free(model);
        model = nullptr;
    }
    vocab = nullptr;
    contextLength = 0;
    longestTokenBytes = 0;
    controlTexts.clear();
    cachedTokens.clear();
}

void LlamaRuntime::forgetCachedPrompt()
{
    std::lock_guard guard(lock);
    cachedTokens.clear();
    if (context)
        llama_memory_clear(llama_get_memory(context), false);
}

void LlamaRuntime::setGreedy(bool on)
{
    std::lock_guard guard(lock);
    greedy = on;
    if (!vocab)
        return;
    if (sampler)
        llama_sampler_free(sampler);
    sampler = buildSampler(vocab, greedy);
}

void LlamaRuntime::abort()
{
    aborted = true;
}

// llama.cpp asks this between the steps of a computation, on the thread that called decode.
bool LlamaRuntime::abortRequested(void *data)
{
    auto *runtime = static_cast<LlamaRuntime *>(data);
    if (runtime->aborted.load()) {
        stoppingHere = true;
        return true;
    }
    return runtime->keepGoing && runtime->stopRequested();
}

bool LlamaRuntime::keepLoading(float, void *data)
{
    return !static_cast<LlamaRuntime *>(data)->aborted.load();
}

// Once keepGoing has said no, the generation stays stopped without asking again.
bool LlamaRuntime::stopRequested()
{
    if (!stopped && keepGoing && !(*keepGoing)()) {
        stopped = true;
        stoppingHere = true;
    }
    return stopped;
}

QString LlamaRuntime::generate(const QString &prompt, QString *error, const GenerationOptions &options,
                               GenerationReport *report)
{
    std::lock_guard guard(lock);
    GenerationReport ignored;
    GenerationReport &outcome = report ? *report : ignored;
    outcome = {};
    keepGoing = options.keepGoing ? &options.keepGoing : nullptr;
    stopped = false;
    QString answer;
    try {
        answer = generateLocked(prompt, error, options, outcome);
    } catch (...) {
        answer = failWith(error, QStringLiteral("推理解码失败"));
        // What the context holds is unknown now: the next prompt starts from nothing.
        cachedTokens.clear();
        try {
            if (context)
                llama_memory_clear(llama_get_memory(context), true);
        } catch (...) {
        }
    }
    keepGoing = nullptr;
    stoppingHere = false;
    return answer;
}

int LlamaRuntime::countTokens(const QString &text, int atMost)
{
    std::lock_guard guard(lock);
    if (!vocab)
        return -1;
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > INT32_MAX || fewestTokens(size_t(bytes.size())) > size_t(atMost))
        return atMost + 1;
    try {
        const int32_t counted = llama_tokenize(vocab, bytes.constData(), int32_t(bytes.size()), nullptr, 0, false, false);
        if (counted == INT32_MIN)
            return atMost + 1;
        return counted < 0 ? -counted : counted;
    } catch (...) {
        return -1;
    }
}

// No tokenisation can make fewer tokens than the bytes over the longest token's bytes; 0 when
// no bound is known.
size_t LlamaRuntime::fewestTokens(size_t bytes) const
{
    if (longestTokenBytes == 0)
        return 0;
    return (bytes + longestTokenBytes - 1) / longestTokenBytes;
}

// A prompt that needs the whole context by that count alone is refused before llama.cpp
// tokenises it, which takes time growing with the square of the length.
bool LlamaRuntime::surelyTooLong(size_t promptBytes) const
{
    return fewestTokens(promptBytes) >= size_t(contextLength);
}

// The prompt in the model's own chat template (or the bare prompt and a line feed when the
// template cannot be applied), tokenised.
bool LlamaRuntime::tokenizePrompt(const QString &prompt, std::vector<llama_token> *tokens, QString *error) const
{
    const QByteArray content = prompt.toUtf8();
    const llama_chat_message message{"user", content.constData()};
    const char *chatTemplate = llama_model_chat_template(model, nullptr);
    std::vector<char> buffer(size_t(templateBytesPerToken) * size_t(contextLength), 0);
    int32_t length = llama_chat_apply_template(chatTemplate, &message, 1, true, buffer.data(), int32_t(buffer.size()));
    if (length > int32_t(buffer.size())) {
        buffer.assign(size_t(length) + 1, 0);
        length = llama_chat_apply_template(chatTemplate, &message, 1, true, buffer.data(), int32_t(buffer.size()));
    }
    const std::string formatted = length < 0
        ? std::string(content.constData(), size_t(content.size())) + '\n'
        : std::string(buffer.data(), size_t(std::min<int32_t>(length, int32_t(buffer.size()))));
    if (formatted.size() > size_t(INT32_MAX) || surelyTooLong(formatted.size())) {
        failWith(error, QStringLiteral("上下文长度不足，请缩短原文"));
        return false;
    }

    // A counting pass, then the real one into an array of exactly that size.
    const int32_t counted = llama_tokenize(vocab, formatted.data(), int32_t(formatted.size()), nullptr, 0, true, true);
    if (counted >= 0 || counted == INT32_MIN) {
        failWith(error, QStringLiteral("分词失败"));
        return false;
    }
    tokens->assign(size_t(-counted), 0);
    if (llama_tokenize(vocab, formatted.data(), int32_t(formatted.size()), tokens->data(), int32_t(tokens->size()),
                       true, true) < 0) {
        failWith(error, QStringLiteral("分词失败"));
        return false;
    }
    return true;
}

// Keeps the context's state for the longest beginning this prompt shares with what the context
// holds (the previous prompt and its answer), and drops the rest. The prompt's last token is
// always decoded again: its logits give the first token of the answer. Returns the tokens kept.
int LlamaRuntime::keepCommonPrefix(const std::vector<llama_token> &tokens)
{
    llama_memory_t memory = llama_get_memory(context);
    const size_t limit = std::min(cachedTokens.size(), tokens.size() - 1);
    size_t common = 0;
    while (common < limit && cachedTokens[common] == tokens[common])
        ++common;
    // Freed cells are masked out of the attention: their old contents need not be zeroed (for
    // a 4096-token context that would be writing hundreds of megabytes before every prompt).
    if (common == 0 || !llama_memory_seq_rm(memory, 0, llama_pos(common), -1)) {
        llama_memory_clear(memory, false);
        common = 0;
    }
    cachedTokens.resize(common);
    return int(common);
}

// After a decode that failed or was stopped: llama.cpp has dropped the positions it could not
// finish; the context is cut back to exactly the tokens known to be in it.
void LlamaRuntime::syncCachedTokens()
{
    llama_memory_t memory = llama_get_memory(context);
    const llama_pos last = llama_memory_seq_pos_max(memory, 0);
    cachedTokens.resize(std::min(cachedTokens.size(), size_t(std::max<llama_pos>(last + 1, 0))));
    if (!llama_memory_seq_rm(memory, 0, llama_pos(cachedTokens.size()), -1)) {
        llama_memory_clear(memory, false);
        cachedTokens.clear();
    }
}

QString LlamaRuntime::generateLocked(const QString &prompt, QString *error, const GenerationOptions &options,
                                     GenerationReport &report)
{
    if (!model || !context || !sampler || !vocab)
        return failWith(error, QStringLiteral("模型未加载"));
    if (aborted)
        return failWith(error, QStringLiteral("推理解码失败"));

    // Nothing sampled for the previous request carries over.
    llama_sampler_reset(sampler);

    std::vector<llama_token> tokens;
    if (!tokenizePrompt(prompt, &tokens, error))
        return {};
    report.promptTokens = int(tokens.size());
    report.reusedTokens = keepCommonPrefix(tokens);

    // The prompt's new tokens in one batch, then one token at a time. Pieces stay bytes until
    // the end, so a character split over two tokens comes out whole; the stream shows them as
    // soon as they make whole characters.
    using Clock = std::chrono::steady_clock;
    std::optional<AnswerStream> stream;
    if (options.onText)
        stream.emplace(controlTexts);
    const auto textInterval = std::chrono::milliseconds(options.textIntervalMs);
    Clock::time_point lastText;
    bool textShown = false;

    llama_memory_t memory = llama_get_memory(context);
    llama_batch batch = llama_batch_get_one(tokens.data() + report.reusedTokens,
                                            int32_t(tokens.size()) - report.reusedTokens);
    llama_token token = 0;
    std::string output;
    bool contextFull = false;
    bool ended = false;
    for (int generated = 0; generated < options.maxTokens;) {
        const llama_pos last = llama_memory_seq_pos_max(memory, 0);
        if (int64_t(last) + batch.n_tokens + 1 >= contextLength) {
            contextFull = true;
            break;
        }
        if (stopRequested()) {
            report.stopped = true;
            return failWith(error, stoppedText());
        }
        if (aborted)
            return failWith(error, QStringLiteral("推理解码失败"));
        if (llama_decode(context, batch) != 0) {
            syncCachedTokens();
            report.stopped = stopped;
            return failWith(error, stopped ? stoppedText() : QStringLiteral("推理解码失败"));
        }
        cachedTokens.insert(cachedTokens.end(), batch.token, batch.token + batch.n_tokens);

        token = llama_sampler_sample(sampler, context, -1);
        if (llama_vocab_is_eog(vocab, token)) {
            ended = true;
            break;
        }

        char piece[pieceBytes];
        const int32_t n = llama_token_to_piece(vocab, token, piece, pieceBytes, 0, true);
        if (n < 0)
            return failWith(error, QStringLiteral("token 解码失败"));
        output.append(piece, size_t(n));
        if (stream) {
            stream->append(std::string_view(piece, size_t(n)));
            const Clock::time_point now = Clock::now();
            if (!textShown || now - lastText >= textInterval) {
                const QString text = stream->takeShowable();
                if (!text.isEmpty()) {
                    options.onText(text);
                    lastText = now;
                    textShown = true;
                }
            }
        }
        batch = llama_batch_get_one(&token, 1);
        ++generated;
    }

    report.cutShort = !ended;
    // The limit may fall inside a character: its first bytes are no part of the answer.
    const size_t whole = withoutUnfinishedCharacter(output);
    const QString answer = QString::fromUtf8(output.data(), qsizetype(whole)).trimmed();
    if (answer.isEmpty())
        return failWith(error, contextFull ? QStringLiteral("上下文长度不足，请缩短原文")
                                           : QStringLiteral("模型未产出译文"));
    if (stream) {
        const QString rest = stream->rest(answer);
        if (!rest.isEmpty())
            options.onText(rest);
    }
    return answer;
}

} // namespace pelorin
