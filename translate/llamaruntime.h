#pragma once

#include <QString>

#include <atomic>
#include <mutex>

struct llama_context;
struct llama_model;
struct llama_sampler;
struct llama_vocab;

namespace pelorin {

// The llama.cpp objects of one loaded model, and the lock that keeps a load, an unload and a
// generation from running at the same time. Nothing thrown inside llama.cpp leaves this class.
class LlamaRuntime
{
public:
    static constexpr int contextSize = 4096;
    static constexpr int maxGeneratedTokens = 1024;

    LlamaRuntime();
    ~LlamaRuntime();
    LlamaRuntime(const LlamaRuntime &) = delete;
    LlamaRuntime &operator=(const LlamaRuntime &) = delete;

    // Frees what is loaded, then loads the model file with a context and the sampler chain.
    // A load that fails holds nothing; llama.cpp's reason is in LlamaErrorLog.
    bool load(const QString &path, int gpuLayers);
    void unload();

    // The model's trimmed answer to one user message, or an empty string with `error` set.
    // cutShort, when given, tells whether the answer stopped at maxTokens or at the end of the
    // context instead of at the model's own end.
    QString generate(const QString &prompt, QString *error, int maxTokens = maxGeneratedTokens,
                     bool *cutShort = nullptr);

    // Tokens of a text on its own (no template, no special tokens), -1 without a model. A text
    // that surely has more than atMost tokens may be answered with any count above atMost
    // without being tokenised.
    int countTokens(const QString &text, int atMost);

    // Makes a running load or generation stop at its next step, and every later one fail at
    // once. For shutting down: nobody waits for the model or the answer any more.
    void abort();
    bool isAborted() const { return aborted; }

    // Threads a context computes with: llama.cpp's default, but never more than processors.
    static int threadCount();

    // Once per process: the log callback and the compute backends. Runs at the first load.
    static void initializeLibrary();

private:
    void unloadLocked();
    bool loadLocked(const QString &path, int gpuLayers);
    QString generateLocked(const QString &prompt, QString *error, int maxTokens, bool *cutShort);
    bool surelyTooLong(size_t promptBytes) const;
    size_t fewestTokens(size_t bytes) const;
    static bool abortRequested(void *runtime);
    static bool keepLoading(float progress, void *runtime);

    std::mutex lock;
    llama_model *model = nullptr;
    llama_context *context = nullptr;
    llama_sampler *sampler = nullptr;
    const llama_vocab *vocab = nullptr;
    int contextLength = 0;
    size_t longestTokenBytes = 0;   // 0: no bound known, every prompt is tokenised
    std::atomic<bool> aborted{false};
};

} // namespace pelorin
