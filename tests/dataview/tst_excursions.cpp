// Excursions outside alarm limits, durations and the interval read from the sample times, samples
// with an impossible date left out, and the mean kinetic temperature, on small hand-made data sets
// whose answers were worked out by hand.
#include "uExcursions.h"
#include "uReportData.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>

namespace {

// Tenths of the values and one sample a minute from 2024-01-02 10:00:00.
struct TSeries
{
    QList<int32_t> Tenths;
    QList<double> Times;
};

TSeries Series(const QList<double> &values, int stepSeconds = 60)
{
    TSeries s;
    const double start = EncodeDateTime(2024, 1, 2, 10, 0, 0);
    for (int i = 0; i < values.size(); ++i) {
        int32_t t = 0;
        TenthsOf(values[i], t);
        s.Tenths.append(t);
        s.Times.append(start + double(i) * stepSeconds / 86400.0);
    }
    return s;
}

} // namespace

class TstExcursions : public QObject
{
    Q_OBJECT

private slots:
    void excursions_data();
    void excursions();
    void durations_fromTheSampleTimes_data();
    void durations_fromTheSampleTimes();
    void spacing_data();
    void spacing();
    void reportFigures_intervalAndLeftOutSamples_data();
    void reportFigures_intervalAndLeftOutSamples();
    void mkt_data();
    void mkt();
    void limitsOfTheRecord_data();
    void limitsOfTheRecord();
};

void TstExcursions::excursions_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("above");
    QTest::addColumn<int>("below");
    QTest::addColumn<qint64>("outSeconds");
    QTest::addColumn<qint64>("longestSeconds");
    QTest::addColumn<int>("firstIndex"); // sample index of the first crossing, -1 for none
    QTest::addColumn<double>("inRangePercent");

    // Limits 8 / 2 (°C, a fridge), interval 60 s.
    QTest::newRow("no excursion") << QList<double>{5.0, 6.0, 7.9, 2.1} << 8 << 2 << 0 << 0 << qint64(0) << qint64(0)
                                  << -1 << 100.0;
    QTest::newRow("exactly on both limits is in range")
        << QList<double>{8.0, 2.0, 8.0, 2.0} << 8 << 2 << 0 << 0 << qint64(0) << qint64(0) << -1 << 100.0;
    QTest::newRow("one tenth over is out")
        << QList<double>{8.0, 8.1, 8.0} << 8 << 2 << 1 << 0 << qint64(60) << qint64(60) << 1 << 100.0 * 2 / 3;
    QTest::newRow("one at the start") << QList<double>{9.0, 9.5, 5.0, 5.0} << 8 << 2 << 1 << 0 << qint64(120)
                                      << qint64(120) << 0 << 50.0;
    QTest::newRow("one at the end") << QList<double>{5.0, 5.0, 1.0, 0.5, -1.0} << 8 << 2 << 0 << 1 << qint64(180)
                                    << qint64(180) << 2 << 40.0;
    QTest::newRow("several, longest in the middle") << QList<double>{9.0, 5.0, 1.0, 1.5, 1.9, 5.0, 8.5, 5.0, 1.0, 9.0}
                                                    << 8 << 2 << 3 << 2 << qint64(420) << qint64(180) << 0 << 30.0;
    // A jump from above straight to below ends one excursion and starts another.
    QTest::newRow("above straight to below is two")
        << QList<double>{9.0, 1.0} << 8 << 2 << 1 << 1 << qint64(120) << qint64(60) << 0 << 0.0;
    QTest::newRow("all out") << QList<double>{-5.0, -5.0, -5.0} << 8 << 2 << 0 << 1 << qint64(180) << qint64(180) << 0
                             << 0.0;
    QTest::newRow("negative limits (freezer -18 / -25)") << QList<double>{-20.0, -17.9, -18.0, -25.0, -25.1} << -18
                                                         << -25 << 1 << 1 << qint64(120) << qint64(60) << 1 << 60.0;
    QTest::newRow("no samples") << QList<double>{} << 8 << 2 << 0 << 0 << qint64(0) << qint64(0) << -1 << 100.0;
}

