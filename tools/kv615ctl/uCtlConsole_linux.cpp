// kv615ctl's console on Linux: UTF-8 terminals, arguments as bytes, the language from the locale.
#include "uCtlConsole.h"
#include "uCtlText.h"
#include "uQtCatalog.h"
#include "uSafeFile.h"

void PrepareConsole() {}

QStringList CommandLineArguments(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << PathFromBytes(QByteArray(argv[i]));
    return args;
}

int TerminalLangCode()
{
    QString locale;
    // The first of these that is set and non-empty wins, so LC_ALL overrides LC_MESSAGES, which
    // overrides LANG.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = qEnvironmentVariable(name);
        if (!locale.isEmpty())
            break;
    }
    // Under a C or POSIX locale, the LANGUAGE list is ignored.
    const bool untranslated =
        locale == QLatin1String("C") || locale == QLatin1String("POSIX") || locale.startsWith(QLatin1String("C."));
    if (!untranslated) {
        // The LANGUAGE entries are tried in order, and the first one LangCodeOfLocale maps to a
        // non-zero code is used.
        for (const QString &entry : qEnvironmentVariable("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            if (const int code = LangCodeOfLocale(entry))
                return code;
        }
    }
    // An empty, C or unrecognised locale maps to zero, so it falls back to 1033.
    const int code = LangCodeOfLocale(locale);
    return code ? code : 1033;
}
