/*
 * A widget for the archive tab, built on a splitter. The top half holds a filterable, sortable
 * logger list with range controls; the bottom half holds channel boxes, a status line and a chart.
 * Changing the selection, range box or editors restarts a short timer, and the timer asks
 * TArchiveClient for series. Each answer is matched against the latest request id of its kind, and
 * stale answers are dropped. ShowSeries keeps the series and works out spacing and gap counts, and
 * UpdateCurves then redraws every wanted channel as decimated samples or slice envelopes. Zooming
 * past what slices can show narrows the range and reads again.
 */
#include "uArchiveView.h"

#include "uArchiveErrorText.h"
#include "uArchiveTexts.h"
#include "uElidedLabel.h"
#include "uMessageHint.h"
#include "uReportData.h"
#include "uTextTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

// One colour a logger, told apart on white and from each other.
const QColor LoggerColours[] = {QColor(31, 119, 180),  QColor(214, 39, 40), QColor(44, 160, 44),   QColor(255, 127, 14),
                                QColor(148, 103, 189), QColor(140, 86, 75), QColor(227, 119, 194), QColor(23, 190, 207),
                                QColor(127, 127, 127), QColor(188, 189, 34)};

// The order matches the channel boxes in UpdateCurves' on[] array: temperature, humidity,
// pressure.
const TArchiveChannel Channels[] = {TArchiveChannel::Temperature, TArchiveChannel::Humidity, TArchiveChannel::Pressure};

// A channel's line: temperature solid, humidity dashed, pressure dotted.
Qt::PenStyle ChannelPen(TArchiveChannel channel)
{
    switch (channel) {
    case TArchiveChannel::Temperature:
        return Qt::SolidLine;
    case TArchiveChannel::Humidity:
        return Qt::DashLine;
    case TArchiveChannel::Pressure:
        return Qt::DotLine;
    }
    return Qt::SolidLine;
}

QString ChannelUnit(TArchiveChannel channel)
{
    switch (channel) {
    case TArchiveChannel::Temperature:
        return QStringLiteral("\u00B0C");
    case TArchiveChannel::Humidity:
        return QStringLiteral("%RH");
    case TArchiveChannel::Pressure:
        return QStringLiteral("hPa");
    }
    return QString();
}

