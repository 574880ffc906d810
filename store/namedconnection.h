#pragma once

#include <QString>

class QObject;

namespace pelorin {

// Each store instance keeps its own SQLite connection in Qt's registry under a name made of a
// prefix and the object's address in lower-case hex ("pelorin_history_55d0c3a8b2f0"), so two
// instances on the same file never share a connection. Nothing holds a QSqlDatabase between
// calls; every operation looks the connection up by this name.
QString connectionNameFor(const char *prefix, const QObject *owner);

// Closes and unregisters the named connection when it exists.
void dropConnection(const QString &name);

// Creates the file's folder, replaces any connection of that name by a fresh QSQLITE one on
// the path and opens it. On failure fills *error (may be null) with the driver's text.
bool openConnection(const QString &name, const QString &path, QString *error);

} // namespace pelorin
