#include "translate/translatetypes.h"

#include <atomic>

namespace pelorin {

RequestId newRequestId()
{
    static std::atomic<RequestId> last{0};
    return ++last;
}

void registerTranslateMetaTypes()
{
    qRegisterMetaType<TranslateRequest>("pelorin::TranslateRequest");
    qRegisterMetaType<TranslateResult>("pelorin::TranslateResult");
}

} // namespace pelorin