void TstExcursions::excursions()
{
    QFETCH(QList<double>, values);
    QFETCH(int, high);
    QFETCH(int, low);
    const TSeries s = Series(values);
    const TExcursionStats e = ComputeExcursions(s.Tenths, s.Times, {high, low}, 60);
    QTEST(e.AboveCount, "above");
    QTEST(e.BelowCount, "below");
    QTEST(qint64(e.TimeOutOfRangeSeconds), "outSeconds");
    QTEST(qint64(e.LongestSeconds), "longestSeconds");
    QFETCH(int, firstIndex);
    QCOMPARE(e.HasCrossing, firstIndex >= 0);
    if (firstIndex >= 0)
        QCOMPARE(FormatDateTimeText(e.FirstCrossing), FormatDateTimeText(s.Times.at(firstIndex)));
    QFETCH(double, inRangePercent);
    QVERIFY2(std::abs(e.InRangePercent - inRangePercent) < 1e-9, qPrintable(QString::number(e.InRangePercent)));
    QCOMPARE(e.Samples, int(values.size()));
}

void TstExcursions::durations_fromTheSampleTimes_data()
{
    // Each sample counts the time to the next sample, at most the samples' usual spacing (the
    // median gap); the last one counts that spacing. Limits 8 / 2 °C.
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QList<double>>("gapsSeconds"); // between consecutive samples
    QTest::addColumn<int>("spacing");
    QTest::addColumn<qint64>("outSeconds");
    QTest::addColumn<qint64>("longestSeconds");
    QTest::addColumn<qint64>("inSeconds");
    QTest::addColumn<double>("inRangePercent");
    // Logged a minute apart, the logger set to 30 s afterwards: the samples still say 60 s.
    QTest::newRow("interval changed after logging") << QList<double>{5, 9, 9, 5} << QList<double>{60, 60, 60} << 60
                                                    << qint64(120) << qint64(120) << qint64(120) << 50.0;
    // A two-hour pause in the middle of an excursion counts one spacing, not two hours.
    QTest::newRow("a gap counts at most the spacing") << QList<double>{5, 9, 9, 9, 5} << QList<double>{60, 60, 7200, 60}
                                                      << 60 << qint64(180) << qint64(180) << qint64(120) << 40.0;
    // Three gaps of 300 s, four of 60 s: the median is 60 s, so the earlier samples count 60 s each.
    QTest::newRow("interval shortened half-way")
        << QList<double>{9, 9, 5, 5, 9, 9, 5, 5} << QList<double>{300, 300, 300, 60, 60, 60, 60} << 60 << qint64(240)
        << qint64(120) << qint64(240) << 50.0;
    // The last sample of an excursion at the end counts the spacing.
    QTest::newRow("excursion at the end") << QList<double>{5, 5, 1} << QList<double>{300, 300} << 300 << qint64(300)
                                          << qint64(300) << qint64(600) << 100.0 * 2 / 3;
    // A clock set back: the sample before the step counts nothing.
    QTest::newRow("clock set back") << QList<double>{9, 9, 5, 5} << QList<double>{60, -30, 60} << 60 << qint64(60)
                                    << qint64(60) << qint64(120) << 100.0 * 2 / 3;
    // A single sample has no spacing: it counts no time, the share in range is by samples.
    QTest::newRow("one sample") << QList<double>{9} << QList<double>{} << 0 << qint64(0) << qint64(0) << qint64(0)
                                << 0.0;
}

