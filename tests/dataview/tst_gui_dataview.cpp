// The data view frame offscreen: data sets in the tree, the table, the chart with its check
// boxes and cursor readout, the query, and closing the view.
#include "support/SettingsLanguage.h"
#include "uComPortBasic.h"
#include "uDataChart.h"
#include "uDataRules.h"
#include "uFilter.h"
#include "uKV615Types.h"
#include "uLangIniObj.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uSysFunc.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <qcustomplot.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Times are the day numbers EncodeDateTime returns, so one day is 1.0 and one second is 1/86400.
// Year and month are fixed at January 2024, and the day defaults to the 2nd.
double At(int h, int m, int s, int day = 2)
{
    return EncodeDateTime(2024, 1, day, h, m, s);
}

// A sample as the decoder builds it: raw tenths times 0.1.
TAnalyValueRec Sample(double time, int c, int rh = 0, int hpa = 0, int dp = 0, int f = 0)
{
    // The time is kept as given and each reading is its argument in tenths, so Sample(t, 234)
    // holds 23.4 °C with every other reading 0.
    return {time, c * 0.1, rh * 0.1, hpa * 0.1, dp * 0.1, f * 0.1};
}

// n samples a minute apart from 10:00:00, with values that differ per sample.
TAnalyRec MinuteRecord(const QString &logger, int n, int kind = 2, int day = 2)
{
    TAnalyRec r;
    r.LoggerName = logger;
    r.DeviceKind = kind;
    r.Count = n;
    for (int i = 0; i < n; ++i) {
        // i / 60 carries into the hour, so sample 61 falls at 11:01:00 on the same day.
        const double t = At(10 + i / 60, i % 60, 0, day);
        // Sample i reads 20.0 + 0.1·i °C, 40.0 + 0.2·i %RH, 1010.0 + 0.1·i hPa, 10.0 + 0.1·i dew
        // point and 68.0 + 0.1·i °F. The query tests use the °C value to tell which samples are
        // shown.
        r.Values << Sample(t, 200 + i, 400 + 2 * i, 10100 + i, 100 + i, 680 + i);
    }
    return r;
}

// A download answer as the logger sends it: header, byte count, 12-byte records, byte-sum check.
struct TRawRecord
{
    // Calendar fields with the full year, then three readings in tenths: °C, %RH and hPa.
    int Year, Month, Day, Hour, Minute, Second;
    int TempTenths, RhTenths, HpaTenths;
};

QByteArray DownloadAnswer(const QList<TRawRecord> &records)
{
    QByteArray a;
    // Every answer starts with the same four header bytes; no test varies them.
    a.append(char(0xAB)).append(char(0xCD)).append(char(0)).append(char(0));
    // The byte count covers the 12-byte records plus the 2-byte check sum, so 3 records give 38.
    // It is written low byte first in four bytes.
    const quint32 n = quint32(records.size() * 12 + 2);
    for (int i = 0; i < 4; ++i)
        a.append(char((n >> (8 * i)) & 0xFF));
    for (const TRawRecord &r : records) {
        // Each record is six date bytes (year minus 2000) and three 16-bit readings, low byte
        // first: 6 + 3·2 = 12 bytes. For example, 234 tenths becomes 0xEA 0x00.
        a.append(char(r.Year - 2000)).append(char(r.Month)).append(char(r.Day));
        a.append(char(r.Hour)).append(char(r.Minute)).append(char(r.Second));
        for (int v : {r.TempTenths, r.RhTenths, r.HpaTenths})
            a.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    // The check is the plain sum of every byte before it (header, count and records), kept to its
    // low 16 bits and appended low byte first.
    quint32 sum = 0;
    for (char c : a)
        sum += quint8(c);
    a.append(char(sum & 0xFF)).append(char((sum >> 8) & 0xFF));
    return a;
}

// The grid's cells of one row, as the export reads them.
QStringList GridRow(const TDataChartFrm &frame, int row)
{
    // Grid row 0 is the header, so row 1 holds the first sample and the last row is an empty one.
    // Each cell is the text the table model stores.
    QStringList cells;
    for (int c = 0; c < SampleTableColumns; ++c)
        cells << frame.GridModel->Table().Cell(row, c);
    return cells;
}

} // namespace

// Each test gets a fresh frame from init() and loses it in cleanup(). The shared settings,
// language texts and message presenter are set once for the whole run.
class TstGuiDataView : public QObject
{
    Q_OBJECT

private:
    // Temporary directory used as the application directory of the shared settings object; it is
    // removed together with the test object.
    QTemporaryDir FAppDir;
    // The frame under test. Resetting it destroys the frame, so each test starts from an empty
    // tree, grid and chart.
    std::unique_ptr<TDataChartFrm> FFrame;
    // Every question text the frame puts to the message presenter, in order; the close test
    // compares it.
    QStringList FQuestions;
    // What the presenter answers to each question. The close test treats 1 as OK and 2 as a
    // refusal.
    int FAnswer = 1;

