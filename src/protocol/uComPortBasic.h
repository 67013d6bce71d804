// The logger's request/answer protocol: frame building and writing, answer checks and decoding.
#pragma once

#include "uKV615Types.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Command codes of the logger, as sent in byte 3 of a request frame.
namespace Kv615Cmd {
constexpr uint8_t Handshake = 0x51;
constexpr uint8_t ReadInfo = 0x11;
constexpr uint8_t SyncTime = 0x12;
constexpr uint8_t ChangePassword = 0x14;
constexpr uint8_t WriteUserOffset = 0x16;
constexpr uint8_t ReadCurrent = 0x17;
constexpr uint8_t DeleteRecords = 0x18;
constexpr uint8_t Download = 0x19;
constexpr uint8_t RestoreFactory = 0x20;
constexpr uint8_t WriteFactoryOffset = 0x22;
constexpr uint8_t WriteSetup = 0x10;
constexpr uint8_t Disconnect = 0x54;
} // namespace Kv615Cmd

// What a caller passes for an offset channel left blank: 10.0, outside the accepted range on
// purpose; it goes out as 0x64 and the logger keeps that channel's offset.
constexpr double KeepOffset = 10.0;

// Kind of the last request written (CmdType), which picks the parser for the next answer.
namespace Kv615CmdType {
constexpr int None = -1;
constexpr int Handshake = 1;
constexpr int ReadInfo = 3;
constexpr int SyncTime = 4;
constexpr int ChangePassword = 5;
constexpr int ReadCurrent = 6;
constexpr int WriteUserOffset = 7;
constexpr int WriteFactoryOffset = 77;
constexpr int DeleteRecords = 8;
constexpr int Download = 9;
constexpr int RestoreFactory = 10;
constexpr int WriteSetup = 11;
constexpr int Disconnect = 99;
} // namespace Kv615CmdType

// What a whole answer to each kind of request looks like, kept in one place for the scheduler:
// whether the bytes collected so far are a complete answer that passes every check of its kind
// (it is then handled at once instead of after 800 ms of silence), how long an answer can be at
// most (more bytes make it a bad answer at once) and how long one may take to arrive.
namespace Kv615Answer {
// A frame's LEN is one byte: AB CD LEN and at most 255 bytes after it.
constexpr qsizetype LongestFrame = 3 + 255;
// The record counters of the logger are 16-bit.
constexpr int MaxRecords = 65535;
// AB CD, two bytes, N, the records, the byte sum.
constexpr qsizetype LongestDownload = 8 + 12 * qsizetype(MaxRecords) + 2;

// The longest answer a request of this kind can get (a frame for every kind but the download).
qsizetype Longest(int cmdType);
// True when bytes are exactly one answer of this kind, ending with its last byte, that passes
// every check of its kind: a frame whose LEN says it ends here and whose CRC matches (the
// handshake; the information of at least 46 bytes; the current values of at least 18 bytes; an
// acknowledgement of 7 bytes with status 00), or a download whose N is 12 x R + 2 for the bytes
// received, R at most 65535, and whose byte sum matches (the empty answer, R = 0, with any
// checksum). A split, short or damaged answer is
// not complete: it is left to the 800 ms of silence as before.
bool IsComplete(int cmdType, QByteArrayView bytes);
// How long after the request an answer may still be coming in while its header is not in yet:
// the longest answer of the kind at 115200 baud (10 bits a byte), a tenth more, plus 2 s for the
// logger to start and pause.
int DeadlineMs(int cmdType);
// The whole length the bytes so far announce for an answer of this kind, once its header is in:
// LEN + 3 for a frame (AB CD LEN), 8 + N for a download (AB CD, two bytes, N), never more than
// Longest(cmdType). -1 while the header is incomplete, when it is not AB CD, or for a request
// that gets no answer of its own.
qsizetype AnnouncedLength(int cmdType, QByteArrayView bytes);
// How long after the request an answer of this announced length may take: three times its time
// at 115200 baud plus 2 s. A logger that pauses between pages (a full download at 40 % of the
// line rate takes 171 s) still ends in time; one that never ends is cut within 207 s.
int AnnouncedDeadlineMs(qsizetype length);
} // namespace Kv615Answer

// What the protocol needs of a serial port: discard driver buffers and write one byte exactly as
// its value. A QSerialPort adapter and the test double both implement it.
class IKV615Port
{
public:
    virtual ~IKV615Port() = default;
    virtual void DiscardInput() = 0;
    virtual void DiscardOutput() = 0;
    virtual bool WriteByte(uint8_t b) = 0;
};

