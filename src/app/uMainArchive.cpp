// The main window's Archive and Audit trail views: tabs beside the data view's, and the way an
// archive range reaches the data view as a data set.
#include "uArchiveErrorText.h"
#include "uArchiveSender.h"
#include "uArchiveTexts.h"
#include "uArchiveView.h"
#include "uArchiveWorker.h"
#include "uAuditTexts.h"
#include "uAuditTrail.h"
#include "uAuditView.h"
#include "uDataChart.h"
#include "uDeleteCheck.h"
#include "uDeleteWithCare.h"
#include "uDownloadKeeping.h"
#include "uFastOffSet.h"
#include "uHistoryActions.h"
#include "uKV615Link.h"
#include "uLoggerAudit.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uReportCommand.h"
#include "uTextTable.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The audit trail's head, read on the sender's thread. The window goes on painting behind a
// notice that also keeps the user from starting anything else; the sender's calls end within the
// archive's limits, and this wait ends after a connect and a call at the most, twice over (the
// sender may be busy with work handed over before), with the head unknown.
TReportAuditHead WaitForAuditHead(QWidget *host, TArchiveSender *sender, int lang)
{
    if (!sender)
        return {};
    TReportAuditHead head;
    QEventLoop loop;
    int request = 0;
    QObject::connect(sender, &TArchiveSender::headRead, &loop, [&](int answered, bool read, const TAuditHead &h) {
        if (answered != request)
            return;
        if (read)
            head = TReportAuditHead{true, h.Number, h.Hash};
        loop.quit();
    });
    QObject::connect(sender, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(2 * (ArchiveConnectTimeoutSeconds + ArchiveCallTimeoutSeconds) * 1000, &loop, &QEventLoop::quit);
    QProgressDialog notice(ArchiveText(TArchiveText::ReadingHead, lang), QString(), 0, 0, host);
    notice.setObjectName(QStringLiteral("ArchiveWaitNotice"));
    notice.setWindowModality(Qt::WindowModal);
    notice.setMinimumDuration(0);
    request = sender->ReadHead();
    notice.show();
    loop.exec();
    return head;
}

// Hands the report's entries to the sender and waits, the window still painting, for what became
// of them: the message after the report says whether the trail holds them.
TReportRecording WaitForReportRecorded(QWidget *host, TArchiveSender *sender, const TReportAudit &report, int lang)
{
    // Not heard of within the bound: on their way, never dropped, but not in the trail yet.
    TReportRecording recording = TReportRecording::Waiting;
    QEventLoop loop;
    QObject::connect(sender, &TArchiveSender::reportRecorded, &loop,
                     [&](const QString &path, TAuditOutcome outcome, const QString &) {
                         if (path != report.PdfPath)
                             return;
                         recording = outcome == TAuditOutcome::Appended ? TReportRecording::Recorded
                                     : outcome == TAuditOutcome::Queued ? TReportRecording::Waiting
                                                                        : TReportRecording::Failed;
                         loop.quit();
                     });
    QObject::connect(sender, &QObject::destroyed, &loop, &QEventLoop::quit);
    // Two entries, each of which may wait for a connection.
    QTimer::singleShot(4 * (ArchiveConnectTimeoutSeconds + ArchiveCallTimeoutSeconds) * 1000, &loop, &QEventLoop::quit);
    QProgressDialog notice(ArchiveText(TArchiveText::RecordingReport, lang), QString(), 0, 0, host);
    notice.setObjectName(QStringLiteral("ArchiveWaitNotice"));
    notice.setWindowModality(Qt::WindowModal);
    notice.setMinimumDuration(0);
    sender->RecordReport(report);
    notice.show();
    loop.exec();
    return recording;
}

} // namespace

