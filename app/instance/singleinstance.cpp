#include "app/instance/singleinstance.h"

#include "app/instance/platform/instancechannel.h"

namespace pelorin {

namespace {

// A running instance that goes away while a later start reaches for it makes that start claim
// again; this many rounds cover an instance quitting just then.
constexpr int kClaimRounds = 3;

} // namespace

SingleInstance::SingleInstance()
    : SingleInstance(platform::systemInstanceChannels())
{
}

SingleInstance::SingleInstance(std::vector<ChannelFactory> channels)
    : factories(std::move(channels))
{
    registerAppActionMetaType();
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::start(const std::optional<AppAction> &action, QString *error)
{
    for (const ChannelFactory &make : factories) {
        std::unique_ptr<platform::InstanceChannel> candidate = make();
        if (!candidate)
            continue;
        if (const std::optional<Outcome> outcome = startOn(std::move(candidate), action, error))
            return *outcome;
    }
    *error = QStringLiteral("无法确定青笺是否已在运行");
    return Outcome::Failed;
}

SingleInstance::Outcome SingleInstance::handOver(const std::optional<AppAction> &action, QString *error)
{
    using Holder = platform::InstanceChannel::Holder;
    using Delivery = platform::InstanceChannel::Delivery;

    // The first channel that can tell decides, as in start().
    for (const ChannelFactory &make : factories) {
        const std::unique_ptr<platform::InstanceChannel> candidate = make();
        if (!candidate)
            continue;
        switch (candidate->holder()) {
        case Holder::Unknown:
            continue;
        case Holder::Nobody:
            return Outcome::Running;
        case Holder::Another:
            break;
        }
        if (!action)
            return Outcome::HandedOver;
        switch (candidate->forward(*action, error)) {
        case Delivery::Delivered:
            return Outcome::HandedOver;
        case Delivery::Failed:
            return Outcome::Failed;
        case Delivery::NoOwner:
            return Outcome::Running; // it has just gone; start() claims
        }
    }
    return Outcome::Running;
}

std::optional<SingleInstance::Outcome> SingleInstance::startOn(std::unique_ptr<platform::InstanceChannel> candidate,
                                                               const std::optional<AppAction> &action, QString *error)
{
    using Claim = platform::InstanceChannel::Claim;
    using Delivery = platform::InstanceChannel::Delivery;

    for (int round = 0; round < kClaimRounds; ++round) {
        switch (candidate->claim()) {
        case Claim::Unusable:
            return std::nullopt;
        case Claim::Owned:
            channel = std::move(candidate);
            connect(channel.get(), &platform::InstanceChannel::actionReceived, this, &SingleInstance::actionRequested);
            return Outcome::Running;
        case Claim::HeldByAnother:
            break;
        }
        if (!action)
            return Outcome::HandedOver;
        switch (candidate->forward(*action, error)) {
        case Delivery::Delivered:
            return Outcome::HandedOver;
        case Delivery::Failed:
            return Outcome::Failed;
        case Delivery::NoOwner:
            break; // it has just gone: claim again
        }
    }
    *error = QStringLiteral("正在运行的青笺没有应答");
    return Outcome::Failed;
}

} // namespace pelorin
