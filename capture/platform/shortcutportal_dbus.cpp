#include "capture/platform/portal.h"
#include "capture/platform/portalshortcutentry.h"
#include "capture/platform/shortcutportal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QHash>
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
    QString key;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        key = QChar(qtKey).toLower();
    else if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        key = QChar(qtKey);
    else if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        key = QStringLiteral("F%1").arg(qtKey - Qt::Key_F1 + 1);
    else {
        static const QHash<int, QString> named{
            {Qt::Key_Space, QStringLiteral("space")},       {Qt::Key_Escape, QStringLiteral("Escape")},
            {Qt::Key_Return, QStringLiteral("Return")},     {Qt::Key_Enter, QStringLiteral("KP_Enter")},
            {Qt::Key_Tab, QStringLiteral("Tab")},           {Qt::Key_Backspace, QStringLiteral("BackSpace")},
            {Qt::Key_Insert, QStringLiteral("Insert")},     {Qt::Key_Delete, QStringLiteral("Delete")},
            {Qt::Key_Home, QStringLiteral("Home")},         {Qt::Key_End, QStringLiteral("End")},
            {Qt::Key_PageUp, QStringLiteral("Prior")},      {Qt::Key_PageDown, QStringLiteral("Next")},
            {Qt::Key_Left, QStringLiteral("Left")},         {Qt::Key_Right, QStringLiteral("Right")},
            {Qt::Key_Up, QStringLiteral("Up")},             {Qt::Key_Down, QStringLiteral("Down")},
            {Qt::Key_Print, QStringLiteral("Print")},       {Qt::Key_Pause, QStringLiteral("Pause")},
            {Qt::Key_Comma, QStringLiteral("comma")},       {Qt::Key_Period, QStringLiteral("period")},
            {Qt::Key_Slash, QStringLiteral("slash")},       {Qt::Key_Semicolon, QStringLiteral("semicolon")},
            {Qt::Key_Minus, QStringLiteral("minus")},       {Qt::Key_Equal, QStringLiteral("equal")},
            {Qt::Key_BracketLeft, QStringLiteral("bracketleft")},
            {Qt::Key_BracketRight, QStringLiteral("bracketright")},
            {Qt::Key_Apostrophe, QStringLiteral("apostrophe")}, {Qt::Key_QuoteLeft, QStringLiteral("grave")},
            {Qt::Key_Backslash, QStringLiteral("backslash")},
        };
        key = named.value(qtKey);
    }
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
