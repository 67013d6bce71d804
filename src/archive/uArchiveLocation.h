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
    // connect options), taken from the URI by libpq's own parser. What the URI does not give stays
    // empty (Port -1), so libpq's environment (PGHOST, PGPORT, PGDATABASE, PGUSER, PGSERVICE,
    // PGPASSFILE…) and its service file fill it in. Every other setting of the URI (service,
    // sslmode, passfile, hostaddr, a list of ports…) is in ConnectOptions as key='value' pairs,
    // with the time limits (ArchiveConnectTimeoutSeconds, TCP keepalives) the URI did not set.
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

// Reads an archive name into a location; false with the reason when it cannot be one. A
// PostgreSQL URI (postgresql://[user@][host][:port][/dbname][?key=value&…]) is read by libpq's
// PQconninfoParse; one that holds a password is refused (passwords come only from libpq's password
// file or service file), and so is a setting that Qt's driver cannot pass on (a ';' in a value of
// ConnectOptions: the driver turns every ';' of its connect options into a space).
bool ParseArchiveLocation(const QString &text, TArchiveLocation &out, QString *error = nullptr);

// How long a connection to a PostgreSQL archive may take before it fails, when the URI does not
// say (libpq's connect_timeout).
constexpr int ArchiveConnectTimeoutSeconds = 5;
// How long one call on an open PostgreSQL archive (an import, a read, an audit entry) may wait for
// the server before this program cuts the connection (TSiteArchive). A download of a year of
// samples imports in well under a second on a server that answers.
constexpr int ArchiveCallTimeoutSeconds = 30;
// How long a command's door (TArchiveDoor) takes an archive that could not be reached, or stopped
// answering, as away: its later steps queue at once instead of waiting again.
constexpr int ArchiveRetrySeconds = 60;

// The URI with any password taken out, for messages.
QString ArchiveUriWithoutPassword(const QString &uri);
// An archive name as messages and the queue show it: the location's Display, or, for a name that
// cannot be a location, the name with any password taken out. A name as given (ChooseArchiveName)
// is printed and stored only through this.
QString ArchiveShownName(const QString &archiveName);
