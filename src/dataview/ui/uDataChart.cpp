// The data view frame: tree of data sets, sample table, chart with statistics and cursor readout.
#include "uDataChart.h"

#include "uChartLook.h"
#include "uChartPaint.h"
#include "uDM.h"
#include "uDataChartPrivate.h"
#include "uExcursionView.h"
#include "uFilter.h"
#include "uLangFormat.h"
#include "uLangIniObj.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uSysFunc.h"
#include "uTextTable.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

constexpr int Pnl1InitialWidth = 310;
constexpr int Pnl1MaxWidth = 500;

// The pictures of the view: from the data module when it exists, else from the icons folder of
// the program.
QIcon ViewIcon(int index, const QString &fileName)
{
    if (DMFrm) {
        const QIcon icon = index >= 0 ? DMFrm->Image(index) : DMFrm->NamedImage(QFileInfo(fileName).baseName());
        if (!icon.isNull())
            return icon;
    }
    QStringList dirs;
    if (PubShareInfo)
        dirs << PubShareInfo->AppDir + QStringLiteral("icons/");
    dirs << QCoreApplication::applicationDirPath() + QStringLiteral("/icons/");
    for (const QString &dir : dirs) {
        const QString path = dir + fileName;
        if (QFileInfo::exists(path))
            return QIcon(path);
    }
    return QIcon();
}

QIcon NodeIcon(int normalIndex, const QString &normalFile, int selectedIndex, const QString &selectedFile)
{
    QIcon icon = ViewIcon(normalIndex, normalFile);
    const QIcon selected = ViewIcon(selectedIndex, selectedFile);
    if (!selected.isNull()) {
        for (const QSize &size : selected.availableSizes())
            icon.addPixmap(selected.pixmap(size), QIcon::Selected);
    }
    return icon;
}

struct TViewHints
{
    QString SelAllCaption, SelAllHint, OrgHint, RefreshHint, CloseHint;
    QString CHint, FHint, RhHint, DpHint, PhaHint;
};

// Hints of the chart toolbar by language.
TViewHints ViewHintsFor(int langCode)
{
    using T = TChartText;
    const auto t = [langCode](TChartText id) { return ChartText(id, langCode); };
    return {t(T::SelAllCaption), t(T::SelAllHint), t(T::OrgHint), t(T::RefreshHint), t(T::CloseHint),
            t(T::CHint),         t(T::FHint),      t(T::RhHint),  t(T::DpHint),      t(T::PhaHint)};
}

} // namespace

// ---- Frame

