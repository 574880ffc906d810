#include "capture/platform/keyinput.h"
#include "capture/platform/x11keys.h"
#include "capture/platform/x11session.h"

#include <QElapsedTimer>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace pelorin::platform {

namespace {

// XTest on Qt's own connection.
class X11KeyInput : public KeyInput
{
public:
    explicit X11KeyInput(const X11Session &session)
        : connection(session.connection)
    {
    }

    bool waitForKeysReleased(int timeoutMs) override
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (!anyKeyDown())
                return true;
            if (clock.elapsed() >= timeoutMs)
                return false;
            QThread::msleep(10);
        }
    }

    bool sendCopy() override
    {
        const X11KeyboardMap map(connection);
        const std::optional<quint8> control = map.keycodeFor(XK_Control_L);
        const std::optional<quint8> c = map.keycodeFor(XK_c);
        if (!control || !c)
            return false;
        fake(XCB_KEY_PRESS, *control);
        fake(XCB_KEY_PRESS, *c);
        fake(XCB_KEY_RELEASE, *c);
        fake(XCB_KEY_RELEASE, *control);
        return xcb_flush(connection) > 0;
    }

private:
    bool anyKeyDown() const
    {
        std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
            xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr), &std::free);
        if (!keymap)
            return false;
        return std::any_of(std::begin(keymap->keys), std::end(keymap->keys), [](quint8 bits) { return bits != 0; });
    }

    void fake(quint8 type, quint8 keycode)
    {
        xcb_test_fake_input(connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    xcb_connection_t *connection;
};

} // namespace

std::unique_ptr<KeyInput> createX11KeyInput()
{
    const std::optional<X11Session> session = qtX11Session();
    if (!session)
        return nullptr;
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(session->connection, &xcb_test_id);
    if (!xtest || !xtest->present)
        return nullptr;
    return std::make_unique<X11KeyInput>(*session);
}

} // namespace pelorin::platform
