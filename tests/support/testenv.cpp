/*
 * Points the home and XDG folders of a test process at one private temporary folder, and offers
 * small helpers for writing and reading files and for running a program. isolateUserData creates
 * the folder on its first call and returns the same path on every later call. testHome reports
 * that path without creating anything.
 */
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace pelorin::test {

namespace {
// Removed when the process exits.
std::unique_ptr<QTemporaryDir> home;
}

QString isolateUserData()
{
    if (home)
        return home->path();
    // QTemporaryDir replaces the XXXXXX with random characters, so parallel test processes each
    // get a folder of their own.
    home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pelorin-test-XXXXXX"));
    const QByteArray path = home->path().toUtf8();
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/.config");
    qputenv("XDG_DATA_HOME", path + "/.local/share");
    qputenv("XDG_CACHE_HOME", path + "/.cache");
    qputenv("XDG_RUNTIME_DIR", path + "/runtime");
    QDir().mkpath(home->path() + QStringLiteral("/runtime"));
    // The runtime folder is limited to its owner, the 0700 permissions that the XDG base directory
    // rules require for it.
    QFile::setPermissions(home->path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Pelorin"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelorin"));
    return home->path();
}

QString testHome()
{
    return home ? home->path() : QString();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ProgramRun runProgram(const QString &program, const QStringList &args, int timeoutMs,
                      const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProgramRun run;
    // A run counts as finished only if it ended within the timeout and did not crash. Otherwise
    // exitCode keeps its default.
    run.finished = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit;
    // A process still running after the timeout is killed and reaped before p is destroyed.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    if (run.finished)
        run.exitCode = p.exitCode();
    // The output is read after the process has ended, so a killed run still returns whatever it
    // printed.
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

} // namespace pelorin::test
