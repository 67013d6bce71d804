// The logger's request/answer protocol: building and writing requests, checking and decoding answers.
//
// Notes on the wire
// -----------------
// Frame, request and answer alike:  AB CD LEN CMD payload... CRC_LO CRC_HI
//   LEN counts the bytes after itself (command + payload + 2 checksum bytes), so a request
//   without payload is 6 bytes with LEN 3 and a constant checksum.
//
// Checksums
//   Requests and the 0x51, 0x11 and 0x17 answers: CRC-16/MODBUS (init 0xFFFF, reflected poly
//   0xA001, no final xor) over every byte from AB up to the last payload byte, sent low byte first.
//   The 0x19 download answer is different: AB CD, two bytes nobody reads, a 32-bit little-endian
//   N (the bytes from position 8 to the end), N div 12 records of 12 bytes, then a plain 16-bit
//   byte SUM (not a CRC) of everything before it, low byte first. A byte sum does not notice two
//   records swapping places; that is the logger's design, not ours. An empty logger answers with
//   N = 2 (only the checksum); real loggers send any two bytes there, so that one exact answer is
//   good whatever its checksum.
//   Acknowledgements (AB CD 04 CMD STATUS x x) carry a CRC too, but the logger's acknowledgements
//   are judged by their length and status byte only.
//
// Quirks
//   - The LEN byte of an answer is compared with the length only in the handshake answer; the
//     information and current-value answers are read at fixed positions whatever LEN says, and an
//     information answer longer than 46 bytes is accepted when the CRC over all but its last two
//     bytes matches.
//   - The command byte of an answer is never compared with the request.
//   - An answer has no terminator. The link hands it to the parser of the last request's CmdType
//     as soon as the bytes form a complete, checked answer of that kind (Kv615Answer::IsComplete),
//     otherwise after 800 ms of silence after the last byte. A late answer is therefore parsed
//     as the answer to whatever was sent last.
//
// The parsers work on wire text ("AB CD 03 ..."), the form in which the traffic is also logged:
// enable it with QT_LOGGING_RULES="kv615.protocol.debug=true".
#include "uComPortBasic.h"

#include "uSysFunc.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcKv615Protocol, "kv615.protocol", QtInfoMsg)

namespace {

// Sizes of the fixed answers.
constexpr int AckItems = 7;
constexpr int InfoItems = 46;
constexpr int CurrentItems = 18;
// Download answer: header of 8 bytes, records of 12.
constexpr int DownloadHeaderItems = 8;
constexpr int RecordSize = 12;
// Setup and password fields.
constexpr int UserNameWidth = 10;
constexpr int PasswordWidth = 6;
// How much of a long answer the debug log shows.
constexpr int LogHeadItems = 48;

// Hex digit of a UTF-16 unit: 0..15, or 0x10 for anything else.
constexpr std::array<uint8_t, 128> makeNibbleTable()
{
    std::array<uint8_t, 128> t{};
    for (int c = 0; c < 128; ++c) {
        if (c >= '0' && c <= '9')
            t[size_t(c)] = uint8_t(c - '0');
        else if (c >= 'A' && c <= 'F')
            t[size_t(c)] = uint8_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            t[size_t(c)] = uint8_t(c - 'a' + 10);
        else
            t[size_t(c)] = 0x10;
    }
    return t;
}
constexpr std::array<uint8_t, 128> NibbleTable = makeNibbleTable();

inline uint32_t nibble(char16_t c)
{
    return c < 128 ? NibbleTable[c] : 0x10u;
}

// HexToInt of one item: 32-bit wrap-around, 0 when any character is not a hex digit.
int32_t itemValue(const char16_t *p, qsizetype n)
{
    uint32_t v = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const uint32_t d = nibble(p[i]);
        if (d > 15)
            return 0;
        v = v * 16u + d;
    }
    return int32_t(v);
}

// Signed readings of a plain hex value, as HexToShortInt and HexToSmallInt apply them.
inline int shortInt(int v)
{
    return v >= 128 && v <= 255 ? v - 256 : v;
}

inline int smallInt(int v)
{
    return v >= 32768 && v <= 65535 ? v - 65536 : v;
}

