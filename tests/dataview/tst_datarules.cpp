// Shown samples, table cells, data-set names, the minute lookup, statistics and chart titles.
#include "uDataRules.h"
#include "uKV615Types.h"
#include "uLangFormat.h"
#include "uLangIniObj.h"

#include <QDateTime>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The language table with every text at its default (an existing but empty file).
std::unique_ptr<TLangIniObj> DefaultLang(const QByteArray &iniText = QByteArray())
{
    // An empty file name gives a table whose texts all keep their defaults; the ini text then
    // overrides only the keys it names, so a test passes just the keys it changes, e.g. [gridCap]
    // Datecol.
    auto lang = std::make_unique<TLangIniObj>(QString());
    lang->ReadFromIniText(iniText);
    return lang;
}

// A sample as the decoder builds it: raw tenths times 0.1.
TAnalyValueRec Sample(double time, int c, int rh = 0, int hpa = 0, int dp = 0, int f = 0)
{
    // Multiplying raw tenths by 0.1 gives the same inexact doubles that decoded samples carry,
    // e.g. 234 * 0.1 is not exactly 23.4, so TenthsOf must still recover 234.
    return {time, c * 0.1, rh * 0.1, hpa * 0.1, dp * 0.1, f * 0.1};
}

// Only the clock time varies; the day is fixed. The result counts days, which is why other tests
// step a minute with i / 1440.0 and move to the next day with + 1.
double At(int h, int m, int s)
{
    return EncodeDateTime(2024, 1, 2, h, m, s);
}

// The three samples are one minute apart. DeviceKind 2 measures all five channels, and Count
// matches the three Values, as the statistics and subtitle tests expect.
TAnalyRec ThreeSamples()
{
    TAnalyRec r;
    r.LoggerName = QStringLiteral("ROOM1");
    r.DeviceKind = 2;
    r.Values = {Sample(At(3, 4, 5), 234, 456, 10132, 112, 741), Sample(At(3, 5, 5), 235, 457, 10133, 113, 743),
                Sample(At(3, 6, 5), 236, 458, 10134, 114, 745)};
    r.Count = 3;
    return r;
}

} // namespace

// Each slot that has a _data twin runs once per row the twin adds, and QFETCH or QTEST read that
// row's columns by name.
class TstDataRules : public QObject
{
    Q_OBJECT

private slots:
    void tenths_roundProductToDoubleThenTruncate_data();
    void tenths_roundProductToDoubleThenTruncate();
    void fill_filterBoundsAreInclusive();
    void fill_noSampleShownGivesEmptyListsAndTwoRows();
    void fill_valueWithoutTenthsFormStopsTheFillKeepingEarlierRows();
    void unshowableSample_data();
    void unshowableSample();
    void table_threeSamplesGiveFiveRows();
    void table_filteredRowsAreNumberedFromOne();
    void table_headerByLanguageCode_data();
    void table_headerByLanguageCode();
    void dataSetName_data();
    void dataSetName();
    void findSampleInMinute_data();
    void findSampleInMinute();
    void findSampleInMinute_takesTheFirstOfTheMinute();
    void statistics_threeSamples();
    void statistics_noSampleKeepsTimes();
    void statistics_sumOfFullLoggerDoesNotOverflow();
    void subtitle_englishLines();
    void subtitle_leavesOutUnmeasuredChannels_data();
    void subtitle_leavesOutUnmeasuredChannels();
    void subtitle_widthsByLanguageCode_data();
    void subtitle_widthsByLanguageCode();
    void subtitle_unsetTimesAreEmpty();
    void titles_data();
    void titles();
    void formatLangText_data();
    void formatLangText();
    void formatLangText_refusesWhatCannotBeFilled_data();
    void formatLangText_refusesWhatCannotBeFilled();
};

