#pragma once

#include <QString>

#include <sqlite3.h>

#include <memory>

class QSqlDatabase;

namespace pelorin {

// The few calls of SQLite's C interface that the dictionary's writers and the index share. The C
// interface is used where Qt's driver would cost a conversion per row (imports, the index).

using SqliteDatabase = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// The prepared statement, or null when sql does not prepare (sqliteErrorText says why).
SqliteStatement prepareStatement(sqlite3 *db, const char *sql);
bool execSql(sqlite3 *db, const char *sql);
// The connection's last error; a connection that could not even be allocated is null.
QString sqliteErrorText(sqlite3 *db);
// The C handle under an open Qt SQLite connection (the same SQLite library), or null.
sqlite3 *sqliteHandle(const QSqlDatabase &db);

} // namespace pelorin