// Seconds since the editors' epoch, shown to the second in UTC.
QString SampleTimeText(int64_t seconds)
{
    return TArchiveViewFrm::EditorTime(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// A list cell: the text shown and the value it sorts by.
QStandardItem *Cell(const QString &text, const QVariant &sortValue)
{
    // The proxy sorts by Qt::UserRole, so sortValue decides the order and text is only shown;
    // names are sorted lowercased.
    auto *item = new QStandardItem(text);
    item->setData(sortValue, Qt::UserRole);
    item->setEditable(false);
    return item;
}

constexpr int64_t Day = ArchiveSecondsPerDay;

} // namespace

// BuildChart must follow BuildControls, because it puts the chart into the layout of the channel
// boxes' parent, and ApplyTexts needs every widget to exist.
TArchiveViewFrm::TArchiveViewFrm(const TLanguage &language, const QString &archiveName, QWidget *parent)
    : QWidget(parent), FLanguage(language), FClient(std::make_unique<TArchiveClient>(archiveName))
{
    setObjectName(QStringLiteral("ArchiveViewFrm"));
    BuildControls();
    BuildChart();
    ApplyTexts();

    // A single-shot timer that each ScheduleRead restarts, so a burst of edits within 150 ms ends
    // in one read.
    FReadTimer = new QTimer(this);
    FReadTimer->setSingleShot(true);
    FReadTimer->setInterval(150);
    connect(FReadTimer, &QTimer::timeout, this, &TArchiveViewFrm::ReadSeries);

    TArchiveClient *client = FClient.get();
    // Each finished request lowers the busy count once, even when it is stale; only the answer to
    // the latest list request fills the list.
    connect(client, &TArchiveClient::loggersRead, this, [this](int request, const QList<TArchiveLogger> &loggers) {
        BusyChanged(-1);
        if (request != FListRequest)
            return;
        FError.clear();
        FillList(loggers);
        Q_EMIT listShown();
    });
    // The series is drawn over the editors' current range, not the range that was asked for.
    connect(client, &TArchiveClient::seriesRead, this, [this](int request, const TArchiveSeriesAnswer &answer) {
        BusyChanged(-1);
        if (request != FSeriesRequest || !answer.Series)
            return;
        FError.clear();
        ShowSeries(answer.Series, RangeFromSeconds(), RangeToSeconds());
    });
    connect(client, &TArchiveClient::rangeRead, this, [this](int request, const TArchiveRangeAnswer &answer) {
        BusyChanged(-1);
        if (request == FRangeRequest)
            RangeRead(answer);
    });
    connect(client, &TArchiveClient::conflictsRead, this, [this](int request, const TArchiveConflictsAnswer &answer) {
        BusyChanged(-1);
        if (request == FConflictsRequest)
            ConflictsRead(answer);
    });
    connect(client, &TArchiveClient::upgradeProgress, this, [this](qint64 done, qint64 total) {
        lblStatus->SetText(ArchiveUpgradeText(done, total, FClient->ArchiveName(), FLanguage.Code));
    });
    // Failures of requests that are no longer awaited are ignored, apart from lowering the busy
    // count.
    connect(client, &TArchiveClient::failed, this, [this](int request, const QString &error) {
        BusyChanged(-1);
        if (request == FListRequest || request == FSeriesRequest || request == FRangeRequest ||
            request == FConflictsRequest)
            ShowFailure(error);
    });
}

TArchiveViewFrm::~TArchiveViewFrm()
{
    // The answers of the thread still under way go nowhere.
    FClient->disconnect(this);
}

// The list side gets a quarter of the splitter's height and the chart side three quarters.
// ConnectControls runs last because it connects to every widget built before it.
void TArchiveViewFrm::BuildControls()
{
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("ArchiveSplitter"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(splitter);

    auto *top = new QWidget(splitter);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(4, 4, 4, 0);
    auto *bar = new QHBoxLayout;
    topLayout->addLayout(bar);
    BuildFilterAndRange(top, bar);
    BuildBarButtons(top, bar);
    BuildLoggerList(top);
    topLayout->addWidget(LoggerTable, 1);

    auto *bottom = new QWidget(splitter);
    BuildChannelBoxes(bottom);
    splitter->addWidget(top);
    splitter->addWidget(bottom);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    ConnectControls();
}

void TArchiveViewFrm::BuildFilterAndRange(QWidget *top, QHBoxLayout *bar)
{
    edtFilter = new QLineEdit(top);
    edtFilter->setObjectName(QStringLiteral("edtFilter"));
    edtFilter->setClearButtonEnabled(true);
    edtFilter->setMinimumWidth(180);
    bar->addWidget(edtFilter, 1);
    bar->addSpacing(12);
    auto *lblRange = new QLabel(top);
    lblRange->setObjectName(QStringLiteral("lblRange"));
    bar->addWidget(lblRange);
    cmbRange = new QComboBox(top);
    cmbRange->setObjectName(QStringLiteral("cmbRange"));
    // One item for each TArchiveRange value up to Custom, so an item's index is the enum value;
    // ApplyTexts fills in their texts.
    for (int i = 0; i <= int(TArchiveRange::Custom); ++i)
        cmbRange->addItem(QString());
    cmbRange->setCurrentIndex(int(TArchiveRange::All));
    bar->addWidget(cmbRange);
    auto *lblFrom = new QLabel(top);
    lblFrom->setObjectName(QStringLiteral("lblFrom"));
    bar->addWidget(lblFrom);
    // The editors work in UTC so that no local offset shifts the seconds. EditorTime(0) makes the
    // epoch the earliest time they accept.
    const auto makeEditor = [top](const char *name) {
        auto *e = new QDateTimeEdit(top);
        e->setObjectName(QLatin1String(name));
        e->setTimeSpec(Qt::UTC);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm"));
        e->setCalendarPopup(true);
        e->setMinimumDateTime(TArchiveViewFrm::EditorTime(0));
        return e;
    };
    edtFrom = makeEditor("edtFrom");
    bar->addWidget(edtFrom);
    auto *lblTo = new QLabel(top);
    lblTo->setObjectName(QStringLiteral("lblTo"));
    bar->addWidget(lblTo);
    edtTo = makeEditor("edtTo");
    bar->addWidget(edtTo);
}

void TArchiveViewFrm::BuildBarButtons(QWidget *top, QHBoxLayout *bar)
{
    bar->addSpacing(12);
    btnRefresh = new QPushButton(top);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    bar->addWidget(btnRefresh);
    btnOpenRange = new QPushButton(top);
    btnOpenRange->setObjectName(QStringLiteral("btnOpenRange"));
    bar->addWidget(btnOpenRange);
}

void TArchiveViewFrm::BuildLoggerList(QWidget *top)
{
    // Filtering uses every column's display text (key column -1), case-insensitively; sorting uses
    // the UserRole values that Cell stores.
    LoggerModel = new QStandardItemModel(0, ColumnCount, this);
    LoggerProxy = new QSortFilterProxyModel(this);
    LoggerProxy->setSourceModel(LoggerModel);
    LoggerProxy->setSortRole(Qt::UserRole);
    LoggerProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    LoggerProxy->setFilterKeyColumn(-1);
    LoggerTable = new QTableView(top);
    LoggerTable->setObjectName(QStringLiteral("LoggerTable"));
    LoggerTable->setModel(LoggerProxy);
    LoggerTable->setSortingEnabled(true);
    LoggerTable->sortByColumn(ColSerial, Qt::AscendingOrder);
    LoggerTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    LoggerTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LoggerTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LoggerTable->setWordWrap(false);
    LoggerTable->verticalHeader()->hide();
    LoggerTable->verticalHeader()->setDefaultSectionSize(22);
    LoggerTable->horizontalHeader()->setStretchLastSection(true);
    LoggerTable->horizontalHeader()->setHighlightSections(false);
}

// The channel boxes and the status line, over the chart that BuildChart adds below them.
void TArchiveViewFrm::BuildChannelBoxes(QWidget *bottom)
{
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(4, 0, 4, 2);
    auto *boxes = new QHBoxLayout;
    bottomLayout->addLayout(boxes);
    const auto makeBox = [bottom, boxes](const char *name, const QString &caption) {
        auto *box = new QCheckBox(caption, bottom);
        box->setObjectName(QLatin1String(name));
        box->setChecked(true);
        boxes->addWidget(box);
        boxes->addSpacing(10);
        return box;
    };
    // Only temperature starts checked.
    chkC = makeBox("chkC", QStringLiteral("\u2014 \u00B0C"));
    chkRh = makeBox("chkRh", QStringLiteral("- - %RH"));
    chkPha = makeBox("chkPha", QStringLiteral("\u00B7\u00B7\u00B7 hPa"));
    chkRh->setChecked(false);
    chkPha->setChecked(false);
    lblStatus = new TElidedLabel(bottom);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    boxes->addWidget(lblStatus, 1);
}

void TArchiveViewFrm::ConnectControls()
{
    connect(edtFilter, &QLineEdit::textChanged, LoggerProxy, &QSortFilterProxyModel::setFilterFixedString);
    // A new selection moves a quick range to the chosen loggers' figures before the read is
    // scheduled; a Custom range stays as typed.
    connect(LoggerTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (cmbRange->currentIndex() != int(TArchiveRange::Custom))
            SetQuickRange(TArchiveRange(cmbRange->currentIndex()));
        ScheduleRead();
    });
    // A conflict count opens its list, by a click or by Enter on the cell.
    const auto openConflicts = [this](const QModelIndex &index) {
        // The conflict cell's UserRole holds the count, so a cell showing 0 opens nothing.
        if (index.column() == ColConflicts && index.data(Qt::UserRole).toLongLong() > 0)
            OpenConflicts(index.siblingAtColumn(ColSerial).data().toString());
    };
    connect(LoggerTable, &QTableView::clicked, this, openConflicts);
    connect(LoggerTable, &QTableView::activated, this, openConflicts);
    // QComboBox::activated fires only on user choice, so SetQuickRange's own setCurrentIndex does
    // not loop back here.
    connect(cmbRange, &QComboBox::activated, this, &TArchiveViewFrm::RangeBoxChanged);
    // dateTimeChanged also fires when code sets the editors; EditorsChanged checks FSettingRange
    // for that.
    connect(edtFrom, &QDateTimeEdit::dateTimeChanged, this, &TArchiveViewFrm::EditorsChanged);
    connect(edtTo, &QDateTimeEdit::dateTimeChanged, this, &TArchiveViewFrm::EditorsChanged);
    connect(btnRefresh, &QPushButton::clicked, this, &TArchiveViewFrm::Refresh);
    connect(btnOpenRange, &QPushButton::clicked, this, &TArchiveViewFrm::OpenRange);
    for (QCheckBox *box : {chkC, chkRh, chkPha})
        connect(box, &QCheckBox::toggled, this, [this] { UpdateCurves(); });
}

void TArchiveViewFrm::BuildChart()
{
    // Depends on BuildChannelBoxes having given the chart's parent its QVBoxLayout.
    auto *bottomLayout = qobject_cast<QVBoxLayout *>(chkC->parentWidget()->layout());
    Chart = new QCustomPlot(chkC->parentWidget());
    Chart->setObjectName(QStringLiteral("ArchiveChart"));
    Chart->setBackground(Qt::white);
    Chart->setPlottingHint(QCP::phFastPolylines, true);
    Chart->setNoAntialiasingOnDrag(true);
    // Dragging and zooming act on time only; the value axes are fitted by UpdateAxes.
    Chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    Chart->axisRect()->setRangeDrag(Qt::Horizontal);
    Chart->axisRect()->setRangeZoom(Qt::Horizontal);
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeSpec(Qt::UTC);
    ticker->setDateTimeFormat(QStringLiteral("yyyy-MM-dd\nhh:mm"));
    ticker->setTickCount(6);
    Chart->xAxis->setTicker(ticker);
    // Tick labels stay off until UpdateAxes finds a time to show.
    Chart->xAxis->setTickLabels(false);
    Chart->yAxis2->setVisible(false);
    Chart->legend->setVisible(false); // shown with the first curve
    Chart->legend->setBrush(QColor(255, 255, 255, 220));
    Chart->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    bottomLayout->addWidget(Chart, 1);
    Chart->installEventFilter(this);
    // FUpdating is set around the code's own range changes, so only user drags and zooms redraw
    // here.
    connect(Chart->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] {
        if (!FUpdating)
            UpdateCurves();
    });
    // A double click returns the chart to the editors' range.
    connect(Chart, &QCustomPlot::mouseDoubleClick, this, [this] {
        Chart->xAxis->setRange(ArchiveKeyOf(RangeFromSeconds()), ArchiveKeyOf(RangeToSeconds()));
        Chart->replot();
    });
}