void TstDataRules::tenths_roundProductToDoubleThenTruncate_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("tenths");
    QTest::newRow("23.4 from raw 234") << 234 * 0.1 << 234;
    QTest::newRow("negative truncates toward zero") << -5.3 << -53;
    // The value is multiplied by ten as a double before truncating, so a value whose binary form
    // lies just under a whole tenth still gives the intended tenths.
    QTest::newRow("0.7 x 10 rounds up to 7 before truncation") << 0.7 << 7;
    QTest::newRow("2.3 x 10 rounds up to 23 before truncation") << 2.3 << 23;
    // The result is truncated rather than rounded: 43.5 tenths becomes 43.
    QTest::newRow("a half tenth is cut") << 4.35 << 43;
    // Truncation goes toward zero, so -0.5 tenths becomes 0 and not -1.
    QTest::newRow("small negative gives 0") << -0.05 << 0;
    QTest::newRow("raw 16-bit maximum") << 65535 * 0.1 << 65535;
}

void TstDataRules::tenths_roundProductToDoubleThenTruncate()
{
    QFETCH(double, value);
    QFETCH(int, tenths);
    // t starts at -1 so that a call which returns true without writing t fails the comparison.
    int32_t t = -1;
    QVERIFY(TenthsOf(value, t));
    QCOMPARE(t, tenths);
}

void TstDataRules::fill_filterBoundsAreInclusive()
{
    TAnalyRec r;
    for (int i = 0; i < 10; ++i)
        r.Values.append(Sample(At(10, i, 0), 200 + i));
    // Samples sit at 10:00 through 10:09. The window 10:02 to 10:05 keeps both ends, giving
    // indexes 2 to 5 and C tenths 202 to 205.
    const TShownSamples s = FillShownSamples(r, true, At(10, 2, 0), At(10, 5, 0));
    QVERIFY(s.Complete);
    QCOMPARE(s.Indexes, (QList<int>{2, 3, 4, 5}));
    QCOMPARE(s.SampleTimes.first(), At(10, 2, 0));
    QCOMPARE(s.SampleTimes.last(), At(10, 5, 0));
    QCOMPARE(s.TenthsC, (QList<int32_t>{202, 203, 204, 205}));
    // Every channel list holds one entry per kept sample, even for channels this sample left at
    // zero.
    for (const QList<int32_t> *l : {&s.TenthsRH, &s.TenthsHPa, &s.TenthsDP, &s.TenthsF})
        QCOMPARE(l->size(), 4);

    // With the filter flag false the bounds are ignored and all ten samples are shown.
    const TShownSamples all = FillShownSamples(r, false, At(10, 2, 0), At(10, 5, 0));
    QCOMPARE(all.Count(), 10);
}

void TstDataRules::fill_noSampleShownGivesEmptyListsAndTwoRows()
{
    const TAnalyRec r = ThreeSamples();
    // All samples lie between 03:04 and 03:06, so the 12:00 to 13:00 window keeps none.
    const TShownSamples s = FillShownSamples(r, true, At(12, 0, 0), At(13, 0, 0));
    QCOMPARE(s.Count(), 0);
    for (const QList<int32_t> *l : {&s.TenthsC, &s.TenthsRH, &s.TenthsHPa, &s.TenthsDP, &s.TenthsF})
        QVERIFY(l->isEmpty());
    QVERIFY(s.SampleTimes.isEmpty());
    // An empty table still has two rows: the header and one blank trailing row.
    const TSampleTable table(SampleTableHeader(1033, *DefaultLang()), s);
    QCOMPARE(table.RowCount(), 2);
    QCOMPARE(table.Cell(0, 1), QStringLiteral("DATE"));
    for (int c = 0; c < SampleTableColumns; ++c)
        QCOMPARE(table.Cell(1, c), QString());
}

void TstDataRules::fill_valueWithoutTenthsFormStopsTheFillKeepingEarlierRows()
{
    TAnalyRec r = ThreeSamples();
    // A NaN has no tenths form, so the fill stops at the second sample. Complete becomes false,
    // Error names the sample counting from 1, and the first row stays.
    r.Values[1].Pressure = std::numeric_limits<double>::quiet_NaN();
    const TShownSamples s = FillShownSamples(r);
    QVERIFY(!s.Complete);
    QVERIFY(s.Error.contains(QLatin1String("2")));
    QCOMPARE(s.Count(), 1);
    QCOMPARE(s.TenthsHPa.size(), 1);

    // 3.0e8 times ten is 3.0e9, above the 32-bit maximum of 2147483647, so this value also stops
    // the fill after one row.
    r.Values[1].Pressure = 3.0e8; // times 10 beyond 32 bits
    QCOMPARE(FillShownSamples(r).Count(), 1);
}

