#include "capture/floatingresult.h"
#include "capture/platform/speechsynthesizer.h"
#include "capture/screenshotcapture.h"
#include "capture/speech.h"
#include "tests/app/windowharness.h"
#include "tests/dict/dictfixture.h"
#include "tests/capture/recordingsynthesizer.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>

using namespace pelorin;
using namespace pelorin::test;

namespace {

QList<QPointer<ScreenshotOverlay>> openOverlays()
{
    QList<QPointer<ScreenshotOverlay>> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *o = qobject_cast<ScreenshotOverlay *>(w); o && o->isVisible())
            found << o;
    return found;
}

FloatingResult *popup()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<FloatingResult *>(w))
            return p;
    return nullptr;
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
        QCOMPARE(h.statusBarText(), QStringLiteral("无法初始化 espeak-ng 语音引擎（libespeak-ng）"));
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
};

PELORIN_TEST_MAIN(TestWindowOcrSpeech)

#include "tst_window_ocrspeech.moc"