void TArchiveViewFrm::ApplyTexts()
{
    const int lang = FLanguage.Code;
    using T = TArchiveText;
    edtFilter->setPlaceholderText(ArchiveText(T::Filter, lang));
    // The range labels are not kept as members, so they are looked up by their object names.
    findChild<QLabel *>(QStringLiteral("lblRange"))->setText(ArchiveText(T::Range, lang));
    findChild<QLabel *>(QStringLiteral("lblFrom"))->setText(ArchiveText(T::From, lang));
    findChild<QLabel *>(QStringLiteral("lblTo"))->setText(ArchiveText(T::To, lang));
    // The order must match TArchiveRange, whose values are the combo box indices.
    const T ranges[] = {T::LastDay, T::LastWeek, T::LastMonth, T::LastYear, T::All, T::Custom};
    for (int i = 0; i < int(std::size(ranges)); ++i)
        cmbRange->setItemText(i, ArchiveText(ranges[i], lang));
    btnRefresh->setText(ArchiveText(T::Refresh, lang));
    btnOpenRange->setText(ArchiveText(T::OpenRange, lang));
    btnOpenRange->setToolTip(ArchiveText(T::OpenRangeHint, lang));
    chkC->setToolTip(ArchiveText(T::Temperature, lang));
    chkRh->setToolTip(ArchiveText(T::Humidity, lang));
    chkPha->setToolTip(ArchiveText(T::Pressure, lang));
    lblStatus->SetCopyCaption(CopyCaptionText(lang));
    // The order must match the Col constants, which ColumnCount bounds.
    const T columns[] = {T::Name,       T::Serial,       T::Kind,      T::Samples, T::FirstSample,
                         T::LastSample, T::LastDownload, T::Conflicts, T::Waiting};
    for (int c = 0; c < ColumnCount; ++c)
        LoggerModel->setHeaderData(c, Qt::Horizontal, ArchiveText(columns[c], lang));
    Chart->yAxis->setLabel(ArchiveText(T::Temperature, lang) + QStringLiteral(" / ") + ArchiveText(T::Humidity, lang));
    Chart->yAxis2->setLabel(ArchiveText(T::Pressure, lang));
}

