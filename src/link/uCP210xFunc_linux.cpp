// Ports on Linux: device paths, compared as they are; KV615_PORTS names files.
#include "uCP210xFunc.h"

#include <QFileInfo>
#include <QSerialPortInfo>

QString PortNameOf(const QSerialPortInfo &info)
{
    return info.systemLocation();
}

bool SamePortName(const QString &a, const QString &b)
{
    return a == b;
}

QChar Kv615PortsSeparator()
{
    return QLatin1Char(':');
}

bool PortPathExists(const QString &path)
{
    return QFileInfo::exists(path);
}
