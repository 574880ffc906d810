#include "translate/llamaruntime.h"

#include "app/core/datalocations.h"
#include "translate/llamalog.h"

#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <ggml-backend.h>
#include <llama.h>

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>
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

void copyErrorOutput(ggml_log_level level, const char *text, void *)
{
    if (!text)
        return;
    if (LlamaErrorLog::instance().add(int(level), QString::fromUtf8(text)))
        std::fputs(text, stderr);
}

// The folder of the llama.cpp libraries this program runs with.
QString llamaLibraryFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&ggml_backend_load_all_from_path), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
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

llama_sampler *buildSampler(const llama_vocab *vocab)
{
    llama_sampler *chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    if (!chain)
        return nullptr;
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
            ggml_backend_load_all_from_path(folder.toLocal8Bit().constData());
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

    sampler = buildSampler(vocab);
    if (!sampler)
        return false;
    longestTokenBytes = longestTokenText(vocab);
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
}

void LlamaRuntime::abort()
{
    aborted = true;
}

bool LlamaRuntime::abortRequested(void *runtime)
{
    return static_cast<LlamaRuntime *>(runtime)->aborted.load();
}

bool LlamaRuntime::keepLoading(float, void *runtime)
{
    return !abortRequested(runtime);
}

QString LlamaRuntime::generate(const QString &prompt, QString *error, int maxTokens, bool *cutShort)
{
    std::lock_guard guard(lock);
    if (cutShort)
        *cutShort = false;
    try {
        return generateLocked(prompt, error, maxTokens, cutShort);
    } catch (...) {
        return failWith(error, QStringLiteral("推理解码失败"));
    }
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

QString LlamaRuntime::generateLocked(const QString &prompt, QString *error, int maxTokens, bool *cutShort)
{
    if (!model || !context || !sampler || !vocab)
        return failWith(error, QStringLiteral("模型未加载"));
    if (aborted)
        return failWith(error, QStringLiteral("推理解码失败"));

    // Nothing of the previous request carries over.
    llama_memory_t memory = llama_get_memory(context);
    llama_memory_clear(memory, true);
    llama_sampler_reset(sampler);

    // The model's own chat template, or the bare prompt and a line feed when it cannot be applied.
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
    if (formatted.size() > size_t(INT32_MAX) || surelyTooLong(formatted.size()))
        return failWith(error, QStringLiteral("上下文长度不足，请缩短原文"));

    // A counting pass, then the real one into an array of exactly that size.
    const int32_t counted = llama_tokenize(vocab, formatted.data(), int32_t(formatted.size()), nullptr, 0, true, true);
    if (counted >= 0 || counted == INT32_MIN)
        return failWith(error, QStringLiteral("分词失败"));
    std::vector<llama_token> tokens(size_t(-counted));
    if (llama_tokenize(vocab, formatted.data(), int32_t(formatted.size()), tokens.data(), int32_t(tokens.size()),
                       true, true) < 0)
        return failWith(error, QStringLiteral("分词失败"));

    // The whole prompt in one batch, then one token at a time. Pieces stay bytes until the end,
    // so a character split over two tokens comes out whole.
    llama_batch batch = llama_batch_get_one(tokens.data(), int32_t(tokens.size()));
    llama_token token = 0;
    std::string output;
    bool contextFull = false;
    bool ended = false;
    for (int generated = 0; generated < maxTokens;) {
        const llama_pos last = llama_memory_seq_pos_max(memory, 0);
        if (int64_t(last) + batch.n_tokens + 1 >= contextLength) {
            contextFull = true;
            break;
        }
        if (aborted || llama_decode(context, batch) != 0)
            return failWith(error, QStringLiteral("推理解码失败"));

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
        batch = llama_batch_get_one(&token, 1);
        ++generated;
    }

    if (cutShort)
        *cutShort = !ended;
    const QString answer = QString::fromUtf8(output.data(), qsizetype(output.size())).trimmed();
    if (answer.isEmpty())
        return failWith(error, contextFull ? QStringLiteral("上下文长度不足，请缩短原文")
                                           : QStringLiteral("模型未产出译文"));
    return answer;
}

} // namespace pelorin
