#include "translate/translatetypes.h"

namespace pelorin {

void registerTranslateMetaTypes()
{
    qRegisterMetaType<TranslateRequest>("pelorin::TranslateRequest");
    qRegisterMetaType<TranslateResult>("pelorin::TranslateResult");
}

} // namespace pelorin
