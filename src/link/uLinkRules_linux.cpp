// Why a port did not open, as a Linux device file tells it.
#include "uLinkRules.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

TPortOpenFailure ClassifyOpenFailure(const QString &path, QSerialPort::SerialPortError error)
{
    const QByteArray native = QFile::encodeName(path);
    if (error == QSerialPort::DeviceNotFoundError || !QFileInfo::exists(path))
        return TPortOpenFailure::Gone;
    if (error == QSerialPort::PermissionError) {
        // The port reports a busy device and a refused one alike; the file's permissions tell
        // them apart.
        return ::access(native.constData(), R_OK | W_OK) == 0 ? TPortOpenFailure::InUse
                                                              : TPortOpenFailure::NoPermission;
    }
    if (::access(native.constData(), R_OK | W_OK) != 0)
        return TPortOpenFailure::NoPermission;
    return TPortOpenFailure::Other;
}
