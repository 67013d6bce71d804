// The report drawn from its figures: a fixed report's text, and where its chart puts the limit
// lines and the curves. The expected rows and columns are worked out here by hand from the chart's
// fixed plot area (columns 80 to 920, rows 150 to 589 for the values 220 down to -60).
#include "uDownloadRecord.h"
#include "uLangIniObj.h"
#include "uReportChart.h"
#include "uReportData.h"
#include "uReportPdf.h"

#include <QApplication>
#include <QColor>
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
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {QStringLiteral("-raw"), pdf, "-"});
        QVERIFY(p.waitForFinished(60000));
        QString text = QString::fromUtf8(p.readAllStandardOutput());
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
