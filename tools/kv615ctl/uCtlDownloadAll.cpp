// kv615ctl download-all: one link and one terminal line per logger, a table at the end.
#include "uCtlDownloadAll.h"

#include "uArchiveLocation.h"
#include "uCP210xFunc.h"
#include "uCtlText.h"
#include "uDataRules.h"
#include "uDownloadRecord.h"
#include "uExportWriters.h"
#include "uLangIniObj.h"
#include "uPubShareInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

// Columns a text takes on a terminal: East Asian characters take two.
int DisplayWidth(const QString &text)
{
    int width = 0;
    for (const QChar c : text)
        width += c.unicode() >= 0x2E80 ? 2 : 1;
    return width;
}

QString PadRight(const QString &text, int width)
{
    return text + QString(std::max(0, width - DisplayWidth(text)), QLatin1Char(' '));
}

void WriteOut(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

} // namespace

// ---------------------------------------------------------------- keeping a download

TKeptDownload KeptOnTheLine(const TKeepResult &result, int langCode)
{
    TKeptDownload kept;
    kept.HistoryFile = result.HistoryFile;
    kept.Others = result.Others;
    if (!result.Kept()) {
        const QString &path = result.FailedPath;
        kept.Error =
            CtlText(TCtlText::WriteFailed, langCode)
                .arg(path, result.Failure == TKeepFailure::NameTaken ? CtlText(TCtlText::FileExists, langCode).arg(path)
                                                                     : result.Error);
        return kept;
    }
    // Said on the logger's own line: the terminal shows nothing else.
    kept.Archived = result.InArchive();
    kept.Queued = result.Archive == TKeptArchive::Queued;
    kept.ArchiveAdded = result.Added;
    kept.ArchiveConflicts = result.Conflicts;
    if (kept.Archived) {
        kept.ArchiveText = CtlText(TCtlText::ResultArchived, langCode).arg(result.Added);
    } else if (kept.Queued) {
        kept.ArchiveText = CtlText(TCtlText::ResultQueued, langCode);
    } else if (result.Archive == TKeptArchive::Failed) {
        kept.ArchiveText = CtlText(TCtlText::ResultNotArchived, langCode).arg(result.ArchiveError);
        kept.ArchiveStatus = CtlExit::Archive;
    }
    return kept;
}

// ---------------------------------------------------------------- one logger

TCtlLoggerJob::TCtlLoggerJob(TCtlJobOwner *owner, const QString &port)
    : Port(port), m_owner(owner), m_link(this, TLanguage{LangCode(), LangIniObj}),
      m_recorder(owner->JobOptions().Archive,
                 [archive = owner->JobOptions().Archive](const TAuditRecord &record, QString *why) {
                     return RecordAudit(archive, record, why);
                 }),
      m_trip(m_link, owner->JobOptions().Archive, owner->JobOptions().Restart, owner->JobOptions().LangCode),
      m_retry(m_link, [this] { Fail(QString()); })
{
    m_link.PortName = port;
    // The logger was changed: the entry goes to the archive, or waits in the queue with the time
    // of the change. Neither is said on the line; an entry that can be neither is.
    m_recorder.Written = [this](const TAuditRecord &, TAuditOutcome outcome, const QString &why) {
        if (outcome == TAuditOutcome::Failed)
            AfterNote += (AfterNote.isEmpty() ? QString() : QStringLiteral("; ")) +
                         CtlText(TCtlText::WatchAuditFailed, LangCode()).arg(why);
    };
    m_recorder.Appendable = [archive = owner->JobOptions().Archive](QString *why) {
        return ArchiveOpens(archive, why);
    };
    m_recorder.Withheld = [this](const TAuditRecord &, const QString &why) {
        AfterNote += (AfterNote.isEmpty() ? QString() : QStringLiteral("; ")) +
                     CtlText(TCtlText::ChangeWithheld, LangCode())
                         .arg(ArchiveShownName(m_owner->JobOptions().Archive.Name), why);
    };
    m_recorder.Attach(m_link);
    m_link.SetReconnectAfterRestore(false);
    // The settings and clock answers are judged only for whoever is there to hear them.
    if (owner->JobOptions().Restart)
        m_link.SetSetupSession(true);
    if (owner->JobOptions().WaitSilence)
        m_link.SetEarlyAnswer(false);
    connect(&m_link, &TKV615Link::CommandFinished, this, &TCtlLoggerJob::OnCommandFinished);
    connect(&m_link, &TKV615Link::RequestAbandoned, this,
            [this](int, const QString &reason) { Fail(CtlText(TCtlText::PortError, LangCode()).arg(reason)); });
    connect(&m_link, &TKV615Link::DeviceLost, this,
            [this] { Fail(CtlText(TCtlText::PortMissing, LangCode()).arg(Port)); });
}

