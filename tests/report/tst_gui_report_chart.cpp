// The report drawn from its figures: a fixed report's text, the list of a recording's gaps, and
// where its chart puts the limit lines and the curves (on a time axis that leaves a gap empty). The expected rows and
// columns are worked out here by hand from the chart's fixed plot area (columns 80 to 920, rows 150 to 589 for the
// values 220 down to -60).
#include "support/DecodedSample.h"
#include "uChartLook.h"
#include "uDownloadRecord.h"
#include "uLangIniObj.h"
#include "uReportChart.h"
#include "uReportData.h"
#include "uReportPdf.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Eleven samples a minute apart from 2024-03-05 08:00: 10.0 °C for the first five, 28.0 °C for
// the last six (one excursion below 18 and one above 22), 60.0 %RH throughout.
TAnalyRec Fixture()
{
    TAnalyRec r;
    r.LoggerName = QStringLiteral("FIXTURE");
    r.DeviceKind = KindTempHumidity;
    for (int i = 0; i < 11; ++i) {
        TAnalyValueRec v;
        v.Time = EncodeDateTime(2024, 3, 5, 8, i, 0);
        const bool warm = i >= 5;
        v.TempC = warm ? 28.0 : 10.0;
        v.TempF = warm ? 82.4 : 50.0;
        v.Humidity = 60.0;
        v.DewPoint = warm ? 16.7 : 0.1;
        r.Values << v;
    }
    r.Count = int(r.Values.size());
    return r;
}

// The fixture with the logger stopped for ten minutes after its fifth sample: 10.0 °C from 08:00
// to 08:04, 28.0 °C from 08:14 to 08:19.
TReportFigures GapFigures()
{
    TAnalyRec r = Fixture();
    for (int i = 5; i < r.Values.size(); ++i)
        r.Values[i].Time = EncodeDateTime(2024, 3, 5, 8, 9 + i, 0);
    const TReportLimits limits = ChooseLimits(std::nullopt, TChannelLimits{22, 18}, TChannelLimits{70, 30});
    return BuildReportFigures(r, FillShownSamples(r), QStringLiteral("FIXTURE_20240305_082000.log"), {}, limits);
}

