// Screenshot OCR: the region capture over every screen and the hand-over of its image.

#include "app/mainwindow.h"

#include "capture/screenshotcapture.h"

#include <QImage>
#include <QPixmap>
#include <QTimer>

using namespace pelorin;

void Pelorin::onOcrClicked()
{
    // The window leaves the screens before they are photographed.
    showMinimized();
    QTimer::singleShot(200, this, &Pelorin::startScreenshotCapture);
}

void Pelorin::startScreenshotCapture()
{
    // A second set of overlays would photograph the first (a held hotkey repeats, a button is
    // clicked twice): one capture at a time.
    if (screenshotRunning)
        return;
    screenshotRunning = true;
    screenshotCapture->start();
}

void Pelorin::connectScreenshotCapture()
{
    connect(screenshotCapture.get(), &ScreenshotCapture::captured, this, [this](const QPixmap &pixmap) {
        screenshotRunning = false;
        showStatusMessage(QStringLiteral("正在本地 OCR…"));
        ocrTranslatePending = true;
        recognizeScreenshot(pixmap.toImage());
    });
    connect(screenshotCapture.get(), &ScreenshotCapture::cancelled, this, [this] {
        screenshotRunning = false;
        showStatusMessage(QStringLiteral("已取消截图"), 3000);
    });
}

void Pelorin::recognizeScreenshot(const QImage &image)
{
    // The OCR engine takes the image here once it exists; until then the request ends with the
    // status text above.
    Q_UNUSED(image);
}
