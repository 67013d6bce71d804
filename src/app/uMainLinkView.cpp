// The main window's side of the link: how the link's messages, notices and connection state
// show on screen, the port dialog, the dialogs that talk to the logger, and the hand-over of a
// downloaded data set to the data view.
#include "uDataChart.h"
#include "uDeviceSetup.h"
#include "uFastOffSet.h"
#include "uHistoryActions.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uPlugInReader.h"
#include "uSelectPort.h"
#include "uSysFunc.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>

// ---------------------------------------------------------------- the link's screen

int TMainFrm::ShowMessageHint(const QString &text, bool showCancel)
{
    // A failure the plug-in read tries again is no failure of the read; nobody may be there to
    // close a box that says otherwise.
    if (!showCancel && PlugInReader && PlugInReader->Hold(text))
        return 1;
    return ::ShowMessageHint(text, showCancel);
}

bool TMainFrm::ConfirmIrreversible(const QString &text)
{
    return ::ConfirmIrreversible(text);
}

// The link shows the notice only while it downloads records.
void TMainFrm::ShowHintWindow(const QString &text)
{
    ::ShowHintWindow(text, TNoticeKind::Download);
}

void TMainFrm::ShowProgressWindow(const QString &text, int position)
{
    ::ShowProgressWindow(text, position, TNoticeKind::Download);
}

void TMainFrm::CloseHintWindow()
{
    ::CloseHintWindow();
}

