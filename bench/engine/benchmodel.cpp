#include "bench/engine/benchmodel.h"

#include "bench/engine/childprocess.h"
#include "tests/support/gguf/ggufmodel.h"
#include "translate/prompts.h"
#include "translate/translatetypes.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

#include <sys/statvfs.h>

#include <set>

namespace pelorin::bench {

namespace {

// Bump when the recipe changes: the name is the cache key.
const QString modelName = QStringLiteral("engine-1.8b-random-v2-Q4_K_M.gguf");
constexpr double neededGigabytes = 6.0;

// The characters of the translation prompts beyond ASCII, each a token of its own as in a real
// vocabulary, so a prompt has about as many tokens as characters (a short request can then have
// a prompt of 60 tokens) instead of three for each Chinese character.
std::set<std::string> promptCharacters()
{
    std::set<std::string> characters;
    for (int target : {int(Language::Chinese), int(Language::English)}) {
        for (int style : {int(TranslateStyle::General), int(TranslateStyle::Technical), int(TranslateStyle::Business)}) {
            for (const QString &glossary : {QString(), QStringLiteral("x")}) {
                const QString prompt = buildTranslatePrompt(QString(), Language::English, target, style, glossary);
                for (const char32_t c : prompt.toUcs4()) {
                    if (c > 0x7F)
                        characters.insert(QString::fromUcs4(&c, 1).toStdString());
                }
            }
        }
    }
    return characters;
}

gguf::ModelRecipe recipe()
{
    gguf::ModelRecipe r;
    r.shape = {2048, 32, 6144, 16, 4, 120000, 4096};
    r.chatTemplate = std::string("{{ no template llama.cpp knows }}");
    r.extraTokens = {"Q\n", "Z\n", "<q>"};
    for (const std::string &c : promptCharacters())
        r.extraTokens.push_back(c);
    for (int i = 1; i <= BenchModel::chainLength; ++i)
        r.extraTokens.push_back("<c" + std::to_string(i) + ">");

    r.links = {{"Q\n", "<q>"}, {"<q>", "</s>"}, {"Z\n", "<c1>"}};
    for (int i = 1; i < BenchModel::chainLength; ++i)
        r.links.push_back({"<c" + std::to_string(i) + ">", "<c" + std::to_string(i + 1) + ">"});
    r.links.push_back({"<c" + std::to_string(BenchModel::chainLength) + ">", "</s>"});

    // 32 random layers leave a residual of a few units per channel: the planted channels stand
    // well above it, and their output weights give logits near 100 against noise near 1.
    r.halfPrecision = true;
    r.signal = 100.0f;
    r.linkWeight = 3.0f;
    r.seed = 20240601;
    return r;
}

double freeGigabytes(const QString &folder)
{
    struct statvfs fs{};
    if (statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return 0;
    return double(fs.f_bavail) * double(fs.f_frsize) / 1e9;
}

QString cacheFolder()
{
    const QByteArray xdg = qgetenv("XDG_CACHE_HOME");
    const QString base = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache") : QString::fromLocal8Bit(xdg);
    return base + QStringLiteral("/pelorin/bench");
}

} // namespace

QString BenchModel::ensure(const QString &quantizeTool, QString *error)
{
    const QString folder = cacheFolder();
    const QString path = folder + QLatin1Char('/') + modelName;
    if (QFile::exists(path))
        return path;

    QDir().mkpath(folder);
    if (freeGigabytes(folder) < neededGigabytes) {
        *error = QStringLiteral("need %1 GB free in %2 to make the benchmark model").arg(neededGigabytes).arg(folder);
        return {};
    }
    QTextStream out(stdout);
    const QString f16 = folder + QLatin1Char('/') + QString(modelName).replace(QStringLiteral("Q4_K_M"), QStringLiteral("F16")) + QStringLiteral(".part");
    const QString part = path + QStringLiteral(".part");
    out << "writing the F16 model " << f16 << " ...\n" << Qt::flush;
    std::string why;
    if (!gguf::writeModel(f16.toStdString(), recipe(), &why)) {
        QFile::remove(f16);
        *error = QString::fromStdString(why);
        return {};
    }
    out << "quantising to Q4_K_M ...\n" << Qt::flush;
    const ChildRun run = runChild(quantizeTool, {f16, part, QStringLiteral("Q4_K_M")});
    QFile::remove(f16);
    if (!run.succeeded() || !QFile::rename(part, path)) {
        QFile::remove(part);
        *error = QStringLiteral("llama-quantize failed: ") + QString::fromLocal8Bit(run.errorOutput.right(2000));
        return {};
    }
    return path;
}

} // namespace pelorin::bench
