// Ports on Linux: told of by the folders their device files lie in (/dev, the emulator's links),
// known by the device file itself.
#include "uCP210xFunc.h"
#include "uPortWatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <sys/stat.h>

const int TPortWatcher::DefaultPollMs = 500;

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

bool TPortWatcher::WatchChanges()
{
    auto *folders = qobject_cast<QFileSystemWatcher *>(m_changes);
    if (!folders) {
        folders = new QFileSystemWatcher(this);
        m_changes = folders;
        // A plug-in changes a folder in a burst (the node, then its links): listed once it settled.
        connect(folders, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (m_running && !m_poll.isActive())
                m_poll.start(50);
        });
    }
    QStringList paths{QStringLiteral("/dev")};
    for (const QString &path : Kv615PortPaths())
        paths << QFileInfo(path).absolutePath();
    paths.removeDuplicates();
    return folders->addPaths(paths).isEmpty();
}

void TPortWatcher::StopWatching()
{
    auto *folders = qobject_cast<QFileSystemWatcher *>(m_changes);
    if (folders && !folders->directories().isEmpty())
        folders->removePaths(folders->directories());
}
