// The figures of a data set's report: statistics, excursions per channel with limits, mean
// kinetic temperature, and the history file's record and verification. The PDF report, the data
// view's summary and `kv615ctl report --json` all show these same figures.
#pragma once

#include "uDataRules.h"
#include "uDownloadRecord.h"
#include "uExcursions.h"
#include "uSampleGaps.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// The audit trail's head (its last entry) when the report was made. A printed page pins the trail:
// an entry removed from its end, or a chain recomputed from scratch, no longer shows this head.
// Read by the caller that can reach the archive; Known is false when there is none or it could
// not be read, and the page says so.
struct TReportAuditHead
{
    bool Known = false;
    qint64 Number = 0; // 0: the trail is empty (Hash is then 64 zeros)
    QString Hash;
};

// Who approved the report, as the audit trail's "report signed" entry records it. A recorded
// approval, not a cryptographic signature.
enum class TSignMeaning
{
    Reviewed,
    Approved,
};
// "reviewed" / "approved": the word the command line takes and the audit entry stores.
QString SignMeaningName(TSignMeaning meaning);
std::optional<TSignMeaning> SignMeaningOf(const QString &name);

struct TReportSignature
{
    QString Name;    // as the signer gave it
    QString Account; // the operating-system account that wrote the report
    TSignMeaning Meaning = TSignMeaning::Reviewed;
    QString AtUtc; // "yyyy-MM-ddTHH:mm:ssZ"
};

// One download an archive range's samples came from, as a range report lists it.
struct TReportRangeDownload
{
    QString DownloadedUtc; // "yyyy-MM-ddTHH:mm:ssZ"
    QString File;          // where its history file was kept
    QString Sha256;        // of that file as the archive took it
    TVerification Verification = TVerification::NotVerified;
    std::optional<TDownloadRecord> Record; // only when verified: nothing else vouches for it
};

// What a report over an archive range draws on besides its samples: the logger's serial and
// every download the samples came from. A range has no history file of its own; its downloads
// vouch for it, each on its own.
struct TReportRange
{
    QString Serial;
    QList<TReportRangeDownload> Downloads; // by download time
};
Q_DECLARE_METATYPE(TReportRange)

// Limits of both channels and where they came from.
struct TReportLimits
{
    std::optional<TChannelLimits> Temperature;
    std::optional<TChannelLimits> Humidity;
    bool FromRecord = false; // from the download record; otherwise entered by the user
    // For a range: the download whose record gave them (an index into its Downloads), and
    // whether another download's record held other limits.
    int FromDownload = -1;
    bool DownloadsDiffer = false;
};

struct TReportFigures
{
    // Statistics, first and last sample and Count over the shown samples that have a date: a
    // sample whose date was impossible (the all-zero sample, HasImpossibleDate) is left out of
    // every figure of the report and counted in LeftOutSamples. (The data view's own statistics
    // and those stored in history files keep every shown sample.)
    TAnalyRec Record;
    int LeftOutSamples = 0;
    // The samples every figure counts (the shown ones with a date), which the report's chart
    // draws: the chart and the tables speak of the same samples.
    TShownSamples Samples;
    QString FileName; // the data set's name (its history file's name)
    TVerification Verification = TVerification::NotVerified;
    std::optional<TDownloadRecord> Download;
    QString Sha256; // of the history file as it is now; empty for a data set not yet saved
    // The usual spacing of the samples (SampleSpacingSeconds), which the durations count with;
    // the logger's setting only when the samples give none (a single sample).
    int IntervalSeconds = 0;
    bool IntervalFromRecord = false; // IntervalSeconds is the logger's setting
    // The logger's interval setting from the download record; 0 when no record gives it. It may
    // differ from IntervalSeconds: an interval changed after the samples were logged.
    int LoggerIntervalSeconds = 0;
    // The stretches without samples among Samples (rows are rows of Samples), FindGaps' rule:
    // the report lists them and its chart breaks there.
    QList<TSampleGap> Gaps;
    TReportLimits Limits;
    std::optional<TExcursionStats> Temperature;
    std::optional<TExcursionStats> Humidity;
    double ActivationEnergy = DefaultActivationEnergy;
    double Mkt = 0; // °C; NaN without samples
    // Set for a data set read from an archive range: the report names its logger and lists its
    // downloads, and Verification sums theirs up (any changed or damaged one; verified only
    // when all are).
    std::optional<TReportRange> Range;
    // Printed in the header, and in the signature block when the report is signed.
    TReportAuditHead AuditHead;
    std::optional<TReportSignature> Signature;
};

