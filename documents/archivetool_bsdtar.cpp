#include "documents/archivetool.h"

namespace pelorin {

QString archiveProgram()
{
    return QStringLiteral("bsdtar");
}

QString archiveProgramMissingText()
{
    return QStringLiteral("无法启动 bsdtar（libarchive-tools）以读取 docx");
}

} // namespace pelorin
