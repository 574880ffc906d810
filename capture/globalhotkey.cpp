#include "capture/globalhotkey.h"

#include <QCoreApplication>

namespace pelorin {

GlobalHotkey::GlobalHotkey(QObject *parent)
    : GlobalHotkey(platform::createKeyGrab(), parent)
{
}

GlobalHotkey::GlobalHotkey(std::unique_ptr<platform::KeyGrab> keyGrab, QObject *parent)
    : QObject(parent)
    , keyGrab(std::move(keyGrab))
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

GlobalHotkey::~GlobalHotkey()
{
    unregisterAll();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool GlobalHotkey::registerHotkey(int id, int modifiers, int key)
{
    unregisterHotkey(id);
    const std::optional<platform::GrabbedKey> grabbed = keyGrab->grab(modifiers, key);
    if (!grabbed)
        return false;
    // The system grants a client the same combination twice, but a press would then serve only
    // one of the two ids: the combination stays with the id that has it, and so does its grab.
    if (idFor(*grabbed) != 0)
        return false;
    grabs.insert(id, *grabbed);
    registered.insert(id, true);
    return true;
}

void GlobalHotkey::unregisterHotkey(int id)
{
    if (!registered.remove(id))
        return;
    keyGrab->ungrab(grabs.take(id));
}

void GlobalHotkey::unregisterAll()
{
    const QList<int> ids = registered.keys();
    for (int id : ids)
        unregisterHotkey(id);
    held.clear();
}

int GlobalHotkey::idFor(const platform::GrabbedKey &key) const
{
    for (auto it = grabs.cbegin(); it != grabs.cend(); ++it)
        if (*it == key)
            return it.key();
    return 0;
}

bool GlobalHotkey::isRepeat(const platform::NativeKeyEvent &press) const
{
    const auto released = lastRelease.constFind(press.keycode);
    if (released != lastRelease.cend() && *released == press.time)
        return true;
    // Repeats follow each other closely. A press long after the last one is a new press whose
    // earlier release went elsewhere (another program grabbed the keyboard meanwhile); treating
    // it as a repeat would silence the shortcut for good. X times are unsigned and wrap.
    const auto pressed = held.constFind(press.keycode);
    return pressed != held.cend() && press.time - *pressed < repeatGapMs;
}

bool GlobalHotkey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    const std::optional<platform::NativeKeyEvent> event = keyGrab->keyEvent(eventType, message);
    if (!event)
        return false;

    if (!event->press) {
        // Only the release of a shortcut's key is ours; the user may let go of the modifiers
        // first, so the key code alone decides.
        if (!held.remove(event->keycode))
            return false;
        lastRelease.insert(event->keycode, event->time);
        return true;
    }

    const int id = idFor(platform::GrabbedKey{event->keycode, event->modifiers});
    if (id == 0 || !registered.contains(id))
        return false;
    if (!keyGrab->reportsReleases()) {
        Q_EMIT activated(id);
        return true;
    }
    if (!isRepeat(*event))
        Q_EMIT activated(id);
    held.insert(event->keycode, event->time);
    return true;
}

} // namespace pelorin