// Wire text split into items once; item i is byte i of the frame. The text is kept (it is shared
// with RecvText, not copied) and every item is read as hex once, so a full download (786,430
// items) is split in one pass and then walked by index without building a string per item.
class TWireItems
{
public:
    void Split(const QString &wireText);
    void Clear();
    int count() const { return int(m_values.size()); }
    QStringView item(int i) const;
    // The item read as plain hex (HexToInt): case-insensitive, 0 when it holds a non-hex character.
    int value(int i) const { return m_values[i]; }
    // The items from..to (either order) joined in that order and read as one hex number, as
    // multi-byte fields are read: joinedValue(24, 23) is item 24's digits followed by item 23's.
    int joinedValue(int from, int to) const;
    // True when every item is two hex digits and single blanks separate them, the form
    // BytesToHexText gives. Joined items are then plain byte arithmetic.
    bool isByteText() const { return m_byteText; }

private:
    QString m_text;
    QList<int32_t> m_values;
    // Item positions, kept only when the items are not all two characters apart by one blank
    // (hand-made text); otherwise item i starts at 3 * i.
    QList<uint32_t> m_starts;
    QList<uint32_t> m_lengths;
    bool m_fixedLayout = true;
    bool m_byteText = true;
};

class TComPortCmd
{
public:
    TComPortCmd();

    int CmdType = Kv615CmdType::None;
    QString RecvText;              // the answer as wire text, set before a parser runs
    QByteArray SendBuf;            // the frame being built; empty once written
    IKV615Port *ComPort = nullptr; // not owned; no request is built while unset
    TInterrupt Info;
    TAnalyRec DownData;
    TWireItems RecvList; // items of the last download answer
    int RecCount = 0;

    // Requests. Each returns false and writes nothing while ComPort is unset. When the port refuses
    // a byte, the rest of the frame is dropped, CmdType is still set (the missing answer is then
    // handled like any bad answer) and the request returns false.
    bool SendHandshake();
    bool SendReadInfo();
    bool SendSyncTime(); // the PC's local clock now
    bool SendSyncTime(int yy, int mm, int dd, int hh, int nn, int ss);
    bool SendWriteSetup(const QString &userName, const QString &logInterval, bool recModel, int startModel,
                        const QString &delay, const QString &ch1High, const QString &ch1Low, const QString &ch2High,
                        const QString &ch2Low);
    bool SendReadCurrent();
    bool SendWriteUserOffset(double t, double rh, double p);
    bool SendWriteFactoryOffset(double t, double rh, double p);
    bool SendDeleteRecords();
    bool SendDownload();
    bool SendRestoreFactory();
    bool SendDisconnect();
    // Both passwords are cut or padded with blanks to six characters.
    bool SendChangePassword(const QString &oldPassword, const QString &newPassword);

    // Answer checks; each reads RecvText and empties it when the answer is rejected.
    bool ParseAck();
    bool ParseHandshake();
    bool ParseInfo();
    bool ParseCurrent();
    // Sets RecCount and keeps the items in RecvList; an answer whose length field does not match
    // its size is refused before anything is sized by that field. RecCount is 0 after a refusal.
    // An empty logger is only the exact answer with N = 2 (10 bytes), good whatever its two
    // checksum bytes; more than 65535 records are refused.
    bool ParseDownload();
    // Fills DownData from the last good download answer; deviceKind is the logger's kind.
    // Never reads past RecvList: Count and Values hold the records actually present.
    void DecodeRecords(int deviceKind);

    // The constant six-byte request frames.
    static QByteArray ConstFrame(uint8_t cmd);
    // An offset as a request carries it: value x 10, truncated toward zero, as a signed byte. The
    // one conversion of a typed offset; 1.25 goes out as 12 tenths.
    static uint8_t OffsetByte(double value);
    // The offset a signed byte of tenths stands for, in a request or in the logger's answer: the
    // one reading of an offset. Tenths divided by ten, so 3 tenths is the double 0.3 exactly as a
    // typed "0.3" would be, and the audit and the certificate can compare and print it as it is.
    static double OffsetOfByte(uint8_t byte);
    // What a write of this typed value asks the logger to hold: the offset its byte stands for,
    // or nothing for a channel left blank (KeepOffset), whose offset the logger keeps.
    static std::optional<double> OffsetToHold(double value);

private:
    // Writes SendBuf byte by byte after the discards, empties it and records cmdType.
    bool WriteFrame(int cmdType, bool discardInput, bool discardOutput);
    bool SendOffsets(uint8_t cmd, int cmdType, double t, double rh, double p);
    bool Reject(const char *parser, const char *reason);
    // Header and FrameLen of the answer just split; every parser but the download check stores them.
    void StoreHeader(const TWireItems &items);
};

// A frame as this program and the logger both build it: AB CD, LEN (command + payload + the two
// checksum bytes), the command, the payload, then CRC-16/MODBUS of all that, low byte first.
QByteArray BuildFrame(uint8_t cmd, const QByteArray &payload);
// Appends the CRC-16/MODBUS of the bytes so far, low byte first.
void AppendFrameCrc(QByteArray &frame);

// Magnus-form dew point, rounded to one decimal the "#0.0" way. 0 for a humidity of 0 or less,
// where the logarithm has no value.
double DewPointOf(double tempC, double humidity);