void TMainFrm::BusyCursorOn()
{
    // One level only: a second call while the cursor is busy adds nothing to undo.
    if (!QGuiApplication::overrideCursor())
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void TMainFrm::BusyCursorOff()
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void TMainFrm::ShowBusyCursor()
{
    BusyCursorOn();
}

void TMainFrm::RestoreCursor()
{
    BusyCursorOff();
}

void TMainFrm::ProcessPendingEvents()
{
    QCoreApplication::processEvents();
}

void TMainFrm::PortOpened(const QString &portName)
{
    const QString text = ConnectedText(LangCode());
    if (!text.isEmpty())
        staConnHint->setText(text);
    setWindowTitle(WindowCaption() + QLatin1Char(':') + portName);
}

void TMainFrm::PortClosed()
{
    // A download of the connection that ends now proves nothing for the next one.
    FDeleteDownload = {};
    const QString text = DisconnectedText(LangCode());
    if (!text.isEmpty())
        staConnHint->setText(text);
    setWindowTitle(WindowCaption());
}

void TMainFrm::SetActionEnabled(QAction *action, bool enabled)
{
    FEnabled[action] = enabled;
    action->setEnabled(enabled && !FSuspended);
}

void TMainFrm::UpdateDataActions()
{
    // Without a data set these would open a dialog or print a page with nothing in it.
    const bool data = DataChartFrm && DataChartFrm->CurrentRecord();
    for (QAction *a : {actSave, actExport, actExpBMP, actPrint, actPrtView, actReport, actSignReport})
        SetActionEnabled(a, data);
}

void TMainFrm::UpdateActions(bool connected, bool connEnabled)
{
    UpdateDataActions();
    SetActionEnabled(actConn, connEnabled && !connected);
    actConn->setVisible(!connected);
    SetActionEnabled(actDisConn, connected);
    actDisConn->setVisible(connected);
    for (QAction *a : {actSetup, actDownLoad, actDelete, actRestoryFact, actFastOffSet})
        SetActionEnabled(a, connected);
}

void TMainFrm::SetActionsSuspended(bool suspended)
{
    FSuspended = suspended;
    for (QAction *a : std::as_const(ActionList1))
        a->setEnabled(FEnabled.value(a, true) && !suspended);
}

TSelectPortFrm *TMainFrm::SelectPortFrm() const
{
    return FSelectPortFrm.data();
}

std::optional<QString> TMainFrm::SelectPort(const QStringList &names)
{
    if (!FSelectPortFrm) {
        FSelectPortFrm = new TSelectPortFrm(LangCode(), this);
        FSelectPortFrm->setObjectName(QStringLiteral("SelectPortFrm"));
    }
    FSelectPortFrm->SetLangCode(LangCode());
    FSelectPortFrm->ClearPorts();
    for (const QString &name : names)
        FSelectPortFrm->AddPort(name);
    if (FSelectPortFrm->exec() != QDialog::Accepted)
        return std::nullopt;
    return FSelectPortFrm->SelectedText();
}

TDeviceSetupFrm *TMainFrm::SetupFrm() const
{
    return FSetupFrm.data();
}

TfastOffsetFrm *TMainFrm::FastOffsetFrm() const
{
    return FFastOffsetFrm.data();
}

void TMainFrm::actSetupExecute()
{
    if (!Link)
        return;
    if (!Link->PortPresent()) {
        Link->ShowHotPlugError();
        return;
    }
    if (!Link->DevConnected())
        return;
    // The dialog hears the link's answers while it exists.
    auto *dialog = new TDeviceSetupFrm(Link, Language(), ServiceEdition(), this);
    FSetupFrm = dialog;
    const QString caption = TDeviceSetupFrm::DialogCaption(LangCode());
    if (!caption.isEmpty())
        dialog->setWindowTitle(caption + Link->ComCmd.Info.UserName);
    Link->ClearReplyWait();
    dialog->exec();
    delete dialog;
    RefreshChart(DataChartFrm);
}

void TMainFrm::actFastOffSetExecute()
{
    if (!FFastOffsetFrm) {
        auto *window = new TfastOffsetFrm(Link, StdParaObj, Language(), actFastOffSet->text(), this);
        // Computed against the data set the data view shows.
        window->CurrentRecord = [this]() -> std::optional<const TAnalyRec *> {
            if (!DataChartFrm)
                return std::nullopt;
            return DataChartFrm->CurrentRecord();
        };
        window->Certificates = CertificateHooks();
        // A closed window is gone for the main window at once, not only when its deferred delete
        // runs.
        connect(window, &QDialog::finished, this, [this, window] {
            if (FFastOffsetFrm == window)
                FFastOffsetFrm = nullptr;
        });
        FFastOffsetFrm = window;
        window->show();
        return;
    }
    FFastOffsetFrm->show();
    FFastOffsetFrm->raise();
    FFastOffsetFrm->activateWindow();
}

void TMainFrm::AddDownloadedDataSet(const TAnalyRec &data)
{
    // Named after the logger and the time, as the view would name it. The view closes the notice
    // when its lists are filled.
    ShowDataView(0);
    QString name = DataSetNameFor(data.LoggerName, DownloadClock());
    // A download of the same name replaces the older node; one that is in no file is asked about
    // first, and Cancel keeps both (the new one under a free name).
    auto *older = dynamic_cast<TDataSetNode *>(FindTreeNode(DataChartFrm->tv1, name));
    if (older && !older->OnDisk() && !ResolveUnsavedDownloads({older}, DownloadKeeping())) {
        const QString base = name.chopped(4);
        for (int n = 2; DataChartFrm->IsNameLoaded(name); ++n)
            name = QStringLiteral("%1_%2.log").arg(base).arg(n);
    }
    DataChartFrm->AddDataSet(data, name);
    // The logger's information of this download (serial, interval, limits) and its time go with
    // the data set, for its excursions now and its download record when it is kept.
    TVerificationResult fresh;
    if (Link)
        fresh.Record =
            MakeDownloadRecord(Link->ComCmd.Info, int(data.Values.size()), QByteArray(), QDateTime::currentDateTime());
    if (fresh.Record)
        fresh.Record->Sha256.clear();
    DataChartFrm->SetCurrentVerification(fresh);
    KeepDownload(DataChartFrm, DownloadKeeping());
    emit DataSetHandedOver(data);
}