void TstDataRules::unshowableSample_data()
{
    // The field number selects a member through the pointer-to-member array below, so one row set
    // covers the time and every channel.
    QTest::addColumn<int>("field"); // 0 Time, 1 TempC ... 5 TempF
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("refusal"); // empty: shown
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("NaN time") << 0 << nan << "Sample 2 holds a date-time out of range";
    QTest::newRow("infinite time") << 0 << -inf << "Sample 2 holds a date-time out of range";
    QTest::newRow("time before the year 1") << 0 << -700000.0 << "Sample 2 holds a date-time out of range";
    QTest::newRow("time after the year 9999") << 0 << 2958466.0 << "Sample 2 holds a date-time out of range";
    QTest::newRow("far-out time") << 0 << 1.0e300 << "Sample 2 holds a date-time out of range";
    // A time of 0.0 is accepted as showable, while NaN, infinities and days outside years 1 to
    // 9999 are refused.
    QTest::newRow("zero time (an impossible record as decoded)") << 0 << 0.0 << "";
    QTest::newRow("first day of the year 1") << 0 << -693593.0 << "";
    QTest::newRow("last second of 9999") << 0 << 2958465.99998 << "";
    QTest::newRow("NaN temperature") << 1 << nan << "Sample 2 holds a value out of range";
    QTest::newRow("pressure beyond 32-bit tenths") << 3 << 3.0e8 << "Sample 2 holds a value out of range";
    QTest::newRow("infinite fahrenheit") << 5 << inf << "Sample 2 holds a value out of range";
}

void TstDataRules::unshowableSample()
{
    QFETCH(int, field);
    QFETCH(double, value);
    QFETCH(QString, refusal);
    TAnalyRec r = ThreeSamples();
    double TAnalyValueRec::*fields[] = {&TAnalyValueRec::Time,     &TAnalyValueRec::TempC,    &TAnalyValueRec::Humidity,
                                        &TAnalyValueRec::Pressure, &TAnalyValueRec::DewPoint, &TAnalyValueRec::TempF};
    r.Values[1].*fields[field] = value;
    // The refusal text is empty when every sample can be shown. For the time field,
    // DateTimeShowable must agree with it.
    QCOMPARE(UnshowableSample(r), refusal);
    if (field == 0)
        QCOMPARE(DateTimeShowable(value), refusal.isEmpty());
    // The table stops at the same sample, so nothing can show "*-/+-04-10" or fall back to 1899.
    const TShownSamples s = FillShownSamples(r);
    QCOMPARE(s.Complete, refusal.isEmpty());
    QCOMPARE(s.Error, refusal);
    // When a refusal occurs, only the sample before the bad one is kept (1 row); otherwise all 3
    // are.
    QCOMPARE(s.Count(), refusal.isEmpty() ? 3 : 1);
}

void TstDataRules::table_threeSamplesGiveFiveRows()
{
    const TAnalyRec r = ThreeSamples();
    // Five rows are the header, three samples and the blank trailing row. Seven columns are the
    // number, the date and the five channels.
    const TSampleTable table(SampleTableHeader(1033, *DefaultLang()), FillShownSamples(r));
    QCOMPARE(table.RowCount(), 5);
    QCOMPARE(table.ColumnCount(), 7);
    // Row numbers get two leading blanks as a prefix, not a fixed width, so row 10 reads "  10".
    QCOMPARE(table.Cell(1, 0), QStringLiteral("  1"));
    QCOMPARE(table.Cell(2, 0), QStringLiteral("  2"));
    QCOMPARE(table.Cell(3, 0), QStringLiteral("  3"));
    const QStringList row1 = {table.Cell(1, 1), table.Cell(1, 2), table.Cell(1, 3),
                              table.Cell(1, 4), table.Cell(1, 5), table.Cell(1, 6)};
    // Tenths are shown with one decimal: 234 gives "23.4" and 10132 gives "1013.2".
    QCOMPARE(row1, (QStringList{"2024-01-02 03:04:05", "23.4", "45.6", "1013.2", "11.2", "74.1"}));
    for (int c = 0; c < 7; ++c)
        QCOMPARE(table.Cell(4, c), QString());
    // The header row and the blank trailing row map to no sample, which is -1.
    QCOMPARE(table.SampleIndex(0), -1);
    QCOMPARE(table.SampleIndex(4), -1);
}

