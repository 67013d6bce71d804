// The one decision before a logger's records are deleted: the archive's rule by the logger's clock,
// on a real archive (SQLite, and PostgreSQL with KV615_TEST_POSTGRES=1), a download of the same
// connection, and the watch's read back with a recount.
#include "support/PostgresServer.h"
#include "uArchiveQueue.h"
#include "uDeleteWithCare.h"
#include "uSiteArchive.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(TDeleteVerdict)
Q_DECLARE_METATYPE(TArchiveProof)

using TDownloadsAt = QList<QPair<int, int>>; // (the last sample's minute, samples)

namespace {

const QString Serial = QStringLiteral("0615A001");
// The logger's clock in every case of the archive's rule, and its seconds on the archive's scale.
const QString Clock = QStringLiteral("2026-12-14 08:00:00");
const int64_t ClockSeconds = QDate(1899, 12, 30).daysTo(QDate(2026, 12, 14)) * 86400 + 8 * 3600;

// A download of `count` samples a minute apart, the last `lastMinutes` from the logger's clock.
TArchiveDownload Download(int lastMinutes, int count, int n)
{
    TArchiveDownload d;
    d.Serial = Serial;
    d.Data.DeviceKind = KindTempHumidity;
    const int64_t last = ClockSeconds + int64_t(lastMinutes) * 60;
    for (int i = 0; i < count; ++i) {
        TAnalyValueRec v;
        v.Time = ArchiveTimeOf(last - int64_t(count - 1 - i) * 60);
        v.TempC = (200 + i % 10) / 10.0;
        v.Humidity = 50;
        d.Data.Values << v;
    }
    d.Data.Count = count;
    d.FilePath = QStringLiteral("/kept/download%1.log").arg(n);
    d.FileSha256 = QString(64, QLatin1Char('a' + n));
    d.DownloadedAt = QDateTime(QDate(2026, 12, 14), QTime(6, n), Qt::UTC);
    d.Computer = QStringLiteral("pc%1").arg(n);
    d.Account = QStringLiteral("lab");
    return d;
}

TAuditRecord DeleteRecord(int recordsBefore, bool unknown)
{
    QJsonObject details{{QStringLiteral("recordsBefore"), recordsBefore}};
    if (unknown)
        details.insert(QStringLiteral("outcome"), QStringLiteral("unknown"));
    return MakeAuditRecord(TAuditAction::RecordsDeleted, Serial, details);
}

} // namespace

