#include "capture/platform/x11session.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

namespace pelorin::platform {

std::optional<X11Session> qtX11Session()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !x11->display())
        return std::nullopt;
    Display *display = x11->display();
    X11Session session;
    session.connection = x11->connection();
    session.root = static_cast<quint32>(DefaultRootWindow(display));
    session.displayName = DisplayString(display);
    return session;
}

} // namespace pelorin::platform
