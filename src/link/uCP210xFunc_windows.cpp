// Ports on Windows: COM names as the device registry lists them (HARDWARE\DEVICEMAP\SERIALCOMM,
// read by QSerialPortInfo), compared regardless of letter case; KV615_PORTS names COM ports (or
// paths that stand for one).
#include "uCP210xFunc.h"

#include <QFileInfo>
#include <QSerialPortInfo>

QString PortNameOf(const QSerialPortInfo &info)
{
    return info.portName();
}

bool SamePortName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString PortFromCommandLine(const QString &typed)
{
    return typed;
}

QChar Kv615PortsSeparator()
{
    return QLatin1Char(';');
}

bool PortPathExists(const QString &path)
{
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        if (SamePortName(info.portName(), path))
            return true;
    }
    // A path to a file or device that stands for a port (an emulator's, a test's).
    return QFileInfo::exists(path);
}
