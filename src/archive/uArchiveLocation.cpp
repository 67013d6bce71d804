#include "uArchiveLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <libpq-fe.h>
#include <memory>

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

QString ArchiveUriWithoutPassword(const QString &uri)
{
    QString t = uri.trimmed();
    // user:password@ in the authority: everything from the first ':' of the user part to the last
    // '@' before the path (a password may hold an '@' of its own).
    static const QRegularExpression userInfo(QStringLiteral("^([a-zA-Z]+://[^/?#@:]*):[^/?#]*@"));
    t.replace(userInfo, QStringLiteral("\\1@"));
    // password=… among the query's parameters.
    static const QRegularExpression query(QStringLiteral("([?&])password=[^&#]*&?"),
                                          QRegularExpression::CaseInsensitiveOption);
    t.replace(query, QStringLiteral("\\1"));
    if (t.endsWith(QLatin1Char('?')) || t.endsWith(QLatin1Char('&')))
        t.chop(1);
    return t;
}

QString ArchiveShownName(const QString &archiveName)
{
    TArchiveLocation location;
    if (ParseArchiveLocation(archiveName, location))
        return location.Display;
    return IsPostgresArchiveName(archiveName) ? ArchiveUriWithoutPassword(archiveName) : archiveName.trimmed();
}

namespace {

// A value in libpq's key=value syntax: in single quotes, a backslash before ' and \.
QString ConnInfoValue(QString v)
{
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

// A port as libpq takes it: a number from 1 to 65535.
bool IsPort(const QString &s, int *port = nullptr)
{
    bool ok = false;
    const int p = s.toInt(&ok);
    if (port)
        *port = p;
    return ok && p >= 1 && p <= 65535 && s == QString::number(p);
}

// Every option other than host, database, user and a single port goes to libpq as connect
// options; false, with why, for a value that cannot.
bool TakeConnectOption(const QString &key, const QString &value, TArchiveLocation &out, QStringList &settings,
                       QString &why)
{
    if (key == QLatin1String("port")) {
        // A list of ports, one for each host of a list, goes to libpq as it is.
        for (const QString &p : value.split(QLatin1Char(','))) {
            if (!p.isEmpty() && !IsPort(p)) {
                why = QStringLiteral("\"%1\" is not a port").arg(p);
                return false;
            }
        }
        out.Port = -1;
    }
    // Qt's driver turns every ';' of its connect options into a space before libpq sees them.
    if (value.contains(QLatin1Char(';'))) {
        why = QStringLiteral("the value of %1 holds a ';', which Qt's PostgreSQL driver cannot pass on").arg(key);
        return false;
    }
    settings << key + QLatin1Char('=') + ConnInfoValue(value);
    return true;
}

// One option the URI gives; false, with why, for one the archive cannot be opened with.
bool TakeUriOption(const QString &key, const QString &value, TArchiveLocation &out, QStringList &settings, QString &why)
{
    if (key == QLatin1String("password")) {
        why = QStringLiteral("it holds a password. Passwords come only from libpq's password file "
                             "(~/.pgpass, PGPASSFILE, passfile=) or its service file (pg_service.conf, "
                             "service=), never from the archive's name");
        return false;
    }
    if (key == QLatin1String("host")) {
        out.HostName = value;
    } else if (key == QLatin1String("dbname")) {
        out.DatabaseName = value;
    } else if (key == QLatin1String("user")) {
        out.UserName = value;
    } else if (key == QLatin1String("port") && IsPort(value, &out.Port)) {
    } else {
        return TakeConnectOption(key, value, out, settings, why);
    }
    return true;
}

// Time limits the URI did not set: a connection that is not made within the time fails, and a
// server that vanishes during a session is noticed within half a minute (TCP only).
void AddTimeLimits(const QStringList &given, QStringList &settings)
{
    const QList<std::pair<const char *, QString>> limits{
        {"connect_timeout", QString::number(ArchiveConnectTimeoutSeconds)},
        {"keepalives_idle", QStringLiteral("10")},
        {"keepalives_interval", QStringLiteral("5")},
        {"keepalives_count", QStringLiteral("3")},
        {"tcp_user_timeout", QStringLiteral("30000")},
    };
    for (const auto &[key, value] : limits)
        if (!given.contains(QLatin1String(key)))
            settings << QLatin1String(key) + QLatin1Char('=') + ConnInfoValue(value);
}

bool ParsePostgresUri(const QString &uri, TArchiveLocation &out, QString *error)
{
    const QString shown = ArchiveUriWithoutPassword(uri);
    auto refuse = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("The archive %1 cannot be used: %2").arg(shown, why);
        return false;
    };
    char *message = nullptr;
    const std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption *)> options(
        PQconninfoParse(uri.toUtf8().constData(), &message), PQconninfoFree);
    if (!options) {
        QString why = message ? QString::fromUtf8(message).trimmed() : QStringLiteral("libpq has no memory left");
        PQfreemem(message);
        return refuse(QStringLiteral("it is no PostgreSQL connection URI (%1)").arg(why));
    }
    QStringList settings;
    QStringList given;
    for (const PQconninfoOption *o = options.get(); o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString key = QString::fromUtf8(o->keyword);
        given << key;
        QString why;
        if (!TakeUriOption(key, QString::fromUtf8(o->val), out, settings, why))
            return refuse(why);
    }
    AddTimeLimits(given, settings);
    out.ConnectOptions = settings.join(QLatin1Char(' '));
    out.Display = shown;
    return true;
}

} // namespace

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
        out.Engine = TArchiveLocation::TEngine::PostgreSQL;
        // libpq knows the scheme in lower case only.
        const qsizetype scheme = t.indexOf(QLatin1Char(':'));
        if (ParsePostgresUri(t.left(scheme).toLower() + t.mid(scheme), out, error))
            return true;
        out = TArchiveLocation();
        return false;
    }
    out.Engine = TArchiveLocation::TEngine::SQLite;
    out.Path = QFileInfo(t).absoluteFilePath();
    out.Display = out.Path;
    return true;
}
