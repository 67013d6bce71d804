// The PostgreSQL server of the benchmarks: KV615_BENCH_POSTGRES names it (a libpq URI, or any
// other text for the server of libpq's environment), and each benchmark gets a database of its
// own, set up as a site's administrator sets one up (docs/archive-admin.sql run by psql, the
// server's role standing for the program's and the viewers'), and dropped afterwards. Without it
// the PostgreSQL benchmarks are skipped, saying so. Used from the benchmark's one thread only.
#pragma once

#include "uArchiveLocation.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cstdlib>

class TBenchServer
{
public:
    static TBenchServer &Instance()
    {
        static TBenchServer server;
        return server;
    }
    // A new database with the archive's audit trail, as a location; false with the reason (no
    // server given, unreachable, the administrator's script failed).
    bool NewDatabase(TArchiveLocation &out, QString &why)
    {
        const QString given = qEnvironmentVariable("KV615_BENCH_POSTGRES");
        if (given.isEmpty()) {
            why = QStringLiteral("no PostgreSQL server given (KV615_BENCH_POSTGRES)");
            return false;
        }
        if (!m_open) {
            if (!ParseArchiveLocation(IsPostgresArchiveName(given) ? given : QStringLiteral("postgresql://"), m_server,
                                      &why))
                return false;
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), Name);
            db.setHostName(m_server.HostName);
            db.setPort(m_server.Port);
            db.setDatabaseName(m_server.DatabaseName);
            db.setUserName(m_server.UserName);
            db.setConnectOptions(m_server.ConnectOptions);
            if (!db.open()) {
                why = db.lastError().text().simplified();
                return false;
            }
            m_open = true;
        }
        const QString name = QStringLiteral("kv615_bench_%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_count);
        QSqlQuery q(QSqlDatabase::database(Name, false));
        if (!q.exec(QStringLiteral("CREATE DATABASE %1").arg(name))) {
            why = q.lastError().text().simplified();
            return false;
        }
        out = m_server;
        out.DatabaseName = name;
        out.Display = name;
        if (!q.exec(QStringLiteral("SELECT current_user")) || !q.next()) {
            why = q.lastError().text().simplified();
            Drop(out);
            return false;
        }
        const QString role = q.value(0).toString();
        if (!RunAdminScript(out, {"database=" + name, "program_role=" + role, "viewer_role=" + role}, why)) {
            Drop(out);
            return false;
        }
        return true;
    }
    void Drop(const TArchiveLocation &where)
    {
        QSqlQuery q(QSqlDatabase::database(Name, false));
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(where.DatabaseName));
    }
    // A database kept for the whole run (a fixture that several benchmarks share), dropped when
    // the process ends: before Qt's own objects go, which a static's destructor would come after.
    bool KeptDatabase(TArchiveLocation &out, QString &why)
    {
        if (!NewDatabase(out, why))
            return false;
        static bool registered = false;
        if (!registered) {
            registered = true;
            std::atexit([] {
                for (const TArchiveLocation &where : Instance().m_kept)
                    Instance().Drop(where);
            });
        }
        m_kept << out;
        return true;
    }

private:
    // docs/archive-admin.sql run by psql on the server given, with these psql variables (name=value).
    bool RunAdminScript(const TArchiveLocation &where, const QStringList &variables, QString &why)
    {
        QStringList arguments{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                              QStringLiteral("ON_ERROR_STOP=1")};
        for (const QString &v : variables)
            arguments << QStringLiteral("-v") << v;
        arguments << QStringLiteral("-f") << QStringLiteral(KV615_SOURCE_DIR "/docs/archive-admin.sql");
        QProcess psql;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!where.HostName.isEmpty())
            env.insert(QStringLiteral("PGHOST"), where.HostName);
        if (where.Port > 0)
            env.insert(QStringLiteral("PGPORT"), QString::number(where.Port));
        if (!where.UserName.isEmpty())
            env.insert(QStringLiteral("PGUSER"), where.UserName);
        psql.setProcessEnvironment(env);
        psql.start(QStringLiteral("psql"), arguments);
        if (!psql.waitForFinished(60000)) {
            psql.kill();
            psql.waitForFinished(5000);
            why = QStringLiteral("psql did not end: %1").arg(psql.errorString());
            return false;
        }
        if (psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0) {
            why = QStringLiteral("docs/archive-admin.sql failed: %1")
                      .arg(QString::fromLocal8Bit(psql.readAllStandardError()).simplified());
            return false;
        }
        return true;
    }

    static constexpr const char *Name = "kv615-bench-server";
    TArchiveLocation m_server;
    QList<TArchiveLocation> m_kept;
    bool m_open = false;
    int m_count = 0;
};

// A database of the benchmark's own, dropped when it goes.
struct TBenchDatabase
{
    TArchiveLocation Where;
    QString Why;
    bool Ok = false;
    TBenchDatabase() { Ok = TBenchServer::Instance().NewDatabase(Where, Why); }
    ~TBenchDatabase()
    {
        if (Ok)
            TBenchServer::Instance().Drop(Where);
    }
};
