// kv615ctl's session with the logger: the same link and scheduler as the window, a terminal view.
#include "uCtlSession.h"

#include "uArchiveLocation.h"
#include "uCP210xFunc.h"
#include "uCtlArchive.h"
#include "uCtlText.h"
#include "uDataRules.h"
#include "uDeleteCheck.h"
#include "uDeleteWithCare.h"
#include "uDownloadKeeping.h"
#include "uDownloadRecord.h"
#include "uExportWriters.h"
#include "uLangIniObj.h"
#include "uLoggerAudit.h"
#include "uPubShareInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

TCtlSession::TCtlSession(const TCtlOptions &options, QObject *parent)
    : QObject(parent), m_opt(options), m_link(this, TLanguage{LangCode(), LangIniObj}),
      m_retry(m_link, [this] { Finish(CtlExit::LoggerFailed); }),
      m_recorder(options.Archive, [archive = options.Archive](const TAuditRecord &record, QString *why) {
          return RecordAudit(archive, record, why);
      })
{
    m_stderrIsTty = ::isatty(STDERR_FILENO) != 0;
    // An explicit device path is present while it exists (on Windows: a COM port while it is listed).
    m_link.PresenceTest = [](const QString &name) { return !name.isEmpty() && PortPathExists(name); };
    m_link.SetReconnectAfterRestore(false);
    if (m_opt.WaitSilence)
        m_link.SetEarlyAnswer(false);
    // The clock and settings answers are waited for here.
    m_link.SetSetupSession(true);
    // Recorded before the success is printed; a change that cannot be recorded fails the run.
    m_recorder.Written = [this](const TAuditRecord &, TAuditOutcome outcome, const QString &why) {
        ChangeWritten(outcome, why);
    };
    // Without a queue for the intent, a change goes out only when the archive can take its entry.
    m_recorder.Appendable = [archive = options.Archive](QString *why) { return ArchiveOpens(archive, why); };
    m_recorder.Withheld = [this](const TAuditRecord &, const QString &why) {
        m_withheld = true;
        PrintError(CtlText(TCtlText::ChangeWithheld, LangCode()).arg(ArchiveShownName(m_opt.Archive.Name), why));
    };
    m_recorder.Attach(m_link);
    connect(&m_link, &TKV615Link::CommandFinished, this, &TCtlSession::OnCommandFinished);
    connect(&m_link, &TKV615Link::RequestAbandoned, this, &TCtlSession::OnRequestAbandoned);
    connect(&m_link, &TKV615Link::DeviceLost, this, &TCtlSession::OnDeviceLost);
}

int TCtlSession::LangCode() const
{
    return m_opt.LangCode;
}

void TCtlSession::Start()
{
    m_link.PortName = PortFromCommandLine(m_opt.Port);
    if (!m_link.PortPresent()) {
        PrintError(CtlText(TCtlText::PortMissing, LangCode()).arg(m_opt.Port));
        Finish(CtlExit::Port);
        return;
    }
    if (!m_link.OpenPort())
        Finish(CtlExit::Port);
}

// ---------------------------------------------------------------- the terminal as the screen

int TCtlSession::ShowMessageHint(const QString &text, bool)
{
    // A failure that is tried again is no failure of the run: what the link says meanwhile is
    // told only once the request has come through, or the run ends.
    if (ReadMayStartOver()) {
        m_held << text;
        return 1;
    }
    EndProgressLine();
    PrintError(text);
    // Questions are only asked by commands that were confirmed with --yes.
    return 1;
}

void TCtlSession::ShowProgress(const QString &text)
{
    // The notice's lines become one line, which a terminal rewrites in place.
    const QString line = ProgressText(text);
    if (line.isEmpty())
        return;
    if (!m_stderrIsTty) {
        // A log file or a pipe gets at most a line a second, not one per burst of bytes.
        if (m_lastProgress.isValid() && m_lastProgress.elapsed() < 1000)
            return;
        m_lastProgress.start();
        PrintError(line);
        return;
    }
    const QByteArray bytes = "\r" + line.toUtf8() + "\033[K";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    m_progressLine = true;
}

void TCtlSession::ShowHintWindow(const QString &text)
{
    ShowProgress(text);
}

void TCtlSession::ShowProgressWindow(const QString &text, int)
{
    ShowProgress(text);
}

void TCtlSession::CloseHintWindow()
{
    EndProgressLine();
}

bool TCtlSession::ReadMayStartOver() const
{
    return m_opt.Command == QLatin1String("download") && !m_retry.TriedAgain();
}

