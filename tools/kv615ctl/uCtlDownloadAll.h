// kv615ctl download-all: every logger port at once, one link each, all in this one thread. Each
// logger goes through the window's connect path and download (a logger whose link fails is tried
// once more from the handshake before it counts as failed); its data set is kept as a history
// file in the target folder under the name the window gives a download, never over a file that
// is there. A terminal sees one progress line per logger, rewritten in place; without one, a
// logger's line is written again when it changed, at most once a second. A summary table ends
// the run.
#pragma once

#include "uArchiveQueue.h"
#include "uKV615Link.h"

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
};

// What keeping one download left on disk.
struct TKeptDownload
{
    QString HistoryFile;   // empty when nothing was written
    QStringList Others;    // the download record and the exports written beside it
    QString Error;         // why nothing was kept
    int ArchiveStatus = 0; // 5 when the kept download could be neither archived nor queued
    QString ArchiveText;   // what the archive did with it, for the logger's line
};

// Keeps one downloaded data set in dir: the history file named as the window names a download
// (logger name and the time now), with the next free name when that one is taken, and the exports
// asked for beside it under the same base name. All or nothing: a failure removes what this call
// wrote. Every file a download leaves is made here.
TKeptDownload KeepLoggerDownload(const TAnalyRec &data, const TInterrupt &info, const QString &dir,
                                 const TDownloadAllOptions &options);

class TCtlLoggerJob;

class TCtlDownloadAll : public QObject
{
    Q_OBJECT
public:
    explicit TCtlDownloadAll(const TDownloadAllOptions &options, QObject *parent = nullptr);
    ~TCtlDownloadAll() override;

    // Finds the logger ports and starts every download; the event loop ends with the exit status.
    void Start();

private:
    friend class TCtlLoggerJob;
    void JobChanged();
    void JobDone();
    void DrawProgress();
    void PrintSummary();
    void ArchiveKept(TKeptDownload &kept);

    TDownloadAllOptions m_opt;
    std::vector<std::unique_ptr<TCtlLoggerJob>> m_jobs;
    bool m_tty = false;
    int m_linesDrawn = 0;
    QStringList m_linesWritten; // without a terminal: each logger's line as last written
    QTimer m_redraw;
    bool m_finished = false;
};
