#include "settings/hotkeysequence.h"

namespace pelorin {

namespace {

constexpr int keyMask = 0x01FFFFFF;                  // the key part of a combined Qt key code
constexpr int modifierMask = int(0xFE000000u);       // Qt::KeyboardModifierMask

} // namespace

QKeySequence sequenceForHotkey(const HotkeySetting &hotkey)
{
    return QKeySequence(QKeyCombination::fromCombined(hotkey.modifiers | hotkey.key));
}

QString portableHotkeyText(const HotkeySetting &hotkey)
{
    return sequenceForHotkey(hotkey).toString(QKeySequence::PortableText);
}

HotkeySetting hotkeyFromSequence(const QKeySequence &sequence, const HotkeySetting &fallback)
{
    if (sequence.isEmpty())
        return fallback;
    const int combined = sequence[0].toCombined();
    const int key = combined & keyMask;
    if (key == AppSettings::UnknownKey)
        return fallback;
    const int modifiers = combined & modifierMask;
    return {modifiers == 0 ? AppSettings::ControlShift : modifiers, key};
}

} // namespace pelorin
