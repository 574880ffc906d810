#include "app/core/datalocations.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace pelorin;

namespace {

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

} // namespace

// The executable sits in <root>/a/b/app; its own models folder is <root>/a/b/app/models.
class TestDataLocations : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    QString appDir;
    QString own() const { return appDir + "/models"; }

private Q_SLOTS:
    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        appDir = root->path() + "/a/b/app";
        QDir().mkpath(appDir);
        setApplicationDirForTesting(appDir);
    }
    void cleanup() { setApplicationDirForTesting({}); }

    void modelChoice_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("Q4_K_M before Q6_K")
            << QStringList{"Hy-MT2-1.8B-Q6_K.gguf", "Hy-MT2-1.8B-Q4_K_M.gguf"} << "Hy-MT2-1.8B-Q4_K_M.gguf";
        QTest::newRow("Q6_K before Q8_0")
            << QStringList{"Hy-MT2-1.8B-Q8_0.gguf", "Hy-MT2-1.8B-Q6_K.gguf"} << "Hy-MT2-1.8B-Q6_K.gguf";
        QTest::newRow("custom Q8_0 name") << QStringList{"custom-Q8_0-model.gguf"} << "custom-Q8_0-model.gguf";
        QTest::newRow("quantised name before STQ")
            << QStringList{"Hy-MT2-1.8B-2Bit.gguf", "mine-Q6_K.gguf"} << "mine-Q6_K.gguf";
        QTest::newRow("only 2Bit") << QStringList{"Hy-MT2-1.8B-2Bit.gguf"} << "Hy-MT2-1.8B-2Bit.gguf";
        QTest::newRow("1.25Bit before 2Bit")
            << QStringList{"Hy-MT2-1.8B-2Bit.gguf", "Hy-MT2-1.8B-1.25Bit.gguf"} << "Hy-MT2-1.8B-1.25Bit.gguf";
        QTest::newRow("STQ before any gguf")
            << QStringList{"aaa.gguf", "Hy-MT2-1.8B-2Bit.gguf"} << "Hy-MT2-1.8B-2Bit.gguf";
        QTest::newRow("any gguf") << QStringList{"tiny.gguf", "notes.txt"} << "tiny.gguf";
        QTest::newRow("nothing") << QStringList{"notes.txt"} << "Hy-MT2-1.8B-Q4_K_M.gguf";
    }
    void modelChoice()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, chosen);
        for (const QString &f : files)
            touch(own() + "/" + f);
        QCOMPARE(modelsDir(), own());
        const QString path = modelFilePath();
        QCOMPARE(QFileInfo(path).fileName(), chosen);
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(own()).absoluteFilePath());
    }

    void noModelAnywhere()
    {
        QVERIFY(modelFilePath().endsWith("/Hy-MT2-1.8B-Q4_K_M.gguf"));
        QVERIFY(!QFileInfo::exists(modelFilePath()));
        QCOMPARE(modelsDir(), own());
    }

    void modelsFolderOrder_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected"); // relative to the root
        QTest::newRow("own folder with a gguf wins")
            << QStringList{"models", "a/models"} << QStringList{"a/b/app/models/x.gguf"} << "a/b/app/models";
        QTest::newRow("own folder with the OCR model wins")
            << QStringList{"models"} << QStringList{"a/b/app/models/ocr/ch_PP-OCRv4_det_infer.onnx"}
            << "a/b/app/models";
        QTest::newRow("../../../models before ../../models")
            << QStringList{"models", "a/models", "a/b/app/models"} << QStringList{} << "models";
        QTest::newRow("../../models before own")
            << QStringList{"a/models", "a/b/app/models"} << QStringList{} << "a/models";
        QTest::newRow("own empty folder") << QStringList{"a/b/app/models"} << QStringList{} << "a/b/app/models";
        QTest::newRow("none exists") << QStringList{} << QStringList{} << "a/b/app/models";
    }
    void modelsFolderOrder()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        for (const QString &d : folders)
            QDir().mkpath(root->path() + "/" + d);
        for (const QString &f : files)
            touch(root->path() + "/" + f);
        const QString canonicalRoot = QFileInfo(root->path()).canonicalFilePath();
        const QString got = modelsDir();
        QVERIFY2(got == root->path() + "/" + expected || got == canonicalRoot + "/" + expected, qPrintable(got));
        QVERIFY(!got.contains(".."));
    }

    void modelsFolderThatIsAFile()
    {
        touch(own());
        QCOMPARE(modelsDir(), own());
        QCOMPARE(modelFilePath(), own() + "/Hy-MT2-1.8B-Q4_K_M.gguf");
    }

    void unreadableModelsFolder()
    {
        touch(own() + "/Hy-MT2-1.8B-Q6_K.gguf");
        QFile::setPermissions(own(), QFileDevice::WriteOwner);
        const QString path = modelFilePath(); // root still reads it; anyone else gets the default name
        QFile::setPermissions(own(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(path.endsWith(".gguf"));
    }

    void dictionarySearch()
    {
        QDir().mkpath(own());
        const QString bundled = own() + "/dict/pelorin.db";
        QCOMPARE(bundledDictionaryPath(), bundled);
        QVERIFY(QFileInfo(own() + "/dict").isDir());
        QCOMPARE(dictionaryPath(), bundled); // nothing exists: the bundled path

        touch(own() + "/dict/ecdict.db");
        QCOMPARE(dictionaryPath(), own() + "/dict/ecdict.db");
        touch(own() + "/pelorin.db");
        QCOMPARE(dictionaryPath(), own() + "/pelorin.db");
        touch(bundled);
        QCOMPARE(dictionaryPath(), bundled);
    }

    void userDataIsCreatedUnderTheTestHome()
    {
        const QString dir = userDataDir();
        QVERIFY(QFileInfo(dir).isDir());
        QVERIFY2(dir.startsWith(pelorin::test::testHome()), qPrintable(dir));
        QVERIFY(dir.endsWith("Pelorin/Pelorin"));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestDataLocations)
#include "tst_datalocations.moc"
