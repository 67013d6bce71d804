// The one rule of what a gap in the recording is, over plain times and over a data set's shown
// samples, and the report's list of gaps: its figures, its rows in the three languages and its
// JSON (which a recording without gaps leaves as it was).
#include "uKV615Types.h"
#include "uReportData.h"
#include "uSampleGaps.h"

#include <QTest>

namespace {

double Start()
{
    return EncodeDateTime(2024, 3, 5, 22, 0, 0);
}

// Times from 22:00 on with these steps (seconds) between them.
QList<double> Times(const QList<int> &steps)
{
    QList<double> times{Start()};
    for (const int s : steps)
        times << times.last() + s / 86400.0;
    return times;
}

// A record of a logger of this kind with samples at these times, 5.0 °C each (50 %RH where it
// measures humidity).
TAnalyRec Record(const QList<double> &times, int kind = KindTempHumidity)
{
    TAnalyRec r;
    r.LoggerName = QStringLiteral("GAPS");
    r.DeviceKind = kind;
    for (const double t : times) {
        TAnalyValueRec v;
        v.Time = t;
        v.TempC = 5.0;
        v.TempF = 41.0;
        v.Humidity = kind == KindTemperature ? 0.0 : 50.0;
        r.Values << v;
    }
    r.Count = int(r.Values.size());
    return r;
}

TReportFigures Figures(const TAnalyRec &r)
{
    return BuildReportFigures(r, FillShownSamples(r), QStringLiteral("GAPS.log"), {},
                              ChooseLimits(std::nullopt, TChannelLimits{8, 2}, std::nullopt));
}

// The ten-minute logger that stopped for twelve hours at 22:00: samples 21:40 to 22:00, then
// 10:00 to 10:20 the next morning.
TAnalyRec NightStop(int kind = KindTempHumidity)
{
    return Record(Times({600, 600, 43200, 600, 600}), kind);
}

} // namespace

class TstSampleGaps : public QObject
{
    Q_OBJECT

private slots:
    // Where the rule finds gaps: a step longer than three usual steps, never a step back.
    void rule_data()
    {
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<QList<int>>("gapAfter"); // the row before each gap
        QTest::addColumn<int>("spacing");
        QTest::newRow("no gap") << QList<int>{60, 60, 60, 60} << QList<int>{} << 60;
        QTest::newRow("one gap") << QList<int>{60, 60, 7200, 60, 60} << QList<int>{2} << 60;
        QTest::newRow("exactly three intervals is no gap") << QList<int>{60, 180, 60, 60} << QList<int>{} << 60;
        QTest::newRow("a second longer is one") << QList<int>{60, 181, 60, 60} << QList<int>{1} << 60;
        QTest::newRow("two missing samples are no gap") << QList<int>{600, 1800, 600} << QList<int>{} << 600;
        QTest::newRow("after the first sample") << QList<int>{7200, 60, 60, 60} << QList<int>{0} << 60;
        QTest::newRow("before the last sample") << QList<int>{60, 60, 60, 7200} << QList<int>{3} << 60;
        QTest::newRow("two gaps") << QList<int>{60, 3600, 60, 60, 900} << QList<int>{1, 4} << 60;
        QTest::newRow("a clock set back is no gap") << QList<int>{60, -7200, 60, 60} << QList<int>{} << 60;
        QTest::newRow("a repeated time is no gap") << QList<int>{60, 0, 60, 60} << QList<int>{} << 60;
        // Half the steps are long: the lower middle step is the usual one, so they are gaps.
        QTest::newRow("even count, lower middle") << QList<int>{60, 600, 60, 600} << QList<int>{1, 3} << 60;
        // One step is its own usual step: nothing to tell a gap from.
        QTest::newRow("two samples") << QList<int>{43200} << QList<int>{} << 43200;
        QTest::newRow("one sample") << QList<int>{} << QList<int>{} << 0;
    }
    void rule()
    {
        QFETCH(QList<int>, steps);
        QFETCH(QList<int>, gapAfter);
        const QList<double> times = Times(steps);
        const int spacing = SampleSpacingSeconds(times);
        QTEST(spacing, "spacing");
        const QList<TSampleGap> gaps = FindGaps(times, spacing);
        QCOMPARE(gaps.size(), gapAfter.size());
        for (qsizetype i = 0; i < gaps.size(); ++i) {
            const int row = gapAfter.at(i);
            QCOMPARE(gaps[i].FromRow, row);
            QCOMPARE(gaps[i].ToRow, row + 1);
            QCOMPARE(gaps[i].From, times.at(row));
            QCOMPARE(gaps[i].To, times.at(row + 1));
            QCOMPARE(gaps[i].Seconds, qint64(steps.at(row)));
            QVERIFY(IsGap(gaps[i].Seconds, spacing));
        }
        // Without a usual step nothing is a gap.
        QVERIFY(FindGaps(times, 0).isEmpty());
        QVERIFY(!IsGap(1000000, 0));
    }

