#pragma once

#include <QStringList>

namespace pelorin {

// The program's arguments as the user typed them: on Windows from the wide command line, since
// argv holds them in the ANSI code page, which cannot spell every path.
QStringList programArguments(int argc, char *argv[]);

// Makes standard output and error reach the console the program was started from. A Windows GUI
// program has none of its own; elsewhere they are there already.
void attachToParentConsole();

} // namespace pelorin
