// kv615ctl download-all: one link and one terminal line per logger, a table at the end.
#include "uCtlDownloadAll.h"

#include "uArchiveHolds.h"
#include "uCP210xFunc.h"
#include "uCtlText.h"
#include "uDataRules.h"
#include "uDownloadRecord.h"
#include "uExportWriters.h"
#include "uHistoryFile.h"
#include "uKeepDownload.h"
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

TKeptDownload KeepLoggerDownload(const TAnalyRec &data, const TInterrupt &info, const QString &dir,
                                 const TDownloadAllOptions &options)
{
    TKeptDownload kept;
    const QString proposed = DataSetNameFor(data.LoggerName, QDateTime::currentDateTime());
    // The exports asked for go beside the history file, under its base name.
    const auto exportsOf = [&options](const QString &history) {
        const QString stem = history.endsWith(QLatin1String(".log")) ? history.chopped(4) : history;
        QStringList names;
        if (options.Csv)
            names << stem + QStringLiteral(".csv");
        if (options.Txt)
            names << stem + QStringLiteral(".txt");
        return names;
    };
    // The name the window would give, or the next one none of whose files is there yet. Another
    // run into the same folder may take a name between the check and the write: the one after it
    // is taken then.
    TAnalyRec rec = data;
    const TShownSamples shown = FillShownSamples(rec);
    ComputeStatistics(rec, shown);
    const auto writeHistory = [&rec](const QString &path, QString *error) {
        rec.DataSetName = QFileInfo(path).fileName().left(DataSetNameCapacity);
        return WriteHistoryFile(path, rec, error);
    };
    QString error;
    const QString history = WriteUnderFreeName(dir, proposed, exportsOf, writeHistory, &error);
    if (history.isEmpty()) {
        const QString path = QDir(dir).filePath(proposed);
        kept.Error = CtlText(TCtlText::WriteFailed, options.LangCode).arg(path, error);
        return kept;
    }
    QStringList paths{history, DownloadRecordPath(history)};
    for (const QString &other : exportsOf(QFileInfo(history).fileName()))
        paths << QDir(dir).filePath(other);

    QStringList written{history};
    auto fail = [&](const QString &path, const QString &reason) {
        for (const QString &made : std::as_const(written))
            QFile::remove(made);
        kept = TKeptDownload();
        kept.Error = CtlText(TCtlText::WriteFailed, options.LangCode).arg(path, reason);
        return kept;
    };
    // The download record goes beside the history file, with the hash of its bytes.
    if (!WriteDownloadRecord(paths.first(), info, int(rec.Values.size()), QDateTime::currentDateTime(), &error))
        return fail(paths.at(1), error);
    written << paths.at(1);
    if (options.Csv || options.Txt) {
        const QString langFile = PubShareInfo ? PubShareInfo->LangFile(options.HeaderLangCode) : QString();
        const TLangIniObj headerLang(langFile);
        const TSampleTable table(SampleTableHeader(options.HeaderLangCode, headerLang), shown);
        for (const QString &path : paths.mid(2)) {
            const TExportKind kind = path.endsWith(QLatin1String(".csv")) ? TExportKind::Csv : TExportKind::Txt;
            // Made a moment ago by nobody else in this process; another program may have.
            if (QFileInfo::exists(path))
                return fail(path, CtlText(TCtlText::FileExists, options.LangCode).arg(path));
            if (!ExportFile(path, table, kind, &error))
                return fail(path, error);
            written << path;
        }
    }
    kept.HistoryFile = paths.first();
    kept.Others = paths.mid(1);
    return kept;
}

