// Why a port did not open, as Windows tells it. A COM port is opened by one program at a time and
// any user may open a free one: "access denied" means another program holds it.
#include "uCP210xFunc.h"
#include "uLinkRules.h"

TPortOpenFailure ClassifyOpenFailure(const QString &path, QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::DeviceNotFoundError || !PortPresent(path))
        return TPortOpenFailure::Gone;
    if (error == QSerialPort::PermissionError)
        return TPortOpenFailure::InUse;
    return TPortOpenFailure::Other;
}