    TDataChartFrm &Frame() { return *FFrame; }
    // The old frame is destroyed before the language code changes, then the new one is built,
    // because the language test reads the header texts right after construction. List panel 0
    // shows the tree. Waiting for exposure gives the chart real pixel geometry for the mouse and
    // layout checks.
    void NewFrame(int langCode = 1033)
    {
        FFrame.reset();
        PubShareInfo->LangCode = langCode;
        FFrame = std::make_unique<TDataChartFrm>(SettingsLanguage());
        FFrame->resize(1200, 700);
        FFrame->ShowListPanel(0);
        FFrame->show();
        QVERIFY(QTest::qWaitForWindowExposed(FFrame.get()));
    }
    // The index order is °C, %RH, hPa, dew point, °F, the same order as the data rows' bool lists.
    // SeriesFor uses this order too, so index 2 pairs chkPha with Series4 and index 3 pairs chkDp
    // with Series3.
    QCheckBox *Box(int i)
    {
        QCheckBox *boxes[] = {Frame().chkC, Frame().chkRh, Frame().chkPha, Frame().chkDp, Frame().ChkF};
        return boxes[i];
    }
    QCPGraph *SeriesFor(int i)
    {
        QCPGraph *series[] = {Frame().Series1, Frame().Series2, Frame().Series4, Frame().Series3, Frame().Series5};
        return series[i];
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void download_isListedUnderItsLoggerWithRowsCurvesAndSubtitle();
    void loggers_getOneNodeEachAndDataSetsAreOwnedCopies();
    void sameName_replacesTheOlderNode();
    void doubleClick_switchesWithoutRecomputingStatistics();
    void doubleClick_onShownNodeLoggerOrRootDoesNothing();
    void seriesVisibility_followsLoggerKind_data();
    void seriesVisibility_followsLoggerKind();
    void selectAll_coversTheCurvesTheLoggerMeasures_data();
    void selectAll_coversTheCurvesTheLoggerMeasures();
    void checkBoxes_selectAllStaysConsistent();
    void cursorReadout_givesTheRowValues_data();
    void cursorReadout_givesTheRowValues();
    void cursorReadout_refreshHidesTheLabel();
    void query_showsExactlyTheSamplesInRange_data();
    void query_showsExactlyTheSamplesInRange();
    void query_prefillAndCancel();
    void query_boundsAreWholeSeconds_data();
    void query_boundsAreWholeSeconds();
    void kind2_curvesSwitchedOffStayOffOnRefill_data();
    void kind2_curvesSwitchedOffStayOffOnRefill();
    void query_withoutDataSetOnlySetsTheFilter();
    void query_realDialogAcceptsThroughItsButton();
    void query_typingIntoAFieldReplacesIt_data();
    void query_typingIntoAFieldReplacesIt();
    void query_dropsTheOldCursorReadout();
    void close_asksFirstAndClosesOnlyOnOk();
    void tableModel_passesTheModelTester();
    void tableHeaderAndHints_byLanguage_data();
    void tableHeaderAndHints_byLanguage();
    void fill_showsItsNoticesAndClosesThem();
    void fill_faultySampleKeepsEarlierRowsAndReports();
    void emptyDataSet_isAddedWithoutFailing();
    void lookups_nameLoadedAndSampleInMinute();
    void layout_listPanelAndSplitterWidth();
    void zoom_rectangleAndRightButtonLeaveTheChartUnzoomed();
    void showDataView_createsOnceInsideTheMainWindow();
    void gaps_breakTheCurvesAndAreMarked_data();
    void gaps_breakTheCurvesAndAreMarked();
};

void TstGuiDataView::initTestCase()
{
    QVERIFY(FAppDir.isValid());
    // The shared settings must exist before any frame is built, since NewFrame writes its
    // LangCode.
    PubShareInfo = new TPubShareInfo(FAppDir.path() + QLatin1Char('/'));
    LangIniObj = new TLangIniObj(QString());
    LangIniObj->ReadFromIniText(QByteArray()); // every text at its default
    // Questions never open a real box: the presenter records the text and returns FAnswer, so a
    // test can choose OK or refusal. The bool argument is ignored.
    SetMessagePresenter([this](const QString &text, bool) {
        FQuestions << text;
        return FAnswer;
    });
}

void TstGuiDataView::cleanupTestCase()
{
    // The frame goes first, while the globals it was built with still exist. The presenter is
    // cleared before those globals are deleted.
    FFrame.reset();
    SetMessagePresenter({});
    delete LangIniObj;
    LangIniObj = nullptr;
    delete PubShareInfo;
    PubShareInfo = nullptr;
}

void TstGuiDataView::init()
{
    // Resetting the answer to 1 and emptying the question log keeps one test's close prompts out
    // of the next.
    FQuestions.clear();
    FAnswer = 1;
    NewFrame();
}

void TstGuiDataView::cleanup()
{
    FFrame.reset();
}

void TstGuiDataView::download_isListedUnderItsLoggerWithRowsCurvesAndSubtitle()
{
    // What the scheduler hands over after a download: DownData of the protocol object.
    TComPortCmd cmd;
    // The user name becomes the logger name and the text of the logger's tree node.
    cmd.Info.UserName = QStringLiteral("A");
    // Three records a minute apart from 09:05:03, with 23.4..23.6 °C, 45.6..45.8 %RH and
    // 1013.2..1013.4 hPa, all in tenths.
    cmd.RecvText = BytesToHexText(DownloadAnswer({{2024, 1, 2, 9, 5, 3, 234, 456, 10132},
                                                  {2024, 1, 2, 9, 6, 3, 235, 457, 10133},
                                                  {2024, 1, 2, 9, 7, 3, 236, 458, 10134}}));
    // The hex text is parsed back into the answer and then decoded with 2, the device kind the
    // record then carries, as rec.DeviceKind shows below.
    QVERIFY(cmd.ParseDownload());
    cmd.DecodeRecords(2);
    QCOMPARE(cmd.DownData.Values.size(), 3);

    // The name is taken from the clock while adding, so the check accepts either side of a second
    // boundary.
    const QDateTime before = QDateTime::currentDateTime();
    QVERIFY(Frame().AddDataSet(cmd.DownData));
    const QDateTime after = QDateTime::currentDateTime();

    // Named after the logger and the time of adding, under the logger's node below the root.
    const QString name = Frame().CurrentName;
    QVERIFY2(name == DataSetNameFor(QStringLiteral("A"), before) || name == DataSetNameFor(QStringLiteral("A"), after),
             qPrintable(name));
    // A single bold root, named from the default texts, holds one non-bold node per logger.
    QTreeWidgetItem *root = Frame().tv1->topLevelItem(0);
    QCOMPARE(Frame().tv1->topLevelItemCount(), 1);
    QCOMPARE(root->text(0), QStringLiteral("Log Files"));
    QVERIFY(root->font(0).bold());
    QCOMPARE(root->childCount(), 1);
    QTreeWidgetItem *logger = root->child(0);
    QCOMPARE(logger->text(0), QStringLiteral("A"));
    QVERIFY(!logger->font(0).bold());
    QCOMPARE(logger->childCount(), 1);
    auto *node = dynamic_cast<TDataSetNode *>(logger->child(0));
    QVERIFY(node);
    QCOMPARE(node->text(0), name);
    QCOMPARE(Frame().CurrentNode, node);
    QCOMPARE(Frame().tv1->currentItem(), node);
    // Adding also makes the new node current and expands its logger and the root.
    QVERIFY(logger->isExpanded() && root->isExpanded());

    // The node's own record: the samples, with statistics of the shown samples.
    const TAnalyRec &rec = node->Record;
    QCOMPARE(rec.LoggerName, QStringLiteral("A"));
    QCOMPARE(rec.DataSetName, name);
    QCOMPARE(rec.DeviceKind, 2);
    QCOMPARE(rec.Count, 3);
    QCOMPARE(rec.MaxC, 23.6);
    QCOMPARE(rec.MinC, 23.4);
    QCOMPARE(rec.AvgC, 23.5);
    QCOMPARE(rec.StartTime, At(9, 5, 3));
    QCOMPARE(rec.EndTime, At(9, 7, 3));
    QCOMPARE(Frame().ShownStart, At(9, 5, 3));
    QCOMPARE(Frame().ShownEnd, At(9, 7, 3));

    // Rows: header, three samples, the final empty row.
    QCOMPARE(Frame().GridRowCount(), 5);
    QCOMPARE(Frame().GridModel->rowCount(), 4);
    // The row number is right-aligned in three characters. 23.4 °C becomes 23.4 × 1.8 + 32 =
    // 74.12, shown as 74.1 °F. The dew point is computed, so it is compared through the same
    // one-decimal formatting.
    QCOMPARE(GridRow(Frame(), 1), (QStringList{"  1", "2024-01-02 09:05:03", "23.4", "45.6", "1013.2",
                                               FormatOneDecimal(rec.Values[0].DewPoint), "74.1"}));
    QCOMPARE(GridRow(Frame(), 3).first(), QStringLiteral("  3"));
    QCOMPARE(GridRow(Frame(), 4), QStringList(7, QString()));
    // Model row 0 is grid row 1, so this is the first sample's °C cell.
    QCOMPARE(Frame().GridModel->data(Frame().GridModel->index(0, 2)).toString(), QStringLiteral("23.4"));

    // Five curves over the sample index.
    const QList<QPair<QCPGraph *, double>> firstPoints = {{Frame().Series1, 23.4},
                                                          {Frame().Series2, 45.6},
                                                          {Frame().Series3, rec.Values[0].DewPoint},
                                                          {Frame().Series4, 1013.2},
                                                          {Frame().Series5, 74.1}};
    for (const auto &[series, y] : firstPoints) {
        QCOMPARE(series->dataCount(), 3);
        QCOMPARE(series->data()->at(0)->key, 0.0);
        QCOMPARE(series->data()->at(2)->key, 2.0);
        QCOMPARE(series->data()->at(0)->value, y);
    }
    // Pressure alone is drawn against the right value axis.
    QCOMPARE(Frame().Series4->valueAxis(), Frame().Chart1->yAxis2);
    QCOMPARE(Frame().Series1->pen().color(), QColor(255, 0, 0));
    QCOMPARE(Frame().Series5->pen().color(), QColor(43, 64, 107));
    QCOMPARE(Frame().Series1->pen().width(), 2);
    QCOMPARE(Frame().Chart1->xAxis->range().lower, 0.0);
    QCOMPARE(Frame().Chart1->xAxis->range().upper, 2.0);
    QCOMPARE(Frame().Shown.SampleTimes.size(), 3);
    // The shown samples are also kept as integer tenths of °C.
    QCOMPARE(Frame().Shown.TenthsC, (QList<int32_t>{234, 235, 236}));

    // Title and subtitle.
    QCOMPARE(Frame().TitleText(), QStringLiteral("A Analysis report(") + name + QLatin1Char(')'));
    // The subtitle lines are joined by CRLF: first the count and span line, then the statistics
    // lines, temperature first.
    const QStringList lines = Frame().SubtitleText().split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0], QStringLiteral("Total logs:3, Begin:2024-01-02 09:05:03 , End: 2024-01-02 09:07:03"));
    // Each English statistics line pads its label to 30 characters and max, min and average to 20
    // each. The value is right-aligned after the colon, so 23.6 has three blanks before it and 0.0
    // has four.
    QCOMPARE(lines[1], FixedWidthText(QStringLiteral("Temperature(\u2103)"), 30) +
                           FixedWidthText(QStringLiteral("MaxValue:   23.6"), 20) +
                           FixedWidthText(QStringLiteral("MinValue:   23.4"), 20) +
                           FixedWidthText(QStringLiteral("AverageValue:   23.5"), 20));

    // The bottom labels carry the time and date of the sample at the tick.
    QVector<double> ticks;
    QVector<QString> labels;
    // The ticker is asked directly for its labels over keys 0..2, so the check does not depend on
    // painting.
    Frame().Chart1->xAxis->ticker()->generate(QCPRange(0, 2), QLocale(), QLatin1Char('g'), 6, ticks, nullptr, &labels);
    const qsizetype at0 = ticks.indexOf(0.0);
    QVERIFY(at0 >= 0);
    // Key 0 is sample 0, so its label is that sample's time above its date.
    QCOMPARE(labels[at0], QStringLiteral("09:05:03\n2024-01-02"));
}

void TstGuiDataView::loggers_getOneNodeEachAndDataSetsAreOwnedCopies()
{
    // The caller keeps a so the copy check below can change it afterwards.
    TAnalyRec a = MinuteRecord(QStringLiteral("ROOM1"), 3);
    Frame().AddDataSet(a, QStringLiteral("ROOM1_1.log"));
    Frame().AddDataSet(MinuteRecord(QStringLiteral("ROOM2"), 4), QStringLiteral("ROOM2_1.log"));
    Frame().AddDataSet(MinuteRecord(QStringLiteral("ROOM1"), 5), QStringLiteral("ROOM1_2.log"));

    // Logger nodes follow first appearance, and the third data set reuses ROOM1's node.
    QTreeWidgetItem *root = Frame().RootNode;
    QCOMPARE(root->childCount(), 2);
    QCOMPARE(root->child(0)->text(0), QStringLiteral("ROOM1"));
    QCOMPARE(root->child(1)->text(0), QStringLiteral("ROOM2"));
    QCOMPARE(root->child(0)->childCount(), 2);
    QCOMPARE(root->child(0)->child(1)->text(0), QStringLiteral("ROOM1_2.log"));
    QCOMPARE(root->child(1)->childCount(), 1);
    // The grid shows the last added set: 5 samples + header + empty row = 7.
    QCOMPARE(Frame().GridRowCount(), 7);

    // Changing the caller's record afterwards does not reach the data set in the tree.
    a.Values[0].TempC = 99.9;
    auto *first = dynamic_cast<TDataSetNode *>(root->child(0)->child(0));
    QVERIFY(first);
    // Sample 0 was built from 200 tenths, so the tree's copy still reads 20.0 °C.
    QCOMPARE(first->Record.Values[0].TempC, 20.0);

    // A long logger name names the node whole but is cut to 10 characters in the record.
    Frame().AddDataSet(MinuteRecord(QStringLiteral("WAREHOUSE-NORTH"), 2));
    QCOMPARE(Frame().CurrentNode->parent()->text(0), QStringLiteral("WAREHOUSE-NORTH"));
    QCOMPARE(Frame().CurrentNode->Record.LoggerName, QStringLiteral("WAREHOUSE-"));
    // The generated name begins with the first 11 characters of the full logger name, followed by
    // the clock's year.
    QVERIFY(Frame().CurrentName.startsWith(QStringLiteral("WAREHOUSE-N20")));
}

