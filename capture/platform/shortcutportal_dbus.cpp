#include "capture/platform/portal.h"
#include "capture/platform/portalshortcutentry.h"
#include "capture/platform/shortcutportal.h"
#include "capture/platform/x11keys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QStringList>

namespace pelorin::platform {

namespace {

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The bus's answers for a portal without this interface, or no portal at all.
bool meansNoPortal(const QString &errorName)
{
    static const QStringList names{
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
    };
    return names.contains(errorName);
}

class DBusShortcutPortal : public ShortcutPortal
{
    Q_OBJECT

public:
    DBusShortcutPortal()
    {
        qDBusRegisterMetaType<PortalShortcutEntry>();
        qDBusRegisterMetaType<QList<PortalShortcutEntry>>();
        QDBusConnection::sessionBus().connect(
            QLatin1String(portal::service), QLatin1String(portal::path), shortcutsInterface,
            QStringLiteral("Activated"), this, SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    }
    ~DBusShortcutPortal() override { closeSession(); }

    void bind(const QList<PortalShortcut> &shortcuts) override
    {
        // A new binding replaces the old one whole: answers still on their way are for the old.
        ++generation;
        closeSession();
        const int asked = generation;
        PortalRequest *request = PortalRequest::call(
            shortcutsInterface, QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), portalToken()}}, requestTimeoutMs, this);
        connect(request, &PortalRequest::answered, this, [this, asked, shortcuts](const PortalAnswer &answer) {
            if (asked != generation)
                return;
            if (answer.outcome == PortalAnswer::Outcome::Failed && meansNoPortal(answer.errorName)) {
                Q_EMIT unavailable();
                return;
            }
            if (answer.outcome != PortalAnswer::Outcome::Success) {
                Q_EMIT failed(answer.outcome == PortalAnswer::Outcome::Cancelled ? QStringLiteral("桌面拒绝了请求")
                                                                                   : answer.error);
                return;
            }
            // Typed s rather than o by the portal, for compatibility; either is read here.
            session = answer.results.value(QStringLiteral("session_handle")).toString();
            if (session.isEmpty())
                session = answer.results.value(QStringLiteral("session_handle")).value<QDBusObjectPath>().path();
            bindInSession(shortcuts, asked);
        });
    }

private Q_SLOTS:
    void onActivated(const QDBusObjectPath &sessionHandle, const QString &id, qulonglong, const QVariantMap &)
    {
        if (!session.isEmpty() && sessionHandle.path() == session)
            Q_EMIT activated(id);
    }

private:
    void bindInSession(const QList<PortalShortcut> &shortcuts, int asked)
    {
        QList<PortalShortcutEntry> entries;
        for (const PortalShortcut &shortcut : shortcuts) {
            QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
            if (!shortcut.preferredTrigger.isEmpty())
                properties.insert(QStringLiteral("preferred_trigger"), shortcut.preferredTrigger);
            entries.append({shortcut.id, properties});
        }
        // The desktop may show the user a dialog first: no time limit of ours.
        PortalRequest *request = PortalRequest::call(
            shortcutsInterface, QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(entries), QString()}, {}, 0, this);
        connect(request, &PortalRequest::answered, this, [this, asked](const PortalAnswer &answer) {
            if (asked != generation)
                return;
            switch (answer.outcome) {
            case PortalAnswer::Outcome::Success:
                Q_EMIT bound(granted(answer.results));
                return;
            case PortalAnswer::Outcome::Cancelled:
                Q_EMIT failed(QStringLiteral("桌面上的确认被取消"));
                return;
            case PortalAnswer::Outcome::Failed:
                Q_EMIT failed(answer.error);
                return;
            }
        });
    }

    static QList<GrantedShortcut> granted(const QVariantMap &results)
    {
        QList<GrantedShortcut> list;
        const QVariant shortcuts = results.value(QStringLiteral("shortcuts"));
        if (!shortcuts.canConvert<QDBusArgument>())
            return list;
        const QList<PortalShortcutEntry> entries = qdbus_cast<QList<PortalShortcutEntry>>(shortcuts.value<QDBusArgument>());
        for (const PortalShortcutEntry &entry : entries)
            list.append({entry.id, entry.properties.value(QStringLiteral("trigger_description")).toString()});
        return list;
    }

    void closeSession()
    {
        if (session.isEmpty())
            return;
        QDBusMessage close = QDBusMessage::createMethodCall(QLatin1String(portal::service), session,
                                                            QStringLiteral("org.freedesktop.portal.Session"),
                                                            QStringLiteral("Close"));
        QDBusConnection::sessionBus().asyncCall(close);
        session.clear();
    }

    static constexpr int requestTimeoutMs = 10000;

    QString session;
    int generation = 0;
};

} // namespace

std::unique_ptr<ShortcutPortal> createDBusShortcutPortal()
{
    if (!QDBusConnection::sessionBus().isConnected())
        return nullptr;
    return std::make_unique<DBusShortcutPortal>();
}

QString portalTrigger(int qtModifiers, int qtKey)
{
    // The portal names keys as XKB does: by the keysym names of the keys we grab on X11.
    const QString key = x11KeysymNameForQtKey(qtKey);
    if (key.isEmpty())
        return {};

    QStringList parts;
    if (qtModifiers & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (qtModifiers & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (qtModifiers & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (qtModifiers & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    parts << key;
    return parts.join(QLatin1Char('+'));
}

} // namespace pelorin::platform

#include "shortcutportal_dbus.moc"
