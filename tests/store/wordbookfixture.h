#pragma once

#include "store/wordrecord.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>
#include <QVariant>

namespace pelorin::test {

// Runs statements on the file through a connection of its own, as another program (or an older
// version of ours) would, and closes it again. False (with a warning) at the first failing statement.
inline bool execOn(const QString &path, const QStringList &statements)
{
    const QString name = QStringLiteral("fixture");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString &statement : statements) {
            if (!ok)
                break;
            QSqlQuery q(db);
            ok = q.exec(statement);
            if (!ok)
                qWarning("%s: %s", qPrintable(statement), qPrintable(q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Every row of a query on the file, its values as text joined by '|' (NULL reads as empty).
inline QStringList rowsOn(const QString &path, const QString &statement)
{
    const QString name = QStringLiteral("fixture");
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(statement)) {
                while (q.next()) {
                    QStringList values;
                    for (int i = 0; i < q.record().count(); ++i)
                        values << q.value(i).toString();
                    rows << values.join(u'|');
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

} // namespace pelorin::test

namespace pelorin {

// Readable QCOMPARE failures for records.
inline char *toString(const WordRecord &r)
{
    return QTest::toString(QStringLiteral("{%1|%2|%3|%4|%5|note=%6|examples=%7|created=%8|updated=%9|"
                                          "count=%10|last=%11|ease=%12|interval=%13|reps=%14|next=%15}")
                               .arg(r.word, r.phonetic, r.translation, r.definition, r.pos, r.note,
                                    r.examples)
                               .arg(r.created_at)
                               .arg(r.updated_at)
                               .arg(r.review_count)
                               .arg(r.last_reviewed)
                               .arg(r.ease, 0, 'g', 17)
                               .arg(r.interval_days)
                               .arg(r.repetitions)
                               .arg(r.next_review));
}

} // namespace pelorin
