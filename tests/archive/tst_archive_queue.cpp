// Kept downloads on their way to the archive: queued while the archive cannot be reached, sent
// once when it can, left waiting with a reason when their file vanished or changed; and the
// first-start import of a data folder, once per archive; audit entries queued the same way.
#include "support/TestPlatform.h"
#include "uArchiveLocation.h"
#include "uArchiveQueue.h"
#include "uArchiveSender.h"
#include "uArchiveVerify.h"
#include "uComPortBasic.h"
#include "uHistoryFile.h"
#include "uSafeFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Serial = QStringLiteral("0615A001");

// A history file of `count` one-minute samples from minute `from` of 2024-03-05, and (withRecord)
// its download record naming Serial, downloaded at `downloadedUtc`.
QString Keep(const QString &folder, const QString &name, int from, int count, bool withRecord = true,
             const QString &downloadedUtc = QStringLiteral("2024-03-06T10:00:00Z"))
{
    TAnalyRec rec;
    rec.DeviceKind = KindTempHumidity;
    rec.LoggerName = QStringLiteral("ROOM1");
    for (int m = from; m < from + count; ++m) {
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
    if (withRecord) {
        TAnalyRec back;
        ReadHistoryFile(path, back);
        TDownloadRecord r;
        r.UserName = back.LoggerName;
        r.DevType = back.DeviceKind;
        r.IDSerial = Serial;
        r.LogInterval = 60;
        r.Count = int(back.Values.size());
        r.DownloadedUtc = downloadedUtc;
        r.ProgramVersion = ProgramVersionText();
        if (!WriteDownloadRecord(path, r))
            return QString();
    }
    return path;
}

// Flips a byte of a sample (the file still decodes, its SHA-256 changes).
bool ChangeByte(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = f.readAll();
    bytes[bytes.size() - 5] = char(bytes[bytes.size() - 5] ^ 0x01);
    return f.seek(0) && f.write(bytes) == bytes.size();
}

// Puts something that is not a kept history file at path: a FIFO (a reader would wait for a
// writer), a link to /dev/zero (it never ends), a regular file one byte past the bound of one
// download.
bool PutSpecialFile(const QString &path, const QString &kind)
{
    QFile::remove(path);
    if (kind == QLatin1String("fifo"))
        return MakeFifo(PathToBytes(path)) == 0;
    if (kind == QLatin1String("zero"))
        return QFile::link(QStringLiteral("/dev/zero"), path);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(MaxDownloadHistoryBytes + 1);
}

// The permission bits of a file (POSIX).
int ModeOf(const QString &path)
{
    struct stat st;
    return ::stat(PathToBytes(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

qint64 SamplesIn(const QString &archivePath, int *downloads = nullptr)
{
    TSiteArchive archive;
    QList<TArchiveLogger> loggers;
    if (!archive.OpenFile(archivePath) || !archive.Loggers(loggers))
        return -1;
    if (downloads)
        *downloads = loggers.isEmpty() ? 0 : loggers.first().Downloads;
    return loggers.isEmpty() ? 0 : loggers.first().Samples;
}

} // namespace

class TestArchiveQueue : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_case = 0;

    // A fresh data folder and the target of an archive inside `archiveFolder` (not made).
    struct TSite
    {
        QString Data;
        QString ArchiveFolder;
        TArchiveTarget Target;
    };
    TSite NewSite()
    {
        TSite s;
        const QString root = m_dir.filePath(QStringLiteral("site%1").arg(++m_case));
        s.Data = root + QStringLiteral("/data");
        QDir().mkpath(s.Data);
        s.ArchiveFolder = root + QStringLiteral("/server");
        s.Target = MakeArchiveTarget(s.ArchiveFolder + QStringLiteral("/archive.sqlite"), s.Data);
        return s;
    }

private slots:
    void targetAndQueueBesideData()
    {
        const QString root = QDir::rootPath(); // "/", or a drive on Windows
        const TArchiveTarget t =
            MakeArchiveTarget(root + QStringLiteral("x/a.sqlite"), root + QStringLiteral("home/u/kv/data/"));
        QCOMPARE(t.QueueFile, root + QStringLiteral("home/u/kv/archive-queue.sqlite"));
        QCOMPARE(ArchiveKey(root + QStringLiteral("x/../x/a.sqlite")), root + QStringLiteral("x/a.sqlite"));
    }

    // Unreachable archive: kept and queued. Then the archive becomes reachable and something
    // happens to the file before the sync; each sync sends a download at most once.
    void queueThenSync_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("alreadyThere");
        QTest::addColumn<QString>("reason"); // empty: nothing waits after the sync
        QTest::newRow("file as it was: sent once") << "" << 1 << 0 << "";
        QTest::newRow("imported meanwhile: cleared, not twice") << "import" << 0 << 1 << "";
        QTest::newRow("byte changed: stays, with reason") << "change" << 0 << 0 << "changed since it was queued";
        QTest::newRow("file removed: stays, with reason") << "remove" << 0 << 0 << "the file is gone";
        QTest::newRow("record removed: stays, with reason") << "unrecord" << 0 << 0 << "record no longer verifies";
    }
    void queueThenSync()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, sent);
        QFETCH(int, alreadyThere);
        QFETCH(QString, reason);
        TSite site = NewSite();
        const QString file = Keep(site.Data, QStringLiteral("a.log"), 0, 100);
        QVERIFY(!file.isEmpty());
        const TSendResult queued = ArchiveKeptDownload(site.Target, file);
        QCOMPARE(queued.Outcome, TSendOutcome::Queued);
        QVERIFY2(queued.Error.contains(QLatin1String("Cannot open the archive")), qPrintable(queued.Error));
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(WaitingCount(site.Target), 1);
        QList<TQueuedDownload> rows;
        QVERIFY(QueuedDownloads(site.Target, rows));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].Serial, Serial);
        QCOMPARE(rows[0].RecordPath, DownloadRecordPath(file));
        QCOMPARE(rows[0].Sha256.size(), 64);
        // Queued again with the same bytes: still one entry, with the new reason.
        QVERIFY(QueueDownload(site.Target, file, Serial, rows[0].Sha256, QStringLiteral("again")));
        QVERIFY(QueuedDownloads(site.Target, rows));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].LastError, QStringLiteral("again"));

        // Still unreachable: nothing sent, the reason renewed, the try counted.
        TSyncResult r = SendQueuedDownloads(site.Target);
        QVERIFY(!r.Reached);
        QCOMPARE(r.Waiting.size(), 1);
        QVERIFY(r.Waiting[0].Attempts >= 1);

        QVERIFY(QDir().mkpath(site.ArchiveFolder));
        if (meanwhile == QLatin1String("import")) {
            QCOMPARE(ArchiveKeptDownload(site.Target, file).Outcome, TSendOutcome::Archived);
            // That send also queues nothing new; the old entry is still there until a sync.
        } else if (meanwhile == QLatin1String("change")) {
            QVERIFY(ChangeByte(file));
        } else if (meanwhile == QLatin1String("remove")) {
            QVERIFY(QFile::remove(file));
        } else if (meanwhile == QLatin1String("unrecord")) {
            QVERIFY(QFile::remove(DownloadRecordPath(file)));
        }
        r = SendQueuedDownloads(site.Target);
        QVERIFY2(r.Reached, qPrintable(r.Error));
        QCOMPARE(r.Sent, sent);
        QCOMPARE(r.AlreadyThere, alreadyThere);
        QCOMPARE(r.Waiting.size(), reason.isEmpty() ? 0 : 1);
        if (!reason.isEmpty())
            QVERIFY2(r.Waiting[0].LastError.contains(reason), qPrintable(r.Waiting[0].LastError));
        QCOMPARE(WaitingCount(site.Target), reason.isEmpty() ? 0 : 1);

        // A second sync sends nothing again; the archive holds the download once at most.
        const TSyncResult again = SendQueuedDownloads(site.Target);
        QCOMPARE(again.Sent, 0);
        QCOMPARE(again.AlreadyThere, 0);
        int downloads = -1;
        const qint64 samples = SamplesIn(site.ArchiveFolder + QStringLiteral("/archive.sqlite"), &downloads);
        QCOMPARE(samples, reason.isEmpty() ? 100 : 0);
        QCOMPARE(downloads, reason.isEmpty() ? 1 : 0);
    }

    // Downloads waiting for one archive are neither sent to nor counted for another.
    void queueKeepsArchivesApart()
    {
        TSite site = NewSite();
        const QString file = Keep(site.Data, QStringLiteral("a.log"), 0, 10);
        QCOMPARE(ArchiveKeptDownload(site.Target, file).Outcome, TSendOutcome::Queued);
        TArchiveTarget other = site.Target;
        other.Name = m_dir.filePath(QStringLiteral("other.sqlite"));
        QCOMPARE(WaitingCount(other), 0);
        const TSyncResult r = SendQueuedDownloads(other);
        QCOMPARE(r.Sent, 0);
        QCOMPARE(WaitingCount(site.Target), 1);
        QCOMPARE(WaitingBySerial(site.Target).value(Serial), 1);
        QCOMPARE(SamplesIn(other.Name), 0);
    }

    // The next download after an outage: it goes in, the one that waited follows.
    void reachableSendsAtOnce()
    {
        TSite site = NewSite();
        QVERIFY(QDir().mkpath(site.ArchiveFolder));
        const QString file = Keep(site.Data, QStringLiteral("a.log"), 0, 50);
        const TSendResult first = ArchiveKeptDownload(site.Target, file);
        QCOMPARE(first.Outcome, TSendOutcome::Archived);
        QCOMPARE(first.Import.Added, 50);
        QCOMPARE(ArchiveKeptDownload(site.Target, file).Outcome, TSendOutcome::AlreadyArchived);
        QCOMPARE(WaitingCount(site.Target), 0);
        // No queue file was needed for any of it.
        QVERIFY(!QFileInfo::exists(site.Target.QueueFile));
    }

    // A serial given by hand never puts a recorded download under another logger; a file without
    // a record needs one.
    void readKeptDownload_data()
    {
        QTest::addColumn<bool>("withRecord");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("expected"); // the serial used, or "!" + part of the refusal
        QTest::newRow("record names it") << true << "" << Serial;
        QTest::newRow("record and the same serial") << true << " 0615A001 " << Serial;
        QTest::newRow("record and another serial") << true << "0615A002"
                                                   << "!names the logger 0615A001";
        QTest::newRow("no record, no serial") << false << ""
                                              << "!no download record";
        QTest::newRow("no record, serial") << false << "0615A009"
                                           << "0615A009";
    }
    void readKeptDownload()
    {
        QFETCH(bool, withRecord);
        QFETCH(QString, serial);
        QFETCH(QString, expected);
        TSite site = NewSite();
        const QString file = Keep(site.Data, QStringLiteral("a.log"), 0, 5, withRecord);
        TArchiveDownload d;
        QString error;
        const bool ok = ReadKeptDownload(file, serial, d, nullptr, &error);
        if (expected.startsWith(QLatin1Char('!'))) {
            QVERIFY(!ok);
            QVERIFY2(error.contains(expected.mid(1)), qPrintable(error));
            return;
        }
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(d.Serial, expected);
        QCOMPARE(d.Record.has_value(), withRecord);
        QCOMPARE(d.Data.Values.size(), 5);
        QCOMPARE(d.FilePath, QFileInfo(file).absoluteFilePath());
    }

    // The data folder's files go in once per archive: verified ones under their record's serial,
    // the others listed with their reason; an unreachable archive leaves it for the next start.
    void firstStartImport()
    {
        TSite site = NewSite();
        // Two verified downloads overlapping by 20 samples, then three that are not.
        QVERIFY(!Keep(site.Data, QStringLiteral("a.log"), 0, 60).isEmpty());
        QVERIFY(
            !Keep(site.Data, QStringLiteral("b.log"), 40, 60, true, QStringLiteral("2024-03-06T11:00:00Z")).isEmpty());
        QVERIFY(!Keep(site.Data, QStringLiteral("norecord.log"), 0, 10, false).isEmpty());
        const QString changed = Keep(site.Data, QStringLiteral("changed.log"), 0, 10);
        QVERIFY(ChangeByte(changed));
        const QString damaged = Keep(site.Data, QStringLiteral("damaged.log"), 0, 10, false);
        {
            QFile f(DownloadRecordPath(damaged));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{ not json");
        }

        TFirstImportResult r = ImportDataFolderOnce(site.Target, site.Data);
        QVERIFY(!r.Reached);
        QVERIFY(!r.AlreadyDone);

        QVERIFY(QDir().mkpath(site.ArchiveFolder));
        r = ImportDataFolderOnce(site.Target, site.Data);
        QVERIFY2(r.Reached, qPrintable(r.Error));
        QVERIFY(!r.AlreadyDone);
        QCOMPARE(r.Imported, 2);
        QCOMPARE(r.Added, 100);
        QMap<QString, TVerification> left;
        for (const TLeftFile &f : std::as_const(r.Left)) {
            QVERIFY(!f.Reason.isEmpty());
            left.insert(QFileInfo(f.Path).fileName(), f.State);
        }
        const QMap<QString, TVerification> expected = {{"changed.log", TVerification::Changed},
                                                       {"damaged.log", TVerification::Damaged},
                                                       {"norecord.log", TVerification::NotVerified}};
        QCOMPARE(left, expected);
        QCOMPARE(SamplesIn(site.ArchiveFolder + QStringLiteral("/archive.sqlite")), 100);

        // Once: a second start does nothing, also with a new file in the folder.
        QVERIFY(!Keep(site.Data, QStringLiteral("c.log"), 100, 10).isEmpty());
        r = ImportDataFolderOnce(site.Target, site.Data);
        QVERIFY(r.AlreadyDone);
        QCOMPARE(r.Imported, 0);
        QCOMPARE(SamplesIn(site.ArchiveFolder + QStringLiteral("/archive.sqlite")), 100);
        // Another archive has its own first import.
        TArchiveTarget other = site.Target;
        other.Name = m_dir.filePath(QStringLiteral("other%1.sqlite").arg(m_case));
        r = ImportDataFolderOnce(other, site.Data);
        QVERIFY(!r.AlreadyDone);
        QCOMPARE(r.Imported, 3);
    }

    // The window calls these from a worker thread: they make and drop their own connections there.
    void fromWorkerThread()
    {
        TSite site = NewSite();
        QVERIFY(QDir().mkpath(site.ArchiveFolder));
        const QString file = Keep(site.Data, QStringLiteral("a.log"), 0, 30);
        TSendOutcome outcome = TSendOutcome::Failed;
        int waiting = -1;
        QThread *t = QThread::create([&] {
            outcome = ArchiveKeptDownload(site.Target, file).Outcome;
            waiting = WaitingCount(site.Target);
        });
        t->start();
        QVERIFY(t->wait(30000));
        delete t;
        QCOMPARE(outcome, TSendOutcome::Archived);
        QCOMPARE(waiting, 0);
    }

    // The window's sender: a download handed over just before the window closes still goes in,
    // even while the start-up's import of data/ is under way.
    void senderClosingSendsWhatWasHandedOver()
    {
        TSite site = NewSite();
        QVERIFY(QDir().mkpath(site.ArchiveFolder));
        // Enough files in data/ that the first-start import is still busy when the window closes.
        for (int i = 0; i < 20; ++i)
            QVERIFY(!Keep(site.Data, QStringLiteral("old%1.log").arg(i), 0, 2000, true,
                          QStringLiteral("2024-03-06T%1:00:00Z").arg(i, 2, 10, QLatin1Char('0')))
                         .isEmpty());
        const QString kept =
            Keep(site.Data, QStringLiteral("new.log"), 3000, 30, true, QStringLiteral("2024-03-07T10:00:00Z"));
        {
            TArchiveSender sender(site.Target, site.Data);
            sender.Start();
            // The import has begun once it has opened the archive.
            QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(site.Target.Name); }, 30000));
            sender.Send(kept);
        }
        TSiteArchive archive;
        QVERIFY(archive.OpenFile(site.Target.Name));
        std::vector<TArchiveDownloadRow> downloads;
        QVERIFY(archive.Downloads(Serial, downloads));
        const bool found = std::any_of(downloads.begin(), downloads.end(), [&](const TArchiveDownloadRow &d) {
            return QFileInfo(d.FilePath).fileName() == QLatin1String("new.log");
        });
        QVERIFY2(found || WaitingCount(site.Target) == 1, "a download handed over was dropped");
    }

    // A download an older program queued, which the archive refuses for good (its logger is of
    // another kind there): the sender's next sending takes it out of the queue and tells the
    // window, which says so; the file stays.
    void senderTellsOfAQueuedDownloadRefused()
    {
        TSite site = NewSite();
        QVERIFY(QDir().mkpath(site.ArchiveFolder));
        {
            TArchiveDownload d;
            d.Data.DeviceKind = KindTempHumidityPressure;
            TAnalyValueRec v;
            v.Time = 45356.5;
            v.TempC = 20.1;
            v.Humidity = 45.2;
            v.Pressure = 1013.2;
            d.Data.Values << v;
            d.Serial = Serial;
            d.FileSha256 = QString(64, QLatin1Char('a'));
            d.DownloadedAt = QDateTime::currentDateTimeUtc();
            TSiteArchive a;
            QVERIFY(a.OpenFile(site.Target.Name));
            QVERIFY(a.Import(d).Ok);
        }
        const QString file = Keep(site.Data, QStringLiteral("other-kind.log"), 0, 30);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(QueueDownload(site.Target, file, QString(), Sha256Hex(f.readAll()), QStringLiteral("queued before")));
        QCOMPARE(WaitingCount(site.Target), 1);
        TArchiveSender sender(site.Target, site.Data);
        QSignalSpy refused(&sender, &TArchiveSender::queuedRefused);
        sender.SendQueued();
        QVERIFY(refused.wait(15000) || refused.count() == 1);
        QCOMPARE(refused.first().at(0).toString(), file);
        QVERIFY2(refused.first().at(1).toString().contains(QLatin1String("kind")),
                 qPrintable(refused.first().at(1).toString()));
        QCOMPARE(WaitingCount(site.Target), 0);
        QVERIFY(QFileInfo::exists(file));
    }

    // An audit entry while the archive cannot be reached: queued with the time of its action, and
    // appended once when the archive is back, before the downloads that waited with it.
    void auditQueuedThenSent_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("sent once") << "";
        QTest::newRow("appended meanwhile (killed before the queue forgot it): still once") << "appended";
        QTest::newRow("queue file of version 1: upgraded, its download kept") << "version1";
    }
    void auditQueuedThenSent()
    {
        QFETCH(QString, meanwhile);
        TSite site = NewSite();
        if (meanwhile == QLatin1String("version1")) {
            // A queue file as the version-1 program left it, with a download waiting.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
            db.setDatabaseName(site.Target.QueueFile);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("CREATE TABLE queue (id INTEGER PRIMARY KEY, archive TEXT NOT NULL, file_path TEXT NOT "
                           "NULL, record_path TEXT NOT NULL, serial TEXT NOT NULL, sha256 TEXT NOT NULL, queued_utc "
                           "TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT NOT NULL, UNIQUE "
                           "(archive, file_path, sha256))"));
            QVERIFY(q.exec("CREATE TABLE first_import (archive TEXT NOT NULL, data_folder TEXT NOT NULL, done_utc "
                           "TEXT NOT NULL, imported INTEGER NOT NULL, left_alone INTEGER NOT NULL, PRIMARY KEY "
                           "(archive, data_folder))"));
            QVERIFY(q.exec("PRAGMA user_version = 1"));
            q.finish();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("v1"));
            const QString file = Keep(site.Data, QStringLiteral("a.log"), 0, 10);
            TArchiveDownload d;
            QVERIFY(ReadKeptDownload(file, QString(), d));
            QVERIFY(QueueDownload(site.Target, file, Serial, d.FileSha256, QStringLiteral("down")));
        }
        TAuditRecord record = MakeAuditRecord(TAuditAction::SetupWritten, Serial, QJsonObject{{"after", 1}});
        record.AtUtc = QStringLiteral("2024-01-02T03:04:05Z");
        QString why;
        QCOMPARE(RecordAudit(site.Target, record, &why), TAuditOutcome::Queued);
        QVERIFY2(why.contains(QLatin1String("Cannot open the archive")), qPrintable(why));
        QList<TQueuedAudit> waiting;
        QVERIFY(QueuedAuditEntries(site.Target, waiting));
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting[0].Record.AtUtc, record.AtUtc);

        TSyncResult r = SendQueuedDownloads(site.Target);
        QVERIFY(!r.Reached);
        QCOMPARE(r.AuditWaiting, 1);
        QCOMPARE(r.AuditSent, 0);

        QVERIFY(QDir().mkpath(site.ArchiveFolder));
        const QString archivePath = site.ArchiveFolder + QStringLiteral("/archive.sqlite");
        if (meanwhile == QLatin1String("appended")) {
            TSiteArchive a;
            QVERIFY(a.OpenFile(archivePath));
            QVERIFY(a.AppendAudit(record));
        }
        r = SendQueuedDownloads(site.Target);
        QVERIFY2(r.Reached, qPrintable(r.Error));
        QCOMPARE(r.AuditSent, 1);
        QCOMPARE(r.AuditWaiting, 0);
        QCOMPARE(r.Sent, meanwhile == QLatin1String("version1") ? 1 : 0);
        QVERIFY(QueuedAuditEntries(site.Target, waiting));
        QVERIFY(waiting.isEmpty());
        r = SendQueuedDownloads(site.Target);
        QCOMPARE(r.AuditSent, 0);

        TSiteArchive a;
        QVERIFY(a.OpenFile(archivePath));
        QList<TAuditEntry> entries;
        QVERIFY(a.AuditEntries(TAuditFilter{}, entries));
        // The queued entry first, with its action's time and computer; then the import's own.
        QCOMPARE(entries.size(), meanwhile == QLatin1String("version1") ? 2 : 1);
        QCOMPARE(entries[0].Action, QStringLiteral("setup written"));
        QCOMPARE(entries[0].AtUtc, record.AtUtc);
        QCOMPARE(entries[0].Token, record.Token);
        QCOMPARE(entries[0].Details, QStringLiteral("{\"after\":1}"));
        if (entries.size() == 2)
            QCOMPARE(entries[1].Action, QStringLiteral("archive import"));
        QVERIFY(a.VerifyAudit().Whole);
    }

    // The intent kept before a change is sent: while its program runs it waits; once the entry
    // is recorded it goes; left by a program that ended, the sync appends the entry once, marked
    // as a change whose outcome is unknown, unless the entry itself got through.
    void auditIntents_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("expected"); // the entry's details after the sync; empty: no entry
        QTest::addColumn<bool>("intentLeft");
        QTest::newRow("its program still runs: not sent yet") << "running"
                                                              << "" << true;
        QTest::newRow("ended as it should, the entry recorded") << "ended"
                                                                << "{\"after\":1}" << false;
        QTest::newRow("killed before the answer: outcome unknown") << "killed"
                                                                   << "{\"after\":1,\"outcome\":\"unknown\"}" << false;
        QTest::newRow("killed after queueing the entry: the entry, once") << "killed after queueing"
                                                                          << "{\"after\":1}" << false;
        QTest::newRow("killed after appending the entry: the entry, once") << "killed after appending"
                                                                           << "{\"after\":1}" << false;
    }
    void auditIntents()
    {
        QFETCH(QString, state);
        QFETCH(QString, expected);
        QFETCH(bool, intentLeft);
        TSite site = NewSite();
        QVERIFY(QDir().mkpath(site.ArchiveFolder));
        const QString archivePath = site.ArchiveFolder + QStringLiteral("/archive.sqlite");
        const TAuditRecord record = MakeAuditRecord(TAuditAction::SetupWritten, Serial, QJsonObject{{"after", 1}});
        QVERIFY(BeginAuditIntent(site.Target, record));
        if (state == QLatin1String("ended")) {
            QCOMPARE(RecordAudit(site.Target, record), TAuditOutcome::Appended);
            EndAuditIntent(site.Target, record.Token);
        } else if (state == QLatin1String("killed after queueing")) {
            QVERIFY(QueueAuditRecord(site.Target, record, QStringLiteral("not sent yet")));
        } else if (state == QLatin1String("killed after appending")) {
            QCOMPARE(RecordAudit(site.Target, record), TAuditOutcome::Appended);
        }
        if (state.startsWith(QLatin1String("killed"))) {
            // The intent's process is gone: the pid of a program that has ended.
            const qint64 pid = EndedProcessId();
            QVERIFY(pid > 0);
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("intent"));
            db.setDatabaseName(site.Target.QueueFile);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("UPDATE audit_intent SET pid = %1").arg(pid)));
            QCOMPARE(q.numRowsAffected(), 1);
            q.finish();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("intent"));
        }

        for (int sync = 0; sync < 2; ++sync) {
            const TSyncResult r = SendQueuedDownloads(site.Target);
            QVERIFY2(r.Reached, qPrintable(r.Error));
            QCOMPARE(r.AuditWaiting, 0);
        }
        TSiteArchive a;
        QVERIFY(a.OpenFile(archivePath));
        QList<TAuditEntry> entries;
        QVERIFY(a.AuditEntries(TAuditFilter{}, entries));
        QCOMPARE(entries.size(), expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty()) {
            QCOMPARE(entries[0].Token, record.Token);
            QCOMPARE(entries[0].AtUtc, record.AtUtc);
            QCOMPARE(entries[0].Details, expected);
        }
        QVERIFY(a.VerifyAudit().Whole);
        a.Close();

        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("left"));
        db.setDatabaseName(site.Target.QueueFile);
        QVERIFY(db.open());
        {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM audit_intent")) && q.next());
            QCOMPARE(q.value(0).toInt() == 1, intentLeft);
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("left"));
    }

    // A kept or queued file replaced by something else: every read of the archive refuses it at
    // once with what it is (none waits on a FIFO or reads a device to its end), and the download
    // keeps waiting with that reason.
    void specialFilesRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FIFO") << "fifo"
                              << "not a regular file";
        QTest::newRow("link to /dev/zero") << "zero"
                                           << "not a regular file";
        QTest::newRow("past the bound of a download") << "large"
                                                      << "larger than 4 MB";
    }
    void specialFilesRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (kind != QLatin1String("large")) {
            KV615_POSIX_ONLY("FIFOs or /dev/zero");
        }
        TSite site = NewSite();
        const QString queued = Keep(site.Data, QStringLiteral("a.log"), 0, 20);
        QCOMPARE(ArchiveKeptDownload(site.Target, queued).Outcome, TSendOutcome::Queued);
        QVERIFY(QDir().mkpath(site.ArchiveFolder));
        const QString archived =
            Keep(site.Data, QStringLiteral("b.log"), 100, 10, true, QStringLiteral("2024-03-07T10:00:00Z"));
        QCOMPARE(ArchiveKeptDownload(site.Target, archived).Outcome, TSendOutcome::Archived);
        QVERIFY(PutSpecialFile(queued, kind));
        QVERIFY(PutSpecialFile(archived, kind));

        const TSyncResult r = SendQueuedDownloads(site.Target);
        QVERIFY2(r.Reached, qPrintable(r.Error));
        QCOMPARE(r.Sent, 0);
        QCOMPARE(r.Waiting.size(), 1);
        QVERIFY2(r.Waiting[0].LastError.contains(reason), qPrintable(r.Waiting[0].LastError));
        QVERIFY2(r.Waiting[0].LastError.contains(queued), qPrintable(r.Waiting[0].LastError));

        // A download kept at that name now: refused with the same words, and queued.
        const TSendResult sent = ArchiveKeptDownload(site.Target, queued);
        QCOMPARE(sent.Outcome, TSendOutcome::Queued);
        QVERIFY2(sent.Error.contains(reason), qPrintable(sent.Error));
        TArchiveDownload d;
        QString why;
        QVERIFY(!ReadKeptDownload(queued, Serial, d, nullptr, &why));
        QVERIFY2(why.contains(reason), qPrintable(why));
        // Its "download kept" entry names no bytes it could not read.
        const TAuditRecord kept = DownloadKeptRecord(site.Target, queued);
        QCOMPARE(QJsonDocument::fromJson(kept.Details.toUtf8()).object().value("bytes").toInt(-1), 0);

        TSiteArchive archive;
        QVERIFY(archive.OpenFile(site.ArchiveFolder + QStringLiteral("/archive.sqlite")));
        const TArchiveVerifyResult v = VerifyArchive(archive);
        QVERIFY2(v.Ok, qPrintable(v.Error));
        QCOMPARE(v.FilesChecked, 0);
        QCOMPARE(v.Differences.size(), 1);
        QVERIFY2(v.Differences[0].What.contains(reason), qPrintable(v.Differences[0].What));
    }

    // A file name that is not UTF-8 reaches the archive by its bytes: queued, sent, its download
    // row names the very file, which verify then finds.
    void namesThatAreNotUtf8()
    {
        KV615_POSIX_ONLY("file names of bytes");
        TSite site = NewSite();
        const QString name = PathFromBytes(QByteArrayLiteral("caf\xE9 \xFF.log"));
        const QString file = Keep(site.Data, name, 0, 15);
        // QTemporaryDir cannot remove a name it cannot decode.
        const auto remove = qScopeGuard([file] {
            ::unlink(PathToBytes(DownloadRecordPath(file)).constData());
            ::unlink(PathToBytes(file).constData());
        });
        QVERIFY(!file.isEmpty());
        QVERIFY(PathIsFile(file));
        QCOMPARE(ArchiveKeptDownload(site.Target, file).Outcome, TSendOutcome::Queued);
        QList<TQueuedDownload> rows;
        QVERIFY(QueuedDownloads(site.Target, rows));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(PathToBytes(rows[0].FilePath), PathToBytes(QFileInfo(file).absoluteFilePath()));
        QCOMPARE(PathToBytes(rows[0].RecordPath), PathToBytes(DownloadRecordPath(QFileInfo(file).absoluteFilePath())));

        QVERIFY(QDir().mkpath(site.ArchiveFolder));
        const TSyncResult r = SendQueuedDownloads(site.Target);
        QVERIFY2(r.Reached, qPrintable(r.Error));
        QCOMPARE(r.Sent, 1);
        QCOMPARE(r.Waiting.size(), 0);

        TSiteArchive archive;
        QVERIFY(archive.OpenFile(site.ArchiveFolder + QStringLiteral("/archive.sqlite")));
        std::vector<TArchiveDownloadRow> downloads;
        QVERIFY(archive.Downloads(Serial, downloads));
        QCOMPARE(downloads.size(), size_t(1));
        QCOMPARE(PathToBytes(downloads[0].FilePath), PathToBytes(QFileInfo(file).absoluteFilePath()));
        const TArchiveVerifyResult v = VerifyArchive(archive);
        QVERIFY2(v.Ok && v.Differences.isEmpty(), qPrintable(v.Error));
        QCOMPARE(v.FilesChecked, 1);
        QCOMPARE(v.FilesGone, 0);
        // The trail keeps the name as text any database holds, its bytes percent-encoded.
        const QString kept = QJsonDocument::fromJson(DownloadKeptRecord(site.Target, file).Details.toUtf8())
                                 .object()
                                 .value("file")
                                 .toString();
        QVERIFY2(kept.startsWith(QLatin1String("file:///")) && kept.endsWith(QLatin1String("caf%E9%20%FF.log")),
                 qPrintable(kept));
        QCOMPARE(PathToBytes(PathFromStoredText(kept)), PathToBytes(QFileInfo(file).absoluteFilePath()));
    }

    // The queue is the account's own whatever the umask, also one an older program made 0644; an
    // archive file follows the umask.
    void modesOfTheFilesMade_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("archiveMode");
        QTest::newRow("umask 022") << 022 << 0644;
        QTest::newRow("umask 002") << 002 << 0664;
        QTest::newRow("umask 077") << 077 << 0600;
    }
    void modesOfTheFilesMade()
    {
        QFETCH(int, mask);
        QFETCH(int, archiveMode);
        if (!PosixPermissions)
            QSKIP("Windows has access lists, no permission bits");
        const TUmask umask(mask);
        TSite site = NewSite();
        const QString file = Keep(site.Data, QStringLiteral("a.log"), 0, 10);
        QCOMPARE(ArchiveKeptDownload(site.Target, file).Outcome, TSendOutcome::Queued);
        QCOMPARE(ModeOf(site.Target.QueueFile), 0600);
        QVERIFY(QFile::setPermissions(site.Target.QueueFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                 QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QVERIFY(QDir().mkpath(site.ArchiveFolder));
        QCOMPARE(SendQueuedDownloads(site.Target).Sent, 1);
        QCOMPARE(ModeOf(site.Target.QueueFile), 0600);
        QCOMPARE(ModeOf(site.ArchiveFolder + QStringLiteral("/archive.sqlite")), archiveMode);
    }

    // A symbolic link at the archive's or the queue's name is refused with its name, whatever it
    // points to; the file it points to stays as it was.
    void linksAtTheNamesRefused_data()
    {
        QTest::addColumn<QString>("at");
        QTest::addColumn<bool>("dangling");
        QTest::newRow("archive, to another file") << "archive" << false;
        QTest::newRow("archive, to nothing") << "archive" << true;
        QTest::newRow("queue, to another file") << "queue" << false;
        QTest::newRow("queue, to nothing") << "queue" << true;
    }
    void linksAtTheNamesRefused()
    {
        QFETCH(QString, at);
        QFETCH(bool, dangling);
        KV615_POSIX_ONLY("symbolic links that every account may make");
        TSite site = NewSite();
        const QString file = Keep(site.Data, QStringLiteral("a.log"), 0, 10);
        const QString victim = site.Data + QStringLiteral("/../someone-elses.txt");
        const QByteArray theirs("someone else's file\n");
        if (!dangling) {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(theirs) == theirs.size());
        }
        const QString name = at == QLatin1String("archive") ? site.ArchiveFolder + QStringLiteral("/archive.sqlite")
                                                            : site.Target.QueueFile;
        QVERIFY(QDir().mkpath(site.ArchiveFolder));
        QVERIFY(QFile::link(QFileInfo(victim).absoluteFilePath(), name));
        // The target's queue stays where it was named: a link there is never taken for another
        // account's queue.
        QCOMPARE(MakeArchiveTarget(site.Target.Name, site.Data).QueueFile, site.Target.QueueFile);
        if (at == QLatin1String("queue")) // the archive out of reach, so the download goes to the queue
            site.Target.Name = site.ArchiveFolder + QStringLiteral("/missing/archive.sqlite");

        const TSendResult r = ArchiveKeptDownload(site.Target, file);
        // A link at the archive's name is refused and the download waits until it is taken away; a
        // link at the queue's name leaves nowhere to wait.
        QCOMPARE(r.Outcome, at == QLatin1String("archive") ? TSendOutcome::Refused : TSendOutcome::Failed);
        QCOMPARE(r.Queued, at == QLatin1String("archive"));
        QVERIFY2(r.Error.contains(QLatin1String("symbolic link")), qPrintable(r.Error));
        QVERIFY2(r.Error.contains(name), qPrintable(r.Error));
        if (dangling) {
            QVERIFY(!QFileInfo::exists(victim));
        } else {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), theirs);
        }
    }

    // Another account's queue beside data/ (a shared program folder): this account queues in its
    // own per-user data folder, says so, and leaves the other queue as it was.
    void othersQueueLeftAlone()
    {
        if (!RunsAsRoot())
            QSKIP("giving a file to another account needs root");
        const QByteArray home = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("own-home")).toLocal8Bit());
        const auto restore = qScopeGuard([home] {
            if (home.isNull())
                qunsetenv("XDG_DATA_HOME");
            else
                qputenv("XDG_DATA_HOME", home);
        });
        TSite site = NewSite();
        const QString first = Keep(site.Data, QStringLiteral("a.log"), 0, 10);
        QCOMPARE(ArchiveKeptDownload(site.Target, first).Outcome, TSendOutcome::Queued);
        const QString shared = site.Target.QueueFile;
