#include "dict/dictionaryimport.h"
#include "dict/ecdictimporter.h"
#include "dict/sqlitedictionary.h"
#include "tests/dict/dictfixture.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

namespace {

// One call of fsync while a test watches: the file it flushed, whether the temporary file
// still existed, and how many open handles of the process pointed at that file.
struct SyncCall
{
    QString path;
    bool tempExists = false;
    int handles = 0;
};

QMutex syncMutex;
QList<SyncCall> *watchedSyncs = nullptr;
QString watchedTemp;
// A flush of this file fails with this error, as on a failing or full disk.
QString failingSyncPath;
int failingSyncError = 0;

QString fdPath(int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

int handlesOn(const QString &path)
{
    int count = 0;
    QDirIterator it(QStringLiteral("/proc/self/fd"), QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        if (QFile::symLinkTarget(it.next()) == path)
            ++count;
    }
    return count;
}

} // namespace

// Every fsync of this test program, SQLite's and Qt's included, comes here first and is recorded
// while a test watches; the flush itself is the kernel's, unless a test makes it fail.
extern "C" int fsync(int fd)
{
    {
        QMutexLocker lock(&syncMutex);
        if (watchedSyncs) {
            const QString path = fdPath(fd);
            *watchedSyncs << SyncCall{path, QFileInfo::exists(watchedTemp), handlesOn(path)};
        }
        if (failingSyncError != 0 && fdPath(fd) == failingSyncPath) {
            errno = failingSyncError;
            return -1;
        }
    }
    return int(::syscall(SYS_fsync, fd));
}

using namespace pelorin;
using namespace pelorin::test;

namespace {

const QString cannotReplace = QStringLiteral("导入成功但无法替换旧词典（仍被占用）。临时文件：%1");

// Marks a file immutable for as long as the object lives. Nobody, root included, can then
// rename another file over it; file systems without the flag leave isSet() false.
class ImmutableFile
{
public:
    explicit ImmutableFile(const QString &path) : path(QFile::encodeName(path)) { set = change(true); }
    ~ImmutableFile()
    {
        if (set)
            change(false);
    }
    bool isSet() const { return set; }

private:
    bool change(bool on)
    {
        const int fd = ::open(path.constData(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QByteArray path;
    bool set = false;
};

QByteArray csvOf(int rows)
{
    QByteArray csv = "word,translation\n";
    for (int i = 0; i < rows; ++i)
        csv += "w" + QByteArray::number(i) + ",n. 词" + QByteArray::number(i) + "\n";
    return csv;
}

QString countStatus(int count)
{
    return QStringLiteral("词典已就绪 · %1 词条 · 支持倒查 · 本地 SQLite").arg(count);
}

} // namespace

class TestDictionaryImport : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString target;
    QString temp;

    QString path(const QString &name) const { return dir->filePath(name); }

    // The live dictionary, one word.
    bool writeOld() { return writeDictionary(target, importerLayout, {row("old", "旧")}); }
    // A finished import waiting beside it, two words.
    bool writeNew() { return writeDictionary(temp, importerLayout, {row("new", "新"), row("newer", "更新")}); }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        target = path("models/dict/pelorin.db");
        temp = importTemporaryPath(target);
        QCOMPARE(temp, target + ".importing");
    }

    void replacesLiveFile_data()
    {
        QTest::addColumn<bool>("previous");
        QTest::newRow("no previous dictionary") << false;
        QTest::newRow("previous dictionary open elsewhere") << true;
    }
    void replacesLiveFile()
    {
        QFETCH(bool, previous);
        QVERIFY(writeNew());
        SqliteDictionary holder;
        if (previous) {
            QVERIFY(writeOld());
            QVERIFY(holder.open(target));
        }

        const ImportOutcome outcome = completeImport(true, "已导入 2 词条 → " + temp, temp, target);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.text, "已导入 2 词条 → " + temp + "\n路径：" + target);
        QVERIFY(!QFileInfo::exists(temp));
        QCOMPARE(readDictionary(target).size(), 2);

        if (previous) {
            // A reader keeps the file it opened until it reopens.
            QVERIFY(holder.lookup("old").found);
            QVERIFY(holder.open(target));
            QCOMPARE(holder.statusText(), countStatus(2));
        }
    }

