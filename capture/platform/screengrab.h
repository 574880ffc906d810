#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <memory>

class QImage;

namespace pelorin::platform {

// What a grab of the screens gave: one image per screen of QGuiApplication::screens(), in that
// order, each in device pixels with its screen's device pixel ratio (null for a screen that
// could not be taken); or a cancellation by the user or the desktop; or a failure with its reason.
struct ScreenImages
{
    enum class Outcome { Taken, Cancelled, Failed };
    Outcome outcome = Outcome::Failed;
    QList<QPixmap> screens;
    QString error;
};

// Takes the contents of every screen.
class ScreenGrab : public QObject
{
    Q_OBJECT

public:
    // finished() follows exactly once per call; before grab() returns where the backend can take
    // the screens itself (X11), later where the desktop takes them for us (a portal).
    virtual void grab() = 0;

Q_SIGNALS:
    void finished(const pelorin::platform::ScreenImages &images);
};

// One screen of the desktop: where it lies in the desktop's logical coordinates, and how many
// device pixels make one logical pixel there.
struct ScreenArea
{
    QRect geometry;
    qreal devicePixelRatio = 1.0;
};

// Cuts an image of the whole desktop (all screens, as a portal hands it over) into one image per
// screen. The desktop image spans the bounding rectangle of the screens at a scale of its own;
// each piece is brought to its screen's device pixels and carries its device pixel ratio.
QList<QPixmap> splitDesktopImage(const QImage &desktop, const QList<ScreenArea> &screens);

// The backend for this session: Qt's own grab where it works (X11 and the offscreen platform),
// the desktop's Screenshot portal on Wayland, the unavailable one on Wayland without a session
// bus.
std::unique_ptr<ScreenGrab> createScreenGrab();
std::unique_ptr<ScreenGrab> createQtScreenGrab();
std::unique_ptr<ScreenGrab> createPortalScreenGrab();      // null without a session bus
std::unique_ptr<ScreenGrab> createUnavailableScreenGrab(const QString &reason);

} // namespace pelorin::platform
