#include "dict/dictionaryimport.h"

#include "dict/diskflush.h"
#include "dict/ecdictimporter.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

namespace pelorin {

QString importTemporaryPath(const QString &targetPath)
{
    return targetPath + QStringLiteral(".importing");
}

bool replaceDictionaryFile(const QString &tempPath, const QString &targetPath, QString *error)
{
    // The new file failed to reach the disk (a disk error, a full disk): the dictionary is not
    // replaced, and the user is told why, not that a file is in use.
    QString reason;
    if (!flushFile(tempPath, &reason)) {
        if (error)
            *error = QStringLiteral("导入成功但无法写入：%1（%2）").arg(tempPath, reason);
        return false;
    }

    // The replacement swaps the directory entry in one step and never removes the old file first,
    // so a failure leaves the previous dictionary exactly as it was. Should the folder not reach
    // the disk after it, a power cut brings back the previous file, which is whole.
    if (replaceFile(tempPath, targetPath)) {
        flushFolder(QFileInfo(targetPath).absolutePath());
        return true;
    }

    const QFileInfo target(targetPath);
    const QString text = target.exists() || target.isSymLink()
        ? QStringLiteral("导入成功但无法替换旧词典（仍被占用）。临时文件：%1").arg(tempPath)
        : QStringLiteral("导入成功但无法写入：%1").arg(targetPath);
    if (error)
        *error = text;
    return false;
}

ImportOutcome completeImport(bool importerOk, const QString &importerMessage,
                             const QString &tempPath, const QString &targetPath)
{
    if (!importerOk) {
        QFile::remove(tempPath);
        return {false, importerMessage};
    }
    QString error;
    if (!replaceDictionaryFile(tempPath, targetPath, &error))
        return {false, error};
    return {true, QStringLiteral("%1\n路径：%2").arg(importerMessage, targetPath)};
}

QString importIntroText()
{
    return QStringLiteral("请选择 ECDICT 的 ecdict.csv（或含 entries 表的 .db）。\n下载：") + ecdictDownloadAddress
        + QStringLiteral("\n导入期间会短暂关闭当前词典，完成后自动重载。\n大文件可能需要数分钟，请耐心等待。");
}

QString importFileFilter()
{
    return QStringLiteral("ECDICT (*.csv *.db *.sqlite *.sqlite3);;CSV (*.csv);;SQLite (*.db *.sqlite);;所有文件 (*.*)");
}

DictionaryImport::DictionaryImport(QObject *parent) : QObject(parent) {}

DictionaryImport::~DictionaryImport()
{
    if (!worker)
        return;
    // Nobody is left to install the result: stop the conversion and drop what it wrote.
    worker->requestInterruption();
    worker->quit();
    worker->wait();
    delete importer;
    delete worker;
    QFile::remove(temp);
    tempLock.release();
}

void DictionaryImport::removeStaleTemporary(const QString &targetPath)
{
    removeUnclaimedImportFile(importTemporaryPath(targetPath));
}

bool DictionaryImport::start(const QString &sourcePath, const QString &targetPath)
{
    if (worker)
        return false;

    target = targetPath;
    temp = importTemporaryPath(targetPath);
    // Claimed before anything is written, and emptied of what a killed import left.
    QString error;
    if (!tempLock.acquire(temp, &error)) {
        emit finished(false, error);
        return true;
    }

    worker = new QThread;
    importer = new EcdictImporter;
    importer->moveToThread(worker);

    EcdictImporter *const job = importer;
    const QString out = temp;
    connect(worker, &QThread::started, job, [job, sourcePath, out] { job->importFile(sourcePath, out); });
    connect(job, &EcdictImporter::progress, this, &DictionaryImport::progress);
    connect(job, &EcdictImporter::finished, this, &DictionaryImport::onImporterFinished);
    connect(worker, &QThread::finished, job, &QObject::deleteLater);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    return true;
}

void DictionaryImport::onImporterFinished(bool ok, const QString &message)
{
    worker->quit();
    worker = nullptr;
    importer = nullptr;

    const ImportOutcome outcome = completeImport(ok, message, temp, target);
    // Before the owner reopens the dictionary: the file is in place or gone by now.
    tempLock.release();
    emit finished(outcome.ok, outcome.text);
}

} // namespace pelorin
