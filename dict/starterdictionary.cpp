#include "dict/starterdictionary.h"

#include "dict/diskflush.h"
#include "dict/reverseindex.h"
#include "dict/sqlitecalls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>

namespace pelorin {

namespace {

const char *const createEntries =
    "CREATE TABLE entries (  word TEXT NOT NULL COLLATE NOCASE,  phonetic TEXT,  "
    "translation TEXT,  definition TEXT,  pos TEXT,  exchange TEXT,  examples TEXT,  "
    "PRIMARY KEY (word))";
const char *const createMeta = "CREATE TABLE pelorin_meta (key TEXT PRIMARY KEY, value TEXT)";

bool exec(sqlite3 *db, const char *sql, QString *error)
{
    if (execSql(db, sql))
        return true;
    *error = sqliteErrorText(db);
    return false;
}

bool bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

// Runs the prepared statement once per pair of values, in one go.
bool insertPairs(sqlite3 *db, const char *sql, const QList<std::pair<QString, QString>> &pairs, QString *error)
{
    const SqliteStatement statement = prepareStatement(db, sql);
    if (!statement) {
        *error = sqliteErrorText(db);
        return false;
    }
    for (const auto &[first, second] : pairs) {
        if (!bindText(statement.get(), 1, first) || !bindText(statement.get(), 2, second)
            || sqlite3_step(statement.get()) != SQLITE_DONE) {
            *error = sqliteErrorText(db);
            return false;
        }
        sqlite3_reset(statement.get());
    }
    return true;
}

bool writeRows(sqlite3 *db, const QList<StarterRow> &rows, QString *error)
{
    QList<std::pair<QString, QString>> pairs;
    pairs.reserve(rows.size());
    for (const StarterRow &row : rows)
        pairs.append({row.word, row.translation});
    const QList<std::pair<QString, QString>> meta = {{QStringLiteral("source"), starterSource},
                                                     {QStringLiteral("license"), starterLicense}};
    return exec(db, "BEGIN", error)
        && insertPairs(db,
                       "INSERT INTO entries(word,phonetic,translation,definition,pos,exchange,examples) "
                       "VALUES(?1,'',?2,'','','','')",
                       pairs, error)
        && insertPairs(db, "INSERT INTO pelorin_meta(key,value) VALUES(?1,?2)", meta, error)
        && exec(db, "COMMIT", error);
}

// The whole file at path, built from nothing.
bool buildFile(const QString &path, const QList<StarterRow> &rows, QString *error)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(sqliteFileName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK) {
        *error = sqliteErrorText(db);
        sqlite3_close(db);
        return false;
    }
    // Nobody reads the file before it is complete and flushed below: no journal, no waiting.
    execSql(db, "PRAGMA journal_mode=OFF");
    execSql(db, "PRAGMA synchronous=OFF");
    const bool ok = exec(db, createEntries, error) && exec(db, createMeta, error) && writeRows(db, rows, error)
        && finishDictionaryFile(db, error);
    if (sqlite3_close(db) != SQLITE_OK && ok) {
        *error = QStringLiteral("关闭词典文件失败");
        return false;
    }
    return ok;
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// What a killed conversion left: temporary files whose process is gone. One of a conversion
// still running is its own business.
void removeAbandonedTemporaries(const QString &targetPath)
{
    const QFileInfo target(targetPath);
    const QString prefix = target.fileName() + QStringLiteral(".starter-");
    const QDir folder = target.absoluteDir();
    for (const QString &name : folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        bool number = false;
        const qint64 pid = name.mid(prefix.size()).toLongLong(&number);
        if (number && pid > 0 && processHasEnded(pid))
            QFile::remove(folder.filePath(name));
    }
}

StarterWriteResult failed(const QString &error)
{
    StarterWriteResult result;
    result.error = error;
    return result;
}

} // namespace

QString starterTemporaryPath(const QString &targetPath)
{
    return targetPath + QStringLiteral(".starter-%1").arg(QCoreApplication::applicationPid());
}

bool isStarterDictionary(QSqlDatabase &db)
{
    QSqlQuery query(db);
    // A file without the table is not the starter one; the failed statement says just that.
    return query.exec(QStringLiteral("SELECT value FROM pelorin_meta WHERE key = 'source'")) && query.next()
        && query.value(0).toString() == starterSource;
}

bool finishDictionaryFile(sqlite3 *db, QString *error)
{
    // Chinese meanings are looked up at typing speed from the first run, as after an import.
    return buildReverseIndex(db, error);
}

StarterWriteResult writeStarterDictionary(const QList<StarterRow> &rows, const QString &targetPath)
{
    StarterWriteResult result;
    if (exists(targetPath)) {
        result.outcome = StarterWriteResult::Existing;
        return result;
    }
    if (rows.isEmpty())
        return failed(QStringLiteral("没有可写入的词条"));

    const QString folder = QFileInfo(targetPath).absolutePath();
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("无法创建目录：%1").arg(folder));

    removeAbandonedTemporaries(targetPath);
    const QString temp = starterTemporaryPath(targetPath);
    QString error;
    if (!buildFile(temp, rows, &error)) {
        QFile::remove(temp);
        return failed(QStringLiteral("写入词典失败：%1").arg(error));
    }
    if (!flushFile(temp)) {
        QFile::remove(temp);
        return failed(QStringLiteral("写入词典失败：无法写入磁盘"));
    }
    if (const RenameOutcome renamed = renameWithoutReplacing(temp, targetPath); renamed != RenameOutcome::Renamed) {
        const bool raced = renamed == RenameOutcome::TargetExists;
        QFile::remove(temp);
        if (raced) {
            result.outcome = StarterWriteResult::Existing;
            return result;
        }
        return failed(QStringLiteral("无法写入：%1").arg(targetPath));
    }
    flushFolder(folder);
    result.outcome = StarterWriteResult::Written;
    result.count = rows.size();
    return result;
}

} // namespace pelorin
