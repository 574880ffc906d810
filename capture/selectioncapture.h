#pragma once

#include "capture/platform/keyinput.h"
#include "capture/platform/selectionread.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QMimeData;

namespace pelorin {

// Obtains the text selected in whatever application the user is working in: the selection
// itself when the system keeps one, otherwise by making that application copy it with a
// synthetic Ctrl+C, reading the clipboard and putting the user's clipboard back.
class SelectionCapture : public QObject
{
    Q_OBJECT

public:
    explicit SelectionCapture(QObject *parent = nullptr);
    // For tests: backends of the caller's choice.
    SelectionCapture(std::unique_ptr<platform::SelectionRead> selection, std::unique_ptr<platform::KeyInput> keys,
                     QObject *parent = nullptr);
    ~SelectionCapture() override;

    // Blocks the calling (GUI) thread: about half a second when nothing is selected, up to about
    // two when the other program is slow to answer. The trimmed selected text, or empty after
    // captureFailed.
    QString capture();

    // True where the system offers the selection only to the application with the keyboard
    // focus (Wayland): then the selection is read with captureWhenFocused() instead, while one
    // of our windows (the popup, shown first) has the focus.
    bool readsWhenFocused() const;
    // Waits, with the event loop running, until one of our windows has the focus, then reads the
    // primary selection, or the clipboard where there is none. Calls done exactly once: with the
    // trimmed text, or with an empty one after captureFailed when nothing came within about a
    // second of the focus (or no focus came at all). Never writes to the clipboard. A call
    // while one is under way is ignored.
    void captureWhenFocused(std::function<void(const QString &)> done);

    static constexpr int pollCount = 20;
    static constexpr int pollIntervalMs = 25;
    static constexpr int keyReleaseWaitMs = 300;
    static constexpr int selectionTimeoutMs = 250;
    static constexpr int focusedReadTimeoutMs = 1000;
    static constexpr int focusWaitTimeoutMs = 3000;
    // After the focus arrives, how long the primary selection may take to be offered before the
    // clipboard is read instead.
    static constexpr int primarySettleMs = 300;

Q_SIGNALS:
    void captured(const QString &text);
    void captureFailed(const QString &reason);

private:
    QString copyThroughClipboard();
    // Hands the clipboard a copy of contents, or empties it when null, until the server agrees.
    void setClipboard(const QMimeData *contents);
    QString finish(const QString &text);

    std::unique_ptr<platform::SelectionRead> selection;
    std::unique_ptr<platform::KeyInput> keys;
    bool capturing = false;
};

} // namespace pelorin
