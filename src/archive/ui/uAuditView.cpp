/*
 * Shows the archive's audit trail and keeps it in step with the filter bar. Each filter change
 * restarts a 250 ms single-shot timer, and when it fires Refresh asks the archive client for
 * entries and keeps the request's number. The client's signals bring the answers back on the
 * window's thread, and only an answer whose number matches FReadRequest or FVerifyRequest is
 * shown. FPending counts the answers still due, and the status line says Loading until none are
 * left. Once a verify result has been shown, each later set of rows starts another verify, and
 * ExportCsv writes FEntries as CSV.
 */
#include "uAuditView.h"

#include "uArchiveErrorText.h"
#include "uArchiveTexts.h"
#include "uAuditCsv.h"
#include "uAuditTexts.h"
#include "uElidedLabel.h"
#include "uFileDialogs.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uTextTable.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The literal Z holds only because UtcText converts to UTC before formatting.
const QString UtcFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ssZ");

// Converts first, so a local 12:00 at UTC+2 becomes "…T10:00:00Z".
QString UtcText(const QDateTime &t)
{
    return t.toUTC().toString(UtcFormat);
}

// Read-only item; the table's NoEditTriggers blocks editing as well.
QStandardItem *Cell(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    return item;
}

// How far back a quick range reaches.
qint64 RangeDays(TAuditRange range)
{
    // All and Custom fall to the default and give 0. Callers pass only the four quick ranges.
    // LastMonth is a flat 30 days, not a calendar month.
    switch (range) {
    case TAuditRange::LastDay:
        return 1;
    case TAuditRange::LastWeek:
        return 7;
    case TAuditRange::LastMonth:
        return 30;
    case TAuditRange::LastYear:
        return 365;
    default:
        return 0;
    }
}

// A label of the filter bar; its text comes with the others (ApplyTexts).
void AddBarLabel(QWidget *parent, QHBoxLayout *bar, const char *name)
{
    // ApplyTexts finds these labels by object name, so the names passed here must match the ones
    // it looks up.
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    bar->addWidget(l);
}

// A local time without its seconds.
QDateTime WholeMinute(const QDateTime &t)
{
    // Builds a local time from the date plus hour and minute, so 14:37:52.3 becomes 14:37:00.
    const QTime time = t.time();
    return QDateTime(t.date(), QTime(time.hour(), time.minute()));
}

} // namespace

// Builds the widgets and their texts before any connection. No read starts here; the first one
// comes from a filter change, Refresh or a caller.
TAuditViewFrm::TAuditViewFrm(const TLanguage &language, const QString &archiveName, QWidget *parent)
    : QWidget(parent), FLanguage(language), FClient(std::make_unique<TArchiveClient>(archiveName))
{
    setObjectName(QStringLiteral("AuditViewFrm"));
    BuildControls();
    ApplyTexts();

    // start() restarts a running timer, so changes less than 250 ms apart end in one Refresh.
    FReadTimer = new QTimer(this);
    FReadTimer->setSingleShot(true);
    FReadTimer->setInterval(250);
    connect(FReadTimer, &QTimer::timeout, this, &TAuditViewFrm::Refresh);

    TArchiveClient *client = FClient.get();
    // Every request raised FPending, so every answer lowers it, even a stale one. Only the answer
    // to the latest read is shown, and a successful read clears the last error.
    connect(client, &TArchiveClient::auditRead, this, [this](int request, const QList<TAuditEntry> &entries) {
        BusyChanged(-1);
        if (request != FReadRequest)
            return;
        FError.clear();
        ShowEntries(entries);
    });
    connect(client, &TArchiveClient::auditVerified, this, [this](int request, const TAuditVerifyResult &result) {
        BusyChanged(-1);
        if (request != FVerifyRequest)
            return;
        ShowVerified(result);
    });
    // A failure is sent to the read line or the verify line by its request number. A stale failure
    // only lowers the busy count.
    connect(client, &TArchiveClient::failed, this, [this](int request, const QString &error) {
        BusyChanged(-1);
        if (request == FReadRequest) {
            ShowFailure(error);
        } else if (request == FVerifyRequest) {
            ShowVerifyFailure(error);
        }
    });
}

