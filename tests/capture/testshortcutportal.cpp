// A stand-in for a desktop's GlobalShortcuts portal on the private test bus: it owns
// org.freedesktop.portal.Desktop and implements, as documented, GlobalShortcuts (CreateSession,
// BindShortcuts answered through Request objects, Activated) and the host registry's Register.
// Every shortcut is granted its preferred trigger, described as "<trigger> (test portal)".
// Tests steer and inspect it through org.pelorin.test.Portal: Activate(id), AppId(), Binds(),
// Triggers() (id → preferred trigger of the last binding).
#include "capture/platform/portalshortcutentry.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QTextStream>
#include <QTimer>

using pelorin::platform::PortalShortcutEntry;

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

class TestPortal : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.portal.GlobalShortcuts\">"
            "<method name=\"CreateSession\"><arg type=\"a{sv}\" direction=\"in\"/><arg type=\"o\" direction=\"out\"/></method>"
            "<method name=\"BindShortcuts\"><arg type=\"o\" direction=\"in\"/><arg type=\"a(sa{sv})\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/><arg type=\"o\" direction=\"out\"/></method>"
            "<signal name=\"Activated\"><arg type=\"o\"/><arg type=\"s\"/><arg type=\"t\"/><arg type=\"a{sv}\"/></signal>"
            "<property name=\"version\" type=\"u\" access=\"read\"/>"
            "</interface>"
            "<interface name=\"org.freedesktop.host.portal.Registry\">"
            "<method name=\"Register\"><arg type=\"s\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/></method>"
            "</interface>"
            "<interface name=\"org.pelorin.test.Portal\">"
            "<method name=\"Activate\"><arg type=\"s\" direction=\"in\"/></method>"
            "<method name=\"AppId\"><arg type=\"s\" direction=\"out\"/></method>"
            "<method name=\"Binds\"><arg type=\"i\" direction=\"out\"/></method>"
            "<method name=\"Triggers\"><arg type=\"a{sv}\" direction=\"out\"/></method>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString interface = message.interface();
        const QString member = message.member();
        const QVariantList args = message.arguments();
        QDBusConnection bus(connection);

        if (interface == QLatin1String("org.freedesktop.host.portal.Registry") && member == QLatin1String("Register")) {
            // The registry takes a program's first call only; later ones are refused.
            if (!appId.isEmpty() || calledBefore.contains(message.service())) {
                bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                                  QStringLiteral("registered too late")));
                return true;
            }
            appId = args.value(0).toString();
            bus.send(message.createReply());
            return true;
        }
        calledBefore.insert(message.service());

        if (interface == shortcutsInterface && member == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(0));
            session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                          .arg(senderPart(message), options.value(QStringLiteral("session_handle_token")).toString());
            respond(message, bus, options, {{QStringLiteral("session_handle"), session}});
            return true;
        }
        if (interface == shortcutsInterface && member == QLatin1String("BindShortcuts")) {
            const QList<PortalShortcutEntry> entries = qdbus_cast<QList<PortalShortcutEntry>>(args.value(1));
            ++binds;
            triggers.clear();
            QList<PortalShortcutEntry> granted;
            for (const PortalShortcutEntry &entry : entries) {
                const QString trigger = entry.properties.value(QStringLiteral("preferred_trigger")).toString();
                triggers.insert(entry.id, trigger);
                granted.append({entry.id,
                                {{QStringLiteral("description"), entry.properties.value(QStringLiteral("description"))},
                                 {QStringLiteral("trigger_description"), trigger + QStringLiteral(" (test portal)")}}});
            }
            respond(message, bus, qdbus_cast<QVariantMap>(args.value(3)),
                    {{QStringLiteral("shortcuts"), QVariant::fromValue(granted)}});
            return true;
        }
        if (interface == QLatin1String("org.pelorin.test.Portal")) {
            if (member == QLatin1String("Activate")) {
                QDBusMessage signal = QDBusMessage::createSignal(portalPath, shortcutsInterface, QStringLiteral("Activated"));
                signal << QVariant::fromValue(QDBusObjectPath(session)) << args.value(0).toString() << qulonglong(0)
                       << QVariantMap();
                bus.send(signal);
                bus.send(message.createReply());
            } else if (member == QLatin1String("AppId")) {
                bus.send(message.createReply(appId));
            } else if (member == QLatin1String("Binds")) {
                bus.send(message.createReply(binds));
            } else if (member == QLatin1String("Triggers")) {
                bus.send(message.createReply(QVariant(triggers)));
            }
            return true;
        }
        if (interface == QLatin1String("org.freedesktop.DBus.Properties")) {
            bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        return false;
    }

private:
    static QString senderPart(const QDBusMessage &message)
    {
        QString name = message.service();
        if (name.startsWith(QLatin1Char(':')))
            name.remove(0, 1);
        return name.replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    // Replies with the request path, then answers on it, as a portal does.
    static void respond(const QDBusMessage &message, QDBusConnection &bus, const QVariantMap &options,
                        const QVariantMap &results)
    {
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(senderPart(message), options.value(QStringLiteral("handle_token")).toString());
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response =
            QDBusMessage::createTargetedSignal(message.service(), request, QStringLiteral("org.freedesktop.portal.Request"),
                                               QStringLiteral("Response"));
        response << uint(0) << results;
        bus.send(response);
    }

    QString appId;
    QSet<QString> calledBefore;
    QString session;
    int binds = 0;
    QVariantMap triggers;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<PortalShortcutEntry>();
    qDBusRegisterMetaType<QList<PortalShortcutEntry>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    TestPortal portal;
    if (!bus.registerVirtualObject(portalPath, &portal) || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        QTextStream(stderr) << "test portal: cannot own org.freedesktop.portal.Desktop: "
                            << bus.lastError().message() << '\n';
        return 1;
    }
    return app.exec();
}
