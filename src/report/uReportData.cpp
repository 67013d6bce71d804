// Report figures and their JSON form for scripts.
#include "uReportData.h"

#include "uTextTable.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// Formats the value with a fixed number of decimals into a stack buffer; FormatDecimalsTo writes
// the digits into buf and returns how many it wrote, so the QByteArray copies exactly that many
// bytes.
QByteArray Fixed(double value, int decimals)
{
    char buf[FixedTextCapacity];
    return QByteArray(buf, FormatDecimalsTo(value, decimals, buf));
}

// Lets QJsonDocument do the quoting and escaping: a one-element array serialises compactly as
// ["…"], and cutting the first and last byte leaves the quoted, escaped string. For a text a"b the
// array is ["a\"b"] and the result is "a\"b" with its quotes.
QByteArray JsonString(const QString &text)
{
    const QByteArray doc = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return doc.mid(1, doc.size() - 2);
}

// Writes one channel's excursion block by hand so the keys keep a fixed order and the percent
// keeps two decimals. The indent goes before each inner line and before the closing brace, but not
// before the opening brace, which follows the key on the caller's line.
QByteArray ExcursionJson(const std::optional<TExcursionStats> &s, const std::optional<TChannelLimits> &limits,
                         const char *indent)
{
    // Without figures or without limits the channel has nothing to report, and the JSON value is
    // null rather than an empty object.
    if (!s || !limits)
        return "null";
    const QByteArray in(indent);
    QByteArray out = "{\n";
    out += in + "  \"High\": " + QByteArray::number(limits->High) + ",\n";
    out += in + "  \"Low\": " + QByteArray::number(limits->Low) + ",\n";
    out += in + "  \"AboveCount\": " + QByteArray::number(s->AboveCount) + ",\n";
    out += in + "  \"BelowCount\": " + QByteArray::number(s->BelowCount) + ",\n";
    out += in + "  \"TimeOutOfRangeSeconds\": " + QByteArray::number(qint64(s->TimeOutOfRangeSeconds)) + ",\n";
    out += in + "  \"LongestSeconds\": " + QByteArray::number(qint64(s->LongestSeconds)) + ",\n";
    // FirstCrossing only means something when a sample left the range, so otherwise it is null
    // rather than a date-time made from 0.
    out += in + "  \"FirstCrossing\": " +
           (s->HasCrossing ? JsonString(FormatDateTimeText(s->FirstCrossing)) : QByteArray("null")) + ",\n";
    // The last key takes no trailing comma, or the JSON would not parse.
    out += in + "  \"InRangePercent\": " + Fixed(s->InRangePercent, 2) + "\n";
    out += in + "}";
    return out;
}

} // namespace

// Only these two kinds have a humidity channel; every other kind, temperature-only included, gives
// false, which hides humidity statistics, excursions and limits.
bool HasHumidity(int deviceKind)
{
    return deviceKind == KindTempHumidity || deviceKind == KindTempHumidityPressure;
}

TReportLimits ChooseLimits(const std::optional<TDownloadRecord> &download,
                           const std::optional<TChannelLimits> &userTemperature,
                           const std::optional<TChannelLimits> &userHumidity)
{
    // The setup never writes a high limit that is not above the low one, so a record holding such
    // limits (0 and 0 on a logger whose limits were never set) says nothing: taken as limits, every
    // sample would count as an excursion. Without temperature limits the record gives none and
    // the user may enter them; a temperature-only logger's humidity limits are never set.
    const auto set = [](int high, int low) {
        // Strictly above: equal limits, such as the 0 and 0 of a logger never set up, count as no
        // limits at all.
        return high > low ? std::optional<TChannelLimits>(TChannelLimits{high, low}) : std::nullopt;
    };
    TReportLimits l;
    if (download) {
        // The record wins only when its temperature limits are usable; its humidity limits are
        // then taken from the record as well, even when they are unset, and the user's humidity
        // limits are not used in that case.
        if (const auto temperature = set(download->CH1High, download->CH1Low)) {
            l.FromRecord = true;
            l.Temperature = temperature;
            l.Humidity = set(download->CH2High, download->CH2Low);
            return l;
        }
    }
    // No usable record: the user's limits are passed through as given, without the high-above-low
    // check applied to record limits.
    l.Temperature = userTemperature;
    l.Humidity = userHumidity;
    return l;
}

