#pragma once

#include <QString>

namespace pelorin {

// Waits until the file's contents are on the disk. Dictionary files are written with SQLite's
// synchronous writes off (or copied through the page cache): renamed into place before this, a
// dictionary could be empty or torn after a power cut.
// On failure *reason (may be null) holds the system's reason.
bool flushFile(const QString &path, QString *reason = nullptr);

// Makes the folder's entries, and so a rename in it, survive a power cut.
void flushFolder(const QString &folder);

// Renames from to to unless to exists, atomically: of two renames to one name, one is refused.
enum class RenameOutcome { Renamed, TargetExists, Failed };
RenameOutcome renameWithoutReplacing(const QString &from, const QString &to);

// Puts from in the place of to in one step, replacing it; the old file is never removed first, so
// a failure leaves it exactly as it was.
bool replaceFile(const QString &from, const QString &to);

// True when no process with this id runs any more.
bool processHasEnded(qint64 pid);

// A file name as SQLite's open takes it: the system's bytes on POSIX, UTF-8 on Windows.
QByteArray sqliteFileName(const QString &path);

} // namespace pelorin
