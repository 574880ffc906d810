#pragma once

#include "app/core/appsettings.h"

#include <QKeySequence>
#include <QList>
#include <QString>

namespace pelorin {

// Between a stored hotkey and what a key sequence editor shows and returns.

// The one combination of a stored hotkey.
QKeySequence sequenceForHotkey(const HotkeySetting &hotkey);

// Qt's portable text of a stored hotkey, for telling whether it changed.
QString portableHotkeyText(const HotkeySetting &hotkey);

// What an editor's sequence stores: only its first combination counts; nothing, or a key Qt did
// not recognise, gives the fallback; a key without any modifier gets Ctrl+Shift, so a bare
// letter never becomes a system-wide shortcut.
HotkeySetting hotkeyFromSequence(const QKeySequence &sequence, const HotkeySetting &fallback);

// A hotkey with the name of the action it starts, as the settings show it.
struct ActionHotkey
{
    QString action;
    HotkeySetting hotkey;
};

// A press of a system-wide shortcut starts one action: the message naming the first two actions
// given the same combination, or empty when each has its own.
QString sharedHotkeyMessage(const QList<ActionHotkey> &hotkeys);

} // namespace pelorin