void TCtlLoggerJob::Start()
{
    Status = QStringLiteral("...");
    m_clock.start();
    if (!m_link.OpenPort())
        Fail(QString());
}

void TCtlLoggerJob::Abandon(const QString &reason)
{
    Fail(reason);
}

// ---- the terminal line of this logger
int TCtlLoggerJob::ShowMessageHint(const QString &text, bool)
{
    if (!text.isEmpty())
        Messages << text;
    return 1;
}

void TCtlLoggerJob::AddDownloadedDataSet(const TAnalyRec &data)
{
    Records = int(data.Values.size());
    const TDownloadAllOptions &opt = m_owner->JobOptions();
    if (opt.DeleteAfterArchive)
        m_data = data;
    // The name the window gives a download, or the next one none of whose files is there yet;
    // kept first, then archived (or queued), each download right after its file is written.
    const QDateTime now = QDateTime::currentDateTime();
    TKeepRequest request;
    request.Data = data;
    request.Record = MakeDownloadRecord(m_link.ComCmd.Info, int(data.Values.size()), QByteArray(), now);
    request.Folder = opt.Dir;
    request.Name = DataSetNameFor(data.LoggerName, now);
    if (opt.Csv)
        request.Exports << TKeepExport{TExportKind::Csv, QString()};
    if (opt.Txt)
        request.Exports << TKeepExport{TExportKind::Txt, QString()};
    if (!request.Exports.isEmpty()) {
        const TLangIniObj headerLang(PubShareInfo ? PubShareInfo->LangFile(opt.HeaderLangCode) : QString());
        request.ExportHeader = SampleTableHeader(opt.HeaderLangCode, headerLang);
    }
    request.Archive = TKeepArchive{opt.Archive, {}};
    Kept = KeptOnTheLine(KeepLoggerDownload(request), opt.LangCode);
}

QString TCtlLoggerJob::ResultText() const
{
    switch (Result) {
    case TResult::Running:
        return Status;
    case TResult::Downloaded:
        return Kept.ArchiveText.isEmpty()
                   ? CtlText(TCtlText::ResultOk, LangCode())
                   : CtlText(TCtlText::ResultOk, LangCode()) + QStringLiteral(", ") + Kept.ArchiveText;
    case TResult::NoRecords:
        return CtlText(TCtlText::NoRecords, LangCode());
    case TResult::Failed:
        break;
    }
    // What the logger's link said, on one line.
    QStringList said = Messages;
    said.removeDuplicates();
    return CtlText(TCtlText::ResultFailed, LangCode()).arg(said.join(QStringLiteral("; ")).simplified());
}

QString TCtlLoggerJob::ProgressLine() const
{
    // A logger name's control characters would move the cursor or forge a line: shown escaped.
    // The notice's lines are joined into one.
    QString line = EscapeControlChars(Port);
    if (!LoggerName.isEmpty())
        line += QStringLiteral("  ") + EscapeControlChars(LoggerName);
    if (const QString result = ProgressText(ResultText()); !result.isEmpty())
        line += QStringLiteral("  ") + result;
    // The share of the length the answer announces (the logger may hold more or fewer records
    // than when it was connected).
    const qint64 expected = m_link.ExpectedDownloadAnswer();
    if (m_downloading && Result == TResult::Running && expected > 0)
        line += QStringLiteral("  %1%").arg(qMin<qint64>(100, qint64(m_link.RecvTotal) * 100 / expected));
    return line;
}