void TCtlSession::SayHeld()
{
    if (m_held.isEmpty())
        return;
    EndProgressLine();
    for (const QString &text : std::as_const(m_held))
        PrintError(text);
    m_held.clear();
}

void TCtlSession::EndProgressLine()
{
    if (!m_progressLine)
        return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    m_progressLine = false;
}

// ---------------------------------------------------------------- the command

void TCtlSession::OnCommandFinished(int cmdType, bool ok)
{
    if (m_done)
        return;
    if (!ok) {
        // A logger read: once more from the handshake, as every read of a plugged-in logger.
        if (ReadMayStartOver() && m_retry.Failed()) {
            m_held.clear();
            m_connected = false;
            return;
        }
        Finish(CtlExit::LoggerFailed);
        return;
    }
    SayHeld();
    if (!m_connected) {
        // The handshake's good answer has already sent the information request.
        if (cmdType != Kv615CmdType::ReadInfo)
            return;
        m_connected = true;
        if (m_opt.Command == QLatin1String("info")) {
            const QByteArray text = InfoText(m_link.ComCmd.Info, m_opt.Json);
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
            Finish(CtlExit::Ok);
            return;
        }
        StartOwnCommand();
        return;
    }
    if (cmdType == Kv615CmdType::ReadCurrent && m_opt.Command == QLatin1String("write-offsets") && !m_offsetsRead) {
        m_offsetsRead = true;
        StartOwnCommand();
        return;
    }
    if (cmdType != m_ownType)
        return;
    if (m_opt.Command == QLatin1String("current")) {
        const QByteArray text = CurrentText(m_link.ComCmd.Info, m_opt.Json);
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    } else if (m_opt.Command == QLatin1String("download") && m_link.ComCmd.RecCount == 0) {
        PrintError(CtlText(TCtlText::NoRecords, LangCode()));
    } else if (m_opt.Command == QLatin1String("write-offsets") && !m_link.OffsetsReadBack() && !m_archiveStatus) {
        // Written and recorded (after unknown), but nobody saw what the logger holds: the link
        // has said so, and the run must not pass for a confirmed write.
        Finish(CtlExit::LoggerFailed);
        return;
    }
    Finish(m_saveStatus ? m_saveStatus : m_archiveStatus);
}

void TCtlSession::StartOwnCommand()
{
    const quint64 before = m_link.RequestsSent();
    const QString &c = m_opt.Command;
    if (c == QLatin1String("current")) {
        m_ownType = Kv615CmdType::ReadCurrent;
        m_link.DoReadCurrent();
    } else if (c == QLatin1String("download")) {
        m_ownType = Kv615CmdType::Download;
        m_link.actDownLoadExecute();
    } else if (c == QLatin1String("sync-time")) {
        m_ownType = Kv615CmdType::SyncTime;
        m_link.DoSyncTime();
    } else if (c == QLatin1String("delete")) {
        if (!MayDelete()) {
            Finish(CtlExit::Usage);
            return;
        }
        m_ownType = Kv615CmdType::DeleteRecords;
        m_link.actDeleteExecute();
    } else if (c == QLatin1String("restore-factory")) {
        m_ownType = Kv615CmdType::RestoreFactory;
        m_link.actRestoryFactExecute();
    } else if (c == QLatin1String("write-setup")) {
        m_ownType = Kv615CmdType::WriteSetup;
        m_link.DoWriteSetup(m_opt.Name, m_opt.Interval, m_opt.Loop, m_opt.Start, m_opt.Delay, m_opt.THigh, m_opt.TLow,
                            m_opt.RhHigh, m_opt.RhLow);
    } else if (c == QLatin1String("write-offsets") && !m_offsetsRead) {
        m_ownType = Kv615CmdType::ReadCurrent;
        m_link.DoReadCurrent();
    } else if (c == QLatin1String("write-offsets")) {
        if (m_opt.Factory) {
            m_ownType = Kv615CmdType::WriteFactoryOffset;
            m_link.DoWriteFactoryOffset(m_opt.OffT, m_opt.OffRH, m_opt.OffP);
        } else {
            m_ownType = Kv615CmdType::WriteUserOffset;
            m_link.DoWriteUserOffset(m_opt.OffT, m_opt.OffRH, m_opt.OffP);
        }
    }
    // Not sent: nothing could have recorded the change (said already).
    if (m_withheld) {
        Finish(CtlExit::Archive);
        return;
    }
    // Connected a moment ago, so a request that did not go out means the port went away (the
    // hot-plug message has been shown).
    if (m_link.RequestsSent() == before)
        Finish(CtlExit::Port);
}

