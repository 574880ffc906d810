/*
 * Builds, reads back and corrupts SQLite dictionary files for the dictionary tests through Qt's
 * SQL module. Each function opens its database under one shared connection name inside an inner
 * scope, closes it and removes the connection before returning, so the next call starts fresh.
 * damageDictionary asks SQLite for the page size and the root page of entries, then patches the
 * raw bytes with SQLite closed. toString lets QCOMPARE print DictEntry values.
 */
#include "tests/dict/dictfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace pelorin::test {

const QString importerLayout = QStringLiteral(
    "CREATE TABLE entries (  word TEXT NOT NULL COLLATE NOCASE,  phonetic TEXT,  translation TEXT,  "
    "definition TEXT,  pos TEXT,  exchange TEXT,  examples TEXT,  PRIMARY KEY (word))");

namespace {

const QString fixtureConnection = QStringLiteral("dict_fixture");

void drop()
{
    // Must run after the QSqlDatabase in the inner scope is destroyed, otherwise Qt warns that the
    // connection is still in use; hence the braces around each use.
    QSqlDatabase::removeDatabase(fixtureConnection);
}

} // namespace

bool writeDictionary(const QString &path, const QString &createSql, const QList<QVariantList> &rows)
{
    // Creates missing parent folders, such as models/dict for the test target.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fixtureConnection);
        db.setDatabaseName(path);
        if (!db.open())
            error = db.lastError().text();
        QSqlQuery q(db);
        if (error.isEmpty() && !q.exec(createSql))
            error = q.lastError().text();
        // All inserts share one transaction; once error is set the loop stops, but commit and
        // close still run.
        db.transaction();
        for (const QVariantList &values : rows) {
            if (!error.isEmpty())
                break;
            // One placeholder per value, so a three-value row gives INSERT INTO entries
            // VALUES(?,?,?); a row whose value count differs from the column count makes exec
            // fail.
            QStringList marks;
            for (qsizetype i = 0; i < values.size(); ++i)
                marks << QStringLiteral("?");
            q.prepare(QStringLiteral("INSERT INTO entries VALUES(%1)").arg(marks.join(',')));
            for (const QVariant &v : values)
                q.addBindValue(v);
            if (!q.exec())
                error = q.lastError().text();
        }
        db.commit();
        db.close();
    }
    drop();
    if (!error.isEmpty())
        qWarning("fixture dictionary %s: %s", qPrintable(path), qPrintable(error));
    return error.isEmpty();
}

QVariantList row(const QString &word, const QString &translation, const QString &phonetic,
                 const QString &examples)
{
    // Values follow importerLayout's column order; definition, pos and exchange stay empty.
    return {word, phonetic, translation, QString(), QString(), QString(), examples};
}

QList<DictEntry> readDictionary(const QString &path)
{
    QList<DictEntry> entries;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fixtureConnection);
        db.setDatabaseName(path);
        // Read-only, so a missing file fails to open rather than being created, and the list comes
        // back empty.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT word, phonetic, translation, definition, pos, exchange, examples "
                                  "FROM entries ORDER BY word"));
            while (q.next()) {
                entries << DictEntry{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                     q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                                     q.value(6).toString()};
            }
        }
        db.close();
    }
    drop();
    return entries;
}

bool damageDictionary(const QString &path, const QString &how)
{
    int pageSize = 0;
    int rootPage = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fixtureConnection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA page_size")) && q.next())
                pageSize = q.value(0).toInt();
            if (q.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'entries'")) && q.next())
                rootPage = q.value(0).toInt();
        }
        db.close();
    }
    drop();

    QByteArray bytes = readFile(path);
    // pageSize 0 means the file could not be read; page 1 holds the file header, so the root page
    // must be 2 or later and lie wholly inside the file.
    if (pageSize <= 0 || rootPage < 2 || bytes.size() < qsizetype(rootPage) * pageSize)
        return false;
    if (how == QLatin1String("table page")) {
        // From the page header's cell count on: the count and the cell pointers leave the page.
        const qsizetype page = qsizetype(rootPage - 1) * pageSize;
        bytes.replace(page + 3, 32, QByteArray(32, '\xFF'));
    } else if (how == QLatin1String("free list")) {
        // Bytes 36-39 of the header: the number of free pages, big-endian.
        bytes.replace(36, 4, QByteArray("\0\0\0\3", 4));
    } else {
        return false;
    }
    return writeFile(path, bytes);
}

} // namespace pelorin::test

char *pelorin::toString(const DictEntry &e)
{
    // left(80) keeps long words, translations and examples from flooding failure output.
    const QString text = QStringLiteral("{%1|%2|%3|%4|%5|%6|%7}")
                             .arg(e.word.left(80), e.phonetic, e.translation.left(80), e.definition, e.pos,
                                  e.exchange, e.examples.left(80));
    // QTest frees the returned string with delete[], which matches qstrdup.
    return qstrdup(text.toUtf8().constData());
}