TDataChartFrm::TDataChartFrm(const TLanguage &language, QWidget *parent) : QWidget(parent), FLanguage(language)
{
    setObjectName(QStringLiteral("DataChartFrm"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    cxSplitter1 = new QSplitter(Qt::Horizontal, this);
    cxSplitter1->setObjectName(QStringLiteral("cxSplitter1"));
    cxSplitter1->setHandleWidth(8);
    cxSplitter1->setChildrenCollapsible(false);
    layout->addWidget(cxSplitter1);

    pnl1 = new QWidget(cxSplitter1);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    pnl1->setMaximumWidth(Pnl1MaxWidth);
    auto *pnl1Layout = new QVBoxLayout(pnl1);
    pnl1Layout->setContentsMargins(0, 0, 0, 0);
    pnl1Layout->setSpacing(0);

    pnl2 = new QWidget(cxSplitter1);
    pnl2->setObjectName(QStringLiteral("pnl2"));
    auto *pnl2Layout = new QVBoxLayout(pnl2);
    pnl2Layout->setContentsMargins(0, 0, 0, 0);
    pnl2Layout->setSpacing(0);

    cxSplitter1->addWidget(pnl1);
    cxSplitter1->addWidget(pnl2);
    cxSplitter1->setStretchFactor(0, 0);
    cxSplitter1->setStretchFactor(1, 1);

    BuildTree();
    BuildGrid();
    BuildToolbar();
    BuildChart();
    pnl2Layout->addWidget(Panel1);
    pnl2Layout->addWidget(Chart1, 1);
    BuildExcursionPanel();

    // Both children of pnl1 start hidden; ShowListPanel shows one.
    tv1->hide();
    StringGrid1->hide();

    ClearView();
    ApplyLanguageTexts();
    cxSplitter1->setSizes({Pnl1InitialWidth, 1000});
}

TDataChartFrm::~TDataChartFrm()
{
    // The tree owns the data sets; CurrentNode goes with it.
    CurrentNode = nullptr;
    // The chart owns the limit lines' items; their holder is ours.
    delete FLimitLines;
    FLimitLines = nullptr;
}

void TDataChartFrm::BuildTree()
{
    tv1 = new QTreeWidget(pnl1);
    tv1->setObjectName(QStringLiteral("tv1"));
    tv1->setProperty("Tag", FileListTag);
    tv1->setHeaderHidden(true);
    tv1->setIndentation(19);
    tv1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    tv1->setSelectionMode(QAbstractItemView::SingleSelection);
    tv1->setAllColumnsShowFocus(true);
    pnl1->layout()->addWidget(tv1);

    RootNode = new QTreeWidgetItem(tv1, QStringList{RootNodeText(FLanguage.Code)});
    QFont bold = tv1->font();
    bold.setBold(true);
    RootNode->setFont(0, bold);
    RootNode->setIcon(0, ViewIcon(5, QStringLiteral("05-filelist.png")));

    connect(tv1, &QTreeWidget::itemDoubleClicked, this, [this] { tv1DblClick(); });
}

void TDataChartFrm::BuildGrid()
{
    StringGrid1 = new QTableView(pnl1);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setProperty("Tag", DataListTag);
    GridModel = new TSampleTableModel(this);
    StringGrid1->setModel(GridModel);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setWordWrap(false);
    // Every row is 20 pixels: with fixed rows the view never measures its 65535 rows.
    QHeaderView *rows = StringGrid1->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(20);
    rows->setDefaultSectionSize(20);
    rows->hide(); // column 0 carries the row numbers
    QHeaderView *columns = StringGrid1->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setHighlightSections(false);
    int widths[SampleTableColumns] = {50, 130, 50, 50, 60, 50, 50};
    // The date column is at least as wide as a date and time in this font, so it is never elided.
    const QFontMetrics fm(StringGrid1->font());
    widths[1] = std::max(widths[1], fm.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 14);
    for (int c = 0; c < SampleTableColumns; ++c)
        StringGrid1->setColumnWidth(c, widths[c]);
    pnl1->layout()->addWidget(StringGrid1);
}

void TDataChartFrm::BuildToolbar()
{
    Panel1 = new QWidget(pnl2);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);

    auto makeButton = [this, bar](QToolButton *&button, const char *name, const QString &icon) {
        button = new QToolButton(Panel1);
        button->setObjectName(QLatin1String(name));
        button->setAutoRaise(true);
        button->setFixedSize(32, 32);
        button->setIconSize(QSize(24, 24));
        button->setIcon(ViewIcon(-1, icon));
        bar->addWidget(button);
    };
    makeButton(btnOrg, "btnOrg", QStringLiteral("chart-original.png"));
    makeButton(btnRefesh, "btnRefesh", QStringLiteral("chart-refresh.png"));
    makeButton(btnClose, "btnClose", QStringLiteral("chart-close.png"));

    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *boxes = new QHBoxLayout(Panel2);
    boxes->setContentsMargins(8, 0, 0, 0);
    boxes->setSpacing(2);
    auto makeBox = [this, boxes](QCheckBox *&box, QLabel *&label, const char *boxName, const char *labelName, int tag,
                                 const QString &title, const QColor &colour) {
        box = new QCheckBox(Panel2);
        box->setObjectName(QLatin1String(boxName));
        box->setProperty("Tag", tag);
        box->setChecked(true);
        label = new QLabel(QStringLiteral("---") + title, Panel2);
        label->setObjectName(QLatin1String(labelName));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, colour);
        label->setPalette(pal);
        boxes->addWidget(box);
        boxes->addWidget(label);
        boxes->addSpacing(10);
    };
    makeBox(chkC, lblC, "chkC", "lblC", 1, DegreeC, ColourC);
    makeBox(chkRh, lblRh, "chkRh", "lblRh", 2, QStringLiteral("%RH"), ColourRH);
    makeBox(chkPha, lblPha, "chkPha", "lblPha", 4, QStringLiteral("hPa"), ColourHPa);
    makeBox(chkDp, lblDp, "chkDp", "lblDp", 3, QStringLiteral("Dp"), ColourDP);
    makeBox(ChkF, lblF, "ChkF", "lblF", 5, DegreeF, ColourF);
    chkSelAll = new QCheckBox(QStringLiteral("chkSelAll"), Panel2);
    chkSelAll->setObjectName(QStringLiteral("chkSelAll"));
    chkSelAll->setChecked(true);
    boxes->addWidget(chkSelAll);
    bar->addWidget(Panel2);
    bar->addStretch(1);

    for (QCheckBox *box : {chkC, chkRh, chkPha, chkDp, ChkF}) {
        // toggled also fires when the state is set by program, so chkSelAll follows both.
        connect(box, &QCheckBox::toggled, this, [this, box] { SeriesCheckChanged(box); });
    }
    // clicked fires only for the user, so setting chkSelAll by program runs no handling.
    connect(chkSelAll, &QCheckBox::clicked, this, [this] { chkSelAllClick(); });
    connect(btnOrg, &QToolButton::clicked, this, [this] {
        UndoAllZoom();
        Chart1->replot();
    });
    connect(btnRefesh, &QToolButton::clicked, this, [this] {
        TipLabel->hide();
        TipLabel->move(0, 0);
        Chart1->replot();
    });
    connect(btnClose, &QToolButton::clicked, this, [this] { Q_EMIT closeRequested(); });
}

