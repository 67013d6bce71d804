// The PostgreSQL server of database tests: KV615_TEST_POSTGRES=1 asks for it, and each test gets
// fresh databases on it that are dropped again.
#pragma once

#include "uArchiveLocation.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTest>
#include <QVariant>

// KV615_TEST_POSTGRES=1 (scripts/test sets it inside pg_virtualenv): the PostgreSQL rows run on
// the server of libpq's environment (PGHOST, PGPORT, PGUSER, PGPASSWORD…) and fail when it cannot
// be reached. Without it they are skipped.
inline bool PostgresWanted()
{
    return qEnvironmentVariable("KV615_TEST_POSTGRES") == QLatin1String("1");
}

inline const char *const PostgresSkip =
    "PostgreSQL: no server given (scripts/test runs these rows in pg_virtualenv; or "
    "set KV615_TEST_POSTGRES=1 with a server in libpq's environment)";

// The server of libpq's environment, through a connection of the test's own that makes a fresh
// database for each test (tests run two at a time, several programs may share the server) and
// drops it afterwards.
class TPostgresServer
{
public:
    // Opens the connection the first time; false with the reason when the server cannot be reached.
    bool Reach(QString &why)
    {
        if (m_open)
            return true;
        if (!m_why.isEmpty()) {
            why = m_why;
            return false;
        }
        if (!ParseArchiveLocation(QStringLiteral("postgresql://"), m_server, &m_why)) {
            why = m_why;
            return false;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), Name);
        db.setHostName(m_server.HostName);
        db.setPort(m_server.Port);
        db.setUserName(m_server.UserName);
        db.setConnectOptions(m_server.ConnectOptions);
        if (!db.open()) {
            m_why = QStringLiteral("the PostgreSQL server of libpq's environment cannot be reached: %1")
                        .arg(db.lastError().text().simplified());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(Name);
            why = m_why;
            return false;
        }
        m_open = true;
        return true;
    }

    // A new database, named by this process and a count, as a location. A site's archive gets its
    // audit trail from docs/archive-admin.sql, run by psql as the administrator does; the server's
    // own role (the test's) stands for the program's and the viewers' roles there. bare: without.
    bool NewDatabase(TArchiveLocation &out, QString &why, const QString &stem = QStringLiteral("kv615_test"),
                     bool bare = false)
    {
        if (!Reach(why))
            return false;
        const QString name =
            QStringLiteral("%1_%2_%3").arg(stem).arg(QCoreApplication::applicationPid()).arg(++m_count);
        QString error;
        if (!Exec(QStringLiteral("CREATE DATABASE %1").arg(name), &error)) {
            why = QStringLiteral("cannot create a database for the test: %1").arg(error);
            return false;
        }
        m_made << name;
        if (!bare) {
            const QString role = Value(QStringLiteral("SELECT current_user")).toString();
            if (!RunAdminScript({"database=" + name, "program_role=" + role, "viewer_role=" + role}, why))
                return false;
        }
        return ParseArchiveLocation(QStringLiteral("postgresql:///") + name, out, &why);
    }

    // docs/archive-admin.sql run by psql as the server's role, with these psql variables (name=value).
    static bool RunAdminScript(const QStringList &variables, QString &why)
    {
        QStringList arguments{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                              QStringLiteral("ON_ERROR_STOP=1")};
        for (const QString &v : variables)
            arguments << QStringLiteral("-v") << v;
        arguments << QStringLiteral("-f") << QStringLiteral(KV615_SOURCE_DIR "/docs/archive-admin.sql");
        QProcess psql;
        psql.start(QStringLiteral("psql"), arguments);
        if (!psql.waitForFinished(60000)) {
            psql.kill();
            psql.waitForFinished(5000);
            why = QStringLiteral("psql did not end: %1").arg(psql.errorString());
            return false;
        }
        if (psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0) {
            why = QStringLiteral("docs/archive-admin.sql failed: %1")
                      .arg(QString::fromLocal8Bit(psql.readAllStandardError()));
            return false;
        }
        return true;
    }

    bool Exec(const QString &sql, QString *error = nullptr)
    {
        QSqlQuery q(QSqlDatabase::database(Name, false));
        if (q.exec(sql))
            return true;
        if (error)
            *error = q.lastError().text().simplified();
        else
            qWarning() << sql << q.lastError().text();
        return false;
    }

    QVariant Value(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(Name, false));
        if (!q.exec(sql) || !q.next()) {
            qWarning() << sql << q.lastError().text();
            return {};
        }
        return q.value(0);
    }

    // Waits until no other session is connected to the database (a killed program's session ends
    // when its server process notices): at most ten seconds.
    bool Quiet(const QString &database)
    {
        return QTest::qWaitFor(
            [&] {
                return Value(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = '%1'").arg(database))
                           .toInt() == 0;
            },
            10000);
    }

    // Drops the databases made since the last call, and roles made by a test.
    void DropMade()
    {
        for (const QString &name : std::as_const(m_made))
            Exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        m_made.clear();
        for (const QString &role : std::as_const(m_roles))
            Exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
        m_roles.clear();
    }
    void Made(const QString &database) { m_made << database; }
    void RoleMade(const QString &quotedRole) { m_roles << quotedRole; }

    void Close()
    {
        if (!m_open)
            return;
        DropMade();
        QSqlDatabase::database(Name, false).close();
        m_open = false;
        QSqlDatabase::removeDatabase(Name);
    }

private:
    static constexpr const char *Name = "postgres-server";
    TArchiveLocation m_server;
    bool m_open = false;
    QString m_why;
    int m_count = 0;
    QStringList m_made, m_roles;
};

inline TPostgresServer &Server()
{
    static TPostgresServer server;
    return server;
}
