// Batch translation through the real window: files chosen in the dialog, the progress dialog,
// the summary, the *.zh.txt files and the history rows.
#include "store/termbase.h"
#include "tests/app/windowharness.h"
#include "tests/documents/documentfixtures.h"
#include "tests/support/modalanswers.h"
#include "tests/support/testenv.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <thread>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace pelorin;
using namespace pelorin::test;

namespace {

const QString answer = QStringLiteral("你");
const QString summaryHead = QStringLiteral("成功 %1 / %2 个文件。\n译文写入原文件旁的 *.zh.txt");

// A PDF whose pages hold only pictures of text, as a scanner makes them.
bool writeScannedPdf(const QString &path, const QStringList &pageTexts)
{
    QList<PdfPage> pages;
    for (const QString &text : pageTexts)
        pages.append({text, true});
    return writePdf(path, pages);
}

QString summaryOf(const ModalAnswers &answers)
{
    return answers.boxes.isEmpty() ? QString() : answers.boxes.last().text;
}

} // namespace

class TestWindowBatch : public QObject
{
    Q_OBJECT

    // A fresh folder per case: the file dialog keeps what it listed of a folder it has shown.
    std::unique_ptr<QTemporaryDir> files;

    QString file(const QString &name) const { return files->filePath(name); }

    // Runs the batch over the given files and returns the summary box's text.
    QString runBatch(WindowHarness &h, const QStringList &names)
    {
        QStringList paths;
        for (const QString &name : names)
            paths << file(name);
        ModalAnswers answers;
        ::runBatch(*h.window, paths, answers);
        if (!answers.allAnswered())
            qWarning() << "unanswered:" << answers.unexpected;
        lastDialogTitle = answers.fileDialogTitle;
        lastDialogFilters = answers.fileDialogFilters;
        lastSummaryTitle = answers.boxes.isEmpty() ? QString() : answers.boxes.last().title;
        return summaryOf(answers);
    }

    QString lastDialogTitle;
    QStringList lastDialogFilters;
    QString lastSummaryTitle;

private slots:
    void initTestCase()
    {
        // No system OCR in this process: the cases below decide themselves whether OCR is ready.
        qputenv("TESSDATA_PREFIX", QByteArray(testHome().toUtf8() + "/no-tessdata"));
    }

    void init()
    {
        QSettings().clear();
        QDir(userDataDir()).removeRecursively();
        files = std::make_unique<QTemporaryDir>();
    }