// Picks the limits for a range of downloads: the download with the highest index whose record
// holds usable temperature limits provides them, and the user's limits serve only when no download
// does.
TReportLimits ChooseLimits(const TReportRange &range, const std::optional<TChannelLimits> &userTemperature,
                           const std::optional<TChannelLimits> &userHumidity)
{
    int chosen = -1;
    // Walks from the last download backwards and stops at the first one whose record yields
    // limits; chosen stays -1 when none does.
    for (int i = int(range.Downloads.size()) - 1; i >= 0 && chosen < 0; --i) {
        if (ChooseLimits(range.Downloads[i].Record, std::nullopt, std::nullopt).FromRecord)
            chosen = i;
    }
    if (chosen < 0)
        return ChooseLimits(std::nullopt, userTemperature, userHumidity);
    TReportLimits l = ChooseLimits(range.Downloads[chosen].Record, std::nullopt, std::nullopt);
    l.FromDownload = chosen;
    // Only downloads whose record yields limits are compared; ones without usable limits never set
    // DownloadsDiffer. For example, records with 8/2 and 10/2 both usable mark the limits as
    // differing.
    for (const TReportRangeDownload &d : range.Downloads) {
        const TReportLimits other = ChooseLimits(d.Record, std::nullopt, std::nullopt);
        const auto same = [](const std::optional<TChannelLimits> &a, const std::optional<TChannelLimits> &b) {
            // Two optionals match when both are empty, or both hold the same high and low.
            return a.has_value() == b.has_value() && (!a || (a->High == b->High && a->Low == b->Low));
        };
        if (other.FromRecord && (!same(other.Temperature, l.Temperature) || !same(other.Humidity, l.Humidity)))
            l.DownloadsDiffer = true;
    }
    return l;
}

// Turns the figures into range figures. It reads f.Limits.FromDownload, so the limits must already
// be in f, as BuildReportFigures puts them, before this is called.
void SetReportRange(TReportFigures &f, const TReportRange &range)
{
    f.Range = range;
    // A range has no single download record or file hash, so those left over from one file are
    // cleared.
    f.Download.reset();
    f.Sha256.clear();
    int verified = 0;
    bool broken = false;
    for (const TReportRangeDownload &d : range.Downloads) {
        verified += d.Verification == TVerification::Verified;
        if (d.Verification == TVerification::Changed || d.Verification == TVerification::Damaged)
            broken = true;
    }
    // Any changed or damaged download marks the whole range Changed; Verified needs at least one
    // download and every download verified; anything else, such as 2 of 3 verified, is
    // NotVerified.
    f.Verification = broken                                                             ? TVerification::Changed
                     : !range.Downloads.isEmpty() && verified == range.Downloads.size() ? TVerification::Verified
                                                                                        : TVerification::NotVerified;
    // The logger's interval setting as the download that gave the limits knew it, otherwise as
    // the latest download with a record did.
    QList<int> order;
    // The download that gave the limits is tried first, then every download from the last to the
    // first; it may appear twice in the order, which does no harm because the loop stops at the
    // first usable interval.
    if (f.Limits.FromDownload >= 0 && f.Limits.FromDownload < range.Downloads.size())
        order << f.Limits.FromDownload;
    for (int i = int(range.Downloads.size()) - 1; i >= 0; --i)
        order << i;
    for (const int i : std::as_const(order)) {
        const std::optional<TDownloadRecord> &r = range.Downloads[i].Record;
        // A missing record or an interval of 0 is skipped; if no download has a positive interval,
        // LoggerIntervalSeconds keeps whatever it already held.
        if (r && r->LogInterval > 0) {
            f.LoggerIntervalSeconds = r->LogInterval;
            break;
        }
    }
}

// Gathers every figure of a report from one file's samples. Statistics, spacing, gaps, excursions
// and MKT are all computed on the dated samples only, so they agree with each other.
TReportFigures BuildReportFigures(const TAnalyRec &record, const TShownSamples &shown, const QString &fileName,
                                  const TVerificationResult &verification, const TReportLimits &limits,
                                  double activationEnergy)
{
    TReportFigures f;
    // Samples whose date was impossible stand for no time and no reading: left out, and counted.
    const TShownSamples dated = DatedSamples(shown, &f.LeftOutSamples);
    f.Record = record;
    // The statistics are computed on a copy of the record and fed the dated samples, so a sample
    // dated 0 does not distort maximum, minimum or average.
    ComputeStatistics(f.Record, dated);
    f.Samples = dated;
    f.FileName = fileName;
    f.Verification = verification.State;
    f.Download = verification.Record;
    f.Sha256 = verification.ActualSha256;
    f.Limits = limits;
    if (f.Download && f.Download->LogInterval > 0)
        f.LoggerIntervalSeconds = f.Download->LogInterval;
    // The spacing the samples were logged at, whatever the logger is set to now.
    f.IntervalSeconds = SampleSpacingSeconds(dated.SampleTimes);
    // A spacing of 0 means the samples gave none, so the logger's setting from the download record
    // stands in and IntervalFromRecord tells the report so.
    if (f.IntervalSeconds == 0 && f.LoggerIntervalSeconds > 0) {
        f.IntervalSeconds = f.LoggerIntervalSeconds;
        f.IntervalFromRecord = true;
    }
    f.Gaps = FindGaps(dated);
    // Each channel's excursions are computed only when that channel has limits; humidity is also
    // skipped on a logger kind without humidity, so stray humidity limits there yield no figures.
    if (limits.Temperature)
        f.Temperature = ComputeExcursions(dated.TenthsC, dated.SampleTimes, *limits.Temperature, f.IntervalSeconds);
    if (limits.Humidity && HasHumidity(record.DeviceKind))
        f.Humidity = ComputeExcursions(dated.TenthsRH, dated.SampleTimes, *limits.Humidity, f.IntervalSeconds);
    f.ActivationEnergy = activationEnergy;
    f.Mkt = MeanKineticTemperature(dated, activationEnergy);
    return f;
}

