// Nothing goes online: the window's flows run in this process, and the real program runs as a
// child, under the network guard (preloaded by CTest into this process and everything it starts,
// model check and bsdtar included). Any attempt at an internet or packet socket, or a connect
// anywhere but a unix socket, is refused and recorded in the guard's log, which must stay clean.
#include "store/termbase.h"
#include "tests/app/windowharness.h"
#include "tests/dict/dictfixture.h"
#include "tests/documents/documentfixtures.h"
#include "tests/ocr/renderedtext.h"
#include "tests/support/modalanswers.h"
#include "tests/support/testenv.h"

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <dlfcn.h>
#include <unistd.h>

using namespace pelorin;
using namespace pelorin::test;

namespace {

QString guardLogPath()
{
    return QString::fromLocal8Bit(qgetenv("PELORIN_NETGUARD_LOG"));
}

QString guardLog()
{
    return QString::fromUtf8(readFile(guardLogPath()));
}

// The processes that ran guarded, by executable file name.
QStringList guardedPrograms(const QString &log)
{
    QStringList names;
    static const QRegularExpression guarding(QStringLiteral("^pelorin-netguard: guarding pid=\\d+ exe=(\\S+)$"),
                                             QRegularExpression::MultilineOption);
    for (auto m = guarding.globalMatch(log); m.hasNext();)
        names << QFileInfo(m.next().captured(1)).fileName();
    return names;
}

// The term base dialog, importing csv through its button, then closed.
void importTerms(WindowHarness &h, const QString &csv)
{
    ModalAnswers answers;
    answers.handle([](QWidget *dialog) {
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("导入 CSV…"))
                QMetaObject::invokeMethod(b, &QPushButton::click, Qt::QueuedConnection);
    });
    answers.chooseFile(csv);
    answers.confirmBox();
    answers.handle([](QWidget *dialog) { dialog->close(); });
    QMetaObject::invokeMethod(h.window.get(), "onOpenTermBase");
    QVERIFY(answers.allAnswered());
    QCOMPARE(answers.boxes.value(0).text, QStringLiteral("术语已导入。当前共 2 条。"));
}

// The encrypted history export, from the tools menu's command.
void exportHistorySealed(WindowHarness &h, const QString &path)
{
    ModalAnswers answers;
    answers.answerBox(QMessageBox::Yes);
    answers.enterText(QStringLiteral("青笺-口令"));
    answers.chooseFile(path);
    QMetaObject::invokeMethod(h.window.get(), "onExportHistory");
    QVERIFY(answers.allAnswered());
    QCOMPARE(h.statusBarText(), "历史已导出：" + path);
    QVERIFY(readFile(path).startsWith("PNH1"));
}

} // namespace