void TstDataRules::table_filteredRowsAreNumberedFromOne()
{
    TAnalyRec r;
    // There are 100 samples one minute apart, and sample i holds i tenths of a degree.
    for (int i = 0; i < 100; ++i)
        r.Values.append(Sample(At(10, 0, 0) + i / 1440.0, i));
    // Filtering to samples 40 through 49 gives 10 rows. Numbering restarts at 1, while SampleIndex
    // still maps row 1 back to index 40, whose 40 tenths show as "4.0".
    const TShownSamples s = FillShownSamples(r, true, r.Values[40].Time, r.Values[49].Time);
    const TSampleTable table(SampleTableHeader(1033, *DefaultLang()), s);
    QCOMPARE(table.SampleRowCount(), 10);
    QCOMPARE(table.Cell(1, 0), QStringLiteral("  1"));
    QCOMPARE(table.Cell(10, 0), QStringLiteral("  10"));
    QCOMPARE(table.SampleIndex(1), 40);
    QCOMPARE(table.Cell(1, 2), QStringLiteral("4.0"));
}

void TstDataRules::table_headerByLanguageCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("rowNumber");
    // Only the row-number heading depends on the language code, and a code other than 2052, 1028
    // or 1033 gets none. The date heading comes from the ini text, and the unit headings are
    // fixed.
    QTest::newRow("2052") << 2052 << QStringLiteral("序号");
    QTest::newRow("1028") << 1028 << QStringLiteral("序號");
    QTest::newRow("1033 with two leading blanks") << 1033 << QStringLiteral("  NO.");
    QTest::newRow("other code has none") << 1041 << QString();
}

void TstDataRules::table_headerByLanguageCode()
{
    QFETCH(int, code);
    QFETCH(QString, rowNumber);
    const auto lang = DefaultLang("[gridCap]\nDatecol=日期\n");
    const QStringList h = SampleTableHeader(code, *lang);
    QCOMPARE(h, (QStringList{rowNumber, QStringLiteral("日期"), QStringLiteral("℃"), QStringLiteral("%RH"),
                             QStringLiteral("hPa"), QStringLiteral("DP"), QStringLiteral("℉")}));
}

void TstDataRules::dataSetName_data()
{
    QTest::addColumn<QString>("logger");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("name");
    // The name is the logger name plus "_", cut to 11 characters, then the date as yyyyMMdd, "_",
    // the time as HHmmss and ".log". Ten characters keep the underscore, twelve lose it, and an
    // empty name leaves just "_".
    QTest::newRow("ROOM1") << "ROOM1" << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)) << "ROOM1_20240305_140709.log";
    QTest::newRow("zero padded") << "A" << QDateTime(QDate(2024, 1, 2), QTime(9, 5, 3)) << "A_20240102_090503.log";
    QTest::newRow("ten characters keep the underscore")
        << "ABCDEFGHIJ" << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)) << "ABCDEFGHIJ_20241231_235959.log";
    QTest::newRow("longer name is cut to 11 with the underscore")
        << "ABCDEFGHIJKL" << QDateTime(QDate(2024, 1, 2), QTime(0, 0, 0)) << "ABCDEFGHIJK20240102_000000.log";
    QTest::newRow("empty name") << "" << QDateTime(QDate(2024, 1, 2), QTime(0, 0, 0)) << "_20240102_000000.log";
}

void TstDataRules::dataSetName()
{
    QFETCH(QString, logger);
    QFETCH(QDateTime, now);
    QFETCH(QString, name);
    QCOMPARE(DataSetNameFor(logger, now), name);
}