// Key under which a logger's limits are stored: the serial from the download record when it has
// one, otherwise the logger name behind a "name:" prefix, for example "name:Freezer 2".
QString LimitsKey(const std::optional<TDownloadRecord> &download, const QString &loggerName)
{
    if (download && !download->IDSerial.isEmpty())
        return download->IDSerial;
    return QStringLiteral("name:") + loggerName;
}

// Stored form of limits, high first: {8, 2} gives "8,2", which LimitsFromText reads back.
QString LimitsText(const TChannelLimits &limits)
{
    return QStringLiteral("%1,%2").arg(limits.High).arg(limits.Low);
}

std::optional<TChannelLimits> LimitsFromText(const QString &text)
{
    // Exactly two comma-separated parts are required: "8" or "8,2,1" give no limits.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool okHigh = false, okLow = false;
    // Blanks around each number are trimmed, so " 8 , 2 " reads as high 8, low 2.
    const int high = parts[0].trimmed().toInt(&okHigh);
    const int low = parts[1].trimmed().toInt(&okLow);
    // A high below the low is refused ("2,8" gives nothing); equal values are accepted here.
    if (!okHigh || !okLow || high < low)
        return std::nullopt;
    return TChannelLimits{high, low};
}

// Builds the script-facing JSON by hand so the keys keep a fixed order and numbers keep fixed
// decimals; values that are unknown are written as null rather than left out, except the Gaps
// list.
QByteArray ReportJson(const TReportFigures &f)
{
    const TAnalyRec &r = f.Record;
    QByteArray out = "{\n";
    // MKT is NaN with no samples or a non-positive ΔH, and NaN is not valid JSON, so it becomes
    // null.
    out += "  \"MKT\": " + (std::isfinite(f.Mkt) ? Fixed(f.Mkt, 2) : QByteArray("null")) + ",\n";
    out += "  \"ActivationEnergy\": " + Fixed(f.ActivationEnergy, 5) + ",\n";
    out += "  \"Count\": " + QByteArray::number(r.Count) + ",\n";
    out += "  \"LeftOutSamples\": " + QByteArray::number(f.LeftOutSamples) + ",\n";
    out += "  \"IntervalSeconds\": " + QByteArray::number(f.IntervalSeconds) + ",\n";
    out += "  \"LoggerIntervalSeconds\": " +
           (f.LoggerIntervalSeconds > 0 ? QByteArray::number(f.LoggerIntervalSeconds) : QByteArray("null")) + ",\n";
    // The Gaps key appears only when there is at least one gap; every entry but the last ends with
    // a comma.
    if (!f.Gaps.isEmpty()) {
        out += "  \"Gaps\": [\n";
        for (qsizetype i = 0; i < f.Gaps.size(); ++i) {
            const TSampleGap &g = f.Gaps.at(i);
            out += "    {\"From\": " + JsonString(FormatDateTimeText(g.From)) +
                   ", \"To\": " + JsonString(FormatDateTimeText(g.To)) +
                   ", \"Seconds\": " + QByteArray::number(g.Seconds) + (i + 1 < f.Gaps.size() ? "},\n" : "}\n");
        }
        out += "  ],\n";
    }
    out += "  \"Statistics\": {\n";
    struct Channel
    {
        const char *Name;
        double Max, Min, Avg;
        bool Shown;
    };
    // Temperature in °C and °F always appear; humidity and dew point only for humidity kinds,
    // pressure only for the pressure kind.
    const bool humidity = HasHumidity(r.DeviceKind);
    const Channel channels[] = {
        {"Temperature", r.MaxC, r.MinC, r.AvgC, true},
        {"Humidity", r.MaxRH, r.MinRH, r.AvgRH, humidity},
        {"Pressure", r.MaxHPa, r.MinHPa, r.AvgHPa, r.DeviceKind == KindTempHumidityPressure},
        {"DewPoint", r.MaxDP, r.MinDP, r.AvgDP, humidity},
        {"TemperatureF", r.MaxF, r.MinF, r.AvgF, true},
    };
    // first keeps commas between the channels shown, so hiding a channel never leaves a stray or
    // missing comma.
    bool first = true;
    for (const Channel &c : channels) {
        if (!c.Shown)
            continue;
        if (!first)
            out += ",\n";
        first = false;
        out += "    \"" + QByteArray(c.Name) + "\": {\"Max\": " + Fixed(c.Max, 1) + ", \"Min\": " + Fixed(c.Min, 1) +
               ", \"Average\": " + Fixed(c.Avg, 1) + "}";
    }
    out += "\n  },\n";
    out += "  \"Excursions\": {\n";
    out += "    \"Temperature\": " + ExcursionJson(f.Temperature, f.Limits.Temperature, "    ") + ",\n";
    out += "    \"Humidity\": " + ExcursionJson(f.Humidity, f.Limits.Humidity, "    ") + ",\n";
    // The record is named as the source only when its limits were taken; otherwise any user limit
    // makes the source "user", and no limits at all gives null.
    const char *from = f.Limits.FromRecord                           ? "\"record\""
                       : (f.Limits.Temperature || f.Limits.Humidity) ? "\"user\""
                                                                     : "null";
    out += "    \"LimitsFrom\": " + QByteArray(from) + "\n";
    out += "  },\n";
    out += "  \"File\": {\n";
    out += "    \"Name\": " + JsonString(f.FileName) + ",\n";
    out += "    \"Sha256\": " + JsonString(f.Sha256) + ",\n";
    out += "    \"Verification\": " + JsonString(VerificationKeyword(f.Verification)) + "\n";
    out += "  }\n";
    out += "}\n";
    return out;
}

