// A notice on the desktop as a message of the program's icon in the notification area. Where
// there is no notification area, nothing happens and nothing is said: the notice only repeats
// what the window shows. (The Linux build has its own uDesktopNotice.h, over D-Bus.)
#pragma once

#include <QString>

#include <memory>

class QSystemTrayIcon;

class TDesktopNotice
{
public:
    TDesktopNotice();
    ~TDesktopNotice();
    TDesktopNotice(const TDesktopNotice &) = delete;
    TDesktopNotice &operator=(const TDesktopNotice &) = delete;

    // Shows the message beside the icon, which stays in the notification area from then on while
    // the program runs. False when there is no notification area.
    bool Show(const QString &summary, const QString &body);

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};
