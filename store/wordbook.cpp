#include "store/wordbook.h"

#include "store/namedconnection.h"
#include "store/review.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace pelorin {

namespace {

const char *const CreateTable =
    "CREATE TABLE IF NOT EXISTS words (  word TEXT NOT NULL COLLATE NOCASE,  phonetic TEXT,  "
    "translation TEXT,  definition TEXT,  pos TEXT,  note TEXT,  examples TEXT,  created_at INTEGER,  "
    "updated_at INTEGER,  review_count INTEGER DEFAULT 0,  last_reviewed INTEGER DEFAULT 0,  "
    "ease REAL DEFAULT 2.5,  interval_days INTEGER DEFAULT 0,  repetitions INTEGER DEFAULT 0,  "
    "next_review INTEGER DEFAULT 0,  PRIMARY KEY (word))";

// Beside the words table, which keeps the columns every version of the word book has.
const char *const CreateContexts =
    "CREATE TABLE IF NOT EXISTS word_contexts (word TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, "
    "context TEXT NOT NULL, updated_at INTEGER)";
const char *const CreateMeta =
    "CREATE TABLE IF NOT EXISTS wordbook_meta (key TEXT NOT NULL PRIMARY KEY, value)";
const char *const LastExportKey = "last_export_at";

// Every reading statement selects these, in this order (see readRecord).
const char *const Columns =
    "word,phonetic,translation,definition,pos,note,examples,created_at,updated_at,review_count,"
    "last_reviewed,ease,interval_days,repetitions,next_review";

const char *const Upsert =
    "INSERT INTO words(word,phonetic,translation,definition,pos,note,examples,created_at,updated_at,"
    "review_count,last_reviewed,ease,interval_days,repetitions,next_review) "
    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(word) DO UPDATE SET "
    "phonetic=excluded.phonetic,translation=excluded.translation,definition=excluded.definition,"
    "pos=excluded.pos,note=excluded.note,examples=excluded.examples,updated_at=excluded.updated_at,"
    "ease=excluded.ease,interval_days=excluded.interval_days,repetitions=excluded.repetitions,"
    "next_review=excluded.next_review,review_count=excluded.review_count,"
    "last_reviewed=excluded.last_reviewed";

const char *const UpdateReview =
    "UPDATE words SET review_count=?, last_reviewed=?, updated_at=?, ease=?, interval_days=?, "
    "repetitions=?, next_review=? WHERE word=? COLLATE NOCASE";

// Added to a table made by an older version when missing, in this order.
const struct
{
    const char *name;
    const char *declaration;
} LaterColumns[] = {
    {"ease", "REAL DEFAULT 2.5"},
    {"interval_days", "INTEGER DEFAULT 0"},
    {"repetitions", "INTEGER DEFAULT 0"},
    {"next_review", "INTEGER DEFAULT 0"},
};

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

QSqlDatabase connection(const QString &name)
{
    return QSqlDatabase::database(name, false);
}

// The current row of a statement that selected Columns.
WordRecord readRecord(const QSqlQuery &q)
{
    WordRecord r;
    r.word = q.value(0).toString();
    r.phonetic = q.value(1).toString();
    r.translation = q.value(2).toString();
    r.definition = q.value(3).toString();
    r.pos = q.value(4).toString();
    r.note = q.value(5).toString();
    r.examples = q.value(6).toString();
    r.created_at = q.value(7).toLongLong();
    r.updated_at = q.value(8).toLongLong();
    r.review_count = q.value(9).toInt();
    r.last_reviewed = q.value(10).toLongLong();
    r.ease = q.value(11).toDouble();   // NULL reads as 0
    if (r.ease < Review::MinEase)
        r.ease = Review::DefaultEase;
    r.interval_days = q.value(12).toInt();
    r.repetitions = q.value(13).toInt();
    r.next_review = q.value(14).toLongLong();
    return r;
}

QList<WordRecord> readAll(QSqlQuery &q)
{
    QList<WordRecord> records;
    while (q.next())
        records.append(readRecord(q));
    return records;
}

} // namespace

