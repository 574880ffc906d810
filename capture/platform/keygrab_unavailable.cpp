#include "capture/platform/keygrab.h"

namespace pelorin::platform {

namespace {

// Without a display server we can grab keys on (Wayland, offscreen) every grab is refused.
class UnavailableKeyGrab : public KeyGrab
{
public:
    std::optional<GrabbedKey> grab(int, int) override { return std::nullopt; }
    void ungrab(const GrabbedKey &) override {}
    std::optional<NativeKeyEvent> keyEvent(const QByteArray &, void *) const override { return std::nullopt; }
};

} // namespace

std::unique_ptr<KeyGrab> createUnavailableKeyGrab()
{
    return std::make_unique<UnavailableKeyGrab>();
}

} // namespace pelorin::platform