// Items first..last joined without separators (the compact hex text of those bytes).
QString compactText(const TWireItems &items, int first, int last)
{
    QString out;
    out.reserve((last - first + 1) * 2);
    for (int i = first; i <= last; ++i)
        out += items.item(i);
    return out;
}

// The CRC of items 0..count-3 as a number, computed the way a frame's checksum text is.
int crcOfItems(const TWireItems &items)
{
    const int last = items.count() - 3;
    if (items.isByteText()) {
        // Every item is one byte: the compact text would decode to exactly these bytes.
        QByteArray bytes(last + 1, Qt::Uninitialized);
        for (int i = 0; i <= last; ++i)
            bytes[i] = char(items.value(i));
        return Crc16(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
    }
    return HexToInt(HexTextCrc(compactText(items, 0, last)));
}

// The user-name area: every item other than 00 is one character; blanks (and control
// characters) at both ends are dropped.
QString nameFromItems(const TWireItems &items, int first, int last)
{
    QString name;
    for (int i = first; i <= last; ++i) {
        const int v = items.value(i);
        if (v > 0 && v <= 0xFFFF)
            name += QChar(char16_t(v));
    }
    qsizetype b = 0, e = name.size();
    while (b < e && name.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && name.at(e - 1).unicode() <= 0x20)
        --e;
    return name.mid(b, e - b);
}

bool isHeaderOk(const TWireItems &items)
{
    return items.count() >= 2 && items.item(0) == u"AB" && items.item(1) == u"CD";
}

// The start of a long wire text for the log.
QString logHead(const QString &wireText)
{
    constexpr qsizetype headChars = LogHeadItems * 3;
    if (wireText.size() <= headChars)
        return wireText;
    return wireText.left(headChars) + QStringLiteral("... (%1 characters)").arg(wireText.size());
}

// Days of the date-time form (0 = 1899-12-30) for a date in the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // era * 146097 + doe - 719468 counts from 1970-01-01, which is day 25569 of the date-time form.
    return era * 146097 + doe - 719468 + 25569;
}

// TryEncodeDateTime without QDate: the same validity rules and the same arithmetic (whole days,
// plus the time of day computed separately, added last), so the result is bit-identical.
bool encodeSampleTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second,
                      double &out)
{
    static constexpr int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int dim = monthDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > dim || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    const double days = double(daysFromCivil(year, int(month), int(day)));
    const double time = double(hour * 3600000 + minute * 60000 + second * 1000) / 86400000.0;
    out = days >= 0 ? days + time : days - time;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TWireItems

void TWireItems::Clear()
{
    m_text.clear();
    m_values.clear();
    m_starts.clear();
    m_lengths.clear();
    m_fixedLayout = true;
    m_byteText = true;
}

void TWireItems::Split(const QString &wireText)
{
    Clear();
    m_text = wireText;
    const qsizetype len = m_text.size();
    if (len == 0)
        return;
    const auto *p = reinterpret_cast<const char16_t *>(m_text.constData());

    // The usual case, text from BytesToHexText: "XX XX ... XX", items at 3 * i.
    if (len % 3 == 2 && len / 3 < std::numeric_limits<int>::max() - 1) {
        const qsizetype n = len / 3 + 1;
        m_values.resize(n);
        int32_t *out = m_values.data();
        uint32_t bad = 0;
        uint32_t badSeparator = 0;
        for (qsizetype i = 0; i + 1 < n; ++i) {
            const char16_t *q = p + 3 * i;
            const uint32_t hi = nibble(q[0]);
            const uint32_t lo = nibble(q[1]);
            out[i] = int32_t((hi | lo) & 0x10 ? 0 : (hi << 4) | lo);
            bad |= hi | lo;
            badSeparator |= uint32_t(q[2] ^ u' ');
        }
        const char16_t *q = p + 3 * (n - 1);
        const uint32_t hi = nibble(q[0]);
        const uint32_t lo = nibble(q[1]);
        out[n - 1] = int32_t((hi | lo) & 0x10 ? 0 : (hi << 4) | lo);
        bad |= hi | lo;
        if (badSeparator == 0) {
            m_fixedLayout = true;
            m_byteText = (bad & 0x10) == 0;
            return;
        }
        m_values.clear();
    }

    // Anything else (hand-made text): split at every blank, so two blanks in a row make an
    // empty item, which reads as 0.
    m_fixedLayout = false;
    m_byteText = false;
    const qsizetype n = std::count(p, p + len, u' ') + 1;
    if (n >= std::numeric_limits<int>::max() || len > qsizetype(std::numeric_limits<uint32_t>::max())) {
        // Not an answer of this logger; keep no items rather than wrap the positions.
        Clear();
        return;
    }
    m_values.reserve(n);
    m_starts.reserve(n);
    m_lengths.reserve(n);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= len; ++i) {
        if (i == len || p[i] == u' ') {
            m_starts.append(uint32_t(start));
            m_lengths.append(uint32_t(i - start));
            m_values.append(itemValue(p + start, i - start));
            start = i + 1;
        }
    }
}