void TstDataRules::findSampleInMinute_data()
{
    QTest::addColumn<double>("query");
    QTest::addColumn<double>("sample");
    QTest::addColumn<bool>("found");
    // The query is 10:15:40. Samples on seconds 01 through 58 of that minute match, but those on
    // second 00 and second 59 do not.
    const double q = At(10, 15, 40);
    QTest::newRow("inside the minute") << q << At(10, 15, 30) << true;
    QTest::newRow("second 00 is not found") << q << At(10, 15, 0) << false;
    QTest::newRow("second 59 is not found") << q << At(10, 15, 59) << false;
    QTest::newRow("second 01 is found") << q << At(10, 15, 1) << true;
    QTest::newRow("second 58 is found") << q << At(10, 15, 58) << true;
    QTest::newRow("next minute") << q << At(10, 16, 1) << false;
    QTest::newRow("previous minute") << At(10, 5, 30) << At(10, 4, 59) << false;
    QTest::newRow("earlier second of the same minute") << At(10, 5, 30) << At(10, 5, 20) << true;
    // A query on second 00 still finds a sample later in its own minute.
    QTest::newRow("query on second 00 finds its minute") << At(10, 5, 0) << At(10, 5, 20) << true;
    // Adding 1 gives the same clock time on the next day, which must not match.
    QTest::newRow("same time of another day") << At(10, 15, 40) << At(10, 15, 30) + 1 << false;
}

void TstDataRules::findSampleInMinute()
{
    QFETCH(double, query);
    QFETCH(double, sample);
    QFETCH(bool, found);
    // The middle sample's value of 2 tenths shows that the returned sample is the one under test,
    // not a neighbour an hour away.
    const QList<TAnalyValueRec> values = {Sample(At(9, 0, 30), 1), Sample(sample, 2), Sample(At(11, 0, 30), 3)};
    TAnalyValueRec out;
    QCOMPARE(::FindSampleInMinute(values, query, &out), found);
    if (found)
        QCOMPARE(out.TempC, 2 * 0.1);
    // An empty list finds nothing.
    QVERIFY(!::FindSampleInMinute({}, query, &out));
}

void TstDataRules::findSampleInMinute_takesTheFirstOfTheMinute()
{
    // Both samples fall in the query's minute, and the first in list order wins, even though the
    // second comes earlier in time.
    const QList<TAnalyValueRec> values = {Sample(At(10, 5, 40), 1), Sample(At(10, 5, 10), 2)};
    TAnalyValueRec out;
    QVERIFY(::FindSampleInMinute(values, At(10, 5, 30), &out));
    QCOMPARE(out.Time, At(10, 5, 40));
}

void TstDataRules::statistics_threeSamples()
{
    TAnalyRec r = ThreeSamples();
    // The statistics cover the shown samples. C is 23.4, 23.5, 23.6, giving an average of 23.5; F
    // is 74.1, 74.3, 74.5, giving an average of 74.3. Start and End come from the first and last
    // shown sample.
    ComputeStatistics(r, FillShownSamples(r));
    QCOMPARE(r.MaxC, 23.6);
    QCOMPARE(r.MinC, 23.4);
    QCOMPARE(r.AvgC, 23.5);
    QCOMPARE(r.MaxHPa, 1013.4);
    QCOMPARE(r.MinRH, 45.6);
    QCOMPARE(r.AvgF, 74.3);
    QCOMPARE(r.Count, 3);
    QCOMPARE(r.StartTime, At(3, 4, 5));
    QCOMPARE(r.EndTime, At(3, 6, 5));
}

void TstDataRules::statistics_noSampleKeepsTimes()
{
    TAnalyRec r = ThreeSamples();
    ComputeStatistics(r, FillShownSamples(r));
    const double start = r.StartTime, end = r.EndTime;
    // An empty shown set sets every maximum, minimum, average and Count to zero, but leaves the
    // start and end times from the earlier call.
    ComputeStatistics(r, FillShownSamples(r, true, At(20, 0, 0), At(21, 0, 0)));
    for (double v : {r.MaxC, r.MinC, r.AvgC, r.MaxRH, r.MinRH, r.AvgRH, r.MaxHPa, r.MinHPa, r.AvgHPa, r.MaxDP, r.MinDP,
                     r.AvgDP, r.MaxF, r.MinF, r.AvgF})
        QCOMPARE(v, 0.0);
    QCOMPARE(r.Count, 0);
    QCOMPARE(r.StartTime, start);
    QCOMPARE(r.EndTime, end);
}

