#pragma once

#include <QDBusArgument>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace pelorin::platform {

// One entry of the GlobalShortcuts portal's shortcut lists, a(sa{sv}): an id and its properties
// (description, preferred_trigger when asked; description, trigger_description when answered).
struct PortalShortcutEntry
{
    QString id;
    QVariantMap properties;
};

inline QDBusArgument &operator<<(QDBusArgument &arg, const PortalShortcutEntry &entry)
{
    arg.beginStructure();
    arg << entry.id << entry.properties;
    arg.endStructure();
    return arg;
}

inline const QDBusArgument &operator>>(const QDBusArgument &arg, PortalShortcutEntry &entry)
{
    arg.beginStructure();
    arg >> entry.id >> entry.properties;
    arg.endStructure();
    return arg;
}

} // namespace pelorin::platform

Q_DECLARE_METATYPE(pelorin::platform::PortalShortcutEntry)
