#include "dict/dicttypes.h"

namespace pelorin {

void registerDictMetaTypes()
{
    qRegisterMetaType<DictEntry>("pelorin::DictEntry");
    qRegisterMetaType<LookupResult>("pelorin::LookupResult");
}

} // namespace pelorin
