#pragma once

#include <QString>

namespace pelorin {

// The program that reads a member of a Word document's ZIP archive: bsdtar on Linux, the tar.exe
// (bsdtar as well) that Windows 10 and later keep in System32. Both take "-xOf ARCHIVE MEMBER".
QString archiveProgram();
// What the user is told when it cannot be started.
QString archiveProgramMissingText();

} // namespace pelorin
