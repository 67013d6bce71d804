// Pictures of the data view with a full day of samples, in English and Simplified Chinese, with
// the tree and with the table on the left. The pictures are checked for the curves each logger
// kind must show; with KV615_SCREENSHOT_DIR set they are also kept there (docs/screenshots).
#include "support/DecodedSample.h"
#include "support/SettingsLanguage.h"
#include "uDataChart.h"
#include "uExcursionView.h"
#include "uFilter.h"
#include "uKV615Types.h"
#include "uLangIniObj.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uReportData.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <qcustomplot.h>

#include <cmath>
#include <memory>

namespace {

// Tenths of a reading, as the logger sends it.
int Tenths(double v)
{
    return int(std::lround(v * 10));
}

// One day at one sample a minute, with the daily swing of a room: warm afternoon, damp night,
// a slow pressure front. Kind 0 is a cold room with its defrost cycles. The samples are what a
// download of those readings decodes to (the dew point from temperature and humidity).
TAnalyRec FullDay(const QString &logger, int kind)
{
    TAnalyRec r;
    r.LoggerName = logger;
    r.DeviceKind = kind;
    const double start = EncodeDateTime(2024, 3, 5, 0, 0, 0);
    for (int i = 0; i < 1440; ++i) {
        const double hour = i / 60.0;
        const double time = start + EncodeDateTime(1899, 12, 30, i / 60, i % 60, 0);
        if (kind == KindTemperature) {
            const double defrost = (i % 360) < 25 ? 6.0 * std::sin(M_PI * (i % 360) / 25.0) : 0.0;
            r.Values << DecodedSample(time, Tenths(3.5 + 0.6 * std::sin(i / 7.0) + defrost));
        } else {
            r.Values << DecodedSample(time,
                                      Tenths(21.5 + 4.5 * std::sin((hour - 9) * M_PI / 12) + 0.3 * std::sin(i / 5.0)),
                                      Tenths(55 - 12 * std::sin((hour - 9) * M_PI / 12) + 1.5 * std::sin(i / 11.0)),
                                      Tenths(1012 - 6 * std::sin(hour * M_PI / 24) + 0.4 * std::sin(i / 17.0)));
        }
    }
    r.Count = int(r.Values.size());
    return r;
}

// A logger at ten minutes that stopped for the night: 08:00 to 22:00, then 10:00 to 20:00 the next
// day.
TAnalyRec NightStop(const QString &logger)
{
    TAnalyRec r;
    r.LoggerName = logger;
    r.DeviceKind = KindTempHumidity;
    for (int i = 0; i <= 216; ++i) {
        if (i > 84 && i < 84 + 72)
            continue;
        const double hour = 8 + i / 6.0;
        const double time = EncodeDateTime(2024, 3, 5, 8, 0, 0) + i * 600 / 86400.0;
        r.Values << DecodedSample(time, Tenths(21.5 + 3.5 * std::sin((hour - 9) * M_PI / 12)),
                                  Tenths(52 - 10 * std::sin((hour - 9) * M_PI / 12)), 0);
    }
    r.Count = int(r.Values.size());
    return r;
}

// The lines of a rich-text label, laid out as the label lays it out, on which `text` starts and
// ends (-1 when it is not there).
QPair<int, int> LinesOf(const QLabel *label, const QString &text)
{
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setHtml(label->text());
    doc.setTextWidth(label->width());
    doc.documentLayout()->documentSize(); // lays the document out
    const QTextCursor found = doc.find(text);
    if (found.isNull())
        return {-1, -1};
    auto lineAt = [&doc](int position) {
        const QTextBlock block = doc.findBlock(position);
        const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
        if (!line.isValid())
            return -2;
        // The line's place on the page: its y within the block plus the block's own place.
        return qRound(doc.documentLayout()->blockBoundingRect(block).top() + line.y());
    };
    return {lineAt(found.selectionStart()), lineAt(found.selectionEnd() - 1)};
}

// Pixels of a colour inside a rectangle of the picture.
int CountColour(const QImage &image, const QRect &area, const QColor &colour)
{
    int n = 0;
    const QRgb want = colour.rgb();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF);
    return n;
}

} // namespace

class TstGuiDataViewScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fullDay_data();
    void fullDay();
    void queryDialog_data();
    void queryDialog();
    void excursionSummaryAt1366x768_data();
    void excursionSummaryAt1366x768();
    void nightStop_data();
    void nightStop();

