#pragma once

#include "app/instance/appaction.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

namespace platform {
class InstanceChannel;
}

// One running Pelorin. The first start becomes the running instance and receives the actions of
// later starts and of D-Bus callers; a later start hands its action over and ends. The session
// bus decides where there is one, else a lock file and a local socket in $XDG_RUNTIME_DIR; with
// neither, every start runs on its own.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Running,    // this process is the running instance
        HandedOver, // another one runs and has taken the action
        Failed,     // another one runs but did not take the action
    };
    using ChannelFactory = std::function<std::unique_ptr<platform::InstanceChannel>()>;

    // The channels of this platform in the order they are tried (session bus, local socket, none on
    // Linux; the named pipe, none on Windows).
    SingleInstance();
    // The given channels instead, for tests.
    explicit SingleInstance(std::vector<ChannelFactory> channels);
    ~SingleInstance() override;

    // action is what this start was asked to do; nothing for a start that only joins (--tray).
    // The action of a running instance's own start is not delivered here: the caller runs it.
    Outcome start(const std::optional<AppAction> &action, QString *error);

    // Hands the action to a Pelorin that runs now, without claiming anything: Running means
    // that none runs, and this process may go on to start() once it can become one. Needs only
    // a QCoreApplication, so a start without a display can still hand over its action.
    Outcome handOver(const std::optional<AppAction> &action, QString *error);

Q_SIGNALS:
    void actionRequested(const pelorin::AppAction &action);

private:
    // The outcome on this channel; nothing when the channel cannot be used here.
    std::optional<Outcome> startOn(std::unique_ptr<platform::InstanceChannel> candidate,
                                   const std::optional<AppAction> &action, QString *error);

    std::vector<ChannelFactory> factories;
    std::unique_ptr<platform::InstanceChannel> channel;
};

} // namespace pelorin
