/*
 * Opens the archive named by a location string, either once for a whole command through
 * TArchiveDoor or for one piece of work through TArchiveReach. The door keeps one TSiteArchive
 * open and remembers why opening failed or why the archive was lost. Until the retry time has run
 * out it answers with that reason at once; after that it builds a fresh archive and tries again.
 */
#include "uArchiveDoor.h"

#include "uArchiveLocation.h"

namespace {

bool OpenNamed(TSiteArchive &archive, const QString &name, QString *error)
{
    TArchiveLocation location;
    return ParseArchiveLocation(name, location, error) && archive.Open(location, error);
}

} // namespace

TArchiveDoor::TArchiveDoor(const QString &archiveName, int callLimitMs, int retryMs)
    : m_name(archiveName), m_callLimitMs(callLimitMs), m_retryMs(retryMs)
{
}

TSiteArchive *TArchiveDoor::Open(QString *error)
{
    // An archive that is still open is reused, so every step shares one connection.
    if (m_archive && m_archive->IsOpen())
        return m_archive.get();
    // Dropped by a call that ran past its limit: as away as one never reached.
    if (m_archive && !m_archive->Lost().isEmpty() && m_failure.isEmpty()) {
        m_failure = m_archive->Lost();
        m_failedAt.start();
    }
    // Until the retry time since the failure has passed, the stored reason is returned without
    // trying to connect.
    if (!m_failure.isEmpty() && m_failedAt.isValid() && !m_failedAt.hasExpired(m_retryMs)) {
        if (error)
            *error = m_failure;
        return nullptr;
    }
    m_failure.clear();
    // A fresh TSiteArchive replaces any lost one, and it gets the progress callback before it is
    // opened.
    m_archive = std::make_unique<TSiteArchive>(m_callLimitMs);
    m_archive->SetUpgradeProgress(m_progress);
    QString why;
    if (OpenNamed(*m_archive, m_name, &why))
        return m_archive.get();
    m_failure = why;
    m_failedAt.start();
    if (error)
        *error = why;
    return nullptr;
}

TArchiveReach::TArchiveReach(const std::shared_ptr<TArchiveDoor> &door, const QString &archiveName)
    : m_door(door), m_name(archiveName)
{
}

TSiteArchive *TArchiveReach::Open(QString *error)
{
    // Without a door, m_own is opened for this work and closes with this object.
    if (m_door)
        return m_door->Open(error);
    return OpenNamed(m_own, m_name, error) ? &m_own : nullptr;
}
