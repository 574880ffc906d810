#include "app/core/offlinepolicy.h"

#include <QLoggingCategory>

namespace pelorin {

OfflinePolicy &OfflinePolicy::instance()
{
    // Function-local static: thread-safe lazy construction, destroyed at process exit.
    static OfflinePolicy policy;
    return policy;
}

void OfflinePolicy::setAllowed(bool value)
{
    if (allowed == value)
        return;
    allowed = value;
    Q_EMIT networkPolicyChanged(allowed);
}

void OfflinePolicy::resetToOffline()
{
    if (!allowed)
        return;
    allowed = false;
    qInfo("[OfflinePolicy] manual download session OFF — back to offline-by-default");
    Q_EMIT networkPolicyChanged(false);
}

} // namespace pelorin