// Limits from the record when it holds set limits (high above low); otherwise the given user
// limits (either may be empty).
TReportLimits ChooseLimits(const std::optional<TDownloadRecord> &download,
                           const std::optional<TChannelLimits> &userTemperature,
                           const std::optional<TChannelLimits> &userHumidity);

// A range's limits: those of its latest download whose record holds set limits (the logger may
// have been set up again between downloads; the latest setting is the one in force), otherwise
// the given user limits.
TReportLimits ChooseLimits(const TReportRange &range, const std::optional<TChannelLimits> &userTemperature,
                           const std::optional<TChannelLimits> &userHumidity);

// Makes the figures those of a range: its serial, downloads and their verification.
void SetReportRange(TReportFigures &figures, const TReportRange &range);

// Whether the logger measures humidity (kinds 1 and 2).
bool HasHumidity(int deviceKind);

// The figures of a record over its shown samples. record's statistics are computed here.
TReportFigures BuildReportFigures(const TAnalyRec &record, const TShownSamples &shown, const QString &fileName,
                                  const TVerificationResult &verification, const TReportLimits &limits,
                                  double activationEnergy = DefaultActivationEnergy);

// The key under which user-entered limits are remembered: the logger's serial when a record
// names it, otherwise its name.
QString LimitsKey(const std::optional<TDownloadRecord> &download, const QString &loggerName);
// "H,L" and back; nothing when the text is not two integers with H >= L.
QString LimitsText(const TChannelLimits &limits);
std::optional<TChannelLimits> LimitsFromText(const QString &text);

// One JSON object: MKT, Count (samples with a date), LeftOutSamples, IntervalSeconds (the
// samples' spacing), LoggerIntervalSeconds (the record's setting or null), Gaps (only when there
// are any: From, To and Seconds of each), Statistics, Excursions (Temperature, Humidity), File.
QByteArray ReportJson(const TReportFigures &figures);

// The interval as the summary and the PDF show it: "60 s", and where the logger's setting differs
// from the samples' spacing both, "60 s (logger's setting: 30 s)"; empty when neither is known.
QString IntervalText(const TReportFigures &figures, int langCode);

// A duration in seconds as "1 d 02:03:04" or "02:03:04".
// A duration as "[d d ]hh:mm:ss", the day unit in the language's own word; English for other codes.
QString DurationText(int64_t seconds, int langCode);
// A duration with its seconds beside it in the language's own brackets: "00:10:00 (600 s)".
QString DurationSecondsText(int64_t seconds, int langCode);
// Where the figures' limits come from. A fresh download has no download record beside a file
// yet: its limits are the logger's settings it came with, not a record's. A range names the
// download that gave them, and says so where its downloads' limits differ.
QString LimitsSourceText(const TReportFigures &f, int langCode);
// The verification as the report and the summary show it: the file's state, or for a range how
// many of its downloads are verified.
QString FiguresVerificationText(const TReportFigures &f, int langCode);
// What a signature stands under, as the signing dialog says it: the file, the logger (name and
// serial) and the range of samples.
QStringList SignSubjectLines(const TReportFigures &f, int langCode);
// The rows of the report's list of gaps: the last sample before, the first sample after, the
// length; at most the first `most`, then a line of how many more (a row of one cell).
QList<QStringList> GapRows(const TReportFigures &f, int langCode, int most = 10);
// The lines a range report lists under its verification: the range, then each download with its
// time, file and verification, and on an indented line below its limits and SHA-256 (at most the
// first `most`, then how many more).
QStringList RangeLines(const TReportFigures &f, int langCode, int most = 12);

