/*
 * Turns one logger's span of a site archive into a data set. The archive's logger list supplies
 * the kind and name, the samples are decoded into a record with statistics and gaps, and each
 * download reaching into the span is checked against its history file as it stands now.
 * ReportRangeOf then copies the serial and those checked downloads into what a report needs.
 */
#include "uArchiveRangeSet.h"

#include "uArchiveBlock.h"
#include "uDataRules.h"
#include "uSafeFile.h"
#include "uSampleGaps.h"

namespace {

// With no file at the kept path, the download stays NotVerified without a record. A different
// SHA-256 makes it Changed. Otherwise the file's own state holds, and the record is kept only when
// Verified.
TRangeDownload WithItsFiles(const TArchiveDownloadInfo &info)
{
    TRangeDownload d;
    d.Info = info;
    if (!PathExists(info.FilePath))
        return d;
    const TVerificationResult v = VerifyHistoryFile(info.FilePath);
    // A file of that name kept since (another download under a reused name) vouches for nothing.
    if (v.ActualSha256 != info.Sha256) {
        d.Verification = TVerification::Changed;
        return d;
    }
    d.Verification = v.State;
    if (v.State == TVerification::Verified)
        d.Record = v.Record;
    return d;
}

} // namespace

bool ReadArchiveRange(TSiteArchive &archive, const QString &serial, int64_t fromSeconds, int64_t toSeconds,
                      TArchiveRangeSet &out, QString *error)
{
    // Reset first, so a false return leaves only what was filled before the failing read.
    out = TArchiveRangeSet();
    out.Serial = serial;
    out.FromSeconds = fromSeconds;
    out.ToSeconds = toSeconds;
    QList<TArchiveLogger> loggers;
    if (!archive.Loggers(loggers, error))
        return false;
    const auto logger = std::find_if(loggers.cbegin(), loggers.cend(),
                                     [&serial](const TArchiveLogger &l) { return l.Serial == serial; });
    TAnalyRec &rec = out.Record;
    // A logger missing from the list still gets a kind and its serial as name, then true with no
    // samples, downloads or gaps.
    rec.DeviceKind = logger != loggers.cend() ? logger->Kind : KindTempHumidityPressure;
    rec.LoggerName =
        (logger != loggers.cend() && !logger->Name.isEmpty() ? logger->Name : serial).left(LoggerNameCapacity);
    rec.DataSetName = serial.left(DataSetNameCapacity);
    if (logger == loggers.cend())
        return true;

    std::vector<TArchiveSample> samples;
    if (!archive.ReadSamples(serial, fromSeconds, toSeconds, samples, error))
        return false;
    rec.Values.reserve(qsizetype(samples.size()));
    TArchiveValueMaker make(rec.DeviceKind);
    for (const TArchiveSample &s : samples)
        rec.Values << make(s);
    rec.Count = int32_t(rec.Values.size());
    // Statistics and gaps are both taken from this one set of shown samples.
    const TShownSamples shown = FillShownSamples(rec);
    ComputeStatistics(rec, shown);

    QList<TArchiveDownloadInfo> downloads;
    if (!ArchiveDownloadsInRange(archive, serial, fromSeconds, toSeconds, downloads, error))
        return false;
    for (const TArchiveDownloadInfo &d : std::as_const(downloads))
        out.Downloads << WithItsFiles(d);
    out.Gaps = FindGaps(shown);
    return true;
}

TReportRange ReportRangeOf(const TArchiveRangeSet &set)
{
    TReportRange range;
    range.Serial = set.Serial;
    for (const TRangeDownload &d : set.Downloads)
        range.Downloads << TReportRangeDownload{d.Info.DownloadedUtc, d.Info.FilePath, d.Info.Sha256, d.Verification,
                                                d.Record};
    return range;
}