bool TCtlSession::MayDelete()
{
    // The connect path has just read the information: its record count is the logger's now.
    const TInterrupt &info = m_link.ComCmd.Info;
    const TDeleteCheck check = CheckBeforeDelete(m_opt.Archive, LoggerMemoryOf(info));
    const TDeleteDecision decision =
        DecideDelete(check, m_opt.Archive.Name, EscapeControlChars(info.UserName), info.IDSerial, LangCode());
    // A forced delete's entry says what the check found: records not in the archive, and how many.
    m_recorder.SetDeleteChoice(DeletedAnywayDetails(decision));
    if (decision.MayDelete())
        return true;
    PrintError(decision.Why);
    PrintError(CtlText(m_opt.Force ? TCtlText::DeleteForced : TCtlText::DeleteRefused, LangCode()));
    return m_opt.Force;
}

void TCtlSession::ChangeWritten(TAuditOutcome outcome, const QString &why)
{
    switch (outcome) {
    case TAuditOutcome::Appended:
        break;
    case TAuditOutcome::Queued:
        PrintError(CtlText(TCtlText::AuditQueued, LangCode()).arg(ArchiveShownName(m_opt.Archive.Name), why));
        break;
    case TAuditOutcome::Failed:
        // The logger changed, but nothing says so: the run must not end as a plain success.
        PrintError(CtlArchiveError(m_opt.Archive.Name, why, LangCode()));
        m_archiveStatus = CtlExit::Archive;
        break;
    }
}

void TCtlSession::OnRequestAbandoned(int, const QString &reason)
{
    if (m_done)
        return;
    PrintError(CtlText(TCtlText::PortError, LangCode()).arg(reason));
    Finish(CtlExit::LoggerFailed);
}

void TCtlSession::OnDeviceLost()
{
    if (m_done)
        return;
    Finish(CtlExit::Port);
}

void TCtlSession::AddDownloadedDataSet(const TAnalyRec &data)
{
    CloseHintWindow();
    m_saveStatus = SaveDownload(data) ? CtlExit::Ok : CtlExit::File;
}

bool TCtlSession::SaveDownload(const TAnalyRec &data)
{
    const int lang = LangCode();
    // Exactly at --out, never over a file; the download record and the exports asked for go
    // with it, all or nothing; then the archive, or its queue.
    TKeepRequest request;
    request.Data = data;
    request.Record =
        MakeDownloadRecord(m_link.ComCmd.Info, int(data.Values.size()), QByteArray(), QDateTime::currentDateTime());
    request.Naming = TKeepNaming::ExactPath;
    request.Name = m_opt.Out;
    if (!m_opt.Csv.isEmpty())
        request.Exports << TKeepExport{TExportKind::Csv, m_opt.Csv};
    if (!m_opt.Txt.isEmpty())
        request.Exports << TKeepExport{TExportKind::Txt, m_opt.Txt};
    if (!request.Exports.isEmpty()) {
        const TLangIniObj headerLang(PubShareInfo ? PubShareInfo->LangFile(m_opt.HeaderLangCode) : QString());
        request.ExportHeader = SampleTableHeader(m_opt.HeaderLangCode, headerLang);
    }
    request.ExportOptions = m_opt.ExportOptions;
    request.Archive = TKeepArchive{m_opt.Archive, {}};
    const TKeepResult kept = KeepLoggerDownload(request);
    if (!kept.Kept()) {
        PrintError(kept.Failure == TKeepFailure::NameTaken
                       ? CtlText(TCtlText::FileExists, lang).arg(kept.FailedPath)
                       : CtlText(TCtlText::WriteFailed, lang).arg(kept.FailedPath, kept.Error));
        return false;
    }
    PrintError(CtlText(TCtlText::Written, lang).arg(m_opt.Out).arg(data.Values.size()));
    m_archiveStatus = CtlSayKept(m_opt.Archive, kept, lang);
    return true;
}

void TCtlSession::Finish(int code)
{
    if (m_done)
        return;
    m_done = true;
    m_recorder.RecordUnanswered();
    SayHeld();
    EndProgressLine();
    m_retry.Cancel();
    m_link.Stop();
    // Posted, so it also ends an event loop that has not started yet.
    QTimer::singleShot(0, QCoreApplication::instance(), [code] { QCoreApplication::exit(code); });
}