QStringView TWireItems::item(int i) const
{
    if (i < 0 || i >= count())
        return {};
    if (m_fixedLayout)
        return QStringView(m_text).sliced(qsizetype(i) * 3, 2);
    return QStringView(m_text).sliced(m_starts[i], m_lengths[i]);
}

int TWireItems::joinedValue(int from, int to) const
{
    const int step = from <= to ? 1 : -1;
    if (m_byteText) {
        uint32_t v = 0;
        for (int i = from;; i += step) {
            v = (v << 8) | uint32_t(m_values[i]);
            if (i == to)
                break;
        }
        return int(v);
    }
    QString joined;
    for (int i = from;; i += step) {
        joined += item(i);
        if (i == to)
            break;
    }
    return HexToInt(joined);
}

// ---------------------------------------------------------------------------------------------
// Requests

TComPortCmd::TComPortCmd() = default;

void AppendFrameCrc(QByteArray &frame)
{
    const uint16_t crc = Crc16(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size()));
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
}

QByteArray BuildFrame(uint8_t cmd, const QByteArray &payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 6);
    frame.append(char(0xAB));
    frame.append(char(0xCD));
    frame.append(char(payload.size() + 3));
    frame.append(char(cmd));
    frame.append(payload);
    AppendFrameCrc(frame);
    return frame;
}

QByteArray TComPortCmd::ConstFrame(uint8_t cmd)
{
    // Six-byte requests as the logger knows them; their checksums are constants.
    switch (cmd) {
    case Kv615Cmd::Handshake:
        return QByteArray("\xAB\xCD\x03\x51\x70\xF3", 6);
    case Kv615Cmd::ReadInfo:
        return QByteArray("\xAB\xCD\x03\x11\x71\x03", 6);
    case Kv615Cmd::ReadCurrent:
        return QByteArray("\xAB\xCD\x03\x17\xF1\x01", 6);
    case Kv615Cmd::DeleteRecords:
        return QByteArray("\xAB\xCD\x03\x18\xB1\x05", 6);
    case Kv615Cmd::Download:
        return QByteArray("\xAB\xCD\x03\x19\x70\xC5", 6);
    case Kv615Cmd::RestoreFactory:
        return QByteArray("\xAB\xCD\x03\x20\xB0\xD7", 6);
    case Kv615Cmd::Disconnect:
        return QByteArray("\xAB\xCD\x03\x54\xB0\xF0", 6);
    default:
        return QByteArray();
    }
}

uint8_t TComPortCmd::OffsetByte(double value)
{
    // The product is a double first (1.2 x 10 is 12.000000000000002), then cut toward zero;
    // the low byte is the two's-complement form (ByteToHex). Callers keep offsets within
    // +-6.0, or pass 10.0 for a blank channel, which goes out as 0x64.
    const double product = value * 10;
    if (!std::isfinite(product))
        return 0;
    const double cut = std::trunc(std::clamp(product, -2147483648.0, 2147483647.0));
    return uint8_t(int64_t(cut) & 0xFF);
}

double TComPortCmd::OffsetOfByte(uint8_t byte)
{
    return int8_t(byte) / 10.0;
}

std::optional<double> TComPortCmd::OffsetToHold(double value)
{
    const uint8_t byte = OffsetByte(value);
    if (byte == OffsetByte(KeepOffset))
        return std::nullopt;
    return OffsetOfByte(byte);
}

