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

// A folder whose entries can be listed and opened; stat() fails on a link loop, so that is
// not a folder either.
bool isSearchableFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isReadable() && info.isExecutable();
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
    // An installed program cannot write beside its executable (/usr/bin): the user's own folder
    // takes the place of the executable's, so the window creates it and imports land there.
    if (QFileInfo(installedModelsDir()).isDir())
        return userModelsDir();
    return own;
}

QString installedModelsDir()
{
    return QDir::cleanPath(QDir(applicationDir()).absoluteFilePath(QStringLiteral("../share/pelorin/models")));
}

QString userModelsDir()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(data + QStringLiteral("/Pelorin/models"));
}

QString userModelsDirForDisplay()
{
    const QString home = QDir::homePath();
    const QString folder = userModelsDir();
    if (home != QStringLiteral("/") && folder.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + folder.mid(home.size());
    return folder;
}

QStringList modelSearchFolders()
{
    QStringList folders;
    QStringList seen;
    for (const QString &folder : {modelsDir(), installedModelsDir(), userModelsDir()}) {
        if (!isSearchableFolder(folder))
            continue;
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (seen.contains(canonical))
            continue;
        seen << canonical;
        folders << folder;
    }
    return folders;
}

QString ocrModelsDir()
{
    for (const QString &folder : modelSearchFolders()) {
        const QString ocr = QDir(folder).filePath(QStringLiteral("ocr"));
        if (isFile(QDir(ocr).filePath(QStringLiteral("ch_PP-OCRv4_det_infer.onnx"))))
            return ocr;
    }
    return QDir(modelsDir()).filePath(QStringLiteral("ocr"));
}

namespace {

// The model file of one folder, by the naming rules, or an empty string.
QString modelFileIn(const QString &m)
{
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

    return firstFileMatching(m, {QStringLiteral("*.gguf")});
}

// A dictionary file of one folder under the names the program recognises, or an empty string.
QString dictionaryFileIn(const QString &m)
{
    for (const QString &name : {QStringLiteral("dict/pelorin.db"), QStringLiteral("pelorin.db"),
                                QStringLiteral("dict/ecdict.db")}) {
        if (QFileInfo::exists(QDir(m).filePath(name)))
            return QDir(m).filePath(name);
    }
    return {};
}

} // namespace

// The folders are searched one after another; within a folder the naming rules decide, so a
// model in an earlier folder wins over a better-named one in a later folder.
QString modelFilePath()
{
    for (const QString &folder : modelSearchFolders()) {
        if (const QString path = modelFileIn(folder); !path.isEmpty())
            return path;
    }
    return QDir(modelsDir()).filePath(defaultModelName);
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
    // Then the other names, and the user's folder and the package's after modelsDir().
    for (const QString &folder : modelSearchFolders()) {
        if (const QString path = dictionaryFileIn(folder); !path.isEmpty())
            return path;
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
