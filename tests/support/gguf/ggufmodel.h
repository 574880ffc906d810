#pragma once

#include <cstdint>
#include <optional>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace pelorin::gguf {

// The shape of a small dense decoder of llama.cpp's "llama" architecture.
struct ModelShape
{
    int embedding = 64;
    int layers = 2;
    int feedForward = 128;
    int heads = 4;
    int kvHeads = 2;
    int vocabulary = 512;   // at least the fixed tokens plus the extra ones
    int context = 4096;
};

// "After token `from`, token `to` is (nearly) certain." Several links may leave the same token;
// their strengths set the odds.
struct Link
{
    std::string from;
    std::string to;
    float strength = 1.0f;
};

// "Token `token` is favoured (positive) or suppressed (negative) after every token."
struct Bias
{
    std::string token;
    float strength = 1.0f;
};

// One metadata value written over (or next to) the generated ones, for damaged variants.
struct MetaValue
{
    std::string key;
    std::variant<uint32_t, float, std::string> value;
};

// A random-weight model with a SentencePiece-style vocabulary: <unk>, <s>, </s>, the 256 byte
// tokens <0x00>..<0xFF>, <|im_start|>, <|im_end|>, the extra tokens, then fillers that no text
// can tokenise into. Its behaviour is planted on top of the noise: every link and bias gets a
// residual channel that no layer writes to, so the next token is decided by the current one.
struct ModelRecipe
{
    std::string architecture = "llama";
    ModelShape shape;
    std::optional<std::string> chatTemplate = std::string("chatml");   // nullopt: no template key
    std::vector<std::string> extraTokens;
    std::vector<Link> links;
    std::vector<Bias> biases;
    bool halfPrecision = false;   // F16 weights instead of F32
    float noise = 0.02f;          // half-width scale of the random weights
    float signal = 1.0f;          // embedding value on a planted channel
    float linkWeight = 20.0f;     // output weight of strength 1 on a planted channel
    uint64_t seed = 1;

    // Damage for the tests of malformed files: metadata set after the generated keys, and token
    // texts replaced by id (which may make two tokens spell the same text).
    std::vector<MetaValue> metadata;
    std::map<int, std::string> tokenTexts;
};

// The token text of one byte, as the vocabulary spells it: "<0x0A>".
std::string byteToken(unsigned char byte);

// Writes the model; the header first, then the tensor data streamed row by row, so even a
// model of several gigabytes needs little memory. False with a reason on failure.
bool writeModel(const std::string &path, const ModelRecipe &recipe, std::string *error = nullptr);

// Cuts a file to `size` bytes (a damaged download).
bool truncateFile(const std::string &path, uint64_t size, std::string *error = nullptr);

} // namespace pelorin::gguf
