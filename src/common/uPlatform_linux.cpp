// The Linux forms: names as started, access(2)-like folder test, kill(2), the password database
// and /proc.
#include "uPlatform.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

QString ProgramFileName(const QString &argv0)
{
    return QFileInfo(argv0).fileName();
}

bool IsStandardProgramName(const QString &fileName)
{
    return fileName.compare(QStringLiteral("KV615ABC"), Qt::CaseInsensitive) == 0;
}

bool IsFactoryProgramName(const QString &fileName)
{
    return fileName == QStringLiteral("KV615ABC_Factory");
}

bool FolderWritable(const QString &folder)
{
    return QFileInfo(folder).isWritable();
}

bool ProcessRunning(qint64 pid)
{
    return pid > 0 && pid <= 0x7FFFFFFF && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

QString AccountName()
{
    if (const passwd *pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QString AccountFullName()
{
    if (const passwd *pw = ::getpwuid(::getuid())) {
        const QString full = QString::fromLocal8Bit(pw->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
        if (!full.isEmpty())
            return full;
    }
    return AccountName();
}

int FirstLangCode()
{
    return 0;
}

qint64 ProcessAgeMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    // Field 22 is the start time in clock ticks after boot; the command name before it may hold
    // blanks, so count from its closing parenthesis.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startSeconds = fields.at(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    const double upSeconds = uptime.readAll().split(' ').value(0).toDouble();
    return qint64((upSeconds - startSeconds) * 1000.0);
}
