#include "capture/floatingresult.h"
#include "capture/platform/speechsynthesizer.h"
#include "capture/screenshotcapture.h"
#include "capture/speech.h"
#include "tests/app/windowharness.h"
#include "tests/dict/dictfixture.h"
#include "tests/capture/recordingsynthesizer.h"
#include "tests/capture/soundoutput.h"
#include "tests/ocr/renderedtext.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>
#include <QWindow>

using namespace pelorin;
using namespace pelorin::test;

namespace {

// Every text the popup's result shows from now on, in order.
QStringList *recordPopupResults()
{
    auto *shown = new QStringList;
    FloatingResult *p = popup();
    for (QPlainTextEdit *edit : p->findChildren<QPlainTextEdit *>())
        QObject::connect(edit, &QPlainTextEdit::textChanged, p, [p, shown] {
            if (shown->isEmpty() || shown->last() != p->resultText())
                *shown << p->resultText();
        });
    QObject::connect(p, &QObject::destroyed, [shown] { delete shown; });
    return shown;
}

// Drags over the first overlay once the capture has opened them.
bool dragOverOverlay()
{
    if (!QTest::qWaitFor([] { return !openOverlays().isEmpty(); }, 5000))
        return false;
    QTest::qWait(100);
    ScreenshotOverlay *overlay = openOverlays().first();
    QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(overlay, QPoint(220, 90));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(220, 90));
    return openOverlays().isEmpty();
}

} // namespace

class TestWindowOcrSpeech : public QObject
{
    Q_OBJECT

    QStringList said;

private Q_SLOTS:
    void init()
    {
        QSettings().clear();
        QDir(userDataDir()).removeRecursively();
        said.clear();
        setSharedSynthesizerForTesting(std::make_unique<RecordingSynthesizer>(&said));
    }

    void cleanup() { setSharedSynthesizerForTesting(nullptr); }

    void speakButtonWithoutLookupSpeaksTheInput()
    {
        WindowHarness h;
        h.start();
        QCOMPARE(h.window->currentMode(), int(Mode::Dictionary));

        h.type("  Apple, ");
        h.w<QPushButton>("speakButton")->click();
        QCOMPARE(said, QStringList{"apple"});
        QCOMPARE(h.statusBarText(), QStringLiteral("正在朗读：apple"));

        h.type(" \n ");
        h.w<QPushButton>("speakButton")->click();
        QCOMPARE(said, QStringList{"apple"});
        QCOMPARE(h.statusBarText(), QStringLiteral("没有可朗读的文本"));
    }

    void speakButtonAfterLookupSpeaksTheHeadword()
    {
        WindowHarness h;
        const QString dict = h.appDir.path() + "/models/dict/pelorin.db";
        QDir().mkpath(QFileInfo(dict).absolutePath());
        QVERIFY(writeDictionary(dict, importerLayout, {row("apple", "n. 苹果")}));
        h.start();
        QVERIFY(h.waitForDictionary());

        h.type("APPLE");
        h.clickPrimary();
        h.type("something else");
        h.w<QPushButton>("speakButton")->click();
        QCOMPARE(said, QStringList{"apple"});
    }

    void speakButtonInWordBookSpeaksTheSelectedWord()
    {
        WindowHarness h;
        const QString dict = h.appDir.path() + "/models/dict/pelorin.db";
        QDir().mkpath(QFileInfo(dict).absolutePath());
        QVERIFY(writeDictionary(dict, importerLayout, {row("pear", "n. 梨")}));
        h.start();
        QVERIFY(h.waitForDictionary());
        h.type("Pear");
        h.w<QPushButton>("addWordBookButton")->click();
        QCOMPARE(h.statusBarText(), QStringLiteral("已加入生词本：pear"));

        h.setMode(Mode::WordBook);
        auto *list = h.w<QListWidget>("wordBookList");
        QCOMPARE(list->count(), 1);
        list->setCurrentRow(0);
        h.type("typed");
        h.w<QPushButton>("speakButton")->click();
        // With nothing selected the input box speaks instead.
        list->setCurrentItem(nullptr);
        h.w<QPushButton>("speakButton")->click();
        QCOMPARE(said, (QStringList{"pear", "typed"}));
    }

    // Nothing would be heard: the failure is shown, not "正在朗读", from either speak button.
    void speakingWithoutSoundOutputSaysSo()
    {
        useSoundOutput(noSoundOutput);
        setSharedSynthesizerForTesting(nullptr); // the real voice
        WindowHarness h;
        h.start();
        h.type("apple");
        h.w<QPushButton>("speakButton")->click();
        QCOMPARE(h.statusBarText(), QStringLiteral("朗读失败：没有可用的声音输出设备"));
        h.window->statusBar()->clearMessage();
        Q_EMIT popup()->speakRequested("apple");
        QCOMPARE(h.statusBarText(), QStringLiteral("朗读失败：没有可用的声音输出设备"));
    }

