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

QString sharedHotkeyMessage(const QList<ActionHotkey> &hotkeys)
{
    for (qsizetype i = 0; i < hotkeys.size(); ++i) {
        for (qsizetype j = i + 1; j < hotkeys.size(); ++j) {
            if (hotkeys[i].hotkey != hotkeys[j].hotkey)
                continue;
            return QStringLiteral("「%1」和「%2」设成了同一个快捷键 %3。\n一个快捷键只能对应一个操作，请为它们设置不同的快捷键。")
                .arg(hotkeys[i].action, hotkeys[j].action,
                     sequenceForHotkey(hotkeys[i].hotkey).toString(QKeySequence::NativeText));
        }
    }
    return {};
}

} // namespace pelorin
