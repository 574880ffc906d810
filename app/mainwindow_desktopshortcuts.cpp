// Shortcuts on Wayland: the desktop binds them for us through its GlobalShortcuts portal, or,
// where it has none, the user binds Pelorin's commands in the desktop's keyboard settings.

#include "app/mainwindow.h"

#include "app/core/appsettings.h"
#include "capture/globalhotkey.h"
#include "app/instance/appaction.h"
#include "capture/platform/shortcutportal.h"

#include <QLabel>

using namespace pelorin;

namespace {

// Our ids at the portal are the command-line options of the actions that do the same.
struct DesktopShortcut
{
    AppAction::Kind action;
    int hotkeyId;
    const char *description;

    QLatin1String id() const { return QLatin1String(appActionName(action).option); }
};
constexpr DesktopShortcut desktopShortcuts[] = {
    {AppAction::Kind::TranslateSelection, HotkeyId::Translate, "青笺：翻译选中的文字（划词翻译）"},
    {AppAction::Kind::LookupSelection, HotkeyId::Dict, "青笺：在词典中查选中的词（划词查词）"},
    {AppAction::Kind::CaptureRegion, HotkeyId::Ocr, "青笺：框选屏幕区域，识别文字并翻译（截图 OCR）"},
};

const QString commandsHint =
    QStringLiteral("请在桌面的键盘设置中为 Pelorin 的命令绑定快捷键（命令见「工具 → 设置…」） · 关窗进托盘");

} // namespace

void Pelorin::connectDesktopShortcuts()
{
    if (!shortcutPortal)
        return;
    connect(shortcutPortal.get(), &platform::ShortcutPortal::bound, this,
            [this](const QList<platform::GrantedShortcut> &granted) {
                QHash<QString, QString> triggers;
                for (const platform::GrantedShortcut &shortcut : granted)
                    triggers.insert(shortcut.id, shortcut.trigger);
                const auto trigger = [&](const DesktopShortcut &shortcut) {
                    const QString text = triggers.value(shortcut.id());
                    return text.isEmpty() ? QStringLiteral("（未分配）") : text;
                };
                hotkeyHintLabel->setText(
                    QStringLiteral("快捷键（桌面分配）：%1 划词翻译 · %2 划词查词 · %3 截图 OCR · 关窗进托盘")
                        .arg(trigger(desktopShortcuts[0]), trigger(desktopShortcuts[1]), trigger(desktopShortcuts[2])));
            });
    connect(shortcutPortal.get(), &platform::ShortcutPortal::unavailable, this, [this] {
        hotkeyHintLabel->setText(QStringLiteral("快捷键：此桌面不让程序自行注册全局快捷键，") + commandsHint);
    });
    connect(shortcutPortal.get(), &platform::ShortcutPortal::failed, this, [this](const QString &reason) {
        hotkeyHintLabel->setText(QStringLiteral("快捷键：桌面未分配快捷键（%1），").arg(reason) + commandsHint);
    });
    // Queued, as the X11 shortcuts are: the actions may wait on the desktop.
    connect(shortcutPortal.get(), &platform::ShortcutPortal::activated, this, [this](const QString &id) {
        for (const DesktopShortcut &shortcut : desktopShortcuts) {
            if (id == shortcut.id())
                QMetaObject::invokeMethod(this, "onHotkey", Qt::QueuedConnection, Q_ARG(int, shortcut.hotkeyId));
        }
    }, Qt::QueuedConnection);
}

void Pelorin::bindDesktopShortcuts()
{
    const AppSettings &settings = AppSettings::instance();
    const auto preferred = [&](int hotkeyId) {
        const HotkeySetting &hotkey = hotkeyId == HotkeyId::Translate ? settings.translateHotkey
                                      : hotkeyId == HotkeyId::Dict    ? settings.dictHotkey
                                                                      : settings.ocrHotkey;
        return platform::portalTrigger(hotkey.modifiers, hotkey.key);
    };
    QList<platform::PortalShortcut> shortcuts;
    for (const DesktopShortcut &shortcut : desktopShortcuts)
        shortcuts.append({shortcut.id(), QString::fromUtf8(shortcut.description),
                          preferred(shortcut.hotkeyId)});
    hotkeyHintLabel->setText(QStringLiteral("快捷键：正在向桌面申请… · 关窗进托盘"));
    shortcutPortal->bind(shortcuts);
}
