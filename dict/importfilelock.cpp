#include "dict/importfilelock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {
namespace {

// Enough for a clean-up that removes the file between our open and our lock, a few times over.
constexpr int kClaimAttempts = 8;

// Whether the open file is still the one at path: a clean-up elsewhere may have removed it (or
// put another in its place) between the open and the lock.
bool isFileAt(int fd, const QByteArray &path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

QString heldText(const QString &path)
{
    return QStringLiteral("另一个词典导入正在写入 %1，请等它结束后再导入。").arg(path);
}

QString cannotCreateText(const QString &path, int error)
{
    return QStringLiteral("无法创建临时文件：%1（%2）").arg(path, qt_error_string(error));
}

} // namespace

ImportFileLock::~ImportFileLock()
{
    release();
}

bool ImportFileLock::acquire(const QString &path, QString *error)
{
    release();
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            // A symbolic link in its place is nobody's import: not followed, removed.
            if (errno == ELOOP && ::unlink(name.constData()) == 0)
                continue;
            if (error)
                *error = cannotCreateText(path, errno);
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            ::close(fd);
            if (error)
                *error = why == EWOULDBLOCK ? heldText(path) : cannotCreateText(path, why);
            return false;
        }
        if (!isFileAt(fd, name)) {
            ::close(fd);
            continue;
        }
        if (::ftruncate(fd, 0) != 0) {
            const int why = errno;
            ::close(fd);
            if (error)
                *error = cannotCreateText(path, why);
            return false;
        }
        m_fd = fd;
        return true;
    }
    if (error)
        *error = cannotCreateText(path, EAGAIN);
    return false;
}

void ImportFileLock::release()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}

bool removeUnclaimedImportFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so that a pipe put in its place cannot hold up the start.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            return ::unlink(name.constData()) == 0;
        return errno == ENOENT;
    }
    // Held while removing, so that no import can claim the file in between.
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && isFileAt(fd, name) && ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

} // namespace pelorin
