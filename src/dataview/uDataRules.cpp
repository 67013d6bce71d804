// Shown samples, table cells, names, statistics and titles of the data view, without widgets.
#include "uDataRules.h"

#include "uLangFormat.h"
#include "uLangIniObj.h"
#include "uSysFunc.h"
#include "uTextTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

// ---- Shown samples

bool TenthsOf(double value, int32_t &out)
{
    // The product is rounded to double first, then truncated: 23.4 x 10 is 234.00000000000003.
    const double p = value * 10.0;
    // 2147483648 is 2^31; as the cast truncates toward zero, any p above -2147483649 and below
    // 2^31 fits int32, e.g. -2147483648.5 gives -2147483648. NaN and infinities fail here too, and
    // out is set to 0 on refusal.
    if (!std::isfinite(p) || p >= 2147483648.0 || p <= -2147483649.0) {
        out = 0;
        return false;
    }
    out = int32_t(p);
    return true;
}

bool DateTimeShowable(double value)
{
    // Very large magnitudes are refused before DecodeDateTime sees them; the year test then gives
    // the actual range.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return false;
    const int year = DecodeDateTime(value).Year;
    return year >= 1 && year <= 9999;
}

namespace {

// Empty when the sample can be shown, else why not.
QString SampleRefusal(const TAnalyValueRec &r, qsizetype index)
{
    // t only receives the result. The checks run in the order FillShownSamples uses, so a sample
    // with both a bad value and a bad time is reported for the value.
    int32_t t;
    if (!TenthsOf(r.TempC, t) || !TenthsOf(r.Humidity, t) || !TenthsOf(r.Pressure, t) || !TenthsOf(r.DewPoint, t) ||
        !TenthsOf(r.TempF, t))
        return QStringLiteral("Sample %1 holds a value out of range").arg(index + 1);
    if (!DateTimeShowable(r.Time))
        return QStringLiteral("Sample %1 holds a date-time out of range").arg(index + 1);
    return QString();
}

} // namespace

// Scans every sample, unfiltered, and returns the first refusal; its number is 1-based, so index 0
// is reported as Sample 1.
QString UnshowableSample(const TAnalyRec &rec)
{
    const qsizetype n = rec.Values.size();
    const TAnalyValueRec *v = rec.Values.constData();
    for (qsizetype i = 0; i < n; ++i) {
        QString why = SampleRefusal(v[i], i);
        if (!why.isEmpty())
            return why;
    }
    return QString();
}

TShownSamples FillShownSamples(const TAnalyRec &record, bool filterActive, double filterStart, double filterEnd)
{
    TShownSamples s;
    // Values keeps every sample, shown or not, because Indexes and the table refer to positions in
    // it.
    s.Values = record.Values;
    const qsizetype n = s.Values.size();
    s.Indexes.reserve(n);
    s.SampleTimes.reserve(n);
    for (QList<int32_t> *l : {&s.TenthsC, &s.TenthsRH, &s.TenthsHPa, &s.TenthsDP, &s.TenthsF})
        l->reserve(n);
    const TAnalyValueRec *v = s.Values.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const TAnalyValueRec &r = v[i];
        // Both ends are inclusive; a NaN time fails the test and is skipped while a filter is
        // active.
        if (filterActive && !(filterStart <= r.Time && r.Time <= filterEnd))
            continue;
        int32_t c, rh, hpa, dp, f;
        if (!TenthsOf(r.TempC, c) || !TenthsOf(r.Humidity, rh) || !TenthsOf(r.Pressure, hpa) ||
            !TenthsOf(r.DewPoint, dp) || !TenthsOf(r.TempF, f) || !DateTimeShowable(r.Time)) {
            // A sample that cannot be shown ends the fill; what was added so far stays.
            s.Complete = false;
            // The number in the message is the sample's position in the data set, not its shown
            // row.
            s.Error = SampleRefusal(r, i);
            break;
        }
        // Every list gets exactly one entry per shown sample here, which keeps them the same
        // length.
        s.Indexes.append(int(i));
        s.SampleTimes.append(r.Time);
        s.TenthsC.append(c);
        s.TenthsRH.append(rh);
        s.TenthsHPa.append(hpa);
        s.TenthsDP.append(dp);
        s.TenthsF.append(f);
    }
    return s;
}

