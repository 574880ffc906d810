#include "dict/sqlitedictionary.h"

#include "app/core/datalocations.h"

#include "dict/querynormalizer.h"
#include "dict/sqlitecalls.h"
#include "dict/starterdictionary.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <sqlite3.h>

namespace pelorin {

namespace {

constexpr int reverseLimit = 20;

const QString importHint = QStringLiteral("。可导入完整 ECDICT：python scripts/import_ecdict");

// Prepares the statement with the column list in place of %1, binds the one value, runs it.
bool run(QSqlQuery &query, const QString &sql, const QString &columns, const QString &value)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql.arg(columns)))
        return false;
    query.addBindValue(value);
    return query.exec();
}

// The current row: columns 0-5 in DictEntry order, column 6 as examples when present.
// NULL reads as an empty string.
DictEntry readEntry(const QSqlQuery &query)
{
    const auto text = [&query](int column) { return query.value(column).toString(); };
    DictEntry e{text(0), text(1), text(2), text(3), text(4), text(5), {}};
    if (query.record().count() > 6)
        e.examples = text(6);
    return e;
}

QString rowidList(const QList<qint64> &rowids)
{
    QString list;
    list.reserve(rowids.size() * 8);
    for (const qint64 rowid : rowids) {
        if (!list.isEmpty())
            list += QLatin1Char(',');
        list += QString::number(rowid);
    }
    return list;
}

} // namespace

SqliteDictionary::SqliteDictionary(QObject *parent) : IDictionaryEngine(parent) {}

SqliteDictionary::~SqliteDictionary()
{
    close();
}

QString SqliteDictionary::connectionName() const
{
    return QStringLiteral("pelorin_dict_%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
}

bool SqliteDictionary::isReady() const
{
    return ready;
}

QString SqliteDictionary::statusText() const
{
    return status;
}

bool SqliteDictionary::open(const QString &path)
{
    close();
    ready = false;
    dbPath = path;

    if (!QFileInfo::exists(path)) {
        status = QStringLiteral("未找到词典：请将 pelorin.db 放到 models/dict/ 或 %1/dict/（见 docs/Dictionary）")
                     .arg(userModelsDirForDisplay());
        return false;
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
    db.setDatabaseName(path);
    // The dictionary is only ever read; an import replaces the whole file.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        status = QStringLiteral("词典打开失败：%1").arg(db.lastError().text());
        return false;
    }

    qint64 count = 0;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM entries")) || !q.next()) {
            q = QSqlQuery();
            db.close();
            status = QStringLiteral("词典无效：缺少 entries 表");
            return false;
        }
        count = q.value(0).toLongLong();
    }

    hasExamplesColumn = false;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA table_info(entries)"))) {
            while (q.next()) {
                if (q.value(1).toString().compare(QLatin1String("examples"), Qt::CaseInsensitive) == 0) {
                    hasExamplesColumn = true;
                    break;
                }
            }
        }
    }

    reverseIndex = ReverseIndexReader(sqliteHandle(db), count);
    ready = true;
    // The starter file credits its source, as its licence asks.
    status = isStarterDictionary(db) ? QStringLiteral("词典已就绪 · 入门词典（CC-CEDICT）· %1 词条").arg(count)
                                     : QStringLiteral("词典已就绪 · %1 词条 · 支持倒查 · 本地 SQLite").arg(count);
    return true;
}

void SqliteDictionary::close()
{
    ready = false;
    reverseIndex = ReverseIndexReader();
    const QString name = connectionName();
    if (QSqlDatabase::contains(name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen())
                db.close();
        } // the handle goes before the registration
        QSqlDatabase::removeDatabase(name);
    }
    status = QStringLiteral("词典已关闭");
}

