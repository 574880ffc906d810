#include "tests/support/testenv.h"

#include <QProcess>
#include <QTest>

// The installed program answers --help and --version on a console: no display, no window.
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

    void optionAfterDoubleDashIsNotAnswered()
    {
        // "--" ends the options: the program would start, which needs the display that is missing.
        const pelorin::test::ProgramRun r = run({"--", "--version"});
        QVERIFY(r.exitCode != 0 || !r.finished);
        QVERIFY(!r.out.contains("Pelorin 0.1.0-mvp"));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
