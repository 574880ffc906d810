#pragma once

#include "store/export/wordnote.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace pelorin {

// An Anki text import file: the header lines that tell Anki the separator (tab), that fields
// are HTML, the note type, the deck, the column names and which columns hold the GUID and the
// tags; then one note per line. A field is quoted (with "" for a quote) when it holds a tab or
// would start a line with '#'.
QByteArray ankiTextFile(const QString &deckName, const QList<WordNote> &notes);

// RFC 4180 CSV for spreadsheets: a header row, plain-text fields, CRLF between records, and a
// field quoted when it holds a comma, a quote, a line break or space at either end.
QByteArray csvFile(const QList<WordNote> &notes);

// The column names both files use: the note's fields, then Tags and GUID.
QStringList exportColumnNames();

} // namespace pelorin
