#include "dict/diskflush.h"

#include <QDir>

#include <windows.h>

namespace pelorin {

namespace {

std::wstring nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace

bool flushFile(const QString &path, QString *reason)
{
    const HANDLE file = CreateFileW(nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    const bool flushed = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
    if (!flushed && reason)
        *reason = qt_error_string(int(GetLastError()));
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return flushed;
}

// NTFS writes a rename to its journal itself; a folder cannot be flushed on its own.
void flushFolder(const QString &)
{
}

RenameOutcome renameWithoutReplacing(const QString &from, const QString &to)
{
    // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing target.
    if (MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return RenameOutcome::Renamed;
    const DWORD reason = GetLastError();
    return reason == ERROR_ALREADY_EXISTS || reason == ERROR_FILE_EXISTS ? RenameOutcome::TargetExists
                                                                          : RenameOutcome::Failed;
}

bool replaceFile(const QString &from, const QString &to)
{
    return MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

QByteArray sqliteFileName(const QString &path)
{
    return path.toUtf8();
}

bool processHasEnded(qint64 pid)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER; // no such process
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

} // namespace pelorin
