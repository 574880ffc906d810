#include "app/commandline.h"
#include "app/core/offlinepolicy.h"
#include "app/mainwindow.h"
#include "app/stylesheet.h"

#include <QApplication>
#include <QIcon>

#include <memory>

namespace {

void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Pelorin"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelorin"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0-mvp"));
}

} // namespace

int main(int argc, char *argv[])
{
    nameApplication();
    if (const std::optional<int> answered = pelorin::answerInformationOptions(argc, argv))
        return *answered;

    auto app = std::make_unique<QApplication>(argc, argv);
    {
        // Anything QApplication did not take is ours: an unknown option ends with a message.
        QCommandLineParser parser;
        pelorin::describeCommandLine(parser);
        parser.process(*app);
    }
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