void TDataChartFrm::BuildChart()
{
    Chart1 = new QCustomPlot(pnl2);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setInteractions(QCP::Interactions());
    Chart1->setMouseTracking(true);
    Chart1->setNoAntialiasingOnDrag(true);
    const TChartParts parts = SetUpChart(Chart1, FLanguage.Code);
    ChartTitle = parts.Title;
    ChartSubTitle = parts.Subtitle;
    FTimeTicker = parts.Ticker;
    FDecor = parts.Decor;
    FGapMarks = parts.GapMarks;
    Series1 = parts.C;
    Series2 = parts.RH;
    Series3 = parts.DP;
    Series4 = parts.HPa;
    Series5 = parts.F;

    // Frame and axis captions share the main buffer; the cursor line has a buffer of its own so
    // moving it repaints only itself, not 5 x 65535 points.
    Chart1->addLayer(QStringLiteral("cursor"), Chart1->layer(QStringLiteral("overlay")), QCustomPlot::limAbove);
    FCursorLayer = Chart1->layer(QStringLiteral("cursor"));
    FCursorLayer->setMode(QCPLayer::lmBuffered);
    CursorTool = new QCPItemStraightLine(Chart1);
    CursorTool->setLayer(FCursorLayer);
    CursorTool->setPen(QPen(ZoomPenColour, 1));
    CursorTool->setAntialiased(false); // one crisp pixel wherever it stands
    CursorTool->setClipToAxisRect(true);
    CursorTool->setSelectable(false);
    CursorTool->point1->setAxes(Chart1->xAxis, Chart1->yAxis);
    CursorTool->point2->setAxes(Chart1->xAxis, Chart1->yAxis);
    CursorTool->setVisible(false);

    TipLabel = new QLabel(Chart1);
    TipLabel->setObjectName(QStringLiteral("TipLabel"));
    TipLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    TipLabel->setAutoFillBackground(false);
    QPalette tipPalette = TipLabel->palette();
    tipPalette.setColor(QPalette::Window, Qt::white);
    TipLabel->setPalette(tipPalette);
    QFont tipFont = TipLabel->font();
    tipFont.setBold(true);
    TipLabel->setFont(tipFont);
    TipLabel->setText(QStringLiteral("0000-00-00 00:00:00\n0.0\n0.0\n0.0\n0.0"));
    TipLabel->adjustSize();
    TipLabel->hide();
    ChartSubTitle->SetReservedLeft(
        10 + QFontMetrics(tipFont).horizontalAdvance(TipLabel->text().section(QLatin1Char('\n'), 0, 0)) + 24);

    // Rectangle zoom: shown while dragging, undone at once, so the whole data set stays in view.
    Chart1->setSelectionRectMode(QCP::srmZoom);
    Chart1->selectionRect()->setPen(QPen(ZoomPenColour, 1, Qt::DashLine));
    connect(Chart1->selectionRect(), &QCPSelectionRect::accepted, this, [this] { ChartZoomed(); });
    connect(Chart1, &QCustomPlot::mousePress, this, [this](QMouseEvent *event) {
        if (event->button() == Qt::RightButton) {
            UndoAllZoom();
            Chart1->replot(QCustomPlot::rpQueuedReplot);
        }
    });
    connect(Chart1, &QCustomPlot::mouseMove, this, [this](QMouseEvent *event) { MoveCursorTo(event->position().x()); });
    Chart1->installEventFilter(this);
}