void ArchiveKeptLoggerDownload(const TArchiveTarget &target, TKeptDownload &kept, int langCode)
{
    // Said on the logger's own line: the terminal shows nothing else. The audit trail's entry
    // goes first: a download is not reported as kept before its entry is written or queued.
    QString why;
    if (RecordDownloadKept(target, kept.HistoryFile, &why) == TAuditOutcome::Failed) {
        kept.ArchiveText = CtlText(TCtlText::ResultNotArchived, langCode).arg(why);
        kept.ArchiveStatus = CtlExit::Archive;
        return;
    }
    const TSendResult r = ArchiveKeptDownload(target, kept.HistoryFile);
    switch (r.Outcome) {
    case TSendOutcome::Archived:
    case TSendOutcome::AlreadyArchived:
        kept.Archived = true;
        kept.ArchiveAdded = r.Import.Added;
        kept.ArchiveConflicts = r.Import.Conflicts;
        kept.ArchiveText = CtlText(TCtlText::ResultArchived, langCode).arg(r.Import.Added);
        break;
    case TSendOutcome::Queued:
        kept.Queued = true;
        kept.ArchiveText = CtlText(TCtlText::ResultQueued, langCode);
        return;
    case TSendOutcome::Failed:
        kept.ArchiveText = CtlText(TCtlText::ResultNotArchived, langCode).arg(r.Error);
        kept.ArchiveStatus = CtlExit::Archive;
        return;
    }
    // The archive took this one: what waited for it goes now too.
    SendQueuedDownloads(target);
}

// ---------------------------------------------------------------- one logger

TCtlLoggerJob::TCtlLoggerJob(TCtlJobOwner *owner, const QString &port)
    : Port(port), m_owner(owner), m_link(this, TLanguage{LangCode(), LangIniObj})
{
    m_link.PortName = port;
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
    Kept = KeepLoggerDownload(data, m_link.ComCmd.Info, opt.Dir, opt);
    // Kept first, then archived (or queued), each download right after its file is written.
    if (!Kept.HistoryFile.isEmpty())
        ArchiveKeptLoggerDownload(opt.Archive, Kept, opt.LangCode);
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
    QString line = Port;
    if (!LoggerName.isEmpty())
        line += QStringLiteral("  ") + LoggerName;
    line += QStringLiteral("  ") + ResultText();
    // The share of the length the answer announces (the logger may hold more or fewer records
    // than when it was connected).
    const qint64 expected = m_link.ExpectedDownloadAnswer();
    if (m_downloading && Result == TResult::Running && expected > 0)
        line += QStringLiteral("  %1%").arg(qMin<qint64>(100, qint64(m_link.RecvTotal) * 100 / expected));
    // The notice's two lines and a logger name's control characters would break the layout.
    return ProgressText(line);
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
    if (m_after != TAfter::None) {
        OnAfterStep(cmdType, ok);
        return;
    }
    if (!ok) {
        if (m_triedAgain)
            Fail(QString());
        else
            TryAgain();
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
        AfterDownload();
    } else {
        End(TResult::Downloaded);
    }
}

// ---- after the download: delete once the archive is seen to hold it, then restart

// The logger forgets its records only when the archive holds every one of them: the import's word
// is not enough (a queued or failed import, an archive changed since), so they are read back.
void TCtlLoggerJob::AfterDownload()
{
    const TDownloadAllOptions &opt = m_owner->JobOptions();
    const int lang = LangCode();
    if (!Kept.Archived) {
        StopAfter(CtlText(Kept.Queued ? TCtlText::WatchKeptQueued : TCtlText::WatchKeptNotArchived, lang));
        return;
    }
    const TArchiveHolding h = CheckArchiveHolds(opt.Archive, Serial.trimmed(), m_data);
    if (!h.Read) {
        StopAfter(CtlText(TCtlText::WatchKeptUnread, lang).arg(h.Error));
        return;
    }
    if (!ArchiveHoldsAll(h, Kept.ArchiveConflicts)) {
        StopAfter(CtlText(TCtlText::WatchKeptCheck, lang).arg(h.Missing).arg(h.Differing).arg(h.Samples));
        return;
    }
    // It may have recorded more since the download began: those would be lost.
    m_after = TAfter::Recount;
    SendOrStop(m_link.DoReadInfo());
}

