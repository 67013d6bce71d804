// kv615ctl and the site archive, end to end with kv615-sim: repeated downloads of one logger keep
// each sample once, the archive's series and report, verify, the exit statuses 5 and 6, import
// refusals, a download queued while the archive is away, and the audit trail (list and verify). Each test has its own
// archive.
#include "support/PostgresServer.h"
#include "support/RecordsFile.h"
#include "support/SimProcess.h"
#include "uSiteArchive.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TCtlRun
{
    int Exit = -1;
    QByteArray Out;
    QString Err;
};

TCtlRun RunCtl(const QStringList &args, const QString &archive,
               const QString &program = QStringLiteral(KV615_BIN_DIR "/kv615ctl"))
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    env.remove(QStringLiteral("KV615_ARCHIVE"));
    if (!archive.isEmpty())
        env.insert(QStringLiteral("KV615_ARCHIVE"), archive);
    static QTemporaryDir runtime;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    p.setProcessEnvironment(env);
    p.start(program, args);
    TCtlRun r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.Err = QStringLiteral("kv615ctl did not finish");
        return r;
    }
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A time on the logger's clock, as kv615-sim's --start takes it: the computer's wall time.
QString WallTime(qint64 secondsFromNow)
{
    return QDateTime::currentDateTime().addSecs(secondsFromNow).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QJsonArray ListJson(const QString &archive)
{
    const TCtlRun r = RunCtl({"archive", "list", "--json"}, archive);
    return r.Exit == 0 ? QJsonDocument::fromJson(r.Out).array() : QJsonArray();
}

// The trail of tests/data/audit_list.* (README_audit.md there): fixed entries in the shapes a list
// must lay out right. Details as an object (numbers, an array, a nested object, quotes, Chinese),
// as text that is no JSON and as "{}"; an entry of no logger; a computer name with control
// characters.
bool WriteFixtureTrail(const QString &archive, QString *why)
{
    struct TFixed
    {
        TAuditAction Action;
        const char *Serial, *Computer, *Details;
    };
    const TFixed fixed[] = {
        {TAuditAction::DownloadKept, "0615A001", "LAB-PC",
         R"({"file":"/data/ROOM1_240501.log","sha256":"5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9"})"},
        {TAuditAction::SetupWritten, "0615A001", "LAB-PC",
         R"({"ch1_high":45,"ch1_low":-5.5,"name":"冷库 \u0022B\u0022","start_mode":1})"},
        {TAuditAction::RecordsDeleted, "0615A001", "LAB-PC", R"({"outcome":"unknown","recordsBefore":400})"},
        {TAuditAction::ReportSigned, "", "LAB-PC",
         R"({"meaning":"reviewed","pages":[1,2],"signer":{"name":"A. Tester","title":""}})"},
        {TAuditAction::ClockSet, "0615A002", "LAB\x1b[2J\tPC", "written by hand\nnot JSON"},
        {TAuditAction::FactoryReset, "0615A002", "LAB-PC", "{}"},
    };
    TSiteArchive a;
    if (!a.OpenFile(archive, why))
        return false;
    int n = 0;
    for (const TFixed &f : fixed) {
        ++n;
        TAuditRecord r;
        r.Token = QStringLiteral("fixture-%1").arg(n);
        r.AtUtc = QStringLiteral("2024-05-0%1T08:30:00Z").arg(n);
        r.Computer = QString::fromUtf8(f.Computer);
        r.Account = QStringLiteral("tech");
        r.ProgramVersion = QStringLiteral("1.4.0.0");
        r.Serial = QString::fromUtf8(f.Serial);
        r.Action = f.Action;
        r.Details = QString::fromUtf8(f.Details);
        if (!a.AppendAudit(r, nullptr, why))
            return false;
    }
    // SQLite records the appending computer's clock beside each entry, and the hashes cover it: pin
    // it and chain the hashes again, so that the lists are the same on every machine and day.
    QList<TAuditEntry> entries;
    if (!a.AuditEntries(TAuditFilter{}, entries, why))
        return false;
    a.Close();
    const QString connection = QStringLiteral("fixture-trail");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(archive);
        ok = db.open();
        QString previous = AuditGenesisHash();
        for (TAuditEntry &e : entries) {
            e.ServerUtc = e.AtUtc.left(17) + QStringLiteral("01Z");
            e.PreviousHash = previous;
            e.Hash = AuditHashOf(e);
            previous = e.Hash;
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE audit_entries SET server_utc = ?, prev_hash = ?, hash = ? WHERE seq = ?"));
            q.addBindValue(e.ServerUtc);
            q.addBindValue(e.PreviousHash);
            q.addBindValue(e.Hash);
            q.addBindValue(e.Number);
            ok = ok && q.exec() && q.numRowsAffected() == 1;
        }
        if (!ok && why)
            *why = db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

} // namespace

class TestArchiveCtl : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Downloads the logger holding `records` samples into path.
    bool Download(int records, const QString &path, const QString &archive, TCtlRun &r, const QStringList &extra = {},
                  const QString &program = QStringLiteral(KV615_BIN_DIR "/kv615ctl"))
    {
        SimProcess sim;
        if (!sim.start({"--records-file", RecordsFile(m_dir.path(), records)})) {
            qWarning() << sim.errorString();
            return false;
        }
        r = RunCtl(QStringList{"download", "--port", sim.portName(), "--out", path} + extra, archive, program);
        return true;
    }

private slots:
    // Each test's databases on the server go when it ends.
    void cleanup() { Server().DropMade(); }
    // A download whose times the archive holds with other readings says how many, and the archive
    // keeps its own.
    void downloadSaysItsConflicts()
    {
        const QString archive = m_dir.filePath(QStringLiteral("conflicts.sqlite"));
        const QString folder = m_dir.filePath(QStringLiteral("conflicts"));
        QVERIFY(QDir().mkpath(folder));
        const QString said = QStringLiteral("20 samples of this download differ from the readings the archive holds "
                                            "for the same times: the archive keeps its own.");
        // The second logger's clock was set back: the same 20 times, one degree warmer.
        for (int warmer = 0; warmer < 2; ++warmer) {
            const QString records = folder + QStringLiteral("/records%1.txt").arg(warmer);
            QFile f(records);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QDateTime start(QDate(2024, 3, 5), QTime(8, 0));
            for (int m = 0; m < 20; ++m)
                f.write(QStringLiteral("%1,%2,45.0,1013.0\n")
                            .arg(start.addSecs(m * 60LL).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                            .arg(19.0 + warmer, 0, 'f', 1)
                            .toUtf8());
            f.close();
            SimProcess sim;
            QVERIFY2(sim.start({"--records-file", records, "--serial", "0615C0F1"}), qPrintable(sim.errorString()));
            const TCtlRun r =
                RunCtl({"download", "--port", sim.portName(), "--out", folder + QStringLiteral("/d%1.log").arg(warmer)},
                       archive);
            QVERIFY2(r.Exit == 0, qPrintable(r.Err));
            QVERIFY2(r.Err.contains(QStringLiteral("Archived in %1: %2 new samples, %3 conflicts.")
                                        .arg(archive)
                                        .arg(warmer ? 0 : 20)
                                        .arg(warmer ? 20 : 0)),
                     qPrintable(r.Err));
            QCOMPARE(r.Err.contains(said), warmer == 1);
        }
        QCOMPARE(ListJson(archive).at(0)["Conflicts"].toInt(), 20);
    }

    void threeDownloadsSeriesReportVerify()
    {
        const QString archive = m_dir.filePath(QStringLiteral("three.sqlite"));
        const QString folder = m_dir.filePath(QStringLiteral("three"));
        QVERIFY(QDir().mkpath(folder));
        // The logger gains records between the downloads; each download repeats the ones before.
        const int counts[] = {30, 50, 80};
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            const QString file = folder + QStringLiteral("/d%1.log").arg(i + 1);
            TCtlRun r;
            QVERIFY(Download(counts[i], file, archive, r));
            QCOMPARE(r.Exit, 0);
            QVERIFY2(r.Err.contains(QStringLiteral("Archived in %1: %2 new samples, 0 conflicts")
                                        .arg(archive)
                                        .arg(counts[i] - (i ? counts[i - 1] : 0))),
                     qPrintable(r.Err));
            files << file;
        }

        const QJsonArray list = ListJson(archive);
        QCOMPARE(list.size(), 1);
        const QJsonObject logger = list[0].toObject();
        const QStringList keys = {"Conflicts",    "Downloads", "First",   "Kind",   "Last",
                                  "LastDownload", "Name",      "Samples", "Serial", "Waiting"};
        QCOMPARE(logger.keys(), keys);
        QCOMPARE(logger["Serial"].toString(), QStringLiteral("0615A001"));
        QCOMPARE(logger["Samples"].toInt(), 80);
        QCOMPARE(logger["Downloads"].toInt(), 3);
        QCOMPARE(logger["Conflicts"].toInt(), 0);
        QCOMPARE(logger["Waiting"].toInt(), 0);
        QCOMPARE(logger["Kind"].toInt(), 2);
        QCOMPARE(logger["First"].toString(), QStringLiteral("2024-03-05 08:00:00"));
        QCOMPARE(logger["Last"].toString(), QStringLiteral("2024-03-05 09:19:00"));

        // The series of the whole range is the last download's samples, in convert's layout and
        // with the same export options.
        for (const QStringList &options :
             {QStringList{}, QStringList{"--separator", "semicolon", "--decimal", "comma"}}) {
            const QString tag = options.isEmpty() ? QStringLiteral("plain") : QStringLiteral("semi");
            const QString series = folder + QStringLiteral("/series-%1.csv").arg(tag);
            const QString converted = folder + QStringLiteral("/convert-%1.csv").arg(tag);
            const TCtlRun s =
                RunCtl(QStringList{"archive", "series", "--serial", "0615A001", "--csv", series} + options, archive);
            QVERIFY2(s.Exit == 0, qPrintable(s.Err));
            const TCtlRun c = RunCtl(QStringList{"convert", files.last(), "--csv", converted} + options, archive);
            QVERIFY2(c.Exit == 0, qPrintable(c.Err));
            QVERIFY(!ReadAll(series).isEmpty());
            QCOMPARE(ReadAll(series), ReadAll(converted));
        }

        // A range's report: its samples only, and the downloads they came from.
        const TCtlRun rep = RunCtl({"archive", "report", "--serial", "0615A001", "--from", "2024-03-05 08:40", "--to",
                                    "2024-03-05 09:00:00", "--json"},
                                   archive);
        QVERIFY2(rep.Exit == 0, qPrintable(rep.Err));
        const QJsonObject report = QJsonDocument::fromJson(rep.Out).object();
        QCOMPARE(report["Count"].toInt(), 21);
        const QJsonObject range = report["Archive"].toObject();
        QCOMPARE(range["First"].toString(), QStringLiteral("2024-03-05 08:40:00"));
        QCOMPARE(range["Last"].toString(), QStringLiteral("2024-03-05 09:00:00"));
        // 08:40-08:49 came with the second download, 08:50-09:00 with the third.
        QStringList from;
        for (const QJsonValue &d : range["Downloads"].toArray())
            from << QFileInfo(d.toObject()["File"].toString()).fileName();
        QCOMPARE(from, (QStringList{"d2.log", "d3.log"}));

        // Verify: all as downloaded; then one changed byte of a kept file is a difference.
        TCtlRun v = RunCtl({"archive", "verify"}, archive);
        QVERIFY2(v.Exit == 0, qPrintable(v.Err));
        QVERIFY(v.Out.contains("3 files checked"));
        {
            QFile f(files[1]);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x01);
            QVERIFY(f.seek(0));
            QCOMPARE(f.write(bytes), bytes.size());
        }
        v = RunCtl({"archive", "verify"}, archive);
        QCOMPARE(v.Exit, 6);
        QVERIFY2(v.Err.contains(QStringLiteral("d2.log has changed")), qPrintable(v.Err));
    }

    // series --summary: a row per hour of the range's samples, each measured channel's lowest,
    // highest and mean reading, on both engines. The fixture's hours 07 and 09 are cut by the range
    // of the kind 2 cases (their rows hold only the samples inside it), hour 08 is whole; its mean
    // temperature, -0.025 °C, rounds away from zero. Every expected value is worked out from the
    // samples below.
    void seriesSummary_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("expected"); // the file's lines
        // 08:00 -0.5 47.1 1013.4 | 08:20 -1.0 48.0 1012.9 | 08:40 1.2 44.0 1013.1 | 08:59:59 0.2 45.0 1013.0
        // T: sum -1 tenths / 4; RH: 1841 / 4 = 460.25 tenths; P: 40524 / 4 = 10131 tenths.
        const QString hour8 = QStringLiteral("\"2024-03-05 08:00:00\",\"2024-03-05 08:59:59\",4,-1.0,1.2,-0.03");
        const QStringList range{"--from", "2024-03-05 07:45", "--to", "2024-03-05 09:25"};
        for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
            const auto row = [&engine](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", qPrintable(engine), name) << engine;
            };
            // 07:40 and 09:30 lie outside the range.
            row("kind 2, a range cut inside hours, English")
                << 2 << (range + QStringList{"--lang", "1033"})
                << QStringList{"From,To,Count,Min(℃),Max(℃),Mean(℃),Min(%RH),Max(%RH),Mean(%RH),Min(hPa),Max(hPa),"
                               "Mean(hPa)",
                               "\"2024-03-05 07:50:00\",\"2024-03-05 07:55:00\",2,20.1,20.4,20.25,45.0,46.0,45.50,"
                               "1013.0,1013.2,1013.10",
                               hour8 + ",44.0,48.0,46.03,1012.9,1013.4,1013.10",
                               "\"2024-03-05 09:10:00\",\"2024-03-05 09:20:00\",2,3.3,3.4,3.35,40.0,41.0,40.50,"
                               "1010.0,1010.1,1010.05"};
            row("kind 2, semicolons and decimal commas, Simplified Chinese")
                << 2 << (range + QStringList{"--lang", "2052", "--separator", "semicolon", "--decimal", "comma"})
                << QStringList{"起始时间;结束时间;样本数;最小值(℃);最大值(℃);平均值(℃);最小值(%RH);最大值(%RH);"
                               "平均值(%RH);最小值(hPa);最大值(hPa);平均值(hPa)",
                               "\"2024-03-05 07:50:00\";\"2024-03-05 07:55:00\";2;20,1;20,4;20,25;45,0;46,0;45,50;"
                               "1013,0;1013,2;1013,10",
                               "\"2024-03-05 08:00:00\";\"2024-03-05 08:59:59\";4;-1,0;1,2;-0,03;44,0;48,0;46,03;"
                               "1012,9;1013,4;1013,10",
                               "\"2024-03-05 09:10:00\";\"2024-03-05 09:20:00\";2;3,3;3,4;3,35;40,0;41,0;40,50;"
                               "1010,0;1010,1;1010,05"};
            // The whole range; temperature only. 07: 30.0 20.1 20.4; 09: 3.3 3.4 9.9.
            row("kind 0, Traditional Chinese")
                << 0 << QStringList{"--lang", "1028"}
                << QStringList{"起始時間,結束時間,樣本數,最小值(℃),最大值(℃),平均值(℃)",
                               "\"2024-03-05 07:40:00\",\"2024-03-05 07:55:00\",3,20.1,30.0,23.50", hour8,
                               "\"2024-03-05 09:10:00\",\"2024-03-05 09:30:00\",3,3.3,9.9,5.53"};
            // Fixed-width text: the times 25 characters wide, the numbers 10.
            QStringList txt;
            for (const QStringList &cells :
                 {QStringList{"From", "To", "Count", "Min(℃)", "Max(℃)", "Mean(℃)"},
                  QStringList{"2024-03-05 07:40:00", "2024-03-05 07:55:00", "3", "20.1", "30.0", "23.50"},
                  QStringList{"2024-03-05 08:00:00", "2024-03-05 08:59:59", "4", "-1.0", "1.2", "-0.03"},
                  QStringList{"2024-03-05 09:10:00", "2024-03-05 09:30:00", "3", "3.3", "9.9", "5.53"}}) {
                QString line;
                for (int c = 0; c < cells.size(); ++c)
                    line += cells[c].leftJustified(c < 2 ? 25 : 10);
                txt << line;
            }
            row("kind 0, fixed-width text, English") << 0 << QStringList{"--lang", "1033", "--txt"} << txt;
        }
    }

    void seriesSummary()
    {
        QFETCH(QString, engine);
        QFETCH(int, kind);
        QFETCH(QStringList, options);
        QFETCH(QStringList, expected);
        static int n = 0;
        ++n;
        QString archive = m_dir.filePath(QStringLiteral("summary%1.sqlite").arg(n));
        if (engine == QLatin1String("postgresql")) {
            if (!PostgresWanted())
                QSKIP(PostgresSkip);
            TArchiveLocation where;
            QString why;
            QVERIFY2(Server().NewDatabase(where, why), qPrintable(why));
            archive = where.Display;
        }
        const QString records = m_dir.filePath(QStringLiteral("summary%1.csv").arg(n));
        {
            QFile f(records);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("2024-03-05 07:40:00,30.0,60.0,1000.0\n"
                    "2024-03-05 07:50:00,20.1,45.0,1013.0\n"
                    "2024-03-05 07:55:00,20.4,46.0,1013.2\n"
                    "2024-03-05 08:00:00,-0.5,47.1,1013.4\n"
                    "2024-03-05 08:20:00,-1.0,48.0,1012.9\n"
                    "2024-03-05 08:40:00,1.2,44.0,1013.1\n"
                    "2024-03-05 08:59:59,0.2,45.0,1013.0\n"
                    "2024-03-05 09:10:00,3.3,40.0,1010.0\n"
                    "2024-03-05 09:20:00,3.4,41.0,1010.1\n"
                    "2024-03-05 09:30:00,9.9,99.0,999.9\n");
        }
        {
            SimProcess sim;
            QVERIFY2(sim.start({"--records-file", records, "--kind", QString::number(kind)}),
                     qPrintable(sim.errorString()));
            const TCtlRun d = RunCtl(
                {"download", "--port", sim.portName(), "--out", m_dir.filePath(QStringLiteral("summary%1.log").arg(n))},
                archive);
            QVERIFY2(d.Exit == 0, qPrintable(d.Err));
        }
        const QString out = m_dir.filePath(QStringLiteral("summary%1.out").arg(n));
        if (!options.contains(QLatin1String("--txt")))
            options << QStringLiteral("--csv");
        const TCtlRun r =
            RunCtl(QStringList{"archive", "series", "--serial", "0615A001", "--summary"} + options + QStringList{out},
                   archive);
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        // Line by line, each ended by CR LF; no empty row after the last.
        QCOMPARE(QString::fromUtf8(ReadAll(out)).split(QStringLiteral("\r\n")), expected + QStringList{QString()});

        // The same rows as JSON: the channels the logger measures, the values as numbers.
        const TCtlRun j = RunCtl(QStringList{"archive", "series", "--serial", "0615A001", "--summary", "--json"} +
                                     options.mid(0, options.indexOf(QLatin1String("--lang"))),
                                 archive);
        QVERIFY2(j.Exit == 0, qPrintable(j.Err));
        const QJsonArray slices = QJsonDocument::fromJson(j.Out).object()["Slices"].toArray();
        QCOMPARE(slices.size(), expected.size() - 1);
        const QJsonObject hour8 = slices[1].toObject();
        QCOMPARE(hour8["From"].toString(), QStringLiteral("2024-03-05 08:00:00"));
        QCOMPARE(hour8["Count"].toInt(), 4);
        QCOMPARE(hour8["Temperature"]["Mean"].toDouble(), -0.03);
        QCOMPARE(hour8.contains(QLatin1String("Humidity")), kind > 0);
        QCOMPARE(hour8.contains(QLatin1String("Pressure")), kind == 2);

        // A range without samples: no file, as for the samples.
        const QString none = out + QStringLiteral(".none");
        const TCtlRun e = RunCtl({"archive", "series", "--serial", "0615A001", "--summary", "--csv", none, "--from",
                                  "2024-03-06", "--lang", "1033"},
                                 archive);
        QCOMPARE(e.Exit, 4);
        QVERIFY2(e.Err.contains(QLatin1String("There are no data to export.")), qPrintable(e.Err));
        QVERIFY(!QFileInfo::exists(none));
    }

    // One logger downloaded twice, its limits set up again between the downloads and twelve hours
    // without samples between their records: the range report names the logger, counts with the
    // latest download's limits and says they differ, and lists both downloads verified.
    void rangeReportUsesTheDownloadsRecords()
    {
        const QString archive = m_dir.filePath(QStringLiteral("range.sqlite"));
        const QString folder = m_dir.filePath(QStringLiteral("range"));
        QVERIFY(QDir().mkpath(folder));
        // 30 samples from 08:00, then 30 more from 20:30: the second download holds both.
        const auto recordsFile = [&folder](int count) {
            const QString path = folder + QStringLiteral("/records%1.csv").arg(count);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return QString();
            const QDateTime start(QDate(2024, 3, 5), QTime(8, 0));
            for (int m = 0; m < count; ++m)
                f.write(QStringLiteral("%1,%2,45.0,1013.0\n")
                            .arg(start.addSecs((m + (m >= 30 ? 12 * 60 : 0)) * 60LL)
                                     .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                            .arg(19 + (m % 20) * 0.1, 0, 'f', 1)
                            .toUtf8());
            return path;
        };
        struct Trip
        {
            int Records;
            QStringList Limits;
        };
        const Trip trips[] = {{30, {"--t-high", "25", "--t-low", "15"}}, {60, {"--t-high", "20", "--t-low", "18"}}};
        QStringList files;
        for (const Trip &t : trips) {
            SimProcess sim;
            QVERIFY2(
                sim.start(QStringList{"--records-file", recordsFile(t.Records), "--serial", "0615A0B2"} + t.Limits),
                qPrintable(sim.errorString()));
            files << folder + QStringLiteral("/d%1.log").arg(files.size() + 1);
            const TCtlRun r = RunCtl({"download", "--port", sim.portName(), "--out", files.last()}, archive);
            QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        }

        // The records' limits win over those given on the command line.
        const TCtlRun rep =
            RunCtl({"archive", "report", "--serial", "0615A0B2", "--json", "--t-high", "30", "--t-low", "0"}, archive);
        QVERIFY2(rep.Exit == 0, qPrintable(rep.Err));
        const QJsonObject report = QJsonDocument::fromJson(rep.Out).object();
        QCOMPARE(report["Count"].toInt(), 60);
        const QJsonObject t = report["Excursions"].toObject()["Temperature"].toObject();
        QCOMPARE(report["Excursions"].toObject()["LimitsFrom"].toString(), QStringLiteral("record"));
        QCOMPARE(t["High"].toInt(), 20);
        QCOMPARE(t["Low"].toInt(), 18);
        QCOMPARE(report["File"].toObject()["Verification"].toString(), QStringLiteral("verified"));
        const QJsonObject range = report["Archive"].toObject();
        QCOMPARE(range["Serial"].toString(), QStringLiteral("0615A0B2"));
        const QJsonArray downloads = range["Downloads"].toArray();
        QCOMPARE(downloads.size(), 2);
        QStringList seen;
        for (const QJsonValue &d : downloads)
            seen << QFileInfo(d["File"].toString()).fileName() + QLatin1Char(' ') + d["Verification"].toString() +
                        QLatin1Char(' ') + QString::number(d["TemperatureLimits"][0].toInt()) + QLatin1Char('/') +
                        QString::number(d["TemperatureLimits"][1].toInt());
        QCOMPARE(seen, (QStringList{"d1.log verified 25/15", "d2.log verified 20/18"}));
        QCOMPARE(range["LimitsDownload"].toString(), downloads[1]["DownloadedUtc"].toString());
        QVERIFY(range["LimitsDiffer"].toBool());

        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const QString pdf = folder + QStringLiteral("/range.pdf");
        const TCtlRun written =
            RunCtl({"archive", "report", "--serial", "0615A0B2", "--lang", "1033", "--pdf", pdf}, archive);
        QVERIFY2(written.Exit == 0, qPrintable(written.Err));
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {QStringLiteral("-layout"), pdf, "-"});
        QVERIFY(p.waitForFinished(60000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        // Lines may wrap at the page's edge: compared without white space.
        const QString flat = QString(text).remove(QRegularExpression(QStringLiteral("\\s")));
        const QString latest = downloads[1]["DownloadedUtc"]
                                   .toString()
                                   .replace(QLatin1Char('T'), QLatin1Char(' '))
                                   .remove(QLatin1Char('Z'));
        for (const QString &expected :
             {QStringLiteral("Serial 0615A0B2"), QStringLiteral("2 of 2 downloads verified"),
              QStringLiteral("Archive range 2024-03-05 08:00:00 to 2024-03-05 20:59:00: 60 samples of logger 0615A0B2"),
              QStringLiteral("d1.log: verified, unchanged since download limits 25 / 15"),
              QStringLiteral("d2.log: verified, unchanged since download limits 20 / 18"), QStringLiteral("20 / 18"),
              QStringLiteral("the downloads' limits differ; those of the latest download, %1 UTC (d2.log), are used")
                  .arg(latest)})
            QVERIFY2(flat.contains(QString(expected).remove(QLatin1Char(' '))),
                     qPrintable(expected + QStringLiteral(" missing in\n") + text));
        QVERIFY2(!text.contains(QStringLiteral("no download record")), qPrintable(text));
    }

    // A download while the archive's folder is missing is kept, says "queued" and exits 0; sync
    // sends it once the folder is there, and only once.
    void queuedDownloadThenSync()
    {
        const QString server = m_dir.filePath(QStringLiteral("server"));
        const QString archive = server + QStringLiteral("/queued.sqlite");
        const QString file = m_dir.filePath(QStringLiteral("queued.log"));
        TCtlRun r;
        QVERIFY(Download(20, file, QString(), r, {"--archive", archive}));
        QCOMPARE(r.Exit, 0);
        QVERIFY2(r.Err.contains(QLatin1String("queued")), qPrintable(r.Err));
        QVERIFY(QFileInfo::exists(file));
        QVERIFY(QFileInfo::exists(file + QStringLiteral(".json")));

        TCtlRun s = RunCtl({"archive", "sync"}, archive);
        QCOMPARE(s.Exit, 5);
        QVERIFY(QDir().mkpath(server));
        s = RunCtl({"archive", "sync", "--archive", archive}, QString());
        QVERIFY2(s.Exit == 0, qPrintable(s.Err));
        QVERIFY2(s.Out.startsWith("Sent 1 waiting downloads, 0 were archived already, 0 still wait."), s.Out);
        s = RunCtl({"archive", "sync"}, archive);
        QVERIFY2(s.Out.startsWith("Sent 0 waiting downloads, 0 were archived already, 0 still wait."), s.Out);
        const QJsonArray list = ListJson(archive);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].toObject()["Samples"].toInt(), 20);
        QCOMPARE(list[0].toObject()["Downloads"].toInt(), 1);
        // The kept file's entry waited with it and went first, with the time it was kept.
        const QJsonArray audit = QJsonDocument::fromJson(RunCtl({"audit", "list", "--json"}, archive).Out).array();
        QCOMPARE(audit.size(), 2);
        QCOMPARE(audit[0].toObject()["Action"].toString(), QStringLiteral("download kept"));
        QCOMPARE(audit[1].toObject()["Action"].toString(), QStringLiteral("archive import"));
        QVERIFY(audit[0].toObject()["Time"].toString() <= audit[1].toObject()["Time"].toString());
    }

    // The audit trail of two downloads: each kept file and each import recorded in order, the
    // list filtered, verify whole (0); an entry edited behind the program's back: verify names it
    // (6); an archive out of reach: 5.
    void auditListAndVerify()
    {
        const QString archive = m_dir.filePath(QStringLiteral("audit.sqlite"));
        QStringList files;
        for (int i = 0; i < 2; ++i) {
            files << m_dir.filePath(QStringLiteral("audit%1.log").arg(i + 1));
            TCtlRun r;
            QVERIFY(Download(10 + 10 * i, files.last(), archive, r));
            QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        }
        TCtlRun l = RunCtl({"audit", "list", "--json"}, archive);
        QVERIFY2(l.Exit == 0, qPrintable(l.Err));
        const QJsonArray entries = QJsonDocument::fromJson(l.Out).array();
        QCOMPARE(entries.size(), 4);
        const QStringList actions{"download kept", "archive import", "download kept", "archive import"};
        for (int i = 0; i < 4; ++i) {
            const QJsonObject e = entries[i].toObject();
            QCOMPARE(e["Number"].toInt(), i + 1);
            QCOMPARE(e["Action"].toString(), actions[i]);
            QCOMPARE(e["Serial"].toString(), QStringLiteral("0615A001"));
            const QJsonObject details = e["Details"].toObject();
            const QString sha = QString::fromLatin1(
                QCryptographicHash::hash(ReadAll(files[i / 2]), QCryptographicHash::Sha256).toHex());
            QCOMPARE(details["sha256"].toString(), sha);
            QCOMPARE(QFileInfo(details["file"].toString()).fileName(), QFileInfo(files[i / 2]).fileName());
            if (i > 0)
                QCOMPARE(e["PreviousHash"].toString(), entries[i - 1].toObject()["Hash"].toString());
        }
        // Plain lines, and the filters: a serial no entry has, and times (UTC) after every entry.
        l = RunCtl({"audit", "list"}, archive);
        QCOMPARE(l.Out.count('\n'), 4);
        QVERIFY(l.Out.startsWith("1\t"));
        QCOMPARE(RunCtl({"audit", "list", "--serial", "OTHER"}, archive).Out, QByteArray());
        QCOMPARE(RunCtl({"audit", "list", "--from", "2999-01-01"}, archive).Out, QByteArray());
        QCOMPARE(RunCtl({"audit", "list", "--to", "2000-01-01 00:00"}, archive).Out, QByteArray());
        QCOMPARE(
            RunCtl({"audit", "list", "--from", "2000-01-01", "--to", "2999-12-31 23:59:59"}, archive).Out.count('\n'),
            4);
        QCOMPARE(RunCtl({"audit", "list", "--from", "2024-13-01"}, archive).Exit, 2);

        TCtlRun v = RunCtl({"audit", "verify"}, archive);
        QVERIFY2(v.Exit == 0, qPrintable(v.Err));
        QVERIFY2(v.Out.startsWith("The audit trail is whole: 4 entries, head entry 4 (" +
                                  entries[3].toObject()["Hash"].toString().toLatin1() + ")."),
                 v.Out);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("edit"));
            db.setDatabaseName(archive);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("UPDATE audit_entries SET account = 'someone' WHERE seq = 2"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("edit"));
        v = RunCtl({"audit", "verify"}, archive);
        QCOMPARE(v.Exit, 6);
        QVERIFY2(v.Err.contains("broken at entry 2: entry 2 was changed"), qPrintable(v.Err));
        QCOMPARE(RunCtl({"audit", "verify"}, m_dir.filePath(QStringLiteral("nowhere/a.sqlite"))).Exit, 5);
    }

    // download-all sends each logger's kept download to the archive, each under its own serial.
    // Entries the watch stored in its older forms read in the lines as the Audit trail view shows
    // them, in the command's language; --json keeps them as stored, for the scripts that read them.
    void auditListLabelsOlderForms_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("shown");
        QTest::newRow("records deleted") << int(TAuditAction::RecordsDeleted) << QByteArray(R"({"records":50})")
                                         << "1033"
                                         << "Records before: 50";
        QTest::newRow("clock set") << int(TAuditAction::ClockSet)
                                   << QByteArray(R"({"computer_time":"2025-03-03T07:46:02"})") << "1033"
                                   << "Set to: 2025-03-03T07:46:02";
        QTest::newRow("setup written") << int(TAuditAction::SetupWritten)
                                       << QByteArray(R"({"ch1_high":45,"ch1_low":-5,"name":"Ret7","start_mode":1})")
                                       << "1033"
                                       << "Name: Ret7; Start mode: 1; T high: 45; T low: -5";
        QTest::newRow("setup written, Traditional Chinese")
            << int(TAuditAction::SetupWritten) << QByteArray(R"({"ch1_high":45,"ch2_low":25})") << "1028"
            << QStringLiteral("溫度上限：45；濕度下限：25");
        QTest::newRow("present form") << int(TAuditAction::RecordsDeleted) << QByteArray(R"({"recordsBefore":7})")
                                      << "1033"
                                      << "Records before: 7";
    }
    void auditListLabelsOlderForms()
    {
        QFETCH(int, action);
        QFETCH(QByteArray, stored);
        QFETCH(QString, lang);
        QFETCH(QString, shown);
        const QString archive = m_dir.filePath(QStringLiteral("older-%1.sqlite").arg(QTest::currentDataTag()));
        const QJsonObject details = QJsonDocument::fromJson(stored).object();
        QVERIFY(!details.isEmpty());
        {
            TSiteArchive a;
            QString why;
            QVERIFY2(a.OpenFile(archive, &why), qPrintable(why));
            QVERIFY2(a.AppendAudit(MakeAuditRecord(TAuditAction(action), QStringLiteral("0615A001"), details), nullptr,
                                   &why),
                     qPrintable(why));
        }
        const TCtlRun l = RunCtl({"audit", "list", "--lang", lang}, archive);
        QVERIFY2(l.Exit == 0, qPrintable(l.Err));
        const QStringList lines = QString::fromUtf8(l.Out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].split(QLatin1Char('\t')).last(), shown);
        const QJsonArray raw = QJsonDocument::fromJson(RunCtl({"audit", "list", "--json"}, archive).Out).array();
        QCOMPARE(raw.size(), 1);
        QCOMPARE(raw[0].toObject()["Details"].toObject(), details);
    }

    // The list writes the entries out as it reads them: the fixture trail lists byte for byte as
    // the list did when it held every entry in memory.
    void auditList_sameBytesAsWhenHeldWhole_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("golden");
        QTest::newRow("json") << QStringList{"--json"} << "audit_list.json";
        QTest::newRow("json, one logger") << QStringList{"--json", "--serial", "0615A002"} << "audit_list_A002.json";
        QTest::newRow("text") << QStringList{"--lang", "1033"} << "audit_list.txt";
    }
    void auditList_sameBytesAsWhenHeldWhole()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, golden);
        const QString archive = m_dir.filePath(QStringLiteral("fixture-%1.sqlite").arg(QTest::currentDataTag()));
        QString why;
        QVERIFY2(WriteFixtureTrail(archive, &why), qPrintable(why));
        const TCtlRun l = RunCtl(QStringList{"audit", "list"} + args, archive);
        QVERIFY2(l.Exit == 0, qPrintable(l.Err));
        const QByteArray expected = ReadAll(QStringLiteral(KV615_TEST_DATA "/") + golden);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(l.Out, expected);
        // No entry at all: an empty array, as Qt writes one.
        if (args.contains(QStringLiteral("--json")))
            QCOMPARE(RunCtl({"audit", "list", "--json", "--serial", "NOBODY"}, archive).Out, QByteArray("[\n]\n"));
    }

    // A trail of several pages: every entry listed once and in order, with and without a filter.
    // 2,500 entries, 2,000 of them of logger B: pages end inside a list and right at its end.
    void auditList_longTrailEveryEntryOnce()
    {
        const QString archive = m_dir.filePath(QStringLiteral("long.sqlite"));
        QString why;
        {
            TSiteArchive a;
            QVERIFY2(a.OpenFile(archive, &why), qPrintable(why));
        }
        constexpr int Entries = 2500;
        {
            // Behind the program's back in one transaction: appending them one by one would wait
            // for the disk 2,500 times. The list does not check the hashes.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("long"));
            db.setDatabaseName(archive);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("BEGIN")));
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO audit_entries (seq, token, at_utc, computer, account,"
                                             " program_version, serial, action, details, prev_hash, hash)"
                                             " VALUES (?, ?, '2024-05-01T08:00:00Z', 'PC', 'tech', '1.0', ?,"
                                             " 'clock set', '{}', ?, ?)")));
            for (int n = 1; n <= Entries; ++n) {
                q.addBindValue(n);
                q.addBindValue(QStringLiteral("t%1").arg(n));
                q.addBindValue(n % 5 ? QStringLiteral("B") : QStringLiteral("A"));
                q.addBindValue(QString::number(n - 1).rightJustified(64, QLatin1Char('0')));
                q.addBindValue(QString::number(n).rightJustified(64, QLatin1Char('0')));
                QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            }
            QVERIFY(q.exec(QStringLiteral("COMMIT")));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("long"));
        const auto numbers = [](const QJsonArray &entries) {
            QList<qint64> out;
            for (const QJsonValue &e : entries)
                out << e.toObject()["Number"].toInteger();
            return out;
        };
        QList<qint64> all, ofB;
        for (qint64 n = 1; n <= Entries; ++n) {
            all << n;
            if (n % 5)
                ofB << n;
        }
        TCtlRun l = RunCtl({"audit", "list", "--json"}, archive);
        QVERIFY2(l.Exit == 0, qPrintable(l.Err));
        QCOMPARE(numbers(QJsonDocument::fromJson(l.Out).array()), all);
        l = RunCtl({"audit", "list", "--json", "--serial", "B"}, archive);
        QVERIFY2(l.Exit == 0, qPrintable(l.Err));
        QCOMPARE(numbers(QJsonDocument::fromJson(l.Out).array()), ofB);
        l = RunCtl({"audit", "list", "--serial", "B"}, archive);
        QVERIFY2(l.Exit == 0, qPrintable(l.Err));
        QList<qint64> lines;
        for (const QByteArray &line : l.Out.split('\n'))
            if (!line.isEmpty())
                lines << line.split('\t').first().toLongLong();
        QCOMPARE(lines, ofB);
    }

    void downloadAllArchivesEveryLogger()
    {
        SimProcess room, fridge;
        QVERIFY2(room.start({"--serial", "0615C001", "--records", "30"}), qPrintable(room.errorString()));
        QVERIFY2(fridge.start({"--serial", "0615C002", "--kind", "0", "--records", "20"}),
                 qPrintable(fridge.errorString()));
        qputenv("KV615_PORTS", (room.portName() + QLatin1Char(':') + fridge.portName()).toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("KV615_PORTS"); });
        const QString archive = m_dir.filePath(QStringLiteral("all.sqlite"));
        const QString folder = m_dir.filePath(QStringLiteral("all"));
        QVERIFY(QDir().mkpath(folder));
        const TCtlRun r = RunCtl({"download-all", "--dir", folder}, archive);
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QMap<QString, int> samples;
        for (const QJsonValue &v : ListJson(archive))
            samples.insert(v.toObject()["Serial"].toString(), v.toObject()["Samples"].toInt());
        QCOMPARE(samples, (QMap<QString, int>{{"0615C001", 30}, {"0615C002", 20}}));
    }

    // Refusals: the command's status and what it says.
    // Each command that changes the logger leaves one entry with the values before (the emulator's
    // state before the command) and after (its state after), and the chain stays whole.
    void loggerChangesAudited_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("stateKey"); // the emulator's value the entry's before/after show
        QTest::addColumn<QString>("detailKey");
        QTest::newRow("setup") << QStringList{"write-setup", "--name",   "FREEZER",  "--interval", "30",
                                              "--loop",      "1",        "--start",  "0",          "--delay",
                                              "0",           "--t-high", "8",        "--t-low",    "2",
                                              "--rh-high",   "80",       "--rh-low", "20"}
                               << "setup written"
                               << "interval"
                               << "before";
        QTest::newRow("user offsets") << QStringList{"write-offsets", "--user", "--t", "0.3", "--rh", "-1", "--p", "2"}
                                      << "user offsets written"
                                      << "userOffsets"
                                      << "before";
        QTest::newRow("factory offsets") << QStringList{"write-offsets", "--factory", "--t", "-0.5",
                                                        "--rh",          "1.5",       "--p", "0"}
                                         << "factory offsets written"
                                         << "factoryOffsets"
                                         << "before";
        // The logger's records are in no archive here: only --force deletes them.
        QTest::newRow("delete") << QStringList{"delete", "--yes", "--force"} << "records deleted"
                                << "recordCount"
                                << "recordsBefore";
        QTest::newRow("clock") << QStringList{"sync-time"} << "clock set"
                               << ""
                               << "clockSet";
        QTest::newRow("factory restore") << QStringList{"restore-factory", "--yes"} << "factory settings restored"
                                         << "name"
                                         << "settingsBefore";
    }

    void loggerChangesAudited()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, action);
        QFETCH(QString, stateKey);
        QFETCH(QString, detailKey);
        const QString archive = m_dir.filePath(QStringLiteral("changes-%1.sqlite").arg(QTest::currentDataTag()));
        SimProcess sim;
        QVERIFY2(sim.start({"--records-file", RecordsFile(m_dir.path(), 7)}), qPrintable(sim.errorString()));
        const QJsonObject before = sim.state();
        args.insert(1, sim.portName());
        args.insert(1, QStringLiteral("--port"));
        const TCtlRun r = RunCtl(args, archive);
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        const QJsonObject after = sim.state();
        const QJsonArray audit = QJsonDocument::fromJson(RunCtl({"audit", "list", "--json"}, archive).Out).array();
        QCOMPARE(audit.size(), 1);
        const QJsonObject entry = audit.first().toObject();
        QCOMPARE(entry.value("Action").toString(), action);
        QCOMPARE(entry.value("Serial").toString(), before.value("serial").toString());
        const QJsonObject details = entry.value("Details").toObject();
        QVERIFY2(details.contains(detailKey), qPrintable(QJsonDocument(details).toJson()));
        if (action == QLatin1String("setup written")) {
            QCOMPARE(details["before"]["interval"].toInt(), before.value(stateKey).toInt());
            QCOMPARE(details["after"]["interval"].toInt(), after.value(stateKey).toInt());
            QCOMPARE(details["after"]["name"].toString(), after.value("name").toString().trimmed());
            QVERIFY(before.value(stateKey) != after.value(stateKey));
        } else if (action.endsWith(QLatin1String("offsets written"))) {
            const QJsonArray was = before.value(stateKey).toArray(), now = after.value(stateKey).toArray();
            int i = 0;
            for (const char *key : {"t", "rh", "p"}) {
                QCOMPARE(details["before"][key].toDouble(), was.at(i).toDouble());
                QCOMPARE(details["after"][key].toDouble(), now.at(i).toDouble());
                ++i;
            }
            QVERIFY(was != now);
        } else if (action == QLatin1String("records deleted")) {
            QCOMPARE(details[detailKey].toInt(), 7);
            QCOMPARE(after.value(stateKey).toInt(), 0);
        } else if (action == QLatin1String("clock set")) {
            const QDateTime set = QDateTime::fromString(details[detailKey].toString(), "yyyy-MM-dd HH:mm:ss");
            QVERIFY(set.isValid());
            QVERIFY(qAbs(set.secsTo(QDateTime::currentDateTime())) < 60);
            QVERIFY(details.contains("clockBefore"));
        } else {
            QCOMPARE(details[detailKey]["name"].toString(), before.value(stateKey).toString().trimmed());
        }
        const TCtlRun v = RunCtl({"audit", "verify"}, archive);
        QVERIFY2(v.Exit == 0, qPrintable(v.Err));
    }

    // What kv615ctl write-offsets records is what the emulator stores, read back after the
    // acknowledgement: the wire cuts to tenths toward zero, and a blank channel is what the
    // logger kept. Each run first writes 0.7 / -0.7 / 1.1 so that a blank channel has something
    // to keep. Expected values are written out, not computed.
    void writeOffsets_trailHoldsWhatTheLoggerStores_data()
    {
        QTest::addColumn<QString>("kind"); // --user or --factory
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QList<int>>("stored"); // the emulator's tenths afterwards
        QTest::addColumn<QString>("after");     // the entry's "after"
        QTest::addColumn<QString>("sent");      // the entry's "sent"
        QTest::newRow("two decimals") << "--user" << QStringList{"1.25", "-0.05", "2.35"} << QList<int>{12, 0, 23}
                                      << R"({"t": 1.2, "rh": 0, "p": 2.3})"
                                      << R"({"t": 1.2, "rh": 0, "p": 2.3})";
        QTest::newRow("blank temperature") << "--user" << QStringList{"", "1.5", "-0.5"} << QList<int>{7, 15, -5}
                                           << R"({"t": 0.7, "rh": 1.5, "p": -0.5})"
                                           << R"({"t": null, "rh": 1.5, "p": -0.5})";
        QTest::newRow("negative, 0.05 and -0.05") << "--factory" << QStringList{"-2.25", "0.05", "-0.05"}
                                                  << QList<int>{-22, 0, 0} << R"({"t": -2.2, "rh": 0, "p": 0})"
                                                  << R"({"t": -2.2, "rh": 0, "p": 0})";
        QTest::newRow("the -6.0 and 6.0 limits, blank pressure")
            << "--factory" << QStringList{"-6.0", "6.0", ""} << QList<int>{-60, 60, 11}
            << R"({"t": -6, "rh": 6, "p": 1.1})"
            << R"({"t": -6, "rh": 6, "p": null})";
        QTest::newRow("all blank") << "--user" << QStringList{"", "", ""} << QList<int>{7, -7, 11}
                                   << R"({"t": 0.7, "rh": -0.7, "p": 1.1})"
                                   << R"({"t": null, "rh": null, "p": null})";
    }
    void writeOffsets_trailHoldsWhatTheLoggerStores()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, typed);
        QFETCH(QList<int>, stored);
        QFETCH(QString, after);
        QFETCH(QString, sent);
        const QString archive = m_dir.filePath(QStringLiteral("offsets-%1.sqlite").arg(QTest::currentDataTag()));
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        const TCtlRun first = RunCtl(
            {"write-offsets", "--port", sim.portName(), kind, "--t", "0.7", "--rh", "-0.7", "--p", "1.1"}, archive);
        QVERIFY2(first.Exit == 0, qPrintable(first.Err));
        const TCtlRun r = RunCtl(
            {"write-offsets", "--port", sim.portName(), kind, "--t", typed[0], "--rh", typed[1], "--p", typed[2]},
            archive);
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        const QString key = kind == QLatin1String("--user") ? "userOffsetsTenths" : "factoryOffsetsTenths";
        QList<int> tenths;
        for (const QJsonValue &v : sim.state().value(key).toArray())
            tenths << v.toInt();
        QCOMPARE(tenths, stored);

        const QJsonArray audit = QJsonDocument::fromJson(RunCtl({"audit", "list", "--json"}, archive).Out).array();
        QCOMPARE(audit.size(), 2);
        const QJsonObject d = audit.last().toObject().value("Details").toObject();
        QCOMPARE(d.value("before").toObject(), QJsonDocument::fromJson(R"({"t": 0.7, "rh": -0.7, "p": 1.1})").object());
        QCOMPARE(d.value("after").toObject(), QJsonDocument::fromJson(after.toUtf8()).object());
        QCOMPARE(d.value("sent").toObject(), QJsonDocument::fromJson(sent.toUtf8()).object());
        // The first write's "after" is the second's "before": the link's copy is what was read.
        QCOMPARE(audit.first().toObject().value("Details").toObject().value("after"), d.value("before"));
        // Said: what the logger holds now.
        QVERIFY2(r.Err.contains(QStringLiteral("The logger now holds: ")), qPrintable(r.Err));
    }

    // kv615ctl delete asks whether the archive holds the records the logger holds now, by the
    // logger's clock; what it cannot show refuses the delete (status 2) unless --force, and so does
    // an archive that cannot be reached. The emulator's records end now; what was downloaded
    // before comes from emulators of the same serial whose records lie elsewhere in time. The
    // emulator's state tells what the logger still holds.
    void deleteChecksArchive_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("records"); // the logger holds them at the delete, the last one now
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QString>("before"); // what the archive got before the delete
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("recordsAfter");
        QTest::addColumn<QJsonValue>("notArchived"); // what the entry of a delete that went ahead says
        const QJsonValue none(QJsonValue::Undefined), unknown(QStringLiteral("unknown"));
        const QString notIn = QStringLiteral("20 records of FREEZER-A (serial 0615A001) are not in the archive");
        for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
            const auto row = [&engine](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", qPrintable(engine), name) << engine;
            };
            row("downloaded, then deleted") << 20 << 65535 << "this download" << true << false << 0 << "" << 0 << none;
            row("none archived") << 20 << 65535 << "" << true << false << 2 << notIn << 20 << none;
            row("more since the download")
                << 50 << 65535 << "its first 30" << true << false << 2 << notIn << 50 << none;
            // Downloaded here hours ago, cleared on a laptop with an archive of its own, recorded anew.
            row("a delete recorded in another archive")
                << 20 << 65535 << "hours ago, deleted elsewhere" << true << false << 2 << notIn << 20 << none;
            // Downloaded while the logger's clock ran ahead; set back since by another computer.
            row("the clock set back by another computer") << 20 << 65535 << "ahead of the clock" << true << false << 2
                                                          << "later than the logger's clock" << 20 << none;
            row("a full logger") << 20 << 20 << "this download" << true << false << 2 << "is full (20 records)" << 20
                                 << none;
            row("a full logger, forced") << 20 << 20 << "this download" << true << true << 0 << "--force given" << 0
                                         << unknown;
            row("none archived, forced") << 20 << 65535 << "" << true << true << 0 << "--force given" << 0
                                         << QJsonValue(20);
        }
        QTest::newRow("sqlite: archive unreachable") << "sqlite" << 20 << 65535 << "" << false << false << 2
                                                     << "archived: cannot reach the archive at " << 20 << none;
        QTest::newRow("sqlite: archive unreachable, forced")
            << "sqlite" << 20 << 65535 << "" << false << true << 0 << "--force given" << 0 << unknown;
        QTest::newRow("sqlite: nothing to lose, archive unreachable")
            << "sqlite" << 0 << 65535 << "" << false << false << 0 << "" << 0 << none;
    }

    void deleteChecksArchive()
    {
        QFETCH(QString, engine);
        QFETCH(int, records);
        QFETCH(int, capacity);
        QFETCH(QString, before);
        QFETCH(bool, reachable);
        QFETCH(bool, force);
        QFETCH(int, exitStatus);
        QFETCH(QString, message);
        QFETCH(int, recordsAfter);
        QFETCH(QJsonValue, notArchived);
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QStringLiteral(": "), QStringLiteral("-"))
                                .replace(QLatin1Char(' '), QLatin1Char('-'));
        QString archive = reachable ? m_dir.filePath(QStringLiteral("delete-%1.sqlite").arg(tag))
                                    : m_dir.filePath(QStringLiteral("no-such-folder/archive.sqlite"));
        if (engine == QLatin1String("postgresql")) {
            if (!PostgresWanted())
                QSKIP(PostgresSkip);
            TArchiveLocation where;
            QString why;
            QVERIFY2(Server().NewDatabase(where, why), qPrintable(why));
            archive = where.Display;
        }
        const QStringList name = {"--name", "FREEZER-A"};
        SimProcess sim;
        QVERIFY2(sim.start(QStringList{"--records", QString::number(records), "--capacity", QString::number(capacity)} +
                           name),
                 qPrintable(sim.errorString()));
        QCOMPARE(sim.state().value("recordCount").toInt(), records);
        const QString file = m_dir.filePath(QStringLiteral("delete-%1.log").arg(tag));
        if (before == QLatin1String("this download")) {
            const TCtlRun d = RunCtl({"download", "--port", sim.portName(), "--out", file}, archive);
            QVERIFY2(d.Exit == 0, qPrintable(d.Err));
        } else if (!before.isEmpty()) {
            // Another state of the same logger, its records elsewhere in time.
            QStringList args{"--records", "30", "--start", sim.state().value("firstRecordTime").toString()};
            if (before == QLatin1String("hours ago, deleted elsewhere"))
                args = QStringList{"--records", "300", "--start", WallTime(-6 * 3600)};
            else if (before == QLatin1String("ahead of the clock"))
                args = QStringList{"--records", "300", "--start", WallTime(3600)};
            SimProcess earlier;
            QVERIFY2(earlier.start(args + name), qPrintable(earlier.errorString()));
            TCtlRun d = RunCtl({"download", "--port", earlier.portName(), "--out", file}, archive);
            QVERIFY2(d.Exit == 0, qPrintable(d.Err));
            if (before == QLatin1String("hours ago, deleted elsewhere")) {
                const QString laptop = m_dir.filePath(QStringLiteral("laptop-%1.sqlite").arg(tag));
                d = RunCtl({"delete", "--port", earlier.portName(), "--yes", "--force"}, laptop);
                QVERIFY2(d.Exit == 0, qPrintable(d.Err));
                QCOMPARE(earlier.state().value("recordCount").toInt(), 0);
            }
        }
        QStringList args = {"delete", "--port", sim.portName(), "--yes"};
        if (force)
            args << QStringLiteral("--force");
        const TCtlRun r = RunCtl(args, archive);
        QVERIFY2(r.Exit == exitStatus, qPrintable(r.Err));
        if (!message.isEmpty())
            QVERIFY2(r.Err.contains(message), qPrintable(r.Err));
        QCOMPARE(sim.state().value("recordCount").toInt(), recordsAfter);
        if (exitStatus == 2)
            QVERIFY2(r.Err.contains(QStringLiteral("--force")), qPrintable(r.Err));
        if (!reachable || exitStatus != 0 || records == 0)
            return;
        // A delete that went ahead is in the audit trail, with the count the logger held and, when
        // forced over records not shown archived, how many of them (or that nobody can tell).
        const QJsonArray audit = QJsonDocument::fromJson(RunCtl({"audit", "list", "--json"}, archive).Out).array();
        QVERIFY(!audit.isEmpty());
        const QJsonObject last = audit.last().toObject();
        QCOMPARE(last.value("Action").toString(), QStringLiteral("records deleted"));
        const QJsonObject details = last.value("Details").toObject();
        QCOMPARE(details.value("recordsBefore").toInt(), records);
        QCOMPARE(details.value("notArchived"), notArchived);
        QCOMPARE(details.size(), notArchived.isUndefined() ? 1 : 2);
    }

    // The logger takes a delete and answers it late: the run fails without a success line, and
    // the trail holds the delete with its outcome unknown.
    void deleteAnsweredLate_outcomeUnknown()
    {
        const QString archive = m_dir.filePath(QStringLiteral("late.sqlite"));
        SimProcess sim;
        QVERIFY2(sim.start({"--records", "20", "--fault", "0x18:delay=3000"}), qPrintable(sim.errorString()));
        TCtlRun r = RunCtl({"download", "--port", sim.portName(), "--out", m_dir.filePath("late.log")}, archive);
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        r = RunCtl({"delete", "--port", sim.portName(), "--yes"}, archive);
        QVERIFY2(r.Exit == 1, qPrintable(r.Err));
        QVERIFY2(!r.Err.contains(QStringLiteral("Records deleted")), qPrintable(r.Err));
        QCOMPARE(sim.state().value("recordCount").toInt(), 0);
        const QJsonArray audit = QJsonDocument::fromJson(RunCtl({"audit", "list", "--json"}, archive).Out).array();
        QVERIFY(!audit.isEmpty());
        const QJsonObject last = audit.last().toObject();
        QCOMPARE(last.value("Action").toString(), QStringLiteral("records deleted"));
        QCOMPARE(last.value("Details").toObject(),
                 (QJsonObject{{"recordsBefore", 20}, {"outcome", QStringLiteral("unknown")}}));
    }

    // A change whose entry can be neither queued (the queue file is unusable) nor appended (the
    // archive is out of reach) is not sent: the logger stays as it was, the reason is said, exit 5,
    // and no success line. With the archive in reach the change goes out and its entry is appended.
    void changeNobodyCanRecord_notSent_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("request"); // as the emulator's log names it
        QTest::addColumn<bool>("reachable");
        const QStringList setup{"write-setup", "--name",    "FREEZER", "--interval", "30",       "--loop", "0",
                                "--start",     "0",         "--delay", "0",          "--t-high", "8",      "--t-low",
                                "2",           "--rh-high", "80",      "--rh-low",   "20"};
        const QStringList del{"delete", "--yes", "--force"};
        QTest::newRow("setup, archive out of reach") << setup << "cmd=0x10" << false;
        QTest::newRow("forced delete, archive out of reach") << del << "cmd=0x18" << false;
        QTest::newRow("clock, archive out of reach") << QStringList{"sync-time"} << "cmd=0x12" << false;
        QTest::newRow("setup, archive in reach") << setup << "cmd=0x10" << true;
        QTest::newRow("forced delete, archive in reach") << del << "cmd=0x18" << true;
    }
    void changeNobodyCanRecord_notSent()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, request);
        QFETCH(bool, reachable);
        // A program folder of its own whose queue file is a folder: nothing can be written there.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        QDir folder(m_dir.filePath(QStringLiteral("unqueued-%1").arg(tag)));
        QVERIFY(folder.mkpath(QStringLiteral("SystemIni/lang")));
        QVERIFY(folder.mkpath(QStringLiteral("archive-queue.sqlite")));
        const QString program = folder.filePath(QStringLiteral("kv615ctl"));
        QVERIFY(QFile::copy(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), program));
        QVERIFY(QFile::copy(QStringLiteral(KV615_BIN_DIR "/SystemIni/lang/1033.ini"),
                            folder.filePath(QStringLiteral("SystemIni/lang/1033.ini"))));
        const QString archive = reachable ? folder.filePath(QStringLiteral("archive.sqlite"))
                                          : folder.filePath(QStringLiteral("no-such-folder/archive.sqlite"));
        SimProcess sim;
        QVERIFY2(sim.start({"--records", "20"}, SimProcess::Log | SimProcess::State), qPrintable(sim.errorString()));
        const QJsonObject before = sim.state();
        const TCtlRun r = RunCtl(QStringList{args.first(), "--port", sim.portName()} + args.mid(1), archive, program);
        const bool sent = sim.logLines().filter(request).size() > 0;
        if (!reachable) {
            QVERIFY2(!r.Err.contains(QStringLiteral("Command completed successfully.")), qPrintable(r.Err));
            QVERIFY2(r.Exit == 5, qPrintable(r.Err));
            QVERIFY2(r.Err.contains(QStringLiteral("Not sent, the logger is unchanged")), qPrintable(r.Err));
            QVERIFY2(r.Err.contains(QStringLiteral("archive-queue.sqlite")), qPrintable(r.Err));
            QVERIFY(!sent);
            QJsonObject after = sim.state();
            QCOMPARE(after, before);
            return;
        }
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QVERIFY(sent);
        const QJsonArray audit = QJsonDocument::fromJson(RunCtl({"audit", "list", "--json"}, archive).Out).array();
        QCOMPARE(audit.size(), 1);
        QVERIFY(!audit.first().toObject().value("Details").toObject().contains("outcome"));
    }

    // A queued download's file, and an archived one's, replaced by something no reader may wait
    // on: sync leaves the download waiting and verify names the file, each at once.
    void specialFilesBehindKeptDownloads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
    }
    void specialFilesBehindKeptDownloads()
    {
        QFETCH(QString, kind);
        const QString tag = kind;
        const QString server = m_dir.filePath(QStringLiteral("special-%1").arg(tag));
        const QString archive = server + QStringLiteral("/archive.sqlite");
        const QString queued = m_dir.filePath(QStringLiteral("special-%1-queued.log").arg(tag));
        const QString archived = m_dir.filePath(QStringLiteral("special-%1-archived.log").arg(tag));
        auto replace = [&kind](const QString &file) {
            if (!QFile::remove(file))
                return false;
            if (kind == QLatin1String("fifo"))
                return ::mkfifo(QFile::encodeName(file).constData(), 0644) == 0;
            return QFile::link(QStringLiteral("/dev/zero"), file);
        };
        TCtlRun r;
        QVERIFY(Download(20, queued, archive, r));
        QVERIFY2(r.Err.contains(QLatin1String("queued")), qPrintable(r.Err));
        QVERIFY(replace(queued));
        // The next download goes in and then sends what waits: it leaves that one waiting.
        QVERIFY(QDir().mkpath(server));
        QVERIFY(Download(30, archived, archive, r));
        QVERIFY2(r.Exit == 0 && r.Err.contains(QLatin1String("Archived")), qPrintable(r.Err));
        QVERIFY(replace(archived));

        r = RunCtl({"archive", "sync"}, archive);
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QVERIFY2(r.Out.startsWith("Sent 0 waiting downloads, 0 were archived already, 1 still wait."), r.Out);
        QVERIFY2(r.Err.contains(queued) && r.Err.contains(QLatin1String("not a regular file")), qPrintable(r.Err));
        r = RunCtl({"archive", "verify"}, archive);
        QCOMPARE(r.Exit, 6);
        QVERIFY2(r.Err.contains(archived) && r.Err.contains(QLatin1String("not a regular file")), qPrintable(r.Err));
    }

    // A history file whose name is not UTF-8, given as the shell gives it: a download kept under
    // it while the archive is away waits and is sent by sync; import takes another by its bytes;
    // verify reads both where they lie.
    void namesThatAreNotUtf8()
    {
        const QString server = m_dir.filePath(QStringLiteral("bytes"));
        const QString archive = server + QStringLiteral("/archive.sqlite");
        const QString folder = m_dir.filePath(QStringLiteral("bytes-files"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray queued = QFile::encodeName(folder) + "/caf\xe9-1.log";
        const QByteArray imported = QFile::encodeName(folder) + "/caf\xe9-2.log";
        const auto remove = qScopeGuard([&] {
            for (const QByteArray &f : {queued, imported}) {
                ::unlink(f.constData());
                ::unlink((f + ".json").constData());
            }
        });
        // kv615ctl run by the shell, the file's name made of bytes by printf.
        auto shell = [&](const QString &command, const QStringList &args) {
            return RunCtl(QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + command,
                                      QStringLiteral(KV615_BIN_DIR "/kv615ctl")} +
                              args,
                          archive, QStringLiteral("/bin/sh"));
        };
        const QString queuedName = QStringLiteral("\"$2/$(printf 'caf\\351-1.log')\"");
        const QString importedName = QStringLiteral("\"$2/$(printf 'caf\\351-2.log')\"");
        {
            SimProcess sim;
            QVERIFY2(sim.start({"--records-file", RecordsFile(m_dir.path(), 20)}), qPrintable(sim.errorString()));
            const TCtlRun r =
                shell(QStringLiteral("download --port \"$1\" --out ") + queuedName, {sim.portName(), folder});
            QVERIFY2(r.Exit == 0 && r.Err.contains(QLatin1String("queued")), qPrintable(r.Err));
        }
        QCOMPARE(::access(queued.constData(), F_OK), 0);
        QVERIFY(QDir().mkpath(server));
        TCtlRun r = RunCtl({"archive", "sync"}, archive);
        QVERIFY2(r.Out.startsWith("Sent 1 waiting downloads, 0 were archived already, 0 still wait."),
                 qPrintable(r.Err));
        {
            SimProcess sim;
            QVERIFY2(sim.start({"--records-file", RecordsFile(m_dir.path(), 30)}), qPrintable(sim.errorString()));
            const TCtlRun d = RunCtl({"download", "--port", sim.portName(), "--out", folder + "/plain.log"},
                                     m_dir.filePath(QStringLiteral("bytes-elsewhere.sqlite")));
            QVERIFY2(d.Exit == 0, qPrintable(d.Err));
        }
        QCOMPARE(::rename(QFile::encodeName(folder + "/plain.log").constData(), imported.constData()), 0);
        QCOMPARE(::rename(QFile::encodeName(folder + "/plain.log.json").constData(), (imported + ".json").constData()),
                 0);
        r = shell(QStringLiteral("archive import \"$1\"/$(printf 'caf\\351-2.log')"), {folder});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QVERIFY2(r.Out.startsWith(imported + "\t"), r.Out);
        r = RunCtl({"archive", "verify"}, archive);
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QVERIFY2(r.Out.contains("2 files checked"), r.Out);
    }

    // A URI with a password is refused; neither what is printed nor what is stored holds it.
    void passwordNeverPrintedOrStored()
    {
        // A program folder of its own, so that its queue holds only what this test put there.
        QDir folder(m_dir.filePath(QStringLiteral("password-program")));
        QVERIFY(folder.mkpath(QStringLiteral("SystemIni/lang")));
        const QString program = folder.filePath(QStringLiteral("kv615ctl"));
        QVERIFY(QFile::copy(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), program));
        QVERIFY(QFile::copy(QStringLiteral(KV615_BIN_DIR "/SystemIni/lang/1033.ini"),
                            folder.filePath(QStringLiteral("SystemIni/lang/1033.ini"))));
        const QString uri = QStringLiteral("postgresql://kv615:s3cr3t@127.0.0.1:1/kv615");
        TCtlRun r;
        QVERIFY(Download(10, folder.filePath(QStringLiteral("password.log")), uri, r, {}, program));
        QVERIFY2(r.Err.contains(QLatin1String("holds a password")), qPrintable(r.Err));
        QVERIFY2(!r.Err.contains(QLatin1String("s3cr3t")), qPrintable(r.Err));
        for (const QStringList &args : {QStringList{"archive", "sync"}, QStringList{"archive", "list"}}) {
            const TCtlRun s = RunCtl(args, uri, program);
            QVERIFY2(!s.Err.contains(QLatin1String("s3cr3t")) && !s.Out.contains("s3cr3t"), qPrintable(s.Err));
        }
        const TCtlRun list = RunCtl({"archive", "list"}, uri, program);
        QCOMPARE(list.Exit, 5);
        QVERIFY2(list.Err.contains(QLatin1String("postgresql://kv615@127.0.0.1:1/kv615")), qPrintable(list.Err));
        // Whatever waits for that archive in the queue is keyed without it.
        QVERIFY(!ReadAll(folder.filePath(QStringLiteral("archive-queue.sqlite"))).contains("s3cr3t"));
    }

    void cleanupTestCase() { Server().Close(); }

    void refusals_data()
    {
        QTest::addColumn<QString>("setup"); // newer, norecord, damaged, cutblock
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("message");
        QTest::newRow("newer schema") << "newer" << QStringList{"archive", "list"} << 5 << "newer program";
        QTest::newRow("newer schema, import")
            << "newer" << QStringList{"archive", "import", "FILE"} << 5 << "newer program";
        // A damaged file refuses: the download stays kept and waits for the repair; sync says so.
        QTest::newRow("damaged file, import")
            << "damaged" << QStringList{"archive", "import", "FILE"} << 5 << "is damaged";
        QTest::newRow("damaged file, download")
            << "damaged" << QStringList{"download", "--out", "FILE2"} << 5 << "waits in the queue";
        QTest::newRow("damaged file, sync") << "damaged" << QStringList{"archive", "sync"} << 5 << "is damaged";
        // A day block cut short, and the kept file on another computer: verify still decodes it.
        QTest::newRow("damaged day, verify") << "cutblock" << QStringList{"archive", "verify"} << 6 << "is damaged";
        QTest::newRow("damaged day, series")
            << "cutblock" << QStringList{"archive", "series", "--serial", "0615A001", "--json"} << 5 << "is damaged";
        // Refused for good: said as refused, nothing queued.
        QTest::newRow("a URI with a password, download")
            << "" << QStringList{"download", "--out", "FILE2", "--archive", "postgresql://kv:secret@127.0.0.1/kv615"}
            << 5 << "password";
        QTest::newRow("no record, no serial")
            << "norecord" << QStringList{"archive", "import", "FILE"} << 2 << "--serial";
        QTest::newRow("no record, serial")
            << "norecord" << QStringList{"archive", "import", "FILE", "--serial", "0615A001"} << 0 << "";
        QTest::newRow("unknown subcommand")
            << "" << QStringList{"archive", "frob"} << 2 << "unknown archive subcommand";
        QTest::newRow("option of another subcommand")
            << "" << QStringList{"archive", "list", "--serial", "1"} << 2 << "does not take the option --serial";
        QTest::newRow("bad time") << "" << QStringList{"archive", "series", "--serial", "1", "--json", "--from", "5.3."}
                                  << 2 << "--from takes";
        // The summary's own captions are checked too: 样 stands only in "样本数".
        QTest::newRow("summary captions the encoding lacks")
            << "" << QStringList{"archive", "series", "--serial", "0615A001",   "--summary", "--csv",
                                 "FILE2",   "--lang", "2052",     "--encoding", "big5"}
            << 2 << "样";
        QTest::newRow("unknown logger") << "" << QStringList{"archive", "series", "--serial", "FFFF", "--json"} << 2
                                        << "holds no logger FFFF";
    }
    void refusals()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, args);
        QFETCH(int, exitStatus);
        QFETCH(QString, message);
        static int n = 0;
        const QString archive = m_dir.filePath(QStringLiteral("refuse%1.sqlite").arg(++n));
        const QString file = m_dir.filePath(QStringLiteral("refuse%1.log").arg(n));
        // Every case has an archive, and a kept download with its record.
        TCtlRun r;
        QVERIFY(Download(5, file, archive, r));
        QCOMPARE(r.Exit, 0);
        if (setup == QLatin1String("newer")) {
            const QString name = QStringLiteral("newer%1").arg(n);
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(archive);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("UPDATE archive_meta SET value = '99' WHERE name = 'schema_version'")));
            }
            QSqlDatabase::removeDatabase(name);
        } else if (setup == QLatin1String("norecord")) {
            QVERIFY(QFile::remove(file + QStringLiteral(".json")));
        } else if (setup == QLatin1String("damaged")) {
            // 200 bytes of the blocks' first page flipped; the file change counter moved.
            int page = 0;
            const QString name = QStringLiteral("damaged%1").arg(n);
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(archive);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'sample_blocks'")));
                QVERIFY(q.next());
                page = q.value(0).toInt();
            }
            QSqlDatabase::removeDatabase(name);
            QFile f(archive);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            for (qsizetype i = (page - 1) * 4096LL; i < (page - 1) * 4096LL + 200; ++i)
                bytes[i] = char(bytes[i] ^ 0x5A);
            bytes[27] = char(bytes[27] + 1);
            QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
            f.close();
            if (args.contains(QLatin1String("sync")))
                QVERIFY(Download(5, file + QStringLiteral("2"), archive, r));
        }
        if (setup == QLatin1String("cutblock")) {
            const QString name = QStringLiteral("cut%1").arg(n);
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(archive);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("UPDATE sample_blocks SET data = substr(data, 1, 3)")));
            }
            QSqlDatabase::removeDatabase(name);
            QVERIFY(QFile::remove(file) && QFile::remove(file + QStringLiteral(".json")));
        }
        const QByteArray before = ReadAll(archive);
        std::optional<SimProcess> sim;
        if (args.first() == QLatin1String("download")) {
            sim.emplace();
            QVERIFY(sim->start({"--records-file", RecordsFile(m_dir.path(), 5)}));
            args << "--port" << sim->portName();
        }
        args.replaceInStrings(QStringLiteral("FILE2"), file + QStringLiteral("2"));
        args.replaceInStrings(QStringLiteral("FILE"), file);
        r = RunCtl(args, archive);
        QCOMPARE(r.Exit, exitStatus);
        if (exitStatus == 5 && !args.contains(QLatin1String("sync")))
            QVERIFY2(!r.Err.contains(QLatin1String("queued")), qPrintable(r.Err));
        if (!message.isEmpty())
            QVERIFY2(r.Err.contains(message), qPrintable(r.Err));
        if (exitStatus != 0)
            QCOMPARE(ReadAll(archive), before);
    }
};

QTEST_GUILESS_MAIN(TestArchiveCtl)
#include "tst_archive_ctl.moc"
