#pragma once

#include "capture/platform/screengrab.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>

namespace pelorin {

// A frameless full-screen window over one screen that shows that screen frozen and dimmed and
// lets the user drag a rectangle. It ends once, with the cropped image or a cancellation; being
// closed from outside (the window manager, Alt+F4, the session ending) is a cancellation too.
class ScreenshotOverlay : public QWidget
{
    Q_OBJECT

public:
    // screenshot: the screen's image in device pixels, carrying the screen's device pixel ratio.
    explicit ScreenshotOverlay(const QPixmap &screenshot, QWidget *parent = nullptr);

Q_SIGNALS:
    void regionSelected(const QPixmap &cropped);
    void cancelled();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The rectangle dragged so far, in logical pixels.
    QRect selection() const;
    qreal pixelRatio() const;
    QPixmap crop() const;
    void finish();
    void cancel();

    QPixmap screenshot;
    QPoint origin;
    QPoint current;
    bool dragging = false;
    bool finished = false;
};

// Freezes every screen under an overlay; the first overlay to finish decides for all of them.
class ScreenshotCapture : public QObject
{
    Q_OBJECT

public:
    explicit ScreenshotCapture(QObject *parent = nullptr);
    // For tests: a screen grab backend of the caller's choice.
    explicit ScreenshotCapture(std::unique_ptr<platform::ScreenGrab> screenGrab, QObject *parent = nullptr);
    // Overlays still open close with the capture, and what they emit then reaches nobody.
    ~ScreenshotCapture() override;

    // Returns at once; exactly one of the three signals follows. Where the screens can be taken
    // at once (X11), the overlays are open when start() returns, and with no usable screen
    // cancelled() comes before it returns; where the desktop takes them (Wayland), later.
    void start();

Q_SIGNALS:
    void captured(const QPixmap &pixmap);
    // The user (or the desktop, asking the user) said no.
    void cancelled();
    // The screens could not be taken at all: reason says what is missing.
    void failed(const QString &reason);

private:
    void onScreensTaken(const platform::ScreenImages &images);
    void showOverlays(const QList<QPixmap> &shots);

    std::unique_ptr<platform::ScreenGrab> screenGrab;
    // Every overlay opened by any start(); null once deleted.
    QList<QPointer<ScreenshotOverlay>> opened;
};

} // namespace pelorin