// Empty when no spacing is known. When the logger's setting differs from the measured spacing both
// are shown: a spacing of 300 with a setting of 600 reads "300 s (logger's setting: 600 s)".
QString IntervalText(const TReportFigures &f, int langCode)
{
    if (f.IntervalSeconds <= 0)
        return QString();
    QString text = QStringLiteral("%1 %2").arg(f.IntervalSeconds).arg(ReportText(TReportText::Seconds, langCode));
    if (f.LoggerIntervalSeconds > 0 && f.LoggerIntervalSeconds != f.IntervalSeconds)
        text += (langCode == 2052 || langCode == 1028 ? QStringLiteral("（%1）") : QStringLiteral(" (%1)"))
                    .arg(ReportText(TReportText::LoggerSetting, langCode).arg(f.LoggerIntervalSeconds));
    return text;
}

// Splits seconds into whole days and a zero-padded h:m:s. Example: 90061 s gives 1 day and a rest
// of 3661, that is "01:01:01", so "1 d 01:01:01"; anything under a day is just the h:m:s part.
QString DurationText(int64_t seconds, int langCode)
{
    const int64_t d = seconds / 86400;
    const int64_t rest = seconds % 86400;
    const QString hms = QStringLiteral("%1:%2:%3")
                            .arg(rest / 3600, 2, 10, QLatin1Char('0'))
                            .arg(rest % 3600 / 60, 2, 10, QLatin1Char('0'))
                            .arg(rest % 60, 2, 10, QLatin1Char('0'));
    if (d <= 0)
        return hms;
    const QString day = langCode == 2052 || langCode == 1028 ? QStringLiteral("天") : QStringLiteral("d");
    // The day and hms texts are filled by one multi-argument arg call, so a % in either cannot be
    // taken for a placeholder.
    return QStringLiteral("%1 %2 %3").arg(d).arg(day, hms);
}

