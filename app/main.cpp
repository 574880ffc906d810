#include "app/core/offlinepolicy.h"
#include "app/mainwindow.h"
#include "app/stylesheet.h"

#include <QApplication>
#include <QIcon>

#include <memory>

int main(int argc, char *argv[])
{
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pelorin"));
    QApplication::setApplicationName(QStringLiteral("Pelorin"));
    QApplication::setApplicationVersion(QStringLiteral("0.1.0-mvp"));
    // The window closes into the tray; only "彻底退出" ends the process.
    QApplication::setQuitOnLastWindowClosed(false);

    applyApplicationFont();

    auto icon = std::make_unique<QIcon>(QStringLiteral(":/assets/pelorin.ico"));
    QApplication::setWindowIcon(*icon);

    pelorin::OfflinePolicy::instance().resetToOffline();

    auto window = std::make_unique<Pelorin>();
    window->setWindowIcon(*icon);
    window->show();

    const int code = QApplication::exec();
    window.reset();
    icon.reset();
    app.reset();
    return code;
}
