// One running Pelorin on Windows: the named pipe of the user's session. The real program is the
// later start; the test process holds the instance and watches what arrives.
#include "app/core/appid.h"
#include "app/instance/platform/instancechannel.h"
#include "tests/support/testenv.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace pelorin;
using namespace pelorin::test;
using pelorin::platform::InstanceChannel;

namespace pelorin {
char *toString(const AppAction &action)
{
    return QTest::toString(QStringLiteral("%1(%2)").arg(QLatin1String(appActionName(action.kind).method), action.text));
}
} // namespace pelorin

class TestInstanceWin : public QObject
{
    Q_OBJECT

    static QString testPipe(const char *name) { return QStringLiteral("\\\\.\\pipe\\pelorin-test-%1").arg(QLatin1String(name)); }

private Q_SLOTS:
    // Machine-wide names: the user and the session are in it, so two people signed in to one
    // machine never meet at one pipe.
    void pipeNameIsTheUsersAndTheSessions()
    {
        const QString name = platform::instancePipeName();
        QVERIFY2(name.startsWith(QStringLiteral("\\\\.\\pipe\\") + appId() + QStringLiteral("-S-1-")), qPrintable(name));
        QVERIFY2(QRegularExpression(QStringLiteral("-\\d+$")).match(name).hasMatch(), qPrintable(name));
    }

    void onlyOneHoldsTheClaim()
    {
        auto first = platform::createPipeInstanceChannel(testPipe("claim"));
        auto second = platform::createPipeInstanceChannel(testPipe("claim"));
        QVERIFY(first && second);
        QCOMPARE(first->claim(), InstanceChannel::Claim::Owned);
        QCOMPARE(first->claim(), InstanceChannel::Claim::Owned);
        QCOMPARE(second->claim(), InstanceChannel::Claim::HeldByAnother);
        first.reset();
        QVERIFY(QTest::qWaitFor([&] { return second->claim() == InstanceChannel::Claim::Owned; }, 10000));
    }

    void actionsArriveWhole_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("show") << int(AppAction::Kind::Show) << QString();
        QTest::newRow("translate, two lines") << int(AppAction::Kind::Translate) << QStringLiteral("Hello, world.\n第二行：青笺");
        QTest::newRow("lookup") << int(AppAction::Kind::Lookup) << QStringLiteral("privacy");
    }
    void actionsArriveWhole()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        auto owner = platform::createPipeInstanceChannel(testPipe("actions"));
        auto later = platform::createPipeInstanceChannel(testPipe("actions"));
        QCOMPARE(owner->claim(), InstanceChannel::Claim::Owned);
        QCOMPARE(later->claim(), InstanceChannel::Claim::HeldByAnother);
        QSignalSpy received(owner.get(), &InstanceChannel::actionReceived);
        const AppAction action{AppAction::Kind(kind), text};
        QString error;
        QCOMPARE(later->forward(action, &error), InstanceChannel::Delivery::Delivered);
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).value<AppAction>(), action);
    }

    void ownerGoneMeansClaimAgain()
    {
        auto later = platform::createPipeInstanceChannel(testPipe("gone"));
        QString error;
        QCOMPARE(later->forward(AppAction{AppAction::Kind::Show, {}}, &error), InstanceChannel::Delivery::NoOwner);
    }

    // The program itself, started again while this process is the running instance, hands its
    // action over and ends with status 0.
    void laterStartOfTheProgramHandsItsActionOver()
    {
        auto owner = platform::createPipeInstanceChannel();
        QVERIFY(owner);
        QCOMPARE(owner->claim(), InstanceChannel::Claim::Owned);
        QSignalSpy received(owner.get(), &InstanceChannel::actionReceived);
        QProcess later;
        later.start(QStringLiteral(PELORIN_APP), {QStringLiteral("--lookup"), QStringLiteral("隐私")});
        QVERIFY(later.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 60000));
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).value<AppAction>(), (AppAction{AppAction::Kind::Lookup, QStringLiteral("隐私")}));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestInstanceWin)
#include "tst_instance_win.moc"
