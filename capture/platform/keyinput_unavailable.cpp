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

} // namespace pelorin::platform