private:
    QTemporaryDir FAppDir;
    QTemporaryDir FPictures;
    QString FOutDir;
};

void TstGuiDataViewScreens::initTestCase()
{
    QVERIFY(FAppDir.isValid());
    PubShareInfo = new TPubShareInfo(FAppDir.path() + QLatin1Char('/'));
    FOutDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
    if (FOutDir.isEmpty())
        FOutDir = FPictures.path();
    QVERIFY(QDir().mkpath(FOutDir));
    SetMessagePresenter([](const QString &, bool) { return 1; });
}

void TstGuiDataViewScreens::cleanupTestCase()
{
    SetMessagePresenter({});
    delete LangIniObj;
    LangIniObj = nullptr;
    delete PubShareInfo;
    PubShareInfo = nullptr;
}

void TstGuiDataViewScreens::fullDay_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("langCode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");

    QTest::newRow("kind 2, English") << 2 << 1033 << QStringLiteral("dataview-kind2-en") << 1280;
    QTest::newRow("kind 2, Simplified Chinese") << 2 << 2052 << QStringLiteral("dataview-kind2-zh") << 1280;
    QTest::newRow("kind 0, English") << 0 << 1033 << QStringLiteral("dataview-kind0-en") << 1280;
    QTest::newRow("kind 0, Simplified Chinese") << 0 << 2052 << QStringLiteral("dataview-kind0-zh") << 1280;
    QTest::newRow("kind 2, English, narrow window") << 2 << 1033 << QStringLiteral("dataview-kind2-en-narrow") << 1000;
}

