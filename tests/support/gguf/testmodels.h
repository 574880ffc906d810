#pragma once

#include "tests/support/gguf/ggufmodel.h"

#include <string>
#include <vector>

namespace pelorin::gguf {

// What the tiny test models do, so tests can name it instead of repeating magic values.
//
// tiny.gguf             chatml template; after the prompt's closing line feed it answers "你"
//                       as its three UTF-8 bytes, one token each, then ends.
// tiny-notemplate.gguf  the same, with a template llama.cpp cannot apply.
// tiny-eos.gguf         ends at once.
// tiny-endless.gguf     never ends: "x" after every token.
// tiny-endless-zh.gguf  never ends: "你" over and over, each as its three bytes, one token each.
// tiny-corrupt.gguf     tiny.gguf cut in half.
// tiny-2bit.gguf        the same damage under a name of the STQ quantisations.
// tiny-badarch.gguf     complete, but of an architecture llama.cpp does not know.
// tiny-abort.gguf       loads, but makes llama.cpp abort the process at the first decode.
//
// Vocabulary: every byte a token of its own and no merges, so a text of n UTF-8 bytes is n
// tokens; <|im_start|> and <|im_end|> are single control tokens.
inline constexpr char tinyAnswer[] = "你";
inline constexpr char endlessPiece = 'x';

struct TestModel
{
    std::string fileName;
    ModelRecipe recipe;
    bool truncated = false;   // cut to half its size after writing
};

std::vector<TestModel> testModels();

// Writes every test model into `folder` (created if missing).
bool writeTestModels(const std::string &folder, std::string *error = nullptr);

} // namespace pelorin::gguf
