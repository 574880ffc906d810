#pragma once

#include <QByteArray>

#include <optional>

struct xcb_connection_t;

namespace pelorin::platform {

// The X server the application's xcb platform talks to: Qt's own connection, the root window of
// the default screen and the display name (for helpers that need a connection of their own).
struct X11Session
{
    xcb_connection_t *connection = nullptr;
    quint32 root = 0;
    QByteArray displayName;
};

// The session when the application runs on xcb with an open display; nothing on Wayland, the
// offscreen platform or without a GUI application.
std::optional<X11Session> qtX11Session();

} // namespace pelorin::platform