void TstDataRules::statistics_sumOfFullLoggerDoesNotOverflow()
{
    // 65535 pressures of raw 65535: the tenths sum is 4294836225, beyond a 32-bit integer.
    TAnalyRec r;
    // The pressure average 6553.5 is only reachable if the tenths are summed in a type wider than
    // 32 bits; the other channels check negative averages, -400 tenths giving -40.0 and -1 giving
    // -0.1.
    r.Values.fill(Sample(At(0, 0, 0), -400, 1000, 65535, -1, 2120), 65535);
    ComputeStatistics(r, FillShownSamples(r));
    QCOMPARE(r.Count, 65535);
    QCOMPARE(r.AvgHPa, 6553.5);
    QCOMPARE(r.AvgC, -40.0);
    QCOMPARE(r.AvgDP, -0.1);
    QCOMPARE(r.MaxHPa, 6553.5);
}

void TstDataRules::subtitle_leavesOutUnmeasuredChannels_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("channels"); // the channel lines, in order
    // Kind 0 has no humidity, pressure or dew point lines. Kind 1 drops only pressure. Kind 2 and
    // an unknown kind such as 7 show all five.
    QTest::newRow("kind 0: temperature only") << 0 << QStringList{"Temperature(℃)", "Temperature(℉)"};
    QTest::newRow("kind 1: no pressure") << 1
                                         << QStringList{"Temperature(℃)", "Humidity(RH)", "Dew Point(DP)",
                                                        "Temperature(℉)"};
    QTest::newRow("kind 2: all five") << 2
                                      << QStringList{"Temperature(℃)", "Humidity(RH)", "Pressure(hPa)", "Dew Point(DP)",
                                                     "Temperature(℉)"};
    QTest::newRow("unknown kind: all five")
        << 7 << QStringList{"Temperature(℃)", "Humidity(RH)", "Pressure(hPa)", "Dew Point(DP)", "Temperature(℉)"};
}

void TstDataRules::subtitle_leavesOutUnmeasuredChannels()
{
    QFETCH(int, kind);
    QFETCH(QStringList, channels);
    TAnalyRec r = ThreeSamples();
    r.DeviceKind = kind;
    ComputeStatistics(r, FillShownSamples(r));
    const QStringList lines = SubtitleText(*DefaultLang(), 1033, r)->split(QStringLiteral("\r\n"));
    // The text is one summary line plus one line per measured channel, joined by CRLF.
    QCOMPARE(lines.size(), 1 + channels.size());
    QVERIFY(lines[0].startsWith(QStringLiteral("Total logs:3,")));
    for (int i = 0; i < channels.size(); ++i)
        QVERIFY2(lines[i + 1].startsWith(channels[i]), qPrintable(lines[i + 1]));
    // MeasuredChannels gives the same choice as the subtitle: humidity for any kind but 0,
    // pressure for any kind but 0 and 1.
    const TMeasuredChannels m = MeasuredChannels(kind);
    QCOMPARE(m.Humidity, kind != 0);
    QCOMPARE(m.Pressure, kind != 0 && kind != 1);
}

