// One door to the archive for a whole command. A command that keeps a download records "download
// kept", imports it, sends what waits and checks the archive before a delete: each step used to
// open its own connection, so an archive that could not be reached made the command wait for a
// connect timeout at every step. Through a door the archive is opened once, at the first step that
// needs it; once it could not be opened, or stopped answering (TSiteArchive's limits), every later
// step learns so at once and queues its work, as for an unreachable archive. The door forgets that
// after ArchiveRetrySeconds, so that a long run (the watch) finds a server that came back.
//
// A door belongs to the thread that first opens it, like the TSiteArchive it holds.
#pragma once

#include "uSiteArchive.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

class TArchiveDoor
{
public:
    explicit TArchiveDoor(const QString &archiveName, int callLimitMs = ArchiveCallTimeoutSeconds * 1000,
                          int retryMs = ArchiveRetrySeconds * 1000);
    TArchiveDoor(const TArchiveDoor &) = delete;
    TArchiveDoor &operator=(const TArchiveDoor &) = delete;

    // The archive, opened at the first call and kept open; nullptr with the reason when it cannot
    // be opened now or stopped answering (then at once, without trying again, until the retry
    // time has passed).
    TSiteArchive *Open(QString *error = nullptr);
    const QString &Name() const { return m_name; }
    // Told to each archive the door opens (TSiteArchive::SetUpgradeProgress).
    void SetUpgradeProgress(std::function<void(qint64 done, qint64 total)> progress)
    {
        m_progress = std::move(progress);
    }

private:
    QString m_name;
    int m_callLimitMs;
    int m_retryMs;
    std::unique_ptr<TSiteArchive> m_archive;
    QString m_failure; // why the archive is away; empty while it is not known to be
    QElapsedTimer m_failedAt;
    std::function<void(qint64, qint64)> m_progress;
};

// The archive of one piece of work: the door's when there is one, else one opened for the work and
// closed with this object.
class TArchiveReach
{
public:
    TArchiveReach(const std::shared_ptr<TArchiveDoor> &door, const QString &archiveName);
    TSiteArchive *Open(QString *error = nullptr);

private:
    std::shared_ptr<TArchiveDoor> m_door;
    QString m_name;
    TSiteArchive m_own;
};
