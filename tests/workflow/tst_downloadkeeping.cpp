// Keeping a download, the one way of the window, kv615ctl download and download-all: the name
// rules, the files written (all or nothing), "download kept" in the trail and the archive or its
// queue.
#include "uArchiveQueue.h"
#include "uAuditTrail.h"
#include "uDataRules.h"
#include "uDownloadKeeping.h"
#include "uDownloadRecord.h"
#include "uHistoryFile.h"
#include "uSiteArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The serial number put into every record made by RecordOf.
const QString Serial = QStringLiteral("0615K001");

// Three samples a minute apart, at 14:07:09, 14:08:09 and 14:09:09. Their temperatures are 23.4,
// 24.4 and 25.4, and the humidity is 45.6 each time. CheckKeptFile works its expected statistics
// out from these values.
TAnalyRec ThreeSamples()
{
    TAnalyRec r;
    r.LoggerName = QStringLiteral("ROOM1");
    r.DeviceKind = 1;
    r.Count = 3;
    for (int i = 0; i < 3; ++i)
        r.Values << TAnalyValueRec{EncodeDateTime(2024, 3, 5, 14, 7 + i, 9), 23.4 + i, 45.6, 0, 11.5, 74.1};
    return r;
}

// The record has the logger name, device kind and sample count of the download it describes. Count
// is taken from Values, so for ThreeSamples it is 3.
TDownloadRecord RecordOf(const TAnalyRec &rec)
{
    TDownloadRecord r;
    r.UserName = rec.LoggerName;
    r.DevType = rec.DeviceKind;
    r.IDSerial = Serial;
    r.LogInterval = 60;
    // Count follows the number of values given, not rec.Count.
    r.Count = int(rec.Values.size());
    r.DownloadedUtc = QStringLiteral("2024-03-05T14:10:00Z");
    r.ProgramVersion = ProgramVersionText();
    return r;
}

