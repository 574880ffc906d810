#include "dict/diskflush.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

namespace pelorin {

bool flushFile(const QString &path, QString *reason)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (!flushed && reason)
        *reason = qt_error_string(errno);
    if (fd >= 0)
        ::close(fd);
    return flushed;
}

void flushFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// A file system without RENAME_NOREPLACE gets the same guarantee from a hard link, which also
// refuses to replace.
RenameOutcome renameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return RenameOutcome::Renamed;
    if (errno != EINVAL && errno != ENOSYS)
        return errno == EEXIST ? RenameOutcome::TargetExists : RenameOutcome::Failed;
    if (::link(source.constData(), target.constData()) != 0)
        return errno == EEXIST ? RenameOutcome::TargetExists : RenameOutcome::Failed;
    ::unlink(source.constData());
    return RenameOutcome::Renamed;
}

bool replaceFile(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QByteArray sqliteFileName(const QString &path)
{
    return QFile::encodeName(path);
}

bool processHasEnded(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace pelorin