QString TArchiveViewFrm::KindName(int kind) const
{
    return KindText(kind, FLanguage.Code);
}

void TArchiveViewFrm::Refresh()
{
    FListRequest = FClient->ListLoggers();
    BusyChanged(+1);
}

void TArchiveViewFrm::BusyChanged(int delta)
{
    // The counter is clamped at 0. Only the Loading text itself is cleared when the count returns
    // to 0, so a failure or count text stays.
    FPending = std::max(0, FPending + delta);
    if (FPending > 0)
        lblStatus->SetText(ArchiveText(TArchiveText::Loading, FLanguage.Code));
    else if (lblStatus->text() == ArchiveText(TArchiveText::Loading, FLanguage.Code))
        lblStatus->SetText(QString());
}

void TArchiveViewFrm::ShowFailure(const QString &error)
{
    FError = error;
    const TArchiveErrorText said = ArchiveErrorText(error, FClient->ArchiveName(), FLanguage.Code);
    lblStatus->SetText(ArchiveText(TArchiveText::Failed, FLanguage.Code).arg(said.Text), said.Detail);
    // The dark red stays until FillList or ShowSeries resets the palette.
    QPalette pal = lblStatus->palette();
    pal.setColor(QPalette::WindowText, Qt::darkRed);
    lblStatus->setPalette(pal);
    Q_EMIT failedShown(error);
}

