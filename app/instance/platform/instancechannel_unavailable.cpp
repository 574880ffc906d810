#include "app/instance/platform/instancechannel.h"

namespace pelorin::platform {

namespace {

// Neither a session bus nor a runtime folder: every start runs on its own, as before there was
// an instance check. Starting matters more than being the only one.
class UnavailableInstanceChannel final : public InstanceChannel
{
public:
    Claim claim() override { return Claim::Owned; }
    Holder holder() override { return Holder::Nobody; }
    Delivery forward(const AppAction &, QString *error) override
    {
        *error = QStringLiteral("找不到正在运行的青笺");
        return Delivery::Failed;
    }
};

} // namespace

std::unique_ptr<InstanceChannel> createUnavailableInstanceChannel()
{
    return std::make_unique<UnavailableInstanceChannel>();
}

} // namespace pelorin::platform
