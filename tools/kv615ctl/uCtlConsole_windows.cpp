// kv615ctl's console on Windows: UTF-8 output code page, binary standard streams, the UTF-16
// command line, the language from the user's display language.
#include "uCtlConsole.h"
#include "uCtlText.h"
#include "uPlatform.h"

#include <QCoreApplication>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

void PrepareConsole()
{
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

QStringList CommandLineArguments(int argc, char *argv[])
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    // The application object read the command line from the system, in UTF-16.
    return QCoreApplication::arguments().mid(1);
}

int TerminalLangCode()
{
    return FirstLangCode();
}
