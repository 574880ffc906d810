#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pelorin::bench {

struct ChildRun
{
    int exitCode = -1;        // -1 when it did not exit normally
    long peakRssKb = 0;       // the child's own peak resident set
    QByteArray output;        // standard output
    QByteArray errorOutput;   // standard error

    bool succeeded() const { return exitCode == 0; }
};

// Runs a program to its end and reports its peak memory, which QProcess cannot.
ChildRun runChild(const QString &program, const QStringList &arguments);

} // namespace pelorin::bench
