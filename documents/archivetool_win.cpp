#include "documents/archivetool.h"

#include <QDir>

#include <windows.h>

namespace pelorin {

// Named with its full path: a bare "tar" would be looked for in the program's folder and the
// working directory before System32.
QString archiveProgram()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return QStringLiteral("tar.exe");
    return QDir(QString::fromWCharArray(folder, int(length))).filePath(QStringLiteral("tar.exe"));
}

QString archiveProgramMissingText()
{
    return QStringLiteral("无法启动 tar（Windows 10+ 自带）以读取 docx");
}

} // namespace pelorin