bool TComPortCmd::WriteFrame(int cmdType, bool discardInput, bool discardOutput)
{
    if (discardInput)
        ComPort->DiscardInput();
    if (discardOutput)
        ComPort->DiscardOutput();
    qCDebug(lcKv615Protocol).noquote() << "send" << BytesToHexText(SendBuf);
    bool complete = true;
    for (qsizetype i = 0; i < SendBuf.size(); ++i) {
        if (!ComPort->WriteByte(uint8_t(SendBuf.at(i)))) {
            // The rest of the frame would be meaningless to the logger; the missing answer
            // then runs into the normal bad-answer handling.
            qCDebug(lcKv615Protocol) << "write failed after" << i << "of" << SendBuf.size() << "bytes";
            complete = false;
            break;
        }
    }
    SendBuf.clear();
    CmdType = cmdType;
    return complete;
}

bool TComPortCmd::SendHandshake()
{
    if (!ComPort)
        return false;
    SendBuf = ConstFrame(Kv615Cmd::Handshake);
    return WriteFrame(Kv615CmdType::Handshake, true, true);
}

bool TComPortCmd::SendReadInfo()
{
    if (!ComPort)
        return false;
    SendBuf = ConstFrame(Kv615Cmd::ReadInfo);
    return WriteFrame(Kv615CmdType::ReadInfo, true, true);
}

bool TComPortCmd::SendSyncTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return SendSyncTime(d.year() % 100, d.month(), d.day(), t.hour(), t.minute(), t.second());
}

bool TComPortCmd::SendSyncTime(int yy, int mm, int dd, int hh, int nn, int ss)
{
    if (!ComPort)
        return false;
    // Each of the six numbers travels as one byte holding its value (not as BCD).
    QByteArray payload;
    for (int v : {yy, mm, dd, hh, nn, ss})
        payload.append(char(v & 0xFF));
    SendBuf = BuildFrame(Kv615Cmd::SyncTime, payload);
    return WriteFrame(Kv615CmdType::SyncTime, false, true);
}

bool TComPortCmd::SendWriteSetup(const QString &userName, const QString &logInterval, bool recModel, int startModel,
                                 const QString &delay, const QString &ch1High, const QString &ch1Low,
                                 const QString &ch2High, const QString &ch2Low)
{
    if (!ComPort)
        return false;
    QByteArray payload;
    // The logger stores 8-bit characters: each character goes out as the low byte of its code.
    const QString name = FixedWidthText(userName, UserNameWidth);
    for (QChar c : name)
        payload.append(char(c.unicode() & 0xFF));
    const uint32_t interval = uint32_t(TextToIntOrDefault(logInterval, 5));
    for (int i = 0; i < 3; ++i)
        payload.append(char((interval >> (8 * i)) & 0xFF));
    payload.append(char(recModel ? 1 : 0));
    payload.append(char(startModel < 0 ? 0 : startModel & 0xFF));
    const uint32_t delaySeconds = uint32_t(TextToIntOrDefault(delay, 0));
    for (int i = 0; i < 4; ++i)
        payload.append(char((delaySeconds >> (8 * i)) & 0xFF));
    // The temperature alarms are signed bytes and the humidity alarms unsigned ones; either way
    // the byte is the low byte of the value (ByteToHex's two's-complement form for negatives).
    for (const QString *alarm : {&ch1High, &ch1Low, &ch2High, &ch2Low})
        payload.append(char(TextToIntOrDefault(*alarm, 0) & 0xFF));
    SendBuf = BuildFrame(Kv615Cmd::WriteSetup, payload);
    return WriteFrame(Kv615CmdType::WriteSetup, false, true);
}

bool TComPortCmd::SendReadCurrent()
{
    if (!ComPort)
        return false;
    SendBuf = ConstFrame(Kv615Cmd::ReadCurrent);
    return WriteFrame(Kv615CmdType::ReadCurrent, false, false);
}

bool TComPortCmd::SendOffsets(uint8_t cmd, int cmdType, double t, double rh, double p)
{
    if (!ComPort)
        return false;
    const char payload[] = {char(OffsetByte(t)), char(OffsetByte(rh)), char(OffsetByte(p))};
    SendBuf = BuildFrame(cmd, QByteArray(payload, 3));
    return WriteFrame(cmdType, false, true);
}

bool TComPortCmd::SendWriteUserOffset(double t, double rh, double p)
{
    return SendOffsets(Kv615Cmd::WriteUserOffset, Kv615CmdType::WriteUserOffset, t, rh, p);
}

