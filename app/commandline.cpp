#include "app/commandline.h"

#include "app/core/datalocations.h"

#include <QCoreApplication>
#include <QTextStream>

namespace pelorin {

void describeCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("青笺 Pelorin：离线中英翻译与词典助手，常驻托盘，不联网。\n"
                       "翻译模型与词典放在 %1/（或程序旁的 models/）。")
            .arg(userModelsDirForDisplay()));
    parser.addHelpOption();
    parser.addVersionOption();
}

std::optional<int> answerInformationOptions(int argc, char *argv[])
{
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--") // what follows is not an option
            break;
        // --help-all lists Qt's display options too, so it is left to the full start-up.
        asked = asked || arg == "-h" || arg == "--help" || arg == "-?" || arg == "-v" || arg == "--version";
    }
    if (!asked)
        return std::nullopt;

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    describeCommandLine(parser);
    // Qt's display options are unknown to a console-only parse; they must not turn --version into
    // an error, so the outcome of the parse is not checked here.
    parser.parse(app.arguments());
    if (parser.isSet(QStringLiteral("version"))) {
        QTextStream(stdout) << QCoreApplication::applicationName() << ' '
                            << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    QTextStream(stdout) << parser.helpText();
    return 0;
}

} // namespace pelorin
