// The backends of a Linux session, chosen at run time: X11 where Qt runs on an X server, the
// desktop's portals on Wayland, the unavailable ones where neither serves.

#include "capture/platform/keygrab.h"
#include "capture/platform/keyinput.h"
#include "capture/platform/screengrab.h"
#include "capture/platform/selectionread.h"
#include "capture/platform/shortcutportal.h"
#include "capture/platform/waylandsession.h"

namespace pelorin::platform {

std::unique_ptr<KeyGrab> createKeyGrab()
{
    if (std::unique_ptr<KeyGrab> x11 = createX11KeyGrab())
        return x11;
    return createUnavailableKeyGrab();
}

std::unique_ptr<KeyInput> createKeyInput()
{
    if (std::unique_ptr<KeyInput> x11 = createX11KeyInput())
        return x11;
    return createUnavailableKeyInput();
}

std::unique_ptr<SelectionRead> createSelectionRead()
{
    if (std::unique_ptr<SelectionRead> x11 = createX11SelectionRead())
        return x11;
    if (std::unique_ptr<SelectionRead> wayland = createWaylandSelectionRead())
        return wayland;
    return createUnavailableSelectionRead();
}

std::unique_ptr<ScreenGrab> createScreenGrab()
{
    if (!isWaylandSession())
        return createQtScreenGrab();
    if (std::unique_ptr<ScreenGrab> portal = createPortalScreenGrab())
        return portal;
    return createUnavailableScreenGrab(
        QStringLiteral("截图需要桌面的截图门户（xdg-desktop-portal 的 org.freedesktop.portal.Screenshot），"
                       "但本会话没有 D-Bus 会话总线。"));
}

std::unique_ptr<ShortcutPortal> createShortcutPortal()
{
    if (std::unique_ptr<ShortcutPortal> portal = createDBusShortcutPortal())
        return portal;
    return createUnavailableShortcutPortal();
}

} // namespace pelorin::platform