void TstGuiDataView::sameName_replacesTheOlderNode()
{
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 3), QStringLiteral("A_20240102_090503.log"));
    Frame().AddDataSet(MinuteRecord(QStringLiteral("B"), 2), QStringLiteral("B_1.log"));
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 6), QStringLiteral("A_20240102_090503.log"));

    // Every tree item with the name is counted, at any depth, to prove the older node was removed
    // rather than kept beside the new one.
    int named = 0;
    for (QTreeWidgetItemIterator it(Frame().tv1); *it; ++it)
        named += (*it)->text(0) == QStringLiteral("A_20240102_090503.log");
    QCOMPARE(named, 1);
    QCOMPARE(Frame().CurrentNode->text(0), QStringLiteral("A_20240102_090503.log"));
    QCOMPARE(Frame().CurrentNode->Record.Values.size(), 6);
    // 6 samples + 2 = 8 rows, so the replacing data set is the one shown.
    QCOMPARE(Frame().GridRowCount(), 8);
    QCOMPARE(FindTreeNode(Frame().tv1, QStringLiteral("A")), Frame().CurrentNode->parent());

    // Replacing the shown data set by one of another logger moves it, and the view follows.
    Frame().AddDataSet(MinuteRecord(QStringLiteral("B"), 2), QStringLiteral("A_20240102_090503.log"));
    QCOMPARE(Frame().CurrentNode->parent()->text(0), QStringLiteral("B"));
    QCOMPARE(Frame().RootNode->child(0)->childCount(), 0);
    QCOMPARE(Frame().GridRowCount(), 4);
}

void TstGuiDataView::doubleClick_switchesWithoutRecomputingStatistics()
{
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 3), QStringLiteral("one.log"));
    auto *one = Frame().CurrentNode;
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 5), QStringLiteral("two.log"));
    QCOMPARE(Frame().GridRowCount(), 7);

    // Statistics stored in the record are shown as they are, not computed again.
    one->Record.MaxC = 99.9;
    one->Record.Count = 42;
    // A filter set by hand must be dropped by the switch, so the whole set is shown.
    Frame().FilterActive = true;

    // A real double-click on the node's row.
    Frame().tv1->setCurrentItem(one);
    const QRect rect = Frame().tv1->visualItemRect(one);
    QTest::mouseClick(Frame().tv1->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(Frame().tv1->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());

    QCOMPARE(Frame().CurrentNode, one);
    QCOMPARE(Frame().CurrentName, QStringLiteral("one.log"));
    QVERIFY(!Frame().FilterActive);
    // 3 samples + 2 = 5 rows, back from two.log's 7.
    QCOMPARE(Frame().GridRowCount(), 5);
    QCOMPARE(Frame().Series1->dataCount(), 3);
    QCOMPARE(one->Record.MaxC, 99.9);
    QCOMPARE(one->Record.Count, 42);
    // The subtitle carries the altered count and maximum, which proves stored statistics are shown
    // as they are.
    QVERIFY(Frame().SubtitleText().startsWith(QStringLiteral("Total logs:42,")));
    QVERIFY(Frame().SubtitleText().contains(QStringLiteral("MaxValue:   99.9")));
    QCOMPARE(Frame().TitleText(), QStringLiteral("A Analysis report(one.log)"));
    QCOMPARE(Frame().ShownStart, one->Record.StartTime);
    QCOMPARE(Frame().ShownEnd, one->Record.EndTime);
}

void TstGuiDataView::doubleClick_onShownNodeLoggerOrRootDoesNothing()
{
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 3), QStringLiteral("one.log"));
    auto *shown = Frame().CurrentNode;
    // A filter in force shows whether a refill ran: a double-click that acts turns it off.
    Frame().FilterActive = true;
    // The shown node itself, its logger node and the root are each tried in turn; none may switch
    // or refill.
    for (QTreeWidgetItem *item : {static_cast<QTreeWidgetItem *>(shown), shown->parent(), Frame().RootNode}) {
        Frame().tv1->setCurrentItem(item);
        // The handler is called directly with the item made current, without mouse events.
        Frame().tv1DblClick();
        QVERIFY2(Frame().FilterActive, qPrintable(item->text(0)));
        QCOMPARE(Frame().CurrentNode, shown);
    }
}

void TstGuiDataView::seriesVisibility_followsLoggerKind_data()
{
    QTest::addColumn<int>("previousKind");
    QTest::addColumn<int>("kind");
    // °C, %RH, hPa, dew point, °F
    QTest::addColumn<QList<bool>>("visible");
    // Whether "select all" ends up ticked. It is true in every row, because each logger kind
    // starts with all of its measured curves shown.
    QTest::addColumn<bool>("selectAll");

    // "Select all" is ticked when every curve the logger measures is shown.
    QTest::newRow("kind 0 shows only degrees C and F")
        << -1 << 0 << QList<bool>{true, false, false, false, true} << true;
    QTest::newRow("kind 1 hides pressure") << -1 << 1 << QList<bool>{true, true, false, true, true} << true;
    QTest::newRow("kind 2 on a fresh view shows all") << -1 << 2 << QList<bool>{true, true, true, true, true} << true;
    // A row with a previous kind adds a data set of that kind first. This shows that curves hidden
    // for it come back for a kind that measures them.
    QTest::newRow("kind 2 after kind 0 shows all five") << 0 << 2 << QList<bool>{true, true, true, true, true} << true;
    QTest::newRow("kind 2 after kind 1 shows pressure again")
        << 1 << 2 << QList<bool>{true, true, true, true, true} << true;
    QTest::newRow("kind 1 after kind 0 shows humidity again")
        << 0 << 1 << QList<bool>{true, true, false, true, true} << true;
    QTest::newRow("kind 0 after kind 2") << 2 << 0 << QList<bool>{true, false, false, false, true} << true;
}

void TstGuiDataView::selectAll_coversTheCurvesTheLoggerMeasures_data()
{
    QTest::addColumn<int>("kind");
    // °C, %RH, hPa, dew point, °F: the curves the logger measures
    QTest::addColumn<QList<bool>>("measured");
    QTest::newRow("kind 0") << 0 << QList<bool>{true, false, false, false, true};
    QTest::newRow("kind 1") << 1 << QList<bool>{true, true, false, true, true};
}

void TstGuiDataView::selectAll_coversTheCurvesTheLoggerMeasures()
{
    QFETCH(int, kind);
    QFETCH(QList<bool>, measured);
    Frame().AddDataSet(MinuteRecord(QStringLiteral("K"), 3, kind), QStringLiteral("k.log"));
    // A fresh data set starts with every measured curve shown, so "select all" starts ticked.
    QVERIFY(Frame().chkSelAll->isChecked());
    // Off hides every curve, on shows the measured ones only.
    QTest::mouseClick(Frame().chkSelAll, Qt::LeftButton);
    for (int i = 0; i < 5; ++i)
        QVERIFY(!SeriesFor(i)->visible());
    QVERIFY(!Frame().chkSelAll->isChecked());
    QTest::mouseClick(Frame().chkSelAll, Qt::LeftButton);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(SeriesFor(i)->visible(), measured[i]);
    QVERIFY(Frame().chkSelAll->isChecked());
    // One measured curve off unticks it; back on ticks it again.
    QTest::mouseClick(Frame().ChkF, Qt::LeftButton);
    QVERIFY(!Frame().chkSelAll->isChecked());
    QTest::mouseClick(Frame().ChkF, Qt::LeftButton);
    QVERIFY(Frame().chkSelAll->isChecked());
    for (int i = 0; i < 5; ++i)
        QCOMPARE(SeriesFor(i)->visible(), measured[i]);
}

void TstGuiDataView::seriesVisibility_followsLoggerKind()
{
    QFETCH(int, previousKind);
    QFETCH(int, kind);
    QFETCH(QList<bool>, visible);
    QFETCH(bool, selectAll);

    // -1 means no earlier data set is added.
    if (previousKind >= 0) {
        Frame().AddDataSet(MinuteRecord(QStringLiteral("P"), 3, previousKind), QStringLiteral("p.log"));
    }
    Frame().AddDataSet(MinuteRecord(QStringLiteral("K"), 3, kind), QStringLiteral("k.log"));
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(SeriesFor(i)->visible(), visible[i]);
        QCOMPARE(Box(i)->isChecked(), visible[i]);
    }
    QCOMPARE(Frame().chkSelAll->isChecked(), selectAll);
}