void TArchiveViewFrm::FillList(const QList<TArchiveLogger> &loggers)
{
    // The serials are read before the rows are removed, so the same loggers can be selected again.
    const QStringList chosen = SelectedSerials();
    FLoggers = loggers;
    lblStatus->setPalette(QPalette());
    {
        // Blocking the selection model keeps the row removal from scheduling reads; the
        // SelectSerials call after the block does emit selectionChanged.
        const QSignalBlocker block(LoggerTable->selectionModel());
        LoggerModel->removeRows(0, LoggerModel->rowCount());
        for (const TArchiveLogger &l : loggers) {
            // First and Last are days, possibly fractional, since the epoch; 45000.5 days give
            // 3888043200 seconds. A logger without samples shows empty times.
            const int64_t first = l.Samples ? int64_t(std::llround(l.First * Day)) : 0;
            const int64_t last = l.Samples ? int64_t(std::llround(l.Last * Day)) : 0;
            const int waiting = FWaiting.value(l.Serial, 0);
            QList<QStandardItem *> row{
                Cell(l.Name, l.Name.toLower()),
                Cell(l.Serial, l.Serial),
                Cell(KindName(l.Kind), l.Kind),
                Cell(QString::number(l.Samples), l.Samples),
                Cell(l.Samples ? SampleTimeText(first) : QString(), qlonglong(first)),
                Cell(l.Samples ? SampleTimeText(last) : QString(), qlonglong(last)),
                Cell(QString(l.LastDownloadUtc).replace(QLatin1Char('T'), QLatin1Char(' ')).remove(QLatin1Char('Z')),
                     l.LastDownloadUtc),
                Cell(QString::number(l.Conflicts), l.Conflicts),
                Cell(QString::number(waiting), waiting),
            };
            for (int c : {ColSamples, ColConflicts, ColWaiting})
                row[c]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (l.Conflicts > 0) {
                row[ColConflicts]->setForeground(Qt::darkRed);
                row[ColConflicts]->setToolTip(ArchiveText(TArchiveText::ConflictsHint, FLanguage.Code));
            }
            LoggerModel->appendRow(row);
        }
    }
    LoggerTable->resizeColumnsToContents();
    lblStatus->SetText(CountedText(ArchiveText(TArchiveText::Loggers, FLanguage.Code), {loggers.size()}));
    SelectSerials(chosen);
    // A quick range follows the loggers' new figures; before anything is chosen it spans them all.
    if (cmbRange->currentIndex() != int(TArchiveRange::Custom))
        SetQuickRange(TArchiveRange(cmbRange->currentIndex()));
    // With nothing charted, the axis follows the new range at once, and UpdateCurves redraws it
    // with the range change kept silent.
    if (FShown.empty()) {
        FUpdating = true;
        Chart->xAxis->setRange(ArchiveKeyOf(RangeFromSeconds()), ArchiveKeyOf(RangeToSeconds()));
        FUpdating = false;
        UpdateCurves();
    }
}

// Updates both the shown count and its sort value; a serial missing from the hash shows 0.
void TArchiveViewFrm::SetWaiting(const QHash<QString, int> &waitingBySerial)
{
    FWaiting = waitingBySerial;
    for (int r = 0; r < LoggerModel->rowCount(); ++r) {
        const int waiting = FWaiting.value(LoggerModel->item(r, ColSerial)->text(), 0);
        QStandardItem *item = LoggerModel->item(r, ColWaiting);
        item->setText(QString::number(waiting));
        item->setData(waiting, Qt::UserRole);
    }
}

void TArchiveViewFrm::SelectSerials(const QStringList &serials)
{
    QItemSelection selection;
    for (int r = 0; r < LoggerProxy->rowCount(); ++r) {
        const QModelIndex index = LoggerProxy->index(r, ColSerial);
        // Only rows the filter lets through are in the proxy, so filtered-out loggers cannot be
        // selected here.
        if (serials.contains(index.data().toString()))
            selection.select(index.siblingAtColumn(0), index.siblingAtColumn(ColumnCount - 1));
    }
    LoggerTable->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QStringList TArchiveViewFrm::SelectedSerials() const
{
    QStringList serials;
    for (const QModelIndex &index : LoggerTable->selectionModel()->selectedRows(ColSerial))
        serials << index.data().toString();
    // In the list's order, so that colours follow the list.
    std::sort(serials.begin(), serials.end());
    return serials;
}

void TArchiveViewFrm::OpenConflicts(const QString &serial)
{
    // A list that is already open for this serial is brought to the front instead of being read
    // again.
    if (FConflictList && FConflictList->Serial() == serial) {
        FConflictList->raise();
        FConflictList->activateWindow();
        return;
    }
    FConflictsRequest = FClient->ReadConflicts(serial);
    BusyChanged(+1);
}

void TArchiveViewFrm::ConflictsRead(const TArchiveConflictsAnswer &answer)
{
    // An answer for a logger no longer in the list is dropped.
    const TArchiveLogger *logger = LoggerOf(answer.Serial);
    if (!logger)
        return;
    // One list at a time: another logger's replaces it.
    if (FConflictList)
        FConflictList->close();
    FConflictList = new TConflictListFrm(*logger, answer.Conflicts, FLanguage.Code, this);
    // The list window deletes itself when it is closed.
    FConflictList->setAttribute(Qt::WA_DeleteOnClose);
    FConflictList->show();
    Q_EMIT conflictsShown();
}

const TArchiveLogger *TArchiveViewFrm::LoggerOf(const QString &serial) const
{
    for (const TArchiveLogger &l : FLoggers)
        if (l.Serial == serial)
            return &l;
    return nullptr;
}

QDateTime TArchiveViewFrm::EditorTime(int64_t seconds)
{
    // Seconds counted from the editors' epoch at midnight UTC: 90 seconds give 00:01:30 on that
    // first day.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addSecs(seconds);
}

int64_t TArchiveViewFrm::SecondsOfEditor(const QDateTime &time)
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).secsTo(time);
}

