// The free name of a kept download, and writing under it.
#include "uKeepDownload.h"

#include "uDownloadRecord.h"

#include <QFileInfo>

namespace {

constexpr int MaxSuffix = 9999;

QString WithSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A stale download record without its history file would refuse the record of a new file of
// that name, so it takes the name as much as the history file does.
bool NameIsFree(const QString &dir, const QString &name, const TCompanionNames &companions)
{
    if (QFileInfo::exists(dir + name) || QFileInfo::exists(DownloadRecordPath(dir + name)))
        return false;
    if (companions) {
        for (const QString &other : companions(name)) {
            if (QFileInfo::exists(dir + other))
                return false;
        }
    }
    return true;
}

} // namespace

QString NumberedName(const QString &name, int n)
{
    if (n <= 1)
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name + QStringLiteral("_%1").arg(n);
    return name.left(dot) + QStringLiteral("_%1").arg(n) + name.mid(dot);
}

QString FreeHistoryName(const QString &folder, const QString &name, const TCompanionNames &companions)
{
    const QString dir = WithSlash(folder);
    for (int n = 1; n <= MaxSuffix; ++n) {
        const QString candidate = NumberedName(name, n);
        if (NameIsFree(dir, candidate, companions))
            return candidate;
    }
    return QString();
}

QString WriteUnderFreeName(const QString &folder, const QString &name, const TCompanionNames &companions,
                           const THistoryWriter &write, QString *error)
{
    const QString dir = WithSlash(folder);
    QString lastError;
    for (int n = 1; n <= MaxSuffix; ++n) {
        const QString candidate = NumberedName(name, n);
        const QString path = dir + candidate;
        if (!NameIsFree(dir, candidate, companions))
            continue;
        if (write(path, n, &lastError))
            return path;
        // Another program took the name between the check and the rename: try the next one.
        // Any other failure (read-only folder, full disk) would fail for every name alike.
        if (!QFileInfo::exists(path))
            break;
    }
    if (error)
        *error = lastError.isEmpty() ? QStringLiteral("No free file name for %1 in %2").arg(name, dir) : lastError;
    return QString();
}