    // Whatever makes the replacement fail, the previous dictionary (or whatever else is in its
    // place) stays as it was, and so does a finished import; the message says what failed. The
    // targets here cannot be replaced by root either.
    void keepsPreviousWhenReplacementFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder in the target's place") << "folder" << cannotReplace;
        QTest::newRow("immutable previous dictionary") << "immutable" << cannotReplace;
        // Nothing holds the old file here: these are write failures, with the system's reason.
        const QString notWritten = QStringLiteral("导入成功但无法写入：%1（%2）");
        QTest::newRow("temporary file gone") << "no temp" << notWritten.arg("%1", qt_error_string(ENOENT));
        QTest::newRow("disk error while flushing") << "EIO" << notWritten.arg("%1", qt_error_string(EIO));
        QTest::newRow("disk full while flushing") << "ENOSPC" << notWritten.arg("%1", qt_error_string(ENOSPC));
    }
    void keepsPreviousWhenReplacementFails()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const bool folder = kind == "folder";
        if (kind != "no temp")
            QVERIFY(writeNew());
        const QByteArray imported = readFile(temp);
        if (folder)
            QVERIFY(writeFile(target + "/keep.txt", "kept"));
        else
            QVERIFY(writeOld());
        std::unique_ptr<ImmutableFile> lock;
        if (kind == "immutable") {
            lock = std::make_unique<ImmutableFile>(target);
            if (!lock->isSet())
                QSKIP("this file system or user cannot mark files immutable");
        }
        const QString kept = folder ? target + "/keep.txt" : target;
        const QByteArray before = readFile(kept);

