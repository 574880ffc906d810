#include "app/core/datalocations.h"
#include "translate/hymtengine.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace pelorin;

// Backend libraries are loaded from the program's folder, never from the working directory.
class TestLlamaBackends : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyTrustedFoldersAreSearched()
    {
        QTemporaryDir appDir;
        QTemporaryDir workDir;
        const QString trusted = appDir.filePath("libggml-rpc.so");
        const QString planted = workDir.filePath("libggml-blas.so");
        QVERIFY(QFile::copy(PELORIN_PLANTED_BACKEND, trusted));
        QVERIFY(QFile::copy(PELORIN_PLANTED_BACKEND, planted));

        setApplicationDirForTesting(appDir.path());
        const QString startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(workDir.path()));

        HyMtEngine engine;   // the library starts at the first load of the process
        const bool loaded = engine.loadModel(PELORIN_TEST_GGUF_DIR "/tiny.gguf");
        QDir::setCurrent(startDir);
        setApplicationDirForTesting({});

        QVERIFY(loaded);
        const QString seen = qEnvironmentVariable("PELORIN_PLANTED_LOADED");
        QVERIFY2(seen.contains(QFileInfo(trusted).canonicalFilePath()), qPrintable(seen));
        QVERIFY2(!seen.contains(workDir.path()), qPrintable(seen));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestLlamaBackends)
#include "tst_llamabackends.moc"
