// Living in the tray: closing hides the window, only "彻底退出" ends the program.

#include "app/mainwindow.h"

#include "capture/globalhotkey.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {
// Announced once per process, the first time the window goes to the tray.
bool trayBalloonShown = false;
} // namespace

void Pelorin::createTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;

    QIcon icon = windowIcon();
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/assets/pelorin.ico"));

    trayIcon = new QSystemTrayIcon(icon, this);
    trayMenu = new QMenu(this);
    connect(trayMenu->addAction(QStringLiteral("显示主窗口")), &QAction::triggered, this, &Pelorin::showFromTray);
    trayMenu->addSeparator();
    connect(trayMenu->addAction(QStringLiteral("彻底退出")), &QAction::triggered, this, &Pelorin::onQuitApp);
    trayIcon->setContextMenu(trayMenu);
    trayIcon->setToolTip(QStringLiteral("青笺 Pelorin（托盘常驻）"));
    trayIcon->show();

    connect(trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showFromTray();
    });
}

void Pelorin::closeEvent(QCloseEvent *event)
{
    if (!quitting && trayIcon && trayIcon->isVisible()) {
        hide();
        event->ignore();
        if (!trayBalloonShown) {
            trayBalloonShown = true;
            trayIcon->showMessage(QStringLiteral("青笺 Pelorin"),
                                  QStringLiteral("已最小化到托盘。点「彻底退出」才会结束进程。"),
                                  QSystemTrayIcon::Information, 3500);
        }
        return;
    }
    hotkey->unregisterAll();
    event->accept();
    // Without a tray the window cannot come back, so closing it ends the program.
    if (!quitting)
        QApplication::quit();
}

void Pelorin::onQuitApp()
{
    quitting = true;
    hotkey->unregisterAll();
    if (trayIcon)
        trayIcon->hide();
    QApplication::quit();
}

void Pelorin::showFromTray()
{
    showNormal();
    raise();
    activateWindow();
}
