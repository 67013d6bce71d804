// No wait on the archive without an end. A command's door opens the archive once: a server that
// accepts connections and never answers costs one connect limit, and the later steps queue at
// once. A PostgreSQL server whose processes are all stopped in the middle of a session (its kernel
// still acknowledges every packet) ends the import at the call limit with the download queued;
// continued, the server takes it at the next sync. The second needs a server
// (KV615_TEST_POSTGRES=1, as tst_archive).
#include "support/PostgresServer.h"
#include "support/SilentServer.h"
#include "uArchiveQueue.h"
#include "uComPortBasic.h"
#include "uDeleteCheck.h"
#include "uHistoryFile.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString Serial = QStringLiteral("0615A001");

// A history file of `count` one-minute samples and its download record naming Serial.
QString Keep(const QString &folder, const QString &name, int count)
{
    TAnalyRec rec;
    rec.DeviceKind = KindTempHumidity;
    rec.LoggerName = QStringLiteral("ROOM1");
    for (int m = 0; m < count; ++m) {
        TAnalyValueRec v;
        v.Time = QDateTimeToDateTime(QDateTime(QDate(2024, 3, 5), QTime(0, 0)).addSecs(m * 60LL));
        v.TempC = (200 + m % 9) * 0.1;
        v.TempF = RoundViaOneDecimal(v.TempC * 9 / 5 + 32);
        v.Humidity = (450 + m % 4) * 0.1;
        v.DewPoint = DewPointOf(v.TempC, v.Humidity);
        rec.Values << v;
    }
    rec.Count = int(rec.Values.size());
    const QString path = folder + QLatin1Char('/') + name;
    if (!WriteHistoryFile(path, rec))
        return QString();
    TAnalyRec back;
    ReadHistoryFile(path, back);
    TDownloadRecord r;
    r.UserName = back.LoggerName;
    r.DevType = back.DeviceKind;
    r.IDSerial = Serial;
    r.LogInterval = 60;
    r.Count = int(back.Values.size());
    r.DownloadedUtc = QStringLiteral("2024-03-06T10:00:00Z");
    r.ProgramVersion = ProgramVersionText();
    return WriteDownloadRecord(path, r) ? path : QString();
}

// The server's processes: the postmaster (first line of postmaster.pid in its data folder) and
// every process it started.
QList<pid_t> ServerProcesses(const QString &dataDirectory)
{
    QFile pidFile(dataDirectory + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return {};
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toLongLong());
    if (postmaster <= 0)
        return {};
    QList<pid_t> out{postmaster};
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid …": the name may hold blanks, the last ')' ends it.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && pid_t(fields[1].toLongLong()) == postmaster)
            out << pid_t(entry.toLongLong());
    }
    return out;
}

void SignalAll(const QList<pid_t> &processes, int signal)
{
    for (const pid_t p : processes)
        ::kill(p, signal);
}

} // namespace

class TestArchiveDeadline : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_case = 0;

    QString NewData()
    {
        const QString data = m_dir.filePath(QStringLiteral("site%1/data").arg(++m_case));
        return QDir().mkpath(data) ? data : QString();
    }

