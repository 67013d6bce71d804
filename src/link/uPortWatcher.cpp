// Logger ports appearing and going away: listed after each change the system tells of, or
// regularly.
#include "uPortWatcher.h"

#include "uCP210xFunc.h"

#include <QSet>

TPortWatcher::TPortWatcher(QObject *parent) : QObject(parent)
{
    connect(&m_poll, &QTimer::timeout, this, &TPortWatcher::Poll);
}

void TPortWatcher::Start(bool existingAppear)
{
    if (m_running)
        return;
    m_running = true;
    m_known.clear();
    const bool told = WatchChanges();
    if (told) {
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
    if (!told)
        m_poll.start();
}

void TPortWatcher::Stop()
{
    m_running = false;
    m_poll.stop();
    StopWatching();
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
