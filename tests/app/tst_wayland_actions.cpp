// Pelorin's actions from a sway key binding, as a sway user sets them up: the program runs in the
// headless sway session (started by sway, as the desktop user), a binding runs
// `pelorin --translate-selection` (and the others), wtype presses it while another client owns
// the primary selection, and the running Pelorin answers in its popup and records the answer.
#include "tests/support/testenv.h"
#include "tests/support/wayland/swayclients.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <functional>
#include <optional>

using namespace pelorin::test;

namespace {

const QString program = QStringLiteral(PELORIN_APP);

bool run(const QString &tool, const QStringList &args)
{
    const ProgramRun result = runProgram(tool, args, 10000);
    if (!result.finished || result.exitCode != 0)
        qWarning("%s %s: %s%s", qPrintable(tool), qPrintable(args.join(' ')), qPrintable(result.out),
                 qPrintable(result.err));
    return result.finished && result.exitCode == 0;
}

bool sway(const QString &command)
{
    return run(QStringLiteral("swaymsg"), {command});
}

// The desktop user's files.
QString desktopHome()
{
    return qEnvironmentVariable("PELORIN_SWAY_HOME");
}

QString historyFile()
{
    return desktopHome() + QStringLiteral("/.config/Pelorin/Pelorin/history.db");
}

// History rows as "kind|source", newest first.
QStringList historyRows()
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("actions_history"));
        db.setDatabaseName(historyFile());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(QStringLiteral("SELECT kind, source FROM history ORDER BY id DESC"), db);
            while (q.next())
                rows << QStringLiteral("%1|%2").arg(q.value(0).toString(), q.value(1).toString());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("actions_history"));
    return rows;
}

bool anyWindow(const std::function<bool(const QJsonObject &)> &matches)
{
    const QList<QJsonObject> windows = swayWindows();
    return std::any_of(windows.cbegin(), windows.cend(), matches);
}

bool isFloating(const QJsonObject &window)
{
    return window.value(QStringLiteral("type")).toString() == QLatin1String("floating_con");
}

bool isFocused(const QJsonObject &window)
{
    return window.value(QStringLiteral("focused")).toBool();
}

bool isFullScreen(const QJsonObject &window)
{
    return window.value(QStringLiteral("fullscreen_mode")).toInt() != 0;
}

// Presses the combination until the row appears (the first presses may come while the model
// still loads, and are answered with the loading text instead); the time from the last press to
// the answer, or nothing.
std::optional<qint64> pressUntilRecorded(const QStringList &wtypeArgs, const QString &row)
{
    QElapsedTimer total;
    total.start();
    while (!total.hasExpired(90000)) {
        QElapsedTimer sincePress;
        sincePress.start();
        if (!run(QStringLiteral("wtype"), wtypeArgs))
            return std::nullopt;
        if (QTest::qWaitFor([&] { return historyRows().contains(row); }, 15000))
            return sincePress.elapsed();
    }
    return std::nullopt;
}

const QStringList ctrlShift(char key)
{
    return {"-M", "ctrl", "-M", "shift", "-k", QString(QChar(key)), "-m", "shift", "-m", "ctrl"};
}

} // namespace

class TestWaylandActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!desktopHome().isEmpty(), "run inside tests/support/wayland/sway-session");
        // The tiny model where an installed Pelorin finds the user's models.
        const QString models = desktopHome() + QStringLiteral("/.local/share/Pelorin/models");
        QVERIFY(QDir().mkpath(models));
        QVERIFY(QFile::copy(QStringLiteral(PELORIN_TEST_GGUF_DIR "/tiny.gguf"), models + "/tiny.gguf"));
        QVERIFY(run(QStringLiteral("chown"), {"-R", qEnvironmentVariable("PELORIN_SWAY_USER") + ":", desktopHome()}));

        // As a sway config's `exec pelorin` starts it.
        QVERIFY(sway(QStringLiteral("exec %1").arg(program)));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(historyFile()), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!swayWindows().isEmpty(), 30000);
        QVERIFY(sway(QStringLiteral("bindsym ctrl+shift+t exec %1 --translate-selection").arg(program)));
        QVERIFY(sway(QStringLiteral("bindsym ctrl+shift+d exec %1 --lookup-selection").arg(program)));
        QVERIFY(sway(QStringLiteral("bindsym ctrl+shift+o exec %1 --capture-region").arg(program)));
    }
    void cleanupTestCase()
    {
        sway(QStringLiteral("exec %1 --quit").arg(program));
        QTRY_VERIFY_WITH_TIMEOUT(swayWindows().isEmpty(), 30000);
    }

    void translateSelectionFromAKeyBinding()
    {
        OfferedSelection selection;
        QVERIFY(selection.offer(QStringLiteral("Hello world"), true));
        const int rowsBefore = historyRows().size();
        const std::optional<qint64> took = pressUntilRecorded(ctrlShift('t'), QStringLiteral("0|Hello world"));
        QVERIFY2(took, "no translation recorded");
        QCOMPARE(historyRows().size(), rowsBefore + 1);
        // The answer is in the popup, which the compositor floats over the desktop.
        QTRY_VERIFY(anyWindow(isFloating));
        qInfo("from the key press to the popup's answer: %lld ms", *took);
    }

    void lookupSelectionFromAKeyBinding()
    {
        OfferedSelection selection;
        QVERIFY(selection.offer(QStringLiteral("apple"), true));
        const int rowsBefore = historyRows().size();
        const std::optional<qint64> took = pressUntilRecorded(ctrlShift('d'), QStringLiteral("1|apple"));
        QVERIFY2(took, "no lookup recorded");
        QCOMPARE(historyRows().size(), rowsBefore + 1);
        QTRY_VERIFY(anyWindow(isFloating));
        qInfo("from the key press to the popup's entry: %lld ms", *took);
    }

    void captureRegionFromAKeyBinding()
    {
        QVERIFY(run(QStringLiteral("wtype"), ctrlShift('o')));
        // The overlay over the screen, on the portal's picture (the drag itself, and the portal's
        // file removed: tst_window_wayland, where the portal and Pelorin are the same user).
        QTRY_VERIFY_WITH_TIMEOUT(anyWindow(isFullScreen), 30000);
        // The key goes to the focused window: wait until sway has given the overlay the keyboard
        // (a key pressed while the popup still has it would close the popup instead), and press
        // again if the overlay's surface took the focus only after sway reported it.
        QTRY_VERIFY_WITH_TIMEOUT(anyWindow([](const QJsonObject &w) { return isFullScreen(w) && isFocused(w); }), 10000);
        QVERIFY(QTest::qWaitFor([] {
            run(QStringLiteral("wtype"), {"-k", "Escape"});
            return QTest::qWaitFor([] { return !anyWindow(isFullScreen); }, 2000);
        }, 15000));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestWaylandActions)
#include "tst_wayland_actions.moc"
