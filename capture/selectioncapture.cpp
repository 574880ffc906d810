#include "capture/selectioncapture.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <memory>

namespace pelorin {

namespace {

// Every format of the clipboard's data, copied; null when the clipboard holds nothing.
std::unique_ptr<QMimeData> backupOf(const QMimeData *data)
{
    if (!data)
        return nullptr;
    const QStringList formats = data->formats();
    if (formats.isEmpty())
        return nullptr;
    auto backup = std::make_unique<QMimeData>();
    for (const QString &format : formats)
        backup->setData(format, data->data(format));
    return backup;
}

// A copy for the clipboard to own; the bytes are shared, not duplicated.
QMimeData *copyOf(const QMimeData &data)
{
    auto *copy = new QMimeData;
    for (const QString &format : data.formats())
        copy->setData(format, data.data(format));
    return copy;
}

constexpr int restoreAttempts = 20;
constexpr int focusPollIntervalMs = 20;

} // namespace

SelectionCapture::SelectionCapture(QObject *parent)
    : SelectionCapture(platform::createSelectionRead(), platform::createKeyInput(), parent)
{
}

SelectionCapture::SelectionCapture(std::unique_ptr<platform::SelectionRead> selection,
                                   std::unique_ptr<platform::KeyInput> keys, QObject *parent)
    : QObject(parent)
    , selection(std::move(selection))
    , keys(std::move(keys))
{
}

SelectionCapture::~SelectionCapture() = default;

QString SelectionCapture::capture()
{
    // The restore below lets Qt handle pending native events, which may hold another press of
    // the shortcut; that one is dropped like a repeat.
    if (capturing)
        return {};
    capturing = true;
    const auto done = qScopeGuard([this] { capturing = false; });

    // The selection of any application is readable as such where the system keeps one; that
    // touches nobody's clipboard and works while our own window has the focus.
    const QString selected = selection->readText(platform::Selection::Primary, selectionTimeoutMs).trimmed();
    if (!selected.isEmpty())
        return finish(selected);
    return finish(copyThroughClipboard());
}

bool SelectionCapture::readsWhenFocused() const
{
    return selection->needsFocus();
}

void SelectionCapture::captureWhenFocused(std::function<void(const QString &)> done)
{
    if (capturing)
        return;
    capturing = true;

    auto *poll = new QTimer(this);
    poll->setInterval(focusPollIntervalMs);
    auto started = std::make_shared<QElapsedTimer>();
    auto focused = std::make_shared<QElapsedTimer>();
    started->start();
    connect(poll, &QTimer::timeout, this, [this, poll, started, focused, done = std::move(done)] {
        QString text;
        // The compositor offers the selections with the keyboard focus; before that Qt holds
        // nothing or stale offers.
        if (QGuiApplication::focusWindow()) {
            if (!focused->isValid())
                focused->start();
            text = selection->readText(platform::Selection::Primary, selectionTimeoutMs).trimmed();
            if (text.isEmpty() && (!selection->offersPrimary() || focused->hasExpired(primarySettleMs)))
                text = selection->readText(platform::Selection::Clipboard, selectionTimeoutMs).trimmed();
        }
        // A second from the focus, which a loaded desktop may take a while to give.
        const bool givenUp = focused->isValid() ? focused->hasExpired(focusedReadTimeoutMs)
                                                : started->hasExpired(focusWaitTimeoutMs);
        if (text.isEmpty() && !givenUp)
            return;
        poll->deleteLater();
        poll->stop();
        capturing = false;
        done(finish(text));
    });
    poll->start();
}

QString SelectionCapture::copyThroughClipboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const std::unique_ptr<QMimeData> backup = backupOf(clipboard->mimeData(QClipboard::Clipboard));
    // Emptied for certain: text still on it would be taken for the copied selection.
    setClipboard(nullptr);

    // The shortcut's keys are usually still held; a copy keystroke sent now would become
    // Ctrl+Shift+C in the target, or come back to us while the shortcut's grab lasts.
    keys->waitForKeysReleased(keyReleaseWaitMs);
    keys->sendCopy();

    // An owner slow to answer must not stretch the polls beyond a second in all.
    const QDeadlineTimer deadline(2 * pollCount * pollIntervalMs);
    QString text;
    for (int poll = 0; poll < pollCount && text.isEmpty() && !deadline.hasExpired(); ++poll) {
        QThread::msleep(pollIntervalMs);
        const int timeout = int(qBound(qint64(1), deadline.remainingTime(), qint64(selectionTimeoutMs)));
        text = selection->readText(platform::Selection::Clipboard, timeout);
    }

    setClipboard(backup.get());
    return text.trimmed();
}

void SelectionCapture::setClipboard(const QMimeData *contents)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const platform::SelectionOwner wanted = contents ? platform::SelectionOwner::Us : platform::SelectionOwner::Nobody;
    // X refuses a change of owner stamped earlier than the last one, and Qt stamps its change
    // with the time of the last event it handled. A copy made since (the one we caused, or one
    // made while this thread was busy) is newer than that until Qt has seen the new owner's
    // event, so let it handle what is pending and try again.
    for (int attempt = 0; attempt < restoreAttempts; ++attempt) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers);
        if (contents)
            clipboard->setMimeData(copyOf(*contents), QClipboard::Clipboard);
        else
            clipboard->clear(QClipboard::Clipboard);
        if (selection->owner(platform::Selection::Clipboard) == wanted)
            return;
        QThread::msleep(5);
    }
}

QString SelectionCapture::finish(const QString &text)
{
    if (text.isEmpty()) {
        Q_EMIT captureFailed(QStringLiteral("未获取到选中文本（请先划选文字再按快捷键）"));
        return {};
    }
    Q_EMIT captured(text);
    return text;
}

} // namespace pelorin
