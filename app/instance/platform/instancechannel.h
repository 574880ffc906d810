#pragma once

#include "app/instance/appaction.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace pelorin::platform {

// The way one running Pelorin is found and reached by later starts of the program.
class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        Owned,         // this process is the running instance; actions arrive as actionReceived
        HeldByAnother, // another process is: forward() reaches it
        Unusable,      // this channel cannot tell (no bus, no runtime folder …); try another
    };
    // Who holds the instance now, seen without trying to become it.
    enum class Holder {
        Nobody,
        Another,
        Unknown, // this channel cannot tell; try another
    };
    enum class Delivery {
        Delivered,
        NoOwner, // the owner went away in the meantime: claim again
        Failed,
    };

    InstanceChannel() { registerAppActionMetaType(); }

    // How long a later start waits for the running instance to take its action.
    static constexpr int kForwardTimeoutMs = 25000;

    // Tries to become the running instance. The answer is final for this call: a second process
    // that claims at the same moment gets HeldByAnother.
    virtual Claim claim() = 0;
    // Whether another process is the running instance, leaving the claim to whoever makes it.
    virtual Holder holder() = 0;
    // Hands an action to the running instance; the reason of a failure goes to *error.
    virtual Delivery forward(const AppAction &action, QString *error) = 0;

Q_SIGNALS:
    // An action from a later start or a caller, on the thread the channel lives in.
    void actionReceived(const pelorin::AppAction &action);
};

// The session bus's name ownership; null without a session bus that is a local socket.
std::unique_ptr<InstanceChannel> createDBusInstanceChannel(const QString &connectionName = QStringLiteral("pelorin-instance"));
// A lock file and a local socket in this folder ($XDG_RUNTIME_DIR by default); null without a
// folder to use.
std::unique_ptr<InstanceChannel> createLocalSocketInstanceChannel(const QString &folder = QString());
// A named pipe of this user and session on Windows (the default name when empty); null when the
// user's identity cannot be read.
std::unique_ptr<InstanceChannel> createPipeInstanceChannel(const QString &name = QString());
// The pipe's default name: \\.\pipe\<app id>-<user SID>-<session id>.
QString instancePipeName();
// No check at all: this process is always the running instance.
std::unique_ptr<InstanceChannel> createUnavailableInstanceChannel();

// The channels of this platform in the order they are tried, the unavailable one last.
std::vector<std::function<std::unique_ptr<InstanceChannel>()>> systemInstanceChannels();

} // namespace pelorin::platform