WordBook::WordBook(QObject *parent)
    : QObject(parent),
      connectionName(connectionNameFor("pelorin_wordbook_", this)),
      status(QStringLiteral("生词本未打开"))
{
}

WordBook::~WordBook()
{
    dropConnection(connectionName);
}

bool WordBook::open(const QString &path)
{
    isOpen = false;
    dbPath = path;

    QString error;
    if (!openConnection(connectionName, path, &error)) {
        status = QStringLiteral("生词本打开失败：%1").arg(error);
        return false;
    }
    if (!ensureSchema(&error)) {
        status = QStringLiteral("生词本建表失败：%1").arg(error);
        return false;
    }
    isOpen = true;
    updateStatus();
    return true;
}

bool WordBook::ensureSchema(QString *error)
{
    QSqlQuery q(connection(connectionName));
    if (!q.exec(QString::fromLatin1(CreateTable))) {
        // A failed statement leaves the connection's own error empty; its reason is the statement's.
        *error = q.lastError().text();
        return false;
    }
    for (const auto &column : LaterColumns)
        ensureColumn(QString::fromLatin1(column.name), QString::fromLatin1(column.declaration));
    // Without them only the contexts and the export mark are missing; the word book works.
    QSqlQuery extra(connection(connectionName));
    extra.exec(QString::fromLatin1(CreateContexts));
    extra.exec(QString::fromLatin1(CreateMeta));
    return true;
}

void WordBook::ensureColumn(const QString &name, const QString &declaration)
{
    const QSqlDatabase db = connection(connectionName);
    {
        QSqlQuery info(db);
        if (info.exec(QStringLiteral("PRAGMA table_info(words)"))) {
            while (info.next()) {
                if (info.value(1).toString().compare(name, Qt::CaseInsensitive) == 0)
                    return;
            }
        }
    }
    // Failure is left to show in the statements that name the column.
    QSqlQuery alter(db);
    alter.exec(QStringLiteral("ALTER TABLE words ADD COLUMN %1 %2").arg(name, declaration));
}

void WordBook::updateStatus()
{
    status = QStringLiteral("生词本 · %1 词 · 待复习 %2 · 仅本地").arg(wordCount()).arg(dueCount());
}

