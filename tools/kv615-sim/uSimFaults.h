// Fault modes of the emulated logger, chosen per request type on the command line:
//   <cmd>:<mode>[=<value>][:<count>]   cmd is a hex command code (0x51, 51) or "all"
// silent, badcrc, badheader, badlen, split=<pause ms>, delay=<ms>, unplug=<bytes>, close=<bytes>,
// dribble=<ms between bytes>, flood=<bytes>, slow=<percent of the line rate>, blank.
// A count limits how many requests the fault spoils; the first matching fault with uses left
// applies, so "0x51:silent:1 0x51:badcrc:1" spoils the first two handshakes in two ways.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class TSimFault
{
public:
    enum Mode
    {
        Silent,    // no answer at all
        BadCrc,    // the answer's checksum is wrong
        BadHeader, // the answer starts BA CD instead of AB CD (checksum recomputed)
        BadLen,    // LEN (or the download's byte count N) one too large (checksum recomputed)
        Split,     // the answer in two bursts with a pause of Value ms
        Delay,     // the whole answer after Value ms
        Unplug,    // Value bytes of the answer, then the device vanishes
        Close,     // Value bytes of the answer, then the device vanishes but --link stays (dangling)
        Dribble,   // no answer: one filler byte every Value ms, without end, until the client leaves
        Flood,     // no answer: Value filler bytes as fast as the client takes them
        Slow,      // the whole answer at a steady Value % of 115200 baud (a logger pausing between pages)
        Blank,     // answered as usual, but the settings are blank afterwards (a settings memory that did not hold)
    };

    static constexpr int AllCommands = -1;

    int Cmd = AllCommands;
    Mode FaultMode = Silent;
    int Value = 0;
    int Remaining = -1; // -1: every time
    QString Text;       // as given, for the log

    static bool Parse(const QString &text, TSimFault *out, QString *error);
    QString Name() const;

    // The answer as this fault spoils its bytes (Silent, Split, Delay and Unplug leave the bytes
    // alone; the server applies their timing). cmd tells a download from the CRC frames.
    QByteArray Damage(const QByteArray &answer, int cmd) const;
};

class TSimFaultList
{
public:
    void Add(const TSimFault &f) { m_faults.append(f); }
    // The fault that applies to this request, its use counted; nullptr when none is left.
    const TSimFault *Take(int cmd);

private:
    QList<TSimFault> m_faults;
};
