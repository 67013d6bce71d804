// kv615ctl watch: runs until stopped and reads every logger the moment its port appears. Each one
// goes through download-all's logger job (connect, download, keep in the folder, archive), so a
// watch keeps exactly what download-all would; several ports appearing together are read at once.
// One line per logger when it is done (text, or a JSON object with --json) on standard output.
//
// The ports are listed again (the logger ports the system lists, and the KV615_PORTS paths that
// exist) whenever /dev or a folder of a KV615_PORTS path changes: listing the system's serial
// ports reads sysfs, which twice a second would cost an idle watch about 1 % of a core. Where a
// folder cannot be watched, the ports are listed twice a second instead. A port is known by its path and the identity
// of the file there, so a logger pulled out and plugged in again between two polls still counts as new; a port that
// stays is read once. SIGINT and SIGTERM end the run through the event loop: a download under way is abandoned, and
// since a download is kept only once it is complete, nothing partial is left.
#pragma once

#include "uCtlDownloadAll.h"

#include <QFileSystemWatcher>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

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

    // Catches SIGINT and SIGTERM and starts polling; the event loop ends with 0 after a stop.
    // False when the signals cannot be caught.
    bool Start();

    const TDownloadAllOptions &JobOptions() const override { return m_opt.Keep; }
    void JobChanged() override {}
    void JobDone(TCtlLoggerJob &job) override;

private:
    void Poll();
    void Stop();
    void PrintLine(const TCtlLoggerJob &job, const QString &result);

    TWatchOptions m_opt;
    QTimer m_poll; // listing the ports again: a moment after a change, or every PollMs
    QFileSystemWatcher m_folders;
    std::unique_ptr<QSocketNotifier> m_signals;
    QMap<QString, QString> m_known;                           // port → identity of what was read there
    std::map<QString, std::unique_ptr<TCtlLoggerJob>> m_jobs; // running, by port
    std::vector<std::unique_ptr<TCtlLoggerJob>> m_ended;      // freed at the next poll
    QSet<QString> m_pulled;                                   // ports whose job was ended by a pull-out
    bool m_stopping = false;
};
