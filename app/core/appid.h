#pragma once

#include <QString>

namespace pelorin {

// The reverse-DNS name the desktop knows Pelorin by (PELORIN_APP_ID in CMake): the D-Bus name of
// the running instance, the name of the .desktop file (so the desktop and the portals can match
// windows and requests to the program) and of the installed icon.
inline QString appId()
{
    return QStringLiteral(PELORIN_APP_ID);
}

// The same name as the D-Bus object that carries the actions: /io/github/pelorin/Pelorin.
inline QString appObjectPath()
{
    return QLatin1Char('/') + appId().replace(QLatin1Char('.'), QLatin1Char('/'));
}

} // namespace pelorin