void TCtlLoggerJob::SetStatus(const QString &text)
{
    Status = text;
    m_owner->JobChanged();
}

void TCtlLoggerJob::OnCommandFinished(int cmdType, bool ok)
{
    if (Result != TResult::Running)
        return;
    if (m_trip.Running()) {
        AfterStep(m_trip.OnCommandFinished(cmdType, ok));
        return;
    }
    if (!ok) {
        if (m_retry.Failed())
            m_downloading = false;
        else
            Fail(QString());
        return;
    }
    if (cmdType == Kv615CmdType::ReadInfo && !m_downloading) {
        LoggerName = m_link.ComCmd.Info.UserName;
        Serial = m_link.ComCmd.Info.IDSerial;
        if (m_reads == 0)
            m_settings = m_link.ComCmd.Info;
        ++m_reads;
        m_downloading = true;
        const quint64 before = m_link.RequestsSent();
        m_link.actDownLoadExecute();
        if (m_link.RequestsSent() == before)
            Fail(CtlText(TCtlText::PortMissing, LangCode()).arg(Port));
        return;
    }
    if (cmdType != Kv615CmdType::Download)
        return;
    if (m_link.ComCmd.RecCount == 0) {
        Records = 0;
        End(TResult::NoRecords);
    } else if (Kept.HistoryFile.isEmpty()) {
        Fail(Kept.Error);
    } else if (m_owner->JobOptions().DeleteAfterArchive) {
        AfterStep(m_trip.Start(TClearForTrip::TKept{Kept.Archived, Kept.Queued, Kept.ArchiveConflicts, m_data},
                               m_settings, m_reads));
    } else {
        End(TResult::Downloaded);
    }
}

// ---- after the download: the logger cleared for its next trip

void TCtlLoggerJob::AfterStep(TClearForTrip::TNext next)
{
    switch (next) {
    case TClearForTrip::TNext::Wait:
        return;
    case TClearForTrip::TNext::DownloadAgain: {
        // Read again: the new download is kept and archived like the first, then checked.
        ++m_reads;
        const quint64 before = m_link.RequestsSent();
        m_link.actDownLoadExecute();
        if (m_link.RequestsSent() == before)
            Fail(CtlText(TCtlText::PortMissing, LangCode()).arg(Port));
        return;
    }
    case TClearForTrip::TNext::Done:
        Deleted = m_trip.Deleted;
        DeleteUnknown = m_trip.DeleteUnknown;
        Restarted = m_trip.Restarted;
        if (!m_trip.Note.isEmpty())
            AfterNote += (AfterNote.isEmpty() ? QString() : QStringLiteral("; ")) + m_trip.Note;
        End(TResult::Downloaded);
        return;
    }
}

void TCtlLoggerJob::Fail(const QString &reason)
{
    if (Result != TResult::Running)
        return;
    if (!reason.isEmpty())
        Messages << reason;
    if (Kept.HistoryFile.isEmpty()) {
        End(TResult::Failed);
        return;
    }
    // Kept and archived (or queued) already: that is what happened to the download, whatever
    // came after it. Only clearing the logger for its trip runs after the keeping.
    CutShort = true;
    if (m_owner->JobOptions().DeleteAfterArchive)
        AfterStep(m_trip.Failed());
    else
        End(TResult::Downloaded);
}

void TCtlLoggerJob::End(TResult result)
{
    Result = result;
    m_endMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    // A change sent whose answer never came: the logger may hold it, so the trail says so.
    m_recorder.RecordUnanswered();
    m_retry.Cancel();
    m_link.Stop();
    m_owner->JobDone(*this);
}

// ---------------------------------------------------------------- all of them

TCtlDownloadAll::TCtlDownloadAll(const TDownloadAllOptions &options, QObject *parent) : QObject(parent), m_opt(options)
{
    m_tty = ::isatty(STDERR_FILENO) != 0;
    m_redraw.setSingleShot(true);
    m_redraw.setInterval(m_tty ? 200 : 1000);
    connect(&m_redraw, &QTimer::timeout, this, &TCtlDownloadAll::DrawProgress);
}

TCtlDownloadAll::~TCtlDownloadAll() = default;

