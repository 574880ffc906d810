#pragma once

#include <QObject>

namespace pelorin {

// The one place that records whether the program may use the network. It never may: the flag
// exists so that a manual download session could be announced and ended, and start-up forces it
// off in any case.
class OfflinePolicy : public QObject
{
    Q_OBJECT

public:
    static OfflinePolicy &instance();

    bool isAllowed() const { return allowed; }
    void setAllowed(bool value);

    // Start-up step: back to offline-by-default, announced only when the flag was on.
    void resetToOffline();

Q_SIGNALS:
    void networkPolicyChanged(bool allowed);

private:
    OfflinePolicy() = default;

    bool allowed = false;
};

} // namespace pelorin