int WordBook::wordCount() const
{
    if (!isOpen)
        return 0;
    QSqlQuery q(connection(connectionName));
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM words")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

int WordBook::dueCount() const
{
    if (!isOpen)
        return 0;
    QSqlQuery q(connection(connectionName));
    if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM words WHERE next_review <= ?")))
        return 0;
    q.addBindValue(now());
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool WordBook::contains(const QString &word) const
{
    const QString key = word.trimmed();
    if (!isOpen || key.isEmpty())
        return false;
    QSqlQuery q(connection(connectionName));
    if (!q.prepare(QStringLiteral("SELECT 1 FROM words WHERE word = ? COLLATE NOCASE LIMIT 1")))
        return false;
    q.addBindValue(key);
    return q.exec() && q.next();
}

WordRecord WordBook::find(const QString &word) const
{
    if (!isOpen)
        return {};
    QSqlQuery q(connection(connectionName));
    if (!q.prepare(QStringLiteral("SELECT %1 FROM words WHERE word = ? COLLATE NOCASE LIMIT 1")
                       .arg(QLatin1String(Columns))))
        return {};
    q.addBindValue(word.trimmed());
    if (!q.exec() || !q.next())
        return {};
    return readRecord(q);
}

QList<WordRecord> WordBook::allWords() const
{
    if (!isOpen)
        return {};
    QSqlQuery q(connection(connectionName));
    q.setForwardOnly(true); // read once, front to back: no row cache
    if (!q.exec(QStringLiteral("SELECT %1 FROM words ORDER BY next_review ASC, word COLLATE NOCASE")
                    .arg(QLatin1String(Columns))))
        return {};
    return readAll(q);
}

QList<WordRecord> WordBook::dueWords(int limit) const
{
    if (!isOpen)
        return {};
    QSqlQuery q(connection(connectionName));
    q.setForwardOnly(true); // read once, front to back: no row cache
    if (!q.prepare(QStringLiteral("SELECT %1 FROM words WHERE next_review <= ? "
                                  "ORDER BY next_review ASC, word COLLATE NOCASE LIMIT ?")
                       .arg(QLatin1String(Columns))))
        return {};
    q.addBindValue(now());
    q.addBindValue(limit);
    if (!q.exec())
        return {};
    return readAll(q);
}

bool WordBook::addFromEntry(const DictEntry &entry, const QString &note)
{
    WordRecord r;
    r.word = entry.word;
    r.phonetic = entry.phonetic;
    r.translation = entry.translation;
    r.definition = entry.definition;
    r.pos = entry.pos;
    r.note = note;
    r.next_review = now();
    r.ease = Review::DefaultEase;

    if (contains(r.word)) {
        const WordRecord stored = find(r.word);
        r.examples = stored.examples;
        r.created_at = stored.created_at;
        r.review_count = stored.review_count;
        r.last_reviewed = stored.last_reviewed;
        r.ease = stored.ease;
        r.interval_days = stored.interval_days;
        r.repetitions = stored.repetitions;
        r.next_review = stored.next_review;
        if (note.isEmpty())
            r.note = stored.note;
    }
    return upsert(r);
}

bool WordBook::upsert(const WordRecord &record)
{
    if (!isOpen || record.word.trimmed().isEmpty())
        return false;
    const qint64 time = now();
    WordRecord r = record;
    r.word = r.word.trimmed();

    if (!contains(r.word)) {
        r.created_at = time;
        if (r.next_review <= 0)
            r.next_review = time;
        if (r.ease < Review::MinEase)
            r.ease = Review::DefaultEase;
    } else if (r.created_at <= 0) {
        const WordRecord stored = find(r.word);
        r.created_at = stored.created_at;
        if (r.ease < Review::MinEase)
            r.ease = stored.ease;
        if (r.next_review <= 0)
            r.next_review = stored.next_review;
    }
    r.updated_at = time;

    QSqlQuery q(connection(connectionName));
    bool ok = q.prepare(QString::fromLatin1(Upsert));
    if (ok) {
        q.addBindValue(r.word);
        q.addBindValue(r.phonetic);
        q.addBindValue(r.translation);
        q.addBindValue(r.definition);
        q.addBindValue(r.pos);
        q.addBindValue(r.note);
        q.addBindValue(r.examples);
        q.addBindValue(r.created_at);
        q.addBindValue(r.updated_at);
        q.addBindValue(r.review_count);
        q.addBindValue(r.last_reviewed);
        q.addBindValue(r.ease);
        q.addBindValue(r.interval_days);
        q.addBindValue(r.repetitions);
        q.addBindValue(r.next_review);
        ok = q.exec();
    }
    if (!ok) {
        status = QStringLiteral("生词本写入失败：%1").arg(q.lastError().text());
        return false;
    }
    updateStatus();
    emit changed();
    return true;
}

bool WordBook::remove(const QString &word)
{
    if (!isOpen)
        return false;
    QSqlQuery q(connection(connectionName));
    if (!q.prepare(QStringLiteral("DELETE FROM words WHERE word = ? COLLATE NOCASE")))
        return false;
    q.addBindValue(word.trimmed());
    if (!q.exec())
        return false;
    QSqlQuery context(connection(connectionName));
    if (context.prepare(QStringLiteral("DELETE FROM word_contexts WHERE word = ? COLLATE NOCASE"))) {
        context.addBindValue(word.trimmed());
        context.exec();
    }
    updateStatus();
    emit changed();
    return true;
}

bool WordBook::setExamples(const QString &word, const QString &examples)
{
    return updateText(QStringLiteral("examples"), word, examples, true);
}

bool WordBook::setNote(const QString &word, const QString &note)
{
    return updateText(QStringLiteral("note"), word, note, false);
}

bool WordBook::updateText(const QString &column, const QString &word, const QString &value, bool onlyChangedRows)
{
    if (!isOpen)
        return false;
    QSqlQuery q(connection(connectionName));
    // The column is one of ours, never the caller's text; the values are bound.
    if (!q.prepare(QStringLiteral("UPDATE words SET %1 = ?, updated_at = ? WHERE word = ? COLLATE NOCASE").arg(column)))
        return false;
    q.addBindValue(value);
    q.addBindValue(now());
    q.addBindValue(word.trimmed());
    if (!q.exec() || (onlyChangedRows && q.numRowsAffected() < 1))
        return false;
    emit changed();
    return true;
}

bool WordBook::review(const QString &word, bool remembered)
{
    if (!isOpen)
        return false;
    const WordRecord stored = find(word);
    if (stored.word.isEmpty())
        return false;
    const WordRecord r = scheduleReview(stored, remembered, now());

    QSqlQuery q(connection(connectionName));
    if (!q.prepare(QString::fromLatin1(UpdateReview)))
        return false;
    q.addBindValue(r.review_count);
    q.addBindValue(r.last_reviewed);
    q.addBindValue(r.updated_at);
    q.addBindValue(r.ease);
    q.addBindValue(r.interval_days);
    q.addBindValue(r.repetitions);
    q.addBindValue(r.next_review);
    q.addBindValue(word.trimmed());
    if (!q.exec())
        return false;
    updateStatus();
    emit changed();
    return true;
}

QList<WordRecord> WordBook::addedSince(qint64 time) const
{
    if (!isOpen)
        return {};
    QSqlQuery q(connection(connectionName));
    q.setForwardOnly(true); // read once, front to back: no row cache
    if (!q.prepare(QStringLiteral("SELECT %1 FROM words WHERE created_at >= ? ORDER BY created_at ASC, word COLLATE NOCASE")
                       .arg(QLatin1String(Columns))))
        return {};
    q.addBindValue(time);
    if (!q.exec())
        return {};
    return readAll(q);
}

bool WordBook::setContext(const QString &word, const QString &context)
{
    const QString text = context.trimmed();
    if (!isOpen || word.trimmed().isEmpty() || text.isEmpty() || !contains(word))
        return false;
    QSqlQuery q(connection(connectionName));
    if (!q.prepare(QStringLiteral("INSERT INTO word_contexts(word, context, updated_at) VALUES(?, ?, ?) "
                                  "ON CONFLICT(word) DO UPDATE SET context = excluded.context, "
                                  "updated_at = excluded.updated_at")))
        return false;
    q.addBindValue(word.trimmed());
    q.addBindValue(text);
    q.addBindValue(now());
    return q.exec();
}

QString WordBook::contextOf(const QString &word) const
{
    if (!isOpen)
        return {};
    QSqlQuery q(connection(connectionName));
    if (!q.prepare(QStringLiteral("SELECT context FROM word_contexts WHERE word = ? COLLATE NOCASE LIMIT 1")))
        return {};
    q.addBindValue(word.trimmed());
    if (!q.exec() || !q.next())
        return {};
    return q.value(0).toString();
}

QHash<QString, QString> WordBook::contexts() const
{
    QHash<QString, QString> all;
    if (!isOpen)
        return all;
    QSqlQuery q(connection(connectionName));
    q.setForwardOnly(true); // read once, front to back: no row cache
    if (!q.exec(QStringLiteral("SELECT word, context FROM word_contexts")))
        return all;
    while (q.next())
        all.insert(wordKey(q.value(0).toString()), q.value(1).toString());
    return all;
}

qint64 WordBook::lastExportTime() const
{
    if (!isOpen)
        return 0;
    QSqlQuery q(connection(connectionName));
    if (!q.prepare(QStringLiteral("SELECT value FROM wordbook_meta WHERE key = ?")))
        return 0;
    q.addBindValue(QLatin1String(LastExportKey));
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

bool WordBook::setLastExportTime(qint64 time)
{
    if (!isOpen)
        return false;
    QSqlQuery q(connection(connectionName));
    if (!q.prepare(QStringLiteral("INSERT INTO wordbook_meta(key, value) VALUES(?, ?) "
                                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value")))
        return false;
    q.addBindValue(QLatin1String(LastExportKey));
    q.addBindValue(time);
    return q.exec();
}

QString WordBook::wordKey(const QString &word)
{
    QString key = word.trimmed();
    for (QChar &c : key) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return key;
}

} // namespace pelorin
