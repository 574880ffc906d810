// The settings dialog on its own: what an accepted run stores and which change flags it sets.
#include "app/core/appsettings.h"
#include "app/core/datalocations.h"
#include "settings/settingsdialog.h"
#include "tests/support/modalanswers.h"
#include "tests/support/testenv.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

#include <memory>

using namespace pelorin;
using namespace pelorin::test;

namespace {

const HotkeySetting ctrlAltK{int(Qt::ControlModifier | Qt::AltModifier), Qt::Key_K};

HotkeySetting storedHotkey(const QString &group)
{
    const QSettings s;
    return {s.value(group + "/modifiers").toInt(), s.value(group + "/key").toInt()};
}

int storedLayers()
{
    return QSettings().value("engine/gpuLayers").toInt();
}

} // namespace

namespace pelorin {
// How QCOMPARE prints a stored hotkey.
char *toString(const HotkeySetting &h)
{
    return QTest::toString(QStringLiteral("%1+%2").arg(h.modifiers, 0, 16).arg(h.key, 0, 16));
}
} // namespace pelorin

Q_DECLARE_METATYPE(pelorin::HotkeySetting)

class TestSettingsDialog : public QObject
{
    Q_OBJECT

    // A program folder of the test's own, with a CUDA backend in it or not; stored settings as
    // given, loaded into the settings record the dialog edits.
    void prepare(int gpuLayers, bool withBackend, HotkeySetting dict = AppSettings::defaultDictHotkey)
    {
        appDir = std::make_unique<QTemporaryDir>();
        if (withBackend)
            QVERIFY(writeFile(appDir->path() + "/libggml-cuda.so", "not really"));
        setApplicationDirForTesting(appDir->path());
        QSettings s;
        s.clear();
        s.setValue("engine/gpuLayers", gpuLayers);
        s.setValue("hotkey/dict/modifiers", dict.modifiers);
        s.setValue("hotkey/dict/key", dict.key);
        s.sync();
        AppSettings::instance().load();
        dialog = std::make_unique<SettingsDialog>();
    }

    template <typename T>
    T *child(const char *name) const
    {
        auto *found = dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    void clickOk() { dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click(); }

    std::unique_ptr<QTemporaryDir> appDir;
    std::unique_ptr<SettingsDialog> dialog;

private Q_SLOTS:
    void cleanup()
    {
        dialog.reset();
        setApplicationDirForTesting({});
    }

    void builtFromTheStoredSettings()
    {
        prepare(12, false, ctrlAltK);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("设置 · 青笺 Pelorin"));
        QCOMPARE(child<QSpinBox>("gpuSpin")->value(), 12);
        QCOMPARE(child<QKeySequenceEdit>("translateKeyEdit")->keySequence(), QKeySequence("Ctrl+Shift+T"));
        QCOMPARE(child<QKeySequenceEdit>("dictKeyEdit")->keySequence(), QKeySequence("Ctrl+Alt+K"));
        QVERIFY(child<QLabel>("detectionLabel")->text().startsWith("程序目录未找到 ggml-cuda / ggml-vulkan。"));
        QVERIFY(child<QLabel>("detectionLabel")->text().endsWith(QDir::toNativeSeparators(appDir->path())));
    }

