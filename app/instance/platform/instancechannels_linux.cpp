#include "app/instance/platform/instancechannel.h"

namespace pelorin::platform {

// The session bus where there is one, else a lock file and a local socket in the runtime folder.
std::vector<std::function<std::unique_ptr<InstanceChannel>()>> systemInstanceChannels()
{
    return {[] { return createDBusInstanceChannel(); }, [] { return createLocalSocketInstanceChannel(); },
            [] { return createUnavailableInstanceChannel(); }};
}

} // namespace pelorin::platform
