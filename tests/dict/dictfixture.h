#pragma once

#include "dict/dicttypes.h"
#include "tests/support/testenv.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>

namespace pelorin::test {

// The layout the importer writes.
extern const QString importerLayout;

// Writes an SQLite file whose `entries` table is made by createSql and holds rows, each row one
// value per column. Returns false (with a test failure message) when SQLite refuses.
bool writeDictionary(const QString &path, const QString &createSql, const QList<QVariantList> &rows);

// Rows in the importer's layout.
QVariantList row(const QString &word, const QString &translation = {}, const QString &phonetic = {},
                 const QString &examples = {});

// Every row of `entries` in the file, ordered by word; NULL reads as empty.
QList<DictEntry> readDictionary(const QString &path);


} // namespace pelorin::test

namespace pelorin {
// How QCOMPARE prints an entry.
char *toString(const DictEntry &e);
}
