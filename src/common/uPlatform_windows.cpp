// The Windows forms: the .exe's own name, a folder tried by making a file in it, process handles,
// the account from the system and the process's creation time.
#include "uPlatform.h"
#include "uQtCatalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>

#include <iterator>
#include <lmcons.h>
#include <windows.h>
#define SECURITY_WIN32
#include <secext.h>

QString ProgramFileName(const QString &argv0)
{
    // The module's own file: argv[0] is what the user typed ("kv615abc", a short 8.3 name).
    wchar_t path[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    if (n > 0 && n < std::size(path))
        return QFileInfo(QString::fromWCharArray(path, int(n))).fileName();
    return QFileInfo(argv0).fileName();
}

bool IsStandardProgramName(const QString &fileName)
{
    return fileName.compare(QStringLiteral("KV615ABC.EXE"), Qt::CaseInsensitive) == 0;
}

bool IsFactoryProgramName(const QString &fileName)
{
    return fileName == QStringLiteral("KV615ABC_Factory.exe");
}

bool FolderWritable(const QString &folder)
{
    // Program Files has no read-only attribute; its access rights refuse users. Only a try tells.
    const QString probe = QDir(folder).filePath(
        QStringLiteral(".kv615-probe-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.close();
    file.remove();
    return true;
}

bool ProcessRunning(qint64 pid)
{
    if (pid <= 0 || pid > 0xFFFFFFFFLL)
        return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return ::GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

QString AccountName()
{
    wchar_t name[UNLEN + 1];
    DWORD size = DWORD(std::size(name));
    if (::GetUserNameW(name, &size) && size > 1)
        return QString::fromWCharArray(name, int(size - 1));
    return qEnvironmentVariable("USERNAME");
}

QString AccountFullName()
{
    wchar_t name[1024];
    ULONG size = ULONG(std::size(name));
    if (::GetUserNameExW(NameDisplay, name, &size) && size > 0) {
        const QString full = QString::fromWCharArray(name, int(size)).trimmed();
        if (!full.isEmpty())
            return full;
    }
    return AccountName();
}

int FirstLangCode()
{
    // The display languages the user chose, the first one first ("zh-CN", "zh-TW", "en-US").
    const QStringList languages = QLocale::system().uiLanguages();
    const int code = languages.isEmpty() ? 0 : LangCodeOfLocale(languages.first());
    return code ? code : 1033;
}

qint64 ProcessAgeMs()
{
    FILETIME created, exited, kernel, user, now;
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user))
        return -1;
    ::GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME &t) { return (qint64(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(now) - ticks(created)) / 10000; // 100 ns steps
}
