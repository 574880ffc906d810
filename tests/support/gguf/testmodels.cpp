/*
 * Builds the list of tiny test models as recipes and writes each one into a folder. answering()
 * gives the base recipe, whose links lead from the line feed through the three bytes of "你" to
 * "</s>". The variants copy it and change the template, architecture, metadata, biases or last
 * link, or start from an empty recipe with biases only. writeTestModels walks testModels() in
 * order, writes each file with writeModel, then halves the files marked truncated, and returns
 * false at the first step that fails.
 */
#include "tests/support/gguf/testmodels.h"

#include <filesystem>
#include <limits>

namespace pelorin::gguf {

namespace {

ModelRecipe answering()
{
    ModelRecipe r;
    const std::string lineFeed = byteToken('\n');
    const std::string eos = "</s>";
    // Each link has weight 1.0, and the chain follows the byte order of "你", so replacing the last
    // entry is enough to change how the answer ends.
    r.links = {
        {lineFeed, byteToken(0xE4), 1.0f},
        {byteToken(0xE4), byteToken(0xBD), 1.0f},
        {byteToken(0xBD), byteToken(0xA0), 1.0f},
        {byteToken(0xA0), eos, 1.0f},
    };
    return r;
}

} // namespace

std::vector<TestModel> testModels()
{
    std::vector<TestModel> models;
    models.push_back({"tiny.gguf", answering()});

    ModelRecipe noTemplate = answering();
    noTemplate.chatTemplate = "{{ this is not a template llama.cpp knows }}";
    models.push_back({"tiny-notemplate.gguf", noTemplate});

    ModelRecipe eos;
    eos.biases = {{"</s>", 1.0f}};
    models.push_back({"tiny-eos.gguf", eos});

    ModelRecipe endless;
    // "x" is pushed up while both end tokens are pushed down, so the generated text never stops.
    endless.biases = {{byteToken(endlessPiece), 1.0f}, {"</s>", -1.0f}, {"<|im_end|>", -1.0f}};
    models.push_back({"tiny-endless.gguf", endless});

    // The chain of "你" closed into a loop; the end tokens lose to it.
    ModelRecipe endlessChinese = answering();
    endlessChinese.links.back() = {byteToken(0xA0), byteToken(0xE4), 1.0f};
    endlessChinese.biases = {{"</s>", -1.0f}, {"<|im_end|>", -1.0f}};
    models.push_back({"tiny-endless-zh.gguf", endlessChinese});

    // The third field sets truncated, so the file is cut after it is written.
    models.push_back({"tiny-corrupt.gguf", answering(), true});
    models.push_back({"tiny-2bit.gguf", answering(), true});

    ModelRecipe badArch = answering();
    badArch.architecture = "pelorin-unknown";
    models.push_back({"tiny-badarch.gguf", badArch});

    // A NaN epsilon passes the load; llama.cpp asserts on it (and aborts) at the first decode.
    ModelRecipe aborting = answering();
    aborting.metadata = {{"llama.attention.layer_norm_rms_epsilon", std::numeric_limits<float>::quiet_NaN()}};
    models.push_back({"tiny-abort.gguf", aborting});
    return models;
}

bool writeTestModels(const std::string &folder, std::string *error)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const TestModel &model : testModels()) {
        const std::string path = (std::filesystem::path(folder) / model.fileName).string();
        if (!writeModel(path, model.recipe, error))
            return false;
        // The cut keeps the first half in whole bytes: a 1001-byte file keeps 500.
        if (model.truncated && !truncateFile(path, std::filesystem::file_size(path) / 2, error))
            return false;
    }
    return true;
}

} // namespace pelorin::gguf
