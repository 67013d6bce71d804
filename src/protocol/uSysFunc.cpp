// Wire text, hex readings, CRC-16/MODBUS and the other helpers of the protocol layer.
#include "uSysFunc.h"

#include <algorithm>

namespace {

// Upper-case digits indexed by nibble value, so HexDigits[0xA] is 'A'.
const char HexDigits[] = "0123456789ABCDEF";

// Gives the digit's value, or -1 for any character that is not a hex digit; each caller treats -1
// as the end of usable input.
int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

// Each byte becomes two upper-case digits with single blanks between, so n bytes give 3n - 1
// characters: {0xAB, 0x05} gives "AB 05". Empty input returns early because 3 * 0 - 1 would be a
// negative size.
QString BytesToHexText(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QString();
    // One pass into a preallocated buffer: a full download is 786,430 bytes.
    QString out(bytes.size() * 3 - 1, Qt::Uninitialized);
    QChar *p = out.data();
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i)
            *p++ = QLatin1Char(' ');
        *p++ = QLatin1Char(HexDigits[b[i] >> 4]);
        *p++ = QLatin1Char(HexDigits[b[i] & 15]);
    }
    return out;
}

QString BytesToHexText(const QString &byteString)
{
    QString out;
    out.reserve(byteString.size() * 3);
    for (qsizetype i = 0; i < byteString.size(); ++i) {
        if (i)
            out += QLatin1Char(' ');
        // The character's code is padded to at least two digits but not cut, so a code above 0xFF
        // yields three or more digits.
        out += QString::number(byteString.at(i).unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

// One non-hex character anywhere makes the result 0, and an empty text is 0 too. With isSigned,
// "FF" (255) becomes -1 and "FFFE" (65534) becomes -2; values above 65535 are left as they are.
int HexToInt(const QString &hex, bool isSigned)
{
    // Exact up to 2^31 - 1; longer texts wrap like the 32-bit original.
    uint32_t v = 0;
    for (QChar c : hex) {
        const int d = hexValue(c);
        if (d < 0)
            return 0;
        v = v * 16u + uint32_t(d);
    }
    int result = int(v);
    if (isSigned) {
        if (result >= 128 && result <= 255)
            result -= 256;
        else if (result >= 32768 && result <= 65535)
            result -= 65536;
    }
    return result;
}

int HexToShortInt(const QString &hex)
{
    const int v = HexToInt(hex);
    // "80" gives -128, "7F" stays 127.
    return v >= 128 && v <= 255 ? v - 256 : v;
}

int HexToSmallInt(const QString &hex)
{
    const int v = HexToInt(hex);
    // "8000" gives -32768.
    return v >= 32768 && v <= 65535 ? v - 65536 : v;
}

QString ByteToHex(int v)
{
    if (v > 0)
        return QString::number(v, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    // Zero and negative values keep only their low byte: -1 gives "FF", 0 gives "00".
    const int low = v & 0xFF;
    return QString(QLatin1Char(HexDigits[low >> 4])) + QLatin1Char(HexDigits[low & 15]);
}

uint16_t Crc16(const uint8_t *bytes, int count)
{
    // Initial value 0xFFFF, reflected polynomial 0xA001 and no final XOR make this CRC-16/MODBUS.
    uint16_t reg = 0xFFFF;
    for (int i = 0; i < count; ++i) {
        reg ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1) ? uint16_t((reg >> 1) ^ 0xA001) : uint16_t(reg >> 1);
    }
    return reg;
}

QString HexTextCrc(const QString &compactHex)
{
    QByteArray bytes;
    bytes.reserve(compactHex.size() / 2);
    // The CRC covers only the pairs before the first non-hex character, and an odd trailing digit
    // is ignored.
    for (qsizetype i = 0; i + 1 < compactHex.size(); i += 2) {
        const int hi = hexValue(compactHex.at(i));
        const int lo = hexValue(compactHex.at(i + 1));
        if (hi < 0 || lo < 0)
            break;
        bytes.append(char(hi * 16 + lo));
    }
    const uint16_t crc = Crc16(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
    return QString::number(crc, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString FixedWidthText(const QString &text, int n)
{
    if (text.size() > n)
        return text.left(n);
    return text.leftJustified(n, QLatin1Char(' '));
}

int MaxOfInts(const QList<int> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

int MinOfInts(const QList<int> &values)
{
    return values.isEmpty() ? 0 : *std::min_element(values.begin(), values.end());
}

int SumOfInts(const QList<int> &values)
{
    // Summed in 64 bits, then narrowed to int on return.
    int64_t sum = 0;
    for (int v : values)
        sum += v;
    return int(sum);
}
