/*
 * Writes a small llama-architecture GGUF model whose next-token behaviour is planted over
 * deterministic random weights. writeModel checks the shape, buildVocabulary fixes every token id,
 * plan gives each bias and each link source a residual channel, and tensorPlans lists the tensors
 * in file order. The metadata and tensor descriptions go out first as a header-only file. The file
 * is then reopened for appending, and each tensor is produced row by row by fillRow, converted to
 * F16 where asked, and padded to the context's alignment. A single Noise generator runs through
 * all tensors in plan order, so the weights depend only on the seed and on that order.
 */
#include "tests/support/gguf/ggufmodel.h"

#include <ggml.h>
#include <gguf.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

namespace pelorin::gguf {

namespace {

// SentencePiece token types as llama.cpp reads them.
enum TokenType : int32_t { Normal = 1, Unknown = 2, Control = 3, Byte = 6 };

// Parallel tables indexed by token id: texts and types grow together in add, and ids maps each
// text back to its id.
struct Vocabulary
{
    std::vector<std::string> texts;
    std::vector<int32_t> types;
    std::map<std::string, int> ids;

    bool add(const std::string &text, TokenType type)
    {
        // The next id is offered with the text; if the text is already present, nothing is
        // appended, so ids stay dense from 0.
        if (!ids.emplace(text, int(texts.size())).second)
            return false;   // llama.cpp aborts the whole process on a duplicate
        texts.push_back(text);
        types.push_back(type);
        return true;
    }
};

// Stores the message only when the caller gave somewhere to put it; always returns false, so
// callers can write return fail(...).
bool fail(std::string *error, const std::string &message)
{
    if (error)
        *error = message;
    return false;
}

// splitmix64: fast, and the same weights for the same seed on every machine.
class Noise
{
public:
    explicit Noise(uint64_t seed) : state(seed) {}

    // Uniform in [-scale, scale).
    void fill(float *row, int64_t n, float scale)
    {
        // Each 64-bit draw yields two values, from its low and high halves; an odd n spends one
        // more draw on its last value, so n = 5 takes three draws.
        int64_t i = 0;
        for (; i + 1 < n; i += 2) {
            const uint64_t bits = next();
            row[i] = toUnit(uint32_t(bits)) * scale;
            row[i + 1] = toUnit(uint32_t(bits >> 32)) * scale;
        }
        if (i < n)
            row[i] = toUnit(uint32_t(next())) * scale;
    }

private:
    uint64_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // The bits are read as a signed int and scaled by 2^-31: 0x80000000 gives -1.0 and 0x7FFFFFFF
    // gives just under 1.0.
    static float toUnit(uint32_t bits) { return float(int32_t(bits)) * (1.0f / 2147483648.0f); }

