// The hotkey flows: system-wide shortcuts, and the selected text of other applications
// translated or looked up into the floating window.

#include "app/mainwindow.h"

#include "app/core/appsettings.h"
#include "capture/floatingresult.h"
#include "capture/globalhotkey.h"
#include "capture/selectioncapture.h"

#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

using namespace pelorin;

namespace {

QString shortcutText(const HotkeySetting &setting)
{
    return QKeySequence(QKeyCombination::fromCombined(setting.modifiers | setting.key))
        .toString(QKeySequence::NativeText);
}

} // namespace

void Pelorin::connectCapture()
{
    // Queued: activated comes from inside Qt's dispatch of a native event, and the capture
    // below waits on the display server and the clipboard, which must not happen in there.
    connect(hotkey.get(), &GlobalHotkey::activated, this, &Pelorin::onHotkey, Qt::QueuedConnection);
    connect(selectionCapture.get(), &SelectionCapture::captureFailed, this,
            [this](const QString &reason) { floatingResult->showMessage(QStringLiteral("青笺"), reason); });
    connect(selectionHintButton, &QPushButton::clicked, this, [this] { onHotkey(HotkeyId::Translate); });
    connect(dictHintButton, &QPushButton::clicked, this, &Pelorin::lookUpSelection);
    connectDesktopShortcuts();
}

void Pelorin::registerHotkeys()
{
    // Wayland lets no program grab keys: the desktop binds them, if it offers to.
    if (shortcutPortal) {
        bindDesktopShortcuts();
        return;
    }
    const AppSettings &settings = AppSettings::instance();
    hotkey->unregisterAll();
    const bool translateOk = hotkey->registerHotkey(HotkeyId::Translate, settings.translateHotkey.modifiers,
                                                    settings.translateHotkey.key);
    const bool dictOk = hotkey->registerHotkey(HotkeyId::Dict, settings.dictHotkey.modifiers, settings.dictHotkey.key);
    const bool ocrOk = hotkey->registerHotkey(HotkeyId::Ocr, settings.ocrHotkey.modifiers, settings.ocrHotkey.key);

    hotkeyHintLabel->setText(QStringLiteral("快捷键：%1 划词翻译 · %2 划词查词 · %3 截图 OCR · 关窗进托盘")
                                 .arg(shortcutText(settings.translateHotkey), shortcutText(settings.dictHotkey),
                                      shortcutText(settings.ocrHotkey)));
    if (!translateOk || !dictOk || !ocrOk)
        hotkeyHintLabel->setText(hotkeyHintLabel->text() + QStringLiteral("（部分注册失败，可能被占用）"));
}

void Pelorin::onHotkey(int id)
{
    switch (id) {
    case HotkeyId::Translate:
        withSelectedText(QStringLiteral("青笺 · 划词翻译"), [this](const QString &text) { translateIntoPopup(text); });
        break;
    case HotkeyId::Dict:
        lookUpSelection();
        break;
    case HotkeyId::Ocr:
        startScreenshotCapture();
        break;
    default:
        break;
    }
}

void Pelorin::translateIntoPopup(const QString &text)
{
    floatingResult->showMessage(QStringLiteral("青笺 · 划词翻译"), QStringLiteral("翻译中…"));
    startTranslate(text, true);
}

void Pelorin::lookUpSelection()
{
    withSelectedText(QStringLiteral("青笺 · 划词查词"), [this](const QString &text) { lookupWord(text, true); });
}

void Pelorin::withSelectedText(const QString &title, const std::function<void(const QString &)> &use)
{
    // An empty text means the capture has shown why.
    if (!selectionCapture->readsWhenFocused()) {
        const QString text = selectionCapture->capture();
        if (!text.isEmpty())
            use(text);
        return;
    }
    // Wayland offers the selection to the focused window only: the popup, shown now, takes the
    // focus, and the text is read once it has it.
    floatingResult->showMessage(title, QStringLiteral("读取选中文本…"));
    selectionCapture->captureWhenFocused([use](const QString &text) {
        if (!text.isEmpty())
            use(text);
    });
}