private slots:
    // Through a door, the first step waits for the connect limit and the later ones queue at once:
    // one connection for a whole command. Without a door each step tries on its own.
    void silentServer_doorConnectsOnce_data()
    {
        QTest::addColumn<bool>("door");
        QTest::addColumn<int>("connections");
        QTest::newRow("door") << true << 1;
        QTest::newRow("no door") << false << 3;
    }
    void silentServer_doorConnectsOnce()
    {
        QFETCH(bool, door);
        QFETCH(int, connections);
        TSilentServer server;
        QVERIFY(server.Listen());
        const QString data = NewData();
        TArchiveTarget target = MakeArchiveTarget(server.Uri() + QStringLiteral("?connect_timeout=2"), data);
        if (door)
            target.Door = std::make_shared<TArchiveDoor>(target.Name);
        const QString file = Keep(data, QStringLiteral("a.log"), 20);
        QVERIFY(!file.isEmpty());

        QString why;
        QCOMPARE(RecordDownloadKept(target, file, &why), TAuditOutcome::Queued);
        const TSendResult sent = ArchiveKeptDownload(target, file);
        QCOMPARE(sent.Outcome, TSendOutcome::Queued);
        const TDeleteCheck check =
            CheckBeforeDelete(target, TLoggerMemory{Serial, 20, 65535, 60, "2026-01-01 00:00:00"});
        QVERIFY(!check.Read);
        QCOMPARE(server.Connections(), connections);
        QList<TQueuedDownload> waiting;
        QVERIFY(QueuedDownloads(target, waiting));
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting.first().FilePath, file);
    }

    // Every process of the server stopped while a session is open: the import ends at the call
    // limit, the download is queued and the door takes the archive as away; continued, the server
    // takes the download at the next sync, once.
    void stoppedServer_importEndsAtTheLimitThenSyncSends()
    {
        if (qEnvironmentVariable("KV615_TEST_POSTGRES") != QLatin1String("1"))
            QSKIP("PostgreSQL: no server given (run in pg_virtualenv with KV615_TEST_POSTGRES=1)");
        TArchiveLocation server;
        QVERIFY(ParseArchiveLocation(QStringLiteral("postgresql://"), server));
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        admin.setHostName(server.HostName);
        admin.setPort(server.Port);
        admin.setUserName(server.UserName);
        admin.setConnectOptions(server.ConnectOptions);
        QVERIFY2(admin.open(), qPrintable(admin.lastError().text()));
        const QString database = QStringLiteral("kv615_deadline_%1").arg(QCoreApplication::applicationPid());
        QSqlQuery q(admin);
        QVERIFY2(q.exec(QStringLiteral("CREATE DATABASE ") + database), qPrintable(q.lastError().text()));
        QVERIFY(q.exec(QStringLiteral("SHOW data_directory")) && q.next());
        const QString dataDirectory = q.value(0).toString();
        q.finish();
        const auto dropDatabase = qScopeGuard(
            [&] { QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database)); });
        QVERIFY(q.exec(QStringLiteral("SELECT current_user")) && q.next());
        const QString role = q.value(0).toString();
        q.finish();
        QString scriptWhy;
        QVERIFY2(TPostgresServer::RunAdminScript(
                     {"database=" + database, "program_role=" + role, "viewer_role=" + role}, scriptWhy),
                 qPrintable(scriptWhy));

        const QString data = NewData();
        TArchiveTarget target = MakeArchiveTarget(QStringLiteral("postgresql:///") + database, data);
        const int callLimitMs = 2000;
        target.Door = std::make_shared<TArchiveDoor>(target.Name, callLimitMs);
        const QString file = Keep(data, QStringLiteral("a.log"), 30);
        QVERIFY(!file.isEmpty());
        // The session is open (the door's first step) before the server stops.
        QString why;
        QCOMPARE(RecordDownloadKept(target, file, &why), TAuditOutcome::Appended);

        const QList<pid_t> processes = ServerProcesses(dataDirectory);
        QVERIFY2(processes.size() > 1, qPrintable(dataDirectory));
        SignalAll(processes, SIGSTOP);
        auto resume = qScopeGuard([&] { SignalAll(processes, SIGCONT); });
        const TSendResult stalled = ArchiveKeptDownload(target, file);
        QCOMPARE(stalled.Outcome, TSendOutcome::Queued);
        QVERIFY2(stalled.Error.contains(QLatin1String("did not answer within 2 s")), qPrintable(stalled.Error));
        // The door knows: the next step queues without waiting for the stopped server.
        QCOMPARE(RecordAudit(target, MakeAuditRecord(TAuditAction::ClockSet, Serial, QJsonObject{}), &why),
                 TAuditOutcome::Queued);
        QVERIFY2(why.contains(QLatin1String("did not answer")), qPrintable(why));
        resume.dismiss();
        SignalAll(processes, SIGCONT);

        TArchiveTarget later = target;
        later.Door.reset();
        const TSyncResult sync = SendQueuedDownloads(later);
        QVERIFY2(sync.Reached, qPrintable(sync.Error));
        QCOMPARE(sync.Sent + sync.AlreadyThere, 1);
        QCOMPARE(sync.Waiting.size(), 0);
        QCOMPARE(sync.AuditSent, 1);
        TSiteArchive archive;
        TArchiveLocation where;
        QVERIFY(ParseArchiveLocation(later.Name, where));
        QVERIFY(archive.Open(where));
        std::vector<TArchiveSample> samples;
        QVERIFY(archive.ReadSamples(Serial, 0, INT64_MAX, samples));
        QCOMPARE(samples.size(), size_t(30));
    }
};

QTEST_GUILESS_MAIN(TestArchiveDeadline)
#include "tst_archive_deadline.moc"
