#include "capture/platform/waylandsession.h"

#include <QGuiApplication>

namespace pelorin::platform {

bool isWaylandSession()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace pelorin::platform