void TstGuiDataView::checkBoxes_selectAllStaysConsistent()
{
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 3), QStringLiteral("a.log"));
    QVERIFY(Frame().chkSelAll->isChecked());

    // Unchecking any curve unchecks "select all" and hides the curve.
    QTest::mouseClick(Frame().chkRh, Qt::LeftButton);
    QVERIFY(!Frame().chkRh->isChecked());
    QVERIFY(!Frame().Series2->visible());
    QVERIFY(!Frame().chkSelAll->isChecked());

    // Checking the last unchecked one checks it again.
    QTest::mouseClick(Frame().chkRh, Qt::LeftButton);
    QVERIFY(Frame().Series2->visible());
    QVERIFY(Frame().chkSelAll->isChecked());

    // "Select all" off hides everything, on shows everything.
    QTest::mouseClick(Frame().chkSelAll, Qt::LeftButton);
    for (int i = 0; i < 5; ++i) {
        QVERIFY(!Box(i)->isChecked());
        QVERIFY(!SeriesFor(i)->visible());
    }
    QTest::mouseClick(Frame().chkSelAll, Qt::LeftButton);
    for (int i = 0; i < 5; ++i) {
        QVERIFY(Box(i)->isChecked());
        QVERIFY(SeriesFor(i)->visible());
    }
    QVERIFY(Frame().chkSelAll->isChecked());

    // Setting a box by program runs the same handling as a click.
    Frame().chkPha->setChecked(false);
    QVERIFY(!Frame().Series4->visible());
    QVERIFY(!Frame().chkSelAll->isChecked());
    Frame().chkPha->setChecked(true);
    QVERIFY(Frame().Series4->visible());
    QVERIFY(Frame().chkSelAll->isChecked());

    // Each box drives its own series (tags 1..5: °C, %RH, dew point, hPa, °F).
    const QList<QPair<QCheckBox *, QCPGraph *>> pairs = {{Frame().chkC, Frame().Series1},
                                                         {Frame().chkRh, Frame().Series2},
                                                         {Frame().chkDp, Frame().Series3},
                                                         {Frame().chkPha, Frame().Series4},
                                                         {Frame().ChkF, Frame().Series5}};
    // One box at a time is unchecked and its series alone must hide. It is checked again before
    // the next box, so all the others stay visible.
    for (int i = 0; i < pairs.size(); ++i) {
        // The Tag property numbers the boxes 1..5 in this list's order.
        QCOMPARE(pairs[i].first->property("Tag").toInt(), i + 1);
        pairs[i].first->setChecked(false);
        for (int j = 0; j < pairs.size(); ++j)
            QCOMPARE(pairs[j].second->visible(), j != i);
        pairs[i].first->setChecked(true);
    }
}

void TstGuiDataView::cursorReadout_givesTheRowValues_data()
{
    // hideHumidity drops %RH from the readout. Width 800 leaves no room for the label above the
    // plot, so it moves inside.
    QTest::addColumn<bool>("hideHumidity");
    QTest::addColumn<int>("width");
    QTest::newRow("all curves") << false << 1200;
    QTest::newRow("humidity hidden") << true << 1200;
    QTest::newRow("narrow chart") << false << 800;
}

void TstGuiDataView::cursorReadout_givesTheRowValues()
{
    QFETCH(bool, hideHumidity);
    QFETCH(int, width);
    // The resize is processed before the data set is added, so the chart lays out at the tested
    // width.
    Frame().resize(width, 700);
    QApplication::processEvents();
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 10), QStringLiteral("a.log"));
    if (hideHumidity)
        Frame().chkRh->setChecked(false);
    // A replot sets the axis pixel mapping that coordToPixel and the cursor snapping read.
    Frame().Chart1->replot();
    QSignalSpy readout(&Frame(), &TDataChartFrm::cursorReadout);

    // Move the mouse over sample 4 (grid row 5), a little off its exact pixel: the line snaps.
    QCPAxis *x = Frame().Chart1->xAxis;
    // The pixel of sample 4 plus 30% of the way to sample 5, rounded. It is off the point but
    // nearer 4 than 5, so the cursor must snap to 4.
    const int px = int(std::lround(x->coordToPixel(4.0) + 0.3 * (x->coordToPixel(5.0) - x->coordToPixel(4.0))));
    const int py = Frame().Chart1->axisRect()->center().y();
    QTest::mouseMove(Frame().Chart1, QPoint(px, py));
    // QTRY waits for the move to be delivered; one snap gives exactly one signal.
    QTRY_COMPARE(readout.count(), 1);

    // Grid row 5 is sample index 4: 20.4 °C, 40.8 %RH, 1010.4 hPa, 10.4 dew point, 68.4 °F.
    const QStringList row = GridRow(Frame(), 5);
    const QString c = row[2] + QStringLiteral("\u00B0C");
    const QString rh = hideHumidity ? QString() : row[3] + QStringLiteral("%RH");
    const QString hpa = row[4] + QStringLiteral("hPa");
    const QString dp = row[5] + QStringLiteral("Dp");
    const QString f = row[6] + QStringLiteral("\u00B0F");
    // The signal's first argument is the date text and its second the joined values.
    QCOMPARE(readout[0][0].toString(), row[1]);
    // The values are told apart by two blanks; a hidden curve leaves no gap of its own.
    QStringList values{c};
    if (!hideHumidity)
        values << rh;
    values << hpa << dp << f;
    QCOMPARE(readout[0][1].toString(), values.join(QStringLiteral("  ")));
    QCOMPARE(Frame().CursorIndex, 4);
    QCOMPARE(Frame().CursorTool->point1->coords().x(), 4.0);
    QVERIFY(Frame().CursorTool->visible());

    // The floating label: the date, then one line per checked curve; 10 px right of the plot's
    // left edge, its bottom 8 px above the plot's top edge where the statistics leave room beside
    // it, else inside the plot's top-left corner, never over the statistics.
    QLabel *tip = Frame().TipLabel;
    QVERIFY(tip->isVisible());
    QStringList lines{row[1], c};
    if (!hideHumidity)
        lines << rh;
    lines << hpa << dp << f;
    QCOMPARE(tip->text(), lines.join(QLatin1Char('\n')));
    const QRect plot = Frame().Chart1->axisRect()->rect();
    QCOMPARE(tip->x(), plot.left() + 10);
    // At 1200 px the label ends 8 px above the plot. At 800 px it sits 8 px inside the plot's top
    // and must not overlap the subtitle.
    if (width >= 1200) {
        QCOMPARE(tip->y() + tip->height(), plot.top() - 8);
    } else {
        QCOMPARE(tip->y(), plot.top() + 8);
        QVERIFY(!tip->geometry().intersects(Frame().SubtitleRect()));
    }

    // Moving within the same point does not snap again; the next point does.
    QTest::mouseMove(Frame().Chart1, QPoint(px + 1, py));
    QCOMPARE(readout.count(), 1);
    // Sample 9 is grid row 10.
    QTest::mouseMove(Frame().Chart1, QPoint(int(x->coordToPixel(9.0)), py));
    QTRY_COMPARE(readout.count(), 2);
    QCOMPARE(readout[1][0].toString(), GridRow(Frame(), 10)[1]);

    // A point index outside the curve leaves "0.0" as the data text.
    Frame().CursorSnapChange(10);
    QCOMPARE(readout.last()[1].toString(), QStringLiteral("0.0"));
}

void TstGuiDataView::cursorReadout_refreshHidesTheLabel()
{
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 4), QStringLiteral("a.log"));
    Frame().Chart1->replot();
    // Snapping directly to index 2 shows the label without any mouse events.
    Frame().CursorSnapChange(2);
    QVERIFY(Frame().TipLabel->isVisible());
    QTest::mouseClick(Frame().btnRefesh, Qt::LeftButton);
    QVERIFY(!Frame().TipLabel->isVisible());
    // The refresh also moves the label back to the origin.
    QCOMPARE(Frame().TipLabel->pos(), QPoint(0, 0));
    // With no points the readout does nothing.
    Frame().AddDataSet(TAnalyRec(), QStringLiteral("empty.log"));
    QSignalSpy readout(&Frame(), &TDataChartFrm::cursorReadout);
    Frame().CursorSnapChange(0);
    QCOMPARE(readout.count(), 0);
}

void TstGuiDataView::query_showsExactlyTheSamplesInRange_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("firstIndex");

    // With 11 samples at 10:00..10:10, both bounds are inclusive. 10:02..10:05 keeps indices 2..5
    // (4 rows); 10:02:01..10:04:59 keeps only 10:03 and 10:04, from index 3. firstIndex -1 marks
    // no rows.
    QTest::newRow("10:02 to 10:05 keeps both ends") << At(10, 2, 0) << At(10, 5, 0) << 4 << 2;
    QTest::newRow("a second short of each end") << At(10, 2, 1) << At(10, 4, 59) << 2 << 3;
    QTest::newRow("whole span") << At(10, 0, 0) << At(10, 10, 0) << 11 << 0;
    QTest::newRow("start after end shows nothing") << At(10, 5, 0) << At(10, 2, 0) << 0 << -1;
    QTest::newRow("range outside the data") << At(11, 0, 0) << At(12, 0, 0) << 0 << -1;
}