// FClient is destroyed after this body, and that ends the worker's thread after the request under
// way. Disconnecting first keeps any answer sent during that wait away from lambdas that capture
// this half-destroyed view.
TAuditViewFrm::~TAuditViewFrm()
{
    // The answers of the thread still under way go nowhere.
    FClient->disconnect(this);
}

void TAuditViewFrm::BuildControls()
{
    // Filter bar on top, then the table, which takes all spare height, then the status line.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 2);
    auto *bar = new QHBoxLayout;
    // Close-set, so that the filters and the three buttons fit a window of 1100 px in every language.
    bar->setSpacing(4);
    outer->addLayout(bar);
    BuildFilterBoxes(bar);
    BuildRangeControls(bar);
    BuildBarButtons(bar);
    BuildEntryTable();
    outer->addWidget(EntryTable, 1);
    auto *bottom = new QHBoxLayout;
    outer->addLayout(bottom);
    BuildStatusLine(bottom);

    // Until a range is chosen the editors offer the last week.
    FSettingRange = true;
    const QDateTime now = WholeMinute(QDateTime::currentDateTime());
    edtTo->setDateTime(now);
    edtFrom->setDateTime(now.addDays(-7));
    FSettingRange = false;
    // Items were added in enum order, so int(TAuditRange::All) is the right index.
    cmbRange->setCurrentIndex(int(TAuditRange::All));
    // Connected last, so setting the editors and the range box above schedules no read.
    ConnectControls();
}

void TAuditViewFrm::BuildFilterBoxes(QHBoxLayout *bar)
{
    AddBarLabel(this, bar, "lblLogger");
    cmbSerial = new QComboBox(this);
    cmbSerial->setObjectName(QStringLiteral("cmbSerial"));
    cmbSerial->setEditable(true);
    cmbSerial->setInsertPolicy(QComboBox::NoInsert);
    cmbSerial->setMinimumWidth(110);
    // The empty item 0 means every logger. ShowEntries keeps it and rebuilds only the items after
    // it.
    cmbSerial->addItem(QString());
    bar->addWidget(cmbSerial);
    bar->addSpacing(6);
    AddBarLabel(this, bar, "lblAction");
    cmbAction = new QComboBox(this);
    cmbAction->setObjectName(QStringLiteral("cmbAction"));
    // The longest action's name would take the room of the buttons; the list is as wide as it needs.
    cmbAction->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbAction->setMinimumContentsLength(10);
    // Item data carries the stored action name that Filter sends. The empty data of item 0 takes
    // every action. All texts are filled in later by ApplyTexts.
    cmbAction->addItem(QString(), QString());
    for (const TAuditAction action : AuditActions())
        cmbAction->addItem(QString(), AuditActionName(action));
    bar->addWidget(cmbAction);
    bar->addSpacing(6);
}

void TAuditViewFrm::BuildRangeControls(QHBoxLayout *bar)
{
    AddBarLabel(this, bar, "lblRange");
    cmbRange = new QComboBox(this);
    cmbRange->setObjectName(QStringLiteral("cmbRange"));
    cmbRange->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Adds one item for each TAuditRange value, six in all, so index equals int(range). Filter and
    // SetQuickRange depend on this.
    for (int i = 0; i <= int(TAuditRange::Custom); ++i)
        cmbRange->addItem(QString());
    bar->addWidget(cmbRange);
    AddBarLabel(this, bar, "lblFrom");
    // Both editors show only minutes; callers keep their times whole minutes by passing them
    // through WholeMinute.
    const auto makeEditor = [this](const char *name) {
        auto *e = new QDateTimeEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm"));
        e->setCalendarPopup(true);
        return e;
    };
    edtFrom = makeEditor("edtFrom");
    bar->addWidget(edtFrom);
    AddBarLabel(this, bar, "lblTo");
    edtTo = makeEditor("edtTo");
    bar->addWidget(edtTo);
}

