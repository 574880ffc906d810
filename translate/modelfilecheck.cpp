#include "translate/modelfilecheck.h"

#include "app/core/datalocations.h"
#include "translate/llamalog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include <llama.h>

#include <csignal>
#include <utility>

namespace pelorin {

namespace {

constexpr int pollMs = 50;
constexpr qsizetype keptOutput = 64 * 1024;

QMutex programMutex;
QString programOverride;

struct Identity
{
    QString path;
    qint64 size = -1;
    qint64 modified = -1;

    bool sameAs(const QJsonObject &o) const
    {
        return o.value(QLatin1String("size")).toInteger(-2) == size
            && o.value(QLatin1String("modified")).toInteger(-2) == modified
            && o.value(QLatin1String("llama")).toString() == llamaBuildIdentity();
    }
};

Identity identityOf(const QString &path)
{
    const QFileInfo info(path);
    Identity id;
    id.path = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    id.size = info.size();
    id.modified = info.lastModified().toMSecsSinceEpoch();
    return id;
}

QJsonObject readVerdicts(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(in.readAll()).object();
}

void remember(const QString &file, const Identity &id, const ModelCheckVerdict &verdict)
{
    QJsonObject all = readVerdicts(file);
    all.insert(id.path, QJsonObject{{QLatin1String("size"), id.size},
                                    {QLatin1String("modified"), id.modified},
                                    {QLatin1String("llama"), llamaBuildIdentity()},
                                    {QLatin1String("safe"), verdict.safe},
                                    {QLatin1String("reason"), verdict.reason}});
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(QJsonDocument(all).toJson(QJsonDocument::Indented));
    out.commit();
}

// The line of the child's error output that says why it stopped: llama.cpp's assertion when
// there is one, else the last line it wrote.
QString abortReason(const QByteArray &errorOutput)
{
    const QStringList lines = QString::fromUtf8(errorOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString why;
    for (const QString &line : lines) {
        const qsizetype at = line.indexOf(QLatin1String("GGML_ASSERT"));
        if (at >= 0)
            why = line.mid(at);
    }
    if (why.isEmpty()) {
        for (auto it = lines.crbegin(); it != lines.crend() && why.isEmpty(); ++it)
            why = it->trimmed();
        // "/path/to/llama-vocab.cpp:3163: fatal error": the source position helps nobody.
        static const QRegularExpression sourcePosition(QStringLiteral("^\\S+:\\d+:\\s*"));
        why.remove(sourcePosition);
    }
    const QString lead = QStringLiteral("文件已损坏或不受支持：llama.cpp 试加载时中止");
    return LlamaErrorLog::excerpt(why.isEmpty() ? lead : lead + QStringLiteral("，") + why);
}

// A trial that died of one of these ran into a fault of the engine on this machine (an
// instruction the processor lacks, a crash inside a compute kernel), not into a refusal of the
// file: llama.cpp refuses a file it cannot read by aborting. Null for any other signal.
const char *engineFault(int signal)
{
#ifdef Q_OS_WIN
    // There the crash is the exception code the process ended with.
    switch (quint32(signal)) {
    case 0xC000001DU:   // STATUS_ILLEGAL_INSTRUCTION
        return "0xC000001D，处理器不支持的指令";
    case 0xC0000005U:   // STATUS_ACCESS_VIOLATION
        return "0xC0000005，非法内存访问";
    case 0xC0000094U:   // STATUS_INTEGER_DIVIDE_BY_ZERO
        return "0xC0000094，算术异常";
    default:
        return nullptr;
    }
#else
    switch (signal) {
    case SIGILL:
        return "SIGILL，处理器不支持的指令";
    case SIGSEGV:
        return "SIGSEGV，非法内存访问";
    case SIGBUS:
        return "SIGBUS，总线错误";
    case SIGFPE:
        return "SIGFPE，算术异常";
    default:
        return nullptr;
    }
#endif
}

} // namespace

QString llamaBuildIdentity()
{
    // The system information names the backends and CPU features this build was made with; the
    // API version pins the rest as far as one process can tell.
    static const QString identity = QString::fromUtf8(llama_print_system_info()).simplified();
    return identity;
}

ModelFileCheck::ModelFileCheck(QString checker, QString verdictFile)
    : checker(std::move(checker))
    , verdictFile(std::move(verdictFile))
{
}

ModelCheckVerdict ModelFileCheck::check(const QString &path, const std::function<bool()> &cancelled) const
{
    const Identity id = identityOf(path);
    const QJsonObject known = readVerdicts(verdictFile).value(id.path).toObject();
    if (!known.isEmpty() && id.sameAs(known))
        return {known.value(QLatin1String("safe")).toBool(), known.value(QLatin1String("reason")).toString()};
    if (checker.isEmpty() || !QFileInfo(checker).isExecutable())
        return {};
    // Given up before the trial begins: none is started (a quick child could otherwise finish
    // within the first poll and be remembered as if nobody had given up).
    if (cancelled && cancelled())
        return {false, QStringLiteral("已取消")};

    QProcess child;
    // ggml answers an assertion by attaching gdb for a backtrace: slow, and no use to anyone here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GGML_NO_BACKTRACE"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardInputFile(QProcess::nullDevice());
    // The path is one argument and the program reads no options, so no file name can act as one.
    child.start(checker, {id.path});
    if (!child.waitForStarted())
        return {};

    QByteArray errorOutput;
    int waited = 0;
    while (!child.waitForFinished(pollMs)) {
        errorOutput += child.readAllStandardError();
        if (errorOutput.size() > keptOutput)
            errorOutput = errorOutput.right(keptOutput);
        waited += pollMs;
        const bool stop = cancelled && cancelled();
        if (stop || waited >= timeLimitMs) {
            child.kill();
            child.waitForFinished();
            // Not remembered: the next start tries again.
            return {false, stop ? QStringLiteral("已取消") : QStringLiteral("试加载超时")};
        }
    }
    errorOutput += child.readAllStandardError();

    ModelCheckVerdict verdict;
    if (child.exitStatus() == QProcess::CrashExit && child.exitCode() == SIGKILL) {
        // Killed from outside, most likely by the kernel for want of memory: says nothing
        // about the file, so the next start tries again.
        return {false, QStringLiteral("试加载进程被系统终止，可能内存不足")};
    }
    if (child.exitStatus() == QProcess::CrashExit) {
        // Not remembered either: a program with a sound engine tries the file again.
        if (const char *fault = engineFault(child.exitCode()))
            return {false, QStringLiteral("llama.cpp 试加载时在本机处理器上运行失败（%1），并非文件损坏")
                               .arg(QString::fromUtf8(fault))};
        verdict = {false, abortReason(errorOutput)};
    }
    // On Windows abort() ends the process normally, with its own exit code.
    else if (child.exitCode() == ModelCheckExit::Aborted)
        verdict = {false, abortReason(errorOutput)};
    else if (child.exitCode() != ModelCheckExit::Loaded && child.exitCode() != ModelCheckExit::LoadFailed)
        return {};   // the trial itself could not run (a missing library): nothing learnt
    remember(verdictFile, id, verdict);
    return verdict;
}

void setModelCheckProgramForTesting(const QString &path)
{
    QMutexLocker lock(&programMutex);
    programOverride = path;
}

QString modelCheckProgram()
{
    {
        QMutexLocker lock(&programMutex);
        if (!programOverride.isEmpty())
            return programOverride;
    }
    // Beside the executable in a build tree; in the package's private folder once installed, so
    // the trial program stays off the user's PATH.
    const QDir app(QCoreApplication::applicationDirPath());
    const QString beside = app.filePath(QStringLiteral("pelorin-modelcheck"));
    const QString installed = QDir::cleanPath(app.filePath(QStringLiteral("../lib/pelorin/pelorin-modelcheck")));
    if (!QFileInfo(beside).isFile() && QFileInfo(installed).isFile())
        return installed;
    return beside;
}

QString modelCheckVerdictFile()
{
    return QDir(userDataDir()).filePath(QStringLiteral("model-checks.json"));
}

} // namespace pelorin
