// The hotkey flows of the whole window under the test display: text selected in another X
// client, a shortcut pressed with xdotool, the answer in the floating window.
#include "app/core/appsettings.h"
#include "capture/floatingresult.h"
#include "tests/app/windowharness.h"
#include "tests/capture/x11clients.h"
#include "tests/dict/dictfixture.h"
#include "tests/ocr/renderedtext.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScreen>
#include <QSettings>

using namespace pelorin;
using namespace pelorin::test;

namespace {

const QString defaultHint =
    QStringLiteral("快捷键：Ctrl+Shift+T 划词翻译 · Ctrl+Shift+D 划词查词 · Ctrl+Shift+O 截图 OCR · 关窗进托盘");
const QString failedSuffix = QStringLiteral("（部分注册失败，可能被占用）");

bool screenshotAsked()
{
    return !qEnvironmentVariableIsEmpty("PELORIN_SCREENSHOT_DIR");
}

// For the screenshot: the main window in the tray, as in daily use, and a plain desktop
// behind the other window instead of the bare black root window.
std::unique_ptr<QWidget> screenshotDesktop(Pelorin &window)
{
    if (!screenshotAsked())
        return nullptr;
    window.hide();
    auto desktop = std::make_unique<QWidget>();
    desktop->setStyleSheet("background: #DCE3E8;");
    desktop->setGeometry(QGuiApplication::primaryScreen()->geometry());
    desktop->show();
    if (!QTest::qWaitForWindowExposed(desktop.get()))
        qWarning("the desktop backdrop was not shown");
    return desktop;
}

// Saves the screen around the selected line and the popup.
void saveScreenshotIfAsked(const QString &name)
{
    if (!screenshotAsked())
        return;
    QTest::qWait(300);
    const QRect area = popup()->frameGeometry().united(QRect(100, 300, 400, 40)).adjusted(-24, -24, 24, 24);
    QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(qEnvironmentVariable("PELORIN_SCREENSHOT_DIR") + "/" + name);
}

} // namespace

class TestWindowHotkeys : public QObject
{
    Q_OBJECT

