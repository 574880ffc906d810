// One running Pelorin. The real program is the later start, and the running instance where one
// has to be killed; the test process holds the instance where it watches what arrives. Every
// check runs over the session bus (a private one, from dbus-run-session) and, with no session
// bus at all, over the lock file and the local socket in the runtime folder.

#include "app/core/appid.h"
#include "app/instance/platform/instancechannel.h"
#include "tests/app/programfolder.h"
#include "tests/dict/dictfixture.h"
#include "tests/support/testenv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace pelorin;
using namespace pelorin::test;
using pelorin::platform::InstanceChannel;

namespace pelorin {
char *toString(const AppAction &action)
{
    return QTest::toString(QStringLiteral("%1(%2)").arg(QLatin1String(appActionName(action.kind).method), action.text));
}
} // namespace pelorin

namespace {

// Whether some process holds the lock file now.
bool lockTaken(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return taken;
}

QDBusMessage actionCall(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(appId(), appObjectPath(), appId(), method);
    call.setArguments(arguments);
    return call;
}

// Calls on the bus while this process goes on answering calls of its own.
QDBusMessage callAndWait(const QDBusMessage &call, int timeoutMs = 60000)
{
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, timeoutMs);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, timeoutMs + 1000))
        return QDBusMessage::createError(QStringLiteral("test.Timeout"), QStringLiteral("no answer"));
    return pending.reply();
}

} // namespace

