#include "capture/screenshotcapture.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

using pelorin::ScreenshotCapture;
using pelorin::ScreenshotOverlay;

namespace {

// Every device pixel gets its own colour, so a crop can be traced back to where it came from.
QPixmap tracedScreenshot(int width, int height, qreal ratio)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256));
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QImage rgb(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

void drag(QWidget *w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, (from + to) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

QList<QPointer<ScreenshotOverlay>> openOverlays()
{
    QList<QPointer<ScreenshotOverlay>> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *o = qobject_cast<ScreenshotOverlay *>(w); o && o->isVisible())
            found << o;
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a->x() < b->x(); });
    return found;
}

void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestScreenshotCapture : public QObject
{
    Q_OBJECT

    // An overlay over a 200 × 150 logical screen at the given device pixel ratio.
    static std::unique_ptr<ScreenshotOverlay> overlayAt(qreal ratio)
    {
        auto overlay = std::make_unique<ScreenshotOverlay>(
            tracedScreenshot(qRound(200 * ratio), qRound(150 * ratio), ratio));
        overlay->setGeometry(0, 0, 200, 150);
        overlay->show();
        return overlay;
    }

private Q_SLOTS:
    void twoScreensAreConfigured()
    {
        // The runner gives this test two screens side by side.
        const QList<QScreen *> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);
        QCOMPARE(screens.at(1)->geometry(), QRect(640, 0, 400, 300));
    }

    void dragCropsWithMargin_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("source");

        QTest::newRow("ratio 2, 100 × 50 at (10, 10)") << 2.0 << QPoint(10, 10) << QPoint(110, 60)
                                                      << QRect(16, 16, 208, 108);
        QTest::newRow("dragged up and left") << 2.0 << QPoint(110, 60) << QPoint(10, 10) << QRect(16, 16, 208, 108);
        QTest::newRow("ratio 1") << 1.0 << QPoint(20, 30) << QPoint(60, 50) << QRect(18, 28, 44, 24);
        // 13.5 to 34.5 device pixels: the crop takes every pixel the margin touches.
        QTest::newRow("ratio 1.5 rounds outwards") << 1.5 << QPoint(11, 11) << QPoint(21, 21)
                                                   << QRect(13, 13, 22, 22);
        // (QTest takes the point (0, 0) for the widget's centre, so the corner case starts at 1.)
        QTest::newRow("top-left corner: margin clipped") << 2.0 << QPoint(1, 1) << QPoint(51, 31)
                                                         << QRect(0, 0, 106, 66);
        QTest::newRow("bottom-right corner: no margin there") << 2.0 << QPoint(150, 100) << QPoint(200, 150)
                                                              << QRect(296, 196, 104, 104);
    }

    void dragCropsWithMargin()
    {
        QFETCH(qreal, ratio);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, source);

        auto overlay = overlayAt(ratio);
        QSignalSpy selected(overlay.get(), &ScreenshotOverlay::regionSelected);
        QSignalSpy cancelled(overlay.get(), &ScreenshotOverlay::cancelled);
        drag(overlay.get(), from, to);

        QCOMPARE(cancelled.size(), 0);
        QCOMPARE(selected.size(), 1);
        const QPixmap crop = selected.at(0).at(0).value<QPixmap>();
        QCOMPARE(crop.size(), source.size());
        QCOMPARE(crop.devicePixelRatio(), 1.0);
        QImage expected = tracedScreenshot(qRound(200 * ratio), qRound(150 * ratio), ratio).toImage().copy(source);
        expected.setDevicePixelRatio(1);
        QCOMPARE(rgb(crop), expected.convertToFormat(QImage::Format_RGB32));
        QVERIFY(!overlay->isVisible());
    }

    void inputThatCancels_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("click without a drag") << "click";
        QTest::newRow("drag narrower than 4") << "narrow";
        QTest::newRow("right button") << "right";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("Escape during a drag") << "escape-dragging";
    }

    void inputThatCancels()
    {
        QFETCH(QString, input);
        auto overlay = overlayAt(2.0);
        QSignalSpy selected(overlay.get(), &ScreenshotOverlay::regionSelected);
        QSignalSpy cancelled(overlay.get(), &ScreenshotOverlay::cancelled);

        if (input == "click")
            QTest::mouseClick(overlay.get(), Qt::LeftButton, {}, QPoint(40, 40));
        else if (input == "narrow")
            drag(overlay.get(), QPoint(40, 40), QPoint(43, 90));
        else if (input == "right")
            QTest::mouseClick(overlay.get(), Qt::RightButton, {}, QPoint(40, 40));
        else if (input == "escape")
            QTest::keyClick(overlay.get(), Qt::Key_Escape);
        else {
            QTest::mousePress(overlay.get(), Qt::LeftButton, {}, QPoint(10, 10));
            QTest::mouseMove(overlay.get(), QPoint(80, 80));
            QTest::keyClick(overlay.get(), Qt::Key_Escape);
        }

        QCOMPARE(selected.size(), 0);
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(!overlay->isVisible());
        // Finished once: later input changes nothing.
        QTest::keyClick(overlay.get(), Qt::Key_Escape);
        drag(overlay.get(), QPoint(10, 10), QPoint(80, 80));
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(selected.size(), 0);
    }

    void enterConfirmsOnlyARealSelection()
    {
        auto overlay = overlayAt(2.0);
        QSignalSpy selected(overlay.get(), &ScreenshotOverlay::regionSelected);
        QSignalSpy cancelled(overlay.get(), &ScreenshotOverlay::cancelled);

        QTest::keyClick(overlay.get(), Qt::Key_Return);
        QTest::mousePress(overlay.get(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(overlay.get(), QPoint(13, 40));
        QTest::keyClick(overlay.get(), Qt::Key_Enter);
        QCOMPARE(selected.size() + cancelled.size(), 0);
        QVERIFY(overlay->isVisible());

        QTest::mouseMove(overlay.get(), QPoint(110, 60));
        QTest::keyClick(overlay.get(), Qt::Key_Return);
        QCOMPARE(cancelled.size(), 0);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).at(0).value<QPixmap>().size(), QSize(208, 108));
    }

    void paintsDimmedWithSelectionAndLabel_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<int>("labelTop");
        QTest::newRow("label above the box") << QPoint(40, 60) << 38;
        QTest::newRow("near the top: label at the edge") << QPoint(40, 5) << 0;
    }

    void paintsDimmedWithSelectionAndLabel()
    {
        QFETCH(QPoint, from);
        QFETCH(int, labelTop);
        auto overlay = overlayAt(2.0);
        QTest::mousePress(overlay.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(overlay.get(), from + QPoint(100, 50));
        const QImage shown = overlay->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage traced = tracedScreenshot(400, 300, 2.0).toImage();
        const qreal ratio = shown.devicePixelRatio();
        auto at = [&](QPoint p) { return shown.pixelColor(qRound(p.x() * ratio), qRound(p.y() * ratio)); };
        auto close = [](QColor a, QColor b) {
            return qAbs(a.red() - b.red()) < 16 && qAbs(a.green() - b.green()) < 16 && qAbs(a.blue() - b.blue()) < 16;
        };

        // Inside the selection the frozen screen shows as it was; outside it is dimmed.
        const QPoint inside = from + QPoint(60, 30);
        QCOMPARE(at(inside), traced.pixelColor(inside * 2));
        const QPoint outside(190, 145);
        QVERIFY(at(outside).green() < traced.pixelColor(outside * 2).green());
        // The border in the brand colour on the box's left edge.
        QCOMPARE(at(from + QPoint(0, 30)), QColor(11, 61, 74));
        // The size label's box (left of its text) is filled with the brand colour.
        QVERIFY(close(at(QPoint(from.x() + 2, labelTop + 1)), QColor(11, 61, 74)));
    }

    void firstOutcomeEndsTheCaptureOnEveryScreen()
    {
        ScreenshotCapture capture;
        QSignalSpy captured(&capture, &ScreenshotCapture::captured);
        QSignalSpy cancelled(&capture, &ScreenshotCapture::cancelled);

        capture.start();
        QList<QPointer<ScreenshotOverlay>> overlays = openOverlays();
        QCOMPARE(overlays.size(), 2);
        const QList<QScreen *> screens = QGuiApplication::screens();
        QCOMPARE(overlays.at(0)->geometry(), screens.at(0)->geometry());
        QCOMPARE(overlays.at(1)->geometry(), screens.at(1)->geometry());

        // Finishing on the second screen closes the first one as well.
        drag(overlays.at(1), QPoint(10, 10), QPoint(110, 60));
        QCOMPARE(captured.size(), 1);
        QCOMPARE(cancelled.size(), 0);
        const QPixmap crop = captured.at(0).at(0).value<QPixmap>();
        QCOMPARE(crop.size(), QSize(104, 54));
        QCOMPARE(crop.devicePixelRatio(), 1.0);
        QVERIFY(openOverlays().isEmpty());
        runDeferredDeletes();
        QVERIFY(overlays.at(0).isNull());
        QVERIFY(overlays.at(1).isNull());

        // Escape on the first screen cancels the capture on both.
        capture.start();
        overlays = openOverlays();
        QCOMPARE(overlays.size(), 2);
        QTest::keyClick(overlays.at(0), Qt::Key_Escape);
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(captured.size(), 1);
        QVERIFY(openOverlays().isEmpty());
        runDeferredDeletes();
        QVERIFY(overlays.at(1).isNull());
    }

    // Ended on one screen by the user (right button) or from outside (the window manager,
    // Alt+F4, the session ending): the capture is cancelled on every screen, once. The other
    // overlay, closed by the capture, emits nothing that counts as a second outcome, and what is
    // left of the capture refers to no deleted overlay.
    void endedOnOneScreenCancelsOnce_data()
    {
        QTest::addColumn<bool>("fromOutside");
        QTest::newRow("right button") << false;
        QTest::newRow("closed from outside") << true;
    }
    void endedOnOneScreenCancelsOnce()
    {
        QFETCH(bool, fromOutside);
        ScreenshotCapture capture;
        QSignalSpy captured(&capture, &ScreenshotCapture::captured);
        QSignalSpy cancelled(&capture, &ScreenshotCapture::cancelled);
        capture.start();
        const QList<QPointer<ScreenshotOverlay>> overlays = openOverlays();
        QCOMPARE(overlays.size(), 2);

        if (fromOutside)
            QVERIFY(overlays.at(0)->windowHandle()->close()); // as the window system's close request
        else
            QTest::mouseClick(overlays.at(0), Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(openOverlays().isEmpty());
        // Closed, not yet deleted: Escape on it changes nothing.
        QVERIFY(overlays.at(1));
        QTest::keyClick(overlays.at(1), Qt::Key_Escape);
        runDeferredDeletes();
        QVERIFY(overlays.at(0).isNull());
        QVERIFY(overlays.at(1).isNull());
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(captured.size(), 0);

        // The next capture is a capture like any other.
        capture.start();
        QCOMPARE(openOverlays().size(), 2);
        drag(openOverlays().at(0), QPoint(10, 10), QPoint(60, 40));
        QCOMPARE(captured.size(), 1);
        QCOMPARE(cancelled.size(), 1);
        runDeferredDeletes();
    }

    // Overlays still open when the capture goes (the window is destroyed) go with it.
    void overlaysCloseWithTheCapture()
    {
        QList<QPointer<ScreenshotOverlay>> overlays;
        {
            ScreenshotCapture capture;
            capture.start();
            overlays = openOverlays();
            QCOMPARE(overlays.size(), 2);
        }
        QVERIFY(openOverlays().isEmpty());
        QVERIFY(overlays.at(0).isNull());
        QVERIFY(overlays.at(1).isNull());
    }
};

// Two offscreen screens side by side, described in a file of the run's own.
int main(int argc, char *argv[])
{
    pelorin::test::isolateUserData();
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    pelorin::test::writeFile(config, R"({"screens": [
        {"name": "left", "x": 0, "y": 0, "width": 640, "height": 480, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "right", "x": 640, "y": 0, "width": 400, "height": 300, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestScreenshotCapture test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenshotcapture.moc"
