// Ports on Windows: no folder tells of them, so the listing (the device registry's serial ports)
// is read once a second; a port is known by its name and its bridge's USB identity. A logger
// pulled out and plugged in again within one second is not seen as new.
#include "uCP210xFunc.h"
#include "uPortWatcher.h"

#include <QSerialPortInfo>

const int TPortWatcher::DefaultPollMs = 1000;

QString TPortWatcher::PortIdentity(const QString &port)
{
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        if (SamePortName(info.portName(), port)) {
            return QStringLiteral("%1:%2:%3:%4")
                .arg(info.portName().toUpper())
                .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                .arg(info.serialNumber());
        }
    }
    return QString();
}

bool TPortWatcher::WatchChanges()
{
    return false;
}

void TPortWatcher::StopWatching() {}
