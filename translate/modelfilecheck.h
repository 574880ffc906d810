#pragma once

#include <QString>

#include <functional>

namespace pelorin {

// What a trial of a model file in a child process found.
struct ModelCheckVerdict
{
    bool safe = true;   // loads and decodes, or fails to load without taking the process down
    QString reason;     // why it is not safe, for the load-failure message
};

// llama.cpp ends the whole process (an assertion, then abort()) on many malformed GGUF files,
// and no try/catch can stop that. So a model file is first tried in a short-lived child process,
// pelorin-modelcheck: it loads the file, creates the context and decodes one token. A file that
// kills the child is never loaded here. Verdicts are remembered by the file's identity (path,
// size, modification time) and the llama.cpp build, so an unchanged file is tried only once.
class ModelFileCheck
{
public:
    // `checker` is the trial program; `verdictFile` where verdicts are remembered.
    ModelFileCheck(QString checker, QString verdictFile);

    // Blocks until the trial ends, `cancelled` returns true, or the time limit passes. Without a
    // trial program nothing can be learnt, and the file counts as safe.
    ModelCheckVerdict check(const QString &path, const std::function<bool()> &cancelled = {}) const;

    static constexpr int timeLimitMs = 300000;

private:
    QString checker;
    QString verdictFile;
};

// The trial program next to the executable (tests name the one they built).
QString modelCheckProgram();
void setModelCheckProgramForTesting(const QString &path);

// The verdict file in the user's data folder.
QString modelCheckVerdictFile();

// Exit codes of the trial program.
namespace ModelCheckExit {
inline constexpr int Loaded = 0;        // loaded, decoded one token
inline constexpr int Usage = 2;
inline constexpr int Aborted = 3;       // what abort() ends a process with on Windows
inline constexpr int LoadFailed = 4;    // refused cleanly; the program's own load reports why
}

// The llama.cpp build the verdicts were made with.
QString llamaBuildIdentity();

} // namespace pelorin