    static void writeSmallDictionary(const WindowHarness &h)
    {
        const QString file = h.appDir.path() + "/models/dict/pelorin.db";
        QDir().mkpath(QFileInfo(file).absolutePath());
        QVERIFY(writeDictionary(file, importerLayout, {row("apple", "n. 苹果", "ˈæpl", "An apple a day.")}));
    }
    static bool waitForPopupResult(const QString &notThis, int timeoutMs = 60000)
    {
        return QTest::qWaitFor([&] { return popup() && popup()->isVisible() && popup()->resultText() != notThis; },
                               timeoutMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The popup opens at the pointer: next to the selected line.
        xdotool({"mousemove", "300", "330"});
    }
    void init()
    {
        QSettings().clear();
        QDir(userDataDir()).removeRecursively();
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    }

    void defaultShortcutsAreShownAndFreedOnQuit()
    {
        WindowHarness h;
        Pelorin &window = h.start();
        QCOMPARE(h.w<QLabel>("hotkeyHintLabel")->text(), defaultHint);
        // Registering again is no failure of our own making.
        QVERIFY(QMetaObject::invokeMethod(&window, "registerHotkeys"));
        QCOMPARE(h.w<QLabel>("hotkeyHintLabel")->text(), defaultHint);
        {
            GrabbingClient other;
            QCOMPARE(other.grab(0x5, 't'), QStringLiteral("refused"));
        }
        QVERIFY(runUntilQuit([&] { h.w<QPushButton>("quitButton")->click(); }));
        for (char key : {'t', 'd', 'o'}) {
            GrabbingClient other;
            QCOMPARE(other.grab(0x5, quint32(key)), QStringLiteral("grabbed"));
        }
    }

    // Held by another program, or stored for two of our actions (written by hand, or by an older
    // version, the settings dialog refusing it now): the grab is refused and the hint says so.
    void combinationTaken_data()
    {
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("hint");
        QTest::newRow("another program") << "program" << defaultHint;
        QTest::newRow("another of our actions")
            << "action" << "快捷键：Ctrl+Shift+T 划词翻译 · Ctrl+Shift+T 划词查词 · Ctrl+Shift+O 截图 OCR · 关窗进托盘";
    }
    void combinationTaken()
    {
        QFETCH(QString, by);
        QFETCH(QString, hint);
        GrabbingClient other;
        if (by == "program") {
            QCOMPARE(other.grab(0x5, 'o'), QStringLiteral("grabbed"));
        } else {
            QSettings().setValue("hotkey/dict/modifiers", int(Qt::ControlModifier | Qt::ShiftModifier));
            QSettings().setValue("hotkey/dict/key", int(Qt::Key_T));
        }
        WindowHarness h;
        h.start();
        QCOMPARE(h.w<QLabel>("hotkeyHintLabel")->text(), hint + failedSuffix);
    }

    void customShortcutsInTheHint()
    {
        QSettings().setValue("hotkey/translate/modifiers", int(Qt::ControlModifier));
        QSettings().setValue("hotkey/translate/key", int(Qt::Key_F12));
        QSettings().setValue("hotkey/dict/modifiers", int(Qt::ControlModifier | Qt::KeypadModifier));
        QSettings().setValue("hotkey/dict/key", int(Qt::Key_D));
        WindowHarness h;
        h.start();
        const QString hint = h.w<QLabel>("hotkeyHintLabel")->text();
        QVERIFY2(hint.startsWith("快捷键：Ctrl+F12 划词翻译 · "), qPrintable(hint));
        QVERIFY2(hint.endsWith(failedSuffix), qPrintable(hint)); // the keypad modifier has no grab
    }

    void selectionTranslatedIntoThePopup()
    {
        WindowHarness h("tiny.gguf");
        const std::unique_ptr<QWidget> desktop = screenshotDesktop(h.start());
        QVERIFY(h.waitForModel());
        SelectionClient client;
        QVERIFY(client.start(QStringLiteral("Hello world")));

        QVERIFY(xdotool({"key", "ctrl+shift+t"}));
        QVERIFY(QTest::qWaitFor([] { return popup() && popup()->isVisible(); }, 5000));
        QCOMPARE(popupTitle(), QStringLiteral("青笺 · 划词翻译"));
        QVERIFY(waitForPopupResult(QStringLiteral("翻译中…")));
        // What shows first may be the answer's first part: it is recorded once it is finished.
        QVERIFY(h.waitForStatusBar("翻译完成（本地）"));
        QCOMPARE(popupTitle(), QStringLiteral("青笺 · 划词翻译"));
        QCOMPARE(popupSource(), QStringLiteral("Hello world"));
        const QString translation = popup()->resultText();
        QVERIFY(!translation.isEmpty());
        QCOMPARE(h.historyRows(), QStringList{"0|Hello world|" + translation});
        saveScreenshotIfAsked("hotkey-popup.png");
    }

    void selectionLookedUpIntoThePopup_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("hotkey") << "hotkey";
        QTest::newRow("side bar") << "button";
    }
    void selectionLookedUpIntoThePopup()
    {
        QFETCH(QString, trigger);
        WindowHarness h;
        writeSmallDictionary(h);
        h.start();
        QVERIFY(h.waitForDictionary());
        SelectionClient client;
        QVERIFY(client.start(QStringLiteral(" Apple ")));

        if (trigger == "hotkey")
            QVERIFY(xdotool({"key", "ctrl+shift+d"}));
        else
            h.w<QPushButton>("dictHintButton")->click();
        QVERIFY(QTest::qWaitFor([] { return popup() && popup()->isVisible(); }, 5000));
        const QString entry = QStringLiteral("apple  /ˈæpl/\n释义：n. 苹果\n例句：\nAn apple a day.");
        QCOMPARE(popupTitle(), QStringLiteral("青笺 · 划词查词"));
        QCOMPARE(popup()->currentWord(), QStringLiteral("apple"));
        QCOMPARE(popup()->resultText(), entry);
        QCOMPARE(h.historyRows(), QStringList{"1|apple|" + entry});
    }