    // What each editor stores: a bare key gets Ctrl+Shift, an empty editor or a key Qt does not
    // know stores that hotkey's default.
    void hotkeyStorage_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QKeySequence>("typed");
        QTest::addColumn<QString>("group");
        QTest::addColumn<HotkeySetting>("stored");
        QTest::newRow("bare F8") << "translateKeyEdit" << QKeySequence(Qt::Key_F8) << "hotkey/translate"
                                 << HotkeySetting{AppSettings::ControlShift, Qt::Key_F8};
        QTest::newRow("modifiers kept") << "ocrKeyEdit" << QKeySequence("Ctrl+Alt+J") << "hotkey/ocr"
                                        << HotkeySetting{int(Qt::ControlModifier | Qt::AltModifier), Qt::Key_J};
        QTest::newRow("cleared") << "dictKeyEdit" << QKeySequence() << "hotkey/dict" << AppSettings::defaultDictHotkey;
        QTest::newRow("unknown key") << "dictKeyEdit" << QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key_unknown))
                                     << "hotkey/dict" << AppSettings::defaultDictHotkey;
    }
    void hotkeyStorage()
    {
        QFETCH(QString, editor);
        QFETCH(QKeySequence, typed);
        QFETCH(QString, group);
        QFETCH(HotkeySetting, stored);
        prepare(0, false, ctrlAltK);
        child<QKeySequenceEdit>(qPrintable(editor))->setKeySequence(typed);
        clickOk();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(storedHotkey(group), stored);
        QVERIFY(dialog->hotkeysWereChanged());
        QVERIFY(!dialog->gpuLayersChanged());
    }

    // Opened and accepted as it is: nothing is rewritten and neither flag asks the window to act,
    // also for a stored count the spin box of old could not show.
    void unchangedAcceptChangesNothing_data()
    {
        QTest::addColumn<int>("layers");
        QTest::addColumn<bool>("withBackend");
        QTest::newRow("cpu") << 0 << false;
        QTest::newRow("500 layers") << 500 << true;
        QTest::newRow("every layer") << 999 << true;
        QTest::newRow("20 layers kept without a backend") << 20 << false;
    }
    void unchangedAcceptChangesNothing()
    {
        QFETCH(int, layers);
        QFETCH(bool, withBackend);
        prepare(layers, withBackend, ctrlAltK);
        ModalAnswers answers;
        if (layers > 0 && !withBackend)
            answers.answerBox(QMessageBox::Yes);
        clickOk();
        QVERIFY(answers.allAnswered());
        QCOMPARE(storedLayers(), layers);
        QCOMPARE(AppSettings::instance().gpuLayers, layers);
        QCOMPARE(storedHotkey("hotkey/dict"), ctrlAltK);
        QCOMPARE(storedHotkey("hotkey/translate"), AppSettings::defaultTranslateHotkey);
        QVERIFY(!dialog->gpuLayersChanged());
        QVERIFY(!dialog->hotkeysWereChanged());
    }

    // Layers without a backend, answered No: 0 is stored, and the window reloads only when the
    // stored count was something else.
    void layersWithoutBackendAnsweredNo_data()
    {
        QTest::addColumn<int>("before");
        QTest::newRow("was 0") << 0;
        QTest::newRow("was 5") << 5;
    }
    void layersWithoutBackendAnsweredNo()
    {
        QFETCH(int, before);
        prepare(before, false);
        child<QSpinBox>("gpuSpin")->setValue(20);
        ModalAnswers answers;
        answers.answerBox(QMessageBox::No);
        clickOk();
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.boxes.value(0).title, QStringLiteral("GPU 后端未就绪"));
        QCOMPARE(answers.defaultButtons.value(0), QMessageBox::NoButton);   // neither answer by Enter alone
        QCOMPARE(answers.boxes.value(0).text,
                 QStringLiteral("未检测到 ggml-cuda / ggml-vulkan 库，层数 > 0 多半无效。\n仍要保存该设置吗？\n\n选「否」将改回 0。"));
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(child<QSpinBox>("gpuSpin")->value(), 0);
        QCOMPARE(storedLayers(), 0);
        QCOMPARE(dialog->gpuLayersChanged(), before != 0);
    }

    void layersWithBackendNeedNoQuestion()
    {
        prepare(0, true);
        child<QSpinBox>("gpuSpin")->setValue(150);
        ModalAnswers none;
        clickOk();
        QVERIFY(none.allAnswered());
        QVERIFY(none.boxes.isEmpty());
        QCOMPARE(storedLayers(), 150);
        QVERIFY(dialog->gpuLayersChanged());
    }

    void suggestedLayers_data()
    {
        QTest::addColumn<bool>("withBackend");
        QTest::addColumn<int>("suggested");
        QTest::newRow("cuda backend") << true << 99;
        QTest::newRow("no backend") << false << 0;
    }
    void suggestedLayers()
    {
        QFETCH(bool, withBackend);
        QFETCH(int, suggested);
        prepare(7, withBackend);
        auto *button = child<QPushButton>("suggestButton");
        QCOMPARE(button->text(), QStringLiteral("应用建议层数 (%1)").arg(suggested));
        ModalAnswers answers;
        if (!withBackend)
            answers.confirmBox();
        button->click();
        QVERIFY(answers.allAnswered());
        QCOMPARE(child<QSpinBox>("gpuSpin")->value(), suggested);
        if (withBackend) {
            QVERIFY(answers.boxes.isEmpty());
        } else {
            QCOMPARE(answers.boxes.value(0).title, QStringLiteral("GPU 建议"));
            QCOMPARE(answers.boxes.value(0).text, QStringLiteral("当前未检测到 ggml 后端库，已建议层数 0（CPU）。\n"
                                                                 "请先按说明编译并复制 CUDA/Vulkan 版库。"));
        }
    }

    // A global hotkey is one combination: a second one typed into the editor is dropped, in the
    // editor and in what is stored.
    void secondCombinationDropped()
    {
        prepare(0, false);
        auto *edit = child<QKeySequenceEdit>("translateKeyEdit");
        QTest::keyClick(edit, Qt::Key_F8);
        QTest::keyClick(edit, Qt::Key_F9);
        QTRY_COMPARE(edit->keySequence(), QKeySequence(Qt::Key_F8));
        clickOk();
        QCOMPARE(storedHotkey("hotkey/translate"), (HotkeySetting{AppSettings::ControlShift, Qt::Key_F8}));
    }

    // One combination starts one action: an accept that gives two actions the same one (typed,
    // or reached through the Ctrl+Shift of a bare key or an emptied editor's default) names both,
    // stores nothing, asks nothing more and leaves the dialog open for another choice.
    void sharedShortcutIsRefused_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QKeySequence>("firstTyped");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QKeySequence>("secondTyped");
        QTest::addColumn<QString>("message");
        QTest::newRow("typed twice") << "dictKeyEdit" << QKeySequence("Ctrl+Shift+T") << "" << QKeySequence()
                                     << "「划词翻译」和「划词查词」设成了同一个快捷键 Ctrl+Shift+T。";
        QTest::newRow("bare key") << "translateKeyEdit" << QKeySequence("Ctrl+Shift+F8") << "ocrKeyEdit"
                                  << QKeySequence(Qt::Key_F8) << "「划词翻译」和「截图 OCR」设成了同一个快捷键 Ctrl+Shift+F8。";
        QTest::newRow("emptied editor") << "ocrKeyEdit" << QKeySequence("Ctrl+Shift+D") << "dictKeyEdit"
                                        << QKeySequence() << "「划词查词」和「截图 OCR」设成了同一个快捷键 Ctrl+Shift+D。";
    }
    void sharedShortcutIsRefused()
    {
        QFETCH(QString, first);
        QFETCH(QKeySequence, firstTyped);
        QFETCH(QString, second);
        QFETCH(QKeySequence, secondTyped);
        QFETCH(QString, message);
        prepare(5, false, ctrlAltK);
        child<QSpinBox>("gpuSpin")->setValue(20);
        child<QKeySequenceEdit>(qPrintable(first))->setKeySequence(firstTyped);
        if (!second.isEmpty())
            child<QKeySequenceEdit>(qPrintable(second))->setKeySequence(secondTyped);

        ModalAnswers answers;
        answers.confirmBox();
        clickOk();
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.boxes.size(), 1);
        QCOMPARE(answers.boxes.value(0).title, QStringLiteral("快捷键冲突"));
        QCOMPARE(answers.boxes.value(0).text,
                 message + "\n一个快捷键只能对应一个操作，请为它们设置不同的快捷键。");
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(storedLayers(), 5);
        QCOMPARE(storedHotkey("hotkey/dict"), ctrlAltK);
        QVERIFY(!QSettings().contains("hotkey/translate/key"));
        QVERIFY(!QSettings().contains("hotkey/ocr/key"));
        QCOMPARE(AppSettings::instance().dictHotkey, ctrlAltK);
        QVERIFY(!dialog->hotkeysWereChanged());
        QVERIFY(!dialog->gpuLayersChanged());

        // Another choice, and the same dialog accepts.
        child<QKeySequenceEdit>(qPrintable(first))->setKeySequence(QKeySequence("Ctrl+Alt+F9"));
        ModalAnswers gpuQuestion;
        gpuQuestion.answerBox(QMessageBox::Yes);
        clickOk();
        QVERIFY(gpuQuestion.allAnswered());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(storedLayers(), 20);
    }

    void cancelledStoresNothing()
    {
        prepare(3, false);
        child<QSpinBox>("gpuSpin")->setValue(40);
        child<QKeySequenceEdit>("ocrKeyEdit")->setKeySequence(QKeySequence(Qt::Key_F2));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(storedLayers(), 3);
        QVERIFY(!QSettings().contains("hotkey/ocr/key"));
        QVERIFY(!dialog->gpuLayersChanged());
        QVERIFY(!dialog->hotkeysWereChanged());
    }

    void desktopCommandsWithCopyButtons()
    {
        prepare(0, false);
        QVERIFY(!dialog->findChild<QGroupBox *>("desktopCommandsBox")); // X11 binds the shortcuts itself
        dialog->showDesktopCommands();
        dialog->showDesktopCommands(); // once is enough
        QCOMPARE(dialog->findChildren<QGroupBox *>("desktopCommandsBox").size(), 1);

        // Not on the search path here, so the program is named by its path.
        const QString program = QDir::toNativeSeparators(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        QCOMPARE(SettingsDialog::programCommand(), program);
        const auto *box = dialog->findChild<QGroupBox *>("desktopCommandsBox");
        const QStringList options{"--translate-selection", "--lookup-selection", "--capture-region"};
        const QList<QPushButton *> copies = box->findChildren<QPushButton *>();
        QCOMPARE(copies.size(), options.size());
        for (int i = 0; i < options.size(); ++i) {
            const QString command = program + ' ' + options.at(i);
            QCOMPARE(box->findChild<QLineEdit *>("command" + options.at(i))->text(), command);
            copies.at(i)->click();
            QCOMPARE(QGuiApplication::clipboard()->text(), command);
        }
    }
};

PELORIN_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
