// Notify of org.freedesktop.Notifications, sent without waiting for its answer.
#include "uDesktopNotice.h"

#include <QDBusMessage>
#include <QVariantMap>

TDesktopNotice::TDesktopNotice() : m_bus(QDBusConnection::sessionBus()) {}

TDesktopNotice::TDesktopNotice(const QDBusConnection &bus) : m_bus(bus) {}

bool TDesktopNotice::Show(const QString &summary, const QString &body)
{
    if (!m_bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
    // server's default).
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("org.kv615.kv615abc")}};
    call << QStringLiteral("KV615 Analyzer") << uint(0) << QStringLiteral("org.kv615.kv615abc") << summary << body
         << QStringList() << hints << int(-1);
    // The answer, or the error of a bus where nobody serves notifications, is dropped unread.
    return m_bus.send(call);
}
