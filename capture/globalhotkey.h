#pragma once

#include "capture/platform/keygrab.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>

#include <memory>

namespace pelorin {

// The ids of the three system-wide shortcuts, shared with the main window.
namespace HotkeyId {
enum : int { Translate = 1, Ocr = 2, Dict = 3 };
}

// System-wide shortcuts: registers key combinations with the display server and turns their
// presses, seen in the application's native event stream, into activated(id).
class GlobalHotkey : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit GlobalHotkey(QObject *parent = nullptr);
    // For tests: a key grab backend of the caller's choice.
    explicit GlobalHotkey(std::unique_ptr<platform::KeyGrab> keyGrab, QObject *parent = nullptr);
    ~GlobalHotkey() override;

    // Releases the id first, then grabs Qt modifiers + Qt key; true when the system granted it
    // and no other id holds that combination.
    bool registerHotkey(int id, int modifiers, int key);
    void unregisterHotkey(int id);
    void unregisterAll();
    const QHash<int, bool> &registeredIds() const { return registered; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    void activated(int id);

private:
    // The id holding the combination, or 0.
    int idFor(const platform::GrabbedKey &key) const;
    bool isRepeat(const platform::NativeKeyEvent &press) const;

    // Longer than any key repeat delay a user sets.
    static constexpr quint32 repeatGapMs = 1500;

    std::unique_ptr<platform::KeyGrab> keyGrab;
    QHash<int, bool> registered;
    QHash<int, platform::GrabbedKey> grabs;
    // Keys of a shortcut pressed and not yet released, with the time of their latest press, and
    // the time of each key's last release: a held key repeats, as presses without releases or
    // as release/press pairs with one time.
    QHash<quint32, quint32> held;
    QHash<quint32, quint32> lastRelease;
};

} // namespace pelorin
