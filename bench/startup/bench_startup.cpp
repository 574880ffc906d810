// Start-up time of the real window: from process start to the window's first paint and to every
// service having reported its status (no translation model present), against a bare QMainWindow
// with one label as the reference. Each run is a fresh child process with a fresh home folder.

#include "app/core/datalocations.h"
#include "bench/benchstats.h"
#include "bench/startupclock.h"
#include "app/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

bool servicesSettled(const QMainWindow &window)
{
    const auto *status = window.findChild<QLabel *>(QStringLiteral("statusLabel"));
    const QString text = status ? status->text() : QString();
    return !text.contains(QStringLiteral("等待加载")) && !text.contains(QStringLiteral("正在"));
}

int child(int argc, char *argv[], bool reference)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pelorin"));
    QApplication::setApplicationName(QStringLiteral("Pelorin"));
    QApplication::setQuitOnLastWindowClosed(false);
    // An empty models folder of our own: no model, no dictionary.
    pelorin::setApplicationDirForTesting(home.path());

    FirstPaint paint;
    std::unique_ptr<QMainWindow> window;
    if (reference) {
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(new QLabel(QStringLiteral("青笺 Pelorin")));
        window->resize(1180, 760);
    } else {
        window = std::make_unique<Pelorin>();
    }
    window->installEventFilter(&paint);
    window->show();

    double ready = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (paint.at >= 0 && (reference || servicesSettled(*window))) {
            ready = msSinceProcessStart();
            QApplication::quit();
        }
    });
    poll.start(1);
    QTimer::singleShot(30000, &app, &QApplication::quit);
    app.exec();
    std::printf("%.2f %.2f\n", paint.at, ready);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && (qstrcmp(argv[1], "--child") == 0 || qstrcmp(argv[1], "--reference") == 0))
        return child(argc, argv, qstrcmp(argv[1], "--reference") == 0);

    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 9;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<double> oursPaint, oursReady, refPaint;
    for (int i = 0; i < runs + 1; ++i) { // the first round warms the file cache
        for (bool reference : {false, true}) {
            QProcess p;
            p.start(QString::fromLocal8Bit(argv[0]), {reference ? QStringLiteral("--reference") : QStringLiteral("--child")});
            p.waitForFinished(60000);
            const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
            if (f.size() != 2 || i == 0)
                continue;
            (reference ? refPaint : oursPaint).push_back(f[0].toDouble());
            if (!reference)
                oursReady.push_back(f[1].toDouble());
        }
    }
    if (oursPaint.empty() || refPaint.empty()) {
        std::fprintf(stderr, "no measurements (is there a display?)\n");
        return 1;
    }
    const Stats paint = statsOf(oursPaint), ready = statsOf(oursReady), ref = statsOf(refPaint);
    std::printf("%-28s %10s %10s %10s\n", "ms since process start", "median", "min", "max");
    std::printf("%-28s %10.1f %10.1f %10.1f\n", "bare QMainWindow first paint", ref.median, ref.min, ref.max);
    std::printf("%-28s %10.1f %10.1f %10.1f\n", "Pelorin first paint", paint.median, paint.min, paint.max);
    std::printf("%-28s %10.1f %10.1f %10.1f\n", "Pelorin services ready", ready.median, ready.min, ready.max);
    std::printf("RESULT startup services_ready_ms=%.1f ratio=%.2f goal=report\n", ready.median, ready.median / ref.median);
    std::printf("RESULT startup first_paint_ms=%.1f ratio=%.2f goal=report\n", paint.median, paint.median / ref.median);
    return 0;
}