void TCtlLoggerJob::OnAfterStep(int cmdType, bool ok)
{
    const int lang = LangCode();
    if (!ok) {
        switch (m_after) {
        case TAfter::Setup:
            StopAfter(CtlText(TCtlText::WatchNotRestarted, lang).arg(QStringLiteral("setup")));
            break;
        case TAfter::Clock:
            StopAfter(CtlText(TCtlText::WatchNotRestarted, lang).arg(QStringLiteral("clock")));
            break;
        case TAfter::Reread:
            StopAfter(CtlText(TCtlText::WatchNotRestarted, lang).arg(QStringLiteral("information")));
            break;
        default:
            StopAfter(CtlText(TCtlText::WatchKeptFailed, lang));
            break;
        }
        return;
    }
    const TInterrupt &now = m_link.ComCmd.Info;
    const TInterrupt &was = m_settings;
    if (m_after == TAfter::Recount && cmdType == Kv615CmdType::ReadInfo) {
        if (now.LogCount == Records) {
            m_after = TAfter::Delete;
            SendOrStop(m_link.DoDeleteRecords());
            return;
        }
        // Read again first: the new download is kept and archived like the first, then checked.
        constexpr int MostReads = 3;
        if (m_reads >= MostReads) {
            StopAfter(CtlText(TCtlText::WatchKeptCount, lang).arg(now.LogCount).arg(Records));
            return;
        }
        m_after = TAfter::None;
        ++m_reads;
        const quint64 before = m_link.RequestsSent();
        m_link.actDownLoadExecute();
        if (m_link.RequestsSent() == before)
            Fail(CtlText(TCtlText::PortMissing, lang).arg(Port));
        return;
    }
    if (m_after == TAfter::Delete && cmdType == Kv615CmdType::DeleteRecords) {
        Deleted = true;
        Audit(TAuditAction::RecordsDeleted, QJsonObject{{QStringLiteral("records"), Records}});
        if (!m_owner->JobOptions().Restart) {
            StopAfter(QString());
            return;
        }
        // Written back as the setup dialog sends what it read.
        m_after = TAfter::Setup;
        SendOrStop(m_link.DoWriteSetup(was.UserName.trimmed(), QString::number(was.LogInterval), was.RecModel != 0,
                                       was.StartModel, QString::number(was.DelayTimer), QString::number(was.CH1High),
                                       QString::number(was.CH1Low), QString::number(was.CH2High),
                                       QString::number(was.CH2Low)));
        return;
    }
    if (m_after == TAfter::Setup && cmdType == Kv615CmdType::WriteSetup) {
        Audit(TAuditAction::SetupWritten, QJsonObject{{QStringLiteral("name"), was.UserName.trimmed()},
                                                      {QStringLiteral("interval"), was.LogInterval},
                                                      {QStringLiteral("loop"), was.RecModel != 0},
                                                      {QStringLiteral("start_mode"), was.StartModel},
                                                      {QStringLiteral("delay"), was.DelayTimer},
                                                      {QStringLiteral("ch1_high"), was.CH1High},
                                                      {QStringLiteral("ch1_low"), was.CH1Low},
                                                      {QStringLiteral("ch2_high"), was.CH2High},
                                                      {QStringLiteral("ch2_low"), was.CH2Low}});
        m_after = TAfter::Clock;
        SendOrStop(m_link.DoSyncTime());
        return;
    }
    if (m_after == TAfter::Clock && cmdType == Kv615CmdType::SyncTime) {
        Audit(TAuditAction::ClockSet,
              QJsonObject{{QStringLiteral("computer_time"), QDateTime::currentDateTime().toString(Qt::ISODate)}});
        m_after = TAfter::Reread;
        SendOrStop(m_link.DoReadInfo());
        return;
    }
    if (m_after == TAfter::Reread && cmdType == Kv615CmdType::ReadInfo) {
        Restarted = true;
        QStringList other;
        const auto differs = [&other](const char *what, const QString &written, const QString &reported) {
            if (written != reported)
                other << QStringLiteral("%1 %2 (written %3)").arg(QLatin1String(what), reported, written);
        };
        differs("name", was.UserName.trimmed(), now.UserName.trimmed());
        differs("interval", QString::number(was.LogInterval), QString::number(now.LogInterval));
        differs("loop", QString::number(was.RecModel != 0), QString::number(now.RecModel != 0));
        differs("start mode", QString::number(was.StartModel), QString::number(now.StartModel));
        differs("delay", QString::number(was.DelayTimer), QString::number(now.DelayTimer));
        differs("CH1 high", QString::number(was.CH1High), QString::number(now.CH1High));
        differs("CH1 low", QString::number(was.CH1Low), QString::number(now.CH1Low));
        differs("CH2 high", QString::number(was.CH2High), QString::number(now.CH2High));
        differs("CH2 low", QString::number(was.CH2Low), QString::number(now.CH2Low));
        StopAfter(other.isEmpty() ? QString()
                                  : CtlText(TCtlText::WatchOtherSettings, lang).arg(other.join(QStringLiteral(", "))));
    }
}

