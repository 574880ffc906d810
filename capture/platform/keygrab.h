#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace pelorin::platform {

// A key combination held by a grab, in the backend's own codes.
struct GrabbedKey
{
    quint32 keycode = 0;
    quint32 modifiers = 0;

    friend bool operator==(const GrabbedKey &, const GrabbedKey &) = default;
};

// A key press or release seen in the application's native event stream. modifiers carries no
// lock bits, so it compares equal to a GrabbedKey's whatever Caps Lock and Num Lock are.
struct NativeKeyEvent
{
    bool press = false;
    quint32 keycode = 0;
    quint32 modifiers = 0;
    quint32 time = 0;
};

// System-wide key combinations: grabbing one makes its presses arrive in the application's
// native event stream whichever window has the focus.
class KeyGrab
{
public:
    virtual ~KeyGrab() = default;

    // Grabs Qt modifiers + Qt key; nothing when the key cannot be expressed or another program
    // holds the combination. The answer is final: a refusal is known before this returns.
    virtual std::optional<GrabbedKey> grab(int qtModifiers, int qtKey) = 0;
    virtual void ungrab(const GrabbedKey &key) = 0;
    // The key event a native event carries, if it is one.
    virtual std::optional<NativeKeyEvent> keyEvent(const QByteArray &eventType, void *message) const = 0;
    // False where the system reports only the presses of a combination, once each, its repeats
    // already dropped (Windows' hot keys): then every press counts.
    virtual bool reportsReleases() const { return true; }
};

// The X11 backend on Qt's xcb connection when there is one, the Windows one on Windows, else
// the unavailable one.
std::unique_ptr<KeyGrab> createKeyGrab();
std::unique_ptr<KeyGrab> createX11KeyGrab(); // null without an X11 session
std::unique_ptr<KeyGrab> createWinKeyGrab();
std::unique_ptr<KeyGrab> createUnavailableKeyGrab();

} // namespace pelorin::platform
