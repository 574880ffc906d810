#include "capture/platform/keygrab.h"
#include "capture/platform/x11keys.h"
#include "capture/platform/x11session.h"

#include <xcb/xcb.h>

#define XK_MISCELLANY
#include <X11/keysymdef.h>

#include <array>
#include <cstdlib>

namespace pelorin::platform {

namespace {

// Grabs on the root window of Qt's own connection, so the presses reach Qt's native event
// filters. Every combination is grabbed four times, with and without Caps Lock and Num Lock,
// because X matches a grab's modifiers exactly and the locks are modifiers to X.
class X11KeyGrab : public KeyGrab
{
public:
    explicit X11KeyGrab(const X11Session &session)
        : session(session)
    {
        numLockMask = X11KeyboardMap(session.connection).modifierMaskFor(XK_Num_Lock);
        if (!numLockMask)
            numLockMask = XCB_MOD_MASK_2;
    }

    std::optional<GrabbedKey> grab(int qtModifiers, int qtKey) override
    {
        const std::optional<quint16> modifiers = x11ModifiersForQt(qtModifiers);
        const std::optional<quint32> keysym = x11KeysymForQtKey(qtKey);
        if (!modifiers || !keysym)
            return std::nullopt;
        const std::optional<quint8> keycode = X11KeyboardMap(session.connection).keycodeFor(*keysym);
        if (!keycode)
            return std::nullopt;

        const GrabbedKey key{*keycode, *modifiers};
        // Checked requests: X answers a grab another client holds with BadAccess, later and
        // asynchronously; asking for the error of each request makes the refusal known now.
        std::array<xcb_void_cookie_t, 4> cookies{};
        const std::array<quint16, 4> locks = lockVariants();
        for (size_t i = 0; i < locks.size(); ++i)
            cookies[i] = xcb_grab_key_checked(session.connection, 0, session.root, quint16(key.modifiers | locks[i]),
                                              key.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        bool refused = false;
        for (xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t *error = xcb_request_check(session.connection, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            // Some variants may have been granted; a half-held combination is no use.
            ungrab(key);
            return std::nullopt;
        }
        return key;
    }

    void ungrab(const GrabbedKey &key) override
    {
        for (quint16 lock : lockVariants())
            xcb_ungrab_key(session.connection, quint8(key.keycode), session.root, quint16(key.modifiers | lock));
        xcb_flush(session.connection);
    }

    std::optional<NativeKeyEvent> keyEvent(const QByteArray &eventType, void *message) const override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return std::nullopt;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const quint8 type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return std::nullopt;
        // Press and release events share one layout.
        const auto *key = static_cast<const xcb_key_press_event_t *>(message);
        const quint32 locks = XCB_MOD_MASK_LOCK | numLockMask;
        return NativeKeyEvent{type == XCB_KEY_PRESS, key->detail, quint32(key->state & 0xff & ~locks), key->time};
    }

private:
    std::array<quint16, 4> lockVariants() const
    {
        return {0, XCB_MOD_MASK_LOCK, numLockMask, quint16(XCB_MOD_MASK_LOCK | numLockMask)};
    }

    X11Session session;
    quint16 numLockMask = 0;
};

} // namespace

std::unique_ptr<KeyGrab> createX11KeyGrab()
{
    const std::optional<X11Session> session = qtX11Session();
    if (!session)
        return nullptr;
    return std::make_unique<X11KeyGrab>(*session);
}

} // namespace pelorin::platform