void TstGuiDataView::query_showsExactlyTheSamplesInRange()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, rows);
    QFETCH(int, firstIndex);

    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 11), QStringLiteral("a.log")); // 10:00 .. 10:10
    // A copy taken before the query, used to show that the empty case keeps the earlier start and
    // end.
    const TAnalyRec before = *Frame().CurrentRecord();
    TDataChartFrm *frame = FFrame.get();
    QWidget host;
    // The callback replaces running the dialog: it sets the range and reports acceptance, so no
    // modal loop runs.
    actQueryExecute(&host, frame, SettingsLanguage(), [&](TFilterFrm &dialog) {
        dialog.SetRange(from, to);
        return int(QDialog::Accepted);
    });
    // The query must neither recreate nor drop the frame it was given.
    QCOMPARE(frame, FFrame.get());
    // After a query the grid panel is shown in place of the tree.
    QVERIFY(Frame().StringGrid1->isVisibleTo(&Frame()));
    QVERIFY(!Frame().tv1->isVisibleTo(&Frame()));
    QVERIFY(Frame().FilterActive);
    QCOMPARE(Frame().FilterStart, from);
    QCOMPARE(Frame().FilterEnd, to);

    const TAnalyRec &rec = *Frame().CurrentRecord();
    // Grid rows are the shown samples plus the header and the empty row.
    QCOMPARE(Frame().GridRowCount(), rows + 2);
    QCOMPARE(Frame().Series1->dataCount(), rows);
    QCOMPARE(Frame().Shown.SampleTimes.size(), rows);
    QCOMPARE(rec.Count, rows);
    QCOMPARE(rec.Values.size(), 11); // the data set keeps all its samples
    QVERIFY(Frame().SubtitleText().startsWith(QStringLiteral("Total logs:%1,").arg(rows)));
    if (rows > 0) {
        // Sample i has °C 20.0 + i/10: the statistics cover exactly the shown ones.
        const int last = firstIndex + rows - 1;
        // For 10:02..10:05, firstIndex is 2 and last is 5, so MinC = (200+2)/10 = 20.2 and MaxC =
        // 20.5. The x axis starts at key 2, since a key stays the sample's index in the whole set.
        QCOMPARE(Frame().Series1->data()->at(0)->key, double(firstIndex));
        // Row numbers restart at 1 for the first shown sample.
        QCOMPARE(GridRow(Frame(), 1)[0], QStringLiteral("  1"));
        QCOMPARE(GridRow(Frame(), 1)[1], FormatDateTimeText(rec.Values[firstIndex].Time));
        QCOMPARE(rec.MinC, (200 + firstIndex) / 10.0);
        QCOMPARE(rec.MaxC, (200 + last) / 10.0);
        QCOMPARE(rec.StartTime, rec.Values[firstIndex].Time);
        QCOMPARE(rec.EndTime, rec.Values[last].Time);
        QCOMPARE(Frame().Chart1->xAxis->range().lower, double(firstIndex));
    } else {
        // Nothing shown: zeros, and the times of the last computation stay.
        QCOMPARE(GridRow(Frame(), 1), QStringList(7, QString()));
        for (double v : {rec.MaxC, rec.MinC, rec.AvgC, rec.MaxRH, rec.MinRH, rec.AvgRH, rec.MaxHPa, rec.MinHPa,
                         rec.AvgHPa, rec.MaxDP, rec.MinDP, rec.AvgDP, rec.MaxF, rec.MinF, rec.AvgF})
            QCOMPARE(v, 0.0);
        QCOMPARE(rec.StartTime, before.StartTime);
        QCOMPARE(rec.EndTime, before.EndTime);
        QVERIFY(
            Frame().SubtitleText().contains(QStringLiteral("Begin:2024-01-02 10:00:00 , End: 2024-01-02 10:10:00")));
        // The zero maximum is right-aligned, so four blanks precede 0.0 where 23.6 had three.
        QVERIFY(Frame().SubtitleText().contains(QStringLiteral("MaxValue:    0.0")));
    }
}

void TstGuiDataView::query_boundsAreWholeSeconds_data()
{
    QTest::addColumn<int>("startMs"); // what an edit filled from the clock keeps unseen
    QTest::addColumn<int>("endMs");
    // Milliseconds on either bound are dropped, so 10:02:00.640 still admits the 10:02:00 sample;
    // had they been kept, that sample would fall before the start.
    QTest::newRow("start with 640 ms") << 640 << 0;
    QTest::newRow("end with 300 ms") << 0 << 300;
    QTest::newRow("both") << 999 << 1;
}

void TstGuiDataView::query_boundsAreWholeSeconds()
{
    QFETCH(int, startMs);
    QFETCH(int, endMs);
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 11), QStringLiteral("a.log")); // 10:00 .. 10:10
    TDataChartFrm *frame = FFrame.get();
    QWidget host;
    actQueryExecute(&host, frame, SettingsLanguage(), [&](TFilterFrm &dialog) {
        // The user typed 10:02:00 and 10:05:00 over times that came with milliseconds.
        const QDate day = DateTimeToQDateTime(At(10, 0, 0)).date();
        dialog.dtp1->setDateTime(QDateTime(day, QTime(10, 2, 0, startMs), Qt::UTC));
        dialog.dtp2->setDateTime(QDateTime(day, QTime(10, 5, 0, endMs), Qt::UTC));
        return int(QDialog::Accepted);
    });
    QCOMPARE(Frame().FilterStart, At(10, 2, 0));
    QCOMPARE(Frame().FilterEnd, At(10, 5, 0));
    QCOMPARE(Frame().GridRowCount(), 4 + 2); // 10:02, 10:03, 10:04, 10:05
    QCOMPARE(GridRow(Frame(), 1)[1], FormatDateTimeText(At(10, 2, 0)));
}

void TstGuiDataView::kind2_curvesSwitchedOffStayOffOnRefill_data()
{
    QTest::addColumn<QString>("refill");
    QTest::newRow("double-click on its node") << "doubleclick";
    QTest::newRow("a query") << "query";
}

void TstGuiDataView::kind2_curvesSwitchedOffStayOffOnRefill()
{
    QFETCH(QString, refill);
    // Two kind-2 sets of 5 samples under one logger. The curves are switched off while two.log is
    // shown.
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 5, 2), QStringLiteral("one.log"));
    auto *one = Frame().CurrentNode;
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 5, 2), QStringLiteral("two.log"));
    // These clicks turn off hPa (Series4) and dew point (Series3).
    QTest::mouseClick(Frame().chkPha, Qt::LeftButton);
    QTest::mouseClick(Frame().chkDp, Qt::LeftButton);
    QVERIFY(!Frame().Series4->visible() && !Frame().Series3->visible());
    if (refill == QLatin1String("doubleclick")) {
        Frame().tv1->setCurrentItem(one);
        Frame().tv1DblClick();
        QCOMPARE(Frame().CurrentNode, one);
    } else {
        // Setting the bounds and calling ApplyQuery runs the query without the dialog;
        // 10:01..10:03 keeps three samples.
        Frame().FilterStart = At(10, 1, 0);
        Frame().FilterEnd = At(10, 3, 0);
        Frame().ApplyQuery();
        QCOMPARE(Frame().GridRowCount(), 3 + 2);
    }
    QVERIFY(!Frame().Series4->visible());
    QVERIFY(!Frame().Series3->visible());
    QVERIFY(!Frame().chkPha->isChecked() && !Frame().chkDp->isChecked());
    QVERIFY(Frame().Series1->visible() && Frame().Series2->visible() && Frame().Series5->visible());
    // Two measured curves are still off, so "select all" stays unticked after the refill.
    QVERIFY(!Frame().chkSelAll->isChecked());
}

void TstGuiDataView::query_prefillAndCancel()
{
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 11), QStringLiteral("a.log"));
    TDataChartFrm *frame = FFrame.get();
    QWidget host;

    // The first query offers the whole data set; it narrows to 3 samples.
    double offeredStart = 0, offeredEnd = 0;
    actQueryExecute(&host, frame, SettingsLanguage(), [&](TFilterFrm &dialog) {
        offeredStart = dialog.RangeStart();
        offeredEnd = dialog.RangeEnd();
        dialog.SetRange(At(10, 3, 0), At(10, 5, 0));
        return int(QDialog::Accepted);
    });
    // The offer is the first and last sample times of the data set.
    QCOMPARE(offeredStart, At(10, 0, 0));
    QCOMPARE(offeredEnd, At(10, 10, 0));
    // 10:03, 10:04 and 10:05: 3 samples + 2 rows.
    QCOMPARE(Frame().GridRowCount(), 5);

    // A second query offers the whole data set again, not the previous bounds; accepting the
    // offer unchanged shows every sample (the bounds meet the first and last exactly).
    actQueryExecute(&host, frame, SettingsLanguage(), [&](TFilterFrm &dialog) {
        offeredStart = dialog.RangeStart();
        offeredEnd = dialog.RangeEnd();
        return int(QDialog::Accepted);
    });
    QCOMPARE(offeredStart, At(10, 0, 0));
    QCOMPARE(offeredEnd, At(10, 10, 0));
    // 11 samples + 2 = 13 rows.
    QCOMPARE(Frame().GridRowCount(), 13);

    // Narrow to one sample: the next dialog offers the last day instead.
    actQueryExecute(&host, frame, SettingsLanguage(), [&](TFilterFrm &dialog) {
        dialog.SetRange(At(10, 4, 0), At(10, 4, 0));
        return int(QDialog::Accepted);
    });
    // One sample + 2 = 3 rows.
    QCOMPARE(Frame().GridRowCount(), 3);
    // The clock is read before the dialog, to check an offer built from the current time.
    const double now = NowDateTime();
    actQueryExecute(&host, frame, SettingsLanguage(), [&](TFilterFrm &dialog) {
        offeredStart = dialog.RangeStart();
        offeredEnd = dialog.RangeEnd();
        return int(QDialog::Rejected);
    });
    // In day units, 5/86400 allows five seconds on the end, and the start must lie one day (1.0)
    // before it within a second.
    QVERIFY(std::abs(offeredEnd - now) < 5.0 / 86400);
    QVERIFY(std::abs(offeredEnd - offeredStart - 1.0) < 1.0 / 86400);

    // Cancelled: the filtered view stays on screen, the filter is off for the next fill.
    QVERIFY(!Frame().FilterActive);
    QCOMPARE(Frame().GridRowCount(), 3);
    // A plain refill after the cancel shows the whole set again in 13 rows, since the filter is
    // off.
    Frame().FillDataSet(*Frame().CurrentRecord());
    QCOMPARE(Frame().GridRowCount(), 13);
}

