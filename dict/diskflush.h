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

} // namespace pelorin
