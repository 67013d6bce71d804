// kv615ctl download-all: every logger port at once, one link each, all in this one thread. Each
// logger goes through the window's connect path and download (a logger whose link fails is tried
// once more from the handshake before it counts as failed); its data set is kept as a history
// file in the target folder under the name the window gives a download, never over a file that
// is there. A terminal sees one progress line per logger, rewritten in place; without one, a
// logger's line is written again when it changed, at most once a second. A summary table ends
// the run.
#pragma once

#include "uArchiveQueue.h"
#include "uAuditTrail.h"
#include "uClearForTrip.h"
#include "uDownloadKeeping.h"
#include "uKV615Link.h"
#include "uLoggerAudit.h"
#include "uLoggerReadRetry.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

struct TDownloadAllOptions
{
    QString Dir;
    bool Csv = false; // NAME.csv beside NAME.log
    bool Txt = false; // NAME.txt beside NAME.log
    int HeaderLangCode = 2052;
    int LangCode = 2052; // of the messages and the summary
    bool WaitSilence = false;
    TArchiveTarget Archive; // where each kept download goes
    // watch: the logger's records are deleted once the archive is seen to hold the download, and
    // with Restart its settings are then written back and its clock set.
    bool DeleteAfterArchive = false;
    bool Restart = false;
};

// What keeping one download left on disk.
struct TKeptDownload
{
    QString HistoryFile;   // empty when nothing was written
    QStringList Others;    // the download record and the exports written beside it
    QString Error;         // why nothing was kept
    int ArchiveStatus = 0; // 5 when the kept download could be neither archived nor queued
    QString ArchiveText;   // what the archive did with it, for the logger's line
    bool Archived = false; // the archive holds it (imported now or already there)
    bool Queued = false;   // it waits in the queue for the archive
    int ArchiveAdded = 0;  // samples the archive did not hold before
    int ArchiveConflicts = 0;
};

// What keeping a download (KeepLoggerDownload) did, in the words of a logger's line.
TKeptDownload KeptOnTheLine(const TKeepResult &result, int langCode);

class TCtlLoggerJob;

// Whoever runs logger jobs: the options they keep their downloads by, and word of each change.
class TCtlJobOwner
{
public:
    virtual ~TCtlJobOwner() = default;
    virtual const TDownloadAllOptions &JobOptions() const = 0;
    virtual void JobChanged() = 0;
    // Called from inside the job's link handler: the job must not be destroyed before it returns.
    virtual void JobDone(TCtlLoggerJob &job) = 0;
};

// One logger on one port: the window's connect path and download (a link that fails is tried once
// more from the handshake), the data set kept and archived when it is complete, never before.
class TCtlLoggerJob : public QObject, public TQuietLinkView
{
public:
    enum class TResult
    {
        Running,
        Downloaded,
        NoRecords,
        Failed,
    };

    TCtlLoggerJob(TCtlJobOwner *owner, const QString &port);
    void Start();
    // Ends a job under way for this reason; the port is closed. A download not yet kept is not
    // kept (the job failed); one kept already stays kept (CutShort).
    void Abandon(const QString &reason);

    int ShowMessageHint(const QString &text, bool) override;
    void ShowHintWindow(const QString &text) override { SetStatus(text); }
    void ShowProgressWindow(const QString &text, int) override { SetStatus(text); }
    void AddDownloadedDataSet(const TAnalyRec &data) override;

    // How it ended, for the summary and the last progress line.
    QString ResultText() const;
    // The line shown while it runs: port, logger, what the link last said (how it ended, once it
    // has), and the share of the download received.
    QString ProgressLine() const;
    // Milliseconds from Start to its end (or to now while it runs).
    qint64 ElapsedMs() const { return m_endMs >= 0 ? m_endMs : m_clock.elapsed(); }

    const QString Port;
    QString LoggerName, Serial, Status;
    QStringList Messages;
    int Records = -1;
    TKeptDownload Kept;
    TResult Result = TResult::Running;
    // After the download (DeleteAfterArchive): the records were deleted, the settings written back
    // and the clock set; AfterNote says why a step was not taken or what the logger reports
    // otherwise, empty when all went as asked.
    bool Deleted = false;
    bool DeleteUnknown = false; // the delete went out and was not acknowledged
    bool Restarted = false;
    QString AfterNote;
    // The link ended (pulled out, stopped, a port error) after the download was kept: it stays
    // kept and the job ends as Downloaded, the steps after it cut short where they were.
    bool CutShort = false;

private:
    void AfterStep(TClearForTrip::TNext next);

    void SetStatus(const QString &text);
    void OnCommandFinished(int cmdType, bool ok);
    void Fail(const QString &reason);
    void End(TResult result);
    int LangCode() const { return m_owner->JobOptions().LangCode; }

    TCtlJobOwner *m_owner;
    TKV615Link m_link;
    TChangeRecorder m_recorder; // the changes the link makes, into the audit trail
    TClearForTrip m_trip;       // after the download, with DeleteAfterArchive
    TLoggerReadRetry m_retry;   // once more from the handshake after a failed request
    bool m_downloading = false;
    TAnalyRec m_data;      // the download, kept for the archive check
    TInterrupt m_settings; // as read at the connect, for the restart
    int m_reads = 0;       // downloads of this logger in this job
    QElapsedTimer m_clock;
    qint64 m_endMs = -1;
};

class TCtlDownloadAll : public QObject, public TCtlJobOwner
{
    Q_OBJECT
public:
    explicit TCtlDownloadAll(const TDownloadAllOptions &options, QObject *parent = nullptr);
    ~TCtlDownloadAll() override;

    // Finds the logger ports and starts every download; the event loop ends with the exit status.
    void Start();

    const TDownloadAllOptions &JobOptions() const override { return m_opt; }
    void JobChanged() override;
    void JobDone(TCtlLoggerJob &job) override;

private:
    void DrawProgress();
    void PrintSummary();

    TDownloadAllOptions m_opt;
    std::vector<std::unique_ptr<TCtlLoggerJob>> m_jobs;
    bool m_tty = false;
    int m_linesDrawn = 0;
    QStringList m_linesWritten; // without a terminal: each logger's line as last written
    QTimer m_redraw;
    bool m_finished = false;
};
