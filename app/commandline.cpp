#include "app/commandline.h"

#include "app/core/datalocations.h"
#include "app/core/programentry.h"
#include "app/wordbookexportcommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>

namespace pelorin {

namespace {

const QString trayOption = QStringLiteral("tray");
// The word book's export and the options that go only with it.
const QString exportOption = QStringLiteral("export-wordbook");
const QString deckOption = QStringLiteral("deck");
const QString wordsOption = QStringLiteral("words");
const QString audioOption = QStringLiteral("audio");
const char *const exportOptionsWithValue[] = {"export-wordbook", "deck", "words"};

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
    parser.addOption(QCommandLineOption(exportOption,
                                        QStringLiteral("把生词本导出到 FILE 后退出，格式按扩展名：.apkg（Anki 牌组）、"
                                                       ".txt（Anki 文本导入）、.csv（表格）；不需要显示器"),
                                        QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(deckOption, QStringLiteral("与 --export-wordbook 同用：牌组名（默认「青笺生词本」）"),
                                        QStringLiteral("NAME")));
    parser.addOption(QCommandLineOption(wordsOption,
                                        QStringLiteral("与 --export-wordbook 同用：all 全部（默认）、due 待复习、"
                                                       "new 上次导出后新加入的"),
                                        QStringLiteral("WHICH")));
    parser.addOption(QCommandLineOption(audioOption, QStringLiteral("与 --export-wordbook 同用：附带发音（WAV）")));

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
    for (const char *name : exportOptionsWithValue) {
        const QString option = QLatin1String(name);
        if (last == QLatin1String("--") + option || last == QLatin1Char('-') + option)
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

CommandLineRequest readWordBookExport(const QCommandLineParser &parser)
{
    WordBookExportOptions options;
    options.path = parser.value(exportOption);
    if (options.path.trimmed().isEmpty())
        return refused(QStringLiteral("--%1 需要一个文件名").arg(exportOption));
    if (!exportFormatFor(options.path))
        return refused(QStringLiteral("--%1 的文件须以 .apkg、.txt 或 .csv 结尾：%2").arg(exportOption, options.path));
    options.deckName = parser.value(deckOption);
    if (parser.isSet(deckOption) && options.deckName.trimmed().isEmpty())
        return refused(QStringLiteral("--%1 需要一个不为空的牌组名").arg(deckOption));
    const QString words = parser.value(wordsOption);
    if (words.isEmpty() || words == QLatin1String("all"))
        options.words = ExportWords::All;
    else if (words == QLatin1String("due"))
        options.words = ExportWords::Due;
    else if (words == QLatin1String("new"))
        options.words = ExportWords::SinceLastExport;
    else
        return refused(QStringLiteral("--%1 只能是 all、due 或 new：%2").arg(wordsOption, words));
    options.withAudio = parser.isSet(audioOption);

    CommandLineRequest request;
    request.answer = CommandLineRequest::Answer::ExportWordBook;
    request.action.reset();
    request.wordBookExport = options;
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
        QString error;
        request.action = makeAppAction(name, name.takesText() ? std::optional(values.constFirst()) : std::nullopt, &error);
        if (!request.action)
            return refused(error);
    }
    if (parser.isSet(trayOption)) {
        given << QLatin1String("--") + trayOption;
        request.action.reset();
    }
    if (parser.isSet(exportOption))
        given << QLatin1String("--") + exportOption;
    if (given.size() > 1)
        return refused(QStringLiteral("一次只能给出一个动作：%1").arg(given.join(QStringLiteral("、"))));
    if (parser.isSet(exportOption))
        return readWordBookExport(parser);
    for (const QString &option : {deckOption, wordsOption, audioOption}) {
        if (parser.isSet(option))
            return refused(QStringLiteral("--%1 只能与 --export-wordbook 同用").arg(option));
    }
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
    case CommandLineRequest::Answer::ExportWordBook:
        return runWordBookExportCommand(request.wordBookExport);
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
