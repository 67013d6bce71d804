// Which archive a run uses and how to reach it: an SQLite file (the default, beside data/) or a
// PostgreSQL database named by a libpq connection URI or service. Passwords are never part of a
// location: libpq takes them from its password file or service file.
#pragma once

#include <QString>

struct TArchiveLocation
{
    enum class TEngine
    {
        SQLite,
        PostgreSQL
    };
    TEngine Engine = TEngine::SQLite;
    QString Path; // SQLite: the file
    // PostgreSQL: what the driver connects with (QSqlDatabase's host, port, database, user and
    // connect options), taken from the URI by libpq's own parser.
    QString HostName;
    int Port = -1;
    QString DatabaseName;
    QString UserName;
    QString ConnectOptions;
    // How the location reads in messages: the file, or the URI without any password.
    QString Display;
};

// The archive a run uses, first of: the command's --archive option, the KV615_ARCHIVE variable,
// ArchiveUrl of sys.ini, the file archive.sqlite in the program's data folder's parent (beside data/).
// Empty texts count as not given.
QString ChooseArchiveName(const QString &option, const QString &environment, const QString &iniValue,
                          const QString &dataFolder);

// The default archive of a data folder ("…/data/" → "…/archive.sqlite").
QString DefaultArchivePath(const QString &dataFolder);

// True when the text names a PostgreSQL database (postgresql:// or postgres://) rather than a file.
bool IsPostgresArchiveName(const QString &text);

// Reads an archive name into a location; false with the reason when it cannot be one.
bool ParseArchiveLocation(const QString &text, TArchiveLocation &out, QString *error = nullptr);
