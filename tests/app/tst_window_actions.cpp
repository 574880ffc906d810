// Actions from outside reach the real window, which holds the running instance here: from a
// later start of the real program and from a D-Bus caller, each through the road of the shortcut
// or button that does the same, under the test display and on a private session bus.
#include "app/core/appid.h"
#include "app/instance/singleinstance.h"
#include "tests/app/programfolder.h"
#include "tests/app/windowharness.h"
#include "tests/capture/x11clients.h"
#include "tests/dict/dictfixture.h"
#include "tests/support/testenv.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QSettings>

#include <algorithm>

using namespace pelorin;
using namespace pelorin::test;

namespace {

const QString appleEntry = QStringLiteral("apple  /ˈæpl/\n释义：n. 苹果\n例句：\nAn apple a day.");

// The dictionary the window finds in its models folder: one word.
bool writeSmallDictionary(const WindowHarness &h)
{
    const QString file = h.appDir.path() + "/models/dict/pelorin.db";
    QDir().mkpath(QFileInfo(file).absolutePath());
    return writeDictionary(file, importerLayout, {row("apple", "n. 苹果", "ˈæpl", "An apple a day.")});
}

bool popupAnswered(const QString &notThis = QStringLiteral("翻译中…"))
{
    return popup() && popup()->isVisible() && popup()->resultText() != notThis;
}

} // namespace

class TestWindowActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProgramFolder> folder;

    // The window with a small dictionary, holding the running instance as the program's own
    // start makes it.
    struct Running
    {
        explicit Running(const QString &model = QStringLiteral("tiny.gguf"))
            : h(model)
        {
            writeSmallDictionary(h);
            h.start();
            QString error;
            claimed = instance.start(std::nullopt, &error) == SingleInstance::Outcome::Running;
            QObject::connect(&instance, &SingleInstance::actionRequested, h.window.get(), &Pelorin::onAppAction);
        }

        WindowHarness h;
        SingleInstance instance;
        bool claimed = false;
    };

    // Asks for the action the way `via` names: "command line" starts the real program with these
    // arguments, "D-Bus" calls the method of the same action. Returns whether the caller was
    // answered with success; the window goes on meanwhile.
    bool fromOutside(const QString &via, const QStringList &args)
    {
        if (via == "command line") {
            QProcess later;
            later.setProcessEnvironment(folder->environment());
            later.start(folder->program(), args);
            const bool ended = QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 60000);
            if (!ended || later.exitStatus() != QProcess::NormalExit || later.exitCode() != 0) {
                qWarning("%s", later.readAllStandardError().constData());
                return false;
            }
            return true;
        }
        const QString option = args.isEmpty() ? QStringLiteral("--show") : args.first();
        const auto names = appActionNames();
        const auto name = std::find_if(names.begin(), names.end(),
                                       [&](const AppActionName &n) { return option == QLatin1String("--") + n.option; });
        QDBusMessage call = QDBusMessage::createMethodCall(appId(), appObjectPath(), appId(), QLatin1String(name->method));
        if (args.size() > 1)
            call << args.at(1);
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 60000))
            return false;
        if (pending.isError())
            qWarning("%s", qPrintable(pending.error().message()));
        return !pending.isError();
    }

    static void addViaRows(const std::function<void(const char *)> &rowsFor)
    {
        QTest::addColumn<QString>("via");
        for (const char *via : {"command line", "D-Bus"})
            rowsFor(via);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run through CTest: it gives the test a session bus");
        folder = std::make_unique<ProgramFolder>(QStringLiteral(PELORIN_TEST_SCRATCH));
        QVERIFY(folder->addProgram(QStringLiteral(PELORIN_APP)));
        // The popup opens at the pointer: next to the selected line.
        xdotool({"mousemove", "300", "330"});
    }
    void init()
    {
        QSettings().clear();
        QDir(userDataDir()).removeRecursively();
    }

    // A second start of Pelorin, plain or with --show, brings the running one's window back
    // from the tray and ends; so does the Show method.
    void laterStartShowsTheWindow_data()
    {
        QTest::addColumn<QString>("via");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("plain start") << "command line" << QStringList{};
        QTest::newRow("--show") << "command line" << QStringList{"--show"};
        QTest::newRow("Show") << "D-Bus" << QStringList{"--show"};
    }
    void laterStartShowsTheWindow()
    {
        QFETCH(QString, via);
        QFETCH(QStringList, args);
        Running r;
        QVERIFY(r.claimed);
        r.h.window->hide();
        QVERIFY(fromOutside(via, args));
        QVERIFY(QTest::qWaitFor([&] { return r.h.window->isVisible(); }, 10000));
        QVERIFY(QTest::qWaitForWindowExposed(r.h.window.get()));
    }

    // Each action answers in the popup, as its shortcut would, and records one history item;
    // the window stays in the tray.
    void actionsAnswerInThePopup_data()
    {
        QTest::addColumn<QString>("via");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("selection"); // what another client has selected
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("source"); // the translated text, or the word looked up
        for (const char *via : {"command line", "D-Bus"}) {
            QTest::addRow("%s: translate a text", via)
                << via << QStringList{"--translate", "Hello world"} << "" << "青笺 · 划词翻译" << "Hello world";
            QTest::addRow("%s: look a word up", via)
                << via << QStringList{"--lookup", " Apple "} << "" << "青笺 · 划词查词" << "apple";
            QTest::addRow("%s: translate the selection", via)
                << via << QStringList{"--translate-selection"} << "Good morning" << "青笺 · 划词翻译" << "Good morning";
            QTest::addRow("%s: look the selection up", via)
                << via << QStringList{"--lookup-selection"} << "Apple" << "青笺 · 划词查词" << "apple";
        }
    }
    void actionsAnswerInThePopup()
    {
        QFETCH(QString, via);
        QFETCH(QStringList, args);
        QFETCH(QString, selection);
        QFETCH(QString, title);
        QFETCH(QString, source);
        Running r;
        QVERIFY(r.claimed);
        QVERIFY(r.h.waitForModel());
        QVERIFY(r.h.waitForDictionary());
        r.h.window->hide();
        SelectionClient client;
        if (!selection.isEmpty())
            QVERIFY(client.start(selection));

        QVERIFY(fromOutside(via, args));
        QVERIFY(QTest::qWaitFor([] { return popupAnswered(); }, 60000));
        QCOMPARE(popupTitle(), title);
        if (title == "青笺 · 划词查词") {
            QCOMPARE(popup()->currentWord(), source);
            QCOMPARE(popup()->resultText(), appleEntry);
            QCOMPARE(r.h.historyRows(), QStringList{"1|apple|" + appleEntry});
        } else {
            // The popup shows the answer as it is written; it is recorded once it is finished.
            QVERIFY(r.h.waitForStatusBar("翻译完成（本地）"));
            QCOMPARE(popupSource(), source);
            QCOMPARE(r.h.historyRows(), QStringList{"0|" + source + "|" + popup()->resultText()});
        }
        QVERIFY(!r.h.window->isVisible());
    }

    // A bus activation delivers its call as soon as the new instance owns the name, before the
    // window has opened the dictionary and the history: the action waits for them.
    void actionBeforeStartUpWaitsForIt()
    {
        WindowHarness h;
        QVERIFY(writeSmallDictionary(h));
        h.start().onAppAction(AppAction{AppAction::Kind::Lookup, QStringLiteral("apple")});
        QVERIFY(QTest::qWaitFor([] { return popup() && popup()->isVisible(); }, 10000));
        QCOMPARE(popup()->resultText(), appleEntry);
        QCOMPARE(h.historyRows(), QStringList{"1|apple|" + appleEntry});
    }

    void captureRegionOpensTheOverlay_data()
    {
        addViaRows([](const char *via) { QTest::newRow(via) << QString::fromLatin1(via); });
    }
    void captureRegionOpensTheOverlay()
    {
        QFETCH(QString, via);
        Running r{QString()};
        QVERIFY(r.claimed);
        r.h.window->hide();
        QVERIFY(fromOutside(via, {"--capture-region"}));
        QVERIFY(QTest::qWaitFor([] { return !openOverlays().isEmpty(); }, 10000));
        QTest::keyClick(openOverlays().constFirst(), Qt::Key_Escape);
        QCOMPARE(r.h.statusBarText(), QStringLiteral("已取消截图"));
        QVERIFY(openOverlays().isEmpty());
        QVERIFY(!r.h.window->isVisible()); // still in the tray
    }

    void quitEndsTheProgram_data()
    {
        addViaRows([](const char *via) { QTest::newRow(via) << QString::fromLatin1(via); });
    }
    void quitEndsTheProgram()
    {
        QFETCH(QString, via);
        Running r{QString()};
        QVERIFY(r.claimed);
        bool answered = false;
        QVERIFY(runUntilQuit([&] { answered = fromOutside(via, {"--quit"}); }));
        QVERIFY(answered);
    }

    // A translation asked for while another runs gets the engine's busy answer in the popup;
    // the running one still arrives and is recorded once, with its own text.
    void busyEngineAnswersInThePopup()
    {
        Running r(QStringLiteral("tiny-endless.gguf"));
        QVERIFY(r.claimed);
        QVERIFY(r.h.waitForModel());
        QVERIFY(fromOutside("command line", {"--translate", "first request"}));
        QVERIFY(QTest::qWaitFor([] { return popup() && popup()->isVisible(); }, 10000));
        // The progress text, or already the answer's first part (the endless model writes x's).
        QVERIFY(popup()->resultText() == "翻译中…" || popup()->resultText().startsWith('x'));

        QVERIFY(fromOutside("D-Bus", {"--translate", "second request"}));
        QVERIFY(QTest::qWaitFor([] { return popup()->resultText() == "上一次推理尚未完成，请稍候"; }, 10000));
        QCOMPARE(popupTitle(), QStringLiteral("青笺 · 提示"));

        // The notice stays until the first answer is finished: its later pieces do not cover it.
        bool covered = false;
        QVERIFY(QTest::qWaitFor([&] {
            const bool finished = r.h.statusBarText().startsWith("翻译完成（本地）");
            covered = covered || (!finished && popup()->resultText() != "上一次推理尚未完成，请稍候");
            return finished;
        }, 120000));
        QVERIFY(!covered);
        QCOMPARE(popupTitle(), QStringLiteral("青笺 · 划词翻译"));
        QCOMPARE(popupSource(), QStringLiteral("first request"));
        // The endless model's answer ends at the token limit, which the popup says below it.
        const QString note = QStringLiteral("\n（已达到长度上限，译文可能不完整）");
        QVERIFY2(popup()->resultText().endsWith(note), qPrintable(popup()->resultText().right(40)));
        QCOMPARE(r.h.historyRows(), QStringList{"0|first request|" + popup()->resultText().chopped(note.size())});
    }
};

PELORIN_TEST_MAIN(TestWindowActions)
#include "tst_window_actions.moc"