class TestWindowOffline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Without the guard loaded this test proves nothing, so it fails instead.
    void initTestCase()
    {
        QVERIFY2(dlsym(RTLD_DEFAULT, "pelorin_netguard_active"),
                 "the network guard is not loaded: run this test through CTest");
        QVERIFY(!guardLogPath().isEmpty());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // What this process recorded before its first line ran counts too; each test then starts a
        // fresh log.
        const QString before = guardLog();
        QVERIFY2(!before.contains("VIOLATION pid=" + QString::number(QCoreApplication::applicationPid()) + ' '),
                 qPrintable(before));
    }

    void init() { QVERIFY(writeFile(guardLogPath(), QByteArray())); }

    // Every test ends with the guard's log free of refused attempts.
    void cleanup()
    {
        const QString log = guardLog();
        QVERIFY2(!log.contains("pelorin-netguard: VIOLATION"), qPrintable(log));
    }

    void everyFlowOfTheWindow()
    {
        QSettings().clear();
        WindowHarness h("tiny.gguf");
        h.withOcrModels();
        const QString dict = h.appDir.path() + "/models/dict/pelorin.db";
        QDir().mkpath(QFileInfo(dict).absolutePath());
        QVERIFY(writeDictionary(dict, importerLayout,
                                {row("apple", "n. 苹果", "ˈæpl", "An apple a day."), row("pear", "n. 梨")}));
        QTemporaryDir files;

        // Start-up: the model is tried by the model check child, then loaded.
        h.start();
        QVERIFY(h.waitForModel());
        QCOMPARE(h.statusLines().at(0), QStringLiteral("已就绪 · tiny.gguf · GPU层0 · 本地 llama.cpp · 默认不上网"));
        QVERIFY(h.waitForDictionary());
        QVERIFY(h.waitForOcr());
        QVERIFY2(h.statusMessages.contains("离线模式 · PaddleOCR PP-OCRv4 ONNX · det+cls+rec · 离线"),
                 qPrintable(h.statusMessages.join(" | ")));

        // Lookup, reverse lookup, examples, and the word into the word book.
        h.setMode(Mode::Dictionary);
        h.type("apple");
        h.clickPrimary();
        QCOMPARE(h.resultText(), QStringLiteral("apple  /ˈæpl/\n释义：n. 苹果\n例句：\nAn apple a day."));
        h.type("苹果");
        h.clickPrimary();
        QVERIFY2(h.resultText().startsWith("（中文倒查「苹果」）"), qPrintable(h.resultText()));
        h.type("apple");
        h.clickPrimary();
        h.w<QPushButton>("exampleButton")->click();
        QVERIFY(h.waitForStatusBar("例句已生成（本地模型）"));
        h.w<QPushButton>("addWordBookButton")->click();
        QCOMPARE(h.statusBarText(), QStringLiteral("已加入生词本：apple"));

        // A word book review.
        h.setMode(Mode::WordBook);
        h.clickPrimary();
        QCOMPARE(h.w<QListWidget>("wordBookList")->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("apple"));
        h.w<QPushButton>("rememberButton")->click();
        QCOMPARE(h.statusBarText(), QStringLiteral("记得了 · 已安排下次复习：apple"));

        // A typed translation.
        h.setMode(Mode::Translate);
        h.type("Hello world");
        h.clickPrimary();
        QVERIFY(h.waitForStatusBar("翻译完成（本地）"));

        exportHistorySealed(h, files.filePath("history.pelorinhist"));

        QVERIFY(writeFile(files.filePath("terms.csv"), "source,target\nAPI,应用程序接口\nkey,密钥\n"));
        importTerms(h, files.filePath("terms.csv"));
        QCOMPARE(h.statusLines().at(4), QStringLiteral("术语库：2 条"));

        // The OCR of a rendered screenshot, translated into the popup.
        handOverScreenshot(*h.window, renderText({QStringLiteral("你好世界")}, 40));
        QCOMPARE(h.statusBarText(), QStringLiteral("正在本地 OCR…"));
        QVERIFY(h.waitForStatusBar("翻译完成（本地）"));
        QCOMPARE(h.w<QPlainTextEdit>("sourceEdit")->toPlainText(), QStringLiteral("你好世界"));

        // A batch of a TXT, a PDF and a DOCX (read through bsdtar, a child).
        QVERIFY(writeFile(files.filePath("a.txt"), "Hello world\n"));
        QVERIFY(writePdf(files.filePath("b.pdf"), {{QStringLiteral("Hello from a PDF"), false}}));
        QVERIFY(makeDocx(files.filePath("c.docx"), documentXml(paragraph("Hello from Word"))));
        ModalAnswers batch;
        runBatch(*h.window, {files.filePath("a.txt"), files.filePath("b.pdf"), files.filePath("c.docx")}, batch);
        QVERIFY(batch.allAnswered());
        QCOMPARE(batch.boxes.value(0).text, QStringLiteral("成功 3 / 3 个文件。\n译文写入原文件旁的 *.zh.txt"));

        // The settings dialog, opened and accepted.
        ModalAnswers settings;
        settings.handle(editSettings([](SettingsDialog *) {}));
        QMetaObject::invokeMethod(h.window.get(), "onOpenSettings");
        QVERIFY(settings.allAnswered());

        // "彻底退出" ends the event loop.
        QVERIFY(runUntilQuit([&] { h.w<QPushButton>("quitButton")->click(); }));
        h.window.reset();

        const QStringList guarded = guardedPrograms(guardLog());
        QVERIFY2(guarded.contains("pelorin-modelcheck"), qPrintable(guarded.join(' ')));
        QVERIFY2(guarded.contains("bsdtar"), qPrintable(guarded.join(' ')));
    }

    // The program itself, started as a user starts it, from a program folder of its own (hard
    // links, so it finds its model check and models beside it) with a home of its own; and a
    // second start, which hands over to it.
    void theProgramItself_data()
    {
        QTest::addColumn<bool>("sessionBus");
        QTest::newRow("session bus") << true;
        QTest::newRow("no session bus") << false;
    }
    void theProgramItself()
    {
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("xdotool is needed to see the program's window");
        ProgramFolder folder(QFileInfo(guardLogPath()).absolutePath());
        for (const QString &program : {QStringLiteral(PELORIN_APP), QStringLiteral(PELORIN_MODELCHECK)})
            QVERIFY2(folder.addProgram(program), qPrintable(program));
        const QString bin = folder.bin();
        QVERIFY(QFile::copy(QStringLiteral(PELORIN_TEST_GGUF_DIR "/tiny.gguf"), bin + "/models/tiny.gguf"));
        QVERIFY(QFile::link(QStringLiteral(PELORIN_TEST_MODELS_DIR "/ocr"), bin + "/models/ocr"));
        QVERIFY(writeDictionary(bin + "/models/dict/pelorin.db", importerLayout, {row("apple", "n. 苹果")}));

        QProcessEnvironment env = folder.environment(); // the guard comes along
        QFETCH(bool, sessionBus);
        if (sessionBus)
            QVERIFY2(env.contains("DBUS_SESSION_BUS_ADDRESS"), "run through CTest: it gives the test a session bus");
        else
            env.remove("DBUS_SESSION_BUS_ADDRESS");

        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(bin + "/pelorin", {});
        QVERIFY(program.waitForStarted());
        const auto windowShown = [] {
            QProcess search;
            search.start("xdotool", {"search", "--onlyvisible", "--name", "青笺 Pelorin"});
            return search.waitForFinished() && search.exitCode() == 0;
        };
        // Shown, and through its start-up: the model has been tried by the model check.
        QVERIFY(QTest::qWaitFor(windowShown, 60000));
        QVERIFY(QTest::qWaitFor([] { return guardedPrograms(guardLog()).contains("pelorin-modelcheck"); }, 60000));
        // The model loads once its check has passed: give the rest of the start-up time to run.
        QTest::qWait(3000);
        QCOMPARE(program.state(), QProcess::Running);
        // A second start hands over to it, through the bus or the runtime folder's socket.
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(bin + "/pelorin", {"--show"});
        QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        program.terminate();
        QVERIFY(program.waitForFinished(30000));
        QVERIFY2(guardedPrograms(guardLog()).contains("pelorin"), qPrintable(guardLog()));
    }
};

PELORIN_TEST_MAIN(TestWindowOffline)
#include "tst_window_offline.moc"