class TestDeleteWithCare : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_case = 0;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cleanup() { Server().DropMade(); }

    // The archive's rule as the window, kv615ctl delete and the watch ask it. Each case fills the
    // archive as the logger's history left it (times in minutes from the logger's clock, a sample a
    // minute) and asks about the records the logger holds now.
    void archiveRule_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("elsewhere"); // what happened that this archive's trail does not show
        QTest::addColumn<TDownloadsAt>("downloads");
        QTest::addColumn<int>("records"); // the logger holds now
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<TArchiveProof>("proof");
        QTest::addColumn<TDeleteVerdict>("verdict");
        QTest::addColumn<int>("notArchived");
        using D = TDownloadsAt;
        using P = TArchiveProof;
        using V = TDeleteVerdict;
        for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
            const auto row = [&engine](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", qPrintable(engine), name) << engine;
            };
            // The ordinary case: downloaded, and deleted right after.
            row("download then delete") << QString() << D{{0, 120}} << 120 << 65535 << 60 << Clock << P::Held
                                        << V::Delete << 0;
            row("two downloads, then delete")
                << QString() << D{{-60, 61}, {0, 120}} << 120 << 65535 << 60 << Clock << P::Held << V::Delete << 0;
            row("one record since the download")
                << QString() << D{{-1, 120}} << 121 << 65535 << 60 << Clock << P::Missing << V::NotArchived << 1;
            // Downloaded here five hours ago; the logger was cleared elsewhere since and recorded
            // 200 anew. This archive's samples are not these records, however many it holds.
            row("a delete recorded in another archive")
                << QStringLiteral("deleted in another archive") << D{{-300, 300}} << 200 << 65535 << 60 << Clock
                << P::Missing << V::NotArchived << 200;
            row("a delete queued elsewhere") << QStringLiteral("delete queued elsewhere") << D{{-300, 300}} << 200
                                             << 65535 << 60 << Clock << P::Missing << V::NotArchived << 200;
            // The logger took a delete whose answer came late: recorded as an unknown outcome.
            row("a late answer to a delete") << QStringLiteral("late answer") << D{{-300, 300}} << 200 << 65535 << 60
                                             << Clock << P::Missing << V::NotArchived << 200;
            // Downloaded while the logger's clock ran two hours ahead, then set back by another
            // computer and cleared: samples later than its clock.
            row("the clock set back by another computer")
                << QString() << D{{120, 300}} << 100 << 65535 << 60 << Clock << P::ClockSetBack << V::Undecided << -1;
            // A full logger recording in a loop replaces its oldest records: only a download of the
            // same connection can tell.
            row("a full logger") << QString() << D{{0, 200}} << 200 << 200 << 60 << Clock << P::Full << V::Undecided
                                 << -1;
            // As many samples as records where they lie, but none within an interval of the clock:
            // the newest records are not archived (the logger records every two minutes now).
            row("no sample near the clock")
                << QString() << D{{-5, 120}} << 60 << 65535 << 120 << Clock << P::NotRecent << V::Undecided << -1;
            row("the clock is no date") << QString() << D{{0, 120}} << 120 << 65535 << 60
                                        << QStringLiteral("2026-13-40 25:00:00") << P::NoClock << V::Undecided << -1;
            row("nothing to lose") << QString() << D{} << 0 << 65535 << 60 << Clock << P::Nothing << V::Delete << 0;
        }
    }
    void archiveRule()
    {
        QFETCH(QString, engine);
        QFETCH(QString, elsewhere);
        QFETCH(TDownloadsAt, downloads);
        QFETCH(int, records);
        QFETCH(int, capacity);
        QFETCH(int, interval);
        QFETCH(QString, clock);
        QFETCH(TArchiveProof, proof);
        QFETCH(TDeleteVerdict, verdict);
        QFETCH(int, notArchived);

        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        QVERIFY(QDir().mkpath(folder));
        TArchiveLocation where;
        QString why;
        if (engine == QLatin1String("sqlite")) {
            QVERIFY(ParseArchiveLocation(folder + QStringLiteral("/archive.sqlite"), where, &why));
        } else {
            if (!PostgresWanted())
                QSKIP(PostgresSkip);
            QVERIFY2(Server().NewDatabase(where, why), qPrintable(why));
        }
        const QString archiveName = engine == QLatin1String("sqlite") ? where.Path : where.Display;
        TSiteArchive archive;
        QVERIFY2(archive.Open(where, &why), qPrintable(why));
        int n = 0;
        for (const auto &[last, count] : downloads) {
            const TArchiveImportResult r = archive.Import(Download(last, count, ++n));
            QVERIFY2(r.Ok, qPrintable(r.Error));
        }
        if (elsewhere == QLatin1String("deleted in another archive")) {
            TSiteArchive other;
            QVERIFY(other.OpenFile(folder + QStringLiteral("/laptop.sqlite"), &why));
            QVERIFY(other.Import(Download(-300, 300, 1)).Ok);
            QVERIFY(other.AppendAudit(DeleteRecord(300, false), nullptr, &why));
        } else if (elsewhere == QLatin1String("delete queued elsewhere")) {
            const TArchiveTarget there = MakeArchiveTarget(archiveName, folder + QStringLiteral("/laptop/data/"));
            QVERIFY(QueueAuditRecord(there, DeleteRecord(300, false), QStringLiteral("not sent yet"), &why));
        } else if (elsewhere == QLatin1String("late answer")) {
            QVERIFY(archive.AppendAudit(DeleteRecord(300, true), nullptr, &why));
        }

        const TLoggerMemory memory{Serial, records, capacity, interval, clock};
        const TDeleteCheck check = CheckBeforeDelete(archive, memory);
        QVERIFY2(check.Read, qPrintable(check.Error));
        QCOMPARE(check.Proof, proof);
        QCOMPARE(check.Records, records);
        const TDeleteDecision d = DecideDelete(check, archiveName, QStringLiteral("FREEZER-A"), Serial, 1033);
        QCOMPARE(d.Verdict, verdict);
        QCOMPARE(d.NotArchived, notArchived);
        QCOMPARE(d.Why.isEmpty(), d.MayDelete());
        if (!d.MayDelete())
            QVERIFY2(d.Why.contains(QStringLiteral("FREEZER-A (serial 0615A001)")), qPrintable(d.Why));
        // The same through a target, as kv615ctl and the window's sender open it.
        archive.Close();
        const TDeleteCheck viaTarget = CheckBeforeDelete(MakeArchiveTarget(archiveName, folder + "/data/"), memory);
        QCOMPARE(viaTarget.Proof, check.Proof);
        QCOMPARE(viaTarget.NotArchived, check.NotArchived);

        // Only a download of this connection that the archive took, the count read again unchanged,
        // decides where the archive cannot; a count that changed since leaves the archive's word.
        QCOMPARE(DecideDelete(ConnectionDownloadCheck(check, records), archiveName, {}, Serial, 1033).Verdict,
                 TDeleteVerdict::Delete);
        QCOMPARE(DecideDelete(ConnectionDownloadCheck(check, records - 1), archiveName, {}, Serial, 1033).Verdict,
                 verdict);
    }

    // The answer where the archive cannot be reached: unknown, never "all archived", unless a download
    // of this connection decides or the logger holds nothing.
    void archiveUnreachable()
    {
        const TArchiveTarget target = MakeArchiveTarget(m_dir.filePath(QStringLiteral("no-such-folder/a.sqlite")),
                                                        m_dir.filePath(QStringLiteral("data/")));
        const TDeleteCheck check = CheckBeforeDelete(target, TLoggerMemory{Serial, 25, 65535, 60, Clock});
        QVERIFY(!check.Read);
        const TDeleteDecision d = DecideDelete(check, target.Name, QStringLiteral("L"), Serial, 1033);
        QCOMPARE(d.Verdict, TDeleteVerdict::Unchecked);
        QCOMPARE(d.NotArchived, -1);
        // The program's own words first; the driver's text follows as it was, for whoever runs the server.
        QCOMPARE(d.Why, QStringLiteral("Nothing shows the logger's records are archived: cannot reach the archive at "
                                       "%1.\nThe database said: %2")
                            .arg(target.Name, check.Error.simplified()));
        QCOMPARE(DecideDelete(check, target.Name, QStringLiteral("L"), Serial, 2052).Why,
                 QStringLiteral("无法确认记录仪的记录已归档：无法连接位于 %1 的档案库。\n数据库的原话：%2")
                     .arg(target.Name, check.Error.simplified()));
        QCOMPARE(DeletedAnywayDetails(d), (QJsonObject{{QStringLiteral("notArchived"), QStringLiteral("unknown")}}));
        QVERIFY(DecideDelete(ConnectionDownloadCheck(check, 25), target.Name, {}, Serial, 1033).MayDelete());
        QVERIFY(CheckBeforeDelete(target, TLoggerMemory{Serial, 0, 65535, 60, Clock}).Proves());
    }

    // The words of each answer, in the three languages, and what a delete anyway records.
    void words_data()
    {
        QTest::addColumn<TArchiveProof>("proof");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QJsonValue>("anyway"); // "notArchived" of the entry of a delete anyway
        QTest::newRow("missing") << TArchiveProof::Missing << 1033
                                 << "25 records of FREEZER-A (serial 0615A001) are not in the archive."
                                 << QJsonValue(25);
        QTest::newRow("missing, Traditional Chinese")
            << TArchiveProof::Missing << 1028 << "記錄器 FREEZER-A（序號 0615A001）有 25 筆記錄不在檔案庫中。"
            << QJsonValue(25);
        QTest::newRow("missing, Simplified Chinese")
            << TArchiveProof::Missing << 2052 << "记录仪 FREEZER-A（序列号 0615A001）有 25 条记录不在档案库中。"
            << QJsonValue(25);
        QTest::newRow("full") << TArchiveProof::Full << 1033
                              << "The memory of FREEZER-A (serial 0615A001) is full (25 records): the archive "
                                 "cannot tell which of its records are archived."
                              << QJsonValue(QStringLiteral("unknown"));
        QTest::newRow("clock set back, Simplified Chinese")
            << TArchiveProof::ClockSetBack << 2052
            << "档案库中有记录仪 FREEZER-A（序列号 0615A001）晚于其时钟 2026-12-14 08:00:00 "
               "的样本：时钟曾被调回，档案库无法判断哪些记录已归档。"
            << QJsonValue(QStringLiteral("unknown"));
        QTest::newRow("no clock, Traditional Chinese")
            << TArchiveProof::NoClock << 1028
            << "記錄器 FREEZER-A（序號 0615A001）的時鐘 2026-12-14 08:00:00 不是有效日期：無法確認其記錄已歸檔。"
            << QJsonValue(QStringLiteral("unknown"));
        QTest::newRow("not recent") << TArchiveProof::NotRecent << 1033
                                    << "The archive does not hold the latest records of FREEZER-A (serial "
                                       "0615A001): none of its samples lies within an interval of the logger's "
                                       "clock, 2026-12-14 08:00:00."
                                    << QJsonValue(QStringLiteral("unknown"));
        QTest::newRow("held") << TArchiveProof::Held << 1033 << QString() << QJsonValue(QJsonValue::Undefined);
    }
    void words()
    {
        QFETCH(TArchiveProof, proof);
        QFETCH(int, lang);
        QFETCH(QString, why);
        QFETCH(QJsonValue, anyway);
        TDeleteCheck check;
        check.Read = true;
        check.Proof = proof;
        check.Records = 25;
        check.NotArchived = proof == TArchiveProof::Missing ? 25 : proof == TArchiveProof::Held ? 0 : -1;
        check.Clock = Clock;
        const TDeleteDecision d = DecideDelete(check, QStringLiteral("a.sqlite"), QStringLiteral(" FREEZER-A "),
                                               QStringLiteral("0615A001 "), lang);
        QCOMPARE(d.Why, why);
        QCOMPARE(DeletedAnywayDetails(d).value(QStringLiteral("notArchived")), anyway);
    }

    // The watch's proof: its download of 100 read back (with 2 conflicts reported by the import),
    // and the logger's record count read again.
    void readBack_data()
    {
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("missing");
        QTest::addColumn<int>("differing");
        QTest::addColumn<int>("recordsNow");
        QTest::addColumn<TDeleteVerdict>("verdict");
        QTest::addColumn<int>("notArchived");
        QTest::newRow("all there, no more recorded") << true << 0 << 2 << 100 << TDeleteVerdict::Delete << 0;
        QTest::newRow("all there, 3 recorded since") << true << 0 << 0 << 103 << TDeleteVerdict::NotArchived << 3;
        // Deleted and recorded anew meanwhile: none of them known to be the ones downloaded.
        QTest::newRow("all there, fewer now") << true << 0 << 0 << 40 << TDeleteVerdict::NotArchived << 40;
        QTest::newRow("3 missing") << true << 3 << 0 << 100 << TDeleteVerdict::NotArchived << 3;
        QTest::newRow("differing beyond the conflicts") << true << 0 << 5 << 100 << TDeleteVerdict::NotArchived << 3;
        QTest::newRow("not read back") << false << 0 << 0 << 100 << TDeleteVerdict::Unchecked << -1;
    }
    void readBack()
    {
        QFETCH(bool, read);
        QFETCH(int, missing);
        QFETCH(int, differing);
        QFETCH(int, recordsNow);
        QFETCH(TDeleteVerdict, verdict);
        QFETCH(int, notArchived);
        TArchiveHolding h;
        h.Read = read;
        h.Samples = 100;
        h.Missing = missing;
        h.Differing = differing;
        h.Error = read ? QString() : QStringLiteral("locked");
        const TDeleteCheck check = DownloadReadBackCheck(h, 2, 100, recordsNow);
        QCOMPARE(check.Records, recordsNow);
        const TDeleteDecision d =
            DecideDelete(check, QStringLiteral("a.sqlite"), QStringLiteral("L"), QStringLiteral("S"), 1033);
        QCOMPARE(d.Verdict, verdict);
        QCOMPARE(d.NotArchived, notArchived);
    }

    void cleanupTestCase() { Server().Close(); }
};

QTEST_GUILESS_MAIN(TestDeleteWithCare)
#include "tst_delete_with_care.moc"
