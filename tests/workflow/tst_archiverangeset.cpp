// An archive range as a data set: its samples, every download they came from (also one that
// added nothing new), what the files beside the archive say of each, and the gaps.
#include "uArchiveQueue.h"
#include "uArchiveRangeSet.h"
#include "uDownloadKeeping.h"
#include "uDownloadRecord.h"
#include "uSiteArchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every download and range query in these tests uses this one serial, so the archive sees them all
// as the same logger.
const QString Serial = QStringLiteral("0615R001");

// Samples one minute apart from 10:00 of 2024-03-05 at the given minutes.
TAnalyRec Minutes(const QList<int> &minutes)
{
    // Each sample's temperature is 4.0 plus the minute modulo 3, so minute 4 reads 5.0, and its
    // humidity is a fixed 50.0; minute 120 lands on 12:00 through the hour term.
    TAnalyRec r;
    r.LoggerName = QStringLiteral("COLD1");
    r.DeviceKind = 1;
    for (int m : minutes)
        r.Values << TAnalyValueRec{EncodeDateTime(2024, 3, 5, 10 + m / 60, m % 60, 0), 4.0 + m % 3, 50.0, 0, 0, 0};
    r.Count = int(r.Values.size());
    return r;
}

// The record matches the samples it describes: interval 60 s for one-minute spacing, the count
// taken from the values, and only the channel 1 limits and download time varying between calls.
TDownloadRecord RecordOf(const TAnalyRec &rec, int high, int low, const QString &at)
{
    TDownloadRecord r;
    r.UserName = rec.LoggerName;
    r.DevType = rec.DeviceKind;
    r.IDSerial = Serial;
    r.LogInterval = 60;
    r.CH1High = high;
    r.CH1Low = low;
    r.Count = int(rec.Values.size());
    r.DownloadedUtc = at;
    r.ProgramVersion = ProgramVersionText();
    return r;
}

// With this epoch, SecondsAt(10, 0) to SecondsAt(11, 0) spans minutes 0 to 59 of the day's tenth
// hour, so downloads at 12:00 fall outside that range.
int64_t SecondsAt(int hour, int minute)
{
    // 2024-03-05 is day 45356 since 1899-12-30.
    return int64_t(45356) * 86400 + hour * 3600 + minute * 60;
}

} // namespace