void TMainFrm::EnsureClientTabs()
{
    if (ClientTabs)
        return;
    QWidget *client = centralWidget();
    if (!client->layout()) {
        auto *layout = new QVBoxLayout(client);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    ClientTabs = new QTabWidget(client);
    ClientTabs->setObjectName(QStringLiteral("ClientTabs"));
    ClientTabs->setDocumentMode(true);
    auto *dataPage = new QWidget;
    dataPage->setObjectName(QStringLiteral("DataPage"));
    auto *dataLayout = new QVBoxLayout(dataPage);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    if (DataChartFrm) {
        client->layout()->removeWidget(DataChartFrm);
        dataLayout->addWidget(DataChartFrm);
    }
    ClientTabs->addTab(dataPage, ArchiveText(TArchiveText::DataTab, LangCode()));
    client->layout()->addWidget(ClientTabs);
    ClientTabs->setFont(font());
}

void TMainFrm::ShowArchiveView()
{
    if (!ArchiveViewFrm) {
        EnsureClientTabs();
        ArchiveViewFrm = new TArchiveViewFrm(Language(), WindowArchiveName());
        ClientTabs->addTab(ArchiveViewFrm, ArchiveText(TArchiveText::Tab, LangCode()));
        connect(ArchiveViewFrm, &TArchiveViewFrm::openRangeRequested, this, &TMainFrm::OpenArchiveRange);
        ArchiveViewFrm->Refresh();
    }
    ClientTabs->setCurrentWidget(ArchiveViewFrm);
}

void TMainFrm::ShowAuditView()
{
    if (!AuditViewFrm) {
        EnsureClientTabs();
        AuditViewFrm = new TAuditViewFrm(Language(), WindowArchiveName());
        ClientTabs->addTab(AuditViewFrm, AuditText(TAuditText::Tab, LangCode()));
    }
    ClientTabs->setCurrentWidget(AuditViewFrm);
    // Entries come from other PCs and from kv615ctl too: what is shown is read when asked for.
    AuditViewFrm->Refresh();
}

void TMainFrm::OpenArchiveRange(const TAnalyRec &record, const QString &name, const TReportRange &range)
{
    ShowDataView(0);
    if (!DataChartFrm)
        return;
    DataChartFrm->AddDataSet(record, name);
    if (DataChartFrm->CurrentNode)
        DataChartFrm->SetCurrentRange(range);
    UpdateDataActions();
}

void TMainFrm::StartArchiveSender()
{
    if (ArchiveSender || !PubShareInfo)
        return;
    const QString dataFolder = PubShareInfo->DataDir();
    const TArchiveTarget target = MakeArchiveTarget(WindowArchiveName(), dataFolder);
    if (!target.OthersQueue.isEmpty())
        ShowArchiveNotice(OwnQueueText(target, LangCode()));
    ArchiveSender = new TArchiveSender(target, dataFolder, this);
    connect(ArchiveSender, &TArchiveSender::waitingChanged, this, &TMainFrm::ShowArchiveWaiting);
    connect(ArchiveSender, &TArchiveSender::deleteChecked, this,
            [this](const QString &serial, const TDeleteCheck &check) {
                if (FDeleteCheckWanted.isEmpty() || serial != FDeleteCheckWanted)
                    return;
                FDeleteCheckWanted.clear();
                BusyCursorOff();
                DeleteChecked(serial, check);
            });
    connect(ArchiveSender, &TArchiveSender::firstImportDone, this, &TMainFrm::ReportFirstImport);
    connect(ArchiveSender, &TArchiveSender::sent, this, [this](const QString &path, const TSendResult &result) {
        if (result.Outcome == TSendOutcome::Failed)
            ShowArchiveNotice(
                ArchiveText(TArchiveText::SendFailed, LangCode()).arg(QDir::toNativeSeparators(path), result.Error));
        else if (result.Outcome == TSendOutcome::Archived && result.Import.Conflicts > 0)
            ShowArchiveNotice(DownloadConflictsText(result.Import.Conflicts, LangCode()));
        // A refusal is no wait: said now, in the user's words, with what the database said below.
        if (result.Outcome == TSendOutcome::Refused && ArchiveSender) {
            const TArchiveErrorText said = ArchiveErrorText(result.Error, ArchiveSender->Target().Name, LangCode());
            QString text =
                ArchiveText(TArchiveText::SendRefused, LangCode()).arg(QDir::toNativeSeparators(path), said.Text);
            if (result.Queued)
                text += QLatin1Char('\n') + ArchiveText(TArchiveText::RefusedWaits, LangCode());
            ShowArchiveNotice(text + QLatin1Char('\n') + said.Detail);
        }
        if (ArchiveViewFrm)
            ArchiveViewFrm->Refresh();
        if (AuditViewFrm)
            AuditViewFrm->Refresh();
        // The connection's download is in the archive now; Download first: the download the delete
        // waited for has gone to the archive (or its queue).
        if (!path.isEmpty() && path == FDeleteDownload.Path &&
            (result.Outcome == TSendOutcome::Archived || result.Outcome == TSendOutcome::AlreadyArchived))
            FDeleteDownload.Archived = true;
        if (FDeleteAfterDownload) {
            FDeleteAfterDownload = false;
            QTimer::singleShot(0, this, &TMainFrm::DeleteExecute);
        }
    });
    connect(ArchiveSender, &TArchiveSender::queuedRefused, this, [this](const QString &path, const QString &error) {
        if (!ArchiveSender)
            return;
        const TArchiveErrorText said = ArchiveErrorText(error, ArchiveSender->Target().Name, LangCode());
        ShowArchiveNotice(
            ArchiveText(TArchiveText::SendRefused, LangCode()).arg(QDir::toNativeSeparators(path), said.Text) +
            QLatin1Char('\n') + said.Detail);
    });
    // A report whose entries can be neither appended nor queued is not left as if recorded.
    connect(ArchiveSender, &TArchiveSender::reportRecorded, this,
            [this](const QString &path, TAuditOutcome outcome, const QString &error) {
                if (AuditViewFrm)
                    AuditViewFrm->Refresh();
                if (outcome != TAuditOutcome::Failed)
                    return;
                QFile::remove(path);
                ShowArchiveNotice(
                    ReportText(TReportText::AuditNotRecorded, LangCode()).arg(QDir::toNativeSeparators(path)) +
                    QStringLiteral("\n") + error);
            });
    if (Link) {
        // A change the logger acknowledged is put into the local queue here, before its success
        // is shown: a small SQLite file beside data/, quick to write, where nothing is lost; the
        // sender's thread then appends it to the archive, which may take a connect timeout.
        const TArchiveTarget target = ArchiveSender->Target();
        ChangeRecorder = new TChangeRecorder(target, [target](const TAuditRecord &record, QString *why) {
            return QueueAuditRecord(target, record, QStringLiteral("not sent yet"), why) ? TAuditOutcome::Queued
                                                                                         : TAuditOutcome::Failed;
        });
        // The window never waits on the database: a change the queue cannot take is not sent.
        ChangeRecorder->Withheld = [this](const TAuditRecord &, const QString &why) {
            if (ArchiveSender)
                ShowArchiveNotice(ArchiveText(TArchiveText::ChangeWithheld, LangCode())
                                      .arg(QDir::toNativeSeparators(ArchiveSender->Target().QueueFile), why));
        };
        ChangeRecorder->Written = [this](const TAuditRecord &, TAuditOutcome outcome, const QString &why) {
            if (!ArchiveSender)
                return;
            if (outcome == TAuditOutcome::Failed) {
                ShowArchiveNotice(ArchiveText(TArchiveText::SendFailed, LangCode())
                                      .arg(QDir::toNativeSeparators(ArchiveSender->Target().QueueFile), why));
                return;
            }
            ArchiveSender->SendQueued();
        };
        ChangeRecorder->Attach(*Link);
    }
    ArchiveSender->Start();
}

TDownloadKeeping TMainFrm::DownloadKeeping()
{
    TDownloadKeeping keeping;
    if (!ArchiveSender)
        return keeping;
    // The window's thread never waits on the database: "download kept" goes into the local queue,
    // and the sender's thread appends it before the import's own entry.
    keeping.Archive =
        TKeepArchive{ArchiveSender->Target(), [sender = QPointer<TArchiveSender>(ArchiveSender)](const QString &path) {
                         if (sender)
                             sender->Send(path);
                     }};
    keeping.NotArchived = [this](const TKeepResult &kept) {
        ShowArchiveNotice(ArchiveText(TArchiveText::SendFailed, LangCode())
                              .arg(QDir::toNativeSeparators(kept.HistoryFile), kept.ArchiveError));
    };
    return keeping;
}

TReportAuditHooks TMainFrm::ReportAuditHooks()
{
    TReportAuditHooks hooks;
    hooks.Account = AuditAccount();
    hooks.DefaultSigner = AuditAccountFullName();
    if (!ArchiveSender)
        return hooks;
    // The page must carry the head of now: the report waits for the sender's thread to read it.
    hooks.Head = [this, sender = QPointer<TArchiveSender>(ArchiveSender)]() {
        return WaitForAuditHead(this, sender, LangCode());
    };
    hooks.Written = [this, sender = QPointer<TArchiveSender>(ArchiveSender)](const QString &path, const QString &sha256,
                                                                             const TReportFigures &figures) {
        if (!sender)
            return TReportRecording::Recorded;
        TReportAudit report;
        report.Serial = figures.Range      ? figures.Range->Serial
                        : figures.Download ? figures.Download->IDSerial
                                           : QString();
        report.PdfPath = path;
        report.Sha256 = sha256;
        if (figures.AuditHead.Known)
            report.Head = TAuditHead{figures.AuditHead.Number, figures.AuditHead.Hash};
        if (figures.Signature) {
            report.Signer = figures.Signature->Name;
            report.SignerAccount = figures.Signature->Account;
            report.Meaning = SignMeaningName(figures.Signature->Meaning);
            report.SignedUtc = figures.Signature->AtUtc;
        }
        return WaitForReportRecorded(this, sender, report, LangCode());
    };
    return hooks;
}

TCertificateHooks TMainFrm::CertificateHooks()
{
    TCertificateHooks hooks;
    if (PubShareInfo)
        hooks.Folder = PubShareInfo->CertificateDir();
    const QString account = AuditAccount();
    const QString name = AuditAccountFullName();
    hooks.Operator = name == account ? account : QStringLiteral("%1 (%2)").arg(name, account);
    if (!ArchiveSender)
        return hooks;
    const TArchiveTarget target = ArchiveSender->Target();
    hooks.Head = [this, sender = QPointer<TArchiveSender>(ArchiveSender)]() {
        return WaitForAuditHead(this, sender, LangCode());
    };
    // As a change of the logger: into the local queue before the write is said done, then to the
    // archive on the sender's thread.
    hooks.Record = [target, sender = QPointer<TArchiveSender>(ArchiveSender)](
                       const QString &serial, const QJsonObject &details, QString *error) {
        const TAuditRecord record = MakeAuditRecord(TAuditAction::CertificateWritten, serial, details);
        if (!QueueAuditRecord(target, record, QStringLiteral("not sent yet"), error))
            return false;
        if (sender)
            sender->SendQueued();
        return true;
    };
    return hooks;
}

void TMainFrm::StopArchiveSender()
{
    if (ChangeRecorder) {
        // A change still unanswered as the window lets go of the archive: the logger may hold it.
        ChangeRecorder->RecordUnanswered();
        delete ChangeRecorder;
        ChangeRecorder = nullptr;
    }
    delete ArchiveSender;
    ArchiveSender = nullptr;
}

void TMainFrm::ShowArchiveWaiting(int total, int audit, const QHash<QString, int> &bySerial)
{
    // Audit entries wait as downloads do (a report signed, a logger changed while the archive was
    // away): both are work not done yet.
    if (total < 0 || audit < 0)
        staArchiveHint->SetText(ArchiveText(TArchiveText::WaitingUnknown, LangCode()));
    else if (audit > 0)
        staArchiveHint->SetText(CountedText(ArchiveText(TArchiveText::WaitingWithAudit, LangCode()), {total, audit}));
    else
        staArchiveHint->SetText(CountedText(ArchiveText(TArchiveText::WaitingStatus, LangCode()), {total}));
    staArchiveHint->setVisible(total != 0 || audit != 0);
    if (ArchiveViewFrm)
        ArchiveViewFrm->SetWaiting(bySerial);
}

void TMainFrm::ReportFirstImport(const TFirstImportResult &result)
{
    if (result.Left.isEmpty()) {
        if (ArchiveViewFrm && result.Imported > 0)
            ArchiveViewFrm->Refresh();
        return;
    }
    QStringList lines;
    for (const TLeftFile &left : result.Left)
        lines << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(left.Path), left.Reason);
    ShowArchiveNotice(ArchiveText(TArchiveText::FirstImportLeft, LangCode())
                          .arg(result.Left.size())
                          .arg(lines.join(QLatin1Char('\n'))));
}

