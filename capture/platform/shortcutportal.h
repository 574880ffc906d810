#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace pelorin::platform {

// A shortcut to ask the desktop for: its id (ours), a description the desktop shows the user,
// and the trigger we would like, written as the XDG shortcut format writes them ("CTRL+SHIFT+t").
struct PortalShortcut
{
    QString id;
    QString description;
    QString preferredTrigger;
};

// What the desktop bound for one id: the trigger as the desktop describes it to the user.
struct GrantedShortcut
{
    QString id;
    QString trigger;
};

// System-wide shortcuts the desktop binds for us and reports when pressed: the GlobalShortcuts
// portal (KDE Plasma 5.27 and later, GNOME 48 and later). The desktop, not the program, has the
// last word on the triggers, and may ask the user first.
class ShortcutPortal : public QObject
{
    Q_OBJECT

public:
    // Asks for these shortcuts in place of what an earlier call bound; one of bound(),
    // unavailable() or failed() follows, from the event loop.
    virtual void bind(const QList<PortalShortcut> &shortcuts) = 0;

Q_SIGNALS:
    // The shortcuts the desktop bound; an id it left out has no trigger.
    void bound(const QList<pelorin::platform::GrantedShortcut> &granted);
    // The desktop has no GlobalShortcuts portal.
    void unavailable();
    // It has one, but the binding did not happen (refused by the user, an error).
    void failed(const QString &reason);
    void activated(const QString &id);
};

// The portal backend when there is a session bus (it finds out itself whether the desktop has
// the portal), else the unavailable one.
std::unique_ptr<ShortcutPortal> createShortcutPortal();
std::unique_ptr<ShortcutPortal> createDBusShortcutPortal(); // null without a session bus
std::unique_ptr<ShortcutPortal> createUnavailableShortcutPortal();

// Qt modifiers + Qt key as a trigger of the XDG shortcut format: the modifiers CTRL,
// ALT, SHIFT and LOGO, then the key's XKB name ("CTRL+SHIFT+t", "CTRL+F12", "ALT+space").
// Empty for a key without a name there.
QString portalTrigger(int qtModifiers, int qtKey);

} // namespace pelorin::platform