    void popupSpeakButtonSpeaksAndReportsOnlyFailures()
    {
        WindowHarness h;
        h.start();
        FloatingResult *floating = popup();
        QVERIFY(floating);

        h.window->statusBar()->clearMessage();
        Q_EMIT floating->speakRequested("hello");
        QCOMPARE(said, QStringList{"hello"});
        QCOMPARE(h.statusBarText(), QString());

        setSharedSynthesizerForTesting(std::make_unique<UnavailableSynthesizer>());
        Q_EMIT floating->speakRequested("hello");
#ifdef Q_OS_WIN
        QCOMPARE(h.statusBarText(), QStringLiteral("无法初始化 Windows 语音引擎（SAPI）"));
#else
        QCOMPARE(h.statusBarText(), QStringLiteral("无法初始化 espeak-ng 语音引擎（libespeak-ng）"));
#endif
    }

    void ocrButtonMinimisesThenCaptures()
    {
        WindowHarness h;
        h.start();

        // Clicked twice: the window leaves the screen and one set of overlays opens.
        h.w<QPushButton>("ocrButton")->click();
        h.w<QPushButton>("ocrButton")->click();
        QVERIFY(h.window->isMinimized());
        QVERIFY(QTest::qWaitFor([] { return !openOverlays().isEmpty(); }, 5000));
        QTest::qWait(300);
        QList<QPointer<ScreenshotOverlay>> overlays = openOverlays();
        QCOMPARE(overlays.size(), QGuiApplication::screens().size());

        QTest::keyClick(overlays.first(), Qt::Key_Escape);
        QCOMPARE(h.statusBarText(), QStringLiteral("已取消截图"));
        QVERIFY(openOverlays().isEmpty());
        QVERIFY(h.window->isMinimized());

        // The next capture may start once the first has ended.
        h.w<QPushButton>("ocrButton")->click();
        QVERIFY(QTest::qWaitFor([] { return !openOverlays().isEmpty(); }, 5000));
        overlays = openOverlays();
        QTest::mousePress(overlays.first(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(overlays.first(), QPoint(120, 70));
        QTest::mouseRelease(overlays.first(), Qt::LeftButton, {}, QPoint(120, 70));
        QCOMPARE(h.statusBarText(), QStringLiteral("正在本地 OCR…"));
        QVERIFY(openOverlays().isEmpty());
    }

    // An overlay closed by the window manager ends the capture as Escape does: the window is
    // left as it was, and the next capture opens.
    void overlayClosedFromOutsideEndsTheCapture_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("button") << "button";
        QTest::newRow("hotkey") << "hotkey";
    }
    void overlayClosedFromOutsideEndsTheCapture()
    {
        QFETCH(QString, start);
        WindowHarness h;
        h.start();
        const auto startCapture = [&] {
            if (start == "button")
                h.w<QPushButton>("ocrButton")->click();
            else
                QMetaObject::invokeMethod(h.window.get(), "onHotkey", Q_ARG(int, 2));
            return QTest::qWaitFor([] { return !openOverlays().isEmpty(); }, 5000);
        };

        QVERIFY(startCapture());
        QVERIFY(openOverlays().first()->windowHandle()->close());
        QCOMPARE(h.statusBarText(), QStringLiteral("已取消截图"));
        QVERIFY(openOverlays().isEmpty());
        QCOMPARE(h.window->isMinimized(), start == "button");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(startCapture());
        QTest::keyClick(openOverlays().first(), Qt::Key_Escape);
        QVERIFY(openOverlays().isEmpty());
    }

    // While the image of one capture is being recognised, no second capture starts: its answer
    // could not be told from the first's.
    void noSecondCaptureDuringTheRecognition()
    {
        WindowHarness h;
        h.start();
        QVERIFY(h.waitForOcr());
        QMetaObject::invokeMethod(h.window.get(), "onHotkey", Q_ARG(int, 2));
        QVERIFY(dragOverOverlay());
        QCOMPARE(h.statusBarText(), QStringLiteral("正在本地 OCR…"));

        // The answer comes from another thread, through this thread's event loop: not yet.
        QMetaObject::invokeMethod(h.window.get(), "onHotkey", Q_ARG(int, 2));
        QVERIFY(openOverlays().isEmpty());

        QVERIFY(QTest::qWaitFor([&] { return h.statusBarText() != "正在本地 OCR…"; }, 30000));
        QMetaObject::invokeMethod(h.window.get(), "onHotkey", Q_ARG(int, 2));
        QCOMPARE(openOverlays().size(), QGuiApplication::screens().size());
        QTest::keyClick(openOverlays().first(), Qt::Key_Escape);
    }

    void screenshotTextIsTranslatedIntoThePopup()
    {
        WindowHarness h("tiny.gguf");
        h.withOcrModels();
        h.start();
        QVERIFY(h.waitForModel());
        QVERIFY(h.waitForOcr());
        QVERIFY2(h.statusMessages.contains("离线模式 · PaddleOCR PP-OCRv4 ONNX · det+cls+rec · 离线"),
                 qPrintable(h.statusMessages.join(" | ")));
        const QStringList *shown = recordPopupResults();

        handOverScreenshot(*h.window, test::renderText({QStringLiteral("你好世界")}, 40));
        QCOMPARE(h.statusBarText(), QStringLiteral("正在本地 OCR…"));
        QVERIFY(h.waitForStatusBar("翻译完成（本地）"));

        QCOMPARE(h.w<QPlainTextEdit>("sourceEdit")->toPlainText(), QStringLiteral("你好世界"));
        QVERIFY(popup()->isVisible());
        const QString translation = popup()->resultText();
        QVERIFY(!translation.isEmpty() && translation != "翻译中…");
        // The progress text came first; the translation replaced it.
        QVERIFY2(shown->indexOf("翻译中…") >= 0 && shown->indexOf("翻译中…") < shown->indexOf(translation),
                 qPrintable(shown->join(" | ")));
        QTest::qWait(100);
        QCOMPARE(h.historyRows(), QStringList{"0|你好世界|" + translation});
        QVERIFY(!h.window->isMinimized());
    }

    void requestDuringLoadingIsAnsweredInThePopup()
    {
        WindowHarness h;
        h.start();
        // Before the deferred start-up: the models are not even being loaded yet.
        handOverScreenshot(*h.window, test::renderText({QStringLiteral("Hello world")}));
        QVERIFY(popup() && popup()->isVisible());
        QCOMPARE(popupTitle(), QStringLiteral("青笺 · 截图 OCR"));
        QCOMPARE(popup()->resultText(), QStringLiteral("OCR 尚未就绪，请稍后再试；或检查 models/ocr 模型文件。"));
        QCOMPARE(h.statusBarText(), QStringLiteral("OCR 未完成"));
        QVERIFY(h.w<QPlainTextEdit>("sourceEdit")->toPlainText().isEmpty());
        QVERIFY(h.historyRows().isEmpty());
    }

    // Without the PP-OCRv4 files the system OCR reads the screenshot.
    void systemOcrServesWithoutTheModels()
    {
        WindowHarness h;
        h.start();
        QVERIFY(h.waitForOcr());
        QVERIFY2(h.statusMessages.contains("离线模式 · Tesseract (zh-Hans-CN)"), qPrintable(h.statusMessages.join(" | ")));
        handOverScreenshot(*h.window, test::renderText({QStringLiteral("你好世界")}, 40));
        QVERIFY(QTest::qWaitFor([&] { return !h.w<QPlainTextEdit>("sourceEdit")->toPlainText().isEmpty(); }, 30000));
        QCOMPARE(test::withoutSpaces(h.w<QPlainTextEdit>("sourceEdit")->toPlainText()), QStringLiteral("你好世界"));
    }

    // The OCR button minimises the window and its outcome brings it back; a capture started by
    // the hotkey leaves the window where it was, in the tray or minimised.
    void windowRestoredOnlyWhenTheButtonMinimisedIt_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("button") << "button" << "normal" << "normal";
        QTest::newRow("hotkey from the tray") << "hotkey" << "hidden" << "hidden";
        QTest::newRow("hotkey while minimised") << "hotkey" << "minimised" << "minimised";
        QTest::newRow("hotkey while shown") << "hotkey" << "normal" << "normal";
    }

    void windowRestoredOnlyWhenTheButtonMinimisedIt()
    {
        QFETCH(QString, start);
        QFETCH(QString, before);
        QFETCH(QString, after);
        WindowHarness h;
        h.start();
        QVERIFY(h.waitForOcr());
        if (before == "hidden")
            h.window->hide();
        else if (before == "minimised")
            h.window->showMinimized();

        if (start == "button")
            h.w<QPushButton>("ocrButton")->click();
        else
            QMetaObject::invokeMethod(h.window.get(), "onHotkey", Q_ARG(int, 2));
        QVERIFY(dragOverOverlay());
        QVERIFY(QTest::qWaitFor([&] { return h.statusBarText() != "正在本地 OCR…"; }, 30000));
        QTest::qWait(50);

        const QString state = !h.window->isVisible() ? "hidden" : h.window->isMinimized() ? "minimised" : "normal";
        QCOMPARE(state, after);
    }
};

PELORIN_TEST_MAIN(TestWindowOcrSpeech)

#include "tst_window_ocrspeech.moc"
