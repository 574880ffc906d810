#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace pelorin {

// The ECDICT project's public page, where its ecdict.csv is downloaded. Named by the texts that
// send the user there.
inline const QString ecdictDownloadAddress = QStringLiteral("https://github.com/skywind3000/ECDICT");

// Builds a dictionary database (table `entries`) from an ECDICT CSV file or copies an SQLite file
// that already has `entries`, keeping the copy only when it passes checkDictionaryFile. One
// instance performs one import, synchronously in the thread that calls importFile (a one-shot
// worker thread in the window), and is then deleted. Its database connections live only inside
// importFile: the SQLite source is read through a Qt connection of its own name; the check of the
// copy and the CSV conversion go through SQLite's C API, the latter so that ECDICT's 800,000 rows
// go in as UTF-8 bytes without a detour through QString and QVariant.
class EcdictImporter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    // Rows written so far: every 10000, then the total.
    void progress(qlonglong imported);
    // Emitted exactly once per importFile.
    void finished(bool ok, const QString &message);

public Q_SLOTS:
    void importFile(const QString &sourcePath, const QString &outDbPath);

private:
    void copySqlite(const QString &sourcePath, const QString &outDbPath);
    void convertCsv(const QString &sourcePath, const QString &outDbPath);
};

// One physical CSV line split into fields: commas separate fields outside quotes, a quote opens
// or closes a quoted section anywhere, two quotes inside one stand for a quote. An unterminated
// quote runs to the end of the line; white space is kept.
QStringList splitCsvLine(const QString &line);

// Index of the header field equal to name (trimmed, any case; a byte-order mark in the first
// field is ignored), or -1.
int columnIndex(QStringList header, const QString &name);

// ECDICT's CSV writes a line break in a field as \n, a carriage return as \r and a backslash as
// \\; this turns exactly these three back. Any other backslash stays as it is.
QString decodeCsvEscapes(const QString &field);

// What a look at a finished dictionary file found: whether the lookup can rely on it (SQLite
// opens it, its quick check passes, `entries` has the columns the lookup reads) with its entry
// count, or the text that tells the user why not.
struct DictionaryFileCheck
{
    bool ok = false;
    qint64 count = 0;
    QString error;
};
DictionaryFileCheck checkDictionaryFile(const QString &path);

// Switches journaling and synchronous writes off on the new file and creates `entries`.
bool prepareImportDatabase(sqlite3 *db, QString *error);

// Closes and unregisters the connections of the SQLite copy.
void closeImportConnections(const QString &sourceConnection, const QString &copyConnection);

} // namespace pelorin
