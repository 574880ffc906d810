#pragma once

#include <QString>

namespace pelorin {

// The folder of the shared library (or program) that holds the code at address; empty when the
// system cannot tell.
QString folderOfLibraryContaining(const void *address);

} // namespace pelorin