    void modelNotReady()
    {
        WindowHarness h;
        h.start();
        QVERIFY(h.waitForModel());
        ModalAnswers answers;
        answers.confirmBox();
        QMetaObject::invokeMethod(h.window.get(), "onBatchTranslate");
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.boxes.first().title, QStringLiteral("批量翻译"));
        QCOMPARE(answers.boxes.first().text, QStringLiteral("请等待翻译模型加载完成。"));
    }

    void mixedRunWithoutOcr()
    {
        QVERIFY(writeFile(file("a.txt"), "Hello world\n"));
        QVERIFY(writeFile(file("b.md"), " \n"));
        QVERIFY(writeScannedPdf(file("scan.pdf"), {"Scanned page"}));
        WindowHarness h("tiny.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        QVERIFY(h.waitForOcr());
        QVERIFY(h.statusMessages.contains("离线模式 · OCR unavailable"));

        const QString summary = runBatch(h, {"a.txt", "b.md", "scan.pdf"});
        QCOMPARE(lastDialogTitle, QStringLiteral("选择 TXT / Markdown / Word / PDF（本地翻译）"));
        QCOMPARE(lastDialogFilters.first(), QStringLiteral("文档 (*.txt *.md *.markdown *.docx *.pdf)"));
        QCOMPARE(lastSummaryTitle, QStringLiteral("批量翻译完成"));
        QCOMPARE(summary, summaryHead.arg(1).arg(3) + "\n\n未成功：\nb.md：文本为空\n"
                              "scan.pdf：未能抽出文字（可能是扫描版 PDF，可启用 OCR 回退）");
        QCOMPARE(QString::fromUtf8(readFile(file("a.txt.zh.txt"))), answer);
        QVERIFY(!QFile::exists(file("b.md.zh.txt")));
        QCOMPARE(h.historyRows(), QStringList{"0|[批量] a.txt|" + answer});
        QCOMPARE(readFile(file("a.txt")), QByteArray("Hello world\n")); // the source is untouched
    }

    void scannedPdfRecognisedWhenOcrIsReady()
    {
        QVERIFY(writeScannedPdf(file("scan.pdf"), {"First page", "Second page"}));
        WindowHarness h("tiny.gguf");
        h.withOcrModels();
        h.start();
        QVERIFY(h.waitForModel());
        QVERIFY(h.waitForOcr());
        QCOMPARE(runBatch(h, {"scan.pdf"}), summaryHead.arg(1).arg(1));
        // Both pages' text fits one request: one answer of the tiny model.
        QCOMPARE(QString::fromUtf8(readFile(file("scan.pdf.zh.txt"))), answer);
    }

    void namesAndExistingOutputs()
    {
#ifdef Q_OS_WIN
        QSKIP("symbolic links are a POSIX file system's; a Windows shortcut is a file");
#else
        QVERIFY(writeFile(file("notes.MD"), "# Notes\n\nSome text.\n"));
        QVERIFY(writeFile(file("notes.MD.zh.txt"), "old translation"));
        QVERIFY(writeFile(file("data.log"), "Any other extension is plain text.\n"));
        QVERIFY(writeFile(file("empty.txt"), ""));
        QVERIFY(writeFile(file("empty.txt.zh.txt"), "kept"));
        // An output name that is a link to someone else's file is not written through.
        QVERIFY(writeFile(file("elsewhere"), "not ours"));
        QVERIFY(writeFile(file("linked.txt"), "Hello\n"));
        QVERIFY(QFile::link(file("elsewhere"), file("linked.txt.zh.txt")));
        WindowHarness h("tiny.gguf");
        h.start();
        QVERIFY(h.waitForModel());

        const QString summary = runBatch(h, {"notes.MD", "data.log", "empty.txt", "linked.txt"});
        QCOMPARE(summary, summaryHead.arg(2).arg(4) + "\n\n未成功：\nempty.txt：文本为空\n"
                              "linked.txt：无法写入译文（linked.txt.zh.txt 是符号链接）");
        // Two paragraphs, one piece: the model's one answer replaces the old file.
        QCOMPARE(QString::fromUtf8(readFile(file("notes.MD.zh.txt"))), answer);
        QCOMPARE(QString::fromUtf8(readFile(file("data.log.zh.txt"))), answer);
        QCOMPARE(readFile(file("empty.txt.zh.txt")), QByteArray("kept")); // failed: the old output stays
        QCOMPARE(readFile(file("elsewhere")), QByteArray("not ours"));
        QCOMPARE(h.historyRows(), (QStringList{"0|[批量] data.log|" + answer, "0|[批量] notes.MD|" + answer}));
#endif
    }

    void tenFailuresListEight()
    {
        QStringList names;
        for (int i = 0; i < 10; ++i) {
            names << QStringLiteral("empty%1.txt").arg(i);
            QVERIFY(writeFile(file(names.last()), "\n"));
        }
        WindowHarness h("tiny.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        QStringList listed;
        for (int i = 0; i < 8; ++i)
            listed << QStringLiteral("empty%1.txt：文本为空").arg(i);
        QCOMPARE(runBatch(h, names), summaryHead.arg(0).arg(10) + "\n\n未成功：\n" + listed.join('\n'));
    }

    // Every piece is asked with the term base's entries for its own text: a glossary too long
    // for the model's context fails the file that uses the term, and only that one.
    void theGlossaryReachesThePrompt()
    {
        {
            TermBase terms;
            QVERIFY(terms.open(userDataDir() + "/termbase.db"));
            QVERIFY(terms.upsert({"API", QString(4200, QChar(u'接')), ""}));
        }
        QVERIFY(writeFile(file("api.txt"), "Set the API key.\n"));
        QVERIFY(writeFile(file("plain.txt"), "Set the key.\n"));
        WindowHarness h("tiny.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        QTRY_VERIFY(!h.statusLines().at(4).contains("等待"));
        QCOMPARE(runBatch(h, {"api.txt", "plain.txt"}),
                 summaryHead.arg(1).arg(2) + "\n\n未成功：\napi.txt：上下文长度不足，请缩短原文");
    }

    void cancelWhileAPdfIsRead()
    {
        QStringList pages;
        for (int i = 0; i < 30; ++i)
            pages << QStringLiteral("Page %1").arg(i + 1);
        QVERIFY(writeScannedPdf(file("long.pdf"), pages));
        QVERIFY(writeFile(file("later.txt"), "Never reached.\n"));
        WindowHarness h("tiny.gguf");
        h.withOcrModels();
        h.start();
        QVERIFY(h.waitForModel());
        QVERIFY(h.waitForOcr());

        // The cancel button, pressed once the third page is being recognised.
        QStringList labels;
        QTimer presser;
        connect(&presser, &QTimer::timeout, this, [&] {
            auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (!progress)
                return;
            labels << progress->labelText();
            if (progress->labelText() == "long.pdf · OCR 3/20")
                progress->cancel();
        });
        presser.start(1);
        const QString summary = runBatch(h, {"long.pdf", "later.txt"});
        presser.stop();
        QCOMPARE(summary, summaryHead.arg(0).arg(2) + "\n\n未成功：\nlong.pdf：已取消");
        QVERIFY2(labels.contains("long.pdf · 抽文本 1/30"), qPrintable(labels.join(" | ")));
        QCOMPARE(labels.last(), QStringLiteral("long.pdf · OCR 3/20"));
        QVERIFY(!QFile::exists(file("later.txt.zh.txt")));
        QVERIFY(h.historyRows().isEmpty());
    }

    // 「取消」 while a piece is being written stops the piece there: the file fails as cancelled
    // instead of running to the model's limit, and the run ends.
    void cancelWhileAPieceIsTranslated()
    {
        QVERIFY(writeFile(file("whole.txt"), "Hello world.\n"));
        QVERIFY(writeFile(file("long.txt"), "Hello world.\n"));
        QVERIFY(writeFile(file("later.txt"), "Never reached.\n"));
        WindowHarness h("tiny-endless.gguf");
        h.start();
        QVERIFY(h.waitForModel());

        // The same piece uncancelled runs to the model's limit: how long that takes here, now.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(runBatch(h, {"whole.txt"}).contains("whole.txt：译文超出模型单次生成上限，未完成"));
        const qint64 wholePiece = clock.elapsed();

        // The window handles events before the file, before its one piece and then only while
        // the piece is being written: the third time is inside the piece.
        int seen = 0;
        QElapsedTimer sinceCancel;
        QTimer presser;
        connect(&presser, &QTimer::timeout, this, [&] {
            auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (progress && progress->labelText() == "正在翻译：long.txt" && ++seen == 3) {
                progress->cancel();
                sinceCancel.start();
            }
        });
        presser.start(1);
        const QString summary = runBatch(h, {"long.txt", "later.txt"});
        const qint64 afterCancel = sinceCancel.elapsed();
        presser.stop();
        QCOMPARE(summary, summaryHead.arg(0).arg(2) + "\n\n未成功：\nlong.txt：已取消");
        // Stopped within the piece, not after the rest of it had been written.
        QVERIFY2(afterCancel * 2 < wholePiece, qPrintable(QStringLiteral("%1 ms after the cancel, %2 ms for a whole piece")
                                                              .arg(afterCancel).arg(wholePiece)));
        QVERIFY(!QFile::exists(file("long.txt.zh.txt")));
        QVERIFY(!QFile::exists(file("later.txt.zh.txt")));
        QVERIFY(h.historyRows().isEmpty());
    }

    // The window is busy with a file (here reading it: the file is a pipe that gives its text
    // only once the cancel button has been clicked) and the click waits in the queue: the run
    // acts on it at its next look, so that file writes nothing, is not counted, and the run ends.
    void cancelWhileAFileIsWorkedOn()
    {
#ifdef Q_OS_WIN
        QSKIP("a file that gives its text late is a FIFO, which Windows has not");
#else
        const QString slow = file("slow.txt");
        QVERIFY(::mkfifo(QFile::encodeName(slow).constData(), 0600) == 0);
        QVERIFY(writeFile(file("later.txt"), "Never reached.\n"));
        WindowHarness h("tiny.gguf");
        h.start();
        QVERIFY(h.waitForModel());

        std::atomic<bool> clicked{false};
        std::thread writer([&] {
            // Opens once the run is reading the pipe, and gives up should it never.
            int fd = -1;
            QDeadlineTimer deadline(120000);
            while ((fd = ::open(QFile::encodeName(slow).constData(), O_WRONLY | O_NONBLOCK)) < 0
                   && errno == ENXIO && !deadline.hasExpired())
                QThread::msleep(5);
            if (fd < 0)
                return;
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    if (auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()))
                        progress->findChild<QPushButton *>()->click();
                },
                Qt::QueuedConnection);
            clicked = true;
            const QByteArray text = "Hello world\n";
            [[maybe_unused]] const ssize_t written = ::write(fd, text.constData(), size_t(text.size()));
            ::close(fd);
        });
        const QString summary = runBatch(h, {"slow.txt", "later.txt"});
        writer.join();
        QVERIFY(clicked);
        QCOMPARE(summary, summaryHead.arg(0).arg(2) + "\n\n未成功：\nslow.txt：已取消");
        QVERIFY(!QFile::exists(file("slow.txt.zh.txt")));
        QVERIFY(!QFile::exists(file("later.txt.zh.txt")));
        QVERIFY(h.historyRows().isEmpty());
#endif
    }
};

PELORIN_TEST_MAIN(TestWindowBatch)
#include "tst_window_batch.moc"