int64_t TArchiveViewFrm::RangeFromSeconds() const
{
    return SecondsOfEditor(edtFrom->dateTime());
}

int64_t TArchiveViewFrm::RangeToSeconds() const
{
    // The editors show minutes: "to" takes in the whole minute it shows.
    return SecondsOfEditor(edtTo->dateTime()) + 59;
}

void TArchiveViewFrm::SetRange(int64_t fromSeconds, int64_t toSeconds)
{
    // An explicit range is Custom, so later selection changes leave it as set.
    cmbRange->setCurrentIndex(int(TArchiveRange::Custom));
    SetEditors(fromSeconds, toSeconds);
}

void TArchiveViewFrm::SetEditors(int64_t fromSeconds, int64_t toSeconds)
{
    // Setting FSettingRange keeps EditorsChanged from switching to Custom. Seconds are cut to
    // whole minutes, as the editors show, so 125 becomes 120.
    FSettingRange = true;
    edtFrom->setDateTime(EditorTime(fromSeconds - fromSeconds % 60));
    edtTo->setDateTime(EditorTime(toSeconds - toSeconds % 60));
    FSettingRange = false;
}

// The span is taken over the selected loggers, or over all of them when none is selected, from the
// earliest first sample to the latest last sample.
void TArchiveViewFrm::SetQuickRange(TArchiveRange range)
{
    cmbRange->setCurrentIndex(int(range));
    if (range == TArchiveRange::Custom)
        return;
    QStringList serials = SelectedSerials();
    if (serials.isEmpty())
        for (const TArchiveLogger &l : FLoggers)
            serials << l.Serial;
    int64_t first = 0, last = 0;
    bool any = false;
    for (const QString &serial : serials) {
        const TArchiveLogger *l = LoggerOf(serial);
        if (!l || l->Samples == 0)
            continue;
        const int64_t f = std::llround(l->First * Day), t = std::llround(l->Last * Day);
        first = any ? std::min(first, f) : f;
        last = any ? std::max(last, t) : t;
        any = true;
    }
    // When no considered logger has samples, the editors keep their current range.
    if (!any)
        return;
    // Quick ranges end at the latest sample: a logger's clock and the archive may lie well behind today.
    int64_t span = 0;
    switch (range) {
    case TArchiveRange::LastDay:
        span = Day;
        break;
    case TArchiveRange::LastWeek:
        span = 7 * Day;
        break;
    case TArchiveRange::LastMonth:
        span = 30 * Day;
        break;
    case TArchiveRange::LastYear:
        span = 365 * Day;
        break;
    default:
        // All, and any other value, spans the whole range from first to last.
        span = last - first;
        break;
    }
    // The start is never before the earliest sample: with one week and loggers holding three days,
    // the whole three days are shown.
    SetEditors(std::max(first, last - span), last);
}

void TArchiveViewFrm::RangeBoxChanged(int index)
{
    SetQuickRange(TArchiveRange(index));
    ScheduleRead();
}

void TArchiveViewFrm::EditorsChanged()
{
    if (FSettingRange)
        return;
    cmbRange->setCurrentIndex(int(TArchiveRange::Custom));
    ScheduleRead();
}

void TArchiveViewFrm::ScheduleRead()
{
    FReadTimer->start();
}

void TArchiveViewFrm::ReadSeries()
{
    // The timer is stopped so that a direct call is not followed by a second, timed read.
    FReadTimer->stop();
    const QStringList serials = SelectedSerials();
    if (serials.isEmpty()) {
        // The chart is cleared without asking the client, and a series answer still in flight no
        // longer matches the awaited id.
        FSeriesRequest = 0;
        ShowSeries(std::vector<TArchiveSeries>(), RangeFromSeconds(), RangeToSeconds());
        return;
    }
    // The column count lets the reader choose between raw samples and slices.
    FSeriesRequest = FClient->ReadSeries(serials, RangeFromSeconds(), RangeToSeconds(), ChartColumns());
    BusyChanged(+1);
}

void TArchiveViewFrm::ShowSeries(std::vector<TArchiveSeries> series, int64_t fromSeconds, int64_t toSeconds)
{
    ShowSeries(std::make_shared<const std::vector<TArchiveSeries>>(std::move(series)), fromSeconds, toSeconds);
}

