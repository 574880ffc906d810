#include "app/instance/platform/instancechannel.h"

namespace pelorin::platform {

// The user's named pipe for this session.
std::vector<std::function<std::unique_ptr<InstanceChannel>()>> systemInstanceChannels()
{
    return {[] { return createPipeInstanceChannel(); }, [] { return createUnavailableInstanceChannel(); }};
}

} // namespace pelorin::platform