void TstDataRules::subtitle_englishLines()
{
    const auto lang = DefaultLang();
    TAnalyRec r = ThreeSamples();
    ComputeStatistics(r, FillShownSamples(r));
    const std::optional<QString> sub = SubtitleText(*lang, 1033, r);
    QVERIFY(sub.has_value());
    const QStringList lines = sub->split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 6);
    // "Begin:" is followed directly by the date, while " , End: " has blanks on both sides.
    QCOMPARE(lines[0], QStringLiteral("Total logs:3, Begin:2024-01-02 03:04:05 , End: 2024-01-02 03:06:05"));
    // Under the English widths, the label is padded to 30 characters (14 + 16) and each value
    // column takes 20 characters, e.g. "MaxValue:   23.6    ".
    const QString c = QStringLiteral("Temperature(℃)") + QString(16, QLatin1Char(' ')) +
                      QStringLiteral("MaxValue:   23.6    ") + QStringLiteral("MinValue:   23.4    ") +
                      QStringLiteral("AverageValue:   23.5");
    QCOMPARE(lines[1], c);
    QVERIFY(lines[2].startsWith(QStringLiteral("Humidity(RH)")));
    QVERIFY(lines[3].startsWith(QStringLiteral("Pressure(hPa)")));
    QVERIFY(lines[3].contains(QStringLiteral("MaxValue: 1013.4")));
    QVERIFY(lines[4].startsWith(QStringLiteral("Dew Point(DP)")));
    QVERIFY(lines[5].startsWith(QStringLiteral("Temperature(℉)")));
    // There is no trailing line break, so the split yields exactly six lines.
    QVERIFY(!sub->endsWith(QLatin1Char('\n')));
}

void TstDataRules::subtitle_widthsByLanguageCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("lineLength");
    // Chinese codes use a 20-character label and 15-character value columns, giving 65 characters;
    // other codes use 30 and 20, giving 90.
    QTest::newRow("2052") << 2052 << 20 + 3 * 15;
    QTest::newRow("1028") << 1028 << 20 + 3 * 15;
    QTest::newRow("1033") << 1033 << 30 + 3 * 20;
    QTest::newRow("other codes take the English widths") << 1041 << 30 + 3 * 20;
}

void TstDataRules::subtitle_widthsByLanguageCode()
{
    QFETCH(int, code);
    QFETCH(int, lineLength);
    // "AverageValue:   23.5" is 20 characters: cut to 15 under the Chinese widths.
    TAnalyRec r = ThreeSamples();
    ComputeStatistics(r, FillShownSamples(r));
    const QStringList lines = SubtitleText(*DefaultLang(), code, r)->split(QStringLiteral("\r\n"));
    for (int i = 1; i < 6; ++i)
        QCOMPARE(lines[i].size(), lineLength);
}

void TstDataRules::subtitle_unsetTimesAreEmpty()
{
    TAnalyRec r;
    r.EndTime = At(1, 0, 0); // one time set, the other still 1899-12-30
    // With StartTime still unset, both times print empty even though EndTime has a value, and
    // Count's zero gives "Total logs:0".
    QCOMPARE(SubtitleText(*DefaultLang(), 1033, r)->section(QStringLiteral("\r\n"), 0, 0),
             QStringLiteral("Total logs:0, Begin: , End: "));
}

void TstDataRules::titles_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("subtitleShown");
    // The default caption is the logger name plus " Analysis report", followed by the data-set
    // name in brackets.
    QTest::newRow("default caption") << QByteArray() << "ROOM1 Analysis report(ROOM1_20240305_140709.log)" << true;
    QTest::newRow("translation without placeholder shows the text alone")
        << QByteArray("[message]\nChartCap=Report\n") << "Report(ROOM1_20240305_140709.log)" << true;
    // If the caption, a statistics text or the subtitle cannot be filled, both the title and the
    // subtitle become empty.
    QTest::newRow("caption that cannot be filled clears both")
        << QByteArray("[message]\nChartCap=%d report\n") << "" << false;
    QTest::newRow("statistics text that cannot be filled clears both")
        << QByteArray("[message]\nmaxValue=Max %s\n") << "" << false;
    QTest::newRow("subtitle with too many placeholders clears both")
        << QByteArray("[message]\nChartSubTitleA=%s %s %s %s\n") << "" << false;
}

void TstDataRules::titles()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, title);
    QFETCH(bool, subtitleShown);
    TAnalyRec r = ThreeSamples();
    ComputeStatistics(r, FillShownSamples(r));
    const TChartTitles t = ChartTitles(*DefaultLang(ini), 1033, r, QStringLiteral("ROOM1_20240305_140709.log"));
    QCOMPARE(t.Title, title);
    QCOMPARE(!t.Subtitle.isEmpty(), subtitleShown);
}

