#include "settings/settingsdialog.h"

#include "app/core/appsettings.h"
#include "app/core/datalocations.h"
#include "settings/gpuprobe.h"
#include "settings/hotkeysequence.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QStandardPaths>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

namespace pelorin {

namespace {

// The most layers the engine takes (999 offloads every layer). The box reaches it so that a
// stored 100..999 is shown as it is and an unchanged accept does not rewrite it.
constexpr int maxGpuLayers = 999;

// Qt 6.4's editor records up to four combinations and has no maximum length; a global hotkey is
// one combination, so everything after the first is dropped once the editor reports its sequence.
void keepFirstCombination(QKeySequenceEdit *edit)
{
    const auto truncate = [edit] {
        const QKeySequence sequence = edit->keySequence();
        if (sequence.count() > 1)
            edit->setKeySequence(QKeySequence(sequence[0]));
    };
    QObject::connect(edit, &QKeySequenceEdit::keySequenceChanged, edit, truncate);
    QObject::connect(edit, &QKeySequenceEdit::editingFinished, edit, truncate);
}

// The actions of the three shortcuts, as the form names them.
const QString translateAction = QStringLiteral("划词翻译");
const QString dictAction = QStringLiteral("划词查词");
const QString ocrAction = QStringLiteral("截图 OCR");

// The three shortcuts as they are stored, to tell whether an accept changed any of them.
QStringList storedHotkeyTexts(const AppSettings &settings)
{
    return {portableHotkeyText(settings.translateHotkey), portableHotkeyText(settings.dictHotkey),
            portableHotkeyText(settings.ocrHotkey)};
}

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("设置 · 青笺 Pelorin"));
    setMinimumWidth(520);
    buildForm();
}

void SettingsDialog::buildForm()
{
    const AppSettings &settings = AppSettings::instance();
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    gpuSpin = new QSpinBox(this);
    gpuSpin->setObjectName(QStringLiteral("gpuSpin"));
    gpuSpin->setRange(0, maxGpuLayers);
    gpuSpin->setValue(settings.gpuLayers);
    gpuSpin->setToolTip(QStringLiteral("0 = 仅 CPU；>0 尝试把对应层卸载到 GPU（需 ggml-cuda 等后端）"));
    shownGpuLayers = gpuSpin->value();
    form->addRow(QStringLiteral("GPU 层数 (n_gpu_layers)"), gpuSpin);

    const GpuProbe probe = detectGpuBackends();
    suggestedLayers = probe.suggestedLayers;
    backendFound = probe.backendFound;

    detectionLabel = new QLabel(probe.detail, this);
    detectionLabel->setObjectName(QStringLiteral("detectionLabel"));
    detectionLabel->setWordWrap(true);
    detectionLabel->setStyleSheet(QStringLiteral("color:#3d5a4c; background:#eef5f1; padding:8px;"));
    form->addRow(QStringLiteral("GPU 后端检测"), detectionLabel);

    auto *buttons = new QHBoxLayout;
    auto *suggestButton = new QPushButton(QStringLiteral("应用建议层数 (%1)").arg(suggestedLayers), this);
    suggestButton->setObjectName(QStringLiteral("suggestButton"));
    connect(suggestButton, &QPushButton::clicked, this, &SettingsDialog::onApplySuggestedGpu);
    auto *openDirButton = new QPushButton(QStringLiteral("打开程序目录"), this);
    openDirButton->setObjectName(QStringLiteral("openDirButton"));
    connect(openDirButton, &QPushButton::clicked, this, &SettingsDialog::onOpenAppDir);
    buttons->addWidget(suggestButton);
    buttons->addWidget(openDirButton);
    buttons->addStretch();
    form->addRow(buttons);

    translateKeyEdit = makeKeyEdit("translateKeyEdit", sequenceForHotkey(settings.translateHotkey));
    dictKeyEdit = makeKeyEdit("dictKeyEdit", sequenceForHotkey(settings.dictHotkey));
    ocrKeyEdit = makeKeyEdit("ocrKeyEdit", sequenceForHotkey(settings.ocrHotkey));
    form->addRow(translateAction, translateKeyEdit);
    form->addRow(dictAction, dictKeyEdit);
    form->addRow(ocrAction, ocrKeyEdit);

    auto *hint = new QLabel(
        QStringLiteral("设置仅保存在本机。修改 GPU 层数后会重新加载翻译模型。\n快捷键建议带 Ctrl/Shift，避免与系统冲突。"), this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#5a6b5e;"));
    layout->addWidget(hint);

    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &SettingsDialog::onAccept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
}

QKeySequenceEdit *SettingsDialog::makeKeyEdit(const char *name, const QKeySequence &shown)
{
    auto *edit = new QKeySequenceEdit(shown, this);
    edit->setObjectName(QLatin1String(name));
    keepFirstCombination(edit);
    return edit;
}

QString SettingsDialog::programCommand()
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("pelorin"));
    if (!onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() == self)
        return QStringLiteral("pelorin");
    return QDir::toNativeSeparators(self);
}

