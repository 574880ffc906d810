#pragma once

#include <QtGlobal>

#include <optional>

namespace pelorin::platform {

// RegisterHotKey's modifier flags (MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8) for Qt's
// Alt, Control, Shift and Meta; nothing when the mask holds any other modifier (keypad, group
// switch), which a hot key cannot express.
std::optional<quint32> windowsModifiersForQt(int qtModifiers);

// The virtual-key code of a Qt key whose code does not depend on the keyboard layout: letters
// and digits as they are, F1..F24, Space, Escape, and the cursor, editing and keypad-free keys
// from a table. Nothing for other keys; punctuation depends on the layout and is looked up there.
std::optional<quint32> windowsVirtualKeyForQtKey(int qtKey);

} // namespace pelorin::platform
