// Port list and presence test. The system supplies vendor id, product id and serial number of
// each USB serial device through QSerialPortInfo (udev on Linux, the device registry on Windows);
// the emulator's pseudo-terminals come from KV615_PORTS. How a port is named and compared is the
// platform's (uCP210xFunc_linux.cpp, uCP210xFunc_windows.cpp).
#include "uCP210xFunc.h"

#include <QSerialPortInfo>

#include <algorithm>

bool IsCp210xProductId(uint16_t productId)
{
    // The product ids the CP210x family reports (single, dual and quad bridges and their variants).
    switch (productId) {
    case 0xEA60:
    case 0xEA61:
    case 0xEA63:
    case 0xEA70:
    case 0xEA71:
    case 0xEA7A:
    case 0xEA7B:
        return true;
    default:
        return false;
    }
}

QList<TBridgeInfo> ListCp210xBridges()
{
    QList<TBridgeInfo> bridges;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        if (!info.hasVendorIdentifier() || !info.hasProductIdentifier())
            continue;
        if (info.vendorIdentifier() != Cp210xVendorId || !IsCp210xProductId(info.productIdentifier()))
            continue;
        TBridgeInfo bridge;
        bridge.PortName = PortNameOf(info);
        bridge.VendorId = info.vendorIdentifier();
        bridge.ProductId = info.productIdentifier();
        bridge.SerialNumber = info.serialNumber();
        bridges.append(bridge);
    }
    std::stable_sort(bridges.begin(), bridges.end(),
                     [](const TBridgeInfo &a, const TBridgeInfo &b) { return PortNameLess(a.PortName, b.PortName); });
    return bridges;
}

bool PortNameLess(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Leading zeros do not count; a longer run of significant digits is the larger number.
            qsizetype si = i, sj = j;
            while (si + 1 < ei && a.at(si) == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b.at(sj) == QLatin1Char('0'))
                ++sj;
            const QStringView da = QStringView(a).mid(si, ei - si), db = QStringView(b).mid(sj, ej - sj);
            if (da.size() != db.size())
                return da.size() < db.size();
            if (const int c = da.compare(db); c != 0)
                return c < 0;
            if (ei - i != ej - j) // the same value: fewer leading zeros first, for a stable order
                return ei - i < ej - j;
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

QStringList ParseKv615Ports(const QString &value)
{
    return value.split(Kv615PortsSeparator(), Qt::SkipEmptyParts);
}

QStringList Kv615PortPaths()
{
    return ParseKv615Ports(qEnvironmentVariable("KV615_PORTS"));
}

QString FindUsbPort(uint16_t vendorId, uint16_t productId, const QString &serialNumber)
{
    const auto bridges = ListCp210xBridges();
    for (const TBridgeInfo &bridge : bridges) {
        if (bridge.VendorId == vendorId && bridge.ProductId == productId && bridge.SerialNumber == serialNumber)
            return bridge.PortName;
    }
    return QString();
}

QStringList ListLoggerPorts()
{
    QStringList ports;
    const auto bridges = ListCp210xBridges();
    for (const TBridgeInfo &bridge : bridges) {
        if (!ports.contains(bridge.PortName))
            ports.append(bridge.PortName);
    }
    const QStringList paths = Kv615PortPaths();
    for (const QString &path : paths) {
        // A listed emulator that is not running is not a logger that could answer.
        if (PortPathExists(path) && !ports.contains(path))
            ports.append(path);
    }
    return ports;
}

bool PortPresent(const QString &name)
{
    if (name.isEmpty())
        return false;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        if (SamePortName(PortNameOf(info), name))
            return true;
    }
    return Kv615PortPaths().contains(name) && PortPathExists(name);
}

TConnectChoice ChooseConnectPort(const QStringList &ports)
{
    TConnectChoice choice;
    if (ports.isEmpty()) {
        choice.Step = TConnectStep::NoDevice;
    } else if (ports.size() == 1) {
        choice.Step = TConnectStep::OpenAtOnce;
        choice.PortName = ports.first();
    } else {
        choice.Step = TConnectStep::AskUser;
        choice.Names = ports;
    }
    return choice;
}

std::optional<QString> PortFromDialog(bool accepted, int selectedIndex, const QStringList &names)
{
    if (!accepted)
        return std::nullopt;
    if (selectedIndex < 0 || selectedIndex >= names.size())
        return QString();
    return names.at(selectedIndex);
}