LookupResult SqliteDictionary::lookup(const QString &raw)
{
    const QString q = normalizeQuery(raw);

    LookupResult result;
    result.query = q;
    if (!ready) {
        result.message = status;
        return result;
    }
    if (q.isEmpty()) {
        result.message = QStringLiteral("请输入要查询的单词或中文词义");
        return result;
    }

    QSqlDatabase db = QSqlDatabase::database(connectionName(), true);
    if (!db.isOpen()) {
        result.message = QStringLiteral("词典连接已断开");
        return result;
    }

    if (containsCjk(q))
        return reverseLookup(db, q);

    result = exactLookup(db, q);
    if (!result.found)
        result.message += importHint;
    return result;
}

QString SqliteDictionary::columnList() const
{
    return hasExamplesColumn
        ? QStringLiteral("word, phonetic, translation, definition, pos, exchange, examples")
        : QStringLiteral("word, phonetic, translation, definition, pos, exchange");
}

LookupResult SqliteDictionary::exactLookup(QSqlDatabase &db, const QString &q) const
{
    LookupResult result;
    result.query = q;

    QSqlQuery exact(db);
    if (!run(exact, QStringLiteral("SELECT %1 FROM entries WHERE word = ? COLLATE NOCASE LIMIT 8"),
             columnList(), q)) {
        result.message = exact.lastError().text();
        return result;
    }
    while (exact.next())
        result.entries << readEntry(exact);

    if (result.entries.isEmpty()) {
        // No such headword: the words it begins, shortest first. A failure here only means no
        // suggestions. The query is bound as it is, so '%' and '_' in it act as wildcards.
        QSqlQuery prefix(db);
        if (run(prefix,
                QStringLiteral("SELECT %1 FROM entries WHERE word LIKE ? COLLATE NOCASE "
                               "ORDER BY length(word) LIMIT 8"),
                columnList(), q + QLatin1Char('%'))) {
            while (prefix.next())
                result.entries << readEntry(prefix);
        }
    }

    result.found = !result.entries.isEmpty();
    if (!result.found)
        result.message = QStringLiteral("未找到「%1」").arg(q);
    return result;
}

LookupResult SqliteDictionary::reverseLookup(QSqlDatabase &db, const QString &q) const
{
    LookupResult result;
    result.query = q;
    result.reverse = true;
    const QString pattern = QLatin1Char('%') + q + QLatin1Char('%');

    // The index names rows that include every row of the scan's answer, in the scan's order, so
    // the scan's statement restricted to them answers the same. Without a usable index (or when
    // that statement fails) meanings are searched anywhere in the text, which reads the whole
    // table; the limit keeps the answer short.
    const ReverseCandidates candidates = reverseIndex.candidates(sqliteHandle(db), q, reverseLimit);
    QString error;
    const bool answered = candidates.usable
        && (candidates.rowids.isEmpty()
            || readReverse(db, QStringLiteral("rowid IN (%1) AND ").arg(rowidList(candidates.rowids)), pattern,
                           &result.entries, &error));
    if (!answered && !readReverse(db, QString(), pattern, &result.entries, &error)) {
        result.message = error;
        return result;
    }

    result.found = !result.entries.isEmpty();
    if (!result.found)
        result.message = QStringLiteral("倒查未找到「%1」相关英文词").arg(q);
    return result;
}

// The entries whose meaning matches pattern, shortest words first; restriction narrows the rows
// ahead of the match (it holds only digits, commas and SQL words, never the query).
bool SqliteDictionary::readReverse(QSqlDatabase &db, const QString &restriction, const QString &pattern,
                                   QList<DictEntry> *entries, QString *error) const
{
    entries->clear();
    QSqlQuery query(db);
    const QString sql = QStringLiteral("SELECT %1 FROM entries WHERE ") + restriction
        + QStringLiteral("translation LIKE ? ORDER BY length(word) LIMIT %1").arg(reverseLimit);
    if (!run(query, sql, columnList(), pattern)) {
        *error = query.lastError().text();
        return false;
    }
    while (query.next())
        entries->append(readEntry(query));
    return true;
}

} // namespace pelorin
