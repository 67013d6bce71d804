// kv615ctl watch: runs until stopped and reads every logger the moment its port appears. Each one
// goes through download-all's logger job (connect, download, keep in the folder, archive), so a
// watch keeps exactly what download-all would; several ports appearing together are read at once.
// One line per logger when it is done (text, or a JSON object with --json) on standard output.
//
// The ports come from a TPortWatcher (the window's download on plug-in uses the same one): a
// logger pulled out and plugged in again between two listings still counts as new; a port that
// stays is read once. SIGINT and SIGTERM end the run through the event loop: a download under
// way is abandoned, and since a download is kept only once it is complete, nothing partial is
// left.
#pragma once

#include "uCtlDownloadAll.h"
#include "uPortWatcher.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <vector>

struct TWatchOptions
{
    TDownloadAllOptions Keep; // the folder, the archive and the languages
    bool Json = false;        // one JSON object a line instead of text
    int PollMs = 500;         // where folders cannot be watched
};

class TCtlWatch : public QObject, public TCtlJobOwner
{
    Q_OBJECT
public:
    explicit TCtlWatch(const TWatchOptions &options, QObject *parent = nullptr);
    ~TCtlWatch() override;

    // Starts polling.
    void Start();
    // Abandons the running jobs (each prints its line) and ends the event loop with 0: what
    // SIGINT and SIGTERM do (uCtlStop.h).
    void Stop();

    const TDownloadAllOptions &JobOptions() const override { return m_opt.Keep; }
    void JobChanged() override {}
    void JobDone(TCtlLoggerJob &job) override;

private:
    void PortAppeared(const QString &port);
    void PortGone(const QString &port);
    // pulled: its port went away before the job ended.
    void PrintLine(const TCtlLoggerJob &job, const QString &result, bool pulled);

    TWatchOptions m_opt;
    TPortWatcher m_ports;
    std::map<QString, std::unique_ptr<TCtlLoggerJob>> m_jobs; // running, by port
    std::vector<std::unique_ptr<TCtlLoggerJob>> m_ended;      // freed at the next port event
    QSet<QString> m_pulled;                                   // ports whose job was ended by a pull-out
    bool m_stopping = false;
};