void TstExcursions::durations_fromTheSampleTimes()
{
    QFETCH(QList<double>, values);
    QFETCH(QList<double>, gapsSeconds);
    TSeries s = Series(values);
    for (int i = 1; i < s.Times.size(); ++i)
        s.Times[i] = s.Times[i - 1] + gapsSeconds.at(i - 1) / 86400.0;
    const int spacing = SampleSpacingSeconds(s.Times);
    QTEST(spacing, "spacing");
    const TExcursionStats e = ComputeExcursions(s.Tenths, s.Times, {8, 2}, spacing);
    QTEST(qint64(e.TimeOutOfRangeSeconds), "outSeconds");
    QTEST(qint64(e.LongestSeconds), "longestSeconds");
    QTEST(qint64(e.TimeInRangeSeconds), "inSeconds");
    QFETCH(double, inRangePercent);
    QVERIFY2(std::abs(e.InRangePercent - inRangePercent) < 1e-9, qPrintable(QString::number(e.InRangePercent)));
}

void TstExcursions::spacing_data()
{
    QTest::addColumn<QList<double>>("gapsSeconds");
    QTest::addColumn<int>("spacing");
    QTest::newRow("even minutes") << QList<double>{60, 60, 60} << 60;
    QTest::newRow("one gap of a pause does not win") << QList<double>{300, 300, 7200, 300} << 300;
    QTest::newRow("one day") << QList<double>{86400, 86400} << 86400;
    QTest::newRow("even count: the lower middle") << QList<double>{30, 30, 60, 60} << 30;
    QTest::newRow("repeated and backward times are no gaps") << QList<double>{0, 60, -3600, 60, 0} << 60;
    QTest::newRow("seconds rounded from the day fraction") << QList<double>{59.9996, 60.0004, 60} << 60;
    QTest::newRow("a single sample") << QList<double>{} << 0;
}

void TstExcursions::spacing()
{
    QFETCH(QList<double>, gapsSeconds);
    QList<double> times{EncodeDateTime(2024, 1, 2, 10, 0, 0)};
    for (double g : gapsSeconds)
        times.append(times.last() + g / 86400.0);
    QTEST(SampleSpacingSeconds(times), "spacing");
}

void TstExcursions::reportFigures_intervalAndLeftOutSamples_data()
{
    // The samples of a record (°C; "Z" marks the all-zero sample of an impossible date, which
    // lies between the others in the file), one a minute; limits 8 / 2 °C and 70 / 20 %RH with
    // humidity 50 %RH on every dated sample.
    QTest::addColumn<QStringList>("samples");
    QTest::addColumn<int>("loggerInterval"); // the record's LogInterval; 0: no record
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("loggerIntervalJson");
    QTest::addColumn<int>("leftOut");
    QTest::addColumn<qint64>("outSeconds");
    QTest::addColumn<double>("minC");
    QTest::addColumn<QString>("firstCrossing"); // temperature
    QTest::addColumn<bool>("humidityExcursion");
    QTest::newRow("interval changed after logging: 60 s and the setting 30 s")
        << QStringList{"5", "9", "9", "5", "5"} << 30 << 60 << "30" << 0 << qint64(120) << 5.0 << "10:01:00" << false;
    QTest::newRow("same interval") << QStringList{"5", "9", "5"} << 60 << 60 << "60" << 0 << qint64(60) << 5.0
                                   << "10:01:00" << false;
    QTest::newRow("one sample: the logger's setting")
        << QStringList{"9"} << 300 << 300 << "300" << 0 << qint64(300) << 9.0 << "10:00:00" << false;
    QTest::newRow("one sample without record")
        << QStringList{"9"} << 0 << 0 << "null" << 0 << qint64(0) << 9.0 << "10:00:00" << false;
    // The all-zero samples would be 0.0 °C and 0 %RH at 1899-12-30: a minimum of 0, a humidity
    // excursion, a first crossing in 1899 and a spacing of 2147483647 s.
    QTest::newRow("all-zero samples left out") << QStringList{"Z", "5", "9", "Z", "5", "5", "Z"} << 60 << 60 << "60"
                                               << 3 << qint64(60) << 5.0 << "10:01:00" << false;
    QTest::newRow("only all-zero samples")
        << QStringList{"Z", "Z"} << 60 << 60 << "60" << 2 << qint64(0) << 0.0 << "" << false;
}