void TMainFrm::ShowArchiveNotice(const QString &text)
{
    // Not modal: the archive reports while the user works, and the work must not wait for an answer.
    auto *box = new QMessageBox(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ArchiveNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// ---------------------------------------------------------------- Delete with the archive's check

void TMainFrm::DeleteExecute()
{
    // The logger's records are often the only other copy of a download not yet saved.
    if (Link && Link->PortPresent() && !ResolveUnsaved())
        return;
    StartDeleteCheck();
}

void TMainFrm::StartDeleteCheck()
{
    if (!Link)
        return;
    // The link tells a missing logger itself.
    if (!Link->PortPresent() || !Link->DevConnected()) {
        Link->actDeleteExecute();
        return;
    }
    // The record count of the check is the logger's now, not the one read at the connect.
    FDeleteInfoWanted = Link->DoReadInfo();
}

void TMainFrm::DeleteInfoRead()
{
    const TInterrupt &info = Link->ComCmd.Info;
    if (ArchiveSender) {
        // Off the window's thread, after the downloads handed over before: a database server that
        // cannot be reached does not hold the window.
        BusyCursorOn();
        FDeleteCheckWanted = info.IDSerial.trimmed();
        ArchiveSender->CheckDelete(LoggerMemoryOf(info));
        return;
    }
    // No sender runs: one of its own for this check, so that the database is still asked off the
    // window's thread, with a notice while it is.
    auto *checker = new TArchiveSender(MakeArchiveTarget(WindowArchiveName(), QString()), QString(), this);
    statusBar()->showMessage(ArchiveText(TArchiveText::CheckingDelete, LangCode()));
    BusyCursorOn();
    connect(checker, &TArchiveSender::deleteChecked, this,
            [this, checker](const QString &serial, const TDeleteCheck &check) {
                checker->deleteLater();
                statusBar()->clearMessage();
                BusyCursorOff();
                DeleteChecked(serial, check);
            });
    checker->CheckDelete(LoggerMemoryOf(info));
}

void TMainFrm::DeleteChecked(const QString &serial, const TDeleteCheck &check)
{
    const TInterrupt &info = Link->ComCmd.Info;
    // Another logger connected meanwhile: its records were not checked.
    if (!Link->DevConnected() || serial != info.IDSerial.trimmed())
        return;
    const int lang = LangCode();
    // A download of this connection the archive took: with the count unchanged, it decides.
    const bool downloaded = FDeleteDownload.Archived && FDeleteDownload.Serial == info.IDSerial;
    const TDeleteDecision decision = DecideDelete(
        ConnectionDownloadCheck(check, downloaded ? std::optional<int>(FDeleteDownload.Records) : std::nullopt),
        WindowArchiveName(), info.UserName, info.IDSerial, lang);
    if (ChangeRecorder)
        ChangeRecorder->SetDeleteChoice({});
    if (decision.MayDelete()) {
        Link->actDeleteExecute();
        return;
    }
    const int answer =
        ShowSaveQuestion(decision.Why + QStringLiteral("\n\n") + ArchiveText(TArchiveText::DeleteQuestion, lang),
                         ArchiveText(TArchiveText::DownloadFirst, lang), ArchiveText(TArchiveText::DeleteAnyway, lang));
    if (answer == SaveAnswerSave) {
        // Asked again once the download is archived: its records may still be missing (queued,
        // or more recorded meanwhile), and the user chose to download, not yet to delete.
        FDeleteAfterDownload = true;
        Link->actDownLoadExecute();
    } else if (answer == SaveAnswerDiscard) {
        // Delete anyway is the confirmation of this irreversible step: not asked a second time.
        // Its entry says that records not in the archive went, and how many.
        if (ChangeRecorder)
            ChangeRecorder->SetDeleteChoice(DeletedAnywayDetails(decision));
        BusyCursorOn();
        if (!Link->DoDeleteRecords()) {
            BusyCursorOff();
            if (ChangeRecorder)
                ChangeRecorder->SetDeleteChoice({});
        }
    }
}
