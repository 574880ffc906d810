#include "capture/platform/screengrab.h"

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

} // namespace pelorin::platform
