#pragma once

#include "dict/dicttypes.h"

#include <QString>

namespace pelorin {

// The plain-text block of one entry: the headword (with its phonetic), then one line for each
// field that is not empty. Values are inserted exactly as stored.
QString formatEntry(const DictEntry &entry);

// The text shown for a lookup: the entries separated by an em-dash line (a reverse lookup is
// headed by its query), or the result's message when nothing was found.
QString formatLookup(const LookupResult &result);

} // namespace pelorin