void TDataChartFrm::ApplyLanguageTexts()
{
    const int code = FLanguage.Code;
    const TLangIniObj &lang = FLanguage.Texts();
    GridModel->SetHeader(SampleTableHeader(code, lang));
    const TViewHints hints = ViewHintsFor(code);
    chkSelAll->setText(hints.SelAllCaption);
    chkSelAll->setToolTip(hints.SelAllHint);
    btnOrg->setToolTip(hints.OrgHint);
    btnRefesh->setToolTip(hints.RefreshHint);
    btnClose->setToolTip(hints.CloseHint);
    lblC->setToolTip(hints.CHint);
    lblF->setToolTip(hints.FHint);
    lblRh->setToolTip(hints.RhHint);
    lblDp->setToolTip(hints.DpHint);
    lblPha->setToolTip(hints.PhaHint);

    // Names for screen readers and GUI test tools: the flat buttons after their hints, the curve
    // boxes after their captions, the lists after the actions that show them.
    btnOrg->setAccessibleName(hints.OrgHint);
    btnRefesh->setAccessibleName(hints.RefreshHint);
    btnClose->setAccessibleName(hints.CloseHint);
    const struct
    {
        QCheckBox *Box;
        const QString &Title, &Hint;
    } boxes[] = {{chkC, DegreeC, hints.CHint},
                 {chkRh, Series2->name(), hints.RhHint},
                 {chkPha, Series4->name(), hints.PhaHint},
                 {chkDp, Series3->name(), hints.DpHint},
                 {ChkF, DegreeF, hints.FHint}};
    for (const auto &b : boxes) {
        b.Box->setAccessibleName(b.Title);
        b.Box->setAccessibleDescription(b.Hint);
    }
    chkSelAll->setAccessibleDescription(hints.SelAllHint);
    tv1->setAccessibleName(lang.actFileList.isEmpty() ? RootNodeText(code) : lang.actFileList);
    StringGrid1->setAccessibleName(lang.actDataList.isEmpty() ? RootNodeText(code) : lang.actDataList);
    Chart1->setAccessibleName(ChartName(code));
}

void TDataChartFrm::AxisCaptions(int langCode, QStringList &left, QStringList &right)
{
    ChartAxisCaptions(langCode, left, right);
}

bool TDataChartFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Chart1 && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        Chart1->replot(QCustomPlot::rpQueuedReplot);
    return QWidget::eventFilter(watched, event);
}

void TDataChartFrm::ShowListPanel(int tag)
{
    for (QWidget *child : pnl1->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant childTag = child->property("Tag");
        if (!childTag.isValid())
            continue;
        child->setVisible(childTag.toInt() == tag);
    }
}

// ---- Filling

void TDataChartFrm::ClearView()
{
    for (QCPGraph *graph : {Series1, Series2, Series3, Series4, Series5})
        graph->data()->clear();
    FTimeTicker->setTickOrigin(0);
    FTimeTicker->Values.clear();
    FGapMarks->Keys.clear();
    Shown = TShownSamples();
    FCurveKeys = TCurveKeys();
    GridModel->Clear();
    CursorIndex = -1;
    CursorTool->setVisible(false);
    // The readout named a sample of the previous fill: it goes with it, on the chart and in the
    // status bar.
    TipLabel->hide();
    DateHintText = QStringLiteral("0000-00-00 00:00:00");
    DataHintText = QStringLiteral("0.0");
    Q_EMIT cursorReadout(DateHintText, DataHintText);
    UndoAllZoom();
}

bool TDataChartFrm::FillDataSet(const TAnalyRec &record)
{
    FBusyCursor.On();
    ShowProgressWindow(FLanguage.Texts().clearChartDB, -1);
    ClearView();
    ShowProgressWindow(FormatLangText(FLanguage.Texts().upChartdb, {QString::number(record.Values.size())}), -1);
    // Let the notice paint, but hold user input back: a click now must not start another fill
    // or close the view underneath this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    Shown = FillShownSamples(record, FilterActive, FilterStart, FilterEnd);
    GridModel->SetSamples(Shown);

    // The sample-number axis the data view has always drawn; a gap breaks the curves and is marked.
    FCurveKeys = IndexKeys(Shown, FindGaps(Shown));
    FillCurves(TChartParts{ChartTitle, ChartSubTitle, FTimeTicker, Series1, Series2, Series3, Series4, Series5, FDecor,
                           FGapMarks},
               Shown, FCurveKeys);
    RescaleBottomAxis();

    FBusyCursor.Off();
    CloseHintWindow();
    SetVisibilityFromKind(record.DeviceKind);
    LastFillError = Shown.Complete ? QString() : Shown.Error;
    return Shown.Complete;
}