bool TComPortCmd::SendWriteFactoryOffset(double t, double rh, double p)
{
    return SendOffsets(Kv615Cmd::WriteFactoryOffset, Kv615CmdType::WriteFactoryOffset, t, rh, p);
}

bool TComPortCmd::SendDeleteRecords()
{
    if (!ComPort)
        return false;
    SendBuf = ConstFrame(Kv615Cmd::DeleteRecords);
    return WriteFrame(Kv615CmdType::DeleteRecords, true, true);
}

bool TComPortCmd::SendDownload()
{
    if (!ComPort)
        return false;
    RecvText.clear();
    SendBuf = ConstFrame(Kv615Cmd::Download);
    return WriteFrame(Kv615CmdType::Download, true, true);
}

bool TComPortCmd::SendRestoreFactory()
{
    if (!ComPort)
        return false;
    SendBuf = ConstFrame(Kv615Cmd::RestoreFactory);
    return WriteFrame(Kv615CmdType::RestoreFactory, true, true);
}

bool TComPortCmd::SendDisconnect()
{
    if (!ComPort)
        return false;
    SendBuf = ConstFrame(Kv615Cmd::Disconnect);
    return WriteFrame(Kv615CmdType::Disconnect, false, false);
}

bool TComPortCmd::SendChangePassword(const QString &oldPassword, const QString &newPassword)
{
    if (!ComPort)
        return false;
    QByteArray payload;
    for (const QString *pw : {&oldPassword, &newPassword}) {
        for (QChar c : FixedWidthText(*pw, PasswordWidth))
            payload.append(char(c.unicode() & 0xFF));
    }
    SendBuf = BuildFrame(Kv615Cmd::ChangePassword, payload);
    // A write like the others: stale output goes, pending input stays.
    return WriteFrame(Kv615CmdType::ChangePassword, false, true);
}

// ---------------------------------------------------------------------------------------------
// Answers

bool TComPortCmd::Reject(const char *parser, const char *reason)
{
    qCDebug(lcKv615Protocol) << parser << "rejected:" << reason;
    RecvText.clear();
    return false;
}

void TComPortCmd::StoreHeader(const TWireItems &items)
{
    if (items.count() >= 1)
        Info.Header = items.item(0).toString() + (items.count() >= 2 ? items.item(1).toString() : QString());
    if (items.count() >= 3)
        Info.FrameLen = items.value(2);
}

bool TComPortCmd::ParseAck()
{
    if (RecvText.isEmpty())
        return Reject("ack", "no answer");
    qCDebug(lcKv615Protocol).noquote() << "ack answer" << logHead(RecvText);
    TWireItems items;
    items.Split(RecvText);
    StoreHeader(items);
    if (!isHeaderOk(items))
        return Reject("ack", "header is not AB CD");
    // AB CD LEN CMD STATUS CRC CRC; LEN, command and checksum of an acknowledgement are not looked at.
    if (items.count() != AckItems)
        return Reject("ack", "not 7 bytes");
    if (items.item(4) != u"00")
        return Reject("ack", "status is not 00");
    return true;
}

bool TComPortCmd::ParseHandshake()
{
    if (RecvText.isEmpty())
        return Reject("handshake", "no answer");
    qCDebug(lcKv615Protocol).noquote() << "handshake answer" << logHead(RecvText);
    TWireItems items;
    items.Split(RecvText);
    StoreHeader(items);
    if (!isHeaderOk(items))
        return Reject("handshake", "header is not AB CD");
    const int n = items.count();
    if (n < 3 || items.value(2) != n - 3)
        return Reject("handshake", "LEN does not match the length");
    const int64_t received = int64_t(items.value(n - 1)) * 256 + items.value(n - 2);
    if (crcOfItems(items) != received)
        return Reject("handshake", "CRC mismatch");
    Info.FrameText = compactText(items, 0, n - 3);
    Info.CrcText = items.item(n - 1).toString() + items.item(n - 2).toString();
    // The name area is bytes 4..13; a shorter answer gives what its payload holds, never the
    // checksum bytes or bytes that are not there.
    Info.UserName = nameFromItems(items, 4, std::min(13, n - 3));
    return true;
}

