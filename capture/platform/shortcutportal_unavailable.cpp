#include "capture/platform/shortcutportal.h"

#include <QTimer>

namespace pelorin::platform {

namespace {

// No session bus, so no portal to ask: every binding is answered with unavailable().
class UnavailableShortcutPortal : public ShortcutPortal
{
public:
    void bind(const QList<PortalShortcut> &) override
    {
        QTimer::singleShot(0, this, [this] { Q_EMIT unavailable(); });
    }
};

} // namespace

std::unique_ptr<ShortcutPortal> createUnavailableShortcutPortal()
{
    return std::make_unique<UnavailableShortcutPortal>();
}

} // namespace pelorin::platform
