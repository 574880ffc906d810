#include "app/instance/platform/instancechannel.h"

#include "app/core/appid.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace pelorin::platform {

namespace {

// The session bus's address when it names local sockets only. A bus reached over TCP would be a
// network connection, and without any address libdbus would launch a bus of its own; in either
// case Pelorin does without the bus.
QString localSessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) {
        const QStringList entries = address.split(u';', Qt::SkipEmptyParts);
        const bool local = !entries.isEmpty() && std::all_of(entries.begin(), entries.end(), [](const QString &e) {
            return e.startsWith(QLatin1String("unix:"));
        });
        return local ? address : QString();
    }
    // systemd's user bus is found there when the session did not export its address.
    const QString bus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    if (bus.startsWith(u'/') && QFileInfo::exists(bus))
        return QStringLiteral("unix:path=") + QString::fromLatin1(QFile::encodeName(bus).toPercentEncoding("/*", "~"));
    return {};
}

bool isNoOwnerError(const QDBusMessage &reply)
{
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
           || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// The actions object: one method per action, named as the table names them, taking the text
// where the action has one. Built from that table, so the methods cannot drift from it.
class ActionsObject : public QDBusVirtualObject
{
public:
    explicit ActionsObject(InstanceChannel *channel)
        : channel(channel)
    {
    }

    QString introspect(const QString &) const override
    {
        QString xml = QStringLiteral("<interface name=\"%1\">\n").arg(appId());
        for (const AppActionName &name : appActionNames()) {
            if (name.takesText())
                xml += QStringLiteral("  <method name=\"%1\"><arg name=\"%2\" type=\"s\" direction=\"in\"/></method>\n")
                           .arg(QLatin1String(name.method), QString::fromLatin1(name.valueName).toLower());
            else
                xml += QStringLiteral("  <method name=\"%1\"/>\n").arg(QLatin1String(name.method));
        }
        return xml + QStringLiteral("</interface>\n");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Introspection and the other standard interfaces are Qt's to answer.
        if (message.type() != QDBusMessage::MethodCallMessage
            || (!message.interface().isEmpty() && message.interface() != appId()))
            return false;
        const AppActionName *name = appActionForMethod(message.member());
        if (!name) {
            if (message.interface().isEmpty())
                return false;
            connection.send(message.createErrorReply(QDBusError::UnknownMethod,
                                                     QStringLiteral("未知的动作：%1").arg(message.member())));
            return true;
        }
        if (message.signature() != QLatin1String(name->takesText() ? "s" : "")) {
            connection.send(message.createErrorReply(
                QDBusError::InvalidSignature,
                QStringLiteral("%1 的参数应为「%2」").arg(message.member(), QLatin1String(name->takesText() ? "s" : ""))));
            return true;
        }
        std::optional<QString> text;
        if (name->takesText())
            text = message.arguments().constFirst().toString();
        QString error;
        const std::optional<AppAction> action = makeAppAction(*name, text, &error);
        if (!action) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, error));
            return true;
        }
        // The caller is answered at once: the action may take a while (a capture, a translation),
        // and its result shows in the popup, not in the reply.
        connection.send(message.createReply());
        // Called on Qt's D-Bus thread: the action is announced on the channel's own.
        QMetaObject::invokeMethod(
            channel, [channel = channel, action = *action] { emit channel->actionReceived(action); },
            Qt::QueuedConnection);
        return true;
    }

private:
    InstanceChannel *channel;
};

class DBusInstanceChannel final : public InstanceChannel
{
public:
    DBusInstanceChannel(const QDBusConnection &connection, const QString &connectionName)
        : connection(connection)
        , connectionName(connectionName)
        , actions(this)
    {
    }

    ~DBusInstanceChannel() override
    {
        connection.unregisterObject(appObjectPath());
        // Leaving the bus gives the name back at once.
        connection = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(connectionName);
    }

    Claim claim() override
    {
        // The object is there before the name: a call that comes as soon as the name is ours
        // (a bus activation's, say) finds it.
        if (!connection.registerVirtualObject(appObjectPath(), &actions))
            return Claim::Unusable;
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = connection.interface()->registerService(
            appId(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
            return Claim::Owned;
        connection.unregisterObject(appObjectPath());
        return reply.isValid() ? Claim::HeldByAnother : Claim::Unusable;
    }

    Holder holder() override
    {
        const QDBusReply<bool> registered = connection.interface()->isServiceRegistered(appId());
        if (!registered.isValid())
            return Holder::Unknown;
        return registered.value() ? Holder::Another : Holder::Nobody;
    }

    Delivery forward(const AppAction &action, QString *error) override
    {
        const AppActionName &name = appActionName(action.kind);
        QDBusMessage call = QDBusMessage::createMethodCall(appId(), appObjectPath(), appId(), QLatin1String(name.method));
        if (name.takesText())
            call << action.text;
        const QDBusMessage reply = connection.call(call, QDBus::Block, kForwardTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return Delivery::Delivered;
        if (isNoOwnerError(reply))
            return Delivery::NoOwner;
        *error = QStringLiteral("正在运行的青笺没有接受动作：%1").arg(reply.errorMessage());
        return Delivery::Failed;
    }

private:
    QDBusConnection connection;
    QString connectionName;
    ActionsObject actions;
};

} // namespace

std::unique_ptr<InstanceChannel> createDBusInstanceChannel(const QString &connectionName)
{
    const QString address = localSessionBusAddress();
    if (address.isEmpty())
        return nullptr;
    const QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
    if (!connection.isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName);
        return nullptr;
    }
    return std::make_unique<DBusInstanceChannel>(connection, connectionName);
}

} // namespace pelorin::platform
