#pragma once

// The other Windows programs the tests start: one that holds a hot key, one with a text control.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace pelorin::test {

// A helper program that runs until this object goes: its standard input is then closed, which
// ends it. started is false when it did not say it was ready (its first line) within 20 s.
class HelperProgram
{
public:
    HelperProgram(const QString &program, const QStringList &arguments)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
        if (process.waitForStarted(20000) && process.waitForReadyRead(20000)) {
            while (!process.canReadLine() && process.waitForReadyRead(5000)) {
            }
            firstLine = QString::fromUtf8(process.readLine()).trimmed();
        }
    }
    ~HelperProgram()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    HelperProgram(const HelperProgram &) = delete;
    HelperProgram &operator=(const HelperProgram &) = delete;

    QString firstLine;

private:
    QProcess process;
};

} // namespace pelorin::test