namespace {

// Makes an ISO UTC date-time readable: the T between date and time becomes a blank, the trailing Z
// is dropped and " UTC" is appended.
QString UtcText(const QString &isoUtc)
{
    return QString(isoUtc).replace(QLatin1Char('T'), QLatin1Char(' ')).remove(QLatin1Char('Z')) +
           QStringLiteral(" UTC");
}

QString FileNameOf(const QString &path)
{
    // Takes the later of the last forward and the last back slash, so both path styles work; with
    // no slash, lastIndexOf gives -1 and the whole text is returned.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

} // namespace

// Order of cases: no limits at all, then user-entered limits, then limits from a known download of
// the range, and only then the single-file wording, which depends on whether the file was verified
// against its record.
QString LimitsSourceText(const TReportFigures &f, int langCode)
{
    if (!f.Limits.Temperature && !f.Limits.Humidity)
        return ReportText(TReportText::NoLimits, langCode);
    if (!f.Limits.FromRecord)
        return ReportText(TReportText::LimitsFromUser, langCode);
    // FromDownload is checked against the range's bounds before indexing, as a stale index from
    // another range must not be used.
    if (f.Range && f.Limits.FromDownload >= 0 && f.Limits.FromDownload < f.Range->Downloads.size()) {
        const TReportRangeDownload &d = f.Range->Downloads[f.Limits.FromDownload];
        return ReportText(f.Limits.DownloadsDiffer ? TReportText::LimitsDiffer : TReportText::LimitsFromDownload,
                          langCode)
            .arg(UtcText(d.DownloadedUtc), FileNameOf(d.File));
    }
    return ReportText(f.Verification == TVerification::NotVerified ? TReportText::LimitsFromLogger
                                                                   : TReportText::LimitsFromRecord,
                      langCode);
}

QString FiguresVerificationText(const TReportFigures &f, int langCode)
{
    // Outside a range the single file's verification state is shown; inside one, the count of
    // verified downloads out of all downloads.
    if (!f.Range)
        return VerificationText(f.Verification, langCode);
    int verified = 0;
    for (const TReportRangeDownload &d : f.Range->Downloads)
        verified += d.Verification == TVerification::Verified;
    return CountedText(ReportText(TReportText::RangeVerified, langCode),
                       {qint64(verified), qint64(f.Range->Downloads.size())});
}

// Lines shown to the person about to sign: what they sign, the file, the logger and, when there
// are samples, their time range and count.
QStringList SignSubjectLines(const TReportFigures &f, int langCode)
{
    const bool chinese = langCode == 2052 || langCode == 1028;
    const QString colon = chinese ? QStringLiteral("：") : QStringLiteral(": ");
    const TAnalyRec &r = f.Record;
    // The serial comes from the range when there is one, otherwise from the download record; it is
    // appended to the logger name only when it is known and differs from the name.
    const QString serial = f.Range ? f.Range->Serial : f.Download ? f.Download->IDSerial : QString();
    QString logger = r.LoggerName;
    if (!serial.isEmpty() && serial != logger)
        logger += (chinese ? QStringLiteral("（%1 %2）") : QStringLiteral(" (%1 %2)"))
                      .arg(ReportText(TReportText::Serial, langCode), serial);
    QStringList lines{ReportText(TReportText::SignSubject, langCode),
                      ReportText(TReportText::SignFile, langCode) + colon + f.FileName,
                      ReportText(TReportText::Logger, langCode) + colon + logger};
    if (r.Count > 0)
        lines << ReportText(TReportText::SignRange, langCode) + colon +
                     ReportText(TReportText::RangeOfSamples, langCode)
                         .arg(FormatDateTimeText(r.StartTime), FormatDateTimeText(r.EndTime))
                         .arg(r.Count);
    return lines;
}

// Describes a range for the report: its overall sample line, the number of downloads, and for each
// of at most most downloads its date, file, verification, limits and hash, followed by a line
// counting the downloads left out.
QStringList RangeLines(const TReportFigures &f, int langCode, int most)
{
    QStringList lines;
    if (!f.Range)
        return lines;
    const TReportRange &range = *f.Range;
    const TAnalyRec &r = f.Record;
    if (r.Count > 0)
        lines << ReportText(TReportText::RangeLine, langCode)
                     .arg(FormatDateTimeText(r.StartTime), FormatDateTimeText(r.EndTime))
                     .arg(r.Count)
                     .arg(range.Serial);
    lines << ReportText(TReportText::RangeDownloads, langCode).arg(range.Downloads.size());
    const bool chinese = langCode == 2052 || langCode == 1028;
    for (int i = 0; i < range.Downloads.size() && i < most; ++i) {
        const TReportRangeDownload &d = range.Downloads[i];
        // Each download's own record limits are shown, chosen by the same rule as for the report,
        // without any user limits.
        const TReportLimits l = ChooseLimits(d.Record, std::nullopt, std::nullopt);
        QStringList limits;
        if (l.Temperature)
            limits << QStringLiteral("%1 / %2 ℃").arg(l.Temperature->High).arg(l.Temperature->Low);
        if (l.Humidity && HasHumidity(r.DeviceKind))
            limits << QStringLiteral("%1 / %2 %RH").arg(l.Humidity->High).arg(l.Humidity->Low);
        lines << ReportText(TReportText::RangeDownload, langCode)
                     .arg(i + 1)
                     .arg(UtcText(d.DownloadedUtc), FileNameOf(d.File), VerificationText(d.Verification, langCode));
        // The detail line is indented under its download line; with no usable limits in that
        // record it says no limits are known.
        lines << QStringLiteral("    ") +
                     ReportText(TReportText::RangeDownloadDetail, langCode)
                         .arg(limits.isEmpty() ? ReportText(TReportText::NoLimits, langCode)
                                               : limits.join(chinese ? QStringLiteral("，") : QStringLiteral(", ")),
                              d.Sha256);
    }
    if (range.Downloads.size() > most)
        lines << CountedText(ReportText(TReportText::RangeMore, langCode), {qint64(range.Downloads.size() - most)});
    return lines;
}

// A duration followed by its plain second count: 3661 gives "01:01:01 (3661 s)". The chained arg
// calls fill %1, then %2, then %3, each time the lowest number left.
QString DurationSecondsText(int64_t seconds, int langCode)
{
    const QString paren =
        langCode == 2052 || langCode == 1028 ? QStringLiteral("%1（%2 %3）") : QStringLiteral("%1 (%2 %3)");
    return paren.arg(DurationText(seconds, langCode)).arg(seconds).arg(ReportText(TReportText::Seconds, langCode));
}

// One row per gap for the first most gaps, each with the last sample before, the first sample
// after and the length; any further gaps are summed up in a single one-cell row.
QList<QStringList> GapRows(const TReportFigures &f, int langCode, int most)
{
    QList<QStringList> rows;
    for (qsizetype i = 0; i < f.Gaps.size() && i < most; ++i) {
        const TSampleGap &g = f.Gaps.at(i);
        rows << QStringList{FormatDateTimeText(g.From), FormatDateTimeText(g.To),
                            DurationSecondsText(g.Seconds, langCode)};
    }
    if (f.Gaps.size() > most)
        rows << QStringList{CountedText(ReportText(TReportText::GapsMore, langCode), {qint64(f.Gaps.size() - most)})};
    return rows;
}

QString ReportText(TReportText id, int langCode)
{
    // Each row pairs a text id with three language forms; PickText chooses the form for langCode.
    // %n marks the values filled in by arg; the {n:…|…} forms are used with CountedText, as for
    // RangeVerified, RangeMore and GapsMore here.
    static const TTextRow<TReportText> rows[] = {
        {TReportText::Title, "温湿度记录报告", "溫濕度記錄報告", "Data Logger Report"},
        {TReportText::TitleT, "温度记录报告", "溫度記錄報告", "Data Logger Report"},
        {TReportText::TitleTHP, "温湿度气压记录报告", "溫濕度氣壓記錄報告", "Data Logger Report"},
        {TReportText::Logger, "记录仪名称", "記錄器名稱", "Logger"},
        {TReportText::Serial, "序列号", "序號", "Serial"},
        {TReportText::Kind, "类型", "類型", "Kind"},
        {TReportText::Interval, "记录间隔", "記錄間隔", "Logging interval"},
        {TReportText::FirstSample, "第一条记录", "第一筆記錄", "First sample"},
        {TReportText::LastSample, "最后一条记录", "最後一筆記錄", "Last sample"},
        {TReportText::Downloaded, "下载时间", "下載時間", "Downloaded"},
        {TReportText::ProgramVersion, "程序版本", "程式版本", "Program version"},
        {TReportText::File, "历史文件", "歷史檔案", "History file"},
        {TReportText::Sha256, "SHA-256", "SHA-256", "SHA-256"},
        {TReportText::Verification, "校验", "驗證", "Verification"},
        {TReportText::Verified, "已校验，下载后未改动", "已驗證，下載後未變更", "verified, unchanged since download"},
        {TReportText::Changed, "下载后已改动", "下載後已變更", "changed since download"},
        {TReportText::NotVerified, "未校验（无下载记录）", "未驗證（無下載紀錄）", "not verified (no download record)"},
        {TReportText::Damaged, "下载记录已损坏", "下載紀錄已損毀", "record damaged"},
        {TReportText::Statistics, "统计", "統計", "Statistics"},
        {TReportText::Channel, "通道", "通道", "Channel"},
        {TReportText::Max, "最大值", "最大值", "Maximum"},
        {TReportText::Min, "最小值", "最小值", "Minimum"},
        {TReportText::Average, "平均值", "平均值", "Average"},
        {TReportText::Excursions, "超限", "超限", "Excursions"},
        {TReportText::Limits, "上限 / 下限", "上限 / 下限", "Limits (high / low)"},
        {TReportText::LimitsFromRecord, "来自下载记录", "來自下載紀錄", "from the download record"},
        {TReportText::LimitsFromUser, "用户输入", "使用者輸入", "entered by the user"},
        {TReportText::LimitsFromLogger, "下载时记录仪的设置", "下載時記錄器的設定",
         "the logger's settings at the download"},
        {TReportText::NoLimits, "无报警限值", "無警報限值", "no limits known"},
        {TReportText::Above, "超上限次数", "超上限次數", "Excursions above"},
        {TReportText::Below, "超下限次数", "超下限次數", "Excursions below"},
        {TReportText::TimeOut, "超限总时长", "超限總時長", "Total time out of range"},
        {TReportText::Longest, "最长一次超限", "最長一次超限", "Longest excursion"},
        {TReportText::FirstCrossing, "首次超限时间", "首次超限時間", "First crossing"},
        {TReportText::InRange, "在限值内时间", "在限值內時間", "Time in range"},
        {TReportText::None, "无", "無", "none"},
        {TReportText::Mkt, "平均动力学温度", "平均動力學溫度", "Mean kinetic temperature (MKT)"},
        {TReportText::ActivationEnergy, "ΔH (千焦/摩尔)", "ΔH (千焦/莫耳)", "ΔH (kJ/mol)"},
        {TReportText::DurationNote,
         "每条记录计入到下一条记录的时间，但不超过记录的通常间隔（各间隔的中位数）；最后一条记录计入该间隔。"
         "超限时长和在限值内时间都按此计算；恰好等于限值的记录视为在限值内。",
         "每筆記錄計入到下一筆記錄的時間，但不超過記錄的通常間隔（各間隔的中位數）；最後一筆記錄計入該間隔。"
         "超限時長與在限值內時間都依此計算；恰好等於限值的記錄視為在限值內。",
         "Each sample counts the time to the next sample, at most the usual spacing of the samples (the median "
         "of the gaps); the last sample counts that spacing. Time out of range and time in range follow this "
         "rule; a sample exactly on a limit is in range."},
        {TReportText::Chart, "曲线", "曲線", "Chart"},
        {TReportText::Reviewer, "审核人（姓名、签字）", "審核人（姓名、簽名）", "Reviewed by (name, signature)"},
        {TReportText::Date, "日期", "日期", "Date"},
        {TReportText::Temperature, "温度(℃)", "溫度(℃)", "Temperature (℃)"},
        {TReportText::Humidity, "湿度(%RH)", "濕度(%RH)", "Humidity (%RH)"},
        {TReportText::Pressure, "气压(hPa)", "氣壓(hPa)", "Pressure (hPa)"},
        {TReportText::DewPoint, "露点(℃)", "露點(℃)", "Dew point (℃)"},
        {TReportText::TemperatureF, "温度(℉)", "溫度(℉)", "Temperature (℉)"},
        {TReportText::KindT, "温度", "溫度", "temperature"},
        {TReportText::KindTH, "温度、湿度", "溫度、濕度", "temperature, humidity"},
        {TReportText::KindTHP, "温度、湿度、气压", "溫度、濕度、氣壓", "temperature, humidity, pressure"},
        {TReportText::Seconds, "秒", "秒", "s"},
        {TReportText::ChangedMessage, "文件 %1 在下载后已被改动，与其下载记录不符。",
         "檔案 %1 在下載後已被變更，與其下載紀錄不符。",
         "The file %1 has changed since download: it no longer matches its download record."},
        {TReportText::NotSaved, "尚未保存", "尚未儲存", "not saved yet"},
        {TReportText::Page, "第 %1 页，共 %2 页", "第 %1 頁，共 %2 頁", "Page %1 of %2"},
        {TReportText::LimitLines, "限值线", "限值線", "Limit lines"},
        {TReportText::EnterLimits, "限值...", "限值...", "Limits..."},
        {TReportText::Report, "报告", "報告", "Report"},
        {TReportText::ReportHint, "生成 PDF 报告", "產生 PDF 報告", "Write a PDF report"},
        {TReportText::ReportWritten, "报告已保存：%1", "報告已儲存：%1", "Report written: %1"},
        {TReportText::LoggerSetting, "记录仪设置：%1 秒", "記錄器設定：%1 秒", "logger's setting: %1 s"},
        {TReportText::LeftOut, "已略去 %1 条日期无效的记录", "已略去 %1 筆日期無效的記錄",
         "%1 {1:sample|samples} with an impossible date left out"},
        {TReportText::AuditHead, "审计追踪", "稽核軌跡", "Audit trail"},
        {TReportText::AuditHeadValue, "第 %1 条，散列 %2", "第 %1 筆，雜湊 %2", "entry %1, hash %2"},
        {TReportText::AuditEmpty, "尚无条目", "尚無條目", "no entry yet"},
        {TReportText::NoAuditTrail, "无审计追踪", "無稽核軌跡", "no audit trail"},
        {TReportText::SignedBy, "签署人", "簽署人", "Signed by"},
        {TReportText::SignedAccount, "账户", "帳戶", "account"},
        {TReportText::Meaning, "含义", "含義", "Meaning"},
        {TReportText::Reviewed, "已审核", "已審核", "reviewed"},
        {TReportText::Approved, "已批准", "已核准", "approved"},
        {TReportText::SignedAt, "签署时间", "簽署時間", "Signed at"},
        {TReportText::SignatureNote, "此签署是记录在审计追踪中的批准，不是加密签名。",
         "此簽署是記錄在稽核軌跡中的核准，不是加密簽章。",
         "This signature is an approval recorded in the audit trail, not a cryptographic signature."},
        {TReportText::SignReport, "签署报告...", "簽署報告...", "Sign report..."},
        {TReportText::SignReportHint, "生成 PDF 报告并记录签署", "產生 PDF 報告並記錄簽署",
         "Write a PDF report and record its signature"},
        {TReportText::SignName, "姓名", "姓名", "Name"},
        {TReportText::SignDialogTitle, "签署报告", "簽署報告", "Sign report"},
        {TReportText::ReportSigned, "报告已签署并保存：%1", "報告已簽署並儲存：%1", "Report signed and written: %1"},
        {TReportText::AuditNotRecorded, "审计追踪无法记录此报告，报告已删除：%1",
         "稽核軌跡無法記錄此報告，報告已刪除：%1", "The audit trail could not record the report; it was removed: %1"},
        {TReportText::LimitsFromDownload, "来自 %1 下载的记录（%2）", "來自 %1 下載的紀錄（%2）",
         "from the record of the download of %1 (%2)"},
        {TReportText::LimitsDiffer, "各次下载的限值不同；采用最近一次下载 %1（%2）的限值",
         "各次下載的限值不同；採用最近一次下載 %1（%2）的限值",
         "the downloads' limits differ; those of the latest download, %1 (%2), are used"},
        {TReportText::RangeVerified, "%2 次下载中 %1 次已校验", "%2 次下載中 %1 次已驗證",
         "%1 of %2 {2:download|downloads} verified"},
        {TReportText::RangeLine, "档案库范围 %1 至 %2：记录仪 %4 的 %3 个样本",
         "檔案庫範圍 %1 至 %2：記錄器 %4 的 %3 個樣本", "Archive range %1 to %2: %3 samples of logger %4"},
        {TReportText::RangeDownloads, "来自 %1 次下载：", "來自 %1 次下載：", "Downloads (%1):"},
        {TReportText::RangeDownload, "%1. %2，%3：%4", "%1. %2，%3：%4", "%1. %2, %3: %4"},
        {TReportText::RangeDownloadDetail, "限值 %1；SHA-256 %2", "限值 %1；SHA-256 %2", "limits %1; SHA-256 %2"},
        {TReportText::RangeMore, "以及另外 %1 次下载", "以及另外 %1 次下載", "and %1 more {1:download|downloads}"},
        {TReportText::RangeDownloadCount, "%1 次下载，见下文", "%1 次下載，見下文", "listed below (%1)"},
        {TReportText::SignSubject, "您签署以下数据的报告：", "您簽署以下資料的報告：", "You sign the report of:"},
        {TReportText::SignFile, "文件", "檔案", "File"},
        {TReportText::SignRange, "记录", "記錄", "Samples"},
        {TReportText::EntriesWaiting, "现在无法连接档案库：此报告的审计记录保存在本机等待，连接后将追加到审计追踪。",
         "現在無法連線檔案庫：此報告的稽核紀錄保存在本機等待，連線後將附加到稽核軌跡。",
         "The archive cannot be reached now: the report's audit trail entries wait on this computer and will be "
         "appended when it can be reached."},
        {TReportText::SignatureWaiting,
         "现在无法连接档案库：签署和此报告的审计记录保存在本机等待，连接后将追加到审计追踪。",
         "現在無法連線檔案庫：簽署和此報告的稽核紀錄保存在本機等待，連線後將附加到稽核軌跡。",
         "The archive cannot be reached now: the signature and the report's audit trail entries wait on this "
         "computer and will be appended when it can be reached."},
        {TReportText::RangeOfSamples, "%1 至 %2，共 %3 条", "%1 至 %2，共 %3 筆", "%1 to %2, %3 samples"},
        {TReportText::Gaps, "记录中断", "記錄中斷", "Gaps in the recording"},
        {TReportText::GapsNote, "有 %1 段时间没有记录，每段都超过三个记录间隔；曲线在这些地方断开。",
         "有 %1 段時間沒有記錄，每段都超過三個記錄間隔；曲線在這些地方斷開。",
         "No samples were recorded for %1 {1:stretch|stretches} of time longer than three logging intervals; the "
         "chart is broken there."},
        {TReportText::GapBefore, "中断前最后一条记录", "中斷前最後一筆記錄", "Last sample before"},
        {TReportText::GapAfter, "中断后第一条记录", "中斷後第一筆記錄", "First sample after"},
        {TReportText::GapLength, "中断时长", "中斷時長", "Length"},
        {TReportText::GapsMore, "以及另外 %1 段中断", "以及另外 %1 段中斷", "and %1 more {1:gap|gaps}"},
    };
    return PickText(rows, id, langCode);
}

QString VerificationText(TVerification state, int langCode)
{
    // Every state has its own text; NotVerified, and any value outside the cases, falls through to
    // the not-verified text.
    switch (state) {
    case TVerification::Verified:
        return ReportText(TReportText::Verified, langCode);
    case TVerification::Changed:
        return ReportText(TReportText::Changed, langCode);
    case TVerification::Damaged:
        return ReportText(TReportText::Damaged, langCode);
    case TVerification::NotVerified:
        break;
    }
    return ReportText(TReportText::NotVerified, langCode);
}

// Stored name of a meaning: every meaning other than Approved is written as "reviewed".
// SignMeaningOf reads these two names back.
QString SignMeaningName(TSignMeaning meaning)
{
    return meaning == TSignMeaning::Approved ? QStringLiteral("approved") : QStringLiteral("reviewed");
}

std::optional<TSignMeaning> SignMeaningOf(const QString &name)
{
    // Only the exact lower-case names are accepted; any other text, including different case,
    // gives no meaning.
    if (name == QLatin1String("reviewed"))
        return TSignMeaning::Reviewed;
    if (name == QLatin1String("approved"))
        return TSignMeaning::Approved;
    return std::nullopt;
}

QString SignMeaningText(TSignMeaning meaning, int langCode)
{
    return ReportText(meaning == TSignMeaning::Approved ? TReportText::Approved : TReportText::Reviewed, langCode);
}

QString AuditHeadText(const TReportAuditHead &head, int langCode)
{
    // Three states: no trail known, a trail with no entry yet (number 0), or the latest entry's
    // number and hash.
    if (!head.Known)
        return ReportText(TReportText::NoAuditTrail, langCode);
    if (head.Number == 0)
        return ReportText(TReportText::AuditEmpty, langCode);
    return ReportText(TReportText::AuditHeadValue, langCode).arg(head.Number).arg(head.Hash);
}

QString ReportTitle(int deviceKind, int langCode)
{
    // Any kind other than the two named ones, the pressure kind included, gets the
    // temperature-humidity-pressure title.
    switch (deviceKind) {
    case KindTemperature:
        return ReportText(TReportText::TitleT, langCode);
    case KindTempHumidity:
        return ReportText(TReportText::Title, langCode);
    default:
        return ReportText(TReportText::TitleTHP, langCode);
    }
}

QString KindText(int deviceKind, int langCode)
{
    // Same cases as ReportTitle: every other kind is described as temperature, humidity and
    // pressure.
    switch (deviceKind) {
    case KindTemperature:
        return ReportText(TReportText::KindT, langCode);
    case KindTempHumidity:
        return ReportText(TReportText::KindTH, langCode);
    default:
        return ReportText(TReportText::KindTHP, langCode);
    }
}
