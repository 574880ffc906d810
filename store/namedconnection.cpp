#include "store/namedconnection.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>

namespace pelorin {

QString connectionNameFor(const char *prefix, const QObject *owner)
{
    return QLatin1String(prefix) + QString::number(reinterpret_cast<quintptr>(owner), 16);
}

void dropConnection(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        // The handle must be gone before removeDatabase, or Qt keeps the connection alive.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool openConnection(const QString &name, const QString &path, QString *error)
{
    // A failed mkpath shows up as the driver's open error just below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    dropConnection(name);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (db.open())
        return true;
    if (error)
        *error = db.lastError().text();
    return false;
}

} // namespace pelorin
