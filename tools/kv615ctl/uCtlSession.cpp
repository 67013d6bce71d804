// kv615ctl's session with the logger: the same link and scheduler as the window, a terminal view.
#include "uCtlSession.h"

#include "uCtlArchive.h"
#include "uCtlText.h"
#include "uDataRules.h"
#include "uDeleteCheck.h"
#include "uDownloadRecord.h"
#include "uExportWriters.h"
#include "uHistoryFile.h"
#include "uLangIniObj.h"
#include "uLoggerAudit.h"
#include "uPubShareInfo.h"
#include "uSafeFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

TCtlSession::TCtlSession(const TCtlOptions &options, QObject *parent)
    : QObject(parent), m_opt(options), m_link(this, TLanguage{LangCode(), LangIniObj})
{
    m_stderrIsTty = ::isatty(STDERR_FILENO) == 1;
    // An explicit device path is present while it exists.
    m_link.PresenceTest = [](const QString &name) { return !name.isEmpty() && QFileInfo::exists(name); };
    m_link.SetReconnectAfterRestore(false);
    if (m_opt.WaitSilence)
        m_link.SetEarlyAnswer(false);
    // The clock and settings answers are waited for here.
    m_link.SetSetupSession(true);
    // Recorded before the success is printed; a change that cannot be recorded fails the run.
    m_link.ChangeAcknowledged = [this](const TLoggerChange &change) { RecordChange(change); };
    m_link.ChangeAboutToBeSent = [this](const TLoggerChange &change) {
        RecordUnanswered(m_intent.Begin(m_opt.Archive, change.CmdType, change.Serial, change.Details));
    };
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
    // The serial port takes a name without a folder ("ttyUSB0") as one in /dev: a device path
    // relative to the working folder keeps its meaning only with "./" in front.
    const QString &port = m_opt.Port;
    const bool relative = !port.isEmpty() && !port.startsWith(QLatin1Char('/')) &&
                          !port.startsWith(QLatin1String("./")) && !port.startsWith(QLatin1String("../"));
    m_link.PortName = relative ? QStringLiteral("./") + port : port;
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
        Finish(CtlExit::LoggerFailed);
        return;
    }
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
    // Connected a moment ago, so a request that did not go out means the port went away (the
    // hot-plug message has been shown).
    if (m_link.RequestsSent() == before)
        Finish(CtlExit::Port);
}

bool TCtlSession::MayDelete()
{
    // The connect path has just read the information: its record count is the logger's now.
    const TInterrupt &info = m_link.ComCmd.Info;
    const TDeleteCheck check = CheckBeforeDelete(m_opt.Archive, info.IDSerial, info.LogCount);
    bool lost = false;
    if (!check.Read) {
        PrintError(CtlText(TCtlText::DeleteUnchecked, LangCode()).arg(m_opt.Archive.Name, check.Error));
        lost = true;
    } else if (check.NotArchived > 0) {
        PrintError(CtlText(TCtlText::NotInArchive, LangCode())
                       .arg(check.NotArchived)
                       .arg(EscapeControlChars(info.UserName.trimmed()), info.IDSerial.trimmed()));
        lost = true;
    }
    if (!lost)
        return true;
    PrintError(CtlText(m_opt.Force ? TCtlText::DeleteForced : TCtlText::DeleteRefused, LangCode()));
    return m_opt.Force;
}

// A change sent whose answer never came: the logger may hold it, so the trail says so.
void TCtlSession::RecordUnanswered(const std::optional<TAuditRecord> &record)
{
    if (record && RecordAudit(m_opt.Archive, *record) != TAuditOutcome::Failed)
        m_intent.Recorded(m_opt.Archive, *record);
}

void TCtlSession::RecordChange(const TLoggerChange &change)
{
    const std::optional<TAuditRecord> record = m_intent.Acknowledged(change.CmdType, change.Serial, change.Details);
    if (!record)
        return;
    QString why;
    const TAuditOutcome outcome = RecordAudit(m_opt.Archive, *record, &why);
    if (outcome != TAuditOutcome::Failed)
        m_intent.Recorded(m_opt.Archive, *record);
    switch (outcome) {
    case TAuditOutcome::Appended:
        break;
    case TAuditOutcome::Queued:
        PrintError(CtlText(TCtlText::AuditQueued, LangCode()).arg(m_opt.Archive.Name, why));
        break;
    case TAuditOutcome::Failed:
        // The logger changed, but nothing says so: the run must not end as a plain success.
        PrintError(CtlText(TCtlText::ArchiveFailed, LangCode()).arg(m_opt.Archive.Name, why));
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
    TAnalyRec rec = data;
    const TShownSamples shown = FillShownSamples(rec);
    ComputeStatistics(rec, shown);
    rec.DataSetName = QFileInfo(m_opt.Out).fileName().left(DataSetNameCapacity);

    auto fail = [&](const QString &path, const QString &reason) {
        PrintError(PathExists(path) && !m_created.contains(path)
                       ? CtlText(TCtlText::FileExists, lang).arg(path)
                       : CtlText(TCtlText::WriteFailed, lang).arg(path, reason));
        // All or nothing: what this run wrote goes again.
        for (const QString &made : std::as_const(m_created))
            ::unlink(PathToBytes(made).constData());
        m_created.clear();
        return false;
    };

    QString error;
    if (!WriteHistoryFile(m_opt.Out, rec, &error))
        return fail(m_opt.Out, error);
    m_created << m_opt.Out;
    // The download record goes with the file: the logger's serial, interval and limits, the time
    // and the file's SHA-256.
    const QString record = DownloadRecordPath(m_opt.Out);
    if (!WriteDownloadRecord(m_opt.Out, m_link.ComCmd.Info, int(rec.Values.size()), QDateTime::currentDateTime(),
                             &error))
        return fail(record, error);
    m_created << record;

    if (!m_opt.Csv.isEmpty() || !m_opt.Txt.isEmpty()) {
        const QString langFile = PubShareInfo ? PubShareInfo->LangFile(m_opt.HeaderLangCode) : QString();
        const TLangIniObj headerLang(langFile);
        const TSampleTable table(SampleTableHeader(m_opt.HeaderLangCode, headerLang), shown);
        const std::pair<QString, TExportKind> exports[] = {{m_opt.Csv, TExportKind::Csv},
                                                           {m_opt.Txt, TExportKind::Txt}};
        for (const auto &[path, kind] : exports) {
            if (path.isEmpty())
                continue;
            // The export replaces an existing file by its final rename; this tool never does.
            if (PathExists(path))
                return fail(path, QString());
            if (!ExportFile(path, table, kind, &error, m_opt.ExportOptions))
                return fail(path, error);
            m_created << path;
        }
    }
    PrintError(CtlText(TCtlText::Written, lang).arg(m_opt.Out).arg(rec.Values.size()));
    // Kept first, then archived: a download the archive cannot take now waits in the queue.
    m_archiveStatus = CtlArchiveKept(m_opt.Archive, m_opt.Out, lang);
    return true;
}

void TCtlSession::Finish(int code)
{
    if (m_done)
        return;
    m_done = true;
    RecordUnanswered(m_intent.TakeUnanswered());
    EndProgressLine();
    m_link.tmr1.stop();
    m_link.ClosePort();
    // Posted, so it also ends an event loop that has not started yet.
    QTimer::singleShot(0, QCoreApplication::instance(), [code] { QCoreApplication::exit(code); });
}
