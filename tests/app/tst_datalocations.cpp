#include "app/core/datalocations.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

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
        QDir(userModelsDir()).removeRecursively(); // the test home lives as long as the process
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

    // An installed program: /usr/bin/pelorin, the package's models in /usr/share/pelorin/models,
    // the user's in ~/.local/share/Pelorin/models.
    void installedProgramSearchesTheUsersFolderThenThePackages()
    {
        const QString usr = root->path() + "/usr";
        setApplicationDirForTesting(usr + "/bin");
        QDir().mkpath(usr + "/bin");
        const QString shipped = usr + "/share/pelorin/models";
        touch(shipped + "/ocr/ch_PP-OCRv4_det_infer.onnx");
        touch(shipped + "/dict/pelorin.db");
        const QString user = userModelsDir();
        QVERIFY2(user.startsWith(pelorin::test::testHome()), qPrintable(user));
        QVERIFY(user.endsWith("/Pelorin/models"));

        // Nothing of the user's yet: writes go to the user's folder, reads find the package's.
        QCOMPARE(installedModelsDir(), shipped);
        QCOMPARE(modelsDir(), user);
        QVERIFY(!QFileInfo::exists(usr + "/bin/models/dict"));
        QCOMPARE(ocrModelsDir(), shipped + "/ocr");
        QCOMPARE(dictionaryPath(), shipped + "/dict/pelorin.db");
        QCOMPARE(modelFilePath(), user + "/Hy-MT2-1.8B-Q4_K_M.gguf");

        // What the user drops in wins over what the package ships.
        touch(user + "/mine-Q6_K.gguf");
        touch(user + "/dict/pelorin.db");
        QCOMPARE(modelFilePath(), user + "/mine-Q6_K.gguf");
        QCOMPARE(dictionaryPath(), user + "/dict/pelorin.db");
        QCOMPARE(bundledDictionaryPath(), user + "/dict/pelorin.db");
    }

    void developmentTreeFindsTheUsersFolderLast()
    {
        touch(own() + "/ocr/ch_PP-OCRv4_det_infer.onnx");
        touch(userModelsDir() + "/Hy-MT2-1.8B-Q4_K_M.gguf");
        touch(userModelsDir() + "/pelorin.db");
        QCOMPARE(modelsDir(), own());
        QCOMPARE(modelFilePath(), userModelsDir() + "/Hy-MT2-1.8B-Q4_K_M.gguf");
        QCOMPARE(dictionaryPath(), userModelsDir() + "/pelorin.db");
        QCOMPARE(ocrModelsDir(), own() + "/ocr");

        // A model of the program's own folder comes first, whatever its name.
        touch(own() + "/tiny.gguf");
        QCOMPARE(modelFilePath(), own() + "/tiny.gguf");
        QCOMPARE(modelSearchFolders(), (QStringList{own(), userModelsDir()}));
    }

    void unusableUserFolderIsSkipped_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a file") << "file";
        QTest::newRow("a link loop") << "loop";
        QTest::newRow("a dangling link") << "dangling";
        QTest::newRow("unreadable") << "unreadable";
    }
    void unusableUserFolderIsSkipped()
    {
        QFETCH(QString, kind);
        const QString user = userModelsDir();
        QDir().mkpath(QFileInfo(user).absolutePath());
        if (kind == "file") {
            touch(user);
        } else if (kind == "loop") {
            QVERIFY(QFile::link(user + "-b", user));
            QVERIFY(QFile::link(user, user + "-b"));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(user + "-gone", user));
        } else {
            touch(user + "/Hy-MT2-1.8B-Q4_K_M.gguf");
            QFile::setPermissions(user, QFileDevice::WriteOwner);
        }
        touch(own() + "/dict/ecdict.db");

        const QString model = modelFilePath();
        const QString dictionary = dictionaryPath();
        const QString ocr = ocrModelsDir();
        const QStringList folders = modelSearchFolders();
        QFile::setPermissions(user, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::remove(user + "-b");
        QFile::remove(user);

        QCOMPARE(dictionary, own() + "/dict/ecdict.db");
        QCOMPARE(ocr, own() + "/ocr");
        if (kind == "unreadable" && QFileInfo(user).isReadable() && ::geteuid() == 0)
            return; // root reads any folder; for anyone else it is skipped like the rest
        QCOMPARE(folders, QStringList{own()});
        QCOMPARE(model, own() + "/Hy-MT2-1.8B-Q4_K_M.gguf");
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