        {
            QMutexLocker lock(&syncMutex);
            failingSyncPath = QFileInfo(temp).canonicalFilePath();
            failingSyncError = kind == "EIO" ? EIO : kind == "ENOSPC" ? ENOSPC : 0;
        }
        const ImportOutcome outcome = completeImport(true, "已导入 2 词条 → " + temp, temp, target);
        {
            QMutexLocker lock(&syncMutex);
            failingSyncError = 0;
        }
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.text, message.arg(temp));
        QCOMPARE(readFile(temp), imported);
        QCOMPARE(readFile(kept), before);
        if (!folder) {
            SqliteDictionary reopened;
            QVERIFY(reopened.open(target));
            QCOMPARE(reopened.statusText(), countStatus(1));
        }
    }

    void missingTargetFolder()
    {
        QVERIFY(writeNew());
        const QString gone = path("gone/pelorin.db");
        QString error;
        QVERIFY(!replaceDictionaryFile(temp, gone, &error));
        QCOMPARE(error, "导入成功但无法写入：" + gone);
        QVERIFY(QFileInfo::exists(temp));
    }

    void failedImportRemovesTemporaryFile()
    {
        QVERIFY(writeOld());
        QVERIFY(writeNew());
        const QByteArray before = readFile(target);
        const ImportOutcome outcome = completeImport(false, "CSV 为空", temp, target);
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.text, "CSV 为空");
        QVERIFY(!QFileInfo::exists(temp));
        QCOMPARE(readFile(target), before);
    }

    // The finished file reaches the disk before it replaces the dictionary, and the rename
    // reaches it after: a power cut leaves the old dictionary or the whole new one.
    void replacementIsFlushedToDisk()
    {
        QVERIFY(writeOld());
        const QString source = path("ecdict.csv");
        QVERIFY(writeFile(source, csvOf(3000)));
        EcdictImporter importer;
        QSignalSpy finished(&importer, &EcdictImporter::finished);
        importer.importFile(source, temp);
        QVERIFY(finished.first().at(0).toBool());

        QList<SyncCall> syncs;
        {
            QMutexLocker lock(&syncMutex);
            watchedSyncs = &syncs;
            watchedTemp = temp;
        }
        const ImportOutcome outcome = completeImport(true, finished.first().at(1).toString(), temp, target);
        {
            QMutexLocker lock(&syncMutex);
            watchedSyncs = nullptr;
        }
        QVERIFY(outcome.ok);

        const QString tempFile = QFileInfo(path("models/dict")).canonicalFilePath() + "/pelorin.db.importing";
        const QString folder = QFileInfo(path("models/dict")).canonicalFilePath();
        QStringList order;
        for (const SyncCall &call : syncs) {
            if (call.path == tempFile) {
                order << "file";
                QVERIFY(call.tempExists);
                QCOMPARE(call.handles, 1);   // only the flushing one: SQLite has let go of it
            } else if (call.path == folder) {
                order << "folder";
                QVERIFY(!call.tempExists);   // renamed already
            }
        }
        QCOMPARE(order, (QStringList{"file", "folder"}));

        SqliteDictionary installed;
        QVERIFY(installed.open(target));
        QCOMPARE(installed.statusText(), countStatus(3000));
        QCOMPARE(installed.lookup("w2999").entries.first().translation, "n. 词2999");
    }

    // A temporary file nobody writes is left by an import that was killed; the one of a running
    // import stays.
    void staleTemporaryFile()
    {
        QVERIFY(writeOld());
        DictionaryImport job;
        QVERIFY(writeFile(temp, QByteArray(4096, 'x')));
        job.removeStaleTemporary(target);
        QVERIFY(!QFileInfo::exists(temp));

        const QString source = path("large.csv");
        QVERIFY(writeFile(source, csvOf(200000)));
        QSignalSpy finished(&job, &DictionaryImport::finished);
        QVERIFY(job.start(source, target));
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(temp); }, 30000));
        QVERIFY(job.isRunning());
        job.removeStaleTemporary(target);
        QVERIFY(QFileInfo::exists(temp));

        QVERIFY(finished.wait(120000));
        QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));
        QCOMPARE(readDictionary(target).size(), 200000);
    }

    // Pelorin starting while pelorin-import-ecdict converts into the same temporary file: the
    // clean-up of killed imports leaves the running one's file alone, a second import is refused,
    // and the running one ends well. Once an import is killed its file is stale and goes.
    void startUpSparesAnImportOfAnotherProcess()
    {
        QVERIFY(writeOld());
        const QString source = path("large.csv");
        QVERIFY(writeFile(source, csvOf(400000)));
        QProcess tool;
        QByteArray said;
        const auto startConverting = [&] {
            said.clear();
            tool.start(PELORIN_IMPORT_TOOL, {source, target});
            // Its first progress line: it is writing the temporary file now.
            return QTest::qWaitFor([&] {
                said += tool.readAllStandardError();
                return said.contains("导入中…") || tool.state() == QProcess::NotRunning;
            }, 60000) && tool.state() == QProcess::Running;
        };
        QVERIFY2(startConverting(), said.constData());
        // Held still while the others look, so that it surely runs meanwhile.
        QVERIFY(::kill(pid_t(tool.processId()), SIGSTOP) == 0);
        QVERIFY2(QFileInfo::exists(temp), "the import ended before it could be held");

        DictionaryImport starting;
        starting.removeStaleTemporary(target);
        QVERIFY(QFileInfo::exists(temp));
        QSignalSpy finished(&starting, &DictionaryImport::finished);
        QVERIFY(starting.start(path("other.csv"), target));
        QCOMPARE(finished.size(), 1);
        QVERIFY(!finished.first().at(0).toBool());
        QCOMPARE(finished.first().at(1).toString(),
                 QStringLiteral("另一个词典导入正在写入 %1，请等它结束后再导入。").arg(temp));
        QVERIFY(!starting.isRunning());

        QVERIFY(::kill(pid_t(tool.processId()), SIGCONT) == 0);
        QVERIFY(tool.waitForFinished(120000));
        QCOMPARE(tool.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(temp));
        const auto installed = [&] {
            SqliteDictionary dictionary;
            return dictionary.open(target) ? dictionary.statusText() : QString();
        };
        QCOMPARE(installed(), countStatus(400000));

        // Killed halfway, it holds nothing any more.
        QVERIFY2(startConverting(), said.constData());
        tool.kill();
        QVERIFY(tool.waitForFinished(60000));
        QVERIFY(QFileInfo::exists(temp));
        starting.removeStaleTemporary(target);
        QVERIFY(!QFileInfo::exists(temp));
        QCOMPARE(installed(), countStatus(400000));
    }

    // The whole import as the window runs it: worker thread, progress, replacement of a live file
    // that a reader holds open, one import at a time.
    void importOnWorkerThread()
    {
        QVERIFY(writeOld());
        SqliteDictionary live;
        QVERIFY(live.open(target));
        const QString source = path("ecdict.csv");
        QVERIFY(writeFile(source, csvOf(25000)));
        // Left by a killed import; the new one starts afresh.
        QVERIFY(writeFile(temp, QByteArray(4096, 'x')));

        DictionaryImport job;
        QSignalSpy progress(&job, &DictionaryImport::progress);
        QSignalSpy finished(&job, &DictionaryImport::finished);
        QVERIFY(job.start(source, target));
        QVERIFY(job.isRunning());
        QVERIFY(!job.start(source, target));

        QVERIFY(finished.wait(120000));
        QCOMPARE(finished.size(), 1);
        QVERIFY(!job.isRunning());
        QVERIFY(finished.first().at(0).toBool());
        QCOMPARE(finished.first().at(1).toString(), "已导入 25000 词条 → " + temp + "\n路径：" + target);
        QList<qlonglong> counts;
        for (const QList<QVariant> &args : progress)
            counts << args.at(0).toLongLong();
        QCOMPARE(counts, (QList<qlonglong>{10000, 20000, 25000}));
        QVERIFY(!QFileInfo::exists(temp));

        QVERIFY(live.open(target));
        QCOMPARE(live.statusText(), countStatus(25000));
        QCOMPARE(live.lookup("w24999").entries.first().translation, "n. 词24999");

        // Done means free for the next one.
        QVERIFY(job.start(path("missing.csv"), target));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.last().at(1).toString(), "找不到源文件：" + path("missing.csv"));
        QCOMPARE(readDictionary(target).size(), 25000);
    }

    void failedImportOnWorkerThreadKeepsDictionary()
    {
        QVERIFY(writeOld());
        const QByteArray before = readFile(target);
        ImmutableFile lock(target);
        const QString source = path("header-only.csv");
        QVERIFY(writeFile(source, "word,translation\n"));

        DictionaryImport job;
        QSignalSpy finished(&job, &DictionaryImport::finished);
        QVERIFY(job.start(source, target));
        QVERIFY(finished.wait(30000));
        QVERIFY(!finished.first().at(0).toBool());
        QCOMPARE(finished.first().at(1).toString(),
                 "未导入任何词条（解析失败 0 行）。请确认文件是 UTF-8 的 ECDICT CSV。");
        QVERIFY(!QFileInfo::exists(temp));
        QCOMPARE(readFile(target), before);

        if (!lock.isSet())
            return;
        // A good import that cannot be put in place: previous dictionary intact, import kept.
        QVERIFY(writeFile(source, csvOf(3)));
        QVERIFY(job.start(source, target));
        QVERIFY(finished.wait(30000));
        QVERIFY(!finished.last().at(0).toBool());
        QCOMPARE(finished.last().at(1).toString(), cannotReplace.arg(temp));
        QCOMPARE(readFile(target), before);
        QCOMPARE(readDictionary(temp).size(), 3);
    }

    // Quitting during an import: the conversion stops, nothing replaces the live file and the
    // temporary file goes.
    void destroyedWhileRunning()
    {
        QVERIFY(writeOld());
        const QByteArray before = readFile(target);
        const QString source = path("large.csv");
        QVERIFY(writeFile(source, csvOf(200000)));
        {
            DictionaryImport job;
            QVERIFY(job.start(source, target));
            QTest::qWait(50);
        }
        QCOMPARE(readFile(target), before);
        QVERIFY(!QFileInfo::exists(temp));
    }

    // The command-line front end writes the same database as the window's import.
    void commandLine()
    {
        const QString source = path("cli.csv");
        QVERIFY(writeFile(source, "\xEF\xBB\xBFword,phonetic,translation,detail\n"
                                  "apple,ˈæpl,\"n. 苹果\\n苹果树\",\"{\"\"a\"\":1}\"\nApple,x,second,\n"
                                  "pear,peə,n. 梨,\n"));
        const QString inApp = path("inapp.db");
        EcdictImporter importer;
        importer.importFile(source, inApp);

        QVERIFY(writeOld());
        QProcess tool;
        tool.start(PELORIN_IMPORT_TOOL, {source, target});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()),
                 "已导入 2 词条 → " + temp + "\n路径：" + target + "\n");
        QCOMPARE(readDictionary(target), readDictionary(inApp));
        QCOMPARE(readDictionary(target).size(), 2);

        // A failing import leaves the dictionary in place and says why.
        const QByteArray before = readFile(target);
        QVERIFY(writeFile(source, "headword\nx\n"));
        tool.start(PELORIN_IMPORT_TOOL, {source, target});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY(QString::fromUtf8(tool.readAllStandardError()).startsWith("不是 ECDICT CSV"));
        QCOMPARE(readFile(target), before);
        QVERIFY(!QFileInfo::exists(temp));

        // A damaged SQLite file is refused with SQLite's reason; the dictionary stays.
        const QString torn = path("torn.db");
        QVERIFY(writeDictionary(torn, importerLayout, {row("torn", "坏")}));
        QVERIFY(damageDictionary(torn, "free list"));
        tool.start(PELORIN_IMPORT_TOOL, {torn, target});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(tool.readAllStandardError()),
                 "SQLite 词典已损坏，未导入：Main freelist: size is 0 but should be 3\n");
        QCOMPARE(readFile(target), before);
        QVERIFY(!QFileInfo::exists(temp));

        tool.start(PELORIN_IMPORT_TOOL, QStringList{});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 2);
    }
};

PELORIN_TEST_GUILESS_MAIN(TestDictionaryImport)
#include "tst_dictionaryimport.moc"