void TCtlLoggerJob::StopAfter(const QString &note)
{
    if (!note.isEmpty())
        AfterNote += (AfterNote.isEmpty() ? QString() : QStringLiteral("; ")) + note;
    m_after = TAfter::None;
    End(TResult::Downloaded);
}

// The logger was changed: the entry goes to the archive, or waits in the queue with the time of
// the change. Neither is said on the line.
bool TCtlLoggerJob::Audit(TAuditAction action, const QJsonObject &details)
{
    QString why;
    const TAuditRecord record = MakeAuditRecord(action, Serial.trimmed(), details);
    if (RecordAudit(m_owner->JobOptions().Archive, record, &why) != TAuditOutcome::Failed)
        return true;
    AfterNote += (AfterNote.isEmpty() ? QString() : QStringLiteral("; ")) +
                 CtlText(TCtlText::WatchAuditFailed, LangCode()).arg(why);
    return false;
}

void TCtlLoggerJob::SendOrStop(bool sent)
{
    if (!sent)
        OnAfterStep(0, false);
}

// One silent answer, or one split by a pause, must not lose the logger: after a connect the
// link sends nothing twice, so the whole way is tried once more, from the handshake. The pause
// lets the rest of a late answer go by first.
void TCtlLoggerJob::TryAgain()
{
    constexpr int PauseMs = 1000;
    m_triedAgain = true;
    m_downloading = false;
    QTimer::singleShot(PauseMs, this, [this] {
        if (Result != TResult::Running)
            return;
        m_link.RetryCount = 0;
        const quint64 before = m_link.RequestsSent();
        if (!m_link.OpenPort() || m_link.RequestsSent() == before)
            Fail(QString());
    });
}

void TCtlLoggerJob::Fail(const QString &reason)
{
    if (Result != TResult::Running)
        return;
    if (!reason.isEmpty())
        Messages << reason;
    End(TResult::Failed);
}

void TCtlLoggerJob::End(TResult result)
{
    Result = result;
    m_endMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    m_link.tmr1.stop();
    m_link.ClosePort();
    m_owner->JobDone(*this);
}

// ---------------------------------------------------------------- all of them

TCtlDownloadAll::TCtlDownloadAll(const TDownloadAllOptions &options, QObject *parent) : QObject(parent), m_opt(options)
{
    m_tty = ::isatty(STDERR_FILENO) == 1;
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
    for (const auto &job : m_jobs) {
        const QString result = job->ResultText();
        const QString file =
            job->Kept.HistoryFile.isEmpty() ? QStringLiteral("-") : QFileInfo(job->Kept.HistoryFile).fileName();
        rows << QStringList{job->Port,
                            job->LoggerName.isEmpty() ? QStringLiteral("-") : job->LoggerName,
                            job->Serial.isEmpty() ? QStringLiteral("-") : job->Serial,
                            job->Records < 0 ? QStringLiteral("-") : QString::number(job->Records),
                            file,
                            result};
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
