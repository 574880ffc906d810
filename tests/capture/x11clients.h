#pragma once

// Other X clients for the tests under the test display, and xdotool to press keys as a user.

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace pelorin::test {

// Runs xdotool and waits for it; the presses then wait in our event queue.
inline bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// A line edit in a process of its own with all of its text selected.
class SelectionClient
{
public:
    ~SelectionClient()
    {
        process.kill();
        process.waitForFinished();
    }

    // primary: the selection is offered as PRIMARY; without it, only Ctrl+C copies it.
    // clipboard: text the client puts on the clipboard at start, if any.
    bool start(const QString &text, bool primary = true, const QString &clipboard = {})
    {
        QStringList args{"--text", text};
        if (!primary)
            args << "--no-primary";
        if (!clipboard.isEmpty())
            args << "--clipboard" << clipboard;
        process.start(QStringLiteral(PELORIN_SELECTION_CLIENT), args);
        if (!process.waitForStarted(10000))
            return false;
        const bool ready = QTest::qWaitFor([&] { return process.canReadLine(); }, 20000);
        if (!ready)
            return false;
        const QList<QByteArray> line = process.readLine().trimmed().split(' ');
        windowId = line.value(1);
        return line.value(0) == "ready";
    }

    // Gives the client the keyboard focus, as a click into it would.
    bool focus() const { return xdotool({"windowfocus", "--sync", QString::fromLatin1(windowId)}); }

    QProcess process;
    QByteArray windowId;
};

// A line of text shown by a process of its own, for the screen to be photographed.
class TextWindow
{
public:
    ~TextWindow()
    {
        process.kill();
        process.waitForFinished();
    }

    bool start(const QString &text, int x, int y)
    {
        process.start(QStringLiteral(PELORIN_TEXT_WINDOW),
                      {"--text", text, "--x", QString::number(x), "--y", QString::number(y)});
        if (!process.waitForStarted(10000) || !QTest::qWaitFor([&] { return process.canReadLine(); }, 20000))
            return false;
        return process.readLine().startsWith("ready ");
    }

    QProcess process;
};

// A process of its own that grabs a key combination and holds it until destroyed.
class GrabbingClient
{
public:
    ~GrabbingClient() { release(); }

    // "grabbed" or "refused".
    QString grab(int x11Modifiers, quint32 keysym)
    {
        process.start(QStringLiteral(PELORIN_GRABKEY),
                      {QString::number(x11Modifiers), QStringLiteral("0x%1").arg(keysym, 0, 16)});
        if (!process.waitForStarted(10000) || !QTest::qWaitFor([&] { return process.canReadLine(); }, 10000))
            return QStringLiteral("failed");
        return QString::fromLatin1(process.readLine().trimmed());
    }
    void release()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished();
    }

    QProcess process;
};

} // namespace pelorin::test
