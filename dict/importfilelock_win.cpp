#include "dict/importfilelock.h"

#include <QDir>

#include <io.h>
#include <windows.h>

namespace pelorin {

namespace {

// Windows' byte-range locks are binding on every handle, so the claim locks one byte far beyond
// anything SQLite reads, writes or locks in the file.
constexpr DWORD kClaimOffsetHigh = 0x40000000;

bool lockClaim(HANDLE file)
{
    OVERLAPPED at{};
    at.OffsetHigh = kClaimOffsetHigh;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

HANDLE openShared(const QString &path, DWORD access, DWORD disposition)
{
    // Shared for deleting too, so that the finished import can rename the file while it holds it.
    return CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

QString heldText(const QString &path)
{
    return QStringLiteral("另一个词典导入正在写入 %1，请等它结束后再导入。").arg(path);
}

QString cannotCreateText(const QString &path, DWORD error)
{
    return QStringLiteral("无法创建临时文件：%1（%2）").arg(path, qt_error_string(int(error)));
}

} // namespace

ImportFileLock::~ImportFileLock()
{
    release();
}

bool ImportFileLock::acquire(const QString &path, QString *error)
{
    release();
    const HANDLE file = openShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        if (error)
            *error = why == ERROR_SHARING_VIOLATION ? heldText(path) : cannotCreateText(path, why);
        return false;
    }
    if (!lockClaim(file)) {
        const DWORD why = GetLastError();
        CloseHandle(file);
        if (error)
            *error = why == ERROR_LOCK_VIOLATION ? heldText(path) : cannotCreateText(path, why);
        return false;
    }
    if (!SetEndOfFile(file)) {
        const DWORD why = GetLastError();
        CloseHandle(file);
        if (error)
            *error = cannotCreateText(path, why);
        return false;
    }
    // Kept as a C runtime descriptor, which owns the handle from here on.
    m_fd = _open_osfhandle(intptr_t(file), 0);
    if (m_fd < 0) {
        CloseHandle(file);
        if (error)
            *error = cannotCreateText(path, ERROR_TOO_MANY_OPEN_FILES);
        return false;
    }
    return true;
}

void ImportFileLock::release()
{
    if (m_fd < 0)
        return;
    _close(m_fd); // closes the handle, which drops the lock
    m_fd = -1;
}

bool removeUnclaimedImportFile(const QString &path)
{
    const HANDLE file = openShared(path, GENERIC_READ | DELETE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND;
    }
    // Held while marking it for deletion, so that no import can claim the file in between.
    FILE_DISPOSITION_INFO dispose{TRUE};
    const bool removed =
        lockClaim(file) && SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
    CloseHandle(file);
    return removed;
}

} // namespace pelorin
