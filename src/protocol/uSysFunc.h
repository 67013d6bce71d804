// Small stateless helpers the protocol rests on: wire text, hex readings, CRC-16/MODBUS,
// fixed-width text and integer reductions.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// Received bytes as upper-case two-digit hex numbers joined by single blanks ("AB CD 04").
QString BytesToHexText(const QByteArray &bytes);
// Latin-1 byte string (each character one byte) as wire text; characters above 255 give more digits.
QString BytesToHexText(const QString &byteString);

// Plain reading of a hex text, case-insensitive; with isSigned, 128..255 and 32768..65535 wrap.
int HexToInt(const QString &hex, bool isSigned = false);
int HexToShortInt(const QString &hex); // signed 8-bit reading
int HexToSmallInt(const QString &hex); // signed 16-bit reading

// v > 0: at least two upper-case hex digits; v <= 0: the two's-complement low byte ("FF" for -1).
QString ByteToHex(int v);

uint16_t Crc16(const uint8_t *bytes, int count);
// CRC of a compact hex text ("ABCD0351" gives "F370"); stops at the first non-hex pair.
QString HexTextCrc(const QString &compactHex);

// Cut to n characters or padded with blanks on the right to n.
QString FixedWidthText(const QString &text, int n);

int MaxOfInts(const QList<int> &values);
int MinOfInts(const QList<int> &values);
int SumOfInts(const QList<int> &values);
