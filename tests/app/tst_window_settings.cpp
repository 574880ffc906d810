// The settings dialog run from the window: changed shortcuts are grabbed at once under the test
// display, and a changed GPU layer count reloads the model with the status display following.
#include "app/core/appsettings.h"
#include "settings/settingsdialog.h"
#include "tests/app/windowharness.h"
#include "tests/capture/x11clients.h"
#include "tests/support/modalanswers.h"
#include "tests/support/testenv.h"

#include <QDialogButtonBox>
#include <QKeySequenceEdit>
#include <QSettings>
#include <QSpinBox>

#include <functional>

using namespace pelorin;
using namespace pelorin::test;

namespace {

constexpr int x11ShiftControl = 0x5;
constexpr quint32 keysymF8 = 0xffc5;

const QString reloading = QStringLiteral("GPU 层数已更新，正在重新加载模型…");

QString readyLine(int layers)
{
    return QStringLiteral("已就绪 · tiny.gguf · GPU层%1 · 本地 llama.cpp · 默认不上网").arg(layers);
}

template <typename T>
T *in(SettingsDialog *dialog, const char *name)
{
    return dialog->findChild<T *>(QLatin1String(name));
}

void openSettings(Pelorin &window)
{
    QVERIFY(QMetaObject::invokeMethod(&window, "onOpenSettings"));
}

} // namespace

class TestWindowSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        xdotool({"mousemove", "300", "330"});
    }
    void init()
    {
        QSettings().clear();
        QDir(userDataDir()).removeRecursively();
    }

    // F8 typed for translation: Ctrl+Shift+F8 is grabbed and translates the selection, and
    // Ctrl+Shift+T is free for other programs again.
    void changedShortcutWorksAndTheOldOneIsFreed()
    {
        WindowHarness h;
        Pelorin &window = h.start();
        QVERIFY(h.waitForModel());
        const QString missingModel = h.statusLines().at(0);

        ModalAnswers answers;
        answers.handle(editSettings([](SettingsDialog *d) {
            in<QKeySequenceEdit>(d, "translateKeyEdit")->setKeySequence(QKeySequence(Qt::Key_F8));
        }));
        openSettings(window);
        QVERIFY(answers.allAnswered());
        QVERIFY2(h.w<QLabel>("hotkeyHintLabel")->text().startsWith("快捷键：Ctrl+Shift+F8 划词翻译 · "),
                 qPrintable(h.w<QLabel>("hotkeyHintLabel")->text()));
        QVERIFY(!h.statusMessages.contains(reloading));

        {
            GrabbingClient other;
            QCOMPARE(other.grab(x11ShiftControl, 't'), QStringLiteral("grabbed"));
        }
        {
            GrabbingClient other;
            QCOMPARE(other.grab(x11ShiftControl, keysymF8), QStringLiteral("refused"));
        }

        SelectionClient client;
        QVERIFY(client.start(QStringLiteral("Hello world")));
        QVERIFY(xdotool({"key", "ctrl+shift+F8"}));
        QVERIFY(QTest::qWaitFor([] { return popup() && popup()->isVisible(); }, 5000));
        QTRY_COMPARE(popup()->resultText(), missingModel);   // the engine's refusal: the shortcut fired
    }

    // A changed layer count reloads the model: the model line shows the load, then the new
    // state, and translation works with the new model.
    void changedGpuLayersReloadTheModel()
    {
        WindowHarness h("tiny.gguf");
        Pelorin &window = h.start();
        QVERIFY(h.waitForModel());
        QCOMPARE(h.statusLines().at(0), readyLine(0));

        ModalAnswers answers;
        answers.handle(editSettings([](SettingsDialog *d) { in<QSpinBox>(d, "gpuSpin")->setValue(20); }));
        answers.answerBox(QMessageBox::Yes);   // no GPU backend in the test's program folder
        openSettings(window);
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.boxes.value(0).title, QStringLiteral("GPU 后端未就绪"));
        QCOMPARE(QSettings().value("engine/gpuLayers").toInt(), 20);
        QCOMPARE(h.statusBarText(), reloading);
        QCOMPARE(h.statusLines().at(0), QStringLiteral("正在后台加载模型…"));

        QVERIFY(h.waitForModel());
        QCOMPARE(h.statusLines().at(0), readyLine(20));
        QCOMPARE(h.statusBarText(), QStringLiteral("模型已就绪 · 可翻译 / 生成例句"));
        h.setMode(Mode::Translate);
        h.type("Hello");
        h.clickPrimary();
        QVERIFY(QTest::qWaitFor([&] { return h.resultText() != QStringLiteral("翻译中…"); }, 60000));
        QCOMPARE(h.statusBarText(), QStringLiteral("翻译完成（本地）"));
    }

    // The reload fails (the file went away meanwhile): the model line says why, and the status
    // bar no longer claims a reload is under way.
    void failedReloadLeavesNoReloadingText()
    {
        WindowHarness h("tiny.gguf");
        Pelorin &window = h.start();
        QVERIFY(h.waitForModel());
        QVERIFY(QFile::remove(h.appDir.path() + "/models/tiny.gguf"));

        ModalAnswers answers;
        answers.handle(editSettings([](SettingsDialog *d) { in<QSpinBox>(d, "gpuSpin")->setValue(3); }));
        answers.answerBox(QMessageBox::Yes);
        openSettings(window);
        QVERIFY(answers.allAnswered());
        QCOMPARE(h.statusBarText(), reloading);

        QVERIFY(h.waitForModel());
        QVERIFY2(h.statusLines().at(0).startsWith("未找到模型："), qPrintable(h.statusLines().at(0)));
        QCOMPARE(h.statusBarText(), QString());
        h.setMode(Mode::Translate);
        h.type("Hello");
        h.clickPrimary();
        QCOMPARE(h.resultText(), h.statusLines().at(0));
    }

    // Accepted as it was opened: no reload and no new registration.
    void unchangedAcceptLeavesTheWindowAlone()
    {
        WindowHarness h("tiny.gguf");
        Pelorin &window = h.start();
        QVERIFY(h.waitForModel());
        h.w<QLabel>("hotkeyHintLabel")->setText("marker");

        ModalAnswers answers;
        answers.handle(editSettings([](SettingsDialog *) {}));
        openSettings(window);
        QVERIFY(answers.allAnswered());
        QCOMPARE(h.w<QLabel>("hotkeyHintLabel")->text(), QStringLiteral("marker"));
        QVERIFY(!h.statusMessages.contains(reloading));
        QCOMPARE(h.statusLines().at(0), readyLine(0));
    }
};

PELORIN_TEST_MAIN(TestWindowSettings)
#include "tst_window_settings.moc"