#ifndef Q_OS_WIN
        QVERIFY(::chown(PathToBytes(shared).constData(), 65534, 65534) == 0);
#endif
        const QByteArray theirs = [&] {
            QFile f(shared);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        const TArchiveTarget own = MakeArchiveTarget(site.Target.Name, site.Data);
        QCOMPARE(own.OthersQueue, shared);
        QCOMPARE(own.QueueFile, m_dir.filePath(QStringLiteral("own-home/kv615abc/archive-queue.sqlite")));
        const QString said = OwnQueueText(own, 1033);
        QVERIFY2(said.contains(QDir::toNativeSeparators(shared)) &&
                     said.contains(QDir::toNativeSeparators(own.QueueFile)),
                 qPrintable(said));
        QVERIFY(!OwnQueueText(own, 2052).isEmpty() && OwnQueueText(own, 2052) != said);
        QVERIFY(OwnQueueText(site.Target, 1033).isEmpty());

        const QString second = Keep(site.Data, QStringLiteral("b.log"), 20, 10);
        QCOMPARE(ArchiveKeptDownload(own, second).Outcome, TSendOutcome::Queued);
        QCOMPARE(ModeOf(own.QueueFile), 0600);
        QCOMPARE(WaitingCount(own), 1);
        QFile f(shared);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), theirs);
    }

    // An archive named with a password is never stored with it: the queue keys its waiting work
    // by the name without the password.
    void passwordNeverQueued()
    {
        TSite site = NewSite();
        site.Target.Name = QStringLiteral("postgresql://kv615:s3cr%40et@127.0.0.1:1/kv615?sslmode=disable");
        TAuditRecord record =
            MakeAuditRecord(TAuditAction::ReportWritten, Serial, QJsonObject{{QStringLiteral("file"), "r.pdf"}});
        QString error;
        QVERIFY2(QueueAuditRecord(site.Target, record, QStringLiteral("away"), &error), qPrintable(error));
        QList<TQueuedAudit> entries;
        QVERIFY(QueuedAuditEntries(site.Target, entries));
        QCOMPARE(entries.size(), 1);
        const QString file = Keep(site.Data, QStringLiteral("a.log"), 0, 10);
        const TSendResult sent = ArchiveKeptDownload(site.Target, file);
        QVERIFY2(!sent.Error.contains(QLatin1String("s3cr")), qPrintable(sent.Error));
        QFile queue(site.Target.QueueFile);
        QVERIFY(queue.open(QIODevice::ReadOnly));
        const QByteArray bytes = queue.readAll();
        QVERIFY(!bytes.contains("s3cr"));
        QVERIFY(bytes.contains("postgresql://kv615@127.0.0.1:1/kv615?sslmode=disable"));
    }

    void cleanupTestCase()
    {
        QVERIFY(QSqlDatabase::connectionNames().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestArchiveQueue)
#include "tst_archive_queue.moc"