void TArchiveViewFrm::ShowSeries(std::shared_ptr<const std::vector<TArchiveSeries>> series, int64_t fromSeconds,
                                 int64_t toSeconds)
{
    // Kept as the worker made them (ten years of eight loggers are tens of megabytes of slices).
    FSeries = series ? std::move(series) : std::make_shared<const std::vector<TArchiveSeries>>();
    FShown.clear();
    FShown.reserve(FSeries->size());
    int colour = 0;
    for (const TArchiveSeries &s : *FSeries) {
        TShownSeries shown;
        // Points into *FSeries, which stays alive while FSeries holds it; FShown is rebuilt every
        // time FSeries is replaced.
        shown.Series = &s;
        const TArchiveLogger *l = LoggerOf(s.Serial);
        // A logger missing from the list is drawn with all three channels.
        shown.Kind = l ? l->Kind : KindTempHumidityPressure;
        if (s.InSlices) {
            shown.SpacingSeconds = ArchiveSlicesSpacingSeconds(s.Slices);
            shown.Gaps = ArchiveSliceGaps(s.Slices, shown.SpacingSeconds);
            for (const TArchiveSlice &slice : s.Slices)
                shown.Samples += slice.Count;
        } else {
            shown.Samples = qint64(s.Samples.size());
            shown.SpacingSeconds = ArchiveSpacingSeconds(s.Samples);
            for (size_t i = 1; i < s.Samples.size(); ++i)
                shown.Gaps += IsGap(s.Samples[i].Seconds - s.Samples[i - 1].Seconds, shown.SpacingSeconds);
        }
        // Colours repeat after ten loggers: the eleventh takes the first colour again.
        shown.Colour = LoggerColours[colour++ % std::size(LoggerColours)];
        FShown.push_back(shown);
    }
    FUpdating = true;
    // The axis is kept at least 60 seconds wide, so an empty or reversed range does not collapse
    // it.
    Chart->xAxis->setRange(ArchiveKeyOf(fromSeconds), ArchiveKeyOf(std::max(toSeconds, fromSeconds + 60)));
    FUpdating = false;
    UpdateCurves();
    lblStatus->setPalette(QPalette());
    lblStatus->SetText(
        CountedText(ArchiveText(TArchiveText::Shown, FLanguage.Code), {ShownSamples(), qint64(FShown.size()), Gaps()}));
    Q_EMIT seriesShown();
}

void TArchiveViewFrm::UpdateCurves()
{
    // FUpdating stays set until after the axes are fitted, so the chart's own range signals do not
    // call this again.
    FUpdating = true;
    // Graphs are made again only when what is drawn changes; their points every time.
    const bool on[] = {chkC->isChecked(), chkRh->isChecked(), chkPha->isChecked()};
    std::vector<std::pair<int, TArchiveChannel>> wanted;
    for (int s = 0; s < int(FShown.size()); ++s)
        for (int c = 0; c < 3; ++c)
            if (on[c] && ArchiveKindHas(FShown[s].Kind, Channels[c]))
                wanted.push_back({s, Channels[c]});
    // FGraphs pairs each graph with its series index and channel. Graphs are rebuilt only when
    // that list, in order, differs from what is wanted now.
    bool same = wanted.size() == FGraphs.size();
    for (size_t i = 0; same && i < wanted.size(); ++i)
        same = FGraphs[i].second == wanted[i];
    if (!same) {
        Chart->clearGraphs();
        FGraphs.clear();
        for (const auto &w : wanted) {
            const TShownSeries &s = FShown[w.first];
            QCPGraph *g =
                Chart->addGraph(Chart->xAxis, w.second == TArchiveChannel::Pressure ? Chart->yAxis2 : Chart->yAxis);
            QPen pen(s.Colour, 1.5, ChannelPen(w.second));
            g->setPen(pen);
            const TArchiveLogger *l = LoggerOf(s.Series->Serial);
            const QString name =
                l && !l->Name.isEmpty() ? QStringLiteral("%1 %2").arg(l->Name, s.Series->Serial) : s.Series->Serial;
            g->setName(name + QLatin1Char(' ') + ChannelUnit(w.second));
            // Adaptive sampling is turned off because the points are already reduced to the pixel
            // columns.
            g->setAdaptiveSampling(false);
            FGraphs.push_back({g, w});
        }
    }
    const QCPRange range = Chart->xAxis->range();
    const int columns = ChartColumns();
    QVector<double> keys, values;
    bool finer = false; // zoomed in past what slices show
    for (const auto &g : FGraphs) {
        const TShownSeries &s = FShown[g.second.first];
        if (s.Series->InSlices) {
            EnvelopeCurve(s.Series->Slices, g.second.second, range.lower, range.upper, columns, s.SpacingSeconds, keys,
                          values);
            // Set when the range and column count are narrow enough that ArchiveDrawsSlices says
            // slices no longer suit them.
            finer = finer ||
                    !ArchiveDrawsSlices(ArchiveSecondsOfKey(range.lower), ArchiveSecondsOfKey(range.upper), columns);
        } else {
            DecimateCurve(s.Series->Samples, g.second.second, range.lower, range.upper, columns, s.SpacingSeconds, keys,
                          values);
        }
        g.first->data()->clear();
        // The points are passed as already sorted; the decimators emit ascending keys, with breaks
        // at midpoints.
        g.first->setData(keys, values, true);
    }
    UpdateAxes();
    Chart->legend->setVisible(!FGraphs.empty());
    FUpdating = false;
    Chart->replot();
    // The samples of the range zoomed into are read (the range becomes what the chart shows).
    if (finer) {
        // The zoomed range becomes a Custom range, and the timer then reads its finer samples.
        SetRange(ArchiveSecondsOfKey(range.lower), ArchiveSecondsOfKey(range.upper));
        ScheduleRead();
    }
}

