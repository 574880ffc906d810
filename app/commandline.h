#pragma once

#include <QCommandLineParser>

#include <optional>

namespace pelorin {

// The program's options: --help and --version, and Qt's own (-platform …) which QApplication
// takes out of the arguments before the parser sees them.
void describeCommandLine(QCommandLineParser &parser);

// --help and --version are answered on the console before any display is opened, so they work
// over ssh, in scripts and from a package's tests. Returns the exit status when one of them was
// given and answered, nothing when the program should start.
std::optional<int> answerInformationOptions(int argc, char *argv[]);

} // namespace pelorin
