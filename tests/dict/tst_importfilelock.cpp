// An import's claim on its temporary file, as the system keeps it (flock on Linux, a byte-range
// lock on Windows): a second import and a clean-up leave a claimed file alone; once let go, the
// file is anybody's to remove.
#include "dict/importfilelock.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QTemporaryDir>

using namespace pelorin;

class TestImportFileLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void claimedFileIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pelorin.db.importing"));
        QVERIFY(pelorin::test::writeFile(path, "left by an earlier run"));

        ImportFileLock first;
        QString error;
        QVERIFY2(first.acquire(path, &error), qPrintable(error));
        QCOMPARE(QFile(path).size(), 0); // emptied for the new import

        ImportFileLock second;
        QVERIFY(!second.acquire(path, &error));
        QCOMPARE(error, QStringLiteral("另一个词典导入正在写入 %1，请等它结束后再导入。").arg(path));
        QVERIFY(!removeUnclaimedImportFile(path));
        QVERIFY(QFile::exists(path));

        // The import writes its file through a handle of its own meanwhile.
        QFile writer(path);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        QCOMPARE(writer.write("rows"), 4);
        writer.close();

        first.release();
        QVERIFY(removeUnclaimedImportFile(path));
        QVERIFY(!QFile::exists(path));
        QVERIFY(removeUnclaimedImportFile(path)); // nothing there is fine too
    }
};

PELORIN_TEST_GUILESS_MAIN(TestImportFileLock)
#include "tst_importfilelock.moc"
