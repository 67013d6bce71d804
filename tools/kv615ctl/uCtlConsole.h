// kv615ctl's console as each platform has it (uCtlConsole_linux.cpp, uCtlConsole_windows.cpp):
// how its streams are set up and how the command line arrives. Its language is TerminalLangCode
// (uCtlText.h), defined beside these.
#pragma once

#include <QStringList>

// Before anything is written. Linux: nothing to do, the terminal takes the UTF-8 bytes as they
// are. Windows: the console shows UTF-8, and the standard streams pass bytes unchanged (no CR
// before each LF), so output piped into a file is the same as on Linux.
void PrepareConsole();

// The arguments after the program's name, as the system gives them: on Linux bytes, a name that
// is not UTF-8 kept exactly (PathFromBytes); on Windows the UTF-16 command line.
QStringList CommandLineArguments(int argc, char *argv[]);