bool TComPortCmd::ParseInfo()
{
    if (RecvText.isEmpty())
        return Reject("info", "no answer");
    qCDebug(lcKv615Protocol).noquote() << "info answer" << logHead(RecvText);
    TWireItems items;
    items.Split(RecvText);
    StoreHeader(items);
    if (!isHeaderOk(items))
        return Reject("info", "header is not AB CD");
    const int n = items.count();
    if (n < InfoItems)
        return Reject("info", "shorter than 46 bytes");
    if (crcOfItems(items) != items.joinedValue(n - 1, n - 2))
        return Reject("info", "CRC mismatch");
    Info.FrameText = compactText(items, 0, n - 3);
    Info.CrcText = items.item(n - 1).toString() + items.item(n - 2).toString();

    Info.UserName = nameFromItems(items, 4, 13);
    Info.DevType = int16_t(items.value(15));
    Info.IDSerial = compactText(items, 16, 19);
    Info.LogInterval = items.joinedValue(22, 20);
    Info.LogCount = items.joinedValue(24, 23);
    Info.LogCapacity = items.joinedValue(26, 25);
    Info.FlashTime = items.value(27);
    Info.RecModel = int16_t(items.value(28));
    Info.StartModel = items.value(29);
    Info.DelayTimer = items.joinedValue(33, 30);
    Info.CH1High = shortInt(items.value(34));
    Info.CH1Low = shortInt(items.value(35));
    Info.CH2High = items.value(36);
    Info.CH2Low = items.value(37);
    // Shown as the logger sends it; an impossible clock is not corrected.
    Info.CurDateTime = QString::asprintf("%.4lld-%.2d-%.2d %.2d:%.2d:%.2d", 2000LL + items.value(38), items.value(39),
                                         items.value(40), items.value(41), items.value(42), items.value(43));
    return true;
}

bool TComPortCmd::ParseCurrent()
{
    if (RecvText.isEmpty())
        return Reject("current", "no answer");
    qCDebug(lcKv615Protocol).noquote() << "current answer" << logHead(RecvText);
    TWireItems items;
    items.Split(RecvText);
    StoreHeader(items);
    if (!isHeaderOk(items))
        return Reject("current", "header is not AB CD");
    const int n = items.count();
    if (n < CurrentItems)
        return Reject("current", "shorter than 18 bytes");
    if (crcOfItems(items) != items.joinedValue(n - 1, n - 2))
        return Reject("current", "CRC mismatch");
    // Tenths on the wire; readings times 0.1, as every measured value is, offsets as OffsetOfByte
    // reads them.
    Info.CurT = smallInt(items.joinedValue(5, 4)) * 0.1;
    Info.TOffset = OffsetOfByte(uint8_t(items.value(6)));
    Info.CurH = items.joinedValue(8, 7) * 0.1;
    Info.HOffset = OffsetOfByte(uint8_t(items.value(9)));
    Info.CurP = smallInt(items.joinedValue(11, 10)) * 0.1;
    Info.POffset = OffsetOfByte(uint8_t(items.value(12)));
    Info.FactTOffset = OffsetOfByte(uint8_t(items.value(13)));
    Info.FactHOffset = OffsetOfByte(uint8_t(items.value(14)));
    Info.FactPOffset = OffsetOfByte(uint8_t(items.value(15)));
    return true;
}

bool TComPortCmd::ParseDownload()
{
    RecCount = 0;
    if (RecvText.isEmpty())
        return Reject("download", "no answer");
    qCDebug(lcKv615Protocol).noquote() << "download answer" << logHead(RecvText);
    RecvList.Split(RecvText);
    if (!isHeaderOk(RecvList))
        return Reject("download", "header is not AB CD");
    const int n = RecvList.count();
    if (n < DownloadHeaderItems)
        return Reject("download", "shorter than its header");
    // N must describe exactly the bytes received: an answer cannot announce more records than it
    // holds, so nothing sized by N is ever larger than the answer itself.
    const uint32_t announced = uint32_t(RecvList.joinedValue(7, 4));
    if (int64_t(announced) != int64_t(n) - DownloadHeaderItems)
        return Reject("download", "N does not match the length");
    const int64_t records = announced / RecordSize;
    // Garbage must not pass for an empty logger: no records means exactly the checksum after the
    // header.
    if (records == 0 && announced != 2)
        return Reject("download", "too short for a record or its checksum");
    if (records > Kv615Answer::MaxRecords)
        return Reject("download", "more records than a logger can hold");
    // A real logger with nothing stored may send any two bytes as the checksum of its empty
    // answer; the answer is that exact length with N = 2, so nothing else can pass this way.
    if (records == 0) {
        qCDebug(lcKv615Protocol) << "download: empty logger";
        return true;
    }
    uint32_t sum = 0;
    for (int i = 0; i <= n - 3; ++i)
        sum += uint32_t(RecvList.value(i));
    if (int64_t(sum & 0xFFFF) != int64_t(uint32_t(RecvList.joinedValue(n - 1, n - 2))))
        return Reject("download", "byte sum mismatch");
    RecCount = int(records);
    qCDebug(lcKv615Protocol) << "download:" << RecCount << "records";
    return true;
}

