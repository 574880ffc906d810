#pragma once

#include "dict/importfilelock.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QThread;

namespace pelorin {

class EcdictImporter;

// Where an import writes its database before it replaces the live one: beside the target, so
// the final rename stays within one file system.
QString importTemporaryPath(const QString &targetPath);

// Puts the finished temporary database in place of the live dictionary with a single rename,
// which replaces the target atomically: readers see the old file or the new one, never neither.
// The file is flushed to disk before the rename and its folder after it, so that a power cut
// leaves one of the two whole. When the flush or the rename fails the old file is untouched, the
// temporary file stays for the user, and *error (may be null) holds the text to show.
bool replaceDictionaryFile(const QString &tempPath, const QString &targetPath, QString *error);

// What the user is told once an import has ended.
struct ImportOutcome
{
    bool ok = false;
    QString text;
};

// The end of every import: after a successful conversion the temporary file replaces the target
// and the text adds the target's path; after a failed one the temporary file is deleted and the
// text is the importer's message. The caller then reopens the dictionary in every case.
ImportOutcome completeImport(bool importerOk, const QString &importerMessage,
                             const QString &tempPath, const QString &targetPath);

// The text of the box shown before the user picks a file, and the file dialog's filter.
QString importIntroText();
QString importFileFilter();

// One dictionary import at a time: runs an EcdictImporter on a one-shot thread into the
// temporary file beside the target and, on the owner's thread, completes it (replacement or
// clean-up) before reporting. The owner closes its dictionary before start() and reopens it on
// finished(). Destroying a running import stops the conversion, waits for the thread and
// removes the temporary file.
class DictionaryImport : public QObject
{
    Q_OBJECT

public:
    explicit DictionaryImport(QObject *parent = nullptr);
    ~DictionaryImport() override;

    bool isRunning() const { return worker != nullptr; }

    // Removes the temporary file beside targetPath that a killed import left behind (tens of
    // megabytes). A running import's file stays, whichever process runs it: the import holds a
    // lock on it (ImportFileLock).
    static void removeStaleTemporary(const QString &targetPath);

    // Imports sourcePath (ECDICT CSV, or SQLite with `entries`) to replace targetPath. Returns
    // false, starting nothing, while an import of this object runs; otherwise finished follows,
    // at once when another process is importing into the same temporary file.
    bool start(const QString &sourcePath, const QString &targetPath);

Q_SIGNALS:
    void progress(qlonglong imported);
    void finished(bool ok, const QString &text);

private:
    void onImporterFinished(bool ok, const QString &message);

    QThread *worker = nullptr;
    QPointer<EcdictImporter> importer;
    QString target;
    QString temp;
    ImportFileLock tempLock;
};

} // namespace pelorin
