#pragma once

#include "app/instance/appaction.h"
#include "store/export/wordbookexport.h"

#include <QStringList>

class QCoreApplication;

#include <optional>

namespace pelorin {

// What the command line asks for. It is read before any application object exists, so --help,
// --version and a wrong command line are answered on the console without a display, and
// nothing is started for them.
struct CommandLineRequest
{
    // HelpWithQtOptions (--help-all) lists the display options, which only QApplication knows.
    // ExportWordBook writes the word book to a file on the console, without a display and
    // without the running instance.
    enum class Answer { Start, Help, HelpWithQtOptions, Version, Usage, ExportWordBook };

    Answer answer = Answer::Start;
    // What this start does, in the running instance or in the one it becomes: a plain start
    // shows the window; nothing for --tray, which starts without showing it.
    std::optional<AppAction> action = AppAction{AppAction::Kind::Show, {}};
    QString error; // why a wrong command line is refused
    WordBookExportOptions wordBookExport; // for ExportWordBook
};

// arguments: all of argv, the program first. Qt's own options (-platform …) are accepted and
// left for QApplication.
CommandLineRequest readCommandLine(const QStringList &arguments);

// Answers Help and Version on standard output (status 0) and a wrong command line with the
// reason and the usage on standard error (status 2). ExportWordBook reports what it wrote on
// standard output (status 0), or why it wrote nothing on standard error (status 1).
int answerOnConsole(const CommandLineRequest &request, int argc, char *argv[]);

// --help-all, once QApplication exists: prints the help with the display options.
void showHelpWithQtOptions(const QCoreApplication &app);

} // namespace pelorin
