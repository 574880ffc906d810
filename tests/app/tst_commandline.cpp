#include "store/wordbook.h"
#include "tests/capture/soundoutput.h"
#include "tests/store/wordbookfixture.h"
#include "tests/support/testenv.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <QDir>
#include <QProcess>
#include <QTest>

// The installed program answers --help, --version and a wrong command line on a console: no
// display, no window, nothing started.
class TestCommandLine : public QObject
{
    Q_OBJECT

    static pelorin::test::ProgramRun run(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Opening a window would need this display, which is not there: the program would abort.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return pelorin::test::runProgram(QStringLiteral(PELORIN_EXECUTABLE), args, 20000, env);
    }

private Q_SLOTS:
    void answersWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected"); // a line the output must contain
        QTest::newRow("--version") << QStringList{"--version"} << "Pelorin 0.1.0-mvp";
        QTest::newRow("-v") << QStringList{"-v"} << "Pelorin 0.1.0-mvp";
        QTest::newRow("--help") << QStringList{"--help"} << "青笺 Pelorin：离线中英翻译与词典助手，常驻托盘，不联网。";
        QTest::newRow("-h") << QStringList{"-h"} << "-v, --version";
        QTest::newRow("Qt option before --version") << QStringList{"-platform", "offscreen", "--version"}
                                                     << "Pelorin 0.1.0-mvp";
    }
    void answersWithoutADisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        const pelorin::test::ProgramRun r = run(args);
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(expected), qPrintable(r.out));
        QVERIFY2(!r.err.contains("display"), qPrintable(r.err));
    }

    void helpNamesWhereModelsGo()
    {
        const pelorin::test::ProgramRun r = run({"--help"});
        // The child runs under the test home, whose XDG_DATA_HOME is ~/.local/share.
        QVERIFY2(r.out.contains("翻译模型与词典放在 ~/.local/share/Pelorin/models/（或程序旁的 models/）"),
                 qPrintable(r.out));
    }

    void helpListsTheActions()
    {
        const pelorin::test::ProgramRun r = run({"--help"});
        QVERIFY(r.finished && r.exitCode == 0);
        for (const char *line : {"--translate-selection", "划词翻译：翻译选中的文字，结果在浮窗中（同快捷键 Ctrl+Shift+T）",
                                 "--lookup-selection", "--capture-region", "--show", "--quit",
                                 "--translate <TEXT>", "翻译给出的文字，结果在浮窗中", "--lookup <WORD>", "--tray",
                                 "再次启动会把动作交给正在运行的青笺后退出（不带动作时显示它的窗口）"})
            QVERIFY2(r.out.contains(QString::fromUtf8(line)), line);
        // Qt's own options are accepted but not ours to describe.
        QVERIFY2(!r.out.contains("platform"), qPrintable(r.out));
    }

    // --help-all adds the display options, which only QApplication knows: it needs a display.
    void helpAllListsTheDisplayOptionsToo()
    {
        const pelorin::test::ProgramRun r = run({"-platform", "offscreen", "--help-all"});
        QVERIFY(r.finished && r.exitCode == 0);
        QVERIFY2(r.out.contains("--platform <platformName[:options]>") && r.out.contains("--translate-selection"),
                 qPrintable(r.out));
    }

    // A wrong command line: the reason and the usage on standard error, status 2, and nothing
    // started (no window would open without a display; no instance was claimed in the runtime
    // folder).
    void wrongCommandLineIsRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "未知的选项：--frobnicate";
        QTest::newRow("unknown short option") << QStringList{"-x"} << "未知的选项：-x";
        QTest::newRow("text missing") << QStringList{"--translate"} << "--translate 需要一段文字";
        QTest::newRow("word missing") << QStringList{"--show", "--lookup"} << "--lookup 需要一段文字";
        QTest::newRow("blank text") << QStringList{"--translate", " \n "} << "--translate 需要一段不为空的文字";
        QTest::newRow("empty word") << QStringList{"--lookup="} << "--lookup 需要一段不为空的文字";
        QTest::newRow("two actions") << QStringList{"--show", "--quit"} << "一次只能给出一个动作：--show、--quit";
        QTest::newRow("twice") << QStringList{"--lookup", "a", "--lookup", "b"} << "一次只能给出一个动作：--lookup、--lookup";
        QTest::newRow("tray and an action") << QStringList{"--tray", "--capture-region"}
                                            << "一次只能给出一个动作：--capture-region、--tray";
        QTest::newRow("an argument") << QStringList{"hello"} << "多余的参数：hello";
        // "--" ends the options: what follows is an argument, and the program takes none.
        QTest::newRow("after --") << QStringList{"--", "--version"} << "多余的参数：--version";
        QTest::newRow("export without a file") << QStringList{"--export-wordbook"} << "--export-wordbook 需要一段文字";
        QTest::newRow("export to an unknown format") << QStringList{"--export-wordbook", "words.doc"}
                                                     << "--export-wordbook 的文件须以 .apkg、.txt 或 .csv 结尾：words.doc";
        QTest::newRow("export and an action") << QStringList{"--export-wordbook", "w.apkg", "--show"}
                                              << "一次只能给出一个动作：--show、--export-wordbook";
        QTest::newRow("deck without export") << QStringList{"--deck", "English"} << "--deck 只能与 --export-wordbook 同用";
        QTest::newRow("audio without export") << QStringList{"--lookup", "a", "--audio"}
                                              << "--audio 只能与 --export-wordbook 同用";
        QTest::newRow("unknown choice of words") << QStringList{"--export-wordbook", "w.csv", "--words", "some"}
                                                 << "--words 只能是 all、due 或 new：some";
        QTest::newRow("empty deck") << QStringList{"--export-wordbook", "w.csv", "--deck", " "}
                                    << "--deck 需要一个不为空的牌组名";
    }
    void wrongCommandLineIsRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        const pelorin::test::ProgramRun r = run(args);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith(reason + "\n\n"), qPrintable(r.err));
        QVERIFY2(r.err.contains("--translate-selection"), qPrintable(r.err)); // the usage
        QVERIFY(r.out.isEmpty());
        QVERIFY(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    }

    // The word book goes to a file without a display, without a sound output and without the
    // running instance: the deck, the notes and each word's sound, a valid WAV file.
    void exportsTheWordBookOnTheConsole()
    {
        const QString dataDir = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Pelorin/Pelorin");
        {
            pelorin::WordBook book;
            QVERIFY(book.open(dataDir + QStringLiteral("/wordbook.db")));
            for (const char *word : {"serendipity", "苹果"}) {
                pelorin::WordRecord r;
                r.word = QString::fromUtf8(word);
                r.translation = QStringLiteral("释义");
                QVERIFY(book.upsert(r));
            }
        }
        // Stored an hour ago: the export below is then clearly later than both words.
        QVERIFY(pelorin::test::execOn(dataDir + QStringLiteral("/wordbook.db"),
                                      {QStringLiteral("UPDATE words SET created_at = created_at - 3600")}));
        pelorin::test::useSoundOutput(pelorin::test::noSoundOutput);
        const QString out = pelorin::test::testHome() + QStringLiteral("/export/words.apkg");
        QDir().mkpath(QFileInfo(out).absolutePath());
        const pelorin::test::ProgramRun r =
            run({"--export-wordbook", out, "--deck", "English::青笺", "--audio"});
        QVERIFY(r.finished);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("已导出 2 个生词：%1（含 2 个发音文件）\n").arg(out));
        QVERIFY(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));

        const QString unpacked = pelorin::test::testHome() + QStringLiteral("/export/unpacked");
        QDir().mkpath(unpacked);
        const auto untar = pelorin::test::runProgram(QStringLiteral("bsdtar"), {"-xf", out, "-C", unpacked});
        QVERIFY2(untar.finished && untar.exitCode == 0, qPrintable(untar.err));
        const QJsonObject media = QJsonDocument::fromJson(pelorin::test::readFile(unpacked + "/media")).object();
        QCOMPARE(media.size(), 2);
        for (auto it = media.begin(); it != media.end(); ++it) {
            QVERIFY(it.value().toString().startsWith("pelorin-") && it.value().toString().endsWith(".wav"));
            const QByteArray wav = pelorin::test::readFile(unpacked + "/" + it.key());
            QVERIFY2(wav.size() > 44 && wav.startsWith("RIFF") && wav.mid(8, 4) == "WAVE" &&
                         qFromLittleEndian<quint32>(wav.constData() + 40) == quint32(wav.size() - 44),
                     qPrintable(it.value().toString()));
        }
        QVERIFY(pelorin::test::readFile(unpacked + "/collection.anki2").startsWith("SQLite format 3"));

        // The word book remembers the export: nothing is new since, and nothing is written.
        const QString none = pelorin::test::testHome() + QStringLiteral("/export/new.csv");
        const pelorin::test::ProgramRun again = run({"--export-wordbook", none, "--words", "new"});
        QVERIFY(again.finished);
        QCOMPARE(again.exitCode, 1);
        QCOMPARE(again.err, QStringLiteral("没有可导出的生词：上次导出后没有新加入的生词\n"));
        QVERIFY(!QFile::exists(none));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
