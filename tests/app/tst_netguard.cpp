// The network guard catches what it promises to: a probe program started under it tries each way
// out, and the attempt is refused, logged with its stack, and never reaches the listening server.
// The test process itself runs unguarded, so it can listen and can start the probe without it.
#include "tests/support/testenv.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

using pelorin::test::readFile;

namespace {

struct ProbeRun
{
    QStringList lines;   // what the probe printed
    QByteArray log;      // what the guard recorded
};

// Runs the probe with the arguments; with the guard unless guarded is false.
ProbeRun runProbe(const QStringList &arguments, const QString &logPath, bool guarded = true)
{
    QFile::remove(logPath);
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_PRELOAD");
    if (guarded) {
        env.insert("LD_PRELOAD", QStringLiteral(PELORIN_NETGUARD_LIBRARY));
        env.insert("PELORIN_NETGUARD_LOG", logPath);
    }
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(PELORIN_NETGUARD_PROBE), arguments);
    if (!probe.waitForFinished(60000))
        qWarning("the probe did not finish");
    ProbeRun run;
    run.lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.log = readFile(logPath);
    return run;
}

// The lines of the log that record a refused attempt.
QStringList violations(const QByteArray &log)
{
    QStringList found;
    for (const QString &line : QString::fromUtf8(log).split('\n'))
        if (line.startsWith("pelorin-netguard: VIOLATION "))
            found << line;
    return found;
}

// The stack printed under the first violation reaches into the probe's own code.
bool hasProbeStack(const QByteArray &log)
{
    const QStringList lines = QString::fromUtf8(log).split('\n');
    qsizetype i = 0;
    while (i < lines.size() && !lines.at(i).startsWith("pelorin-netguard: VIOLATION "))
        ++i;
    for (++i; i < lines.size() && !lines.at(i).startsWith("pelorin-netguard: "); ++i)
        if (lines.at(i).contains("pelorin-netguard-probe("))
            return true;
    return false;
}

} // namespace

class TestNetGuard : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QTcpServer tcp;
    QLocalServer unixPath;
    QLocalServer unixAbstract;
    QString port;
    int inheritedSocket = -1;

    QString logPath() const { return dir.filePath("guard.log"); }

    // A client reached the server, as far as the kernel is concerned: its handshake completed
    // before the probe's connect returned, so the probe having ended is enough to look.
    bool tcpConnectionArrived()
    {
        if (!tcp.waitForNewConnection(200))
            return false;
        delete tcp.nextPendingConnection();
        return true;
    }
    bool unixConnectionArrived(QLocalServer &server)
    {
        if (!server.waitForNewConnection(200))
            return false;
        QLocalSocket *client = server.nextPendingConnection();
        const bool said = client->waitForReadyRead(5000) && client->readAll() == "ping";
        delete client;
        return said;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(tcp.listen(QHostAddress::LocalHost));
        port = QString::number(tcp.serverPort());
        QVERIFY(unixPath.listen(dir.filePath("unix.sock")));
        unixAbstract.setSocketOptions(QLocalServer::AbstractNamespaceOption);
        QVERIFY(unixAbstract.listen(QStringLiteral("pelorin-netguard-%1").arg(QCoreApplication::applicationPid())));
        // An internet socket made here, unguarded, and left open across exec for the probe.
        inheritedSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(inheritedSocket >= 0);
    }
    void cleanupTestCase() { ::close(inheritedSocket); }

    // Without the guard the probe does reach the server: the refusals below are the guard's.
    void withoutTheGuardTheProbeConnects()
    {
        const ProbeRun run = runProbe({"tcp", port}, logPath(), false);
        QCOMPARE(run.lines, (QStringList{"guard=0", "result=connected errno=0"}));
        QVERIFY(tcpConnectionArrived());
    }

    void everyWayOutIsRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<QString>("record");   // the violation line's tail, after the executable
        QTest::addColumn<bool>("kernelFilter"); // only the seccomp filter can catch it

        const QString refused = QStringLiteral("result=refused errno=13");
        QTest::newRow("connect to 127.0.0.1") << QStringList{"tcp", "PORT"} << QStringList{refused}
                                              << "call=socket family=AF_INET address=-" << false;
        QTest::newRow("connect on an inherited internet socket")
            << QStringList{"connect-fd", "FD", "PORT"} << QStringList{refused}
            << "call=connect family=AF_INET address=127.0.0.1:PORT" << false;
        QTest::newRow("AF_INET6 socket") << QStringList{"inet6"} << QStringList{refused}
                                         << "call=socket family=AF_INET6 address=-" << false;
        QTest::newRow("AF_PACKET socket") << QStringList{"packet"} << QStringList{refused}
                                          << "call=socket family=AF_PACKET address=-" << false;
        QTest::newRow("syscall(SYS_socket)") << QStringList{"syscall"} << QStringList{refused}
                                             << "call=syscall(SYS_socket) family=AF_INET address=-" << false;
        QTest::newRow("socket system call without libc")
            << QStringList{"asm"} << QStringList{refused}
            << "call=socket(2) trapped by seccomp family=AF_INET address=-" << true;
        QTest::newRow("grandchild") << QStringList{"child", "tcp", "PORT"}
                                    << QStringList{"guard=1", refused, "child=exit:0"}
                                    << "call=socket family=AF_INET address=-" << false;
        // A child that sheds the preloaded library still has the kernel filter: it is killed.
        QTest::newRow("grandchild without LD_PRELOAD")
            << QStringList{"child-unpreloaded", "tcp", "PORT"} << QStringList{"child=signal:31"} << QString() << true;
    }
    void everyWayOutIsRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, printed);
        QFETCH(QString, record);
        QFETCH(bool, kernelFilter);
        arguments.replaceInStrings("PORT", port).replaceInStrings("FD", QString::number(inheritedSocket));
        record.replace("PORT", port);

        const ProbeRun run = runProbe(arguments, logPath());
        if (kernelFilter && run.log.contains("seccomp backstop not installed"))
            QSKIP("this kernel refused the seccomp filter");
        QCOMPARE(run.lines, QStringList{"guard=1"} + printed);
        QVERIFY(!tcpConnectionArrived());
        const QStringList found = violations(run.log);
        if (record.isEmpty()) {
            QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
            return;
        }
        QCOMPARE(found.size(), 1);
        QVERIFY2(found.first().endsWith(record), qPrintable(found.first()));
        QVERIFY2(found.first().contains(QRegularExpression(" pid=\\d+ exe=\\S+/pelorin-netguard-probe ")),
                 qPrintable(found.first()));
        QVERIFY2(hasProbeStack(run.log), run.log.constData());
    }

    // What the program needs keeps working: X11 and D-Bus speak over unix sockets.
    void unixSocketsStillConnect_data()
    {
        QTest::addColumn<bool>("abstract");
        QTest::newRow("path") << false;
        QTest::newRow("abstract name") << true;
    }
    void unixSocketsStillConnect()
    {
        QFETCH(bool, abstract);
        QLocalServer &server = abstract ? unixAbstract : unixPath;
        const QString name = abstract ? "@" + server.serverName() : server.fullServerName();
        const ProbeRun run = runProbe({"unix", name}, logPath());
        QCOMPARE(run.lines, (QStringList{"guard=1", "result=connected errno=0"}));
        QVERIFY(unixConnectionArrived(server));
        QVERIFY2(violations(run.log).isEmpty(), run.log.constData());
        QVERIFY2(run.log.contains("pelorin-netguard: guarding pid="), run.log.constData());
    }
};

PELORIN_TEST_GUILESS_MAIN(TestNetGuard)
#include "tst_netguard.moc"