void TstExcursions::reportFigures_intervalAndLeftOutSamples()
{
    QFETCH(QStringList, samples);
    QFETCH(int, loggerInterval);
    TAnalyRec rec;
    rec.LoggerName = QStringLiteral("FRIDGE");
    rec.DeviceKind = KindTempHumidity;
    int minute = 0;
    for (const QString &v : samples) {
        TAnalyValueRec r; // all zero
        if (v != QLatin1String("Z")) {
            r.Time = EncodeDateTime(2024, 1, 2, 10, minute++, 0);
            r.TempC = v.toDouble();
            r.Humidity = 50.0;
            r.TempF = r.TempC * 9 / 5 + 32;
        }
        rec.Values.append(r);
    }
    rec.Count = int(rec.Values.size());
    TVerificationResult verification;
    if (loggerInterval > 0) {
        verification.Record.emplace();
        verification.Record->LogInterval = loggerInterval;
        verification.Record->CH1High = 8;
        verification.Record->CH1Low = 2;
        verification.Record->CH2High = 70;
        verification.Record->CH2Low = 20;
    }
    const TReportLimits limits = ChooseLimits(verification.Record, TChannelLimits{8, 2}, TChannelLimits{70, 20});
    const TReportFigures f =
        BuildReportFigures(rec, FillShownSamples(rec), QStringLiteral("f.log"), verification, limits);
    QTEST(f.IntervalSeconds, "interval");
    QTEST(f.LeftOutSamples, "leftOut");
    QFETCH(int, leftOut);
    QCOMPARE(f.Record.Count, int(samples.size()) - leftOut);
    QTEST(qint64(f.Temperature->TimeOutOfRangeSeconds), "outSeconds");
    QTEST(f.Record.MinC, "minC");
    QFETCH(QString, firstCrossing);
    QCOMPARE(f.Temperature->HasCrossing, !firstCrossing.isEmpty());
    if (!firstCrossing.isEmpty())
        QCOMPARE(FormatDateTimeText(f.Temperature->FirstCrossing), QStringLiteral("2024-01-02 ") + firstCrossing);
    QFETCH(bool, humidityExcursion);
    QCOMPARE(f.Humidity->AboveCount + f.Humidity->BelowCount > 0, humidityExcursion);
    // MKT over the dated samples only.
    QList<double> celsius;
    for (const QString &v : samples) {
        if (v != QLatin1String("Z"))
            celsius << v.toDouble();
    }
    if (celsius.isEmpty())
        QVERIFY(std::isnan(f.Mkt));
    else
        QCOMPARE(f.Mkt, MeanKineticTemperature(celsius));
    // The JSON says both intervals and how many samples were left out.
    const QJsonObject o = QJsonDocument::fromJson(ReportJson(f)).object();
    QVERIFY(!o.isEmpty());
    QCOMPARE(o["IntervalSeconds"].toInt(), f.IntervalSeconds);
    QFETCH(QString, loggerIntervalJson);
    QCOMPARE(o["LoggerIntervalSeconds"].isNull() ? QStringLiteral("null")
                                                 : QString::number(o["LoggerIntervalSeconds"].toInt()),
             loggerIntervalJson);
    QCOMPARE(o["LeftOutSamples"].toInt(), leftOut);
    QCOMPARE(o["Count"].toInt(), int(samples.size()) - leftOut);
    // Where the two intervals differ, the text shows both.
    const QString text = IntervalText(f, 1033);
    if (f.LoggerIntervalSeconds > 0 && f.LoggerIntervalSeconds != f.IntervalSeconds)
        QCOMPARE(text, QStringLiteral("%1 s (logger's setting: %2 s)").arg(f.IntervalSeconds).arg(loggerInterval));
    else if (f.IntervalSeconds > 0)
        QCOMPARE(text, QStringLiteral("%1 s").arg(f.IntervalSeconds));
}

