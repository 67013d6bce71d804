// Finding the logger's serial port: CP210x bridges as udev reports them, the device paths of
// KV615_PORTS (how the emulator is attached), the presence test and the choice made on connect.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QSerialPortInfo;

// USB vendor id of the bridge maker and the product ids of the CP210x family.
constexpr uint16_t Cp210xVendorId = 0x10C4;
bool IsCp210xProductId(uint16_t productId);

// One attached bridge and the serial device the system gave it.
struct TBridgeInfo
{
    QString PortName; // the port's name (PortNameOf): "/dev/ttyUSB0", "COM5"
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    QString SerialNumber;
};

// The attached CP210x bridges, ordered by port name in natural order (PortNameLess).
QList<TBridgeInfo> ListCp210xBridges();
// Natural order of port names: runs of digits compare by their value, so /dev/ttyUSB2 comes
// before /dev/ttyUSB10; otherwise character by character.
bool PortNameLess(const QString &a, const QString &b);

// The paths of a KV615_PORTS value: separated by Kv615PortsSeparator(), empty pieces skipped,
// order kept.
QStringList ParseKv615Ports(const QString &value);
// ParseKv615Ports of the environment variable as it is now.
QStringList Kv615PortPaths();

// The device path of the bridge with this vendor id, product id and serial number, or empty text.
QString FindUsbPort(uint16_t vendorId, uint16_t productId, const QString &serialNumber);

// Logger ports in device order: the bridges, then the KV615_PORTS paths that exist. No name twice.
QStringList ListLoggerPorts();

// True when the name is among the serial ports the system lists now, or is a KV615_PORTS path
// that exists. An empty name is never present.
bool PortPresent(const QString &name);

// ---- How the platform names ports (uCP210xFunc_linux.cpp, uCP210xFunc_windows.cpp)

// The name a port is opened, shown and compared by: its device path on Linux ("/dev/ttyUSB0"),
// its port name on Windows ("COM5").
QString PortNameOf(const QSerialPortInfo &info);
// Whether two names are one port: the same text on Linux; on Windows regardless of letter case
// ("com5" is COM5).
bool SamePortName(const QString &a, const QString &b);
// The port a command line names: on Linux a path (the serial port would take a name without a
// folder, "ttyUSB0", as one in /dev, so a path relative to the working folder gets "./" in
// front); on Windows a port name as typed ("COM5").
QString PortFromCommandLine(const QString &typed);
// Between the entries of KV615_PORTS: ":" on Linux, ";" on Windows, whose paths hold ":".
QChar Kv615PortsSeparator();
// Whether a KV615_PORTS entry leads somewhere now: a file there on Linux (the emulator's link to
// its pseudo-terminal); on Windows a port the system lists (a COM port of any kind, the ones the
// device registry declares included) or a file there.
bool PortPathExists(const QString &path);

// What the connect action does with the logger ports it found.
enum class TConnectStep
{
    NoDevice,   // none: the devNotExist message
    OpenAtOnce, // exactly one: opened without asking
    AskUser,    // several: the user picks one in the port dialog, nothing preselected
};

struct TConnectChoice
{
    TConnectStep Step = TConnectStep::NoDevice;
    QString PortName;  // OpenAtOnce: the port to open
    QStringList Names; // AskUser: the dialog's list, in device order
};

TConnectChoice ChooseConnectPort(const QStringList &ports);

// The port dialog's answer as the connect action uses it: nothing when cancelled; the selected
// name when confirmed, empty text when confirmed without a selection (opening it then fails the
// presence test and shows the hot-plug message).
std::optional<QString> PortFromDialog(bool accepted, int selectedIndex, const QStringList &names);