// ---- Table of samples

QString RowNumberCaption(int langCode)
{
    enum class TId
    {
        RowNumber
    };
    // Blank in a language the program has no table for, like the language table's captions.
    static const TTextRow<TId> rows[] = {{TId::RowNumber, "序号", "序號", "  NO.", ""}};
    return PickText(rows, TId::RowNumber, langCode);
}

QStringList SampleTableHeader(int langCode, const TLangIniObj &lang)
{
    // The order must match the column cases of SampleCellTo: 1 date-time, 2 °C, 3 %RH, 4 hPa, 5
    // dew point, 6 °F.
    return {RowNumberCaption(langCode), lang.Datecol, lang.Ccol, lang.RHcol, lang.mpacol, lang.DPcol, lang.Fcol};
}

QString SummaryCaption(TSummaryCaption id, int langCode)
{
    // No row has an Other text, so PickText gives English for any code other than the three.
    static const TTextRow<TSummaryCaption> rows[] = {
        {TSummaryCaption::From, "起始时间", "起始時間", "From"}, {TSummaryCaption::To, "结束时间", "結束時間", "To"},
        {TSummaryCaption::Count, "样本数", "樣本數", "Count"},   {TSummaryCaption::Min, "最小值", "最小值", "Min"},
        {TSummaryCaption::Max, "最大值", "最大值", "Max"},       {TSummaryCaption::Mean, "平均值", "平均值", "Mean"},
    };
    return PickText(rows, id, langCode);
}

TSampleTable::TSampleTable()
{
    // Pads the header to seven empty captions, so Cell(0, col) can index FHeader even before a
    // header is set.
    SetHeader({});
}

TSampleTable::TSampleTable(const QStringList &header, const TShownSamples &shown)
{
    SetHeader(header);
    SetSamples(shown);
}

void TSampleTable::SetHeader(const QStringList &header)
{
    // Extra captions are dropped and missing ones padded; FHeader always holds exactly
    // SampleTableColumns entries.
    FHeader = header.mid(0, SampleTableColumns);
    while (FHeader.size() < SampleTableColumns)
        FHeader.append(QString());
}

void TSampleTable::SetSamples(const TShownSamples &shown)
{
    // Indexes point into Values, so both must come from the same TShownSamples.
    FValues = shown.Values;
    FIndexes = shown.Indexes;
}

void TSampleTable::Clear()
{
    FValues.clear();
    FIndexes.clear();
}

int TSampleTable::SampleIndex(int row) const
{
    // With n sample rows, row 0 and row n + 1 give -1; row 3 gives FIndexes[2].
    if (row < 1 || row > FIndexes.size())
        return -1;
    return FIndexes.at(row - 1);
}

int TSampleTable::SampleCellTo(int row, int col, char *out) const
{
    // Terminated first so every refused request leaves an empty string of length 0.
    out[0] = 0;
    const int index = SampleIndex(row);
    if (index < 0 || col < 0 || col >= SampleTableColumns)
        return 0;
    const TAnalyValueRec &r = FValues.at(index);
    switch (col) {
    case 0: {
        out[0] = ' ';
        out[1] = ' ';
        char digits[16];
        int n = 0;
        // Digits come out least significant first and are copied back reversed after two spaces:
        // row 12 gives "21", then "  12" with length 4.
        for (unsigned k = unsigned(row); k > 0; k /= 10)
            digits[n++] = char('0' + k % 10);
        int len = 2;
        while (n > 0)
            out[len++] = digits[--n];
        out[len] = 0;
        return len;
    }
    case 1:
        // The length is not measured: 19 is the length of the yyyy-MM-dd hh:mm:ss form.
        AppendDateTimeText(r.Time, out);
        return 19;
    case 2:
        return FormatOneDecimalTo(r.TempC, out);
    case 3:
        return FormatOneDecimalTo(r.Humidity, out);
    case 4:
        return FormatOneDecimalTo(r.Pressure, out);
    case 5:
        return FormatOneDecimalTo(r.DewPoint, out);
    default:
        return FormatOneDecimalTo(r.TempF, out);
    }
}