void TstExcursions::mkt_data()
{
    QTest::addColumn<QList<double>>("celsius");
    QTest::addColumn<double>("deltaH");
    QTest::addColumn<double>("expected");
    // ΔH/R = 83144.72 / 8.3144598 = 10000 K (to 7 digits), which keeps the hand arithmetic short:
    // 20 and 30 °C: e^(-10000/293.15) and e^(-10000/303.15) average to e^(-33.3960), so
    // MKT = 10000 / 33.3960 - 273.15 = 26.2599 °C.
    QTest::newRow("constant 25.0") << QList<double>{25.0, 25.0, 25.0} << 83.14472 << 25.0;
    QTest::newRow("single value") << QList<double>{4.0} << 83.14472 << 4.0;
    QTest::newRow("20 and 30") << QList<double>{20.0, 30.0} << 83.14472 << 26.25988870929325;
    QTest::newRow("0 and 40") << QList<double>{0.0, 40.0} << 83.14472 << 33.43431679771675;
    QTest::newRow("three cold, one warm")
        << QList<double>{-20.0, -20.0, -20.0, 10.0} << 83.14472 << -0.36287062997939756;
    QTest::newRow("a fridge with one warm hour")
        << QList<double>{2.0, 8.0, 8.0, 2.0, 25.0} << 83.14472 << 14.005310664769524;
    QTest::newRow("smaller activation energy, 20 and 30") << QList<double>{20.0, 30.0} << 60.0 << 25.907469996135433;
}

void TstExcursions::mkt()
{
    QFETCH(QList<double>, celsius);
    QFETCH(double, deltaH);
    QFETCH(double, expected);
    const double m = MeanKineticTemperature(celsius, deltaH);
    QVERIFY2(std::abs(m - expected) < 1e-9, qPrintable(QStringLiteral("%1 vs %2").arg(m, 0, 'g', 17).arg(expected)));
    // Never below the arithmetic mean: the warmer samples weigh more.
    double mean = 0;
    for (double c : celsius)
        mean += c;
    mean /= celsius.size();
    QVERIFY(m >= mean - 1e-9);
}

QTEST_GUILESS_MAIN(TstExcursions)
void TstExcursions::limitsOfTheRecord_data()
{
    // The record's CH1High, CH1Low, CH2High, CH2Low; the user's limits are 9/1 and 60/30. Limits
    // written "-" are none; "high/low" are taken, with where they came from.
    QTest::addColumn<QList<int>>("record");
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<QString>("humidity");
    QTest::addColumn<bool>("fromRecord");
    QTest::newRow("no record: the user's") << QList<int>{} << "9/1"
                                           << "60/30" << false;
    QTest::newRow("set: the record's") << QList<int>{8, 2, 70, 20} << "8/2"
                                       << "70/20" << true;
    QTest::newRow("never set (0/0): the user's") << QList<int>{0, 0, 0, 0} << "9/1"
                                                 << "60/30" << false;
    QTest::newRow("high below low: the user's") << QList<int>{2, 8, 70, 20} << "9/1"
                                                << "60/30" << false;
    QTest::newRow("humidity never set: none") << QList<int>{8, 2, 0, 0} << "8/2"
                                              << "-" << true;
    QTest::newRow("below zero") << QList<int>{-18, -25, 70, 20} << "-18/-25"
                                << "70/20" << true;
}

void TstExcursions::limitsOfTheRecord()
{
    QFETCH(QList<int>, record);
    QFETCH(QString, temperature);
    QFETCH(QString, humidity);
    QFETCH(bool, fromRecord);
    std::optional<TDownloadRecord> download;
    if (!record.isEmpty()) {
        download.emplace();
        download->CH1High = record[0];
        download->CH1Low = record[1];
        download->CH2High = record[2];
        download->CH2Low = record[3];
    }
    const TReportLimits l = ChooseLimits(download, TChannelLimits{9, 1}, TChannelLimits{60, 30});
    const auto text = [](const std::optional<TChannelLimits> &c) {
        return c ? QStringLiteral("%1/%2").arg(c->High).arg(c->Low) : QStringLiteral("-");
    };
    QCOMPARE(text(l.Temperature), temperature);
    QCOMPARE(text(l.Humidity), humidity);
    QCOMPARE(l.FromRecord, fromRecord);
}

#include "tst_excursions.moc"
