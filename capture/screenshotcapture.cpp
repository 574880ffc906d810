#include "capture/screenshotcapture.h"

#include "capture/platform/waylandsession.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScreen>

#include <memory>
#include <utility>

namespace pelorin {

namespace {

const QColor kBorderColor(11, 61, 74);
const QColor kLabelColor(11, 61, 74, 220);
const QColor kDimColor(0, 0, 0, 110);
// Selections smaller than this on either side are taken for a click, not a region.
constexpr int kMinimumSelection = 4;
// Logical pixels of context kept around the selection, so glyphs on its edge are not cut.
constexpr int kCropMargin = 2;

} // namespace

ScreenshotOverlay::ScreenshotOverlay(const QPixmap &screenshot, QWidget *parent)
    : QWidget(parent)
    , screenshot(screenshot)
{
}

qreal ScreenshotOverlay::pixelRatio() const
{
    const qreal r = screenshot.devicePixelRatio();
    return r > 0 ? r : 1.0;
}

QRect ScreenshotOverlay::selection() const
{
    // The distance dragged, whichever way: a click without a drag spans nothing.
    return QRect(QPoint(qMin(origin.x(), current.x()), qMin(origin.y(), current.y())),
                 QSize(qAbs(current.x() - origin.x()), qAbs(current.y() - origin.y())));
}

void ScreenshotOverlay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        cancel();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    dragging = true;
    origin = current = event->position().toPoint();
    update();
}

void ScreenshotOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !dragging)
        return;
    dragging = false;
    current = event->position().toPoint();
    const QRect sel = selection();
    if (sel.width() >= kMinimumSelection && sel.height() >= kMinimumSelection)
        finish();
    else
        cancel();
}

void ScreenshotOverlay::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging)
        return;
    current = event->position().toPoint();
    update();
}

void ScreenshotOverlay::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        cancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Unlike the mouse, the keyboard ignores a selection too small to be meant.
        const QRect sel = selection();
        if (sel.width() >= kMinimumSelection && sel.height() >= kMinimumSelection)
            finish();
        return;
    }
    default:
        QWidget::keyPressEvent(event);
    }
}

QPixmap ScreenshotOverlay::crop() const
{
    const QRect sel = selection();
    if (sel.width() < 2 || sel.height() < 2)
        return {};
    const qreal r = pixelRatio();
    const QRectF source((sel.x() - kCropMargin) * r, (sel.y() - kCropMargin) * r,
                        (sel.width() + 2 * kCropMargin) * r, (sel.height() + 2 * kCropMargin) * r);
    const QRect clipped = source.toAlignedRect() & QRect(QPoint(0, 0), screenshot.size());
    if (clipped.width() < 2 || clipped.height() < 2)
        return {};
    QPixmap result = screenshot.copy(clipped);
    result.setDevicePixelRatio(1);
    return result;
}

void ScreenshotOverlay::finish()
{
    if (finished)
        return;
    const QPixmap result = crop();
    finished = true;
    if (result.isNull())
        Q_EMIT cancelled();
    else
        Q_EMIT regionSelected(result);
    close();
}

void ScreenshotOverlay::cancel()
{
    if (finished)
        return;
    finished = true;
    Q_EMIT cancelled();
    close();
}

void ScreenshotOverlay::closeEvent(QCloseEvent *event)
{
    // Not closed by its own outcome: the window manager, Alt+F4 or the session took it away,
    // and the user is left without it as after Escape.
    if (!finished) {
        finished = true;
        Q_EMIT cancelled();
    }
    QWidget::closeEvent(event);
}

void ScreenshotOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawPixmap(rect(), screenshot);
    painter.fillRect(rect(), kDimColor);

    const QRect sel = selection();
    if (!sel.isNull() && sel.isValid()) {
        const qreal r = pixelRatio();
        const QRect source = QRect(qRound(sel.x() * r), qRound(sel.y() * r), qRound(sel.width() * r),
                                   qRound(sel.height() * r))
                             & QRect(QPoint(0, 0), screenshot.size());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawPixmap(sel, screenshot, source);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

        painter.setPen(QPen(QBrush(kBorderColor), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(sel.adjusted(0, 0, -1, -1));

        QFont labelFont = font();
        labelFont.setPixelSize(13);
        painter.setFont(labelFont);
        const QString size = QStringLiteral("%1 × %2").arg(sel.width()).arg(sel.height());
        // Near the top of the screen the label stays on it instead of going above it.
        const QRect box(sel.left(), qMax(0, sel.top() - 22), painter.fontMetrics().horizontalAdvance(size) + 10, 20);
        painter.fillRect(box, kLabelColor);
        painter.setPen(Qt::white);
        painter.drawText(box.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, size);
    }

    painter.setPen(Qt::white);
    painter.drawText(QPoint(20, 32), QStringLiteral("拖拽框选 · Enter 确认 · Esc/右键 取消"));
}

namespace {

using OverlayList = QList<QPointer<ScreenshotOverlay>>;

// Disconnected first, so what the closing overlays emit reaches nobody. An overlay closed from
// outside may already be gone (deleted on close); its pointer is null then.
void closeOverlays(const OverlayList &overlays)
{
    for (const QPointer<ScreenshotOverlay> &overlay : overlays) {
        if (!overlay)
            continue;
        QObject::disconnect(overlay, nullptr, nullptr, nullptr);
        overlay->close();
    }
}

} // namespace

ScreenshotCapture::ScreenshotCapture(QObject *parent)
    : ScreenshotCapture(platform::createScreenGrab(), parent)
{
}

ScreenshotCapture::ScreenshotCapture(std::unique_ptr<platform::ScreenGrab> screenGrab, QObject *parent)
    : QObject(parent)
    , screenGrab(std::move(screenGrab))
{
    connect(this->screenGrab.get(), &platform::ScreenGrab::finished, this, &ScreenshotCapture::onScreensTaken);
}

ScreenshotCapture::~ScreenshotCapture()
{
    // Deleted now rather than closed: the event loop that would delete them may have ended.
    for (const QPointer<ScreenshotOverlay> &overlay : std::as_const(opened)) {
        if (!overlay)
            continue;
        QObject::disconnect(overlay, nullptr, nullptr, nullptr);
        delete overlay.data();
    }
}

void ScreenshotCapture::start()
{
    if (QGuiApplication::screens().isEmpty()) {
        Q_EMIT cancelled();
        return;
    }
    screenGrab->grab();
}

void ScreenshotCapture::onScreensTaken(const platform::ScreenImages &images)
{
    switch (images.outcome) {
    case platform::ScreenImages::Outcome::Taken:
        showOverlays(images.screens);
        return;
    case platform::ScreenImages::Outcome::Cancelled:
        Q_EMIT cancelled();
        return;
    case platform::ScreenImages::Outcome::Failed:
        Q_EMIT failed(images.error);
        return;
    }
}

void ScreenshotCapture::showOverlays(const QList<QPixmap> &shots)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Shared by this call's handlers only: each start() has its own set and its own outcome.
    auto overlays = std::make_shared<OverlayList>();
    auto done = std::make_shared<bool>(false);

    auto closeAll = [overlays] { closeOverlays(std::exchange(*overlays, {})); };
    opened.removeIf([](const QPointer<ScreenshotOverlay> &overlay) { return overlay.isNull(); });

    // A Wayland compositor places windows itself; a full-screen one it puts over its screen.
    const bool placedByCompositor = platform::isWaylandSession();
    for (qsizetype i = 0; i < screens.size() && i < shots.size(); ++i) {
        QScreen *screen = screens.at(i);
        const QPixmap &shot = shots.at(i);
        if (shot.isNull())
            continue;
        auto *overlay = new ScreenshotOverlay(shot);
        overlay->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        overlay->setAttribute(Qt::WA_DeleteOnClose);
        overlay->setAttribute(Qt::WA_MouseTracking);
        overlay->setCursor(Qt::CrossCursor);
        overlay->setGeometry(screen->geometry());
        overlays->append(overlay);
        opened.append(overlay);
        connect(overlay, &ScreenshotOverlay::regionSelected, this, [this, done, closeAll](const QPixmap &cropped) {
            if (*done)
                return;
            *done = true;
            closeAll();
            Q_EMIT captured(cropped);
        });
        connect(overlay, &ScreenshotOverlay::cancelled, this, [this, done, closeAll] {
            if (*done)
                return;
            *done = true;
            closeAll();
            Q_EMIT cancelled();
        });
        if (placedByCompositor)
            overlay->showFullScreen();
        else
            overlay->show();
        overlay->raise();
    }

    if (overlays->isEmpty()) {
        Q_EMIT cancelled();
        return;
    }
    overlays->first()->activateWindow();
}

} // namespace pelorin