void TstGuiDataViewScreens::fullDay()
{
    QFETCH(int, kind);
    QFETCH(int, langCode);
    QFETCH(QString, name);
    QFETCH(int, width);

    PubShareInfo->LangCode = langCode;
    delete LangIniObj;
    LangIniObj = new TLangIniObj(QStringLiteral(KV615_SOURCE_DIR "/resources/SystemIni/lang/%1.ini").arg(langCode));

    // The frame inside a main window whose status bar takes the cursor readout.
    QMainWindow window;
    window.resize(width, 760);
    auto *stadateHint = new QLabel(QStringLiteral("0000-00-00 00:00:00"));
    stadateHint->setFixedWidth(180);
    auto *StaDataHint = new QLabel(QStringLiteral("0.0"));
    StaDataHint->setFixedWidth(300);
    window.statusBar()->addWidget(stadateHint);
    window.statusBar()->addWidget(StaDataHint);
    TDataChartFrm *frame = nullptr;
    ShowDataView(&window, frame, 0, SettingsLanguage(), ChartSettingsKeptIn(PubShareInfo));
    QObject::connect(frame, &TDataChartFrm::cursorReadout, stadateHint, [=](const QString &date, const QString &data) {
        stadateHint->setText(date);
        StaDataHint->setText(data);
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QString logger = kind == 0 ? QStringLiteral("COLDROOM") : QStringLiteral("LAB-2");
    TAnalyRec older = FullDay(logger, kind);
    older.Values.resize(300);
    older.Count = 300;
    frame->AddDataSet(older, logger + QStringLiteral("_20240304_091500.log"));
    TAnalyRec other = FullDay(QStringLiteral("HALL"), kind);
    other.Values.resize(120);
    other.Count = 120;
    frame->AddDataSet(other, QStringLiteral("HALL_20240305_080000.log"));
    QVERIFY(frame->AddDataSet(FullDay(logger, kind), logger + QStringLiteral("_20240306_000512.log")));
    QCOMPARE(frame->GridRowCount(), 1440 + 2);
    frame->Chart1->replot();
    QCoreApplication::processEvents();

    // The cursor on 14:30. The mouse stands on whole pixels, each spanning almost two samples, and
    // where the plot starts depends on how wide the axis labels are in the fonts the machine has:
    // the cursor takes the sample nearest the mouse, so 14:30 give or take half a pixel's samples.
    QCPAxis *x = frame->Chart1->xAxis;
    const int mouseX = int(std::lround(x->coordToPixel(870)));
    // From elsewhere first: a window laid out as the case before puts that point where the mouse
    // already stands, and a mouse that does not move sends no event.
    QTest::mouseMove(frame->Chart1, QPoint(1, 1));
    QTest::mouseMove(frame->Chart1, QPoint(mouseX, frame->Chart1->axisRect()->center().y()));
    QTRY_VERIFY(frame->TipLabel->isVisible());
    const double samplesPerPixel = 1.0 / (x->coordToPixel(1) - x->coordToPixel(0));
    QVERIFY2(std::abs(frame->CursorIndex - 870) <= 0.5 * samplesPerPixel + 0.5,
             qPrintable(QStringLiteral("sample %1 under pixel %2 (%3 samples a pixel)")
                            .arg(frame->CursorIndex)
                            .arg(mouseX)
                            .arg(samplesPerPixel)));
    QCOMPARE(stadateHint->text(), FormatDateTimeText(frame->Shown.SampleTimes.at(frame->CursorIndex)));
    QVERIFY(stadateHint->text().startsWith(QStringLiteral("2024-03-05 14:")));

    // The curves the kind shows are drawn in their colours inside the plot; the others are not.
    const QImage chart = frame->Chart1->grab().toImage();
    const QRect plot = frame->Chart1->axisRect()->rect().adjusted(2, 2, -2, -2);
    QVERIFY(CountColour(chart, plot, QColor(255, 0, 0)) > 500);
    QVERIFY(CountColour(chart, plot, QColor(43, 64, 107)) > 500);
    const bool humid = kind != 0;
    QCOMPARE(CountColour(chart, plot, QColor(0, 128, 0)) > 500, humid);
    QCOMPARE(CountColour(chart, plot, QColor(0, 0, 255)) > 500, humid);
    // The frame around the chart.
    QCOMPARE(chart.pixelColor(0, chart.height() / 2), QColor(0, 128, 255));

    // The subtitle's channel lines: one per channel the kind measures, with the caption text.
    QCOMPARE(frame->SubtitleText().split(QStringLiteral("\r\n")).size(), kind == 0 ? 3 : kind == 1 ? 5 : 6);

    const QString tree = QDir(FOutDir).filePath(name + QStringLiteral("-tree.png"));
    QVERIFY(window.grab().save(tree));
    frame->ShowListPanel(1);
    frame->StringGrid1->scrollTo(frame->GridModel->index(860, 0), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const QString table = QDir(FOutDir).filePath(name + QStringLiteral("-table.png"));
    QVERIFY(window.grab().save(table));
    QVERIFY(QImage(tree).width() == width && QImage(table).width() == width);
}

void TstGuiDataViewScreens::queryDialog_data()
{
    QTest::addColumn<int>("langCode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("cancel");

    QTest::newRow("2052") << 2052 << QStringLiteral("过滤选项...") << QStringLiteral("过滤") << QStringLiteral("取消");
    QTest::newRow("1028") << 1028 << QStringLiteral("篩選選項...") << QStringLiteral("篩選") << QStringLiteral("取消");
    QTest::newRow("1033") << 1033 << QStringLiteral("Filter...") << QStringLiteral("Filter")
                          << QStringLiteral("Cancel");
}

void TstGuiDataViewScreens::queryDialog()
{
    QFETCH(int, langCode);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    QFETCH(QString, cancel);

    PubShareInfo->LangCode = langCode;
    delete LangIniObj;
    LangIniObj = new TLangIniObj(QStringLiteral(KV615_SOURCE_DIR "/resources/SystemIni/lang/%1.ini").arg(langCode));
    TFilterFrm dialog(SettingsLanguage());
    dialog.SetRange(EncodeDateTime(2024, 3, 5, 0, 0, 0), EncodeDateTime(2024, 3, 5, 23, 59, 0));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), caption);
    QCOMPARE(dialog.btnFilter->text(), filter);
    QCOMPARE(dialog.btnCancel->text(), cancel);
    QCOMPARE(dialog.Label1->text(), LangIniObj->lblStartDate);
    QCOMPARE(dialog.Label2->text(), LangIniObj->lblEndDate);
    QCOMPARE(dialog.dtp1->text(), QStringLiteral("2024-03-05 00:00:00"));
    QCOMPARE(dialog.dtp2->geometry(), QRect(40, 67, 179, dialog.dtp2->height()));
    QVERIFY(dialog.grab().save(QDir(FOutDir).filePath(QStringLiteral("dataview-query-%1.png").arg(langCode))));
}

void TstGuiDataViewScreens::excursionSummaryAt1366x768_data()
{
    QTest::addColumn<int>("langCode");
    QTest::newRow("2052") << 2052;
    QTest::newRow("1028") << 1028;
    QTest::newRow("1033") << 1033;
}

void TstGuiDataViewScreens::excursionSummaryAt1366x768()
{
    QFETCH(int, langCode);
    PubShareInfo->LangCode = langCode;
    delete LangIniObj;
    LangIniObj = new TLangIniObj(QStringLiteral(KV615_SOURCE_DIR "/resources/SystemIni/lang/%1.ini").arg(langCode));
    // Limits for both channels, so every figure of the summary is filled.
    const QString logger = QStringLiteral("LAB-2");
    PubShareInfo->SetUserLimits(QStringLiteral("T"), LimitsKey(std::nullopt, logger), LimitsText({24, 18}));
    PubShareInfo->SetUserLimits(QStringLiteral("RH"), LimitsKey(std::nullopt, logger), LimitsText({60, 45}));

    // The main window of a 1366 x 768 screen, as the desktop leaves it after its panel.
    QMainWindow window;
    window.resize(1366, 768 - 40);
    TDataChartFrm *frame = nullptr;
    ShowDataView(&window, frame, 0, SettingsLanguage(), ChartSettingsKeptIn(PubShareInfo));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(frame->AddDataSet(FullDay(logger, 2), logger + QStringLiteral("_20240306_000512.log")));
    frame->UpdateExcursionSummary();
    QCoreApplication::processEvents();
    const QLabel *summary = frame->ExcursionPanel->lblSummary;
    const QString picture = QDir(FOutDir).filePath(QStringLiteral("dataview-summary-1366x768-%1.png").arg(langCode));
    QVERIFY(window.grab().save(picture));

    // "Limits (high / low)" is one heading: it may break before its bracket only, "(high / low)"
    // and "上限 / 下限" stay whole.
    const QString limits = ReportText(TReportText::Limits, langCode);
    const qsizetype bracket = limits.indexOf(QStringLiteral(" ("));
    const QString whole = bracket < 0 ? limits : limits.mid(bracket + 1);
    QVERIFY2(summary->text().contains(whole.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;"))),
             qPrintable(summary->text()));
    QCOMPARE(LinesOf(summary, whole).first, LinesOf(summary, whole).second);
    // The verification's label and its value stay together.
    const QString verification = ReportText(TReportText::Verification, langCode);
    const QString state = VerificationText(TVerification::NotVerified, langCode);
    const QPair<int, int> label = LinesOf(summary, verification);
    const QPair<int, int> value = LinesOf(summary, state);
    QVERIFY(label.first >= 0 && value.first >= 0);
    QCOMPARE(value.first, label.first);
    QCOMPARE(value.second, label.first);
}

void TstGuiDataViewScreens::nightStop_data()
{
    QTest::addColumn<int>("langCode");
    QTest::newRow("1033") << 1033;
    QTest::newRow("2052") << 2052;
    QTest::newRow("1028") << 1028;
}

// The data view of a recording with a twelve-hour gap: its curves break at the gap, which the axis
// marks; the picture goes to docs/screenshots.
void TstGuiDataViewScreens::nightStop()
{
    QFETCH(int, langCode);
    PubShareInfo->LangCode = langCode;
    delete LangIniObj;
    LangIniObj = new TLangIniObj(QStringLiteral(KV615_SOURCE_DIR "/resources/SystemIni/lang/%1.ini").arg(langCode));
    QMainWindow window;
    window.resize(1280, 760);
    TDataChartFrm *frame = nullptr;
    ShowDataView(&window, frame, 0, SettingsLanguage(), ChartSettingsKeptIn(PubShareInfo));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const TAnalyRec r = NightStop(QStringLiteral("STORE-7"));
    QCOMPARE(r.Values.size(), 85 + 61);
    QVERIFY(frame->AddDataSet(r, QStringLiteral("STORE-7_20240306_201500.log")));
    frame->Chart1->replot();
    QCoreApplication::processEvents();
    int breaks = 0;
    for (auto it = frame->Series1->data()->constBegin(); it != frame->Series1->data()->constEnd(); ++it)
        breaks += std::isnan(it->value);
    QCOMPARE(breaks, 1);
    QVERIFY(window.grab().save(QDir(FOutDir).filePath(QStringLiteral("dataview-gap-%1.png").arg(langCode))));
}

QTEST_MAIN(TstGuiDataViewScreens)
#include "tst_gui_dataview_screens.moc"