void TDataChartFrm::SetVisibilityFromKind(int kind)
{
    // Channels the logger does not measure hold zeros, not readings: their columns, check boxes
    // and curves are not offered at all.
    const TMeasuredChannels measured = MeasuredChannels(kind);
    const bool wasHiddenRh = chkRh->isHidden(), wasHiddenPha = chkPha->isHidden();
    for (auto [box, label, on] :
         {std::tuple{chkRh, lblRh, measured.Humidity}, std::tuple{chkDp, lblDp, measured.Humidity},
          std::tuple{chkPha, lblPha, measured.Pressure}}) {
        box->setHidden(!on);
        label->setHidden(!on);
    }
    StringGrid1->setColumnHidden(3, !measured.Humidity);
    StringGrid1->setColumnHidden(4, !measured.Pressure);
    StringGrid1->setColumnHidden(5, !measured.Humidity);
    if (kind == KindTemperature) {
        Series1->setVisible(true);
        Series5->setVisible(true);
        Series2->setVisible(false);
        Series3->setVisible(false);
        Series4->setVisible(false);
    } else if (kind == KindTempHumidity) {
        Series1->setVisible(true);
        Series2->setVisible(true);
        Series3->setVisible(true);
        Series5->setVisible(true);
        Series4->setVisible(false);
    } else {
        // A three-channel logger keeps the curves the user switched off; only the channels an
        // earlier kind 0 or 1 data set did not offer come back into sight.
        if (wasHiddenRh) {
            Series2->setVisible(true);
            Series3->setVisible(true);
        }
        if (wasHiddenPha)
            Series4->setVisible(true);
    }
    for (QCheckBox *box : {chkC, chkRh, chkPha, chkDp, ChkF})
        box->setChecked(SeriesOf(box)->visible());
    UpdateSelectAll();
}

void TDataChartFrm::UpdateSelectAll()
{
    // "All" means every curve this logger measures: the boxes of channels it lacks are hidden
    // and do not count.
    bool all = true;
    for (QCheckBox *b : {chkC, chkRh, chkPha, chkDp, ChkF})
        all = all && (b->isHidden() || b->isChecked());
    const QSignalBlocker block(chkSelAll);
    chkSelAll->setChecked(all);
}

QCPGraph *TDataChartFrm::SeriesOf(QCheckBox *box) const
{
    switch (box->property("Tag").toInt()) {
    case 1:
        return Series1;
    case 2:
        return Series2;
    case 3:
        return Series3;
    case 4:
        return Series4;
    default:
        return Series5;
    }
}

QCheckBox *TDataChartFrm::CheckBoxOf(int tag) const
{
    for (QCheckBox *box : {chkC, chkRh, chkPha, chkDp, ChkF}) {
        if (box->property("Tag").toInt() == tag)
            return box;
    }
    return nullptr;
}

