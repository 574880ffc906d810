#include "tests/app/windowharness.h"
#include "tests/support/testenv.h"

#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

QList<QWidget *> balloons()
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QBalloonTip") && w->isVisible())
            found << w;
    return found;
}

} // namespace

// Under the test display with a real tray host (trayer), the window lives in the tray.
class TestWindowTray : public QObject
{
    Q_OBJECT

    QProcess trayHost;

private Q_SLOTS:
    void initTestCase()
    {
        trayHost.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
        if (!trayHost.waitForStarted(5000))
            QSKIP("trayer, the tray host for this test, is not installed");
        QVERIFY(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    }
    void cleanupTestCase()
    {
        trayHost.kill();
        trayHost.waitForFinished();
    }

    void closeHidesToTrayAndAnnouncesOnce()
    {
        WindowHarness h;
        Pelorin &window = h.start();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *tray = window.findChild<QSystemTrayIcon *>();
        QVERIFY(tray);
        QVERIFY(tray->isVisible());
        QCOMPARE(tray->toolTip(), QStringLiteral("青笺 Pelorin（托盘常驻）"));
        QStringList menu;
        for (QAction *a : tray->contextMenu()->actions())
            menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(menu, (QStringList{"显示主窗口", "-", "彻底退出"}));

        QVERIFY(!window.close()); // the close is refused: the window only hides
        QVERIFY(!window.isVisible());
        QVERIFY(QTest::qWaitFor([] { return !balloons().isEmpty(); }, 3000));
        for (QWidget *b : balloons())
            b->hide();

        emit tray->activated(QSystemTrayIcon::Trigger);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showMinimized();
        emit tray->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(QTest::qWaitFor([&] { return !window.isMinimized() && window.isVisible(); }, 3000));

        QVERIFY(!window.close());
        QTest::qWait(300);
        QVERIFY(balloons().isEmpty()); // announced once per process
        QVERIFY(!window.isVisible());

        emit tray->activated(QSystemTrayIcon::Context);
        QTest::qWait(50);
        QVERIFY(!window.isVisible());
    }

    void quitFromEveryPlace_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("side bar") << "button";
        QTest::newRow("tools menu") << "menu";
        QTest::newRow("tray menu") << "tray";
    }
    void quitFromEveryPlace()
    {
        QFETCH(QString, place);
        WindowHarness h;
        Pelorin &window = h.start();
        auto *tray = window.findChild<QSystemTrayIcon *>();
        QVERIFY(tray);
        const bool quit = runUntilQuit([&] {
            if (place == "button") {
                h.w<QPushButton>("quitButton")->click();
            } else if (place == "tray") {
                tray->contextMenu()->actions().last()->trigger();
            } else {
                window.menuBar()->actions().first()->menu()->actions().last()->trigger();
            }
        });
        QVERIFY(quit);
        QVERIFY(!tray->isVisible());
        // A real quit is not turned into hiding.
        QVERIFY(window.close());
    }
};

PELORIN_TEST_MAIN(TestWindowTray)
#include "tst_window_tray.moc"
