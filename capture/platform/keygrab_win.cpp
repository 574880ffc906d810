// System-wide hot keys on Windows: RegisterHotKey for the GUI thread (no window), WM_HOTKEY in
// Qt's native event stream.

#include "capture/platform/keygrab.h"
#include "capture/platform/winkeys.h"

#include <QList>

#include <windows.h>

namespace pelorin::platform {

namespace {

// Layout-dependent keys (punctuation) through the current keyboard layout; a key that needs
// Shift or AltGr there cannot be registered on its own.
std::optional<quint32> virtualKeyFor(int qtKey)
{
    if (const std::optional<quint32> fixed = windowsVirtualKeyForQtKey(qtKey))
        return fixed;
    if (qtKey < 0x21 || qtKey > 0xFF)
        return std::nullopt;
    const SHORT scan = VkKeyScanW(WCHAR(qtKey));
    if (scan == -1 || HIBYTE(scan) != 0)
        return std::nullopt;
    return quint32(LOBYTE(scan));
}

class WinKeyGrab : public KeyGrab
{
public:
    ~WinKeyGrab() override
    {
        for (const Registration &r : std::as_const(registrations))
            UnregisterHotKey(nullptr, r.id);
    }

    std::optional<GrabbedKey> grab(int qtModifiers, int qtKey) override
    {
        const std::optional<quint32> modifiers = windowsModifiersForQt(qtModifiers);
        const std::optional<quint32> key = virtualKeyFor(qtKey);
        if (!modifiers || !key)
            return std::nullopt;
        const GrabbedKey grabbed{*key, *modifiers};
        if (find(grabbed))
            return grabbed; // the filter refuses a second id on the same combination
        // The system drops a held key's repeats: a held shortcut acts once, as on X11.
        const int id = nextId;
        if (!RegisterHotKey(nullptr, id, UINT(*modifiers | MOD_NOREPEAT), UINT(*key)))
            return std::nullopt; // another program (or the system) holds it
        ++nextId;
        registrations.append({grabbed, id});
        return grabbed;
    }

    void ungrab(const GrabbedKey &key) override
    {
        const Registration *r = find(key);
        if (!r)
            return;
        UnregisterHotKey(nullptr, r->id);
        registrations.removeAt(r - registrations.constData());
    }

    std::optional<NativeKeyEvent> keyEvent(const QByteArray &eventType, void *message) const override
    {
        if (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG")
            return std::nullopt;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message != WM_HOTKEY)
            return std::nullopt;
        const GrabbedKey key{quint32(HIWORD(msg->lParam)), quint32(LOWORD(msg->lParam)) & 0xF};
        const Registration *r = find(key);
        if (!r || r->id != int(msg->wParam))
            return std::nullopt;
        return NativeKeyEvent{true, key.keycode, key.modifiers, quint32(msg->time)};
    }

    bool reportsReleases() const override { return false; }

private:
    struct Registration
    {
        GrabbedKey key;
        int id;
    };

    const Registration *find(const GrabbedKey &key) const
    {
        for (const Registration &r : registrations) {
            if (r.key == key)
                return &r;
        }
        return nullptr;
    }

    QList<Registration> registrations;
    int nextId = 1;
};

} // namespace

std::unique_ptr<KeyGrab> createWinKeyGrab()
{
    return std::make_unique<WinKeyGrab>();
}

} // namespace pelorin::platform
