#include "app/core/datalocations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace pelorin {

namespace {

const QString defaultModelName = QStringLiteral("Hy-MT2-1.8B-Q4_K_M.gguf");

QMutex overrideMutex;
QString applicationDirOverride;

bool isFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

// The first regular file of the folder matching one of the patterns, in directory order.
QString firstFileMatching(const QString &folder, const QStringList &patterns)
{
    const QFileInfoList files = QDir(folder).entryInfoList(patterns, QDir::Files, QDir::Unsorted);
    return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

QString firstExisting(const QString &folder, const QStringList &names)
{
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        if (isFile(path))
            return path;
    }
    return {};
}

} // namespace

void setApplicationDirForTesting(const QString &path)
{
    QMutexLocker lock(&overrideMutex);
    applicationDirOverride = path;
}

QString applicationDir()
{
    {
        QMutexLocker lock(&overrideMutex);
        if (!applicationDirOverride.isEmpty())
            return applicationDirOverride;
    }
    return QCoreApplication::applicationDirPath();
}

QString modelsDir()
{
    const QDir app(applicationDir());
    const QString own = app.filePath(QStringLiteral("models"));

    // The executable's own folder wins as soon as it holds something to load.
    if (isFile(QDir(own).filePath(QStringLiteral("ocr/ch_PP-OCRv4_det_infer.onnx")))
        || !firstFileMatching(own, {QStringLiteral("*.gguf")}).isEmpty())
        return own;

    // Otherwise a models folder of a development tree, then the executable's own.
    const QStringList candidates = {
        app.absoluteFilePath(QStringLiteral("../../../models")),
        app.absoluteFilePath(QStringLiteral("../../models")),
        QFileInfo(own).absoluteFilePath(),
    };
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (!info.isDir())
            continue;
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    }
    return own;
}

QString modelFilePath()
{
    const QString m = modelsDir();

    QString path = firstExisting(m, {QStringLiteral("Hy-MT2-1.8B-Q4_K_M.gguf"),
                                     QStringLiteral("Hy-MT2-1.8B-Q6_K.gguf"),
                                     QStringLiteral("Hy-MT2-1.8B-Q8_0.gguf")});
    if (!path.isEmpty())
        return path;

    path = firstFileMatching(m, {QStringLiteral("*Q4_K_M*.gguf"), QStringLiteral("*Q6_K*.gguf"),
                                 QStringLiteral("*Q8_0*.gguf")});
    if (!path.isEmpty())
        return path;

    // STQ quantisations only when nothing the bundled llama.cpp surely loads is present.
    path = firstExisting(m, {QStringLiteral("Hy-MT2-1.8B-1.25Bit.gguf"),
                             QStringLiteral("Hy-MT2-1.8B-1.25bit.gguf"),
                             QStringLiteral("Hy-MT2-1.8B-2Bit.gguf")});
    if (!path.isEmpty())
        return path;

    path = firstFileMatching(m, {QStringLiteral("*.gguf")});
    if (!path.isEmpty())
        return path;

    return QDir(m).filePath(defaultModelName);
}

QString bundledDictionaryPath()
{
    const QString folder = QDir(modelsDir()).filePath(QStringLiteral("dict"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("pelorin.db"));
}

QString dictionaryPath()
{
    const QString bundled = bundledDictionaryPath();
    if (QFileInfo::exists(bundled))
        return bundled;
    const QDir m(modelsDir());
    for (const QString &name : {QStringLiteral("pelorin.db"), QStringLiteral("dict/ecdict.db")}) {
        if (QFileInfo::exists(m.filePath(name)))
            return m.filePath(name);
    }
    return bundled;
}

QString userDataDir()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(path);
    return path;
}

} // namespace pelorin
