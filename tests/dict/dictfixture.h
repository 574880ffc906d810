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

// Damages an SQLite file the way a bad disk or a torn copy does, so that PRAGMA quick_check
// fails while the schema still reads: "table page" overwrites the cell count and pointers of the
// root page of `entries`, "free list" makes the header claim three free pages. Returns false when
// the file is not as expected.
bool damageDictionary(const QString &path, const QString &how);

} // namespace pelorin::test

namespace pelorin {
// How QCOMPARE prints an entry.
char *toString(const DictEntry &e);
}