void SettingsDialog::showDesktopCommands()
{
    if (findChild<QGroupBox *>(QStringLiteral("desktopCommandsBox")))
        return;
    auto *box = new QGroupBox(QStringLiteral("在桌面中绑定快捷键"), this);
    box->setObjectName(QStringLiteral("desktopCommandsBox"));
    auto *grid = new QGridLayout(box);
    auto *explanation = new QLabel(
        QStringLiteral("Wayland 桌面不让程序自行抓取按键。若上面的快捷键不起作用，请在桌面的键盘设置中"
                       "新建自定义快捷键，命令如下（GNOME：设置 → 键盘 → 自定义快捷键；sway：配置文件中的 "
                       "bindsym … exec 命令）："),
        box);
    explanation->setWordWrap(true);
    grid->addWidget(explanation, 0, 0, 1, 3);

    const QString program = programCommand();
    const struct
    {
        const char *label;
        const char *option;
    } commands[] = {{"划词翻译", "--translate-selection"}, {"划词查词", "--lookup-selection"},
                    {"截图 OCR", "--capture-region"}};
    int row = 1;
    for (const auto &command : commands) {
        const QString text = program + QLatin1Char(' ') + QLatin1String(command.option);
        auto *line = new QLineEdit(text, box);
        line->setReadOnly(true);
        line->setObjectName(QStringLiteral("command") + QLatin1String(command.option));
        auto *copy = new QPushButton(QStringLiteral("复制"), box);
        // The user asks for it: the only place the dialog writes to the clipboard.
        connect(copy, &QPushButton::clicked, this, [text] { QGuiApplication::clipboard()->setText(text); });
        grid->addWidget(new QLabel(QString::fromUtf8(command.label), box), row, 0);
        grid->addWidget(line, row, 1);
        grid->addWidget(copy, row, 2);
        ++row;
    }
    // Above the hint line and the buttons.
    auto *layout = qobject_cast<QVBoxLayout *>(this->layout());
    layout->insertWidget(1, box);
}

void SettingsDialog::onApplySuggestedGpu()
{
    gpuSpin->setValue(suggestedLayers);
    if (backendFound || suggestedLayers != 0)
        return;
    QMessageBox::information(this, QStringLiteral("GPU 建议"),
                             QStringLiteral("当前未检测到 ggml 后端库，已建议层数 0（CPU）。\n"
                                            "请先按说明编译并复制 CUDA/Vulkan 版库。"));
}

void SettingsDialog::onOpenAppDir()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(applicationDir()));
}

bool SettingsDialog::confirmLayersWithoutBackend()
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, QStringLiteral("GPU 后端未就绪"),
        QStringLiteral("未检测到 ggml-cuda / ggml-vulkan 库，层数 > 0 多半无效。\n仍要保存该设置吗？\n\n选「否」将改回 0。"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    return answer == QMessageBox::Yes;
}

// A count the box still shows as it was opened keeps the stored value untouched: the box cannot
// show a stored value outside 0..999, and an unchanged accept must not rewrite (and reload) it.
int SettingsDialog::gpuLayersToStore(int chosen, int stored) const
{
    if (chosen == shownGpuLayers)
        return stored;
    return AppSettings::clampGpuLayers(chosen);
}

void SettingsDialog::onAccept()
{
    // Checked before anything is asked or stored: a refused accept leaves every setting as it was
    // and the dialog open for another choice.
    const HotkeySetting translate = hotkeyFromSequence(translateKeyEdit->keySequence(), AppSettings::defaultTranslateHotkey);
    const HotkeySetting dict = hotkeyFromSequence(dictKeyEdit->keySequence(), AppSettings::defaultDictHotkey);
    const HotkeySetting ocr = hotkeyFromSequence(ocrKeyEdit->keySequence(), AppSettings::defaultOcrHotkey);
    const QString shared = sharedHotkeyMessage({{translateAction, translate}, {dictAction, dict}, {ocrAction, ocr}});
    if (!shared.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("快捷键冲突"), shared, QMessageBox::Ok);
        return;
    }

    AppSettings &settings = AppSettings::instance();
    const int storedLayers = settings.gpuLayers;
    const QStringList storedHotkeys = storedHotkeyTexts(settings);

    int layers = gpuSpin->value();
    if (layers > 0 && !backendFound && !confirmLayersWithoutBackend()) {
        layers = 0;
        gpuSpin->setValue(0);
    }
    settings.gpuLayers = gpuLayersToStore(layers, storedLayers);

    settings.translateHotkey = translate;
    settings.dictHotkey = dict;
    settings.ocrHotkey = ocr;
    settings.save();

    gpuChanged = settings.gpuLayers != storedLayers;
    hotkeysChanged = storedHotkeyTexts(settings) != storedHotkeys;
    accept();
}

} // namespace pelorin