QString TSampleTable::Cell(int row, int col) const
{
    if (col < 0 || col >= SampleTableColumns)
        return QString();
    if (row == 0)
        return FHeader.at(col);
    // The buffer has the FixedTextCapacity bytes SampleCellTo expects; the bytes are ASCII, so
    // Latin-1 reads them unchanged.
    char buf[FixedTextCapacity];
    const int n = SampleCellTo(row, col, buf);
    return QString::fromLatin1(buf, n);
}

// ---- Names and lookups

QString DataSetNameFor(const QString &loggerName, const QDateTime &now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    // Cutting name plus underscore to 11 characters drops the underscore from long names:
    // WAREHOUSE_NORTH becomes WAREHOUSE_N, so its date follows without a separator.
    return (loggerName + QLatin1Char('_')).left(11) + QString::asprintf("%04d%02d%02d_%02d%02d%02d.log", d.year(),
                                                                        d.month(), d.day(), t.hour(), t.minute(),
                                                                        t.second());
}

bool FindSampleInMinute(const QList<TAnalyValueRec> &values, double time, TAnalyValueRec *out)
{
    const TDateTimeParts p = DecodeDateTime(time);
    // The minute's bounds are rebuilt from the decoded parts with seconds 0 and 59; milliseconds
    // of time play no part.
    const double first = EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, 0, 0);
    const double last = EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, 59, 0);
    for (const TAnalyValueRec &v : values) {
        // The first match in list order wins, not the one closest to time.
        if (v.Time > first && v.Time < last) {
            if (out)
                *out = v;
            return true;
        }
    }
    return false;
}

// ---- Statistics and titles

namespace {

struct TChannelStats
{
    double Max = 0, Min = 0, Avg = 0;
};

TChannelStats StatsOf(const QList<int32_t> &tenths, int32_t count)
{
    // Start at the opposite extremes so the first value sets both; count must be nonzero and equal
    // the list size, which ComputeStatistics checks. Tenths 234 and 236 give max 23.6, min 23.4,
    // mean 47.0 / 2 = 23.5.
    int32_t hi = std::numeric_limits<int32_t>::min();
    int32_t lo = std::numeric_limits<int32_t>::max();
    int64_t sum = 0;
    for (const int32_t t : tenths) {
        hi = std::max(hi, t);
        lo = std::min(lo, t);
        sum += t;
    }
    return {double(hi) / 10, double(lo) / 10, double(sum) / 10 / count};
}

} // namespace

void ComputeStatistics(TAnalyRec &record, const TShownSamples &shown)
{
    // Zeroed first so an empty selection leaves no statistics of an earlier one; StartTime and
    // EndTime are not reset.
    record.MaxC = record.MinC = record.AvgC = 0;
    record.MaxRH = record.MinRH = record.AvgRH = 0;
    record.MaxHPa = record.MinHPa = record.AvgHPa = 0;
    record.MaxDP = record.MinDP = record.AvgDP = 0;
    record.MaxF = record.MinF = record.AvgF = 0;
    record.Count = 0;
    if (shown.SampleTimes.isEmpty())
        return;
    // First and last in shown order, which is data-set order, not the earliest and latest time.
    record.StartTime = shown.SampleTimes.first();
    record.EndTime = shown.SampleTimes.last();
    record.Count = int32_t(shown.SampleTimes.size());
    // References bind each list to its three record fields, so the one loop below fills all five
    // channels.
    const struct
    {
        const QList<int32_t> &List;
        double &Max, &Min, &Avg;
    } channels[] = {
        {shown.TenthsC, record.MaxC, record.MinC, record.AvgC},
        {shown.TenthsRH, record.MaxRH, record.MinRH, record.AvgRH},
        {shown.TenthsHPa, record.MaxHPa, record.MinHPa, record.AvgHPa},
        {shown.TenthsDP, record.MaxDP, record.MinDP, record.AvgDP},
        {shown.TenthsF, record.MaxF, record.MinF, record.AvgF},
    };
    for (const auto &ch : channels) {
        if (ch.List.size() != record.Count)
            continue; // lists out of step: leave this channel at 0 rather than read past the end
        const TChannelStats s = StatsOf(ch.List, record.Count);
        ch.Max = s.Max;
        ch.Min = s.Min;
        ch.Avg = s.Avg;
    }
}