// The PDF's text as pdftotext reads it; empty when it could not be read.
QString PdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {QStringLiteral("-raw"), pdf, "-"});
    if (!p.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TReportFigures FixtureFigures()
{
    const TAnalyRec r = Fixture();
    const TReportLimits limits = ChooseLimits(std::nullopt, TChannelLimits{22, 18}, TChannelLimits{70, 30});
    return BuildReportFigures(r, FillShownSamples(r), QStringLiteral("FIXTURE_20240305_081000.log"), {}, limits);
}

bool IsColour(QRgb pixel, const QColor &colour)
{
    return qRed(pixel) == colour.red() && qGreen(pixel) == colour.green() && qBlue(pixel) == colour.blue();
}

// Rows of column x within the plot (rows 150 to 589) that hold the colour.
QList<int> RowsOf(const QImage &image, int x, const QColor &colour)
{
    QList<int> rows;
    for (int y = 150; y <= 589; ++y) {
        if (IsColour(image.pixel(x, y), colour))
            rows << y;
    }
    return rows;
}

// Pixels of the colour on row y within the plot's columns (80 to 919).
int CountOnRow(const QImage &image, int y, const QColor &colour)
{
    int n = 0;
    for (int x = 80; x < 920; ++x)
        n += IsColour(image.pixel(x, y), colour);
    return n;
}

// The most pixels of the colour on any row within one row of y.
int LineNear(const QImage &image, int y, const QColor &colour)
{
    return std::max({CountOnRow(image, y - 1, colour), CountOnRow(image, y, colour), CountOnRow(image, y + 1, colour)});
}

QString Squeezed(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

} // namespace

class TstGuiReportChart : public QObject
{
    Q_OBJECT

    TLangIniObj FTexts{QStringLiteral(KV615_SOURCE_DIR "/resources/SystemIni/lang/1033.ini")};
    TLanguage FLanguage{1033, &FTexts};
    QTemporaryDir FOut;

private slots:
    void pdf_textIsTheGoldenOne()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const QString pdf = FOut.filePath(QStringLiteral("fixture.pdf"));
        QVERIFY(WriteReportPdf(pdf, FixtureFigures(), FLanguage));
        QString text = PdfText(pdf);
        text.replace(ProgramVersionText(), QStringLiteral("{version}"));
        QFile golden(QStringLiteral(KV615_TEST_DATA "/report/fixture-1033.txt"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        const QString expected = QString::fromUtf8(golden.readAll());
        // Blanks are the PDF reader's guess from the glyphs' places, which the fonts move: the
        // words and their order are compared.
        const bool same = Squeezed(text) == Squeezed(expected);
        if (!same)
            qInfo().noquote() << "The report's text:\n" + text;
        QVERIFY(same);
    }

    // A recording with a gap: the list of gaps between the mean kinetic temperature and the chart,
    // in the page's language; the chart's time axis labels the times across the gap.
    void pdf_listsTheGap_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QStringList>("lines"); // in this order
        QTest::newRow("en") << 1033
                            << QStringList{"Mean kinetic temperature (MKT)",
                                           "Gaps in the recording",
                                           "No samples were recorded for 1 stretch of time longer than three logging "
                                           "intervals; the chart is broken there.",
                                           "Last sample before First sample after Length",
                                           "2024-03-05 08:04:00 2024-03-05 08:14:00 00:10:00 (600 s)",
                                           "Chart",
                                           "08:10:00"};
        QTest::newRow("zh_CN") << 2052
                               << QStringList{"平均动力学温度",
                                              "记录中断",
                                              "有 1 段时间没有记录，每段都超过三个记录间隔；曲线在这些地方断开。",
                                              "中断前最后一条记录 中断后第一条记录 中断时长",
                                              "2024-03-05 08:04:00 2024-03-05 08:14:00 00:10:00（600 秒）",
                                              "曲线",
                                              "08:10:00"};
        QTest::newRow("zh_TW") << 1028
                               << QStringList{"平均動力學溫度",
                                              "記錄中斷",
                                              "有 1 段時間沒有記錄，每段都超過三個記錄間隔；曲線在這些地方斷開。",
                                              "中斷前最後一筆記錄 中斷後第一筆記錄 中斷時長",
                                              "2024-03-05 08:04:00 2024-03-05 08:14:00 00:10:00（600 秒）",
                                              "曲線",
                                              "08:10:00"};
    }
    void pdf_listsTheGap()
    {
        QFETCH(int, lang);
        QFETCH(QStringList, lines);
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        TLangIniObj texts{QStringLiteral(KV615_SOURCE_DIR "/resources/SystemIni/lang/%1.ini").arg(lang)};
        const QString pdf = FOut.filePath(QStringLiteral("gap-%1.pdf").arg(lang));
        QVERIFY(WriteReportPdf(pdf, GapFigures(), TLanguage{lang, &texts}));
        const QString text = Squeezed(PdfText(pdf));
        qsizetype at = 0;
        for (const QString &line : lines) {
            const qsizetype found = text.indexOf(Squeezed(line), at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("not found after %1: %2\n%3").arg(at).arg(line, text)));
            at = found + 1;
        }
    }

    // The report's chart on its time axis: the samples at their times (one minute a key from the
    // first), so the ten minutes without samples stay empty and the curve does not cross them.
    void chart_timeAxisLeavesTheGapEmpty_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("curveRow"); // -1: no curve in the column
        // Keys 0 to 4 and 14 to 19 on 840 columns: key k at 80 + k * 840 / 19.
        QTest::newRow("08:02, 10 °C") << 168 << 479;
        QTest::newRow("08:04, the last before the gap") << 255 << 479;
        QTest::newRow("08:06, in the gap") << 345 << -1;
        QTest::newRow("08:10, in the gap") << 522 << -1;
        QTest::newRow("08:13, in the gap") << 655 << -1;
        QTest::newRow("08:16, 28 °C") << 787 << 451;
    }
    void chart_timeAxisLeavesTheGapEmpty()
    {
        QFETCH(int, column);
        QFETCH(int, curveRow);
        const TReportFigures f = GapFigures();
        const TCurveKeys keys = TimeKeys(f.Samples, f.Gaps);
        QCOMPARE(keys.Keys, (QList<double>{0, 1, 2, 3, 4, 14, 15, 16, 17, 18, 19}));
        QCOMPARE(keys.Breaks, QList<double>{9});
        const QImage image = ReportChartImage(f, FLanguage);
        const QList<int> tLines{460, 466};
        const QList<int> rows = RowsOf(image, column, QColor(255, 0, 0));
        auto near = [](int y, int target) { return std::abs(y - target) <= 2; };
        if (curveRow >= 0)
            QVERIFY2(std::any_of(rows.begin(), rows.end(), [&](int y) { return near(y, curveRow); }),
                     qPrintable(QStringLiteral("no curve near row %1 in column %2").arg(curveRow).arg(column)));
        for (const int y : rows) {
            const bool known = (curveRow >= 0 && near(y, curveRow)) ||
                               std::any_of(tLines.begin(), tLines.end(), [&](int line) { return near(y, line); });
            QVERIFY2(known, qPrintable(QStringLiteral("stray pixel at row %1 in column %2").arg(y).arg(column)));
        }
    }

    // Samples without a gap sit on their indexes, as on the data view's axis, so such a report
    // draws what it always drew; a single sample or none has no spacing and keeps its index.
    void chart_timeKeysOfEvenSamplesAreTheirIndexes()
    {
        const TReportFigures even = FixtureFigures();
        const TCurveKeys keys = TimeKeys(even.Samples, even.Gaps);
        QCOMPARE(keys.Keys, (QList<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        QVERIFY(keys.Breaks.isEmpty());
        QCOMPARE(keys.KeySeconds, 60);
        TAnalyRec one = Fixture();
        one.Values = one.Values.mid(3, 1);
        one.Count = 1;
        const TShownSamples shown = FillShownSamples(one);
        const TCurveKeys single = TimeKeys(shown, FindGaps(shown));
        QCOMPARE(single.Keys, QList<double>{0});
        QCOMPARE(single.KeySeconds, 0);
    }

    // A report page of a logger at ten minutes that stopped for the night (08:00 to 22:00, then
    // 10:00 to 20:00 the next day): the gap listed, the chart on its time axis. With
    // KV615_SCREENSHOT_DIR set its first page is kept there as a picture.
    void pictures_reportWithANightStop_data()
    {
        QTest::addColumn<int>("lang");
        QTest::newRow("1033") << 1033;
        QTest::newRow("2052") << 2052;
        QTest::newRow("1028") << 1028;
    }
    void pictures_reportWithANightStop()
    {
        QFETCH(int, lang);
        TAnalyRec r;
        r.LoggerName = QStringLiteral("STORE-7");
        r.DeviceKind = KindTempHumidity;
        for (int i = 0; i <= 216; ++i) {
            if (i > 84 && i < 84 + 72)
                continue;
            const double hour = 8 + i / 6.0;
            const double time = EncodeDateTime(2024, 3, 5, 8, 0, 0) + i * 600 / 86400.0;
            r.Values << DecodedSample(time, int(std::lround(10 * (21.5 + 3.5 * std::sin((hour - 9) * M_PI / 12)))),
                                      int(std::lround(10 * (52 - 10 * std::sin((hour - 9) * M_PI / 12)))));
        }
        r.Count = int(r.Values.size());
        const TReportLimits limits = ChooseLimits(std::nullopt, TChannelLimits{25, 18}, TChannelLimits{60, 40});
        const TReportFigures f =
            BuildReportFigures(r, FillShownSamples(r), QStringLiteral("STORE-7_20240306_201500.log"), {}, limits);
        QCOMPARE(f.Gaps.size(), 1);
        QCOMPARE(GapRows(f, lang).first().first(), QStringLiteral("2024-03-05 22:00:00"));
        TLangIniObj texts{QStringLiteral(KV615_SOURCE_DIR "/resources/SystemIni/lang/%1.ini").arg(lang)};
        const QString pdf = FOut.filePath(QStringLiteral("night-%1.pdf").arg(lang));
        QVERIFY(WriteReportPdf(pdf, f, TLanguage{lang, &texts}));
        const QString dir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        if (pdftoppm.isEmpty())
            QSKIP("pdftoppm (poppler-utils) is not installed");
        QProcess p;
        p.start(pdftoppm, {"-png", "-r", "80", "-f", "1", "-l", "1", "-singlefile", pdf,
                           QDir(dir).filePath(QStringLiteral("report-gap-%1").arg(lang))});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
    }

    // The limit lines cross the whole plot on the rows of the tables' limits, dashed (two thirds
    // ink), in the channel's colour; no line where no limit is.
    void chart_limitLinesWhereTheTablesLimitsAre_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("line");
        const QColor red(255, 0, 0), green(0, 128, 0);
        // Row of a value v: 589 - (v + 60) / 280 * 440.
        QTest::newRow("22 °C: 589 - 82/280*440 = 460.1") << 460 << red << true;
        QTest::newRow("18 °C: 589 - 78/280*440 = 466.4") << 466 << red << true;
        QTest::newRow("70 %RH: 589 - 130/280*440 = 384.7") << 385 << green << true;
        QTest::newRow("30 %RH: 589 - 90/280*440 = 447.6") << 448 << green << true;
        QTest::newRow("no 40 °C line: 431.9") << 432 << red << false;
        QTest::newRow("no 2 °C line: 491.6") << 492 << red << false;
        QTest::newRow("no 8 °C line: 482.0") << 482 << red << false;
        QTest::newRow("no 20 %RH line: 463.3") << 463 << green << false;
    }
    void chart_limitLinesWhereTheTablesLimitsAre()
    {
        QFETCH(int, row);
        QFETCH(QColor, colour);
        QFETCH(bool, line);
        const QImage image = ReportChartImage(FixtureFigures(), FLanguage);
        QCOMPARE(image.size(), QSize(1000, 640));
        const int ink = LineNear(image, row, colour);
        if (line)
            QVERIFY2(ink > 840 / 2, qPrintable(QString::number(ink)));
        else
            QVERIFY2(ink < 840 / 10, qPrintable(QString::number(ink)));
    }

    // The curves at known columns: column of sample k is 80 + k * 84. Every pixel of the colour in
    // the column lies on the curve or on one of the channel's limit lines.
    void chart_curvesWhereTheSamplesAre_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("curveRow");
        QTest::addColumn<QList<int>>("lineRows");
        const QColor red(255, 0, 0), green(0, 128, 0), fahrenheit(43, 64, 107);
        const QList<int> tLines{460, 466}, rhLines{385, 448};
        // 10.0 °C: 589 - 70/280*440 = 479.0; 28.0 °C: 589 - 88/280*440 = 450.7.
        QTest::newRow("sample 1, 10 °C") << 164 << red << 479 << tLines;
        QTest::newRow("just before sample 4, 10 °C") << 410 << red << 479 << tLines;
        QTest::newRow("just after sample 5, 28 °C") << 506 << red << 451 << tLines;
        QTest::newRow("sample 9, 28 °C") << 836 << red << 451 << tLines;
        // 60.0 %RH: 589 - 120/280*440 = 400.4.
        QTest::newRow("sample 2, 60 %RH") << 248 << green << 400 << rhLines;
        QTest::newRow("sample 8, 60 %RH") << 752 << green << 400 << rhLines;
        // 50.0 °F: 589 - 110/280*440 = 416.1; 82.4 °F: 589 - 142.4/280*440 = 365.2.
        QTest::newRow("sample 1, 50 °F") << 164 << fahrenheit << 416 << QList<int>{};
        QTest::newRow("sample 9, 82.4 °F") << 836 << fahrenheit << 365 << QList<int>{};
    }
    void chart_curvesWhereTheSamplesAre()
    {
        QFETCH(int, column);
        QFETCH(QColor, colour);
        QFETCH(int, curveRow);
        QFETCH(QList<int>, lineRows);
        const QImage image = ReportChartImage(FixtureFigures(), FLanguage);
        const QList<int> rows = RowsOf(image, column, colour);
        auto near = [](int y, int target) { return std::abs(y - target) <= 2; };
        QVERIFY2(std::any_of(rows.begin(), rows.end(), [&](int y) { return near(y, curveRow); }),
                 qPrintable(QStringLiteral("no curve near row %1 in column %2").arg(curveRow).arg(column)));
        for (const int y : rows) {
            const bool known = near(y, curveRow) ||
                               std::any_of(lineRows.begin(), lineRows.end(), [&](int line) { return near(y, line); });
            QVERIFY2(known, qPrintable(QStringLiteral("stray pixel at row %1 in column %2").arg(y).arg(column)));
        }
    }

    // A channel the logger does not measure is not drawn, and its limits draw no line.
    void chart_temperatureOnlyLoggerHasNoHumidity()
    {
        TAnalyRec r = Fixture();
        r.DeviceKind = KindTemperature;
        const TReportLimits limits = ChooseLimits(std::nullopt, TChannelLimits{22, 18}, TChannelLimits{70, 30});
        const TReportFigures f = BuildReportFigures(r, FillShownSamples(r), QStringLiteral("T.log"), {}, limits);
        const QImage image = ReportChartImage(f, FLanguage);
        const QColor green(0, 128, 0);
        for (int x = 80; x < 920; x += 7)
            QVERIFY2(RowsOf(image, x, green).isEmpty(), qPrintable(QString::number(x)));
        QVERIFY(LineNear(image, 460, QColor(255, 0, 0)) > 840 / 2);
    }

    // The picture depends on the figures and the language alone: the same twice, and twice the
    // size when asked for at scale 2.
    void chart_sameFiguresSamePicture()
    {
        const QImage a = ReportChartImage(FixtureFigures(), FLanguage);
        const QImage b = ReportChartImage(FixtureFigures(), FLanguage);
        QCOMPARE(a, b);
        QCOMPARE(ReportChartImage(FixtureFigures(), FLanguage, 2.0).size(), QSize(2000, 1280));
    }
};

QTEST_MAIN(TstGuiReportChart)
#include "tst_gui_report_chart.moc"
