#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace pelorin::platform {

// xdg-desktop-portal on the session bus: the desktop's own services for sandbox-style access to
// screenshots, shortcuts and the like, the one road a Wayland client has to them.
namespace portal {
inline constexpr char service[] = "org.freedesktop.portal.Desktop";
inline constexpr char path[] = "/org/freedesktop/portal/desktop";
} // namespace portal

// How a portal request ended.
struct PortalAnswer
{
    enum class Outcome { Success, Cancelled, Failed };
    Outcome outcome = Outcome::Failed;
    QVariantMap results;
    // For Failed: what went wrong (a D-Bus error's name and text, or no answer in time).
    QString error;
    // The D-Bus error name when the call itself was refused, e.g. ServiceUnknown.
    QString errorName;
};

// One portal call that answers later through an org.freedesktop.portal.Request object. The
// request listens on its predictable object path before the call goes out, so a quick answer is
// not lost, and gives its answer once, through answered(), then deletes itself.
class PortalRequest : public QObject
{
    Q_OBJECT

public:
    // Calls interface.method(args..., options) on the portal; options gets our handle_token.
    // timeoutMs bounds the wait for the answer (0: wait as long as the desktop takes).
    static PortalRequest *call(const QString &interface, const QString &method, const QVariantList &args,
                               QVariantMap options, int timeoutMs, QObject *parent);

Q_SIGNALS:
    void answered(const pelorin::platform::PortalAnswer &answer);

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results);

private:
    explicit PortalRequest(QObject *parent);
    void listenOn(const QString &requestPath);
    void answer(const PortalAnswer &result);

    QString listening;
    bool done = false;
};

// A token for handle_token and session_handle_token: unique in this process, valid in a path.
QString portalToken();

// Makes this program known to the portal before its first call, so the desktop can match it to
// its .desktop file (whose name is the application ID, QGuiApplication::desktopFileName()):
// outside a sandbox the portal takes the ID from the systemd scope the process runs in, and newer
// portals (1.19.3 and later) also take it from a registration call. Both are tried; what the
// desktop lacks is skipped. Runs once per process; later calls return at once.
void introduceToPortal();

// The application ID in the form of a systemd scope name, as the portal parses it:
// app-<ID>-<pid>.scope.
QString scopeNameFor(const QString &appId, qint64 pid);
// True when the cgroup line of /proc/self/cgroup already names an app scope or service of this ID.
bool cgroupNamesApp(const QString &cgroupLine, const QString &appId);

} // namespace pelorin::platform