// ---- Texts of the report and the data view's summary, in the three languages (English for
// other codes).
enum class TReportText
{
    Title,          // report heading: a logger of temperature and humidity (ReportTitle picks)
    TitleT,         // … of temperature alone
    TitleTHP,       // … of temperature, humidity and pressure
    Logger,         // "Logger"
    Serial,         // "Serial"
    Kind,           // "Kind"
    Interval,       // "Logging interval"
    FirstSample,    // "First sample"
    LastSample,     // "Last sample"
    Downloaded,     // "Downloaded"
    ProgramVersion, // "Program version"
    File,           // "History file"
    Sha256,         // "SHA-256"
    Verification,   // "Verification"
    Verified,       // state texts
    Changed,
    NotVerified,
    Damaged,
    Statistics, // "Statistics"
    Channel,
    Max,
    Min,
    Average,
    Excursions,       // "Excursions"
    Limits,           // "Limits (high / low)"
    LimitsFromRecord, // "from the download record"
    LimitsFromUser,   // "entered by the user"
    LimitsFromLogger, // "the logger's settings at the download" (a download not kept yet)
    NoLimits,         // "no limits known"
    Above,            // "Excursions above"
    Below,            // "Excursions below"
    TimeOut,          // "Total time out of range"
    Longest,          // "Longest excursion"
    FirstCrossing,    // "First crossing"
    InRange,          // "Time in range"
    None,             // "none"
    Mkt,              // "Mean kinetic temperature"
    ActivationEnergy, // "ΔH"
    DurationNote,     // how durations are counted
    Chart,            // "Chart"
    Reviewer,         // "Reviewed by (name, signature)"
    Date,             // "Date"
    Temperature,      // "Temperature (℃)"
    Humidity,         // "Humidity (%RH)"
    Pressure,         // "Pressure (hPa)"
    DewPoint,         // "Dew point (℃)"
    TemperatureF,     // "Temperature (℉)"
    KindT,
    KindTH,
    KindTHP,
    Seconds,        // "s"
    ChangedMessage, // %1: file — shown once when a changed file is opened
    NotSaved,       // "not saved yet"
    Page,           // "Page %1 of %2"
    LimitLines,     // check box: show the limit lines
    EnterLimits,    // button: enter limits
    Report,         // action caption
    ReportHint,     // action hint
    ReportWritten,  // %1: file
    LoggerSetting,  // %1: the logger's interval setting in seconds, shown beside the samples' spacing
    LeftOut,        // %1: number of samples with an impossible date left out
    AuditHead,      // "Audit trail"
    AuditHeadValue, // %1: entry number, %2: its hash
    AuditEmpty,     // the trail holds no entry yet
    NoAuditTrail,   // none could be read
    SignedBy,       // "Signed by"
    SignedAccount,  // "account"
    Meaning,        // "Meaning"
    Reviewed,       // the meanings
    Approved,
    SignedAt,      // "Signed at"
    SignatureNote, // what the signature is and is not
    SignReport,    // action caption
    SignReportHint,
    SignName,            // dialog: "Name"
    SignDialogTitle,     // dialog title
    ReportSigned,        // %1: file
    AuditNotRecorded,    // %1: why — the report was removed
    LimitsFromDownload,  // %1: download time, %2: its file
    LimitsDiffer,        // %1: download time, %2: its file — the latest of downloads whose limits differ
    RangeVerified,       // %1 of %2 downloads verified
    RangeLine,           // %1, %2: first and last sample, %3: samples, %4: serial
    RangeDownloads,      // %1: number of downloads
    RangeDownload,       // %1: number, %2: time, %3: file, %4: verification
    RangeDownloadDetail, // %1: its limits, %2: its SHA-256
    RangeMore,           // %1: downloads not listed
    RangeDownloadCount,  // %1: downloads, in the header's "Downloaded" row
    SignSubject,         // "You sign the report of:"
    SignFile,            // "File"
    SignRange,           // "Samples"
    RangeOfSamples,      // %1 to %2, %3 samples
    EntriesWaiting,      // the report's audit entries wait for the archive
    SignatureWaiting,    // the same, with its signature
    Gaps,                // heading of the list of gaps
    GapsNote,            // %1: how many gaps — what the list is
    GapBefore,           // column: the last sample before a gap
    GapAfter,            // column: the first sample after it
    GapLength,           // column: its length
    GapsMore,            // %1: gaps not listed
};
QString ReportText(TReportText id, int langCode);
QString VerificationText(TVerification state, int langCode);
QString SignMeaningText(TSignMeaning meaning, int langCode);
// The head as the page prints it: "entry 12, hash …", or that there is none.
QString AuditHeadText(const TReportAuditHead &head, int langCode);
QString KindText(int deviceKind, int langCode);
// The report's heading for a logger of this kind: a Chinese title names what the logger measures.
QString ReportTitle(int deviceKind, int langCode);