void TAuditViewFrm::BuildBarButtons(QHBoxLayout *bar)
{
    // The stretch pushes the three buttons to the right edge.
    bar->addStretch(1);
    btnRefresh = new QPushButton(this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    bar->addWidget(btnRefresh);
    btnVerify = new QPushButton(this);
    btnVerify->setObjectName(QStringLiteral("btnVerify"));
    bar->addWidget(btnVerify);
    btnExport = new QPushButton(this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    bar->addWidget(btnExport);
}

void TAuditViewFrm::BuildEntryTable()
{
    // The column count comes from TAuditColumn; ApplyTexts sets the header texts.
    EntryModel = new QStandardItemModel(0, AuditColumnCount, this);
    EntryTable = new QTableView(this);
    EntryTable->setObjectName(QStringLiteral("EntryTable"));
    EntryTable->setModel(EntryModel);
    EntryTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    EntryTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    EntryTable->setWordWrap(false);
    EntryTable->verticalHeader()->hide();
    EntryTable->verticalHeader()->setDefaultSectionSize(22);
    // Details is the last column and takes the leftover width; ShowEntries sizes only the columns
    // before it.
    EntryTable->horizontalHeader()->setStretchLastSection(true);
    EntryTable->horizontalHeader()->setHighlightSections(false);
}

void TAuditViewFrm::BuildStatusLine(QHBoxLayout *bottom)
{
    lblVerify = new TElidedLabel(this);
    lblVerify->setObjectName(QStringLiteral("lblVerify"));
    bottom->addWidget(lblVerify, 1);
    lblStatus = new TElidedLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bottom->addWidget(lblStatus);
}

void TAuditViewFrm::ConnectControls()
{
    // The serial box reacts to every keystroke and the action box to every index change; both go
    // through the timer. The range box uses activated, which fires only when the user chooses, so
    // setCurrentIndex calls in code start no loop.
    connect(cmbSerial, &QComboBox::currentTextChanged, this, &TAuditViewFrm::ScheduleRead);
    connect(cmbAction, &QComboBox::currentIndexChanged, this, &TAuditViewFrm::ScheduleRead);
    connect(cmbRange, &QComboBox::activated, this, &TAuditViewFrm::RangeBoxChanged);
    connect(edtFrom, &QDateTimeEdit::dateTimeChanged, this, &TAuditViewFrm::EditorsChanged);
    connect(edtTo, &QDateTimeEdit::dateTimeChanged, this, &TAuditViewFrm::EditorsChanged);
    connect(btnRefresh, &QPushButton::clicked, this, &TAuditViewFrm::Refresh);
    connect(btnVerify, &QPushButton::clicked, this, &TAuditViewFrm::Verify);
    connect(btnExport, &QPushButton::clicked, this, &TAuditViewFrm::ExportCsv);
}

// Action items are translated from the stored name in their item data. The popup gets the widest
// item's width plus 24, because the box itself stays about ten characters wide.
void TAuditViewFrm::ApplyTexts()
{
    using T = TAuditText;
    const int lang = FLanguage.Code;
    findChild<QLabel *>(QStringLiteral("lblLogger"))->setText(AuditText(T::Logger, lang));
    findChild<QLabel *>(QStringLiteral("lblAction"))->setText(AuditText(T::Action, lang));
    findChild<QLabel *>(QStringLiteral("lblRange"))->setText(ArchiveText(TArchiveText::Range, lang));
    findChild<QLabel *>(QStringLiteral("lblFrom"))->setText(ArchiveText(TArchiveText::From, lang));
    findChild<QLabel *>(QStringLiteral("lblTo"))->setText(ArchiveText(TArchiveText::To, lang));
    cmbSerial->lineEdit()->setPlaceholderText(AuditText(T::AllLoggers, lang));
    cmbAction->setItemText(0, AuditText(T::AllActions, lang));
    for (int i = 1; i < cmbAction->count(); ++i)
        cmbAction->setItemText(i, AuditActionText(cmbAction->itemData(i).toString(), lang));
    cmbAction->view()->setMinimumWidth(cmbAction->view()->sizeHintForColumn(0) + 24);
    // The quick ranges are named as in the Archive view.
    using R = TArchiveText;
    // Listed in TAuditRange order; its six entries match the six items of cmbRange.
    const R ranges[] = {R::All, R::LastDay, R::LastWeek, R::LastMonth, R::LastYear, R::Custom};
    for (int i = 0; i < cmbRange->count(); ++i)
        cmbRange->setItemText(i, ArchiveText(ranges[i], lang));
    btnRefresh->setText(ArchiveText(TArchiveText::Refresh, lang));
    btnVerify->setText(AuditText(T::Verify, lang));
    btnExport->setText(AuditText(T::ExportCsv, lang));
    btnExport->setToolTip(AuditText(T::ExportCsvHint, lang));
    lblVerify->SetCopyCaption(CopyCaptionText(lang));
    lblStatus->SetCopyCaption(CopyCaptionText(lang));
    // Listed in TAuditColumn order; its eight entries match AuditColumnCount.
    const T columns[] = {T::Number, T::Time, T::Computer, T::Account, T::Version, T::Serial, T::Action, T::Details};
    for (int c = 0; c < AuditColumnCount; ++c)
        EntryModel->setHeaderData(c, Qt::Horizontal, AuditText(columns[c], lang));
}

// Custom takes both bounds from the editors, so To showing 14:37 sends 14:37:59. A quick range
// sets only FromUtc, counted back from the moment of the call (LastWeek gives now minus 7 days)
// and without an upper bound. All sends neither bound.
TAuditFilter TAuditViewFrm::Filter() const
{
    TAuditFilter f;
    f.Serial = cmbSerial->currentText().trimmed();
    f.Action = cmbAction->currentData().toString();
    const TAuditRange range = TAuditRange(cmbRange->currentIndex());
    if (range == TAuditRange::Custom) {
        f.FromUtc = UtcText(edtFrom->dateTime());
        // The editors show minutes: "to" takes in the whole minute it shows.
        f.ToUtc = UtcText(edtTo->dateTime().addSecs(59));
    } else if (range != TAuditRange::All) {
        f.FromUtc = UtcText(QDateTime::currentDateTime().addDays(-RangeDays(range)));
    }
    return f;
}

void TAuditViewFrm::SetSerial(const QString &serial)
{
    // Changing the edit text fires currentTextChanged, which schedules a read.
    cmbSerial->setEditText(serial);
}

void TAuditViewFrm::SetAction(const QString &storedName)
{
    // findData gives -1 for an unknown name, and max turns that into item 0, every action.
    const int index = cmbAction->findData(storedName);
    cmbAction->setCurrentIndex(std::max(0, index));
}

// All and Custom leave the editors alone. FSettingRange stops the editors' own writes below from
// switching the box to Custom.
void TAuditViewFrm::SetQuickRange(TAuditRange range)
{
    cmbRange->setCurrentIndex(int(range));
    if (range != TAuditRange::All && range != TAuditRange::Custom) {
        // The editors show what the range takes, should the user go on from there.
        FSettingRange = true;
        const QDateTime now = WholeMinute(QDateTime::currentDateTime());
        edtTo->setDateTime(now);
        edtFrom->setDateTime(now.addDays(-RangeDays(range)));
        FSettingRange = false;
    }
    ScheduleRead();
}

void TAuditViewFrm::SetRange(const QDateTime &from, const QDateTime &to)
{
    // The editors work in local time, so both ends are converted first. The box is set to Custom
    // directly, because only user choices reach RangeBoxChanged.
    FSettingRange = true;
    edtFrom->setDateTime(from.toLocalTime());
    edtTo->setDateTime(to.toLocalTime());
    FSettingRange = false;
    cmbRange->setCurrentIndex(int(TAuditRange::Custom));
    ScheduleRead();
}

// Choosing Custom in the box leaves the editors unchanged and reads with what they hold.
void TAuditViewFrm::RangeBoxChanged(int index)
{
    SetQuickRange(TAuditRange(index));
}

// Skips changes made in code under FSettingRange. A change by the user turns the box to Custom.
void TAuditViewFrm::EditorsChanged()
{
    if (FSettingRange)
        return;
    cmbRange->setCurrentIndex(int(TAuditRange::Custom));
    ScheduleRead();
}

void TAuditViewFrm::ScheduleRead()
{
    FReadTimer->start();
}

void TAuditViewFrm::Refresh()
{
    // Stopping the timer keeps a pending tick from starting a second read. The new number replaces
    // the old one, so the earlier answer will be dropped.
    FReadTimer->stop();
    FReadRequest = FClient->ReadAudit(Filter());
    BusyChanged(+1);
}

void TAuditViewFrm::Verify()
{
    // Clears the verify line while the chain is walked. Only the latest verify's answer is shown.
    FVerifyRequest = FClient->VerifyAudit();
    SetStatus(lblVerify, QString(), false);
    BusyChanged(+1);
}

void TAuditViewFrm::ShowVerified(const TAuditVerifyResult &result)
{
    // BrokenAt counts only when the chain is not whole. SelectEntry does nothing when the broken
    // entry is not among the rows shown.
    FVerifyShown = true;
    FBrokenAt = result.Whole ? 0 : result.BrokenAt;
    SetStatus(lblVerify, AuditVerifyText(result, FLanguage.Code), !result.Whole);
    if (FBrokenAt > 0)
        SelectEntry(FBrokenAt);
    Q_EMIT verified(result);
}

void TAuditViewFrm::ShowVerifyFailure(const QString &error)
{
    // FVerifyShown is set here too, so the next set of rows tries the walk again.
    FError = error;
    FVerifyShown = true;
    FBrokenAt = 0;
    const TArchiveErrorText said = ArchiveErrorText(error, FClient->ArchiveName(), FLanguage.Code);
    SetStatus(lblVerify, AuditText(TAuditText::Failed, FLanguage.Code).arg(said.Text), true, said.Detail);
    Q_EMIT failedShown(error);
}

bool TAuditViewFrm::SelectEntry(qint64 number)
{
    // A linear search. When nothing matches, row equals FEntries.size() and the method returns
    // false.
    const int row = int(std::find_if(FEntries.cbegin(), FEntries.cend(),
                                     [number](const TAuditEntry &e) { return e.Number == number; }) -
                        FEntries.cbegin());
    if (row >= FEntries.size())
        return false;
    const QModelIndex index = EntryModel->index(row, AuditColNumber);
    EntryTable->selectRow(row);
    EntryTable->scrollTo(index, QAbstractItemView::PositionAtCenter);
    return true;
}

void TAuditViewFrm::BusyChanged(int delta)
{
    // Never drops below zero. With two requests under way the count is 2, and Loading stays until
    // both answers are back.
    FPending = std::max(0, FPending + delta);
    // While the database works the status says so; then what it said before comes back.
    if (FPending > 0)
        lblStatus->SetText(AuditText(TAuditText::Loading, FLanguage.Code));
    else
        lblStatus->SetText(FStatusText, FStatusDetail);
}

void TAuditViewFrm::SetStatus(TElidedLabel *label, const QString &text, bool bad, const QString &detail)
{
    // Starts from the widget's own palette, so a good status returns to the normal colour after a
    // red one. Only lblStatus's text is remembered, because BusyChanged overwrites only that
    // label.
    QPalette pal = palette();
    if (bad)
        pal.setColor(QPalette::WindowText, Qt::darkRed);
    label->setPalette(pal);
    label->SetText(text, detail);
    if (label == lblStatus) {
        FStatusText = text;
        FStatusDetail = detail;
    }
}

void TAuditViewFrm::ShowFailure(const QString &error)
{
    FError = error;
    // Clears the rows so none from an earlier filter stay under the failure message.
    FEntries.clear();
    EntryModel->removeRows(0, EntryModel->rowCount());
    const TArchiveErrorText said = ArchiveErrorText(error, FClient->ArchiveName(), FLanguage.Code);
    SetStatus(lblStatus, AuditText(TAuditText::Failed, FLanguage.Code).arg(said.Text), true, said.Detail);
    Q_EMIT failedShown(error);
}

void TAuditViewFrm::ShowEntries(const QList<TAuditEntry> &entries)
{
    const int lang = FLanguage.Code;
    // SelectEntry maps positions in FEntries to table rows, so both must keep the same order.
    FEntries = entries;
    EntryModel->removeRows(0, EntryModel->rowCount());
    QSet<QString> serials;
    for (const TAuditEntry &e : entries) {
        QList<QStandardItem *> row{Cell(QString::number(e.Number)),
                                   Cell(AuditLocalTime(e.AtUtc)),
                                   Cell(e.Computer),
                                   Cell(e.Account),
                                   Cell(e.ProgramVersion),
                                   Cell(e.Serial),
                                   Cell(AuditActionText(e.Action, lang)),
                                   Cell(AuditDetailsText(e.Details, lang))};
        row[AuditColNumber]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The time tooltip shows the stored UTC text next to the local time in the cell.
        row[AuditColTime]->setToolTip(e.AtUtc);
        // The raw details and the hash, for whoever compares them with a printed head.
        row[AuditColDetails]->setToolTip(row[AuditColDetails]->text() + QStringLiteral("\n\n") + e.Details +
                                         QStringLiteral("\nSHA-256 ") + e.Hash);
        EntryModel->appendRow(row);
        if (!e.Serial.isEmpty())
            serials.insert(e.Serial);
    }
    // The list of serials grows with what the trail showed; what is typed stays.
    {
        // Without the blocker, rebuilding the items and restoring the text would fire
        // currentTextChanged and schedule another read.
        const QSignalBlocker block(cmbSerial);
        const QString typed = cmbSerial->currentText();
        // Serials from earlier items are merged in, so the list only grows. The empty item 0 is
        // kept.
        for (int i = 1; i < cmbSerial->count(); ++i)
            serials.insert(cmbSerial->itemText(i));
        QStringList sorted(serials.begin(), serials.end());
        sorted.sort();
        while (cmbSerial->count() > 1)
            cmbSerial->removeItem(1);
        cmbSerial->addItems(sorted);
        cmbSerial->setEditText(typed);
    }
    // Stops before AuditColDetails, which stretches.
    for (int c = 0; c < AuditColDetails; ++c)
        EntryTable->resizeColumnToContents(c);
    SetStatus(lblStatus, CountedText(AuditText(TAuditText::Entries, lang), {entries.size()}), false);
    // A verify line of the rows before would stand beside other rows, or name a fault long mended.
    if (FVerifyShown)
        Verify();
    Q_EMIT entriesShown();
}

bool TAuditViewFrm::ExportCsvTo(const QString &path, QString *error)
{
    // existed reports that the file was already there. That case gets the FileExists text; any
    // other failure gets CsvFailed with the path and the reason.
    bool existed = false;
    QString why;
    if (SaveAuditCsv(path, FEntries, FLanguage.Code, &why, &existed))
        return true;
    if (error)
        *error = existed ? AuditText(TAuditText::FileExists, FLanguage.Code)
                         : AuditText(TAuditText::CsvFailed, FLanguage.Code).arg(QDir::toNativeSeparators(path), why);
    return false;
}

bool TAuditViewFrm::ExportCsv()
{
    const int lang = FLanguage.Code;
    // With no rows there is nothing to export, so a hint is shown and no dialog opens.
    if (FEntries.isEmpty()) {
        ShowMessageHint(AuditText(TAuditText::NothingShown, lang), false);
        return false;
    }
    TFileDialogRequest request;
    request.LangCode = lang;
    request.Kind = TFileDialogKind::Save;
    // Where the program's other exports go.
    request.StartFolder = ExportStartFolder(PubShareInfo ? PubShareInfo->AppDir : QString());
    request.Filters = {AuditText(TAuditText::CsvFilter, lang)};
    // The proposed name carries the local time to the minute.
    request.ProposedName = QStringLiteral("audit-trail-%1.csv")
                               .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmm")));
    request.DefaultExtension = QStringLiteral("csv");
    const std::optional<TFileChoice> choice = RunFileDialog(request, this);
    if (!choice)
        return false;
    // The folder is remembered before the write, so it is kept even when the write fails.
    RememberExportFolder(choice->FileName);
    QString error;
    if (!ExportCsvTo(choice->FileName, &error)) {
        ShowMessageHint(error, false);
        return false;
    }
    ShowMessageHint(CountedText(AuditText(TAuditText::CsvWritten, lang), {FEntries.size()})
                        .arg(QDir::toNativeSeparators(choice->FileName)),
                    false);
    return true;
}
