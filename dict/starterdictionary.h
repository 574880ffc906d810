#pragma once

#include "dict/cedictheadwords.h"

#include <QList>
#include <QString>

class QSqlDatabase;
struct sqlite3;

namespace pelorin {

// The starter dictionary: CC-CEDICT turned round into English headwords, written by the set-up
// when no dictionary exists yet. Its file has the importer's `entries` table and, beside it, the
// table pelorin_meta(key, value) whose "source" row says where it came from; an ECDICT import
// replaces the whole file, marker included.
inline const QString starterSource = QStringLiteral("CC-CEDICT");
inline const QString starterLicense =
    QStringLiteral("CC-CEDICT (MDBG, https://www.mdbg.net/chinese/dictionary?page=cc-cedict), CC BY-SA 4.0");

// Whether the open dictionary is the starter one. Any other file (an imported ECDICT, a copied
// database) has no such marker.
bool isStarterDictionary(QSqlDatabase &db);

// The last step on the new file before it is moved into place, with every row written and
// committed. Whatever else the file should carry is built here.
bool finishDictionaryFile(sqlite3 *db, QString *error);

struct StarterWriteResult
{
    enum Outcome { Written, Existing, Failed };
    Outcome outcome = Failed;
    QString error;      // when Failed
    qsizetype count = 0; // rows written
};

// Writes the rows to targetPath unless a file is there already, which is never touched. The rows
// go to a temporary file beside the target, which is flushed and then renamed to the target in
// a step that fails rather than replace a file that appeared meanwhile; on any failure nothing
// is left behind.
StarterWriteResult writeStarterDictionary(const QList<StarterRow> &rows, const QString &targetPath);

// Where writeStarterDictionary builds the file: a name of this process's own, so that two
// set-ups at once never write into one file; the first to finish puts its file in place.
QString starterTemporaryPath(const QString &targetPath);

} // namespace pelorin