void TstGuiDataView::query_withoutDataSetOnlySetsTheFilter()
{
    TDataChartFrm *frame = FFrame.get();
    QWidget host;
    // No data set is shown, so the query only stores the bounds.
    actQueryExecute(&host, frame, SettingsLanguage(), [&](TFilterFrm &dialog) {
        dialog.SetRange(At(10, 3, 0), At(10, 5, 0));
        return int(QDialog::Accepted);
    });
    QVERIFY(Frame().FilterActive);
    // Only the header and the empty row.
    QCOMPARE(Frame().GridRowCount(), 2);
    // The next data set is still shown whole.
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 11), QStringLiteral("a.log"));
    QVERIFY(!Frame().FilterActive);
    QCOMPARE(Frame().GridRowCount(), 13);
}

void TstGuiDataView::query_realDialogAcceptsThroughItsButton()
{
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 11), QStringLiteral("a.log"));
    TDataChartFrm *frame = FFrame.get();
    QWidget host;
    QString caption, filterText, startLabel;
    QSize size;
    // The dialog runs modally: edit it and press its filter button once it is up.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<TFilterFrm *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        caption = dialog->windowTitle();
        filterText = dialog->btnFilter->text();
        startLabel = dialog->Label1->text();
        size = dialog->size();
        // Only the start changes, to 10:06. The end keeps the offered 10:10, so 5 samples are
        // shown.
        dialog->dtp1->setDateTime(QDateTime(QDate(2024, 1, 2), QTime(10, 6, 0), Qt::UTC));
        QTest::mouseClick(dialog->btnFilter, Qt::LeftButton);
    });
    // Without a callback the real dialog runs modally until its button closes it.
    actQueryExecute(&host, frame, SettingsLanguage());
    QCOMPARE(caption, QStringLiteral("Filter..."));
    QCOMPARE(filterText, QStringLiteral("Filter"));
    QCOMPARE(startLabel, QStringLiteral("Start DateTime"));
    QCOMPARE(size, QSize(362, 224));
    QVERIFY(Frame().FilterActive);
    QCOMPARE(Frame().GridRowCount(), 5 + 2); // 10:06 .. 10:10
}

void TstGuiDataView::query_typingIntoAFieldReplacesIt_data()
{
    // The edit starts at 2024-01-02 10:00:00; the user clicks at a character and types.
    QTest::addColumn<int>("clickAt"); // character position in "2024-01-02 10:00:00"
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown"); // after Tab leaves the field

    // In "2024-01-02 10:00:00" the digits sit at month 5–6, day 8–9, hour 11–12, minute 14–15 and
    // second 17–18. A click before, between or after the day's digits selects the same field.
    QTest::newRow("day, click before its digits") << 8 << "11"
                                                  << "2024-01-11 10:00:00";
    QTest::newRow("day, click between its digits") << 9 << "11"
                                                   << "2024-01-11 10:00:00";
    QTest::newRow("day, click after its digits") << 10 << "11"
                                                 << "2024-01-11 10:00:00";
    // A single digit followed by Tab gives day 7, shown padded as 07.
    QTest::newRow("one digit of a day") << 9 << "7"
                                        << "2024-01-07 10:00:00";
    QTest::newRow("month") << 6 << "11"
                           << "2024-11-02 10:00:00";
    QTest::newRow("hour") << 12 << "11"
                          << "2024-01-02 11:00:00";
    QTest::newRow("hour, click before its digits") << 11 << "23"
                                                   << "2024-01-02 23:00:00";
    QTest::newRow("minute") << 15 << "45"
                            << "2024-01-02 10:45:00";
    QTest::newRow("second") << 18 << "59"
                            << "2024-01-02 10:00:59";
    // Clicking in the year and typing a whole stamp fills every field in turn.
    QTest::newRow("whole date and time, digits only") << 1 << "20231224183015"
                                                      << "2023-12-24 18:30:15";
    QTest::newRow("whole date and time with separators") << 1 << "2023-12-24 18:30:15"
                                                         << "2023-12-24 18:30:15";
    QTest::newRow("an hour with its minutes") << 12 << "07:05"
                                              << "2024-01-02 07:05:00";
}

void TstGuiDataView::query_typingIntoAFieldReplacesIt()
{
    QFETCH(int, clickAt);
    QFETCH(QString, keys);
    QFETCH(QString, shown);

    // A dialog built on its own, shown and activated so that key events reach it.
    TFilterFrm dialog(SettingsLanguage());
    dialog.SetRange(At(10, 0, 0), At(11, 0, 0));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // The line edit inside the date-time edit, whose character positions the click aims at.
    QLineEdit *line = dialog.dtp1->findChild<QLineEdit *>();
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("2024-01-02 10:00:00"));
    // The first point of the line that puts the cursor at the character.
    int x = 0;
    // Pixels are scanned left to right until the cursor position at that point reaches clickAt;
    // not reaching it within the width fails the test.
    while (x < line->width() && line->cursorPositionAt(QPoint(x, line->height() / 2)) < clickAt)
        ++x;
    QVERIFY(x < line->width());
    // The click lands one pixel past that point, so the cursor settles at clickAt itself.
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(x + 1, line->height() / 2));
    QCoreApplication::processEvents();
    QTest::keyClicks(dialog.dtp1, keys);
    // Tab leaves the field, so the typed text is committed.
    QTest::keyClick(dialog.dtp1, Qt::Key_Tab);
    QCOMPARE(dialog.dtp1->text(), shown);
    // The expected value is rebuilt from the expected text, so RangeStart must hold exactly the
    // second shown.
    const QDateTime typed = QDateTime::fromString(shown, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QDate d = typed.date();
    const QTime t = typed.time();
    QCOMPARE(dialog.RangeStart(), EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()));
}

void TstGuiDataView::query_dropsTheOldCursorReadout()
{
    // The frame lives in a main window, with two labels receiving the readout as the date and data
    // hints.
    QMainWindow window;
    auto *stadateHint = new QLabel(QStringLiteral("0000-00-00 00:00:00"), &window);
    auto *StaDataHint = new QLabel(QStringLiteral("0.0"), &window);
    TDataChartFrm *frame = nullptr;
    // ShowDataView builds the frame into the window and sets the pointer; panel 0 shows the tree.
    ShowDataView(&window, frame, 0, SettingsLanguage());
    QObject::connect(frame, &TDataChartFrm::cursorReadout, stadateHint, [=](const QString &date, const QString &data) {
        stadateHint->setText(date);
        StaDataHint->setText(data);
    });
    window.resize(1200, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    frame->AddDataSet(MinuteRecord(QStringLiteral("A"), 11), QStringLiteral("a.log"));
    frame->Chart1->replot();
    frame->CursorSnapChange(8); // 10:08, outside the query below
    QVERIFY(frame->TipLabel->isVisible());
    QCOMPARE(stadateHint->text(), FormatDateTimeText(At(10, 8, 0)));
    // Sample 8 reads 20.8 °C first.
    QVERIFY(StaDataHint->text().startsWith(QStringLiteral("20.8")));

    QWidget host;
    actQueryExecute(&host, frame, SettingsLanguage(), [&](TFilterFrm &dialog) {
        dialog.SetRange(At(10, 2, 0), At(10, 5, 0));
        return int(QDialog::Accepted);
    });
    // 10:02..10:05 is 4 samples.
    QCOMPARE(frame->GridRowCount(), 4 + 2);
    // The query hides the label and the cursor line and sets CursorIndex to -1. It sends the empty
    // readout, which puts both labels back to their initial texts.
    QVERIFY(!frame->TipLabel->isVisible());
    QVERIFY(!frame->CursorTool->visible());
    QCOMPARE(frame->CursorIndex, -1);
    QCOMPARE(stadateHint->text(), QStringLiteral("0000-00-00 00:00:00"));
    QCOMPARE(StaDataHint->text(), QStringLiteral("0.0"));
    // The next snap reads the queried samples.
    frame->CursorSnapChange(0);
    QCOMPARE(stadateHint->text(), FormatDateTimeText(At(10, 2, 0)));
}

void TstGuiDataView::close_asksFirstAndClosesOnlyOnOk()
{
    QMainWindow window;
    TDataChartFrm *frame = nullptr;
    ShowDataView(&window, frame, 0, SettingsLanguage());
    QVERIFY(frame);
    frame->AddDataSet(MinuteRecord(QStringLiteral("A"), 3), QStringLiteral("a.log"));
    // QPointer turns null when the frame is deleted, which shows whether closing deleted it.
    QPointer<TDataChartFrm> guard(frame);

    // The close button asks through the main window's handler.
    QObject::connect(frame, &TDataChartFrm::closeRequested, &window, [&frame] { CloseDataView(frame); });
    // 2 is a refusal: the frame stays and the pointer is unchanged.
    FAnswer = 2;
    QTest::mouseClick(frame->btnClose, Qt::LeftButton);
    QCOMPARE(FQuestions, QStringList{QStringLiteral("Close the chart window?")});
    QCOMPARE(frame, guard.data());
    // Deferred deletes are run here, so a pending deleteLater would show up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard);
    QCOMPARE(guard->GridRowCount(), 5);

    // 1 is OK: CloseDataView clears the pointer, and the frame is gone once deferred deletes run.
    FAnswer = 1;
    QTest::mouseClick(frame->btnClose, Qt::LeftButton);
    QCOMPARE(FQuestions.size(), 2);
    QCOMPARE(frame, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard);

    // Nothing to close: no question.
    QVERIFY(!CloseDataView(frame));
    QCOMPARE(FQuestions.size(), 2);

    // The question text in the two Chinese language codes.
    QCOMPARE(CloseDataViewQuestion(2052), QStringLiteral("确定要关闭图表窗口吗？"));
    QCOMPARE(CloseDataViewQuestion(1028), QStringLiteral("確定要關閉圖表視窗嗎？"));
}

void TstGuiDataView::tableModel_passesTheModelTester()
{
    // The tester watches every change from here on: two adds, a one-instant query and a clear.
    QAbstractItemModelTester tester(Frame().GridModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 5), QStringLiteral("a.log"));
    Frame().AddDataSet(MinuteRecord(QStringLiteral("B"), 2), QStringLiteral("b.log"));
    // Both bounds at 10:00:00 keep only the first sample of b.log.
    Frame().FilterStart = At(10, 0, 0);
    Frame().FilterEnd = At(10, 0, 0);
    Frame().ApplyQuery();
    // After clearing, the model keeps one empty row of 7 columns with no children.
    Frame().ClearView();
    QCOMPARE(Frame().GridModel->rowCount(), 1);
    QCOMPARE(Frame().GridModel->columnCount(), 7);
    QCOMPARE(Frame().GridModel->rowCount(Frame().GridModel->index(0, 0)), 0);
    QVERIFY(!Frame().GridModel->data(Frame().GridModel->index(0, 0)).toString().size());
}

