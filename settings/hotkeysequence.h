#pragma once

#include "app/core/appsettings.h"

#include <QKeySequence>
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

} // namespace pelorin