    // Over a data set's shown samples: rows are shown rows; a sample of an impossible date (the
    // all-zero sample, dated 0) neither makes a gap nor hides one; a query narrows the samples the
    // gaps are looked for among; the logger's kind plays no part.
    void shownSamples_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("zeroSampleInside"); // an impossible date after row 1
        QTest::addColumn<bool>("filter");           // the query keeps 21:40 to 22:00 only
        QTest::addColumn<QList<int>>("gapRows");    // from and to row of each gap
        QTest::newRow("kind 0") << int(KindTemperature) << false << false << QList<int>{2, 3};
        QTest::newRow("kind 2") << int(KindTempHumidityPressure) << false << false << QList<int>{2, 3};
        QTest::newRow("impossible date before the gap") << int(KindTempHumidity) << true << false << QList<int>{3, 4};
        QTest::newRow("queried before the gap") << int(KindTempHumidity) << false << true << QList<int>{};
    }
    void shownSamples()
    {
        QFETCH(int, kind);
        QFETCH(bool, zeroSampleInside);
        QFETCH(bool, filter);
        QFETCH(QList<int>, gapRows);
        TAnalyRec r = NightStop(kind);
        if (zeroSampleInside) {
            r.Values.insert(2, TAnalyValueRec{});
            r.Count = int(r.Values.size());
        }
        const TShownSamples shown = FillShownSamples(r, filter, Start(), Start() + 1200 / 86400.0);
        const QList<TSampleGap> gaps = FindGaps(shown);
        QCOMPARE(gaps.size(), gapRows.size() / 2);
        for (qsizetype i = 0; i < gaps.size(); ++i) {
            QCOMPARE(gaps[i].FromRow, gapRows.at(2 * i));
            QCOMPARE(gaps[i].ToRow, gapRows.at(2 * i + 1));
            QCOMPARE(gaps[i].Seconds, qint64(43200));
            QCOMPARE(FormatDateTimeText(gaps[i].From), QStringLiteral("2024-03-05 22:20:00"));
        }
    }

    // The report's list: from, to and length of each gap, in the page's language; past `most`
    // gaps, a line of how many more.
    void reportRows_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("length");
        QTest::newRow("en") << 1033 << "12:00:00 (43200 s)";
        QTest::newRow("zh_CN") << 2052 << "12:00:00（43200 秒）";
        QTest::newRow("zh_TW") << 1028 << "12:00:00（43200 秒）";
    }
    void reportRows()
    {
        QFETCH(int, lang);
        QFETCH(QString, length);
        const TReportFigures f = Figures(NightStop());
        QCOMPARE(f.Gaps.size(), 1);
        QCOMPARE(f.Gaps[0].FromRow, 2);
        const QList<QStringList> rows = GapRows(f, lang);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0],
                 (QStringList{QStringLiteral("2024-03-05 22:20:00"), QStringLiteral("2024-03-06 10:20:00"), length}));
        // Every text of the list exists in the language.
        for (const TReportText t : {TReportText::Gaps, TReportText::GapsNote, TReportText::GapBefore,
                                    TReportText::GapAfter, TReportText::GapLength, TReportText::GapsMore})
            QVERIFY(!ReportText(t, lang).isEmpty());
        QCOMPARE(ReportText(TReportText::Gaps, lang) == ReportText(TReportText::Gaps, 1033), lang == 1033);
    }

    void reportRows_moreThanListed()
    {
        // Five gaps of an hour between ten-minute samples, two listed.
        const TReportFigures f = Figures(Record(Times({600, 3600, 600, 3600, 600, 3600, 600, 3600, 600, 3600, 600})));
        QCOMPARE(f.Gaps.size(), 5);
        const QList<QStringList> rows = GapRows(f, 1033, 2);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1][0], FormatDateTimeText(f.Gaps[1].From));
        QCOMPARE(rows[2], QStringList{QStringLiteral("and 3 more gaps")});
        QCOMPARE(GapRows(f, 2052, 4).last(), QStringList{QStringLiteral("以及另外 1 段中断")});
        QCOMPARE(GapRows(f, 1033, 4).last(), QStringList{QStringLiteral("and 1 more gap")});
    }

    // The JSON names the gaps only when there are any: a recording without one gives the same
    // object as before gaps were looked for.
    void reportJson()
    {
        const QByteArray none = ReportJson(Figures(Record(Times({600, 600, 600, 600}))));
        QVERIFY(!none.contains("Gaps"));
        QVERIFY(none.contains("\"LoggerIntervalSeconds\": null,\n  \"Statistics\": {\n"));
        const QByteArray one = ReportJson(Figures(NightStop()));
        QVERIFY2(one.contains("\"LoggerIntervalSeconds\": null,\n"
                              "  \"Gaps\": [\n"
                              "    {\"From\": \"2024-03-05 22:20:00\", \"To\": \"2024-03-06 10:20:00\", "
                              "\"Seconds\": 43200}\n"
                              "  ],\n"
                              "  \"Statistics\": {\n"),
                 one.constData());
    }
};

QTEST_GUILESS_MAIN(TstSampleGaps)
#include "tst_sample_gaps.moc"
