#include "store/history.h"
#include "store/historylist.h"
#include "store/namedconnection.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace pelorin {

namespace {

const QString createTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS history (  id INTEGER PRIMARY KEY AUTOINCREMENT,  kind INTEGER NOT NULL,"
    "  source TEXT,  result TEXT,  created_at INTEGER)");

} // namespace

LocalHistory::LocalHistory()
    : connectionName(connectionNameFor("pelorin_history_", this))
    , status(QStringLiteral("历史未打开"))
{
}

LocalHistory::~LocalHistory()
{
    dropConnection(connectionName);
}

bool LocalHistory::open(const QString &path)
{
    opened = false;
    databasePath = path;

    QString error;
    if (!openConnection(connectionName, path, &error)) {
        status = QStringLiteral("历史打开失败：%1").arg(error);
        return false;
    }
    QSqlQuery create(QSqlDatabase::database(connectionName, false));
    if (!create.exec(createTable)) {
        status = QStringLiteral("历史建表失败");
        return false;
    }
    opened = true;
    setCountStatus();
    return true;
}

bool LocalHistory::add(int kind, const QString &source, const QString &result)
{
    if (!opened)
        return false;
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty())
        return false;

    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "INSERT INTO history(kind, source, result, created_at) VALUES(?,?,?,?)"));
    insert.addBindValue(kind);
    insert.addBindValue(leftWithoutSplitting(trimmed, maxSourceLength));
    insert.addBindValue(leftWithoutSplitting(result, maxResultLength));
    insert.addBindValue(QDateTime::currentSecsSinceEpoch());
    if (!insert.exec())
        return false;

    // A failed trim only lets the table grow until the next add trims it.
    QSqlQuery trim(db);
    trim.exec(QStringLiteral(
        "DELETE FROM history WHERE id NOT IN (  SELECT id FROM history ORDER BY id DESC LIMIT 2000)"));

    setCountStatus();
    Q_EMIT changed();
    return true;
}

QList<HistoryItem> LocalHistory::recent(int limit) const
{
    QList<HistoryItem> items;
    if (!opened)
        return items;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.prepare(QStringLiteral(
        "SELECT id, kind, source, result, created_at FROM history ORDER BY id DESC LIMIT ?"));
    query.addBindValue(limit);
    if (!query.exec())
        return items;
    while (query.next()) {
        items.append({query.value(0).toLongLong(), query.value(1).toInt(), query.value(2).toString(),
                      query.value(3).toString(), query.value(4).toLongLong()});
    }
    return items;
}

int LocalHistory::count() const
{
    if (!opened)
        return 0;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM history")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

bool LocalHistory::clear()
{
    if (!opened)
        return false;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    if (!query.exec(QStringLiteral("DELETE FROM history")))
        return false;
    status = QStringLiteral("历史 · 0 条 · 仅本地");
    Q_EMIT changed();
    return true;
}

void LocalHistory::setCountStatus()
{
    status = QStringLiteral("历史 · %1 条 · 仅本地").arg(count());
}

} // namespace pelorin