// A kept history file is the download under the name of its file, with its statistics (those of
// temperature and humidity checked here, worked out by hand for ThreeSamples).
void CheckKeptFile(const QString &path)
{
    // For the values 23.4, 24.4 and 25.4, the maximum is 25.4, the minimum is 23.4 and the average
    // is 72.2 / 3 = 24.4. The humidity is the same in all three samples, so MaxRH is 45.6.
    TAnalyRec back;
    QVERIFY2(ReadHistoryFile(path, back), qPrintable(path));
    const TAnalyRec given = ThreeSamples();
    // The data set name is the file's own name, without its folder, cut to DataSetNameCapacity
    // characters. This holds whether the name was proposed or given as a full path.
    QCOMPARE(back.DataSetName, QFileInfo(path).fileName().left(DataSetNameCapacity));
    QCOMPARE(back.LoggerName, given.LoggerName);
    QCOMPARE(back.Count, 3);
    QCOMPARE(back.Values.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(back.Values[i].Time, given.Values[i].Time);
        QCOMPARE(back.Values[i].TempC, given.Values[i].TempC);
    }
    // The start and end times checked below come from the first and last samples, which are
    // 14:07:09 and 14:09:09.
    QCOMPARE(back.MaxC, 25.4);
    QCOMPARE(back.MinC, 23.4);
    QCOMPARE(back.AvgC, 24.4);
    QCOMPARE(back.MaxRH, 45.6);
    QCOMPARE(back.StartTime, given.Values.first().Time);
    QCOMPARE(back.EndTime, given.Values.last().Time);
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // An unreadable or missing file gives an empty array. A comparison with "precious" then fails
    // instead of passing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes marker bytes at a path, either as a file a test must find unchanged afterwards, or to
// block a name.
void Touch(const QString &path, const QByteArray &bytes = QByteArray("precious"))
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList FilesIn(const QString &folder)
{
    // Folders are listed as well as files, so a folder made to block a name is counted too. The
    // list is sorted by name, which lets two listings be compared as they stand.
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList AuditActionsIn(const QString &archivePath)
{
    TSiteArchive archive;
    QList<TAuditEntry> entries;
    // A one-item marker stands in when the archive cannot be opened or read. The failure then
    // shows up as a mismatch instead of an empty trail.
    if (!archive.OpenFile(archivePath) || !archive.AuditEntries(TAuditFilter{}, entries))
        return {QStringLiteral("unreadable")};
    QStringList actions;
    for (const TAuditEntry &e : std::as_const(entries))
        actions << e.Action;
    return actions;
}

QStringList QueuedAuditActions(const TArchiveTarget &target)
{
    QList<TQueuedAudit> queued;
    // Action names are listed in the order the queue returns them.
    QueuedAuditEntries(target, queued);
    QStringList actions;
    for (const TQueuedAudit &q : std::as_const(queued))
        actions << q.ActionName;
    return actions;
}

} // namespace

// Each test fills a TKeepRequest, calls KeepLoggerDownload once, and checks both the TKeepResult
// and what ended up on disk. Every test runs in its own QTemporaryDir, so no file carries over
// from one test to the next.
class TstDownloadKeeping : public QObject
{
    Q_OBJECT

private slots:
    // The window's data/ and download-all's folder: the name proposed, or the next one none of
    // whose files (history file, record, exports beside it) is there.
    void freeName_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("exports");
        QTest::addColumn<QString>("kept");
        // Each row gives the files already in the folder, whether CSV and TXT exports are asked
        // for, and the history file name expected. A taken name gets "_2" before its extension.
        QTest::newRow("own name free") << QStringList{} << false << "ROOM1_20240305_140709.log";
        QTest::newRow("own name taken: next free, the other file untouched")
            << QStringList{"ROOM1_20240305_140709.log"} << false << "ROOM1_20240305_140709_2.log";
        // A file that only clashes with one of the exports, here the .txt, is enough to move every
        // file of the download to the next name.
        QTest::newRow("an export of the own name there")
            << QStringList{"ROOM1_20240305_140709.txt"} << true << "ROOM1_20240305_140709_2.log";
    }
    void freeName()
    {
        QFETCH(QStringList, existing);
        QFETCH(bool, exports);
        QFETCH(QString, kept);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("data")); // made when missing
        // The folder is only needed up front when files must be placed in it. With no files to
        // place, the test lets KeepLoggerDownload make the folder itself.
        QVERIFY(QDir().mkpath(folder) || existing.isEmpty());
        for (const QString &name : existing)
            Touch(folder + QLatin1Char('/') + name);
        TKeepRequest request;
        request.Data = ThreeSamples();
        request.Record = RecordOf(request.Data);
        request.Folder = folder;
        request.Name = QStringLiteral("ROOM1_20240305_140709.log");
        if (exports)
            request.Exports = {TKeepExport{TExportKind::Csv, {}}, TKeepExport{TExportKind::Txt, {}}};
        request.ExportHeader = QStringList{QStringLiteral("header")};
        const TKeepResult result = KeepLoggerDownload(request);
        // On failure, the message prints result.Error.
        QVERIFY2(result.Kept(), qPrintable(result.Error));
        QCOMPARE(result.Failure, TKeepFailure::None);
        QCOMPARE(QFileInfo(result.HistoryFile).fileName(), kept);
        CheckKeptFile(result.HistoryFile);
        QCOMPARE(result.Archive, TKeptArchive::NotAsked);
        // The record vouches for the file written.
        QCOMPARE(VerifyHistoryFile(result.HistoryFile).State, TVerification::Verified);
        // The order is checked as well: the record (.json) first, then the CSV, then the TXT.
        // chopped(4) strips ".log" from the name.
        QStringList others{kept + QStringLiteral(".json")};
        if (exports)
            others << kept.chopped(4) + QStringLiteral(".csv") << kept.chopped(4) + QStringLiteral(".txt");
        QStringList names;
        for (const QString &other : result.Others)
            names << QFileInfo(other).fileName();
        QCOMPARE(names, others);
        // Files that were already in the folder must keep their bytes. A taken name is never
        // overwritten.
        for (const QString &name : existing)
            QCOMPARE(ReadAll(folder + QLatin1Char('/') + name), QByteArray("precious"));
        // Nothing but these: no temporary file stays behind.
        QCOMPARE(FilesIn(folder).size(), existing.size() + 1 + others.size());
    }

    // The logger's name is typed by whoever holds the logger: its file stays in the folder under
    // a name made by the one rule, while the file's data set keeps the name as it was.
    void freeName_loggerNameNeverChoosesTheFolder_data()
    {
        QTest::addColumn<QString>("name");     // the data set's name, as the window and download-all give it
        QTest::addColumn<QString>("existing"); // a file in the folder before
        QTest::addColumn<QString>("kept");     // the file's name
        QTest::addColumn<QString>("dataSetName");
        // Adds one data row. The columns are in the order declared above.
        const auto row = [](const char *title, const QString &name, const QString &existing, const QString &kept,
                            const QString &dataSetName) {
            QTest::newRow(title) << name << existing << kept << dataSetName;
        };
        // A name that climbs out of the folder still gets a file name inside it. The data set name
        // inside the file keeps the name exactly as given.
        row("two folders up", "../../y_20240305_140709.log", "", "___.._y_20240305_140709.log",
            "../../y_20240305_140709.log");
        // When the name is taken, the "_2" suffix goes into the data set name too. In the file
        // name, it is added to the name that was made from the given one.
        row("two folders up, the name taken", "../../y_20240305_140709.log", "___.._y_20240305_140709.log",
            "___.._y_20240305_140709_2.log", "../../y_20240305_140709_2.log");
        row("an escape sequence", "\x1b]0;x\a_20240305_140709.log", "", "_]0;x__20240305_140709.log",
            "\x1b]0;x\a_20240305_140709.log");
        // A reserved device name gets an underscore before its extension. The data set name stays
        // as given.
        row("a device name", "NUL.log", "", "NUL_.log", "NUL.log");
    }
    void freeName_loggerNameNeverChoosesTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, existing);
        QFETCH(QString, kept);
        QFETCH(QString, dataSetName);
        QTemporaryDir dir;
        // The folder is nested three deep, so a file that escaped upwards through "../.." would
        // show up in one of the listings below.
        const QString folder = dir.filePath(QStringLiteral("a/b/data"));
        QVERIFY(QDir().mkpath(folder));
        if (!existing.isEmpty())
            Touch(folder + QLatin1Char('/') + existing);
        TKeepRequest request;
        request.Data = ThreeSamples();
        request.Record = RecordOf(request.Data);
        request.Folder = folder;
        request.Name = name;
        request.Exports = {TKeepExport{TExportKind::Csv, {}}};
        request.ExportHeader = QStringList{QStringLiteral("header")};
        const TKeepResult result = KeepLoggerDownload(request);
        QVERIFY2(result.Kept(), qPrintable(result.Error));
        QCOMPARE(result.HistoryFile, folder + QLatin1Char('/') + kept);
        // Nothing anywhere else: every file is in the folder, the folders above hold only theirs.
        QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("a")});
        QCOMPARE(FilesIn(dir.filePath(QStringLiteral("a"))), QStringList{QStringLiteral("b")});
        QCOMPARE(FilesIn(dir.filePath(QStringLiteral("a/b"))), QStringList{QStringLiteral("data")});
        // Three files are expected: the history file, its record and the CSV export. An existing
        // file, when the row gives one, adds one more.
        QCOMPARE(FilesIn(folder).size(), (existing.isEmpty() ? 0 : 1) + 3);
        for (const QString &other : result.Others)
            QCOMPARE(QFileInfo(other).absolutePath(), QFileInfo(folder).absoluteFilePath());
        TAnalyRec back;
        QVERIFY(ReadHistoryFile(result.HistoryFile, back));
        QCOMPARE(back.DataSetName, dataSetName);
        QCOMPARE(back.LoggerName, request.Data.LoggerName);
        QCOMPARE(VerifyHistoryFile(result.HistoryFile).State, TVerification::Verified);
    }

    void freeName_unusableFolderSaysWhyAndLeavesNothing()
    {
        // data/ cannot be made: a plain file holds its name (as root, permissions would not stop it).
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("data"));
        // A plain file holds the folder's name, so the folder cannot be created whatever the
        // user's permissions are.
        Touch(folder);
        TKeepRequest request;
        request.Data = ThreeSamples();
        request.Folder = folder;
        request.Name = QStringLiteral("A.log");
        const TKeepResult result = KeepLoggerDownload(request);
        QVERIFY(!result.Kept());
        QCOMPARE(result.Failure, TKeepFailure::WriteFailed);
        // The error names the folder that could not be used.
        QVERIFY2(result.Error.contains(folder), qPrintable(result.Error));
        // The blocking file keeps its bytes, and nothing is created beside it.
        QCOMPARE(ReadAll(folder), QByteArray("precious"));
        QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("data")});
    }

    // kv615ctl download --out: that path or nothing, and nothing of this call left behind when a
    // later file cannot be written.
    void exactPath_allOrNothing_data()
    {
        // Each row gives what blocks a name, the CSV path asked for, the failure expected, and the
        // path the result should name as failed. The last two are relative to the temporary
        // folder.
        QTest::addColumn<QString>("blocked"); // made before: a file, or a folder when it ends in '/'
        QTest::addColumn<QString>("csv");     // the export asked for
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("failedPath");
        QTest::newRow("written") << ""
                                 << "out.csv" << int(TKeepFailure::None) << "";
        QTest::newRow("the file there: never replaced") << "out.log"
                                                        << "" << int(TKeepFailure::NameTaken) << "out.log";
        // A folder at the record's name blocks the record. So even when the history file's own
        // name is free, the download counts as NameTaken.
        QTest::newRow("its record's name taken") << "out.log.json/"
                                                 << "" << int(TKeepFailure::NameTaken) << "out.log.json";
        QTest::newRow("the export there") << "out.csv"
                                          << "out.csv" << int(TKeepFailure::NameTaken) << "out.csv";
        // The export's folder does not exist. It is not created, and the failure is WriteFailed on
        // the export's path.
        QTest::newRow("the export's folder missing")
            << ""
            << "no/such/out.csv" << int(TKeepFailure::WriteFailed) << "no/such/out.csv";
    }
    void exactPath_allOrNothing()
    {
        QFETCH(QString, blocked);
        QFETCH(QString, csv);
        QFETCH(int, failure);
        QFETCH(QString, failedPath);
        QTemporaryDir dir;
        // The temporary folder's path, ending in a slash so that row paths can be appended to it
        // directly.
        const QString at = dir.path() + QLatin1Char('/');
        if (blocked.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(at + blocked));
        else if (!blocked.isEmpty())
            Touch(at + blocked);
        // A snapshot of the folder, taken after the blocking entries were made. A failed call must
        // leave the folder matching it exactly.
        const QStringList before = FilesIn(dir.path());
        TKeepRequest request;
        request.Data = ThreeSamples();
        request.Record = RecordOf(request.Data);
        // With ExactPath, Name is the full path of the history file. No folder and no free-name
        // search are used.
        request.Naming = TKeepNaming::ExactPath;
        request.Name = at + QStringLiteral("out.log");
        if (!csv.isEmpty())
            request.Exports << TKeepExport{TExportKind::Csv, at + csv};
        request.ExportHeader = QStringList{QStringLiteral("header")};
        const TKeepResult result = KeepLoggerDownload(request);
        QCOMPARE(int(result.Failure), failure);
        if (failure == int(TKeepFailure::None)) {
            QCOMPARE(result.HistoryFile, at + QStringLiteral("out.log"));
            // On success the others are the record, at the history path plus ".json", and then the
            // CSV at the path asked for.
            QCOMPARE(result.Others, (QStringList{at + QStringLiteral("out.log.json"), at + csv}));
            CheckKeptFile(result.HistoryFile);
            // The export file begins with the given header lines.
            QVERIFY(ReadAll(at + csv).startsWith("header"));
            return;
        }
        QVERIFY(!result.Kept());
        QVERIFY(result.Others.isEmpty());
        // FailedPath is the path that stopped the call. For a blocked record this is out.log.json,
        // not out.log.
        QCOMPARE(result.FailedPath, at + failedPath);
        // What was there stays as it was; what this call wrote is gone.
        QCOMPARE(FilesIn(dir.path()), before);
        // A folder has no bytes to compare, so only a blocking file is reread.
        if (!blocked.isEmpty() && !blocked.endsWith(QLatin1Char('/')))
            QCOMPARE(ReadAll(at + blocked), QByteArray("precious"));
    }

    // After the files: "download kept" in the trail, then the download in the archive; an archive
    // that cannot be reached gets both into the queue; the window's thread only queues and hands
    // the file over.
    void archive_data()
    {
        // "reachable" creates the server folder. "unreachable" leaves it missing. "no queue" also
        // leaves it missing and puts a folder where the queue file should be.
        QTest::addColumn<QString>("archive"); // reachable, unreachable, no queue either
        QTest::addColumn<bool>("handOver");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("inTrail");
        QTest::addColumn<QStringList>("queuedAudit");
        QTest::addColumn<int>("queuedDownloads");
        const QString kept = QStringLiteral("download kept");
        // When the archive is reached, the trail holds "download kept" first and then "archive
        // import", and nothing is queued.
        QTest::newRow("reachable: archived")
            << "reachable" << false << int(TKeptArchive::Archived)
            << QStringList{kept, QStringLiteral("archive import")} << QStringList{} << 0;
        // When the archive cannot be reached, the trail entry and the download both wait in the
        // queue, one download in all.
        QTest::newRow("unreachable: queued")
            << "unreachable" << false << int(TKeptArchive::Queued) << QStringList{} << QStringList{kept} << 1;
        // On hand-over, only the trail entry is queued. The file goes to HandOver and not to the
        // queue of downloads.
        QTest::newRow("handed over: only queued here")
            << "reachable" << true << int(TKeptArchive::HandedOver) << QStringList{} << QStringList{kept} << 0;
        // If even the queue cannot be written, the outcome is Failed, but the files written so far
        // stay in place.
        QTest::newRow("no queue either: failed, the files stay")
            << "no queue" << false << int(TKeptArchive::Failed) << QStringList{} << QStringList{} << 0;
    }
    void archive()
    {
        QFETCH(QString, archive);
        QFETCH(bool, handOver);
        QFETCH(int, outcome);
        QFETCH(QStringList, inTrail);
        QFETCH(QStringList, queuedAudit);
        QFETCH(int, queuedDownloads);
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(data));
        const QString server = dir.filePath(QStringLiteral("server"));
        if (archive == QLatin1String("reachable"))
            QVERIFY(QDir().mkpath(server));
        const QString archivePath = server + QStringLiteral("/archive.sqlite");
        // The target pairs the archive path with the data folder. The queue file's path is taken
        // from target.QueueFile.
        const TArchiveTarget target = MakeArchiveTarget(archivePath, data);
        if (archive == QLatin1String("no queue"))
            QVERIFY(QDir().mkpath(target.QueueFile)); // a folder where the queue's file would be
        QStringList handedOver;
        TKeepRequest request;
        request.Data = ThreeSamples();
        request.Record = RecordOf(request.Data);
        request.Folder = data;
        request.Name = QStringLiteral("ROOM1_20240305_140709.log");
        // HandOver starts out empty. It is only set for the hand-over row.
        request.Archive = TKeepArchive{target, {}};
        if (handOver)
            request.Archive->HandOver = [&handedOver](const QString &path) { handedOver << path; };
        const TKeepResult result = KeepLoggerDownload(request);
        QVERIFY2(result.Kept(), qPrintable(result.Error));
        QCOMPARE(int(result.Archive), outcome);
        QCOMPARE(handedOver, handOver ? QStringList{result.HistoryFile} : QStringList{});
        QCOMPARE(result.InArchive(), outcome == int(TKeptArchive::Archived));
        // Added is the number of samples imported. It is 3 when the download was archived and 0 in
        // every other outcome.
        QCOMPARE(result.Added, outcome == int(TKeptArchive::Archived) ? 3 : 0);
        // An archive error is reported only for Queued and Failed. HandedOver and Archived leave
        // it empty.
        QCOMPARE(result.ArchiveError.isEmpty(),
                 outcome != int(TKeptArchive::Queued) && outcome != int(TKeptArchive::Failed));
        QVERIFY(QFileInfo::exists(result.HistoryFile));
        // The archive file only exists when it was reachable and the download was not handed over.
        // In every other row nothing creates it.
        if (archive == QLatin1String("reachable") && !handOver)
            QCOMPARE(AuditActionsIn(archivePath), inTrail);
        else
            QVERIFY(!QFileInfo::exists(archivePath));
        // The queue is not read in the "no queue" row, because a folder stands where its file
        // would be.
        if (archive != QLatin1String("no queue")) {
            QCOMPARE(QueuedAuditActions(target), queuedAudit);
            QCOMPARE(WaitingCount(target), queuedDownloads);
        }
    }

    // What the window and kv615ctl say of a download's conflicts, counted in each language.
    void conflictsText_data()
    {
        QTest::addColumn<int>("conflicts");
        QTest::addColumn<int>("langCode");
        QTest::addColumn<QString>("said");
        // With zero conflicts there is nothing to say, so the text is empty.
        QTest::newRow("none: nothing to say") << 0 << 1033 << QString();
        // One conflict takes the singular form, and more than one takes the plural.
        QTest::newRow("one") << 1 << 1033
                             << "1 sample of this download differs from the readings the archive holds for the same "
                                "times: the archive keeps its own. The Archive view lists them under Conflicts.";
        QTest::newRow("many") << 74 << 1033
                              << "74 samples of this download differ from the readings the archive holds for the "
                                 "same times: the archive keeps its own. The Archive view lists them under Conflicts.";
        QTest::newRow("Simplified Chinese")
            << 74 << 2052
            << "这次下载有 74 个样本与档案库中同一时间的读数不同：档案库保留原有读数。在档案库视图中点击冲突数可查看。";
        QTest::newRow("Traditional Chinese")
            << 74 << 1028
            << "這次下載有 74 "
               "個樣本與檔案庫中同一時間的讀數不同：檔案庫保留原有讀數。在檔案庫檢視中按一下衝突數可查看。";
    }
    void conflictsText()
    {
        QFETCH(int, conflicts);
        QFETCH(int, langCode);
        QFETCH(QString, said);
        QCOMPARE(DownloadConflictsText(conflicts, langCode), said);
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TstDownloadKeeping)
#include "tst_downloadkeeping.moc"
