#include "app/commandline.h"

#include "app/core/datalocations.h"
#include "app/core/programentry.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>

namespace pelorin {

namespace {

const QString trayOption = QStringLiteral("tray");

// Options QApplication and its platform plugins take out of the arguments themselves. They are
// known here only so that reading the command line before QApplication exists accepts them.
const char *const qtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                           "qwindowgeometry", "geometry", "qwindowtitle", "title",
                                           "qwindowicon", "icon", "session", "display", "name",
                                           "style", "stylesheet", "qmljsdebugger"};
const char *const qtFlags[] = {"reverse", "sync", "nograb", "dograb", "widgetcount", "testability"};

void describeCommandLine(QCommandLineParser &parser)
{
    // -platform and --platform alike, as QApplication reads them.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("青笺 Pelorin：离线中英翻译与词典助手，常驻托盘，不联网。\n"
                       "翻译模型与词典放在 %1/（或程序旁的 models/）。\n"
                       "青笺已在运行时，再次启动会把动作交给正在运行的青笺后退出（不带动作时显示它的窗口）；"
                       "否则青笺在托盘中启动，再执行动作。")
            .arg(userModelsDirForDisplay()));
    parser.addHelpOption();
    parser.addVersionOption();
    for (const AppActionName &name : appActionNames()) {
        const QString option = QLatin1String(name.option);
        const QString description = QString::fromUtf8(name.description);
        parser.addOption(name.takesText() ? QCommandLineOption(option, description, QLatin1String(name.valueName))
                                          : QCommandLineOption(option, description));
    }
    parser.addOption(QCommandLineOption(trayOption, QStringLiteral("启动到托盘，不显示主窗口（供自动启动和 D-Bus 激活）")));

    for (const char *name : qtOptionsWithValue) {
        QCommandLineOption option(QLatin1String(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : qtFlags) {
        QCommandLineOption option{QLatin1String(name)};
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// The option whose value is missing: one that takes a value, given last.
QString optionMissingItsValue(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return {};
    const QString last = arguments.last();
    for (const AppActionName &name : appActionNames()) {
        const QString option = QLatin1String(name.option);
        if (name.takesText() && (last == QLatin1String("--") + option || last == QLatin1Char('-') + option))
            return QLatin1String("--") + option;
    }
    return last;
}

CommandLineRequest refused(const QString &error)
{
    CommandLineRequest request;
    request.answer = CommandLineRequest::Answer::Usage;
    request.action.reset();
    request.error = error;
    return request;
}

} // namespace

CommandLineRequest readCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    describeCommandLine(parser);
    if (!parser.parse(arguments)) {
        QStringList unknown;
        for (const QString &name : parser.unknownOptionNames())
            unknown << (name.size() == 1 ? QLatin1String("-") : QLatin1String("--")) + name;
        if (!unknown.isEmpty())
            return refused(QStringLiteral("未知的选项：%1").arg(unknown.join(QStringLiteral("、"))));
        return refused(QStringLiteral("%1 需要一段文字").arg(optionMissingItsValue(arguments)));
    }

    CommandLineRequest request;
    if (parser.isSet(QStringLiteral("help-all"))) {
        request.answer = CommandLineRequest::Answer::HelpWithQtOptions;
        return request;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        request.answer = CommandLineRequest::Answer::Help;
        return request;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        request.answer = CommandLineRequest::Answer::Version;
        return request;
    }
    if (!parser.positionalArguments().isEmpty())
        return refused(QStringLiteral("多余的参数：%1").arg(parser.positionalArguments().join(u' ')));

    QStringList given;
    for (const AppActionName &name : appActionNames()) {
        const QString option = QLatin1String(name.option);
        if (!parser.isSet(option))
            continue;
        const QStringList values = parser.values(option);
        given << QStringList(std::max<qsizetype>(1, values.size()), QLatin1String("--") + option);
        if (name.takesText() && values.constFirst().trimmed().isEmpty())
            return refused(QStringLiteral("--%1 需要一段不为空的文字").arg(option));
        request.action = AppAction{name.kind, name.takesText() ? values.constFirst() : QString()};
    }
    if (parser.isSet(trayOption)) {
        given << QLatin1String("--") + trayOption;
        request.action.reset();
    }
    if (given.size() > 1)
        return refused(QStringLiteral("一次只能给出一个动作：%1").arg(given.join(QStringLiteral("、"))));
    return request;
}

int answerOnConsole(const CommandLineRequest &request, int argc, char *argv[])
{
    attachToParentConsole();
    // The help text names the program as it was called, which only an application object knows.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    describeCommandLine(parser);
    switch (request.answer) {
    case CommandLineRequest::Answer::Version:
        QTextStream(stdout) << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion()
                            << '\n';
        return 0;
    case CommandLineRequest::Answer::Usage:
        QTextStream(stderr) << request.error << "\n\n" << parser.helpText();
        return 2;
    case CommandLineRequest::Answer::Help:
    case CommandLineRequest::Answer::HelpWithQtOptions:
    case CommandLineRequest::Answer::Start:
        break;
    }
    QTextStream(stdout) << parser.helpText();
    return 0;
}

void showHelpWithQtOptions(const QCoreApplication &app)
{
    attachToParentConsole();
    QCommandLineParser parser;
    describeCommandLine(parser);
    parser.process(app); // prints, and ends the process itself
}

} // namespace pelorin