void TComPortCmd::DecodeRecords(int deviceKind)
{
    // A good ParseDownload guarantees the records are there; never read past the items anyway.
    const int available = std::max(0, (RecvList.count() - DownloadHeaderItems) / RecordSize);
    const int n = std::clamp(RecCount, 0, available);

    QList<TAnalyValueRec> values(n);
    TAnalyValueRec *out = values.data();
    const bool withHumidity = deviceKind == KindTempHumidity || deviceKind == KindTempHumidityPressure;
    const bool byteText = RecvList.isByteText();
    const TWireItems &items = RecvList;
    // Little-endian 16-bit field at item i (low byte first).
    auto field16 = [&items, byteText](int i) {
        return byteText ? (items.value(i + 1) << 8) | items.value(i) : items.joinedValue(i + 1, i);
    };

    for (int r = 0; r < n; ++r) {
        const int at = DownloadHeaderItems + RecordSize * r;
        double time = 0;
        // An impossible date leaves the whole sample zero; the next record is read as usual.
        if (!encodeSampleTime(2000LL + items.value(at), items.value(at + 1), items.value(at + 2), items.value(at + 3),
                              items.value(at + 4), items.value(at + 5), time))
            continue;
        TAnalyValueRec &rec = out[r];
        rec.Time = time;
        rec.TempC = smallInt(field16(at + 6)) * 0.1;
        rec.TempF = RoundViaOneDecimal(rec.TempC * 9 / 5 + 32);
        if (withHumidity) {
            rec.Humidity = field16(at + 8) * 0.1;
            rec.Pressure = field16(at + 10) * 0.1;
            // A humidity of 0 has no dew point; the sample keeps its other readings.
            rec.DewPoint = DewPointOf(rec.TempC, rec.Humidity);
        }
    }

    DownData.Values = std::move(values);
    DownData.Count = n;
    DownData.LoggerName = Info.UserName.left(LoggerNameCapacity);
    DownData.DeviceKind = deviceKind;
}

double DewPointOf(double tempC, double humidity)
{
    if (!(humidity > 0))
        return 0;
    const double x = std::log10(humidity) + 7.5 * tempC / (237.3 + tempC) + 0.66077 - 2;
    return RoundViaOneDecimal((0.66077 - x) * 237.3 / (x - 8.16077));
}

// ---------------------------------------------------------------------------------------------
// Whole answers

