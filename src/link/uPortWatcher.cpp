// Logger ports appearing and going away: listed after each change of their folders.
#include "uPortWatcher.h"

#include "uCP210xFunc.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

TPortWatcher::TPortWatcher(QObject *parent) : QObject(parent)
{
    connect(&m_poll, &QTimer::timeout, this, &TPortWatcher::Poll);
    // A plug-in changes a folder in a burst (the node, then its links): listed once it settled.
    connect(&m_folders, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (m_running && !m_poll.isActive())
            m_poll.start(50);
    });
}

QString TPortWatcher::PortIdentity(const QString &port)
{
    const QByteArray path = QFile::encodeName(port);
    struct stat own = {}, target = {};
    if (::lstat(path.constData(), &own) != 0 || ::stat(path.constData(), &target) != 0)
        return QString();
    return QStringLiteral("%1:%2:%3.%4:%5")
        .arg(quint64(own.st_dev))
        .arg(quint64(own.st_ino))
        .arg(qint64(own.st_ctim.tv_sec))
        .arg(qint64(own.st_ctim.tv_nsec))
        .arg(quint64(target.st_rdev));
}

void TPortWatcher::Start(bool existingAppear)
{
    if (m_running)
        return;
    m_running = true;
    m_known.clear();
    QStringList folders{QStringLiteral("/dev")};
    for (const QString &path : Kv615PortPaths())
        folders << QFileInfo(path).absolutePath();
    folders.removeDuplicates();
    const QStringList unwatched = m_folders.addPaths(folders);
    if (unwatched.isEmpty()) {
        m_poll.setSingleShot(true);
    } else {
        m_poll.setSingleShot(false);
        m_poll.setInterval(m_pollMs);
    }
    if (existingAppear) {
        Poll();
    } else {
        for (const QString &port : ListLoggerPorts()) {
            const QString identity = PortIdentity(port);
            if (!identity.isEmpty())
                m_known.insert(port, identity);
        }
    }
    if (!unwatched.isEmpty())
        m_poll.start();
}

void TPortWatcher::Stop()
{
    m_running = false;
    m_poll.stop();
    if (!m_folders.directories().isEmpty())
        m_folders.removePaths(m_folders.directories());
    m_known.clear();
}

void TPortWatcher::Poll()
{
    if (!m_running)
        return;
    QSet<QString> present;
    const QStringList ports = ListLoggerPorts();
    for (const QString &port : ports) {
        const QString identity = PortIdentity(port);
        if (identity.isEmpty())
            continue; // gone between the listing and now
        present.insert(port);
        const auto known = m_known.constFind(port);
        if (known != m_known.constEnd() && *known == identity)
            continue; // reported already and never away since
        // Another device where the last one was: the old one was pulled out.
        const bool replaced = known != m_known.constEnd();
        m_known.insert(port, identity);
        if (replaced)
            emit portGone(port);
        // A receiver may stop the watcher.
        if (!m_running)
            return;
        emit portAppeared(port);
        if (!m_running)
            return;
    }
    for (auto it = m_known.begin(); it != m_known.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        const QString port = it.key();
        it = m_known.erase(it);
        emit portGone(port);
        if (!m_running)
            return;
    }
}