    uint64_t state;
};

enum class Fill { Embedding, Output, Ones, Noise, NoiseSparingPlanted };

struct TensorPlan
{
    std::string name;
    // The first ggml dimension; rows is the second.
    int64_t rowLength;
    int64_t rows;   // 1 for a vector
    Fill fill;
};

// Which residual channels carry the planted behaviour, and what sits on them.
struct Plant
{
    // Stays -1 when the recipe has no biases.
    int constantChannel = -1;
    std::map<int, int> channelOfSource;           // token id -> channel
    std::map<int, std::vector<std::pair<int, float>>> outputWeights;   // token id -> (channel, weight)
    std::set<int> channels;
};

bool buildVocabulary(const ModelRecipe &recipe, Vocabulary &vocab, std::string *error)
{
    // Fixed order gives <unk> 0, <s> 1 and </s> 2 (the ids setMetadata writes), bytes 3 to 258,
    // <|im_start|> 259, <|im_end|> 260, and extra tokens from 261.
    vocab.add("<unk>", Unknown);
    vocab.add("<s>", Control);
    vocab.add("</s>", Control);
    for (int b = 0; b < 256; ++b)
        vocab.add(byteToken(static_cast<unsigned char>(b)), Byte);
    vocab.add("<|im_start|>", Control);
    vocab.add("<|im_end|>", Control);
    for (const std::string &text : recipe.extraTokens) {
        // An extra token that repeats a fixed token, such as "<s>", fails here as well.
        if (!vocab.add(text, Normal))
            return fail(error, "duplicate token text: " + text);
    }
    // Checked before fillers are added; with the default 512 entries, up to 251 extra tokens fit.
    if (int(vocab.texts.size()) > recipe.shape.vocabulary)
        return fail(error, "vocabulary too small for the fixed and extra tokens");
    // Fillers: no text tokenises into them, because no two-character piece of them is a token.
    for (int i = 0; int(vocab.texts.size()) < recipe.shape.vocabulary; ++i) {
        const std::string text = "<unused" + std::to_string(i) + ">";
        // A filler name already taken by an extra token is skipped, and i keeps rising, so the
        // loop still stops at exactly the vocabulary size.
        if (!vocab.ids.count(text))
            vocab.add(text, Normal);
    }
    return true;
}

bool plan(const ModelRecipe &recipe, const Vocabulary &vocab, Plant &plant, std::string *error)
{
    auto idOf = [&](const std::string &text, int &id) {
        const auto it = vocab.ids.find(text);
        if (it == vocab.ids.end())
            return fail(error, "unknown token in the recipe: " + text);
        id = it->second;
        return true;
    };
    // Channel 0 goes to the constant channel when there are biases, then one channel per distinct
    // link source in order of first appearance: one bias plus links a->b, a->c, d->b gives
    // constant 0, a 1, d 2, and b gets weights on channels 1 and 2.
    int nextChannel = 0;
    if (!recipe.biases.empty()) {
        plant.constantChannel = nextChannel++;
        plant.channels.insert(plant.constantChannel);
    }
    for (const Bias &bias : recipe.biases) {
        int id = 0;
        if (!idOf(bias.token, id))
            return false;
        plant.outputWeights[id].push_back({plant.constantChannel, bias.strength * recipe.linkWeight});
    }
    for (const Link &link : recipe.links) {
        int from = 0, to = 0;
        if (!idOf(link.from, from) || !idOf(link.to, to))
            return false;
        // A repeated source reuses its channel, so only new sources consume one.
        auto [it, added] = plant.channelOfSource.emplace(from, nextChannel);
        if (added) {
            plant.channels.insert(nextChannel);
            ++nextChannel;
        }
        plant.outputWeights[to].push_back({it->second, link.strength * recipe.linkWeight});
    }
    // nextChannel now counts the planted channels; at least one channel of the embedding must stay
    // unplanted.
    if (nextChannel >= recipe.shape.embedding)
        return fail(error, "more planted channels than the embedding is wide");
    return true;
}

std::vector<TensorPlan> tensorPlans(const ModelShape &shape)
{
    const int64_t embd = shape.embedding;
    // With the default shape, headDim is 64 / 4 = 16 and kvWidth is 16 * 2 = 32.
    const int64_t headDim = embd / shape.heads;
    const int64_t kvWidth = headDim * shape.kvHeads;
    std::vector<TensorPlan> plans;
    plans.push_back({"token_embd.weight", embd, shape.vocabulary, Fill::Embedding});
    for (int i = 0; i < shape.layers; ++i) {
        const std::string blk = "blk." + std::to_string(i) + ".";
        plans.push_back({blk + "attn_norm.weight", embd, 1, Fill::Ones});
        plans.push_back({blk + "attn_q.weight", embd, embd, Fill::Noise});
        plans.push_back({blk + "attn_k.weight", embd, kvWidth, Fill::Noise});
        plans.push_back({blk + "attn_v.weight", embd, kvWidth, Fill::Noise});
        // attn_output and ffn_down are the matrices whose output rows are residual channels, so
        // only they spare the planted rows.
        plans.push_back({blk + "attn_output.weight", embd, embd, Fill::NoiseSparingPlanted});
        plans.push_back({blk + "ffn_norm.weight", embd, 1, Fill::Ones});
        plans.push_back({blk + "ffn_gate.weight", embd, shape.feedForward, Fill::Noise});
        plans.push_back({blk + "ffn_up.weight", embd, shape.feedForward, Fill::Noise});
        plans.push_back({blk + "ffn_down.weight", shape.feedForward, embd, Fill::NoiseSparingPlanted});
    }
    plans.push_back({"output_norm.weight", embd, 1, Fill::Ones});
    plans.push_back({"output.weight", embd, shape.vocabulary, Fill::Output});
    return plans;
}

void setMetadata(gguf_context *ctx, const ModelRecipe &recipe, const Vocabulary &vocab)
{
    // Model keys are prefixed by the architecture name, and the rope dimension count is the head
    // size.
    const ModelShape &s = recipe.shape;
    const std::string arch = recipe.architecture;
    auto key = [&](const char *name) { return arch + "." + name; };

    gguf_set_val_str(ctx, "general.architecture", arch.c_str());
    gguf_set_val_str(ctx, "general.name", "pelorin test model");
    gguf_set_val_u32(ctx, "general.file_type", recipe.halfPrecision ? 1 : 0);
    gguf_set_val_u32(ctx, key("context_length").c_str(), uint32_t(s.context));
    gguf_set_val_u32(ctx, key("embedding_length").c_str(), uint32_t(s.embedding));
    gguf_set_val_u32(ctx, key("block_count").c_str(), uint32_t(s.layers));
    gguf_set_val_u32(ctx, key("feed_forward_length").c_str(), uint32_t(s.feedForward));
    gguf_set_val_u32(ctx, key("attention.head_count").c_str(), uint32_t(s.heads));
    gguf_set_val_u32(ctx, key("attention.head_count_kv").c_str(), uint32_t(s.kvHeads));
    gguf_set_val_u32(ctx, key("rope.dimension_count").c_str(), uint32_t(s.embedding / s.heads));
    gguf_set_val_f32(ctx, key("attention.layer_norm_rms_epsilon").c_str(), 1e-5f);

    // A copy, so that replacing token texts leaves vocab untouched; texts holds pointers into it
    // and needs it alive while they are stored.
    std::vector<std::string> spelled = vocab.texts;
    for (const auto &[id, text] : recipe.tokenTexts) {
        // Ids outside the vocabulary are ignored.
        if (id >= 0 && size_t(id) < spelled.size())
            spelled[size_t(id)] = text;
    }
    std::vector<const char *> texts;
    texts.reserve(spelled.size());
    for (const std::string &t : spelled)
        texts.push_back(t.c_str());
    const std::vector<float> scores(vocab.texts.size(), 0.0f);
    gguf_set_val_str(ctx, "tokenizer.ggml.model", "llama");
    gguf_set_arr_str(ctx, "tokenizer.ggml.tokens", texts.data(), texts.size());
    gguf_set_arr_data(ctx, "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, scores.data(), scores.size());
    gguf_set_arr_data(ctx, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, vocab.types.data(), vocab.types.size());
    // These three ids match the first three tokens added in buildVocabulary.
    gguf_set_val_u32(ctx, "tokenizer.ggml.unknown_token_id", 0);
    gguf_set_val_u32(ctx, "tokenizer.ggml.bos_token_id", 1);
    gguf_set_val_u32(ctx, "tokenizer.ggml.eos_token_id", 2);
    gguf_set_val_bool(ctx, "tokenizer.ggml.add_bos_token", true);
    gguf_set_val_bool(ctx, "tokenizer.ggml.add_eos_token", false);
    gguf_set_val_bool(ctx, "tokenizer.ggml.add_space_prefix", false);
    if (recipe.chatTemplate) {
        // "chatml" names llama.cpp's built-in template; any other text is taken as given.
        const std::string tmpl = *recipe.chatTemplate == "chatml"
            ? "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\n' + message['content'] + '<|im_end|>' + '\n'}}{% endfor %}{% if add_generation_prompt %}{{ '<|im_start|>assistant\n' }}{% endif %}"
            : *recipe.chatTemplate;
        gguf_set_val_str(ctx, "tokenizer.chat_template", tmpl.c_str());
    }
    // Applied after every generated key, so a damaged variant can set the same key again or add a
    // new one.
    for (const MetaValue &m : recipe.metadata) {
        if (const auto *u = std::get_if<uint32_t>(&m.value))
            gguf_set_val_u32(ctx, m.key.c_str(), *u);
        else if (const auto *f = std::get_if<float>(&m.value))
            gguf_set_val_f32(ctx, m.key.c_str(), *f);
        else
            gguf_set_val_str(ctx, m.key.c_str(), std::get<std::string>(m.value).c_str());
    }
}

void fillRow(const TensorPlan &t, int64_t row, const ModelRecipe &recipe, const Plant &plant, Noise &noise,
             std::vector<float> &values)
{
    // values holds exactly rowLength floats; row is the index along the second dimension.
    float *v = values.data();
    switch (t.fill) {
    case Fill::Ones:
        std::fill(values.begin(), values.end(), 1.0f);
        return;
    case Fill::Noise:
        noise.fill(v, t.rowLength, recipe.noise);
        return;
    case Fill::NoiseSparingPlanted:
        // Rows are output channels: nothing any layer computes lands on a planted channel.
        if (plant.channels.count(int(row)))
            std::fill(values.begin(), values.end(), 0.0f);
        else
            noise.fill(v, t.rowLength, recipe.noise);
        return;
    // Rows are token ids: every token carries the signal on the constant channel, and a link
    // source also carries it on its own channel, with noise cleared from all other planted
    // channels.
    case Fill::Embedding:
        noise.fill(v, t.rowLength, recipe.noise);
        for (int c : plant.channels)
            v[c] = 0.0f;
        if (plant.constantChannel >= 0)
            v[plant.constantChannel] = recipe.signal;
        if (const auto it = plant.channelOfSource.find(int(row)); it != plant.channelOfSource.end())
            v[it->second] = recipe.signal;
        return;
    // Rows are token ids; a token's planted weights are added onto zeroed channels, so a link
    // listed twice doubles its weight.
    case Fill::Output:
        noise.fill(v, t.rowLength, recipe.noise);
        for (int c : plant.channels)
            v[c] = 0.0f;
        if (const auto it = plant.outputWeights.find(int(row)); it != plant.outputWeights.end()) {
            for (const auto &[channel, weight] : it->second)
                v[channel] += weight;
        }
        return;
    }
}

struct FileCloser
{
    // unique_ptr calls the deleter only for a non-null file.
    void operator()(FILE *f) const { std::fclose(f); }
};

} // namespace

std::string byteToken(unsigned char byte)
{
    // "<0x" plus two upper-case hex digits and ">" is six characters plus the terminator, so 10
    // becomes "<0x0A>".
    char text[8];
    std::snprintf(text, sizeof text, "<0x%02X>", byte);
    return text;
}

bool writeModel(const std::string &path, const ModelRecipe &recipe, std::string *error)
{
    const ModelShape &shape = recipe.shape;
    // With the defaults, 64 % 4 and 4 % 2 are both zero.
    if (shape.embedding % shape.heads != 0 || shape.heads % shape.kvHeads != 0)
        return fail(error, "heads must divide the embedding and kv heads the heads");

    Vocabulary vocab;
    Plant plant;
    if (!buildVocabulary(recipe, vocab, error) || !plan(recipe, vocab, plant, error))
        return false;

    const std::vector<TensorPlan> plans = tensorPlans(shape);
    const ggml_type type = recipe.halfPrecision ? GGML_TYPE_F16 : GGML_TYPE_F32;

    // Tensor descriptions only: the data never lives in memory as a whole.
    ggml_init_params params{ggml_tensor_overhead() * (plans.size() + 1), nullptr, true};
    // Both contexts are freed on every return path below.
    std::unique_ptr<ggml_context, decltype(&ggml_free)> meta(ggml_init(params), &ggml_free);
    std::unique_ptr<gguf_context, decltype(&gguf_free)> ctx(gguf_init_empty(), &gguf_free);
    if (!meta || !ctx)
        return fail(error, "out of memory");
    setMetadata(ctx.get(), recipe, vocab);
    for (const TensorPlan &t : plans) {
        // Norm weights stay F32, as llama.cpp's own converters write them.
        ggml_tensor *tensor = t.rows == 1 ? ggml_new_tensor_1d(meta.get(), GGML_TYPE_F32, t.rowLength)
                                          : ggml_new_tensor_2d(meta.get(), type, t.rowLength, t.rows);
        ggml_set_name(tensor, t.name.c_str());
        gguf_add_tensor(ctx.get(), tensor);
    }

    // Only the header and tensor descriptions are written here; the data is appended below, tensor
    // by tensor in plans order.
    if (!gguf_write_to_file(ctx.get(), path.c_str(), /*only_meta=*/true))
        return fail(error, "cannot write " + path);

    // Append mode places the data right after the header just written.
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "ab"));
    if (!file)
        return fail(error, "cannot append to " + path);
    // A 1 MiB buffer batches the many row-sized writes.
    std::vector<char> buffer(1 << 20);
    std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());

    const size_t alignment = gguf_get_alignment(ctx.get());
    const std::vector<char> padding(alignment, 0);
    Noise noise(recipe.seed);
    for (size_t i = 0; i < plans.size(); ++i) {
        const TensorPlan &t = plans[i];
        // Matches the type chosen above: vectors are F32 even in a half-precision model.
        const bool half = t.rows > 1 && recipe.halfPrecision;
        std::vector<float> values(t.rowLength);
        std::vector<ggml_fp16_t> halves(half ? t.rowLength : 0);
        // Rows come out in order from the shared generator, so the same recipe writes the same
        // bytes.
        for (int64_t row = 0; row < t.rows; ++row) {
            fillRow(t, row, recipe, plant, noise, values);
            size_t written;
            if (half) {
                ggml_fp32_to_fp16_row(values.data(), halves.data(), t.rowLength);
                written = std::fwrite(halves.data(), sizeof(ggml_fp16_t), halves.size(), file.get());
            } else {
                written = std::fwrite(values.data(), sizeof(float), values.size(), file.get());
            }
            // fwrite counts elements, not bytes, so the comparison is against the row length.
            if (written != size_t(t.rowLength))
                return fail(error, "short write to " + path);
        }
        const size_t size = gguf_get_tensor_size(ctx.get(), int64_t(i));
        // Pads each tensor to the alignment: size 100 with alignment 32 gives 28 bytes, while size
        // 64 gives none.
        const size_t pad = (alignment - size % alignment) % alignment;
        if (pad && std::fwrite(padding.data(), 1, pad, file.get()) != pad)
            return fail(error, "short write to " + path);
    }
    // The flush surfaces write errors before the file is closed on return.
    if (std::fflush(file.get()) != 0)
        return fail(error, "cannot flush " + path);
    return true;
}

bool truncateFile(const std::string &path, uint64_t size, std::string *error)
{
    std::error_code ec;
    // Reports failure through ec rather than by throwing, so the reason can go to error.
    std::filesystem::resize_file(path, size, ec);
    if (ec)
        return fail(error, "cannot truncate " + path + ": " + ec.message());
    return true;
}

} // namespace pelorin::gguf
