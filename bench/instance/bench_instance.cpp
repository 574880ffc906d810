// What the single-instance check costs a start, on a private session bus of the benchmark's own
// and, without a bus, through the lock file and local socket in the runtime folder. Every run
// is a fresh child process with a fresh home.
//
// First start: the time SingleInstance::start() takes, against the time from process start to
// the real window's first paint in the same process (what the user waits for anyway).
// Later start: the real program handing --show to a running instance, from exec to exit,
// against a process that only constructs QApplication and ends (what any start costs before
// the check can run).

#include "app/core/datalocations.h"
#include "app/instance/singleinstance.h"
#include "app/mainwindow.h"
#include "bench/benchstats.h"
#include "bench/startupclock.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// First start: prints "<check ms> <first paint ms>".
int firstStart(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pelorin"));
    QApplication::setApplicationName(QStringLiteral("Pelorin"));
    QApplication::setQuitOnLastWindowClosed(false);
    pelorin::setApplicationDirForTesting(qEnvironmentVariable("HOME")); // no models, no dictionary

    const Clock::time_point start = Clock::now();
    pelorin::SingleInstance instance;
    QString error;
    if (instance.start(pelorin::AppAction{}, &error) != pelorin::SingleInstance::Outcome::Running)
        return 1;
    const double checkMs = secondsSince(start) * 1000;

    FirstPaint paint;
    Pelorin window;
    window.installEventFilter(&paint);
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (paint.at >= 0)
            QApplication::quit();
    });
    poll.start(1);
    QTimer::singleShot(30000, &app, &QApplication::quit);
    app.exec();
    std::printf("%.3f %.2f\n", checkMs, paint.at);
    return 0;
}

// The running instance a later start hands over to; runs until killed.
int holder(int argc, char *argv[])
{
    QApplication app(argc, argv);
    pelorin::SingleInstance instance;
    QString error;
    if (instance.start(std::nullopt, &error) != pelorin::SingleInstance::Outcome::Running)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

int bareStart(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return 0;
}

struct Environment
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    Environment(const QString &busAddress)
    {
        QDir().mkpath(home.filePath("runtime"));
        QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        env.insert("XDG_CACHE_HOME", home.filePath(".cache"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        if (busAddress.isEmpty())
            env.remove("DBUS_SESSION_BUS_ADDRESS");
        else
            env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    }
};

// Wall time of one run of the program, in milliseconds; negative when it failed.
double runMs(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    const Clock::time_point start = Clock::now();
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return secondsSince(start) * 1000;
}

// A session bus for the benchmark alone, without activation files.
class PrivateBus
{
public:
    PrivateBus()
    {
        QFile config(dir.filePath("bus.conf"));
        config.open(QIODevice::WriteOnly);
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        daemon.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
        if (daemon.waitForStarted() && daemon.waitForReadyRead(10000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon.kill();
        daemon.waitForFinished();
    }

    QString address;

private:
    QTemporaryDir dir;
    QProcess daemon;
};

void printRow(const char *name, const Stats &s)
{
    std::printf("%-44s %10.2f %10.2f %10.2f\n", name, s.median, s.min, s.max);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--first") == 0)
        return firstStart(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--hold") == 0)
        return holder(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--bare") == 0)
        return bareStart(argc, argv);

    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 9;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString self = QString::fromLocal8Bit(argv[0]);
    PrivateBus bus;
    if (bus.address.isEmpty()) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }

    struct Mode
    {
        const char *name;
        QString address;
        std::vector<double> check, paint, handover, bare;
    };
    Mode modes[] = {{"session bus", bus.address, {}, {}, {}, {}}, {"runtime folder socket", QString(), {}, {}, {}, {}}};

    for (Mode &mode : modes) {
        for (int i = 0; i < runs + 1; ++i) { // the first round warms the file cache
            Environment fresh(mode.address);
            QProcess p;
            p.setProcessEnvironment(fresh.env);
            p.start(self, {"--first"});
            p.waitForFinished(60000);
            const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
            if (f.size() != 2 || i == 0)
                continue;
            mode.check.push_back(f[0].toDouble());
            mode.paint.push_back(f[1].toDouble());
        }

        Environment shared(mode.address);
        QProcess running;
        running.setProcessEnvironment(shared.env);
        running.start(self, {"--hold"});
        if (!running.waitForReadyRead(30000) || !running.readLine().startsWith("ready")) {
            std::fprintf(stderr, "no running instance for %s\n", mode.name);
            return 1;
        }
        for (int i = 0; i < runs + 1; ++i) {
            const double handover = runMs(QStringLiteral(PELORIN_APP), {"--show"}, shared.env);
            const double bare = runMs(self, {"--bare"}, shared.env);
            if (i == 0 || handover < 0 || bare < 0)
                continue;
            mode.handover.push_back(handover);
            mode.bare.push_back(bare);
        }
        running.kill();
        running.waitForFinished();
    }

    for (const Mode &mode : modes)
        if (mode.check.empty() || mode.handover.empty()) {
            std::fprintf(stderr, "no measurements for %s (is there a display?)\n", mode.name);
            return 1;
        }

    std::printf("%-44s %10s %10s %10s\n", "ms", "median", "min", "max");
    for (const Mode &mode : modes) {
        std::printf("-- %s\n", mode.name);
        printRow("first start: instance check", statsOf(mode.check));
        printRow("first start: window's first paint (ref.)", statsOf(mode.paint));
        printRow("later start: pelorin --show handing over", statsOf(mode.handover));
        printRow("later start: bare QApplication (ref.)", statsOf(mode.bare));
    }
    const Mode &viaBus = modes[0];
    const Mode &viaSocket = modes[1];
    const auto ratio = [](const std::vector<double> &ours, const std::vector<double> &reference) {
        return statsOf(ours).median / statsOf(reference).median;
    };
    std::printf("RESULT instance handover_socket_ms=%.1f ratio=%.2f goal=report\n", statsOf(viaSocket.handover).median,
                ratio(viaSocket.handover, viaSocket.bare));
    std::printf("RESULT instance handover_bus_ms=%.1f ratio=%.2f goal=report\n", statsOf(viaBus.handover).median,
                ratio(viaBus.handover, viaBus.bare));
    std::printf("RESULT instance check_socket_ms=%.2f ratio=%.3f goal=<=0.05\n", statsOf(viaSocket.check).median,
                ratio(viaSocket.check, viaSocket.paint));
    std::printf("RESULT instance check_bus_ms=%.2f ratio=%.3f goal=<=0.05\n", statsOf(viaBus.check).median,
                ratio(viaBus.check, viaBus.paint));
    return 0;
}
