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

QString PortFromCommandLine(const QString &typed)
{
    // A bare name such as "ttyUSB0" becomes "./ttyUSB0"; "/dev/ttyUSB0", "./x" and "../x" stay as
    // typed, and empty text stays empty.
    const bool relative = !typed.isEmpty() && !typed.startsWith(QLatin1Char('/')) &&
                          !typed.startsWith(QLatin1String("./")) && !typed.startsWith(QLatin1String("../"));
    return relative ? QStringLiteral("./") + typed : typed;
}

QChar Kv615PortsSeparator()
{
    return QLatin1Char(':');
}

bool PortPathExists(const QString &path)
{
    // QFileInfo::exists follows a symbolic link, so a link whose pseudo-terminal is gone counts as
    // absent.
    return QFileInfo::exists(path);
}