void TDataChartFrm::SeriesCheckChanged(QCheckBox *box)
{
    SeriesOf(box)->setVisible(box->isChecked());
    UpdateSelectAll();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TDataChartFrm::chkSelAllClick()
{
    const bool state = chkSelAll->isChecked();
    for (QCheckBox *box : {chkC, chkRh, chkPha, chkDp, ChkF}) {
        if (box->isHidden())
            continue; // a channel the logger does not measure stays out of sight
        box->setChecked(state);
        SeriesOf(box)->setVisible(state);
    }
    const QSignalBlocker block(chkSelAll);
    chkSelAll->setChecked(state);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// ---- Data sets

bool TDataChartFrm::AddDataSet(const TAnalyRec &given, const QString &name)
{
    // The given record may belong to a node that is about to be replaced: keep what is needed.
    const QString loggerName = given.LoggerName;
    const QList<TAnalyValueRec> values = given.Values;
    const int32_t count = given.Count;
    const int32_t kind = given.DeviceKind;

    tv1->expandAll();
    const QString setName = name.isEmpty() ? DataSetNameFor(loggerName, QDateTime::currentDateTime()) : name;

    // Names are unique among the data sets: a new one replaces the older node of its name.
    if (QTreeWidgetItem *old = FindNodeOnLevel(tv1, setName, DataSetLevel)) {
        if (old == CurrentNode)
            CurrentNode = nullptr;
        delete old;
    }

    QTreeWidgetItem *logger = FindNodeOnLevel(tv1, loggerName, LoggerLevel);
    if (!logger) {
        logger = new QTreeWidgetItem(RootNode, QStringList{loggerName});
        logger->setIcon(0, NodeIcon(5, QStringLiteral("05-filelist.png"), 22, QStringLiteral("22-folder-open.png")));
    }
    auto *node = new TDataSetNode(setName, FLanguage.Code);
    node->setIcon(0, NodeIcon(21, QStringLiteral("21-dataset.png"), 22, QStringLiteral("22-folder-open.png")));
    logger->addChild(node);

    TAnalyRec &record = node->Record;
    record.LoggerName = loggerName.left(LoggerNameCapacity);
    record.Count = count;
    record.Values = values;
    record.DeviceKind = kind;
    record.DataSetName = setName.left(DataSetNameCapacity);

    CurrentName = setName;
    // A data set without samples (only a history file can hold one) offers the last day to a
    // query: its span stays 0.
    ShownStart = values.isEmpty() ? 0 : values.first().Time;
    ShownEnd = values.isEmpty() ? 0 : values.last().Time;
    FilterActive = false;

    const bool complete = FillDataSet(record);
    ComputeStatistics(record);
    ShowTitles(record);

    CurrentNode = node;
    tv1->expandAll();
    tv1->setFocus();
    tv1->setCurrentItem(node);
    UpdateExcursionSummary();
    // Repainted when control returns to the event loop, once, whatever else asked for it.
    Chart1->replot(QCustomPlot::rpQueuedReplot);
    Q_EMIT dataSetAdded();
    return complete;
}

bool TDataChartFrm::IsNameLoaded(const QString &text) const
{
    for (QTreeWidgetItemIterator it(tv1); *it; ++it) {
        if ((*it)->text(0) == text)
            return true;
    }
    return false;
}

bool TDataChartFrm::FindSampleInMinute(double time, TAnalyValueRec *out) const
{
    if (!CurrentNode)
        return false;
    return ::FindSampleInMinute(CurrentNode->Record.Values, time, out);
}

void TDataChartFrm::ApplyQuery()
{
    FilterActive = true;
    if (!CurrentNode)
        return;
    FillDataSet(CurrentNode->Record);
    ComputeStatistics(CurrentNode->Record);
    ShowTitles(CurrentNode->Record);
    UpdateExcursionSummary();
    Chart1->replot();
}

void TDataChartFrm::tv1DblClick()
{
    auto *node = dynamic_cast<TDataSetNode *>(tv1->currentItem());
    if (!node || node->text(0) == CurrentName)
        return;
    CurrentName = node->text(0);
    FilterActive = false;
    ShownStart = node->Record.StartTime;
    ShownEnd = node->Record.EndTime;
    // The statistics stay those stored in the record when it was added or last queried.
    FillDataSet(node->Record);
    ShowTitles(node->Record);
    CurrentNode = node;
    UpdateExcursionSummary();
    Chart1->replot();
}

TAnalyRec *TDataChartFrm::CurrentRecord() const
{
    return CurrentNode ? &CurrentNode->Record : nullptr;
}

QList<TDataSetNode *> TDataChartFrm::UnsavedDownloads() const
{
    QList<TDataSetNode *> nodes;
    for (QTreeWidgetItemIterator it(tv1); *it; ++it) {
        auto *node = dynamic_cast<TDataSetNode *>(*it);
        if (node && !node->OnDisk())
            nodes << node;
    }
    return nodes;
}

int TDataChartFrm::GridRowCount() const
{
    return GridModel->Table().RowCount();
}

// ---- Statistics, titles, zoom, cursor

void TDataChartFrm::ComputeStatistics(TAnalyRec &record)
{
    FBusyCursor.On();
    ::ComputeStatistics(record, Shown);
    FBusyCursor.Off();
}

void TDataChartFrm::ShowTitles(const TAnalyRec &record)
{
    const int code = FLanguage.Code;
    const TChartTitles titles = ChartTitles(FLanguage.Texts(), code, record, CurrentName);
    FTitleText = titles.Title;
    FSubtitleText = titles.Subtitle;
    ChartTitle->setText(FTitleText);
    ChartSubTitle->SetText(FSubtitleText, SubtitleWidths(code));
    CloseHintWindow();
    // The subtitle's height may have changed: lay the chart out again.
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

QString TDataChartFrm::TitleText() const
{
    return FTitleText;
}

QString TDataChartFrm::SubtitleText() const
{
    return FSubtitleText;
}

QRect TDataChartFrm::SubtitleRect() const
{
    return ChartSubTitle->outerRect();
}

void TDataChartFrm::RescaleBottomAxis()
{
    FitTimeAxis(Chart1, FCurveKeys.Keys);
}

void TDataChartFrm::ResetAxes()
{
    ResetValueAxes(Chart1);
}

void TDataChartFrm::UndoAllZoom()
{
    // The chart keeps no zoom history: the unzoomed view is the whole shown data set on the
    // fixed vertical ranges.
    RescaleBottomAxis();
    ResetAxes();
}

void TDataChartFrm::ChartZoomed()
{
    UndoAllZoom(); // also puts the vertical axes back on their fixed ranges
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TDataChartFrm::MoveCursorTo(double pixelX)
{
    // The cursor snaps to samples, never to the breaks between the curves' pieces.
    const QList<double> &keys = FCurveKeys.Keys;
    if (keys.isEmpty())
        return;
    const double key = Chart1->xAxis->pixelToCoord(pixelX);
    auto it = std::lower_bound(keys.cbegin(), keys.cend(), key);
    if (it == keys.cend())
        --it;
    else if (it != keys.cbegin() && key - *(it - 1) < *it - key)
        --it;
    const int p = int(it - keys.cbegin());
    CursorTool->point1->setCoords(*it, 0);
    CursorTool->point2->setCoords(*it, 1);
    CursorTool->setVisible(true);
    if (p != CursorIndex) {
        CursorIndex = p;
        CursorSnapChange(p);
    }
    FCursorLayer->replot();
}

void TDataChartFrm::CursorSnapChange(int p)
{
    const int points = int(Shown.Count());
    if (points < 1)
        return;
    TipLabel->hide();
    TipLabel->move(0, 0);
    if (p < 0 || p >= points) {
        DataHintText = QStringLiteral("0.0");
        Q_EMIT cursorReadout(DateHintText, DataHintText);
        return;
    }
    const TAnalyValueRec &sample = Shown.Sample(p);
    auto valueText = [](QCPGraph *graph, double value, const QString &suffix) {
        if (!graph->visible())
            return QString();
        return FormatOneDecimal(value) + suffix;
    };
    const QString c = valueText(Series1, sample.TempC, DegreeC);
    const QString rh = valueText(Series2, sample.Humidity, QStringLiteral("%RH"));
    const QString dp = valueText(Series3, sample.DewPoint, QStringLiteral("Dp"));
    const QString hpa = valueText(Series4, sample.Pressure, QStringLiteral("hPa"));
    const QString f = valueText(Series5, sample.TempF, DegreeF);

    DateHintText = FormatDateTimeText(Shown.SampleTimes.at(p));
    DataHintText = JoinReadout({c, rh, hpa, dp, f});

    QStringList lines;
    if (chkC->isChecked())
        lines << c;
    if (chkRh->isChecked())
        lines << rh;
    if (chkPha->isChecked())
        lines << hpa;
    if (chkDp->isChecked())
        lines << dp;
    if (ChkF->isChecked())
        lines << f;
    TipLabel->setText(DateHintText + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
    TipLabel->adjustSize();
    const QRect plot = Chart1->axisRect()->rect();
    if (ChartSubTitle->LeavesRoomForLabel()) {
        TipLabel->setAutoFillBackground(false);
        TipLabel->move(plot.left() + 10, plot.top() - 8 - TipLabel->height());
    } else {
        // A narrow chart has no room beside the statistics: the label goes into the plot's
        // top-left corner, on white so the curves beneath do not blur it.
        TipLabel->setAutoFillBackground(true);
        TipLabel->move(plot.left() + 10, plot.top() + 8);
    }
    TipLabel->show();
    Q_EMIT cursorReadout(DateHintText, DataHintText);
}