TSubtitleWidths SubtitleWidths(int langCode)
{
    if (langCode == 2052 || langCode == 1028)
        return {20, 15};
    return {30, 20};
}

std::optional<QString> TitleText(const TLangIniObj &lang, const QString &loggerName, const QString &currentName)
{
    bool ok = false;
    const QString cap = FormatLangText(lang.ChartCap, {loggerName}, &ok);
    if (!ok)
        return std::nullopt;
    return cap + QLatin1Char('(') + currentName + QLatin1Char(')');
}

std::optional<QString> SubtitleText(const TLangIniObj &lang, int langCode, const TAnalyRec &record)
{
    const TSubtitleWidths w = SubtitleWidths(langCode);
    QString start, end;
    // Both times stay empty when either is unset, so the line never shows half a span.
    if (DecodeDateTime(record.StartTime).Year != 1899 && DecodeDateTime(record.EndTime).Year != 1899) {
        start = FormatDateTimeText(record.StartTime);
        end = FormatDateTimeText(record.EndTime);
    }
    bool ok = false;
    QStringList lines;
    // ChartSubTitleA gets the count, start and end as its three arguments.
    lines.append(FormatLangText(lang.ChartSubTitleA, {QString::number(record.Count), start, end}, &ok));
    if (!ok)
        return std::nullopt;
    const TMeasuredChannels measured = MeasuredChannels(record.DeviceKind);
    // Lines come in this array's order, so the pressure line (E) comes before the dew point line
    // (D).
    const struct
    {
        const QString &Title;
        double Max, Min, Avg;
        bool Measured;
    } channels[] = {
        {lang.ChartSubTitleB, record.MaxC, record.MinC, record.AvgC, true},
        {lang.ChartSubTitleC, record.MaxRH, record.MinRH, record.AvgRH, measured.Humidity},
        {lang.ChartSubTitleE, record.MaxHPa, record.MinHPa, record.AvgHPa, measured.Pressure},
        {lang.ChartSubTitleD, record.MaxDP, record.MinDP, record.AvgDP, measured.Humidity},
        {lang.ChartSubTitleF, record.MaxF, record.MinF, record.AvgF, true},
    };
    for (const auto &ch : channels) {
        if (!ch.Measured)
            continue;
        // The label and each of max, min and average are given fixed widths by FixedWidthText: for
        // English 30 + 3 x 20 = 90 characters per line.
        QString line = FixedWidthText(ch.Title, w.Label);
        for (const auto &[text, value] : {std::pair<const QString &, double>{lang.maxValue, ch.Max},
                                          {lang.minValue, ch.Min},
                                          {lang.avgValue, ch.Avg}}) {
            const QString part = FormatLangText(text, {value}, &ok);
            // One part that cannot be filled drops the whole subtitle, not just its line.
            if (!ok)
                return std::nullopt;
            line += FixedWidthText(part, w.Value);
        }
        lines.append(line);
    }
    // CR LF separates lines; there is no trailing line end.
    return lines.join(QStringLiteral("\r\n"));
}

TMeasuredChannels MeasuredChannels(int deviceKind)
{
    TMeasuredChannels m;
    // Only these two kinds drop channels: KindTemperature drops humidity and pressure,
    // KindTempHumidity only pressure.
    if (deviceKind == KindTemperature) {
        m.Humidity = false;
        m.Pressure = false;
    } else if (deviceKind == KindTempHumidity) {
        m.Pressure = false;
    }
    return m;
}

TChartTitles ChartTitles(const TLangIniObj &lang, int langCode, const TAnalyRec &record, const QString &currentName)
{
    const std::optional<QString> title = TitleText(lang, record.LoggerName, currentName);
    const std::optional<QString> subtitle = SubtitleText(lang, langCode, record);
    // Both are built first; if either fails, ChartTitles returns two empty strings rather than a
    // half title.
    if (!title || !subtitle)
        return {};
    return {*title, *subtitle};
}