void TCtlDownloadAll::Start()
{
    const QStringList ports = ListLoggerPorts();
    if (ports.isEmpty()) {
        PrintError(CtlText(TCtlText::NoLoggerPorts, m_opt.LangCode));
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(CtlExit::Port); });
        return;
    }
    for (const QString &port : ports)
        m_jobs.push_back(std::make_unique<TCtlLoggerJob>(this, port));
    // Each open sends its handshake at once; the answers come back in any order.
    for (auto &job : m_jobs)
        job->Start();
    DrawProgress();
}

void TCtlDownloadAll::JobChanged()
{
    if (!m_redraw.isActive())
        m_redraw.start();
}

void TCtlDownloadAll::DrawProgress()
{
    if (m_finished)
        return;
    QString out;
    if (!m_tty) {
        m_linesWritten.resize(qsizetype(m_jobs.size()));
        for (size_t i = 0; i < m_jobs.size(); ++i) {
            const QString line = m_jobs[i]->ProgressLine();
            if (line != m_linesWritten[qsizetype(i)])
                out += line + QLatin1Char('\n');
            m_linesWritten[qsizetype(i)] = line;
        }
        WriteOut(stderr, out);
        return;
    }
    if (m_linesDrawn > 0)
        out += QStringLiteral("\033[%1A").arg(m_linesDrawn);
    for (const auto &job : m_jobs)
        out += QStringLiteral("\r") + job->ProgressLine() + QStringLiteral("\033[K\n");
    m_linesDrawn = int(m_jobs.size());
    WriteOut(stderr, out);
}

void TCtlDownloadAll::JobDone(TCtlLoggerJob &)
{
    JobChanged();
    for (const auto &job : m_jobs) {
        if (job->Result == TCtlLoggerJob::TResult::Running)
            return;
    }
    if (m_finished)
        return;
    // Without a terminal the summary says how each ended.
    if (m_tty)
        DrawProgress();
    m_finished = true;
    m_redraw.stop();
    PrintSummary();
    bool anyFailed = false;
    for (const auto &job : m_jobs)
        anyFailed = anyFailed || job->Result == TCtlLoggerJob::TResult::Failed;
    bool archiveFailed = false;
    for (const auto &job : m_jobs)
        archiveFailed = archiveFailed || job->Kept.ArchiveStatus != CtlExit::Ok;
    const int code = anyFailed ? CtlExit::LoggerFailed : archiveFailed ? CtlExit::Archive : CtlExit::Ok;
    // Posted: the last job is still inside its link's handler.
    QTimer::singleShot(0, QCoreApplication::instance(), [code] { QCoreApplication::exit(code); });
}

void TCtlDownloadAll::PrintSummary()
{
    const int lang = m_opt.LangCode;
    QList<QStringList> rows;
    rows << QStringList{CtlText(TCtlText::ColPort, lang),   CtlText(TCtlText::ColLogger, lang),
                        CtlText(TCtlText::ColSerial, lang), CtlText(TCtlText::ColRecords, lang),
                        CtlText(TCtlText::ColFile, lang),   CtlText(TCtlText::ColResult, lang)};
    // What came from a logger or a port is shown escaped, so the table keeps its lines.
    const auto cell = [](const QString &text) {
        return text.isEmpty() ? QStringLiteral("-") : EscapeControlChars(text);
    };
    for (const auto &job : m_jobs) {
        const QString file = job->Kept.HistoryFile.isEmpty() ? QString() : QFileInfo(job->Kept.HistoryFile).fileName();
        rows << QStringList{cell(job->Port),   cell(job->LoggerName),
                            cell(job->Serial), job->Records < 0 ? QStringLiteral("-") : QString::number(job->Records),
                            cell(file),        ProgressText(job->ResultText())};
    }
    QList<int> widths(rows.first().size(), 0);
    for (const QStringList &row : std::as_const(rows)) {
        for (int c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    QString out;
    for (const QStringList &row : std::as_const(rows)) {
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? PadRight(row[c], widths[c] + 2) : row[c];
        out += line + QLatin1Char('\n');
    }
    WriteOut(stdout, out);
}
