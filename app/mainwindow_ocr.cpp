// Screenshot OCR: the region capture over every screen, the recognition of its image and the
// translation of the recognised text into the popup.

#include "app/mainwindow.h"

#include "capture/floatingresult.h"
#include "capture/platform/waylandsession.h"
#include "capture/ocr/compositeocrengine.h"
#include "capture/screenshotcapture.h"

#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTimer>

#include <utility>

using namespace pelorin;

void Pelorin::onOcrClicked()
{
    // The window leaves the screens before they are photographed. A Wayland compositor may
    // ignore a request to minimise (sway has no such state), so there it hides instead.
    ocrMinimizedWindow = true;
    if (platform::isWaylandSession())
        hide();
    else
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
    // The capture stays running until its recognition has been answered: the OCR answers carry no
    // request of their own, so a second capture recognised meanwhile would take the first's place.
    connect(screenshotCapture.get(), &ScreenshotCapture::captured, this,
            [this](const QPixmap &pixmap) { recognizeScreenshot(pixmap.toImage()); });
    connect(screenshotCapture.get(), &ScreenshotCapture::cancelled, this, [this] {
        screenshotRunning = false;
        // The user chose to leave: the window stays where it is, minimised; on Wayland, where it
        // was hidden rather than minimised, it comes back.
        if (std::exchange(ocrMinimizedWindow, false) && platform::isWaylandSession())
            showNormal();
        showStatusMessage(QStringLiteral("已取消截图"), 3000);
    });
    // No way to the screens' contents (a Wayland desktop without a Screenshot portal): the
    // reason names what is missing.
    connect(screenshotCapture.get(), &ScreenshotCapture::failed, this, [this](const QString &reason) {
        screenshotRunning = false;
        floatingResult->showMessage(QStringLiteral("青笺 · 截图 OCR"), reason);
        showStatusMessage(QStringLiteral("截图未完成"), 5000);
        if (std::exchange(ocrMinimizedWindow, false))
            showNormal();
    });
    connect(ocrEngine.get(), &IOcrEngine::recognizeFinished, this, &Pelorin::onOcrFinished);
    connect(ocrEngine.get(), &CompositeOcrEngine::engineReady, this, [this](const QString &name) {
        showStatusMessage(QStringLiteral("离线模式 · %1").arg(name), 5000);
    });
}

void Pelorin::recognizeScreenshot(const QImage &image)
{
    showStatusMessage(QStringLiteral("正在本地 OCR…"));
    ocrTranslatePending = true;
    ocrEngine->recognize(image);
}

void Pelorin::onOcrFinished(const OcrResult &result)
{
    // A window the OCR button minimised comes back with the outcome; one in the tray or left
    // minimised by the user stays there, since a hotkey capture is answered in the popup.
    const bool restore = ocrMinimizedWindow;
    ocrMinimizedWindow = false;
    screenshotRunning = false;

    if (!result.ok) {
        ocrTranslatePending = false;
        floatingResult->showMessage(QStringLiteral("青笺 · 截图 OCR"), result.error);
        showStatusMessage(QStringLiteral("OCR 未完成"), 5000);
        if (restore) {
            showNormal();
            activateWindow();
        }
        return;
    }

    sourceEdit->setPlainText(result.text);
    if (ocrTranslatePending) {
        ocrTranslatePending = false;
        floatingResult->showMessage(QStringLiteral("青笺 · 截图翻译"), QStringLiteral("翻译中…"));
        startTranslate(result.text, true);
    }
    if (restore)
        showNormal();
}
