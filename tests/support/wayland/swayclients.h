#pragma once

// Other clients of the headless sway session (tests/support/wayland/sway-session) and what
// sway says about the windows it shows.

#include "tests/support/testenv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTest>

#include <functional>

namespace pelorin::test {

// Another client owning a selection, as an editor does while text is selected in it: wl-copy
// serving it in the foreground until this object goes.
class OfferedSelection
{
public:
    bool offer(const QString &text, bool primary)
    {
        QStringList args{QStringLiteral("--foreground")};
        QStringList paste{QStringLiteral("--no-newline")};
        if (primary) {
            args << QStringLiteral("--primary");
            paste << QStringLiteral("--primary");
        }
        copier.setStandardOutputFile(QProcess::nullDevice());
        copier.start(QStringLiteral("wl-copy"), args << text);
        return copier.waitForStarted() && QTest::qWaitFor([&] {
                   const ProgramRun run = runProgram(QStringLiteral("wl-paste"), paste, 5000);
                   return run.finished && run.exitCode == 0 && run.out == text;
               }, 5000);
    }
    ~OfferedSelection()
    {
        copier.kill();
        copier.waitForFinished();
    }

private:
    QProcess copier;
};

// Every client window sway shows, as nodes of its tree (rect, focused, type, fullscreen_mode…).
inline QList<QJsonObject> swayWindows()
{
    const ProgramRun tree = runProgram(QStringLiteral("swaymsg"), {"-r", "-t", "get_tree"}, 10000);
    QList<QJsonObject> windows;
    std::function<void(const QJsonObject &)> walk = [&](const QJsonObject &node) {
        if (node.contains(QStringLiteral("pid")) && node.value(QStringLiteral("visible")).toBool())
            windows << node;
        for (const char *children : {"nodes", "floating_nodes"})
            for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
                walk(child.toObject());
    };
    walk(QJsonDocument::fromJson(tree.out.toUtf8()).object());
    return windows;
}

} // namespace pelorin::test
