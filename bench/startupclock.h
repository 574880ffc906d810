#pragma once

#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QList>
#include <QObject>

#include <ctime>
#include <unistd.h>

// The clocks of a start-up, for benchmarks that run it in a child process.

// Milliseconds since this process was started, from the kernel's own record of the start, so a
// child can say how long its start-up took, exec and dynamic loading included.
inline double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 of the whole line
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / sysconf(_SC_CLK_TCK);
}

// Installed on a window: the moment of its first paint, in msSinceProcessStart().
class FirstPaint : public QObject
{
public:
    double at = -1;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && at < 0)
            at = msSinceProcessStart();
        return false;
    }
};
