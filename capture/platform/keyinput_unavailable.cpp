#include "capture/platform/keyinput.h"

namespace pelorin::platform {

namespace {

class UnavailableKeyInput : public KeyInput
{
public:
    bool waitForKeysReleased(int) override { return false; }
    bool sendCopy() override { return false; }
};

} // namespace

std::unique_ptr<KeyInput> createUnavailableKeyInput()
{
    return std::make_unique<UnavailableKeyInput>();
}

std::unique_ptr<KeyInput> createKeyInput()
{
    if (std::unique_ptr<KeyInput> x11 = createX11KeyInput())
        return x11;
    return createUnavailableKeyInput();
}

} // namespace pelorin::platform