class TestInstance : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramFolder> folder;

    QString runtime() const { return folder->home() + "/runtime"; }

    QProcessEnvironment environment(bool bus) const
    {
        QProcessEnvironment env = folder->environment();
        if (!bus)
            env.remove("DBUS_SESSION_BUS_ADDRESS");
        return env;
    }

    std::unique_ptr<InstanceChannel> channel(bool bus, const QString &name = QStringLiteral("test-instance")) const
    {
        return bus ? platform::createDBusInstanceChannel(name) : platform::createLocalSocketInstanceChannel(runtime());
    }

    // Some process is the running instance and can be reached.
    bool held(bool bus) const
    {
        if (bus)
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(appId());
        return lockTaken(runtime() + '/' + appId() + ".lock") && QFile::exists(runtime() + '/' + appId() + ".socket");
    }

    // The environment of a start from a script or an ssh session: no display of any kind.
    QProcessEnvironment withoutDisplay(bool bus) const
    {
        QProcessEnvironment env = environment(bus);
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        return env;
    }

    // A later start of the program, waited for while this process answers it.
    ProgramRun startLater(const QStringList &args, bool bus) const { return startLater(args, environment(bus)); }
    ProgramRun startLater(const QStringList &args, const QProcessEnvironment &env) const
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(folder->program(), args);
        ProgramRun run;
        run.finished = p.waitForStarted() && QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000)
                       && p.exitStatus() == QProcess::NormalExit;
        if (run.finished)
            run.exitCode = p.exitCode();
        run.err = QString::fromUtf8(p.readAllStandardError());
        return run;
    }

    static void addBackendRows()
    {
        QTest::addColumn<bool>("bus");
        QTest::newRow("session bus") << true;
        QTest::newRow("no session bus") << false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run through CTest: it gives the test a session bus");
        folder = std::make_unique<ProgramFolder>(QStringLiteral(PELORIN_TEST_SCRATCH));
        QVERIFY(folder->addProgram(QStringLiteral(PELORIN_APP)));
        QVERIFY(writeDictionary(folder->bin() + "/models/dict/pelorin.db", importerLayout, {row("apple", "n. 苹果")}));
    }

    void cleanup()
    {
        // A program the bus started for a failed test ends with it.
        const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(appId());
        if (pid.isValid() && pid.value() != uint(QCoreApplication::applicationPid()))
            ::kill(pid_t(pid.value()), SIGKILL);
        QFile::remove(folder->historyDb());
    }

    void onlyOneHoldsTheClaim_data() { addBackendRows(); }
    void onlyOneHoldsTheClaim()
    {
        QFETCH(bool, bus);
        std::unique_ptr<InstanceChannel> first = channel(bus, "first");
        std::unique_ptr<InstanceChannel> second = channel(bus, "second");
        QVERIFY(first && second);
        QCOMPARE(first->claim(), InstanceChannel::Claim::Owned);
        QCOMPARE(second->claim(), InstanceChannel::Claim::HeldByAnother);
        QCOMPARE(second->claim(), InstanceChannel::Claim::HeldByAnother);
        first.reset();
        QVERIFY(QTest::qWaitFor([&] { return second->claim() == InstanceChannel::Claim::Owned; }, 10000));
    }

    // Each of the program's actions, given to a later start, arrives once at the running
    // instance, its text as it was given; the later start ends with status 0.
    void laterStartHandsItsActionOver_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("method"); // empty: nothing arrives
        QTest::addColumn<QString>("text");
        for (const bool bus : {true, false}) {
            const char *via = bus ? "session bus" : "no session bus";
            auto add = [&](const char *name, const QStringList &args, const QString &method, const QString &text = {}) {
                QTest::addRow("%s: %s", via, name) << bus << args << method << text;
            };
            add("plain start", {}, "Show");
            add("--show", {"--show"}, "Show");
            add("--quit", {"--quit"}, "Quit");
            add("--translate-selection", {"--translate-selection"}, "TranslateSelection");
            add("--lookup-selection", {"--lookup-selection"}, "LookupSelection");
            add("--capture-region", {"--capture-region"}, "CaptureRegion");
            add("--translate", {"--translate", "Hello, world.\n第二行：青笺"}, "Translate", "Hello, world.\n第二行：青笺");
            add("--translate with a dash", {"--translate", "-v"}, "Translate", "-v");
            add("--lookup", {"--lookup=apple"}, "Lookup", "apple");
            add("--tray", {"--tray"}, QString());
        }
    }
    void laterStartHandsItsActionOver()
    {
        QFETCH(bool, bus);
        QFETCH(QStringList, args);
        QFETCH(QString, method);
        QFETCH(QString, text);
        const std::unique_ptr<InstanceChannel> owner = channel(bus);
        QCOMPARE(owner->claim(), InstanceChannel::Claim::Owned);
        QSignalSpy received(owner.get(), &InstanceChannel::actionReceived);

        const ProgramRun later = startLater(args, bus);
        QVERIFY2(later.finished && later.exitCode == 0, qPrintable(later.err));
        QVERIFY2(later.err.isEmpty(), qPrintable(later.err));
        if (method.isEmpty()) {
            // Whatever the first start forwarded would arrive before what the next one does.
            const ProgramRun show = startLater({"--show"}, bus);
            QVERIFY2(show.finished && show.exitCode == 0, qPrintable(show.err));
            QTRY_COMPARE(received.count(), 1);
            QTest::qWait(100);
            QCOMPARE(received.count(), 1);
            QCOMPARE(received.at(0).at(0).value<AppAction>(), (AppAction{AppAction::Kind::Show, {}}));
            return;
        }
        QTRY_COMPARE(received.count(), 1);
        QString error;
        const AppAction expected = *makeAppAction(*appActionForMethod(method), text, &error);
        QCOMPARE(received.at(0).at(0).value<AppAction>(), expected);
    }

    // A running instance killed with SIGKILL leaves nothing in charge: the next start becomes
    // the running instance, runs its own action in the tray, and answers the starts after it.
    void killedInstanceDoesNotKeepTheNextOut_data() { addBackendRows(); }
    void killedInstanceDoesNotKeepTheNextOut()
    {
        QFETCH(bool, bus);
        QProcess first;
        first.setProcessEnvironment(environment(bus));
        first.start(folder->program(), {"--tray"});
        QVERIFY(QTest::qWaitFor([&] { return held(bus); }, 60000));
        first.kill();
        QVERIFY(first.waitForFinished());
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        if (bus)
            QVERIFY(QTest::qWaitFor([&] { return !held(bus); }, 10000)); // the bus saw it go
        else
            QVERIFY(QFile::exists(runtime() + '/' + appId() + ".socket")); // left behind

        QProcess next;
        next.setProcessEnvironment(environment(bus));
        next.start(folder->program(), {"--lookup", "apple"});
        QVERIFY(QTest::qWaitFor([&] { return historyRows(folder->historyDb()).size() == 1; }, 60000));
        QVERIFY(historyRows(folder->historyDb()).constFirst().startsWith("1|apple|apple"));
        QCOMPARE(next.state(), QProcess::Running);
        QVERIFY(held(bus));

        const ProgramRun quit = startLater({"--quit"}, bus);
        QVERIFY2(quit.finished && quit.exitCode == 0, qPrintable(quit.err));
        QVERIFY(QTest::qWaitFor([&] { return next.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);
        QVERIFY(!held(bus));
    }

    // Handing an action over needs no display: a script or an ssh session without one reaches
    // the running Pelorin. With none running, such a start says why it cannot start one.
    void handsOverWithoutADisplay_data() { addBackendRows(); }
    void handsOverWithoutADisplay()
    {
        QFETCH(bool, bus);
        {
            const std::unique_ptr<InstanceChannel> owner = channel(bus);
            QCOMPARE(owner->claim(), InstanceChannel::Claim::Owned);
            QSignalSpy received(owner.get(), &InstanceChannel::actionReceived);
            for (const QStringList &args : {QStringList{"--lookup", "serendipity"}, QStringList{"--quit"}}) {
                const ProgramRun later = startLater(args, withoutDisplay(bus));
                QVERIFY2(later.finished && later.exitCode == 0, qPrintable(later.err));
            }
            QTRY_COMPARE(received.count(), 2);
            QCOMPARE(received.at(0).at(0).value<AppAction>(), (AppAction{AppAction::Kind::Lookup, "serendipity"}));
            QCOMPARE(received.at(1).at(0).value<AppAction>(), (AppAction{AppAction::Kind::Quit, {}}));
        }

        const ProgramRun alone = startLater({"--lookup", "serendipity"}, withoutDisplay(bus));
        QVERIFY2(alone.finished && alone.exitCode == 1, qPrintable(alone.err));
        QVERIFY2(alone.err.contains("没有图形显示"), qPrintable(alone.err));
        const ProgramRun quit = startLater({"--quit"}, withoutDisplay(bus));
        QVERIFY2(quit.finished && quit.exitCode == 0, qPrintable(quit.err));
        QVERIFY(!held(bus));
    }

    // A word or text far longer than any lookup or translation can use is refused where the
    // action is made; the running instance is not held up by it and answers the next at once.
    void oversizedActionIsRefused_data() { addBackendRows(); }
    void oversizedActionIsRefused()
    {
        QFETCH(bool, bus);
        const std::unique_ptr<InstanceChannel> owner = channel(bus);
        QCOMPARE(owner->claim(), InstanceChannel::Claim::Owned);
        QSignalSpy received(owner.get(), &InstanceChannel::actionReceived);

        // The command line: one argument may hold up to 128 KiB.
        const ProgramRun later = startLater({"--lookup", QString(100000, QLatin1Char('a'))}, bus);
        QVERIFY2(later.finished && later.exitCode == 2, qPrintable(later.err.left(500)));
        QVERIFY2(later.err.startsWith("要查的词过长"), qPrintable(later.err.left(500)));

        if (bus) {
            const QDBusMessage lookup = callAndWait(actionCall("Lookup", {QString(512000, QLatin1Char('a'))}));
            QCOMPARE(lookup.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
            const QDBusMessage translate = callAndWait(actionCall("Translate", {QString(16385, QChar(0x4E2D))}));
            QCOMPARE(translate.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
            QVERIFY2(translate.errorMessage().startsWith("要翻译的文字过长"), qPrintable(translate.errorMessage()));
        } else {
            // A request line longer than any action is dropped unread.
            QLocalSocket socket;
            socket.connectToServer(runtime() + '/' + appId() + ".socket");
            QVERIFY(socket.waitForConnected(5000));
            socket.write("{\"action\":\"Lookup\",\"text\":\"" + QByteArray(512000, 'a') + "\"}\n");
            QVERIFY(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 10000));
            QVERIFY(!socket.readAll().startsWith("ok"));
        }

        const ProgramRun show = startLater({"--show"}, bus);
        QVERIFY2(show.finished && show.exitCode == 0, qPrintable(show.err));
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).value<AppAction>(), (AppAction{AppAction::Kind::Show, {}}));
    }

    // Four starts at the same moment with nothing running: one becomes the running Pelorin, the
    // others hand their lookups to it, and each lookup is answered and recorded once.
    void simultaneousStartsMakeOneInstance_data() { addBackendRows(); }
    void simultaneousStartsMakeOneInstance()
    {
        QFETCH(bool, bus);
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 4; ++i) {
            starts.push_back(std::make_unique<QProcess>());
            starts.back()->setProcessEnvironment(environment(bus));
        }
        for (auto &start : starts)
            start->start(folder->program(), {"--lookup", "apple"});
        const auto running = [&] {
            return std::count_if(starts.begin(), starts.end(),
                                 [](const auto &p) { return p->state() != QProcess::NotRunning; });
        };
        QVERIFY(QTest::qWaitFor([&] { return historyRows(folder->historyDb()).size() >= 4 && running() == 1; }, 120000));
        QTest::qWait(200);
        QCOMPARE(historyRows(folder->historyDb()).size(), 4);
        for (const QString &row : historyRows(folder->historyDb()))
            QVERIFY2(row.startsWith("1|apple|apple"), qPrintable(row));
        for (auto &start : starts) {
            if (start->state() == QProcess::NotRunning)
                QVERIFY2(start->exitStatus() == QProcess::NormalExit && start->exitCode() == 0,
                         start->readAllStandardError().constData());
        }

        const ProgramRun quit = startLater({"--quit"}, bus);
        QVERIFY2(quit.finished && quit.exitCode == 0, qPrintable(quit.err));
        QVERIFY(QTest::qWaitFor([&] { return running() == 0; }, 30000));
        QVERIFY(!held(bus));
    }

    // Nothing runs: --quit has nothing to end and starts nothing either.
    void quitWithNothingRunningStartsNothing_data() { addBackendRows(); }
    void quitWithNothingRunningStartsNothing()
    {
        QFETCH(bool, bus);
        const ProgramRun quit = startLater({"--quit"}, bus);
        QVERIFY2(quit.finished && quit.exitCode == 0, qPrintable(quit.err));
        QVERIFY(!held(bus));
        QVERIFY(!QFile::exists(folder->historyDb())); // no window was made
    }

    // The activation file the package installs, pointed at this build: a call for an action
    // while Pelorin does not run makes the bus start it in the tray, and it runs the action.
    void theBusStartsPelorinForAnAction()
    {
        QString service = QString::fromUtf8(readFile(QStringLiteral(PELORIN_SERVICE_TEMPLATE)));
        service.replace("@PELORIN_APP_ID@", appId()).replace("@PELORIN_BINDIR@", folder->bin());
        QVERIFY(writeFile(QStringLiteral(PELORIN_TEST_BUS_SERVICES "/") + appId() + ".service", service.toUtf8()));
        // What a desktop session exports to the bus for the programs it starts.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QMap<QString, QString> activation;
        const QProcessEnvironment env = environment(true);
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            activation.insert(name, env.value(name));
        QDBusMessage update = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                             "org.freedesktop.DBus", "UpdateActivationEnvironment");
        update << QVariant::fromValue(activation);
        QCOMPARE(QDBusConnection::sessionBus().call(update).type(), QDBusMessage::ReplyMessage);

        QVERIFY(!held(true));
        const QDBusMessage lookup = callAndWait(actionCall("Lookup", {"apple"}));
        QVERIFY2(lookup.type() == QDBusMessage::ReplyMessage, qPrintable(lookup.errorMessage()));
        QVERIFY(QTest::qWaitFor([&] { return historyRows(folder->historyDb()).size() == 1; }, 60000));
        QVERIFY(historyRows(folder->historyDb()).constFirst().startsWith("1|apple|apple"));

        QCOMPARE(callAndWait(actionCall("Quit")).type(), QDBusMessage::ReplyMessage);
        QVERIFY(QTest::qWaitFor([&] { return !held(true); }, 30000));
    }

    // Any program of the session can call the bus object: what is not an action is refused and
    // never reaches the window.
    void busRefusesWhatIsNotAnAction_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank text") << "Translate" << QVariantList{" \n\t"} << "org.freedesktop.DBus.Error.InvalidArgs";
        QTest::newRow("no text") << "Lookup" << QVariantList{} << "org.freedesktop.DBus.Error.InvalidSignature";
        QTest::newRow("text where none is taken") << "Show" << QVariantList{"x"}
                                                  << "org.freedesktop.DBus.Error.InvalidSignature";
        QTest::newRow("not a string") << "Translate" << QVariantList{42} << "org.freedesktop.DBus.Error.InvalidSignature";
        QTest::newRow("unknown method") << "Delete" << QVariantList{} << "org.freedesktop.DBus.Error.UnknownMethod";
    }
    void busRefusesWhatIsNotAnAction()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(QString, error);
        const std::unique_ptr<InstanceChannel> owner = channel(true);
        QCOMPARE(owner->claim(), InstanceChannel::Claim::Owned);
        QSignalSpy received(owner.get(), &InstanceChannel::actionReceived);
        const QDBusMessage reply = callAndWait(actionCall(method, args));
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), error);
        QCoreApplication::processEvents();
        QCOMPARE(received.count(), 0);
    }

    // The object describes its methods, so D-Bus tools can list and call them.
    void busObjectIntrospects()
    {
        const std::unique_ptr<InstanceChannel> owner = channel(true);
        QCOMPARE(owner->claim(), InstanceChannel::Claim::Owned);
        const QDBusMessage reply = callAndWait(QDBusMessage::createMethodCall(
            appId(), appObjectPath(), "org.freedesktop.DBus.Introspectable", "Introspect"));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const QString xml = reply.arguments().value(0).toString();
        for (const char *method : {"<method name=\"TranslateSelection\"/>", "<method name=\"Quit\"/>",
                                   "<method name=\"Lookup\"><arg name=\"word\" type=\"s\" direction=\"in\"/></method>"})
            QVERIFY2(xml.contains(QLatin1String(method)), qPrintable(xml));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestInstance)
#include "tst_instance.moc"
