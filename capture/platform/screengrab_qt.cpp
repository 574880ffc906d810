#include "capture/platform/screengrab.h"
#include "capture/platform/waylandsession.h"

#include <QGuiApplication>
#include <QScreen>

namespace pelorin::platform {

namespace {

// The display server hands out any screen's contents on request (X11; offscreen gives blank).
class QtScreenGrab : public ScreenGrab
{
public:
    void grab() override
    {
        ScreenImages images;
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (QScreen *screen : screens)
            images.screens << screen->grabWindow(0, 0, 0, -1, -1);
        images.outcome = ScreenImages::Outcome::Taken;
        Q_EMIT finished(images);
    }
};

} // namespace

std::unique_ptr<ScreenGrab> createQtScreenGrab()
{
    return std::make_unique<QtScreenGrab>();
}

std::unique_ptr<ScreenGrab> createScreenGrab()
{
    if (!isWaylandSession())
        return createQtScreenGrab();
    if (std::unique_ptr<ScreenGrab> portal = createPortalScreenGrab())
        return portal;
    return createUnavailableScreenGrab(
        QStringLiteral("截图需要桌面的截图门户（xdg-desktop-portal 的 org.freedesktop.portal.Screenshot），"
                       "但本会话没有 D-Bus 会话总线。"));
}

} // namespace pelorin::platform
