#include "uArchiveVerify.h"

#include "uHistoryFile.h"
#include "uSafeFile.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

// The tenths a reading was decoded from (readings are tenths * 0.1).
int TenthsOf(double reading)
{
    return std::isfinite(reading) ? int(std::lround(reading * 10)) : INT32_MIN;
}

struct TFileSample
{
    int64_t Seconds = 0;
    int Temp = 0, Humidity = 0, Pressure = 0;
};

// One logger under check: where its differences go.
struct TLoggerCheck
{
    TSiteArchive &Archive;
    const TArchiveLogger &Logger;
    TArchiveVerifyResult &R;

    void Differ(const TArchiveDownloadRow *d, const QString &what)
    {
        R.Differences << TArchiveDifference{Logger.Serial, d ? d->Id : 0, d ? d->FilePath : QString(), what};
    }
};

// Every sample was added by exactly one download.
void CheckAddedCount(TLoggerCheck &check, const std::vector<TArchiveDownloadRow> &downloads)
{
    qint64 added = 0;
    for (const TArchiveDownloadRow &d : downloads)
        added += d.Added;
    if (added != check.Logger.Samples)
        check.Differ(nullptr, QStringLiteral("logger %1 holds %2 samples, its downloads added %3")
                                  .arg(check.Logger.Serial)
                                  .arg(check.Logger.Samples)
                                  .arg(added));
}

// Every block the logger has, decoded, whether or not any kept file is on this computer: a block
// that does not decode is a damaged day, named by its date. A block whose bytes hold another
// number of samples than its row says is a difference too. False (the check's error set) when the
// blocks cannot be read at all.
bool CheckBlocks(TLoggerCheck &check)
{
    TArchiveBlockCheck blocks;
    if (!check.Archive.CheckBlocks(check.Logger.Serial, blocks, &check.R.Error))
        return false;
    for (const TArchiveBlockCheck::TDamaged &d : std::as_const(blocks.Damaged))
        check.Differ(nullptr, QStringLiteral("the block of %1 (day %2) of logger %3 is damaged: %4")
                                  .arg(ArchiveTimeText(d.Day * ArchiveSecondsPerDay).left(10))
                                  .arg(d.Day)
                                  .arg(check.Logger.Serial, d.Why));
    if (blocks.Damaged.isEmpty() && blocks.Samples != check.Logger.Samples)
        check.Differ(nullptr, QStringLiteral("the blocks of logger %1 hold %2 samples, the archive counts %3")
                                  .arg(check.Logger.Serial)
                                  .arg(blocks.Samples)
                                  .arg(check.Logger.Samples));
    for (const int64_t day : std::as_const(blocks.SummaryDiffers))
        check.Differ(nullptr, QStringLiteral("the summary of %1 (day %2) of logger %3 does not match the day's "
                                             "samples: a chart of a long range would not show them as they are")
                                  .arg(ArchiveTimeText(day * ArchiveSecondsPerDay).left(10))
                                  .arg(day)
                                  .arg(check.Logger.Serial));
    return true;
}

// The download's file as it was kept: there, the same bytes, a history file of as many samples.
// False when it is gone or differs (the difference noted).
bool ReadKeptFile(TLoggerCheck &check, const TArchiveDownloadRow &d, TAnalyRec &rec)
{
    QByteArray bytes;
    QString why;
    // A link to nothing counts as gone, as the queue's sync says it.
    const TFileRead read = d.FilePath.isEmpty() || !PathExists(d.FilePath)
                               ? TFileRead::Missing
                               : ReadRegularFile(d.FilePath, MaxDownloadHistoryBytes, bytes, why);
    if (read == TFileRead::Missing) {
        ++check.R.FilesGone;
        return false;
    }
    if (read == TFileRead::Refused) {
        check.Differ(&d, QStringLiteral("%1 cannot be read: %2").arg(d.FilePath, why));
        return false;
    }
    ++check.R.FilesChecked;
    const QString sha = Sha256Hex(bytes);
    if (sha != d.Sha256) {
        check.Differ(
            &d,
            QStringLiteral("%1 has changed: its SHA-256 is %2, the archive holds %3").arg(d.FilePath, sha, d.Sha256));
        return false;
    }
    if (!DecodeHistory(bytes, rec, &why)) {
        check.Differ(&d, QStringLiteral("%1 is no history file: %2").arg(d.FilePath, why));
        return false;
    }
    if (rec.Values.size() != d.SampleCount) {
        check.Differ(&d, QStringLiteral("%1 holds %2 samples, the archive's download %3")
                             .arg(d.FilePath)
                             .arg(rec.Values.size())
                             .arg(d.SampleCount));
        return false;
    }
    return true;
}

