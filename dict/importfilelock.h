#pragma once

#include <QString>

namespace pelorin {

// An import's claim on its temporary file: an advisory lock (flock) held from before the file is
// written until it has replaced the dictionary or been removed. Whoever else finds the file (a
// Pelorin starting up, a second import, in this process or another) leaves a locked one alone: it
// is the live work of a running import. The system drops the lock with the process, however that
// ends, so a file nobody holds was left by an import that was killed.
class ImportFileLock
{
public:
    ImportFileLock() = default;
    ~ImportFileLock();
    ImportFileLock(const ImportFileLock &) = delete;
    ImportFileLock &operator=(const ImportFileLock &) = delete;

    // Claims the file at path, created when missing and emptied when an earlier run left it. False,
    // with the text to show in *error (may be null), when another import holds it or it cannot be
    // created.
    bool acquire(const QString &path, QString *error);
    void release();
    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Removes the import file at path unless a running import holds it. True when no file is left
// there.
bool removeUnclaimedImportFile(const QString &path);

} // namespace pelorin