namespace {

bool IsAckKind(int cmdType)
{
    switch (cmdType) {
    case Kv615CmdType::SyncTime:
    case Kv615CmdType::ChangePassword:
    case Kv615CmdType::WriteUserOffset:
    case Kv615CmdType::WriteFactoryOffset:
    case Kv615CmdType::DeleteRecords:
    case Kv615CmdType::RestoreFactory:
    case Kv615CmdType::WriteSetup:
    case Kv615CmdType::Disconnect:
        return true;
    default:
        return false;
    }
}

inline uint8_t ByteAt(QByteArrayView b, qsizetype i)
{
    return uint8_t(b[i]);
}

// AB CD LEN ... with LEN + 3 bytes in all, and the CRC-16/MODBUS of all but the last two bytes
// in those two, low byte first.
bool IsCheckedFrame(QByteArrayView b)
{
    const qsizetype n = b.size();
    if (n < 6 || ByteAt(b, 0) != 0xAB || ByteAt(b, 1) != 0xCD || ByteAt(b, 2) + 3 != n)
        return false;
    const uint16_t crc = Crc16(reinterpret_cast<const uint8_t *>(b.data()), int(n - 2));
    return crc == (ByteAt(b, n - 2) | (ByteAt(b, n - 1) << 8));
}

bool IsCheckedDownload(QByteArrayView b)
{
    const qsizetype n = b.size();
    if (n < DownloadHeaderItems + 2 || ByteAt(b, 0) != 0xAB || ByteAt(b, 1) != 0xCD)
        return false;
    const uint32_t announced =
        ByteAt(b, 4) | (ByteAt(b, 5) << 8) | (ByteAt(b, 6) << 16) | (uint32_t(ByteAt(b, 7)) << 24);
    if (int64_t(announced) != int64_t(n) - DownloadHeaderItems || (announced - 2) % RecordSize != 0 ||
        (announced - 2) / RecordSize > uint32_t(Kv615Answer::MaxRecords))
        return false;
    // The empty logger's answer is good whatever its checksum (as ParseDownload judges it).
    if (announced == 2)
        return true;
    uint32_t sum = 0;
    for (qsizetype i = 0; i < n - 2; ++i)
        sum += ByteAt(b, i);
    return (sum & 0xFFFF) == (ByteAt(b, n - 2) | (uint32_t(ByteAt(b, n - 1)) << 8));
}

} // namespace

qsizetype Kv615Answer::Longest(int cmdType)
{
    return cmdType == Kv615CmdType::Download ? LongestDownload : LongestFrame;
}

bool Kv615Answer::IsComplete(int cmdType, QByteArrayView bytes)
{
    switch (cmdType) {
    case Kv615CmdType::Handshake:
        return IsCheckedFrame(bytes);
    case Kv615CmdType::ReadInfo:
        return bytes.size() >= InfoItems && IsCheckedFrame(bytes);
    case Kv615CmdType::ReadCurrent:
        return bytes.size() >= CurrentItems && IsCheckedFrame(bytes);
    case Kv615CmdType::Download:
        return IsCheckedDownload(bytes);
    default:
        if (!IsAckKind(cmdType))
            return false;
        return bytes.size() == AckItems && ByteAt(bytes, 4) == 0x00 && IsCheckedFrame(bytes);
    }
}

namespace {

constexpr qint64 BitsPerByte = 10;
constexpr qint64 Baud = 115200;
// Time for the logger to start answering and to pause, on top of the wire time.
constexpr qint64 StartAndPauseMs = 2000;

// Milliseconds that `times` answers of `bytes` bytes take on the wire, rounded up.
qint64 WireMs(qint64 bytes, qint64 times)
{
    return (bytes * times * BitsPerByte * 1000 + Baud - 1) / Baud;
}

} // namespace

int Kv615Answer::DeadlineMs(int cmdType)
{
    const qint64 wireMs = WireMs(Longest(cmdType), 1);
    return int(wireMs + wireMs / 10 + StartAndPauseMs);
}

qsizetype Kv615Answer::AnnouncedLength(int cmdType, QByteArrayView bytes)
{
    const bool known = cmdType == Kv615CmdType::Handshake || cmdType == Kv615CmdType::ReadInfo ||
                       cmdType == Kv615CmdType::ReadCurrent || cmdType == Kv615CmdType::Download || IsAckKind(cmdType);
    if (!known)
        return -1;
    const bool download = cmdType == Kv615CmdType::Download;
    const qsizetype header = download ? DownloadHeaderItems : 3;
    if (bytes.size() < header || ByteAt(bytes, 0) != 0xAB || ByteAt(bytes, 1) != 0xCD)
        return -1;
    qint64 length = 0;
    if (download) {
        const uint32_t announced =
            ByteAt(bytes, 4) | (ByteAt(bytes, 5) << 8) | (ByteAt(bytes, 6) << 16) | (uint32_t(ByteAt(bytes, 7)) << 24);
        length = DownloadHeaderItems + qint64(announced);
    } else {
        length = 3 + qint64(ByteAt(bytes, 2));
    }
    return qsizetype(std::min<qint64>(length, Longest(cmdType)));
}

int Kv615Answer::AnnouncedDeadlineMs(qsizetype length)
{
    return int(WireMs(std::max<qsizetype>(0, length), 3) + StartAndPauseMs);
}
