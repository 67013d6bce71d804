#include "uArchiveLocation.h"

#include <QDir>
#include <QFileInfo>

QString DefaultArchivePath(const QString &dataFolder)
{
    QString folder = QDir::cleanPath(dataFolder);
    return QDir::cleanPath(QFileInfo(folder).absolutePath() + QStringLiteral("/archive.sqlite"));
}

QString ChooseArchiveName(const QString &option, const QString &environment, const QString &iniValue,
                          const QString &dataFolder)
{
    for (const QString &given : {option, environment, iniValue}) {
        if (!given.trimmed().isEmpty())
            return given.trimmed();
    }
    return DefaultArchivePath(dataFolder);
}

bool IsPostgresArchiveName(const QString &text)
{
    const QString t = text.trimmed();
    return t.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive) ||
           t.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive);
}

bool ParseArchiveLocation(const QString &text, TArchiveLocation &out, QString *error)
{
    out = TArchiveLocation();
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        if (error)
            *error = QStringLiteral("no archive is named");
        return false;
    }
    if (IsPostgresArchiveName(t)) {
        // Filled in with the PostgreSQL support.
        if (error)
            *error = QStringLiteral("PostgreSQL archives are not supported by this build (%1)").arg(t);
        return false;
    }
    out.Engine = TArchiveLocation::TEngine::SQLite;
    out.Path = QFileInfo(t).absoluteFilePath();
    out.Display = out.Path;
    return true;
}
