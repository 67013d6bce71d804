// The notification area's message (the balloon or toast of QSystemTrayIcon).
#include "uDesktopNotice.h"

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

// The tray icon is not made here but on the first Show, so a program that never shows a notice
// puts no icon in the notification area.
TDesktopNotice::TDesktopNotice() = default;

TDesktopNotice::~TDesktopNotice() = default;

bool TDesktopNotice::Show(const QString &summary, const QString &body)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!m_icon) {
        // The program's window icon is used when one is set; otherwise the style's computer
        // picture stands in, so the icon is not left blank.
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
        m_icon = std::make_unique<QSystemTrayIcon>(icon);
        m_icon->setToolTip(QStringLiteral("KV615 Analyzer"));
    }
    m_icon->show();
    m_icon->showMessage(summary, body, QSystemTrayIcon::Information);
    return true;
}