    void sideBarTranslateUsesTheSelection()
    {
        WindowHarness h("tiny.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        SelectionClient client;
        QVERIFY(client.start(QStringLiteral("Good morning")));
        h.w<QPushButton>("selectionHintButton")->click();
        QVERIFY(waitForPopupResult(QStringLiteral("翻译中…")));
        QVERIFY(h.waitForStatusBar("翻译完成（本地）"));
        QCOMPARE(popupSource(), QStringLiteral("Good morning"));
        QCOMPARE(h.historyRows(), QStringList{"0|Good morning|" + popup()->resultText()});
    }

    // Nothing selected: the reason in the popup, the clipboard as it was, no history.
    void nothingSelected_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("translate") << "ctrl+shift+t";
        QTest::newRow("dictionary") << "ctrl+shift+d";
    }
    void nothingSelected()
    {
        QFETCH(QString, keys);
        WindowHarness h("tiny.gguf");
        writeSmallDictionary(h);
        h.start();
        QVERIFY(h.waitForDictionary());
        QVERIFY(h.waitForModel());
        SelectionClient client;
        QVERIFY(client.start(QString(), false));
        QVERIFY(client.focus());
        auto *previous = new QMimeData;
        previous->setText("kept");
        previous->setData("image/png", QByteArray("\x89PNG\r\n\x1a\n-pretend", 17));
        QGuiApplication::clipboard()->setMimeData(previous);

        QVERIFY(xdotool({"key", keys}));
        QVERIFY(QTest::qWaitFor([] { return popup() && popup()->isVisible(); }, 5000));
        QCOMPARE(popupTitle(), QStringLiteral("青笺"));
        QCOMPARE(popup()->resultText(), QStringLiteral("未获取到选中文本（请先划选文字再按快捷键）"));
        const QMimeData *now = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(now->text(), QStringLiteral("kept"));
        QCOMPARE(now->data("image/png"), QByteArray("\x89PNG\r\n\x1a\n-pretend", 17));
        QTest::qWait(100);
        QVERIFY(h.historyRows().isEmpty());
    }

    // The shortcut pressed again while its translation runs: the busy answer in the popup, and
    // the running answer still arrives and is recorded once with its own source text.
    void pressedAgainWhileTranslating()
    {
        WindowHarness h("tiny-endless.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        SelectionClient client;
        QVERIFY(client.start(QStringLiteral("first request")));
        QVERIFY(xdotool({"key", "ctrl+shift+t"}));
        QVERIFY(QTest::qWaitFor([] { return popup() && popup()->isVisible(); }, 5000));
        // The progress text, or already the answer's first part (the endless model writes x's).
        QVERIFY(popup()->resultText() == "翻译中…" || popup()->resultText().startsWith('x'));

        QVERIFY(xdotool({"key", "ctrl+shift+t"}));
        QVERIFY(QTest::qWaitFor([] { return popup()->resultText() == "上一次推理尚未完成，请稍候"; }, 5000));
        QCOMPARE(popupTitle(), QStringLiteral("青笺 · 提示"));

        QVERIFY(h.waitForStatusBar("翻译完成（本地）" + limitNote, 120000));
        QCOMPARE(popupTitle(), QStringLiteral("青笺 · 划词翻译"));
        QCOMPARE(popupSource(), QStringLiteral("first request"));
        QVERIFY(popup()->resultText().endsWith("\n" + limitNote));
        QCOMPARE(h.historyRows(), QStringList{"0|first request|" + popup()->resultText().chopped(limitNote.size() + 1)});
    }

    // Text shown by another program, photographed with the OCR shortcut and a drag of the mouse.
    void screenshotRecognisedAndTranslated()
    {
        WindowHarness h("tiny.gguf");
        h.withOcrModels();
        h.start();
        QVERIFY(h.waitForOcr());
        QVERIFY(h.waitForModel());
        h.window->hide(); // in the tray, as in daily use
        TextWindow shown;
        QVERIFY(shown.start(QStringLiteral("离线翻译助手"), 100, 120));

        QVERIFY(xdotool({"key", "ctrl+shift+o"}));
        QVERIFY(QTest::qWaitFor([] { return !openOverlays().isEmpty(); }, 5000));
        QVERIFY(QTest::qWaitForWindowExposed(openOverlays().first()));
        QVERIFY(xdotool({"mousemove", "--sync", "104", "124"}));
        QVERIFY(xdotool({"mousedown", "1"}));
        QVERIFY(xdotool({"mousemove", "--sync", "250", "180"}));
        QVERIFY(xdotool({"mousemove", "--sync", "396", "234"}));
        QVERIFY(xdotool({"mouseup", "1"}));

        QVERIFY(h.waitForStatusBar("翻译完成（本地）"));
        QVERIFY(openOverlays().isEmpty());
        const QString recognised = h.w<QPlainTextEdit>("sourceEdit")->toPlainText();
        QCOMPARE(test::withoutSpaces(recognised), QStringLiteral("离线翻译助手"));
        QVERIFY(popup()->isVisible());
        QCOMPARE(popupSource(), recognised);
        QCOMPARE(h.historyRows(), QStringList{"0|" + recognised + "|" + popup()->resultText()});
        QVERIFY(!h.window->isVisible()); // still in the tray
    }
};

PELORIN_TEST_MAIN(TestWindowHotkeys)
#include "tst_window_hotkeys.moc"
