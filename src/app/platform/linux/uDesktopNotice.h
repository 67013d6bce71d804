// A notice on the desktop through the freedesktop notification service on the session bus. Where
// there is no session bus or nobody serves notifications, nothing happens and nothing is said:
// the notice only repeats what the window shows.
#pragma once

#include <QDBusConnection>
#include <QString>

class TDesktopNotice
{
public:
    // The session bus of the process; tests hand over a bus of their own.
    TDesktopNotice();
    explicit TDesktopNotice(const QDBusConnection &bus);

    // Sends the notice without waiting for an answer. False when there was no bus to send it on.
    bool Show(const QString &summary, const QString &body);

private:
    QDBusConnection m_bus;
};
