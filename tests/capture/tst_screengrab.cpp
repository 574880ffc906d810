// Screens taken for the region capture: a desktop image cut per screen, and each outcome of a
// grab as the capture passes it on.
#include "capture/platform/screengrab.h"
#include "capture/screenshotcapture.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace pelorin;
using namespace pelorin::platform;

Q_DECLARE_METATYPE(QList<ScreenArea>)

namespace {

// A grab whose outcome the test decides.
class ScriptedGrab : public ScreenGrab
{
public:
    explicit ScriptedGrab(ScreenImages images)
        : images(std::move(images))
    {
    }
    void grab() override { Q_EMIT finished(images); }

private:
    ScreenImages images;
};

// A desktop image at the given scale with each screen filled in its own colour.
QImage paintedDesktop(const QList<ScreenArea> &screens, const QList<QColor> &colours, qreal scale)
{
    QRect bounds;
    for (const ScreenArea &s : screens)
        bounds = bounds.united(s.geometry);
    QImage image((QSizeF(bounds.size()) * scale).toSize(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    for (int i = 0; i < screens.size(); ++i) {
        const QRect g = screens.at(i).geometry.translated(-bounds.topLeft());
        painter.fillRect(QRectF(g.x() * scale, g.y() * scale, g.width() * scale, g.height() * scale), colours.at(i));
    }
    return image;
}

} // namespace

class TestScreenGrab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void desktopImageCutPerScreen_data()
    {
        QTest::addColumn<QList<ScreenArea>>("screens");
        QTest::addColumn<qreal>("imageScale");
        QTest::newRow("one screen") << QList<ScreenArea>{{QRect(0, 0, 1280, 800), 1.0}} << 1.0;
        QTest::newRow("side by side") << QList<ScreenArea>{{QRect(0, 0, 1280, 800), 1.0},
                                                           {QRect(1280, 0, 1024, 768), 1.0}}
                                      << 1.0;
        // A HiDPI screen beside a plain one: the portal's image comes at the larger scale.
        QTest::newRow("mixed ratios") << QList<ScreenArea>{{QRect(0, 0, 1280, 800), 2.0},
                                                           {QRect(1280, 200, 1024, 768), 1.0}}
                                      << 2.0;
        QTest::newRow("negative origin") << QList<ScreenArea>{{QRect(-1024, 0, 1024, 768), 1.0},
                                                              {QRect(0, 0, 1920, 1080), 1.5}}
                                         << 1.5;
    }
    void desktopImageCutPerScreen()
    {
        QFETCH(QList<ScreenArea>, screens);
        QFETCH(qreal, imageScale);
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        const QList<QPixmap> pieces = splitDesktopImage(paintedDesktop(screens, colours, imageScale), screens);
        QCOMPARE(pieces.size(), screens.size());
        for (int i = 0; i < screens.size(); ++i) {
            const QPixmap &piece = pieces.at(i);
            QCOMPARE(piece.devicePixelRatio(), screens.at(i).devicePixelRatio);
            QCOMPARE(piece.size(), (QSizeF(screens.at(i).geometry.size()) * screens.at(i).devicePixelRatio).toSize());
            // Only this screen's colour, up to its very edges.
            const QImage image = piece.toImage();
            for (const QPoint p : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1),
                                   QPoint(image.width() / 2, image.height() / 2)})
                QCOMPARE(image.pixelColor(p), colours.at(i));
        }
    }

    void nothingToCut()
    {
        const QList<ScreenArea> screens{{QRect(0, 0, 800, 600), 1.0}};
        const QList<QPixmap> pieces = splitDesktopImage(QImage(), screens);
        QCOMPARE(pieces.size(), 1);
        QVERIFY(pieces.first().isNull());
    }

    void eachOutcomeReachesTheCapture()
    {
        ScreenImages cancelled;
        cancelled.outcome = ScreenImages::Outcome::Cancelled;
        ScreenshotCapture refusedCapture(std::make_unique<ScriptedGrab>(cancelled));
        QSignalSpy refusedSpy(&refusedCapture, &ScreenshotCapture::cancelled);
        refusedCapture.start();
        QCOMPARE(refusedSpy.size(), 1);

        ScreenImages failed;
        failed.error = QStringLiteral("没有截图门户");
        ScreenshotCapture failedCapture(std::make_unique<ScriptedGrab>(failed));
        QSignalSpy failedSpy(&failedCapture, &ScreenshotCapture::failed);
        QSignalSpy failedCancel(&failedCapture, &ScreenshotCapture::cancelled);
        failedCapture.start();
        QCOMPARE(failedSpy.size(), 1);
        QCOMPARE(failedSpy.first().first().toString(), QStringLiteral("没有截图门户"));
        QCOMPARE(failedCancel.size(), 0);

        // A screen the grab could not take is skipped; none left means a cancelled capture.
        ScreenImages blank;
        blank.outcome = ScreenImages::Outcome::Taken;
        blank.screens = QList<QPixmap>(QGuiApplication::screens().size());
        ScreenshotCapture blankCapture(std::make_unique<ScriptedGrab>(blank));
        QSignalSpy blankSpy(&blankCapture, &ScreenshotCapture::cancelled);
        blankCapture.start();
        QCOMPARE(blankSpy.size(), 1);
    }

    void takenScreensGetOverlays()
    {
        ScreenImages taken;
        taken.outcome = ScreenImages::Outcome::Taken;
        QPixmap shot(QGuiApplication::primaryScreen()->size());
        shot.fill(Qt::white);
        taken.screens = {shot};
        ScreenshotCapture capture(std::make_unique<ScriptedGrab>(taken));
        QSignalSpy cancelledSpy(&capture, &ScreenshotCapture::cancelled);
        capture.start();
        QList<ScreenshotOverlay *> overlays;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *o = qobject_cast<ScreenshotOverlay *>(w); o && o->isVisible())
                overlays << o;
        QCOMPARE(overlays.size(), 1);
        QTest::keyClick(overlays.first(), Qt::Key_Escape);
        QCOMPARE(cancelledSpy.size(), 1);
    }
};

PELORIN_TEST_MAIN(TestScreenGrab)
#include "tst_screengrab.moc"