void TstGuiDataView::tableHeaderAndHints_byLanguage_data()
{
    QTest::addColumn<int>("langCode");
    QTest::addColumn<QString>("rowHeader");
    QTest::addColumn<QString>("selectAll");
    QTest::addColumn<QString>("originalHint");
    QTest::addColumn<QString>("celsiusHint");

    QTest::newRow("2052") << 2052 << QStringLiteral("序号") << QStringLiteral("全选") << QStringLiteral("显示原始图像")
                          << QStringLiteral("显示摄氏温度曲线");
    QTest::newRow("1028") << 1028 << QStringLiteral("序號") << QStringLiteral("全選") << QStringLiteral("顯示原始圖像")
                          << QStringLiteral("顯示攝氏溫度曲線");
    // 1033 pads the row header and uses the English texts.
    QTest::newRow("1033") << 1033 << QStringLiteral("  NO.") << QStringLiteral("Select All")
                          << QStringLiteral("Show the whole chart") << QStringLiteral("Show the \u2103 curve");
    // 1041 has no translation, so the form's own texts remain, including the object name as the
    // "select all" caption.
    QTest::newRow("other codes keep the form's texts")
        << 1041 << QString() << QStringLiteral("chkSelAll") << QStringLiteral("Original Chart Image") << QString();
}

void TstGuiDataView::tableHeaderAndHints_byLanguage()
{
    QFETCH(int, langCode);
    QFETCH(QString, rowHeader);
    QFETCH(QString, selectAll);
    QFETCH(QString, originalHint);
    QFETCH(QString, celsiusHint);

    NewFrame(langCode);
    QStringList header;
    for (int c = 0; c < 7; ++c)
        header << Frame().GridModel->headerData(c, Qt::Horizontal).toString();
    // Only the row header depends on the language; the other six headers are fixed.
    QCOMPARE(header, (QStringList{rowHeader, "DATE", "\u2103", "%RH", "hPa", "DP", "\u2109"}));
    QCOMPARE(Frame().chkSelAll->text(), selectAll);
    QCOMPARE(Frame().btnOrg->toolTip(), originalHint);
    QCOMPARE(Frame().lblC->toolTip(), celsiusHint);
    QCOMPARE(Frame().lblC->text(), QStringLiteral("---\u00B0C"));
    QCOMPARE(Frame().lblC->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    // The subtitle widths follow the language (20/15 for Chinese, 30/20 otherwise).
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 3), QStringLiteral("a.log"));
    const QStringList lines = Frame().SubtitleText().split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 6);
    const TSubtitleWidths w = SubtitleWidths(langCode);
    QCOMPARE(lines[1].size(), w.Label + 3 * w.Value);
    // Restores the English code for frames built later.
    PubShareInfo->LangCode = 1033;
}

void TstGuiDataView::fill_showsItsNoticesAndClosesThem()
{
    int busy = 0, maxBusy = 0;
    // The busy callbacks count turns on and reset the count on turning off. maxBusy > 0 shows the
    // busy state was entered, and busy == 0 shows it ended.
    Frame().SetBusyCursor({[&] { maxBusy = std::max(maxBusy, ++busy); }, [&] { busy = 0; }});
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 7), QStringLiteral("a.log"));
    // An empty pair removes the callbacks before the captured counters go out of scope.
    Frame().SetBusyCursor({});
    QVERIFY(maxBusy > 0);
    QCOMPARE(busy, 0);
    // The notice window exists after a fill and is hidden once the fill ends.
    QVERIFY(HintWindow);
    QVERIFY(!HintWindow->isVisible());
    // The hidden notice keeps the last text it showed.
    QCOMPARE(HintWindow->FHintText, QStringLiteral("UpData Chart:7 RecordCount"));
}

void TstGuiDataView::fill_faultySampleKeepsEarlierRowsAndReports()
{
    TAnalyRec r = MinuteRecord(QStringLiteral("A"), 6);
    // A NaN humidity on sample 3 stops the fill at that sample.
    r.Values[3].Humidity = std::numeric_limits<double>::quiet_NaN();
    // AddDataSet reports failure, yet the node is added and samples 0..2 are shown: 3 + 2 rows, 3
    // points and Count 3.
    QVERIFY(!Frame().AddDataSet(r, QStringLiteral("bad.log")));
    QVERIFY(!Frame().LastFillError.isEmpty());
    QCOMPARE(Frame().GridRowCount(), 3 + 2);
    QCOMPARE(Frame().Series1->dataCount(), 3);
    QCOMPARE(Frame().CurrentNode->text(0), QStringLiteral("bad.log"));
    QCOMPARE(Frame().CurrentRecord()->Count, 3);
    // The fill notice must be closed after the failure too.
    QVERIFY(!HintWindow || !HintWindow->isVisible());

    // A later good fill clears the error text.
    QVERIFY(Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 2), QStringLiteral("good.log")));
    QVERIFY(Frame().LastFillError.isEmpty());
}

void TstGuiDataView::emptyDataSet_isAddedWithoutFailing()
{
    TAnalyRec empty;
    empty.LoggerName = QStringLiteral("A");
    // A set without samples is added and leaves only the header and empty rows.
    QVERIFY(Frame().AddDataSet(empty, QStringLiteral("empty.log")));
    QCOMPARE(Frame().GridRowCount(), 2);
    QCOMPARE(Frame().ShownStart, 0.0);
    QCOMPARE(Frame().ShownEnd, 0.0);
    QCOMPARE(Frame().CurrentRecord()->Count, 0);
    // Begin and End are left blank rather than formatted from time 0.
    QVERIFY(Frame().SubtitleText().startsWith(QStringLiteral("Total logs:0, Begin: , End: ")));
    // Replotting with no points must not fail.
    Frame().Chart1->replot();
}

void TstGuiDataView::lookups_nameLoadedAndSampleInMinute()
{
    // With no data set shown, the lookup finds nothing.
    QVERIFY(!Frame().FindSampleInMinute(At(10, 15, 40)));
    TAnalyRec r;
    r.LoggerName = QStringLiteral("CAL");
    // Three samples fall in the 10:15 minute and one just after 10:16.
    r.Values = {Sample(At(10, 15, 0), 1), Sample(At(10, 15, 30), 2), Sample(At(10, 15, 59), 3),
                Sample(At(10, 16, 1), 4)};
    r.Count = 4;
    Frame().AddDataSet(r, QStringLiteral("cal.log"));
    TAnalyValueRec found;
    // For 10:15:40 the lookup returns the 10:15:30 sample, neither the minute's first nor its
    // last.
    QVERIFY(Frame().FindSampleInMinute(At(10, 15, 40), &found));
    QCOMPARE(found.Time, At(10, 15, 30));
    // No sample falls in the 10:17 minute.
    QVERIFY(!Frame().FindSampleInMinute(At(10, 17, 40)));
    // The lookup reads the data set shown, not the filtered rows.
    Frame().FilterStart = At(10, 16, 0);
    Frame().FilterEnd = At(10, 17, 0);
    Frame().ApplyQuery();
    // 10:15:30 lies outside the 10:16..10:17 filter, yet it is still found.
    QVERIFY(Frame().FindSampleInMinute(At(10, 15, 40), &found));

    // The names of data set, logger and root nodes all match, with exact case; FindTreeNode is
    // case-sensitive as well.
    QVERIFY(Frame().IsNameLoaded(QStringLiteral("cal.log")));
    QVERIFY(Frame().IsNameLoaded(QStringLiteral("CAL")));
    QVERIFY(Frame().IsNameLoaded(QStringLiteral("Log Files")));
    QVERIFY(!Frame().IsNameLoaded(QStringLiteral("CAL.LOG")));
    QVERIFY(!FindTreeNode(Frame().tv1, QStringLiteral("cal")));
}

