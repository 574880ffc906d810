#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

struct llama_context;
struct llama_model;
struct llama_sampler;
struct llama_vocab;

namespace pelorin {

// The most tokens one answer may have.
inline constexpr int kMaxGeneratedTokens = 1024;

// How one answer is generated.
struct GenerationOptions
{
    int maxTokens = kMaxGeneratedTokens;
    // Asked before the prompt is decoded, between the steps of llama.cpp's computation and
    // between tokens: false stops the answer there. It runs on the generating thread and is
    // called often, so it must be cheap.
    std::function<bool()> keepGoing;
    // The answer as it is written: the next piece of text that can be shown (AnswerStream), at
    // most every textIntervalMs, and at the end what the finished answer adds. Not called for an
    // answer that fails or is stopped.
    std::function<void(const QString &text)> onText;
    int textIntervalMs = 30;
};

// What one generation did.
struct GenerationReport
{
    bool stopped = false;    // keepGoing said no
    bool cutShort = false;   // ended at maxTokens or at the end of the context, not at the model's end
    int promptTokens = 0;
    int reusedTokens = 0;    // prompt tokens whose state was kept from the previous generation
};

// The llama.cpp objects of one loaded model, and the lock that keeps a load, an unload and a
// generation from running at the same time. Nothing thrown inside llama.cpp leaves this class.
class LlamaRuntime
{
public:
    static constexpr int contextSize = 4096;
    static constexpr int maxGeneratedTokens = kMaxGeneratedTokens;

    LlamaRuntime();
    ~LlamaRuntime();
    LlamaRuntime(const LlamaRuntime &) = delete;
    LlamaRuntime &operator=(const LlamaRuntime &) = delete;

    // Frees what is loaded, then loads the model file with a context and the sampler chain.
    // A load that fails holds nothing; llama.cpp's reason is in LlamaErrorLog.
    bool load(const QString &path, int gpuLayers);
    void unload();

    // The model's trimmed answer to one user message, or an empty string with `error` set
    // ("已停止生成" when keepGoing stopped it). The context keeps the state of the prompt's
    // tokens between generations: a prompt that begins like the previous one only decodes the
    // tokens after their common beginning.
    QString generate(const QString &prompt, QString *error, const GenerationOptions &options = {},
                     GenerationReport *report = nullptr);

    // The next prompt is decoded from its first token (to measure a prompt from cold).
    void forgetCachedPrompt();

    // Always the most likely token instead of the random draw of the sampler chain, for tests
    // and benchmarks that compare answers token for token. Takes effect at once and for later loads.
    void setGreedy(bool greedy);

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
    QString generateLocked(const QString &prompt, QString *error, const GenerationOptions &options,
                           GenerationReport &report);
    bool tokenizePrompt(const QString &prompt, std::vector<int32_t> *tokens, QString *error) const;
    int keepCommonPrefix(const std::vector<int32_t> &tokens);
    void syncCachedTokens();
    bool stopRequested();
    bool surelyTooLong(size_t promptBytes) const;
    size_t fewestTokens(size_t bytes) const;
    static bool abortRequested(void *runtime);
    static bool keepLoading(float progress, void *runtime);

    std::mutex lock;
    bool greedy = false;
    llama_model *model = nullptr;
    llama_context *context = nullptr;
    llama_sampler *sampler = nullptr;
    const llama_vocab *vocab = nullptr;
    int contextLength = 0;
    size_t longestTokenBytes = 0;   // 0: no bound known, every prompt is tokenised
    QStringList controlTexts;       // how the vocabulary's control tokens are written out
    std::vector<int32_t> cachedTokens;   // the tokens whose state the context holds, from position 0
    std::atomic<bool> aborted{false};
    // The running generation's keepGoing, asked by llama.cpp's abort callback; set under the lock.
    const std::function<bool()> *keepGoing = nullptr;
    std::atomic<bool> stopped{false};
};

} // namespace pelorin
