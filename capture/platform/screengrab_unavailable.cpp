#include "capture/platform/screengrab.h"

#include <QTimer>

namespace pelorin::platform {

namespace {

// No way to the screens' contents: every grab fails with the reason given at creation.
class UnavailableScreenGrab : public ScreenGrab
{
public:
    explicit UnavailableScreenGrab(const QString &reason)
        : reason(reason)
    {
    }

    void grab() override
    {
        // Answered from the event loop, as the portal answers: the caller's state is set by then.
        QTimer::singleShot(0, this, [this] {
            ScreenImages images;
            images.outcome = ScreenImages::Outcome::Failed;
            images.error = reason;
            Q_EMIT finished(images);
        });
    }

private:
    const QString reason;
};

} // namespace

std::unique_ptr<ScreenGrab> createUnavailableScreenGrab(const QString &reason)
{
    return std::make_unique<UnavailableScreenGrab>(reason);
}

} // namespace pelorin::platform