// Each slot builds its own data, either in a fresh temporary folder or in memory, so the slots
// share no state.
class TstArchiveRangeSet : public QObject
{
    Q_OBJECT

private slots:
    // Keeps three downloads through the same path a real download takes, then alters what lies
    // beside the archive and reads ranges back to see how the samples, downloads, verification and
    // gaps come out.
    void downloadsOfTheRange()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        const QString server = dir.filePath(QStringLiteral("server"));
        QVERIFY(QDir().mkpath(server));
        // The archive file sits in its own server folder, apart from the data folder where the
        // kept download files go.
        const TArchiveTarget target = MakeArchiveTarget(server + QStringLiteral("/archive.sqlite"), data);
        // The first download: minutes 0-9 and, after a stop, 20-24. The second holds minutes 5-9
        // again: it adds nothing, its samples are in the range all the same. The third is later.
        const struct
        {
            QList<int> Minutes;
            int High, Low;
            QString Name, At;
        } downloads[] = {
            {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 21, 22, 23, 24}, 8, 2, "a.log", "2024-03-05T10:30:00Z"},
            {{5, 6, 7, 8, 9}, 9, 1, "b.log", "2024-03-05T10:40:00Z"},
            {{120, 121}, 8, 2, "c.log", "2024-03-05T12:30:00Z"},
        };
        QStringList kept;
        for (const auto &d : downloads) {
            TKeepRequest request;
            request.Data = Minutes(d.Minutes);
            request.Record = RecordOf(request.Data, d.High, d.Low, d.At);
            request.Folder = data;
            request.Name = d.Name;
            request.Archive = TKeepArchive{target, {}};
            const TKeepResult result = KeepLoggerDownload(request);
            QVERIFY2(result.InArchive(), qPrintable(result.Error + result.ArchiveError));
            // The kept paths stay in download order; kept[0] and kept[1] below refer to a.log and
            // b.log.
            kept << result.HistoryFile;
        }
        // The first file changed since, the second one gone.
        {
            // The scope closes the file before the archive reads it; one appended byte is enough
            // for the first download to read as Changed.
            QFile f(kept[0]);
            QVERIFY(f.open(QIODevice::Append));
            f.write("x");
        }
        QVERIFY(QFile::remove(kept[1]));

        TSiteArchive archive;
        QVERIFY(archive.OpenFile(target.Name));
        TArchiveRangeSet set;
        QString error;
        QVERIFY2(ReadArchiveRange(archive, Serial, SecondsAt(10, 0), SecondsAt(11, 0), set, &error), qPrintable(error));
        QCOMPARE(set.Serial, Serial);
        QCOMPARE(set.Record.LoggerName, QStringLiteral("COLD1"));
        QCOMPARE(set.Record.DeviceKind, 1);
        // Fifteen values, not twenty: b.log's minutes 5 to 9 are already in a.log, so the range
        // holds each minute once.
        QCOMPARE(set.Record.Values.size(), 15);
        QCOMPARE(set.Record.Count, 15);
        QCOMPARE(set.Record.Values.first().Time, EncodeDateTime(2024, 3, 5, 10, 0, 0));
        QCOMPARE(set.Record.Values.last().Time, EncodeDateTime(2024, 3, 5, 10, 24, 0));
        QCOMPARE(set.Record.Values[4].TempC, 5.0);

        // Two downloads, not three: c.log's samples at 12:00 and 12:01 lie outside 10:00 to 11:00.
        QCOMPARE(set.Downloads.size(), 2);
        QCOMPARE(set.Downloads[0].Info.FilePath, kept[0]);
        QCOMPARE(set.Downloads[0].Info.Serial, Serial);
        QCOMPARE(set.Downloads[0].Info.Added, 15);
        QCOMPARE(set.Downloads[0].Verification, TVerification::Changed);
        // A changed file gives no record, so its limits cannot be used.
        QVERIFY(!set.Downloads[0].Record);
        QCOMPARE(set.Downloads[1].Info.FilePath, kept[1]);
        // b.log still counts as a download of the range although it added no sample; its file is
        // gone, so it cannot be verified.
        QCOMPARE(set.Downloads[1].Info.Added, 0);
        QCOMPARE(set.Downloads[1].Verification, TVerification::NotVerified);

        // The stop from 10:09 to 10:20 is the one gap.
        QCOMPARE(set.Gaps.size(), 1);
        // The gap runs from the last sample before the stop (minute 9) to the first after it
        // (minute 20).
        QCOMPARE(set.Gaps[0].From, EncodeDateTime(2024, 3, 5, 10, 9, 0));
        QCOMPARE(set.Gaps[0].To, EncodeDateTime(2024, 3, 5, 10, 20, 0));

        // A range with only the later download: its record's limits, verified.
        QVERIFY(ReadArchiveRange(archive, Serial, SecondsAt(12, 0), SecondsAt(13, 0), set, &error));
        QCOMPARE(set.Downloads.size(), 1);
        QCOMPARE(set.Downloads[0].Verification, TVerification::Verified);
        QVERIFY(set.Downloads[0].Record);
        QCOMPARE(set.Downloads[0].Record->CH1High, 8);
        QCOMPARE(set.Downloads[0].Record->CH1Low, 2);
        QVERIFY(set.Gaps.isEmpty());

        // A logger the archive does not know: an empty set, no failure.
        QVERIFY(ReadArchiveRange(archive, QStringLiteral("0615X999"), SecondsAt(10, 0), SecondsAt(11, 0), set));
        // The same set is reused, so these checks also show that the read clears what the earlier
        // calls left in it.
        QVERIFY(set.Record.Values.isEmpty());
        QVERIFY(set.Downloads.isEmpty());
    }

    // A range's limits and verification from its downloads, each given as "state:high/low" (no
    // limits: "state:-"; a limit pair not set, high not above low, stands for none).
    void limitsAndVerificationOfTheDownloads_data()
    {
        QTest::addColumn<QStringList>("downloads");
        // A chosen value of -1 means no download supplied limits and the user's 9/1 passed below
        // are used.
        QTest::addColumn<int>("chosen");     // the download whose limits are used; -1: the user's
        QTest::addColumn<QString>("limits"); // temperature, as used
        QTest::addColumn<bool>("differ");
        QTest::addColumn<int>("verification");
        const int ok = int(TVerification::Verified), changed = int(TVerification::Changed),
                  none = int(TVerification::NotVerified);
        // In the rows, "v" is Verified, "c" is Changed and anything else is NotVerified; "8/2" is
        // high 8, low 2.
        QTest::newRow("one download") << QStringList{"v:8/2"} << 0 << "8/2" << false << ok;
        QTest::newRow("the same limits twice") << QStringList{"v:8/2", "v:8/2"} << 1 << "8/2" << false << ok;
        QTest::newRow("set again: the latest's") << QStringList{"v:8/2", "v:6/2"} << 1 << "6/2" << true << ok;
        // 0/0 has high not above low, so the latest download counts as having no limits: the
        // earlier 8/2 wins and nothing differs.
        QTest::newRow("latest never set: the earlier's, not differing")
            << QStringList{"v:8/2", "v:0/0"} << 0 << "8/2" << false << ok;
        QTest::newRow("latest changed since: no record, the earlier's")
            << QStringList{"v:8/2", "c:-"} << 0 << "8/2" << false << changed;
        QTest::newRow("one gone: not all verified") << QStringList{"n:-", "v:8/2"} << 1 << "8/2" << false << none;
        QTest::newRow("no record at all: the user's") << QStringList{"n:-", "n:-"} << -1 << "9/1" << false << none;
        QTest::newRow("no download") << QStringList{} << -1 << "9/1" << false << none;
    }
    void limitsAndVerificationOfTheDownloads()
    {
        QFETCH(QStringList, downloads);
        QFETCH(int, chosen);
        QFETCH(QString, limits);
        QFETCH(bool, differ);
        QFETCH(int, verification);
        TArchiveRangeSet set;
        set.Serial = Serial;
        set.Record = Minutes({0, 1, 2, 3});
        // Downloads are listed oldest first: row index i gets a download date of day 5 + i and the
        // file name d(i+1).log.
        for (int i = 0; i < downloads.size(); ++i) {
            const QStringList parts = downloads[i].split(QLatin1Char(':'));
            TRangeDownload d;
            d.Info.DownloadedUtc = QStringLiteral("2024-03-0%1T10:00:00Z").arg(i + 5);
            d.Info.FilePath = QStringLiteral("/data/d%1.log").arg(i + 1);
            // A distinct 64-character hash per download ('a'…, 'b'…) lets the comparison below
            // tell the downloads apart.
            d.Info.Sha256 = QString(64, QLatin1Char('a' + i));
            d.Verification = parts[0] == QLatin1String("v")   ? TVerification::Verified
                             : parts[0] == QLatin1String("c") ? TVerification::Changed
                                                              : TVerification::NotVerified;
            // "-" leaves the download without a record; "0/0" still gives a record, only with
            // limits that count as unset.
            if (parts[1] != QLatin1String("-")) {
                const QStringList hl = parts[1].split(QLatin1Char('/'));
                d.Record = RecordOf(set.Record, hl[0].toInt(), hl[1].toInt(), d.Info.DownloadedUtc);
            }
            set.Downloads << d;
        }
        const TReportRange range = ReportRangeOf(set);
        QCOMPARE(range.Serial, Serial);
        QCOMPARE(range.Downloads.size(), downloads.size());
        for (int i = 0; i < downloads.size(); ++i) {
            QCOMPARE(range.Downloads[i].File, set.Downloads[i].Info.FilePath);
            QCOMPARE(range.Downloads[i].Sha256, set.Downloads[i].Info.Sha256);
            QCOMPARE(range.Downloads[i].Verification, set.Downloads[i].Verification);
        }
        const TReportLimits l = ChooseLimits(range, TChannelLimits{9, 1}, std::nullopt);
        QCOMPARE(l.FromDownload, chosen);
        // The limits come from a record exactly when a download was chosen; otherwise from the
        // user's values.
        QCOMPARE(l.FromRecord, chosen >= 0);
        QCOMPARE(l.DownloadsDiffer, differ);
        QVERIFY(l.Temperature);
        QCOMPARE(QStringLiteral("%1/%2").arg(l.Temperature->High).arg(l.Temperature->Low), limits);

        // The figures start with an empty verification result; SetReportRange then takes the
        // verification from the range's downloads, which is what the row's expected value checks.
        TReportFigures f = BuildReportFigures(set.Record, FillShownSamples(set.Record), QStringLiteral("range"),
                                              TVerificationResult{}, l);
        SetReportRange(f, range);
        QCOMPARE(int(f.Verification), verification);
        QVERIFY(!f.Download);
        // The page names the download the limits came from, and each download once.
        const QString source = LimitsSourceText(f, 1033);
        // File names are one-based, so chosen download 0 appears as d1.log.
        if (chosen >= 0)
            QVERIFY2(source.contains(QStringLiteral("d%1.log").arg(chosen + 1)), qPrintable(source));
        QCOMPARE(source.contains(QStringLiteral("differ")), differ);
        const QStringList lines = RangeLines(f, 1033);
        // Each download's file must appear on exactly one line of the range text, not zero and not
        // repeated.
        for (int i = 0; i < downloads.size(); ++i)
            QCOMPARE(lines.filter(QStringLiteral("d%1.log").arg(i + 1)).size(), 1);
    }
};

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TstArchiveRangeSet)
#include "tst_archiverangeset.moc"
