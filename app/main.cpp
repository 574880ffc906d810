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

// Whether QApplication can open a window here. Without any display Qt's platform plugin ends
// the process (SIGABRT); this start says so instead. A platform chosen explicitly is trusted.
bool displayAvailable(int argc, char *argv[])
{
#ifdef Q_OS_LINUX
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-platform" || argument == "--platform" || argument.startsWith("-platform=")
            || argument.startsWith("--platform="))
            return true;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return true;
#endif
}

// A Pelorin that already runs takes this start's action, which needs no display: scripts, ssh
// sessions and services hand actions over without one. Running means none runs now.
pelorin::SingleInstance::Outcome handOverToTheRunningOne(int argc, char *argv[], const std::optional<pelorin::AppAction> &action)
{
    QCoreApplication app(argc, argv);
    pelorin::SingleInstance instance;
    QString error;
    const pelorin::SingleInstance::Outcome outcome = instance.handOver(action, &error);
    if (outcome == pelorin::SingleInstance::Outcome::Failed)
        QTextStream(stderr) << error << '\n';
    return outcome;
}

} // namespace

int main(int argc, char *argv[])
{
    nameApplication();
    using Answer = pelorin::CommandLineRequest::Answer;
    using Outcome = pelorin::SingleInstance::Outcome;
    const pelorin::CommandLineRequest request = pelorin::readCommandLine(pelorin::programArguments(argc, argv));
    if (request.answer != Answer::Start && request.answer != Answer::HelpWithQtOptions)
        return pelorin::answerOnConsole(request, argc, argv);

    if (request.answer == Answer::Start) {
        switch (handOverToTheRunningOne(argc, argv, request.action)) {
        case Outcome::HandedOver:
            return 0;
        case Outcome::Failed:
            return 1;
        case Outcome::Running:
            break;
        }
        // Nothing runs that --quit could end.
        if (request.action && request.action->kind == pelorin::AppAction::Kind::Quit)
            return 0;
        if (!displayAvailable(argc, argv)) {
            QTextStream(stderr) << QStringLiteral("青笺没有在运行，而这里没有图形显示（DISPLAY 和 WAYLAND_DISPLAY 都未设置），无法启动它。\n");
            return 1;
        }
    }

    auto app = std::make_unique<QApplication>(argc, argv);
    if (request.answer == Answer::HelpWithQtOptions) {
        pelorin::showHelpWithQtOptions(*app);
        return 0;
    }

    // Only now, with a display, does this start become the running Pelorin; one that started
    // at the same moment and claimed first takes the action instead.
    auto instance = std::make_unique<pelorin::SingleInstance>();
    QString error;
    switch (instance->start(request.action, &error)) {
    case Outcome::HandedOver:
        return 0;
    case Outcome::Failed:
        QTextStream(stderr) << error << '\n';
        return 1;
    case Outcome::Running:
        break;
    }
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
