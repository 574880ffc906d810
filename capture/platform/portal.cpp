#include "capture/platform/portal.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTimer>

namespace {

// org.freedesktop.systemd1.Manager.StartTransientUnit's property list a(sv) and aux list a(sa(sv)).
struct UnitProperty
{
    QString name;
    QDBusVariant value;
};
struct UnitAux
{
    QString name;
    QList<UnitProperty> properties;
};

QDBusArgument &operator<<(QDBusArgument &arg, const UnitProperty &p)
{
    arg.beginStructure();
    arg << p.name << p.value;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, UnitProperty &p)
{
    arg.beginStructure();
    arg >> p.name >> p.value;
    arg.endStructure();
    return arg;
}
QDBusArgument &operator<<(QDBusArgument &arg, const UnitAux &a)
{
    arg.beginStructure();
    arg << a.name << a.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, UnitAux &a)
{
    arg.beginStructure();
    arg >> a.name >> a.properties;
    arg.endStructure();
    return arg;
}

} // namespace

Q_DECLARE_METATYPE(UnitProperty)
Q_DECLARE_METATYPE(UnitAux)

namespace pelorin::platform {

namespace {

constexpr int introductionTimeoutMs = 2000;

// The part of a request path that stands for our connection: ":1.42" becomes "1_42".
QString senderPart(const QDBusConnection &bus)
{
    QString name = bus.baseService();
    if (name.startsWith(QLatin1Char(':')))
        name.remove(0, 1);
    return name.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// Moves this process into a scope named for the application, unless the desktop started it in
// one already. Older portals know an unsandboxed program only by that name.
void joinAppScope(QDBusConnection &bus, const QString &appId)
{
    QFile cgroup(QStringLiteral("/proc/self/cgroup"));
    if (!cgroup.open(QIODevice::ReadOnly) || cgroupNamesApp(QString::fromUtf8(cgroup.readAll()), appId))
        return;
    const QString systemd = QStringLiteral("org.freedesktop.systemd1");
    // Asked without starting it: a session without a systemd user manager has no scopes to join.
    if (!bus.interface() || !bus.interface()->isServiceRegistered(systemd))
        return;
    qDBusRegisterMetaType<UnitProperty>();
    qDBusRegisterMetaType<QList<UnitProperty>>();
    qDBusRegisterMetaType<UnitAux>();
    qDBusRegisterMetaType<QList<UnitAux>>();
    const qint64 pid = QCoreApplication::applicationPid();
    QDBusMessage call = QDBusMessage::createMethodCall(systemd, QStringLiteral("/org/freedesktop/systemd1"),
                                                       QStringLiteral("org.freedesktop.systemd1.Manager"),
                                                       QStringLiteral("StartTransientUnit"));
    const QList<UnitProperty> properties{
        {QStringLiteral("PIDs"), QDBusVariant(QVariant::fromValue(QList<uint>{uint(pid)}))}};
    call << scopeNameFor(appId, pid) << QStringLiteral("fail") << QVariant::fromValue(properties)
         << QVariant::fromValue(QList<UnitAux>{});
    // Waited for: the portal reads the scope from our process when our first request reaches it.
    bus.call(call, QDBus::Block, introductionTimeoutMs);
}

} // namespace

QString portalToken()
{
    static int counter = 0;
    return QStringLiteral("pelorin%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

QString scopeNameFor(const QString &appId, qint64 pid)
{
    return QStringLiteral("app-%1-%2.scope").arg(appId).arg(pid);
}

bool cgroupNamesApp(const QString &cgroupLine, const QString &appId)
{
    // app-[<launcher>-]<ID>-<random>.scope or app-[<launcher>-]<ID>[@<random>].service
    const QRegularExpression unit(QStringLiteral(R"(/app-(?:[^/]*-)?%1(?:-[^/]*\.scope|(?:@[^/]*)?\.service)\s*$)")
                                      .arg(QRegularExpression::escape(appId)),
                                  QRegularExpression::MultilineOption);
    return !appId.isEmpty() && unit.match(cgroupLine).hasMatch();
}

void introduceToPortal()
{
    static bool introduced = false;
    if (introduced)
        return;
    introduced = true;
    const QString appId = QGuiApplication::desktopFileName();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (appId.isEmpty() || !bus.isConnected())
        return;
    joinAppScope(bus, appId);
    // Portals before 1.19.3 have no registry: the call fails and is of no consequence. Sent
    // before any other portal call of ours, and the bus keeps the order.
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(portal::service), QLatin1String(portal::path),
                                                       QStringLiteral("org.freedesktop.host.portal.Registry"),
                                                       QStringLiteral("Register"));
    call << appId << QVariantMap();
    bus.asyncCall(call, introductionTimeoutMs);
}

PortalRequest::PortalRequest(QObject *parent)
    : QObject(parent)
{
}

PortalRequest *PortalRequest::call(const QString &interface, const QString &method, const QVariantList &args,
                                   QVariantMap options, int timeoutMs, QObject *parent)
{
    auto *request = new PortalRequest(parent);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTimer::singleShot(0, request, [request] {
            request->answer({PortalAnswer::Outcome::Failed, {}, QStringLiteral("没有 D-Bus 会话总线"),
                             QStringLiteral("org.freedesktop.DBus.Error.NoServer")});
        });
        return request;
    }
    introduceToPortal();

    const QString token = portalToken();
    options.insert(QStringLiteral("handle_token"), token);
    request->listenOn(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(senderPart(bus), token));

    QDBusMessage message =
        QDBusMessage::createMethodCall(QLatin1String(portal::service), QLatin1String(portal::path), interface, method);
    QVariantList arguments = args;
    arguments << options;
    message.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            request->answer({PortalAnswer::Outcome::Failed, {},
                             QStringLiteral("%1：%2").arg(reply.errorName(), reply.errorMessage()), reply.errorName()});
            return;
        }
        // Portals older than the predictable path answer on the path they return.
        const QString returned = reply.arguments().value(0).value<QDBusObjectPath>().path();
        if (!returned.isEmpty() && returned != request->listening)
            request->listenOn(returned);
    });
    if (timeoutMs > 0) {
        QTimer::singleShot(timeoutMs, request, [request] {
            request->answer({PortalAnswer::Outcome::Failed, {}, QStringLiteral("桌面门户没有在限定时间内回应"), {}});
        });
    }
    return request;
}

void PortalRequest::listenOn(const QString &requestPath)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!listening.isEmpty())
        bus.disconnect(QLatin1String(portal::service), listening, QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    listening = requestPath;
    bus.connect(QLatin1String(portal::service), listening, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::onResponse(uint response, const QVariantMap &results)
{
    // 1 is the user's cancel, 2 any other end (a refusal, a dialog closed): both leave the user
    // without what was asked for, and neither is an error of ours.
    answer({response == 0 ? PortalAnswer::Outcome::Success : PortalAnswer::Outcome::Cancelled, results, {}, {}});
}

void PortalRequest::answer(const PortalAnswer &result)
{
    if (done)
        return;
    done = true;
    QDBusConnection::sessionBus().disconnect(QLatin1String(portal::service), listening,
                                             QStringLiteral("org.freedesktop.portal.Request"),
                                             QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    Q_EMIT answered(result);
    deleteLater();
}

} // namespace pelorin::platform