// The file's samples as the import took them: zero dates left out, one sample a time
// (the first one of a repeated time; a later one with other readings is a conflict).
std::vector<TFileSample> FileSamples(const TAnalyRec &rec, bool oneChannel)
{
    std::vector<TFileSample> samples;
    samples.reserve(size_t(rec.Values.size()));
    for (const TAnalyValueRec &v : std::as_const(rec.Values)) {
        TFileSample s;
        if (v.Time == 0 || !ArchiveSecondsOf(v.Time, s.Seconds))
            continue;
        s.Temp = TenthsOf(v.TempC);
        s.Humidity = oneChannel ? 0 : TenthsOf(v.Humidity);
        s.Pressure = oneChannel ? 0 : TenthsOf(v.Pressure);
        samples.push_back(s);
    }
    std::stable_sort(samples.begin(), samples.end(),
                     [](const TFileSample &a, const TFileSample &b) { return a.Seconds < b.Seconds; });
    return samples;
}

struct TSampleTally
{
    int Conflicts = 0, Missing = 0;
    int64_t FirstMissing = 0;
};

// The file's samples (in time order) against the stored ones of their times.
TSampleTally CompareSamples(const std::vector<TFileSample> &samples, const std::vector<TArchiveSample> &stored,
                            bool oneChannel)
{
    TSampleTally tally;
    for (size_t i = 0; i < samples.size(); ++i) {
        const TFileSample &s = samples[i];
        auto same = [](const TFileSample &a, int t, int h, int p) {
            return a.Temp == t && a.Humidity == h && a.Pressure == p;
        };
        if (i > 0 && samples[i - 1].Seconds == s.Seconds) {
            // The first sample of the time counts; find it.
            size_t first = i;
            while (first > 0 && samples[first - 1].Seconds == s.Seconds)
                --first;
            if (!same(samples[first], s.Temp, s.Humidity, s.Pressure))
                ++tally.Conflicts;
            continue;
        }
        const auto at = std::lower_bound(stored.begin(), stored.end(), s.Seconds,
                                         [](const TArchiveSample &a, int64_t t) { return a.Seconds < t; });
        if (at == stored.end() || at->Seconds != s.Seconds) {
            if (tally.Missing++ == 0)
                tally.FirstMissing = s.Seconds;
            continue;
        }
        if (!same(s, at->TempTenths, oneChannel ? 0 : at->HumidityTenths, oneChannel ? 0 : at->PressureTenths))
            ++tally.Conflicts;
    }
    return tally;
}

void CheckDownload(TLoggerCheck &check, const TArchiveDownloadRow &d)
{
    TAnalyRec rec;
    if (!ReadKeptFile(check, d, rec))
        return;
    const bool oneChannel = ArchiveChannelsOfKind(check.Logger.Kind) == 1;
    const std::vector<TFileSample> samples = FileSamples(rec, oneChannel);
    std::vector<TArchiveSample> stored;
    QString why;
    if (!samples.empty() && !check.Archive.ReadSamples(check.Logger.Serial, samples.front().Seconds,
                                                       samples.back().Seconds, stored, &why)) {
        check.Differ(&d, QStringLiteral("%1 cannot be compared with the archive: %2").arg(d.FilePath, why));
        return;
    }
    const TSampleTally tally = CompareSamples(samples, stored, oneChannel);
    if (tally.Missing > 0)
        check.Differ(&d, QStringLiteral("%1 of the %2 samples of %3 are not in the archive (the first at %4)")
                             .arg(tally.Missing)
                             .arg(samples.size())
                             .arg(d.FilePath, ArchiveTimeText(tally.FirstMissing)));
    // Archived samples are never replaced, so a download's conflicts stay what they were.
    else if (tally.Conflicts != d.Conflicts)
        check.Differ(&d, QStringLiteral("%1 samples of %2 differ from the archive, the download counted %3 conflicts")
                             .arg(tally.Conflicts)
                             .arg(d.FilePath)
                             .arg(d.Conflicts));
}

} // namespace

QString ArchiveTimeText(int64_t seconds)
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC)
        .addSecs(seconds)
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

TArchiveVerifyResult VerifyArchive(TSiteArchive &archive)
{
    TArchiveVerifyResult r;
    QList<TArchiveLogger> loggers;
    if (!archive.Loggers(loggers, &r.Error))
        return r;
    r.Loggers = int(loggers.size());
    for (const TArchiveLogger &logger : std::as_const(loggers)) {
        std::vector<TArchiveDownloadRow> downloads;
        if (!archive.Downloads(logger.Serial, downloads, &r.Error))
            return r;
        r.Downloads += int(downloads.size());
        TLoggerCheck check{archive, logger, r};
        CheckAddedCount(check, downloads);
        if (!CheckBlocks(check))
            return r;
        for (const TArchiveDownloadRow &d : downloads)
            CheckDownload(check, d);
    }
    r.Ok = true;
    return r;
}
