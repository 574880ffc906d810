#include "capture/screenshotcapture.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>

using pelorin::ScreenshotCapture;
using pelorin::ScreenshotOverlay;

// The capture on a real X server: what the overlay crops is what was on the screen.
class TestScreenshotCaptureX11 : public QObject
{
    Q_OBJECT

    static QList<QPointer<ScreenshotOverlay>> openOverlays()
    {
        QList<QPointer<ScreenshotOverlay>> found;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *o = qobject_cast<ScreenshotOverlay *>(w); o && o->isVisible())
                found << o;
        return found;
    }

private Q_SLOTS:
    void cropShowsWhatWasOnTheScreen()
    {
        const QColor marker(200, 50, 20);
        QWidget patch;
        patch.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        patch.setAutoFillBackground(true);
        patch.setPalette(QPalette(marker));
        patch.setGeometry(100, 100, 300, 200);
        patch.show();
        QVERIFY(QTest::qWaitForWindowExposed(&patch));
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(QTest::qWaitFor([&] {
            return screen->grabWindow(0, 150, 150, 1, 1).toImage().pixelColor(0, 0) == marker;
        }, 5000));

        ScreenshotCapture capture;
        QSignalSpy captured(&capture, &ScreenshotCapture::captured);
        QSignalSpy cancelled(&capture, &ScreenshotCapture::cancelled);
        capture.start();
        const QList<QPointer<ScreenshotOverlay>> overlays = openOverlays();
        QCOMPARE(overlays.size(), QGuiApplication::screens().size());
        ScreenshotOverlay *overlay = overlays.first();
        QCOMPARE(overlay->geometry(), screen->geometry());
        QVERIFY(QTest::qWaitForWindowExposed(overlay));

        // Inside the patch, with the 2-pixel margin still inside it.
        QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(150, 150));
        QTest::mouseMove(overlay, QPoint(250, 220));
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(250, 220));

        QCOMPARE(cancelled.size(), 0);
        QCOMPARE(captured.size(), 1);
        const QImage crop = captured.at(0).at(0).value<QPixmap>().toImage();
        const qreal ratio = screen->devicePixelRatio();
        QCOMPARE(crop.size(), QSize(qRound(104 * ratio), qRound(74 * ratio)));
        for (QPoint p : {QPoint(0, 0), QPoint(crop.width() - 1, crop.height() - 1), QPoint(50, 30)})
            QCOMPARE(crop.pixelColor(p), marker);
        QVERIFY(openOverlays().isEmpty());
    }
};

PELORIN_TEST_MAIN(TestScreenshotCaptureX11)

#include "tst_screenshotcapture_x11.moc"