void TstGuiDataView::layout_listPanelAndSplitterWidth()
{
    // Panel 1 shows the grid and panel 0 the tree.
    Frame().ShowListPanel(1);
    QVERIFY(Frame().StringGrid1->isVisible());
    QVERIFY(!Frame().tv1->isVisible());
    Frame().ShowListPanel(0);
    QVERIFY(Frame().tv1->isVisible());
    QVERIFY(!Frame().StringGrid1->isVisible());
    // Fixed widths: 50 px for the row number, and at least 130 px (wider than a full timestamp)
    // for the date.
    QCOMPARE(Frame().StringGrid1->columnWidth(0), 50);
    QVERIFY(Frame().StringGrid1->columnWidth(1) >= 130);
    QVERIFY(Frame().StringGrid1->columnWidth(1) >
            Frame().StringGrid1->fontMetrics().horizontalAdvance(QStringLiteral("2024-01-02 10:00:00")));
    QCOMPARE(Frame().StringGrid1->verticalHeader()->defaultSectionSize(), 20);
    QCOMPARE(Frame().tv1->indentation(), 19);

    // The list panel keeps its 310 px when the frame widens, and takes the size the splitter gives
    // it.
    QCOMPARE(Frame().pnl1->width(), 310);
    Frame().resize(1400, 700);
    QCoreApplication::processEvents();
    QCOMPARE(Frame().pnl1->width(), 310);
    Frame().cxSplitter1->setSizes({800, 600});
    QCOMPARE(Frame().pnl1->width(), 500);
    QCOMPARE(Frame().cxSplitter1->handleWidth(), 8);
}

void TstGuiDataView::zoom_rectangleAndRightButtonLeaveTheChartUnzoomed()
{
    // 50 samples give an x range of 0..49.
    Frame().AddDataSet(MinuteRecord(QStringLiteral("A"), 50), QStringLiteral("a.log"));
    QCustomPlot *chart = Frame().Chart1;
    chart->replot();
    auto ranges = [chart] {
        return QList<QCPRange>{chart->xAxis->range(), chart->yAxis->range(), chart->yAxis2->range()};
    };
    // Unzoomed, x covers all samples, the left axis is fixed at -60..220 and the right at
    // 700..1400.
    const QList<QCPRange> unzoomed = ranges();
    QCOMPARE(unzoomed[0], QCPRange(0, 49));
    QCOMPARE(unzoomed[1], QCPRange(-60, 220));
    QCOMPARE(unzoomed[2], QCPRange(700, 1400));

    // Drag a rectangle inside the plot with the left button.
    const QRect plot = chart->axisRect()->rect();
    const QPoint from = plot.topLeft() + QPoint(50, 50);
    const QPoint to = plot.center();
    // Raw events carry the button states. The move reports the left button held, which makes the
    // chart's selection rectangle active.
    QMouseEvent press(QEvent::MouseButtonPress, from, chart->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(chart, &press);
    QMouseEvent move(QEvent::MouseMove, to, chart->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    QVERIFY(chart->selectionRect()->isActive());
    QMouseEvent release(QEvent::MouseButtonRelease, to, chart->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(chart, &release);
    QCoreApplication::processEvents();
    // Releasing the rectangle leaves every axis range as it was.
    QCOMPARE(ranges(), unzoomed);

    // A zoom set by other means is undone by the right button and by btnOrg.
    chart->xAxis->setRange(10, 20);
    chart->yAxis->setRange(0, 50);
    // A right click restores the unzoomed ranges, as btnOrg does below.
    QTest::mousePress(chart, Qt::RightButton, Qt::NoModifier, plot.center());
    QTest::mouseRelease(chart, Qt::RightButton, Qt::NoModifier, plot.center());
    QCOMPARE(ranges(), unzoomed);
    chart->xAxis->setRange(10, 20);
    QTest::mouseClick(Frame().btnOrg, Qt::LeftButton);
    QCOMPARE(ranges(), unzoomed);
}

void TstGuiDataView::showDataView_createsOnceInsideTheMainWindow()
{
    QMainWindow window;
    window.resize(1000, 600);
    TDataChartFrm *frame = nullptr;
    // Panel 1 shows the grid first, and the frame becomes the window's central widget.
    ShowDataView(&window, frame, 1, SettingsLanguage());
    QVERIFY(frame);
    QCOMPARE(window.centralWidget(), frame);
    QVERIFY(frame->StringGrid1->isVisibleTo(frame));
    QVERIFY(!frame->tv1->isVisibleTo(frame));
    TDataChartFrm *first = frame;
    // A second call reuses the same frame and switches to panel 0.
    ShowDataView(&window, frame, 0, SettingsLanguage());
    QCOMPARE(frame, first);
    QVERIFY(frame->tv1->isVisibleTo(frame));
    RefreshChart(frame);
    // A null frame is accepted.
    RefreshChart(nullptr);

    // A main window that already has a client widget gets the frame inside it.
    QMainWindow other;
    auto *client = new QWidget;
    other.setCentralWidget(client);
    TDataChartFrm *second = nullptr;
    // When a central widget is already set, the frame becomes its child and the central widget is
    // left as it is.
    ShowDataView(&other, second, 0, SettingsLanguage());
    QCOMPARE(other.centralWidget(), client);
    QCOMPARE(second->parentWidget(), client);
}

void TstGuiDataView::gaps_breakTheCurvesAndAreMarked_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("stopAfter"); // the samples after which the logger stopped for two hours
    QTest::addColumn<bool>("filter");          // the query keeps the samples from 10:00 to 10:09 only
    // Gaps after 4 and 12 add two hours each, so samples from 13 on are four hours late. A gap
    // after 12 lies beyond a query that ends at 10:09 (sample 9).
    QTest::newRow("no gap") << 2 << QList<int>{} << false;
    QTest::newRow("one gap") << 2 << QList<int>{9} << false;
    QTest::newRow("two gaps") << 1 << QList<int>{4, 12} << false;
    QTest::newRow("after the first sample") << 2 << QList<int>{0} << false;
    QTest::newRow("before the last sample") << 2 << QList<int>{18} << false;
    QTest::newRow("kind 0") << 0 << QList<int>{9} << false;
    QTest::newRow("queried before the gap") << 2 << QList<int>{12} << true;
}

// The axis stays one of sample numbers; a gap breaks every curve halfway between its two
// samples' numbers and a break mark cuts the axis there. The cursor snaps to samples, never to
// a break, and reads the sample it stands on.
void TstGuiDataView::gaps_breakTheCurvesAndAreMarked()
{
    QFETCH(int, kind);
    QFETCH(QList<int>, stopAfter);
    QFETCH(bool, filter);
    TAnalyRec r = MinuteRecord(QStringLiteral("G"), 20, kind);
    // Each gap shifts every later sample by 2/24 of a day, which is two hours.
    for (const int after : stopAfter)
        for (int i = after + 1; i < r.Values.size(); ++i)
            r.Values[i].Time += 2.0 / 24;
    QVERIFY(Frame().AddDataSet(r, QStringLiteral("g.log")));
    if (filter) {
        TDataChartFrm *frame = FFrame.get();
        QWidget host;
        actQueryExecute(&host, frame, SettingsLanguage(), [&](TFilterFrm &dialog) {
            dialog.SetRange(At(10, 0, 0), At(10, 9, 0));
            return int(QDialog::Accepted);
        });
    }
    Frame().Chart1->replot();
    // The query keeps samples 0..9, otherwise all 20 are shown. Filtered results have no break,
    // since their gap falls after them.
    const int shown = filter ? 10 : 20;
    QCOMPARE(Frame().Shown.Count(), shown);
    const QList<int> breaks = filter ? QList<int>{} : stopAfter;
    for (QCPGraph *graph : {Frame().Series1, Frame().Series2, Frame().Series3, Frame().Series4, Frame().Series5}) {
        QList<double> samples, nans;
        // Points are split by value into sample points and NaN break points.
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
            (std::isnan(it->value) ? nans : samples) << it->key;
        QCOMPARE(samples.size(), shown);
        for (int i = 0; i < shown; ++i)
            QCOMPARE(samples[i], double(i));
        QCOMPARE(nans.size(), breaks.size());
        for (int i = 0; i < nans.size(); ++i)
            QCOMPARE(nans[i], breaks[i] + 0.5);
    }
    QCOMPARE(Frame().Chart1->xAxis->range(), QCPRange(0, shown - 1));

    // The mark: where a gap falls the axis line is cut; elsewhere it runs through.
    const QImage chart = Frame().Chart1->grab().toImage();
    const QRect plot = Frame().Chart1->axisRect()->rect();
    // Counts dark pixels (gray below 100) in the four rows from one above to two below the plot's
    // bottom, in the key's pixel column.
    const auto darkRows = [&](double key) {
        const int x = int(std::lround(Frame().Chart1->xAxis->coordToPixel(key)));
        int dark = 0;
        for (int y = plot.bottom() - 1; y <= plot.bottom() + 2; ++y)
            dark += qGray(chart.pixel(x, y)) < 100;
        return dark;
    };
    // Key 0.25 lies between samples with no gap, so the axis line is drawn there.
    QVERIFY(darkRows(0.25) > 0);
    for (const int b : breaks)
        QCOMPARE(darkRows(b + 0.5), 0);

    // On a break's pixel the cursor stands on one of its two samples and reads that sample.
    QSignalSpy readout(&Frame(), &TDataChartFrm::cursorReadout);
    for (const int b : breaks) {
        // The pixel of the break's key, halfway between its two samples.
        Frame().MoveCursorTo(Frame().Chart1->xAxis->coordToPixel(b + 0.5));
        QVERIFY(Frame().CursorIndex == b || Frame().CursorIndex == b + 1);
        QCOMPARE(Frame().CursorTool->point1->coords().x(), double(Frame().CursorIndex));
        QCOMPARE(readout.last()[0].toString(), FormatDateTimeText(r.Values[Frame().CursorIndex].Time));
        // The readout's first value is the °C cell of that sample's grid row, one past its index.
        QCOMPARE(readout.last()[1].toString().section(QStringLiteral("  "), 0, 0),
                 GridRow(Frame(), Frame().CursorIndex + 1)[2] + QStringLiteral("\u00B0C"));
    }
}

QTEST_MAIN(TstGuiDataView)
#include "tst_gui_dataview.moc"