void TstDataRules::formatLangText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("expected");
    // The formatted result is computed in the data function, so the test slot only compares it
    // with the expected text.
    QTest::newRow("download count") << "Current Download data,receive %d byte"
                                    << FormatLangText("Current Download data,receive %d byte", {786430})
                                    << "Current Download data,receive 786430 byte";
    QTest::newRow("record count as text")
        << "UpData Chart:%s RecordCount" << FormatLangText("UpData Chart:%s RecordCount", {QStringLiteral("65535")})
        << "UpData Chart:65535 RecordCount";
    // The decimal form is rounded half away from zero, e.g. 23.45 gives 23.5 and -5.25 gives -5.3.
    // The width 6 is a minimum, so -12345.7 takes eight characters.
    QTest::newRow("6.1f rounds the decimal form half away from zero")
        << "MaxValue: %6.1f" << FormatLangText("MaxValue: %6.1f", {23.45}) << "MaxValue:   23.5";
    QTest::newRow("6.1f of 0.15") << "%6.1f" << FormatLangText("%6.1f", {0.15}) << "   0.2";
    QTest::newRow("6.1f of -5.25") << "%6.1f" << FormatLangText("%6.1f", {-5.25}) << "  -5.3";
    QTest::newRow("6.1f wider than 6") << "%6.1f" << FormatLangText("%6.1f", {-12345.67}) << "-12345.7";
    QTest::newRow("text without placeholders stays, surplus arguments ignored")
        << "Analysis" << FormatLangText("Current Analysis data,please wait...", {5})
        << "Current Analysis data,please wait...";
    QTest::newRow("percent sign") << "100%%" << FormatLangText("100%%", {}) << "100%";
    QTest::newRow("three texts in order") << "%s-%s-%s" << FormatLangText("%s-%s-%s", {"a", "b", "c"}) << "a-b-c";
    // An index chooses the argument, and a following plain %s takes the one after the last used.
    // %0:s is a, so the next %s is b, giving "b a b".
    QTest::newRow("index") << "%1:s %0:s %s" << FormatLangText("%1:s %0:s %s", {"a", "b"}) << "b a b";
    QTest::newRow("left aligned width") << "[%-5s]" << FormatLangText("[%-5s]", {"ab"}) << "[ab   ]";
    QTest::newRow("text precision cuts") << "%.2s" << FormatLangText("%.2s", {"abc"}) << "ab";
    QTest::newRow("width and digits") << "[%5d][%.3d]" << FormatLangText("[%5d][%.3d]", {-42, 5}) << "[  -42][005]";
    QTest::newRow("hex upper case") << "%x" << FormatLangText("%x", {255}) << "FF";
    // Plain %f gives two decimals, and 1.005 rounds up to 1.01 on its decimal form.
    QTest::newRow("default two decimals") << "%f" << FormatLangText("%f", {1.005}) << "1.01";
    // %n adds comma thousands separators and two decimals.
    QTest::newRow("thousands") << "%n" << FormatLangText("%n", {1234567.891}) << "1,234,567.89";
    QTest::newRow("zero decimals") << "%.0f" << FormatLangText("%.0f", {2.5}) << "3";
}

void TstDataRules::formatLangText()
{
    QFETCH(QString, result);
    QFETCH(QString, expected);
    QCOMPARE(result, expected);
}

void TstDataRules::formatLangText_refusesWhatCannotBeFilled_data()
{
    QTest::addColumn<QString>("text");
    // Each text gets the single text argument "x". It is refused for too few arguments, a number
    // type given text, an unknown type, or a lone % at the end.
    QTest::newRow("more placeholders than arguments") << "%s and %s";
    QTest::newRow("integer placeholder, text argument") << "%d";
    QTest::newRow("number placeholder, text argument") << "%6.1f";
    QTest::newRow("unknown type") << "%q";
    QTest::newRow("percent at the end") << "50%";
}

void TstDataRules::formatLangText_refusesWhatCannotBeFilled()
{
    QFETCH(QString, text);
    bool ok = true;
    // A refusal returns an empty string and sets ok to false.
    QCOMPARE(FormatLangText(text, {QStringLiteral("x")}, &ok), QString());
    QVERIFY(!ok);
}

// The test runs without a GUI application. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TstDataRules)
#include "tst_datarules.moc"
