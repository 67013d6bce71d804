// Parsing and byte damage of the emulator's fault modes.
#include "uSimFaults.h"

#include "uComPortBasic.h"
#include "uSimLogger.h"

#include <QStringList>

namespace {

// Turns command-line fault specifications into TSimFault values and spoils a built answer's bytes
// for the modes that change content. Parse and Name both use the ModeNames table, so a mode is
// spelled and checked for a number the same way in both directions. Damage works on a copy of a
// finished answer. For header and length faults it re-seals the copy with the download byte sum or
// the frame CRC, so only the chosen field is wrong. TSimFaultList::Take picks the first matching
// fault that has uses left and counts one use.
struct TModeName
{
    const char *Name;
    TSimFault::Mode Mode;
    bool NeedsValue;
};

// Every enumerator of TSimFault::Mode has exactly one row; rows marked true require =<number>, the
// others refuse one.
constexpr TModeName ModeNames[] = {
    {"silent", TSimFault::Silent, false},
    {"badcrc", TSimFault::BadCrc, false},
    {"badheader", TSimFault::BadHeader, false},
    {"badlen", TSimFault::BadLen, false},
    {"split", TSimFault::Split, true},
    {"delay", TSimFault::Delay, true},
    {"unplug", TSimFault::Unplug, true},
    {"close", TSimFault::Close, true},
    {"dribble", TSimFault::Dribble, true},
    {"flood", TSimFault::Flood, true},
    {"slow", TSimFault::Slow, true},
    {"blank", TSimFault::Blank, false},
};

// The download answer carries a byte sum of everything before it instead of a CRC.
void ResealDownload(QByteArray &a)
{
    // Only the last two bytes are overwritten, low byte first, with the low 16 bits of the sum,
    // the layout DownloadAnswer writes.
    if (a.size() < 2)
        return;
    uint32_t sum = 0;
    for (qsizetype i = 0; i < a.size() - 2; ++i)
        sum += uint8_t(a.at(i));
    a[a.size() - 2] = char(sum & 0xFF);
    a[a.size() - 1] = char((sum >> 8) & 0xFF);
}

void ResealCrc(QByteArray &a)
{
    if (a.size() < 2)
        return;
    // The two trailing checksum bytes are dropped and a fresh CRC is appended over the altered
    // bytes.
    a.chop(2);
    AppendFrameCrc(a);
}

} // namespace

// On success writes *out; on failure fills *error and leaves *out alone. Example:
// "0x51:split=250:2" gives Cmd 0x51, Split, Value 250, Remaining 2; without the third part
// Remaining keeps -1, so the fault applies every time.
bool TSimFault::Parse(const QString &text, TSimFault *out, QString *error)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3) {
        *error = QStringLiteral("fault \"%1\": expected <cmd>:<mode>[=<value>][:<count>]").arg(text);
        return false;
    }
    TSimFault f;
    f.Text = text.trimmed();
    const QString cmd = parts[0].trimmed().toLower();
    if (cmd == QLatin1String("all")) {
        f.Cmd = AllCommands;
    } else {
        QString hex = cmd;
        if (hex.startsWith(QLatin1String("0x")))
            hex = hex.mid(2);
        bool ok = false;
        // The code is always read as hex, so "51" means 0x51; a negative result such as "-1" fails
        // the range test below.
        f.Cmd = hex.toInt(&ok, 16);
        if (!ok || hex.isEmpty() || f.Cmd < 0 || f.Cmd > 0xFF) {
            *error = QStringLiteral("fault \"%1\": bad command code \"%2\"").arg(text, parts[0]);
            return false;
        }
    }
    const QString mode = parts[1].trimmed().toLower();
    const QString modeName = mode.section(QLatin1Char('='), 0, 0);
    const QString value = mode.contains(QLatin1Char('=')) ? mode.section(QLatin1Char('='), 1) : QString();
    bool known = false;
    for (const TModeName &m : ModeNames) {
        if (modeName != QLatin1String(m.Name))
            continue;
        known = true;
        f.FaultMode = m.Mode;
        if (m.NeedsValue) {
            bool ok = false;
            f.Value = value.toInt(&ok);
            if (!ok || f.Value < 0) {
                *error = QStringLiteral("fault \"%1\": %2 needs a number, e.g. %2=1000").arg(text, modeName);
                return false;
            }
            if (m.Mode == TSimFault::Slow && (f.Value < 1 || f.Value > 100)) {
                *error = QStringLiteral("fault \"%1\": slow takes a percentage of the line rate, 1 to 100").arg(text);
                return false;
            }
        } else if (!value.isEmpty()) {
            *error = QStringLiteral("fault \"%1\": %2 takes no value").arg(text, modeName);
            return false;
        }
    }
    if (!known) {
        *error = QStringLiteral("fault \"%1\": unknown mode \"%2\" (silent, badcrc, badheader, badlen, split=MS, "
                                "delay=MS, unplug=BYTES, close=BYTES, dribble=MS, flood=BYTES, slow=PERCENT, blank)")
                     .arg(text, modeName);
        return false;
    }
    if (parts.size() == 3) {
        bool ok = false;
        f.Remaining = parts[2].trimmed().toInt(&ok);
        if (!ok || f.Remaining < 1) {
            *error = QStringLiteral("fault \"%1\": the count must be 1 or more").arg(text);
            return false;
        }
    }
    *out = f;
    return true;
}

QString TSimFault::Name() const
{
    for (const TModeName &m : ModeNames) {
        if (m.Mode == FaultMode)
            return m.NeedsValue ? QStringLiteral("%1=%2").arg(QLatin1String(m.Name)).arg(Value)
                                : QString::fromLatin1(m.Name);
    }
    return QString();
}

QByteArray TSimFault::Damage(const QByteArray &answer, int cmd) const
{
    QByteArray a = answer;
    if (a.size() < 6)
        return a;
    const bool download = cmd == Kv615Cmd::Download;
    switch (FaultMode) {
    case BadCrc:
        // XOR with a nonzero constant always changes the final checksum byte and leaves the rest
        // of the frame intact.
        a[a.size() - 1] = char(a.at(a.size() - 1) ^ 0x5A);
        break;
    case BadHeader:
        a[0] = char(0xBA);
        download ? ResealDownload(a) : ResealCrc(a);
        break;
    case BadLen:
        if (download) {
            // N: bytes 4-7, little-endian.
            uint32_t n = 0;
            for (int i = 3; i >= 0; --i)
                n = (n << 8) | uint8_t(a.at(4 + i));
            // Example: one stored record gives N = 14, which becomes 15 while the record bytes
            // stay as they are.
            ++n;
            for (int i = 0; i < 4; ++i)
                a[4 + i] = char((n >> (8 * i)) & 0xFF);
            ResealDownload(a);
        } else {
            a[2] = char(uint8_t(a.at(2)) + 1);
            ResealCrc(a);
        }
        break;
    default:
        break;
    }
    return a;
}

const TSimFault *TSimFaultList::Take(int cmd)
{
    for (TSimFault &f : m_faults) {
        // Faults are tried in the order they were added; a used-up one (Remaining 0) is passed
        // over.
        if (f.Remaining == 0 || (f.Cmd != TSimFault::AllCommands && f.Cmd != cmd))
            continue;
        // Remaining -1 is never counted down, so such a fault matches every time; the pointer
        // returned refers to the element kept in the list.
        if (f.Remaining > 0)
            --f.Remaining;
        return &f;
    }
    return nullptr;
}