int TArchiveViewFrm::ChartColumns() const
{
    // Before layout the axis rect has width 0, so the widget's width is used instead; the result
    // is never below 50.
    return std::max(50, Chart->axisRect()->width() > 0 ? Chart->axisRect()->width() : Chart->width());
}

void TArchiveViewFrm::UpdateAxes()
{
    bool pressure = false;
    bool leftFound = false, rightFound = false;
    QCPRange left, right;
    for (const auto &g : FGraphs) {
        bool found = false;
        const QCPRange r = g.first->getValueRange(found, QCP::sdBoth, Chart->xAxis->range());
        if (!found)
            continue;
        const bool isPressure = g.second.second == TArchiveChannel::Pressure;
        pressure |= isPressure;
        QCPRange &target = isPressure ? right : left;
        bool &seen = isPressure ? rightFound : leftFound;
        if (!seen)
            target = r;
        else
            target.expand(r);
        seen = true;
    }
    // The padding is 5% of the span and at least 0.5: 20..30 becomes 19.5..30.5, and 0..100
    // becomes −5..105.
    const auto padded = [](QCPRange r) {
        const double pad = std::max(0.5, r.size() * 0.05);
        return QCPRange(r.lower - pad, r.upper + pad);
    };
    if (leftFound)
        Chart->yAxis->setRange(padded(left));
    if (rightFound)
        Chart->yAxis2->setRange(padded(right));
    // The right axis shows only when some pressure graph has values in view.
    Chart->yAxis2->setVisible(pressure);
    // Before the archive named any time (not read yet, out of reach, empty) the axis has no time
    // of its own to show: its keys from 0 would read 1970-01-01.
    const bool anyTime = !FShown.empty() || std::any_of(FLoggers.cbegin(), FLoggers.cend(),
                                                        [](const TArchiveLogger &l) { return l.Samples > 0; });
    Chart->xAxis->setTickLabels(anyTime);
}

QCPGraph *TArchiveViewFrm::GraphOf(const QString &serial, TArchiveChannel channel) const
{
    // Returns the first graph with that serial and channel, or nullptr if none is drawn.
    for (const auto &g : FGraphs)
        if (g.second.second == channel && FShown[g.second.first].Series->Serial == serial)
            return g.first;
    return nullptr;
}

int TArchiveViewFrm::GraphCount() const
{
    return int(FGraphs.size());
}

qint64 TArchiveViewFrm::ShownSamples() const
{
    qint64 n = 0;
    for (const TShownSeries &s : FShown) {
        n += s.Samples;
    }
    return n;
}

int TArchiveViewFrm::Gaps() const
{
    int n = 0;
    for (const TShownSeries &s : FShown)
        n += s.Gaps;
    return n;
}

bool TArchiveViewFrm::eventFilter(QObject *watched, QEvent *event)
{
    // A wider or narrower chart has other pixel columns: their points are taken again.
    if (watched == Chart && event->type() == QEvent::Resize && !FShown.empty())
        QTimer::singleShot(0, this, [this] { UpdateCurves(); });
    return QWidget::eventFilter(watched, event);
}

void TArchiveViewFrm::OpenRange()
{
    const QStringList serials = SelectedSerials();
    // A data set is built from exactly one logger; any other count only shows a hint.
    if (serials.size() != 1) {
        ShowMessageHint(ArchiveText(TArchiveText::ChooseOne, FLanguage.Code), false);
        return;
    }
    FRangeRequest = FClient->ReadRange(serials.first(), RangeFromSeconds(), RangeToSeconds());
    BusyChanged(+1);
}

void TArchiveViewFrm::RangeRead(const TArchiveRangeAnswer &answer)
{
    const int lang = FLanguage.Code;
    using T = TArchiveText;
    const TArchiveRangeSet &set = answer.Set;
    const TAnalyRec &record = set.Record;
    if (record.Values.isEmpty()) {
        ShowMessageHint(ArchiveText(T::NoSamples, lang), false);
        return;
    }
    // The name is proposed for the files made from the data set (CSV, picture, report): plain
    // ASCII between the times, as in the program's other file names, and no ':' (FileNamePart).
    const QString minute = QStringLiteral("yyyyMMdd-hhmm");
    // The name is the prefix, the serial and the from and to times to the minute, joined as
    // "<prefix> <serial> yyyyMMdd-hhmm_yyyyMMdd-hhmm".
    const QString name =
        QStringLiteral("%1 %2 %3_%4")
            .arg(ArchiveText(T::DataSetPrefix, lang), set.Serial, EditorTime(set.FromSeconds).toString(minute),
                 EditorTime(set.ToSeconds).toString(minute));
    Q_EMIT openRangeRequested(record, name, ReportRangeOf(set));
}
