#pragma once

namespace pelorin::platform {

// True when the application runs as a native Wayland client. Through XWayland
// (QT_QPA_PLATFORM=xcb) it is an X11 client and uses the X11 backends.
bool isWaylandSession();

} // namespace pelorin::platform
