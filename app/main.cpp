#include "app/commandline.h"
#include "app/core/appid.h"
#include "app/core/offlinepolicy.h"
#include "app/core/programentry.h"
#include "app/instance/singleinstance.h"
#include "app/mainwindow.h"
#include "app/stylesheet.h"

#include <QApplication>
#include <QIcon>
#include <QTextStream>

#include <memory>

namespace {

void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Pelorin"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelorin"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0-mvp"));
    // The desktop matches the windows to the installed .desktop file by this name.
    QGuiApplication::setDesktopFileName(pelorin::appId());
}

} // namespace

int main(int argc, char *argv[])
{
    nameApplication();
    using Answer = pelorin::CommandLineRequest::Answer;
    const pelorin::CommandLineRequest request = pelorin::readCommandLine(pelorin::programArguments(argc, argv));
    if (request.answer != Answer::Start && request.answer != Answer::HelpWithQtOptions)
        return pelorin::answerOnConsole(request, argc, argv);

    auto app = std::make_unique<QApplication>(argc, argv);
    if (request.answer == Answer::HelpWithQtOptions) {
        pelorin::showHelpWithQtOptions(*app);
        return 0;
    }

    // A Pelorin that already runs takes this start's action; this one ends.
    auto instance = std::make_unique<pelorin::SingleInstance>();
    QString error;
    switch (instance->start(request.action, &error)) {
    case pelorin::SingleInstance::Outcome::HandedOver:
        return 0;
    case pelorin::SingleInstance::Outcome::Failed:
        QTextStream(stderr) << error << '\n';
        return 1;
    case pelorin::SingleInstance::Outcome::Running:
        break;
    }
    // Nothing ran that --quit could end.
    if (request.action && request.action->kind == pelorin::AppAction::Kind::Quit)
        return 0;

    // The window closes into the tray; only "彻底退出" ends the process.
    QApplication::setQuitOnLastWindowClosed(false);

    applyApplicationFont();

    auto icon = std::make_unique<QIcon>(QStringLiteral(":/assets/pelorin.ico"));
    QApplication::setWindowIcon(*icon);

    pelorin::OfflinePolicy::instance().resetToOffline();

    auto window = std::make_unique<Pelorin>();
    window->setWindowIcon(*icon);
    QObject::connect(instance.get(), &pelorin::SingleInstance::actionRequested, window.get(), &Pelorin::onAppAction);
    if (request.action && request.action->kind == pelorin::AppAction::Kind::Show) {
        window->show();
    } else if (request.action) {
        // Started for an action: the window stays in the tray and runs it once started up.
        window->onAppAction(*request.action);
    }

    const int code = QApplication::exec();
    window.reset();
    instance.reset();
    icon.reset();
    app.reset();
    return code;
}
