// Request frames, answer checks and the decoding of information, current values and downloads.
#include "support/FakePort.h"
#include "uComPortBasic.h"
#include "uKV615Types.h"
#include "uSysFunc.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTest>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Compares doubles by their bit patterns: QCOMPARE on doubles is fuzzy, so an exact match such as
// -25.400000000000002 against -25.4, or +0.0 against -0.0, needs the raw 64 bits.
uint64_t bits(double v)
{
    return std::bit_cast<uint64_t>(v);
}

// "AB CD 03" -> bytes.
QByteArray hexBytes(const char *text)
{
    // Spaces are removed before QByteArray::fromHex, so "AB CD 03" becomes "ABCD03" and then the
    // three bytes AB, CD and 03.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Crc16 runs over the whole frame given and the result is appended low byte first, so a 4-byte
// head becomes a 6-byte frame; the parsers' checks and the ConstFrame constants are compared
// against this byte order.
QByteArray withCrc(QByteArray frame)
{
    const uint16_t crc = Crc16(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size()));
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

// One 12-byte download record; temperature, humidity and pressure in tenths.
QByteArray record(int yy, int mo, int d, int h, int mi, int s, int t, int rh, int p)
{
    // Six single date-time bytes, with the year counted from 2000, are followed by three 16-bit
    // little-endian values. Example: record(26, 3, 15, 14, 5, 9, -254, 500, 10132) gives 1A 03 0F
    // 0E 05 09 02 FF F4 01 94 27, the example record decoded further down.
    QByteArray r;
    for (int v : {yy, mo, d, h, mi, s})
        r.append(char(v));
    for (int v : {t, rh, p}) {
        // Only the low 16 bits of each value are kept, so negative tenths go out as two's
        // complement: -53 gives CB FF and -254 gives 02 FF.
        r.append(char(v & 0xFF));
        r.append(char((v >> 8) & 0xFF));
    }
    return r;
}

// A download answer around the records: N counts records and checksum; the checksum is the byte
// sum. nDelta and sumDelta make lying answers.
QByteArray downloadAnswer(const QByteArray &records, int nDelta = 0, int sumDelta = 0)
{
    // The header is 8 bytes: the marker AB CD, two bytes the parser is shown to accept as either
    // 00 00 or 00 19, then N as a 32-bit little-endian number.
    QByteArray a = hexBytes("AB CD 00 19");
    // N counts every byte after the 8-byte header, that is the records plus the two checksum
    // bytes. One record gives N = 12 + 2 = 14 and an answer of 8 + 12 + 2 = 22 bytes; no records
    // gives N = 2, the empty logger.
    const uint32_t n = uint32_t(records.size() + 2 + nDelta);
    for (int i = 0; i < 4; ++i)
        a.append(char((n >> (8 * i)) & 0xFF));
    a += records;
    // The sum covers the header and the records but not the checksum bytes, and only its low 16
    // bits are written, low byte first. For the empty answer: AB + CD + 00 + 19 + 02 = 403 =
    // 0x193, written as 93 01.
    uint32_t sum = 0;
    for (char c : a)
        sum += uint8_t(c);
    // sumDelta is added before the split into bytes, so 1 spoils the low byte, 256 the high byte,
    // and 65536 leaves both bytes unchanged.
    sum += uint32_t(sumDelta);
    a.append(char(sum & 0xFF));
    a.append(char((sum >> 8) & 0xFF));
    return a;
}

// The 44 bytes of an information answer before its CRC, with recognisable values.
QByteArray infoBody()
{
    // The body is 44 bytes, so withCrc makes the 46-byte answer that ParseInfo expects; tests
    // below patch the name area at offset 4 (10 bytes), CH2High at offset 36 and the clock at
    // offsets 38 to 43.
    return hexBytes("AB CD 2B 11"
                    " 4B 56 36 31 35 2D 30 31 00 00" // "KV615-01"
                    " 00 02"                         // unused, DevType 2
                    " 00 12 A3 F0"                   // IDSerial
                    " 80 51 01"                      // LogInterval 86400
                    " 34 12 FF FF"                   // LogCount 4660, LogCapacity 65535
                    " 03 01 01"                      // FlashTime, RecModel, StartModel
                    " 10 0E 00 00"                   // DelayTimer 3600
                    " 28 D8 64 0A"                   // CH1High 40, CH1Low -40, CH2High 100, CH2Low 10
                    " 1A 03 0F 0E 05 09");           // 2026-03-15 14:05:09
}

QByteArray currentBody()
{
    // The 16-byte body holds three readings, each a 16-bit little-endian tenths value followed by
    // a signed offset byte, then three factory offset bytes; data rows patch the readings at
    // offsets 4, 7 and 10.
    return hexBytes("AB CD 0F 17"
                    " 02 FF F6"   // CurT -25.4, TOffset -1.0
                    " F4 01 05"   // CurH 50.0, HOffset 0.5
                    " 94 27 FB"   // CurP 1013.2, POffset -0.5
                    " 0C F4 64"); // factory offsets 1.2, -1.2, 10.0
}

// Reference rule for the dew point before rounding.
double magnus(double t, double rh)
{
    // log10(0) is minus infinity, so this rule gives no usable value at zero humidity; the decoder
    // tests expect 0.0 for such samples instead of calling it.
    const double x = std::log10(rh) + 7.5 * t / (237.3 + t) + 0.66077 - 2;
    return (0.66077 - x) * 237.3 / (x - 8.16077);
}

// One row of the request table: a label for data-driven rows, the CmdType a send must leave
// behind, and a call of the matching Send method with fixed arguments.
struct RequestCase
{
    const char *name;
    int cmdType;
    std::function<bool(TComPortCmd &)> send;
};

const QList<RequestCase> &allRequests()
{
    // The table is built once, on first use. Data rows elsewhere pick entries by position (0
    // handshake, 2 sync time, 4 write setup, 6 and 7 offsets, 9 download, 12 change password), so
    // inserting or reordering entries changes which request those rows exercise.
    static const QList<RequestCase> list = {
        {"handshake", Kv615CmdType::Handshake, [](TComPortCmd &c) { return c.SendHandshake(); }},
        {"read info", Kv615CmdType::ReadInfo, [](TComPortCmd &c) { return c.SendReadInfo(); }},
        {"sync time", Kv615CmdType::SyncTime, [](TComPortCmd &c) { return c.SendSyncTime(26, 3, 15, 14, 5, 9); }},
        {"sync time now", Kv615CmdType::SyncTime, [](TComPortCmd &c) { return c.SendSyncTime(); }},
        {"write setup", Kv615CmdType::WriteSetup,
         [](TComPortCmd &c) { return c.SendWriteSetup("ABC", "60", false, 0, "0", "40", "-10", "90", "20"); }},
        {"read current", Kv615CmdType::ReadCurrent, [](TComPortCmd &c) { return c.SendReadCurrent(); }},
        {"user offsets", Kv615CmdType::WriteUserOffset,
         [](TComPortCmd &c) { return c.SendWriteUserOffset(0.5, -1.0, 10.0); }},
        {"factory offsets", Kv615CmdType::WriteFactoryOffset,
         [](TComPortCmd &c) { return c.SendWriteFactoryOffset(0.5, -1.0, 10.0); }},
        {"delete", Kv615CmdType::DeleteRecords, [](TComPortCmd &c) { return c.SendDeleteRecords(); }},
        {"download", Kv615CmdType::Download, [](TComPortCmd &c) { return c.SendDownload(); }},
        {"restore factory", Kv615CmdType::RestoreFactory, [](TComPortCmd &c) { return c.SendRestoreFactory(); }},
        {"disconnect", Kv615CmdType::Disconnect, [](TComPortCmd &c) { return c.SendDisconnect(); }},
        {"change password", Kv615CmdType::ChangePassword,
         [](TComPortCmd &c) { return c.SendChangePassword("123456", "654321"); }},
    };
    return list;
}

// Runs every parser on the text; checks the contract that holds for any input whatsoever.
void checkAllParsersSurvive(const QString &text)
{
    using Parser = bool (TComPortCmd::*)();
    // All five parsers have the same argument-less, bool-returning signature, so one array of
    // member pointers runs them all.
    const Parser parsers[] = {&TComPortCmd::ParseAck, &TComPortCmd::ParseHandshake, &TComPortCmd::ParseInfo,
                              &TComPortCmd::ParseCurrent, &TComPortCmd::ParseDownload};
    for (Parser parse : parsers) {
        // A fresh command for each parser, so no field left behind by one parser can make another
        // accept or reject.
        TComPortCmd cmd;
        cmd.RecvText = text;
        const bool good = (cmd.*parse)();
        if (!good)
            QVERIFY2(cmd.RecvText.isEmpty(), "a rejected answer must empty RecvText");
        else
            QCOMPARE(cmd.RecvText, text);
        // For downloads the accepted count must be backed by data: RecCount times 12 never exceeds
        // the item count. That keeps DecodeRecords inside the answer, and it must then produce
        // exactly RecCount samples.
        if (parse == &TComPortCmd::ParseDownload) {
            if (!good)
                QCOMPARE(cmd.RecCount, 0);
            QVERIFY(cmd.RecCount >= 0);
            // The product is taken in 64 bits so that a huge RecCount cannot overflow the check
            // itself.
            QVERIFY(qint64(cmd.RecCount) * 12 <= qint64(cmd.RecvList.count()));
            // Decoding also runs after a rejection; with RecCount at 0 it must produce no samples.
            cmd.DecodeRecords(KindTempHumidityPressure);
            QCOMPARE(cmd.DownData.Values.size(), qsizetype(cmd.RecCount));
        }
    }
}

} // namespace

// Qt Test driver for the serial command layer. Each private slot is a test function, and a slot
// named X_data supplies the rows that QTest runs X with, one row at a time.
class TestComPortBasic : public QObject
{
    Q_OBJECT

private slots:
    // wire items
    void wireItems_byteText();
    void wireItems_handMadeText();

    // requests
    void constFrames_matchTheirCrc_data();
    void constFrames_matchTheirCrc();
    void noPort_writesNothingAndKeepsCmdType_data();
    void noPort_writesNothingAndKeepsCmdType();
    void syncTime_sendsValuesAsBytes_data();
    void syncTime_sendsValuesAsBytes();
    void syncTime_withoutArgumentsSendsTheClockNow();
    void writeSetup_payload_data();
    void writeSetup_payload();
    void offsets_timesTenTruncatedAsSignedByte_data();
    void offsets_timesTenTruncatedAsSignedByte();
    void offsetToHold_theWiresValueAsTheLoggerReportsIt_data();
    void offsetToHold_theWiresValueAsTheLoggerReportsIt();
    void offsetByte_outOfRangeValuesStayABytes();
    void changePassword_sixPlusSixCharacters_data();
    void changePassword_sixPlusSixCharacters();
    void writeFailure_stopsTheFrameButSetsCmdType_data();
    void writeFailure_stopsTheFrameButSetsCmdType();
    void sendDownload_emptiesRecvText();

    // short answers
    void parseAck_data();
    void parseAck();
    void parseHandshake_data();
    void parseHandshake();
    void parseHandshake_rejectKeepsUserName();

    // information and current values
    void parseInfo_decodesEveryField();
    void parseInfo_userName_data();
    void parseInfo_userName();
    void parseInfo_anyFlippedBitIsRejected();
    void parseInfo_length_data();
    void parseInfo_length();
    void parseCurrent_decodesTenths_data();
    void parseCurrent_decodesTenths();
    void parseCurrent_rejects_data();
    void parseCurrent_rejects();
    void parsers_keepOtherFieldsOfInfo();

    // download
    void parseDownload_checks_data();
    void parseDownload_checks();
    void parseDownload_checksumIsByteSumModulo65536();
    void parseDownload_fullLogger();
    void decode_exampleRecord_data();
    void decode_exampleRecord();
    void decode_negativeTemperature();
    void decode_impossibleDateLeavesSampleZero_data();
    void decode_impossibleDateLeavesSampleZero();
    void decode_zeroHumidityKeepsTheSample();
    void decode_loggerNameAndCount();
    void decode_everyTemperatureMatchesTheTextRule();
    void decode_timesMatchEncodeDateTime();
    void decode_handMadeTextReadsLikeByteText();
    void dewPoint_data();
    void dewPoint();

    // hostile input
    void malformedAnswers_truncatedAreRejected();
    void malformedAnswers_lyingLengths_data();
    void malformedAnswers_lyingLengths();
    void malformedAnswers_randomInputNeverBreaksAParser();

    // whole answers
    void completeAnswer_wholeAndCheckedOnly_data();
    void completeAnswer_wholeAndCheckedOnly();
    void completeAnswer_isAlwaysAcceptedByItsParser();
};

// ---------------------------------------------------------------------------------------------
// wire items

void TestComPortBasic::wireItems_byteText()
{
    // TWireItems splits the received text at blanks into items and reads each one as a hex number.
    TWireItems items;
    items.Split(QStringLiteral("AB cd 0F ZZ"));
    QCOMPARE(items.count(), 4);
    QCOMPARE(items.item(1), QStringView(u"cd"));
    // value(1) gives 0xCD for the lower-case "cd", so hex digits are read in either case.
    QCOMPARE(items.value(0), 0xAB);
    QCOMPARE(items.value(1), 0xCD);
    QCOMPARE(items.value(2), 0x0F);
    QCOMPARE(items.value(3), 0); // not hex
    // Out-of-range indices at either end give an empty view instead of failing.
    QVERIFY(items.item(4).isEmpty());
    QVERIFY(items.item(-1).isEmpty());
    // A non-hex item spoils the joined number, as the joined text would not be hex.
    QVERIFY(!items.isByteText());
    // joinedValue(from, to) concatenates item texts from index from toward index to, so the first
    // index named is the most significant. (2, 0) reads "0F" + "CD" + "AB" = 0x0FCDAB, which is
    // the wire's little-endian order.
    QCOMPARE(items.joinedValue(3, 2), 0);
    QCOMPARE(items.joinedValue(2, 0), 0x0FCDAB);

    items.Split(QStringLiteral("AB CD 80 51 01"));
    QVERIFY(items.isByteText());
    // Items 4, 3 and 2 are "01", "51" and "80", joined as 0x015180 = 86400; reversing the
    // direction at the next check gives 0x805101.
    QCOMPARE(items.joinedValue(4, 2), 86400);
    QCOMPARE(items.joinedValue(2, 4), 0x805101);

    // An empty text yields no items, and a single item needs no blank.
    items.Split(QString());
    QCOMPARE(items.count(), 0);
    items.Split(QStringLiteral("AB"));
    QCOMPARE(items.count(), 1);
}

void TestComPortBasic::wireItems_handMadeText()
{
    TWireItems items;
    // The text is split at every single blank: the double blank yields an empty item at index 1
    // and the trailing blank an empty last item, so four words give six items.
    items.Split(QStringLiteral("AB  CD 1F4 x "));
    QCOMPARE(items.count(), 6);
    // "1F4" is longer than one byte and "x" is not hex, so the text does not count as byte text.
    QVERIFY(!items.isByteText());
    const QStringList expected = {"AB", "", "CD", "1F4", "x", ""};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(items.item(i).toString(), expected.at(i));
    // An empty item reads as 0.
    QCOMPARE(items.value(1), 0);
    QCOMPARE(items.value(3), 0x1F4);
    // Multi-byte fields join the texts: "1F4" followed by "CD".
    QCOMPARE(items.joinedValue(3, 2), 0x1F4CD);
    items.Clear();
    QCOMPARE(items.count(), 0);
}

// ---------------------------------------------------------------------------------------------
// requests

void TestComPortBasic::constFrames_matchTheirCrc_data()
{
    // request is an index into allRequests(). The discard columns list the written-byte positions
    // at which FakePort saw its input or output buffer cleared, so {0} means before the first
    // byte.
    QTest::addColumn<int>("request");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QList<int>>("inputDiscards");
    QTest::addColumn<QList<int>>("outputDiscards");
    const QList<int> before{0}, none;
    QTest::newRow("handshake") << 0 << hexBytes("AB CD 03 51 70 F3") << before << before;
    QTest::newRow("read info") << 1 << hexBytes("AB CD 03 11 71 03") << before << before;
    QTest::newRow("read current discards nothing") << 5 << hexBytes("AB CD 03 17 F1 01") << none << none;
    QTest::newRow("delete") << 8 << hexBytes("AB CD 03 18 B1 05") << before << before;
    QTest::newRow("download") << 9 << hexBytes("AB CD 03 19 70 C5") << before << before;
    QTest::newRow("restore factory") << 10 << hexBytes("AB CD 03 20 B0 D7") << before << before;
    QTest::newRow("disconnect discards nothing") << 11 << hexBytes("AB CD 03 54 B0 F0") << none << none;
}

void TestComPortBasic::constFrames_matchTheirCrc()
{
    QFETCH(int, request);
    QFETCH(QByteArray, frame);
    QFETCH(QList<int>, inputDiscards);
    QFETCH(QList<int>, outputDiscards);
    // The constants are what CRC-16/MODBUS gives for their first four bytes.
    QCOMPARE(withCrc(frame.left(4)), frame);
    // ConstFrame is looked up by the command byte at offset 3 and must return the same frame.
    QCOMPARE(TComPortCmd::ConstFrame(uint8_t(frame.at(3))), frame);

    TComPortCmd cmd;
    FakePort port;
    cmd.ComPort = &port;
    const RequestCase &rq = allRequests().at(request);
    // The send goes through the shared request table, so the frame, the discard points and CmdType
    // are all checked for the same call.
    QVERIFY(rq.send(cmd));
    QCOMPARE(port.written, frame);
    QCOMPARE(port.inputDiscardsAt, inputDiscards);
    QCOMPARE(port.outputDiscardsAt, outputDiscards);
    QCOMPARE(cmd.CmdType, rq.cmdType);
    // SendBuf must be empty once a complete frame has been written.
    QVERIFY(cmd.SendBuf.isEmpty());
}

void TestComPortBasic::noPort_writesNothingAndKeepsCmdType_data()
{
    QTest::addColumn<int>("request");
    // One row for each entry of the request table, named by its label.
    for (int i = 0; i < allRequests().size(); ++i)
        QTest::newRow(allRequests().at(i).name) << i;
}

void TestComPortBasic::noPort_writesNothingAndKeepsCmdType()
{
    QFETCH(int, request);
    TComPortCmd cmd;
    // A new command starts at None.
    QCOMPARE(cmd.CmdType, Kv615CmdType::None);
    cmd.RecvText = QStringLiteral("AB CD");
    // Without a port every request fails before touching anything: CmdType, SendBuf and RecvText
    // all keep their values.
    QVERIFY(!allRequests().at(request).send(cmd));
    QCOMPARE(cmd.CmdType, Kv615CmdType::None);
    QVERIFY(cmd.SendBuf.isEmpty());
    QCOMPARE(cmd.RecvText, QStringLiteral("AB CD"));

    // After a port went away the last CmdType stays.
    FakePort port;
    cmd.ComPort = &port;
    QVERIFY(cmd.SendHandshake());
    // Removing the port after a successful handshake checks that a failed send does not reset an
    // earlier CmdType to None either.
    cmd.ComPort = nullptr;
    QVERIFY(!allRequests().at(request).send(cmd));
    QCOMPARE(cmd.CmdType, Kv615CmdType::Handshake);
}

void TestComPortBasic::syncTime_sendsValuesAsBytes_data()
{
    QTest::addColumn<QList<int>>("clock");
    QTest::addColumn<QByteArray>("frame");
    // The year byte is the offset from 2000, so a byte of 0 stands for the year 2000.
    QTest::newRow("2000-01-01 00:00:00") << QList<int>{0, 1, 1, 0, 0, 0}
                                         << hexBytes("AB CD 09 12 00 01 01 00 00 00 C1 A2");
    QTest::newRow("2026-03-15 14:05:09, not BCD")
        << QList<int>{26, 3, 15, 14, 5, 9} << hexBytes("AB CD 09 12 1A 03 0F 0E 05 09 1A 25");
}

void TestComPortBasic::syncTime_sendsValuesAsBytes()
{
    QFETCH(QList<int>, clock);
    QFETCH(QByteArray, frame);
    TComPortCmd cmd;
    FakePort port;
    cmd.ComPort = &port;
    QVERIFY(cmd.SendSyncTime(clock[0], clock[1], clock[2], clock[3], clock[4], clock[5]));
    QCOMPARE(port.written, frame);
    // Sync time clears only the output side before writing, while the handshake clears both sides.
    QCOMPARE(port.inputDiscardsAt, QList<int>());
    QCOMPARE(port.outputDiscardsAt, QList<int>{0});
    QCOMPARE(cmd.CmdType, Kv615CmdType::SyncTime);
}

void TestComPortBasic::syncTime_withoutArgumentsSendsTheClockNow()
{
    TComPortCmd cmd;
    FakePort port;
    cmd.ComPort = &port;
    // The one-second margins on both sides cover the time between reading the clock here and
    // reading it inside SendSyncTime.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY(cmd.SendSyncTime());
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // 4 header bytes, 6 clock bytes and 2 CRC bytes.
    QCOMPARE(port.written.size(), 12);
    QCOMPARE(withCrc(port.written.left(10)), port.written);
    const auto b = [&](int i) { return int(uint8_t(port.written.at(i))); };
    // The sent clock is rebuilt from bytes 4 to 9, with the year taken as 2000 plus the byte.
    const QDateTime sent(QDate(2000 + b(4), b(5), b(6)), QTime(b(7), b(8), b(9)));
    // The frame carries only whole seconds, so the lower bound drops the milliseconds of before;
    // without that, a send in the same second could compare as earlier than before.
    QVERIFY2(sent >= before.addMSecs(-before.time().msec()) && sent <= after, qPrintable(sent.toString(Qt::ISODate)));
}

void TestComPortBasic::writeSetup_payload_data()
{
    QTest::addColumn<QStringList>("args"); // name interval delay ch1h ch1l ch2h ch2l
    QTest::addColumn<bool>("loop");
    QTest::addColumn<int>("startModel");
    QTest::addColumn<QByteArray>("payload");
    // The 23-byte payload is made of 10 name bytes padded with blanks (0x20), a 3-byte
    // little-endian interval, the loop flag, the start choice, a 4-byte little-endian delay and
    // the four alarm limits as single bytes. Examples: interval 60 is 3C 00 00, delay 3600 is 10
    // 0E 00 00 and alarm -10 is F6.
    QTest::newRow("12-char name cut to 10")
        << QStringList{"ABCDEFGHIJKL", "60", "3600", "40", "-10", "90", "20"} << true << 1
        << hexBytes("41 42 43 44 45 46 47 48 49 4A 3C 00 00 01 01 10 0E 00 00 28 F6 5A 14");
    QTest::newRow("3-char name padded with blanks")
        << QStringList{"ABC", "5", "0", "0", "0", "0", "0"} << false << 0
        << hexBytes("41 42 43 20 20 20 20 20 20 20 05 00 00 00 00 00 00 00 00 00 00 00 00");
    QTest::newRow("interval not a number is 5")
        << QStringList{"A", "abc", "0", "0", "0", "0", "0"} << false << 0
        << hexBytes("41 20 20 20 20 20 20 20 20 20 05 00 00 00 00 00 00 00 00 00 00 00 00");
    QTest::newRow("one day interval, three bytes")
        << QStringList{"A", "86400", "0", "0", "0", "0", "0"} << false << 0
        << hexBytes("41 20 20 20 20 20 20 20 20 20 80 51 01 00 00 00 00 00 00 00 00 00 00");
    // A delay of "1.5" is not an integer text, so it is sent as 0; the start choice of 1 still
    // goes out.
    QTest::newRow("delay not a number is 0")
        << QStringList{"A", "5", "1.5", "0", "0", "0", "0"} << false << 1
        << hexBytes("41 20 20 20 20 20 20 20 20 20 05 00 00 00 01 00 00 00 00 00 00 00 00");
    QTest::newRow("negative alarms as two's complement")
        << QStringList{"A", "5", "0", "-5", "-40", "100", "0"} << false << 0
        << hexBytes("41 20 20 20 20 20 20 20 20 20 05 00 00 00 00 00 00 00 00 FB D8 64 00");
    // Only integer texts count as alarm limits: "1.5", "x", an empty text and "2e1" are each sent
    // as 0.
    QTest::newRow("alarms that are not integers are 0")
        << QStringList{"A", "5", "0", "1.5", "x", "", "2e1"} << false << 0
        << hexBytes("41 20 20 20 20 20 20 20 20 20 05 00 00 00 00 00 00 00 00 00 00 00 00");
    // A start choice of -1 is sent as 0.
    QTest::newRow("no start choice is 0")
        << QStringList{"A", "5", "0", "0", "0", "0", "0"} << false << -1
        << hexBytes("41 20 20 20 20 20 20 20 20 20 05 00 00 00 00 00 00 00 00 00 00 00 00");
    // A character beyond Latin-1 sends the low byte of its code, so 0x4E2D goes out as 2D.
    QTest::newRow("character beyond Latin-1 sends its low byte")
        << QStringList{QString(QChar(0x4E2D)) + "B", "5", "0", "0", "0", "0", "0"} << false << 0
        << hexBytes("2D 42 20 20 20 20 20 20 20 20 05 00 00 00 00 00 00 00 00 00 00 00 00");
}

void TestComPortBasic::writeSetup_payload()
{
    QFETCH(QStringList, args);
    QFETCH(bool, loop);
    QFETCH(int, startModel);
    QFETCH(QByteArray, payload);
    TComPortCmd cmd;
    FakePort port;
    cmd.ComPort = &port;
    QVERIFY(cmd.SendWriteSetup(args[0], args[1], loop, startModel, args[2], args[3], args[4], args[5], args[6]));
    // 4 header bytes, 23 payload bytes and 2 CRC bytes.
    QCOMPARE(port.written.size(), 29);
    QCOMPARE(port.written, withCrc(hexBytes("AB CD 1A 10") + payload));
    QCOMPARE(port.inputDiscardsAt, QList<int>());
    QCOMPARE(port.outputDiscardsAt, QList<int>{0});
    QCOMPARE(cmd.CmdType, Kv615CmdType::WriteSetup);
}

void TestComPortBasic::offsets_timesTenTruncatedAsSignedByte_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("rh");
    QTest::addColumn<double>("p");
    QTest::addColumn<QByteArray>("payload");
    // Each offset is multiplied by ten, cut toward zero and sent as a signed byte: -0.5 gives -5
    // (FB), 1.2 gives 12 (0C) and 10.0 gives 100 (64).
    QTest::newRow("-0.5, 1.2 and a blank channel") << -0.5 << 1.2 << 10.0 << hexBytes("FB 0C 64");
    QTest::newRow("1.25 and -1.25 cut toward zero") << 1.25 << -1.25 << 0.0 << hexBytes("0C F4 00");
    QTest::newRow("the +-6.0 limits") << 6.0 << -6.0 << 0.1 << hexBytes("3C C4 01");
    QTest::newRow("-0.04 cuts to zero") << -0.04 << 0.7 << -0.7 << hexBytes("00 07 F9");
}

void TestComPortBasic::offsets_timesTenTruncatedAsSignedByte()
{
    QFETCH(double, t);
    QFETCH(double, rh);
    QFETCH(double, p);
    QFETCH(QByteArray, payload);
    // Both offset commands must encode the same payload; they differ only in the command byte, 16
    // for user offsets and 22 for factory offsets.
    for (const bool factory : {false, true}) {
        TComPortCmd cmd;
        FakePort port;
        cmd.ComPort = &port;
        QVERIFY(factory ? cmd.SendWriteFactoryOffset(t, rh, p) : cmd.SendWriteUserOffset(t, rh, p));
        const QByteArray head = factory ? hexBytes("AB CD 06 22") : hexBytes("AB CD 06 16");
        QCOMPARE(port.written, withCrc(head + payload));
        QCOMPARE(port.outputDiscardsAt, QList<int>{0});
        QCOMPARE(port.inputDiscardsAt, QList<int>());
        QCOMPARE(cmd.CmdType, factory ? Kv615CmdType::WriteFactoryOffset : Kv615CmdType::WriteUserOffset);
    }
}

void TestComPortBasic::offsetToHold_theWiresValueAsTheLoggerReportsIt_data()
{
    QTest::addColumn<double>("typed");
    QTest::addColumn<bool>("kept"); // a blank channel: the logger keeps its offset
    QTest::addColumn<double>("held");
    QTest::addColumn<QString>("shown");
    // The value to hold is the tenths that actually go on the wire, so any digits past the first
    // decimal are dropped.
    QTest::newRow("1.25 was sent as 12 tenths") << 1.25 << false << 1.2 << "1.2";
    QTest::newRow("-1.25 cut toward zero") << -1.25 << false << -1.2 << "-1.2";
    QTest::newRow("2.35 (23.5 tenths)") << 2.35 << false << 2.3 << "2.3";
    QTest::newRow("1.2 (12.000000000000002 tenths)") << 1.2 << false << 1.2 << "1.2";
    QTest::newRow("0.3 (3.0000000000000004 tenths)") << 0.3 << false << 0.3 << "0.3";
    QTest::newRow("-6 limit") << -6.0 << false << -6.0 << "-6.0";
    QTest::newRow("6 limit") << 6.0 << false << 6.0 << "6.0";
    // 0.05 times ten is 0.5, which is cut to 0. For -0.05 the result must be +0.0, which bits()
    // tells apart from -0.0.
    QTest::newRow("0.05 is nothing") << 0.05 << false << 0.0 << "0.0";
    QTest::newRow("-0.05 is nothing, without a sign") << -0.05 << false << 0.0 << "0.0";
    QTest::newRow("a blank channel") << 10.0 << true << 0.0 << "";
}

void TestComPortBasic::offsetToHold_theWiresValueAsTheLoggerReportsIt()
{
    QFETCH(double, typed);
    QFETCH(bool, kept);
    QFETCH(double, held);
    QFETCH(QString, shown);
    // OffsetToHold gives no value for 10.0, the value written for a blank channel, because the
    // logger keeps its own offset then.
    const std::optional<double> hold = TComPortCmd::OffsetToHold(typed);
    QCOMPARE(hold.has_value(), !kept);
    if (kept)
        return;
    // The same double as the literal, so that the audit records 1.2, never 1.2000000000000002,
    // and a read-back compares equal with it.
    QCOMPARE(bits(*hold), bits(held));
    QCOMPARE(FormatOneDecimal(*hold), shown);
    // The round trip through the wire byte must give the very same double, so the value held
    // matches what the logger later reports back.
    QCOMPARE(bits(TComPortCmd::OffsetOfByte(TComPortCmd::OffsetByte(typed))), bits(held));
}

void TestComPortBasic::offsetByte_outOfRangeValuesStayABytes()
{
    // Known frames, computed independently.
    TComPortCmd cmd;
    FakePort port;
    cmd.ComPort = &port;
    QVERIFY(cmd.SendWriteUserOffset(-0.5, 1.2, 10.0));
    QCOMPARE(port.written, hexBytes("AB CD 06 16 FB 0C 64 E8 85"));
    // clearLog resets what FakePort recorded, so the factory frame is compared on its own.
    port.clearLog();
    QVERIFY(cmd.SendWriteFactoryOffset(-0.5, 1.2, 10.0));
    QCOMPARE(port.written, hexBytes("AB CD 06 22 FB 0C 64 E6 B5"));

    // NaN and infinity have no tenths value and are encoded as 0.
    QCOMPARE(TComPortCmd::OffsetByte(std::nan("")), uint8_t(0));
    QCOMPARE(TComPortCmd::OffsetByte(std::numeric_limits<double>::infinity()), uint8_t(0));
    QCOMPARE(TComPortCmd::OffsetByte(25.6), uint8_t(0x00)); // 256: low byte
    // -12.8 gives -128, which fits the signed byte exactly as 0x80.
    QCOMPARE(TComPortCmd::OffsetByte(-12.8), uint8_t(0x80));
    QCOMPARE(TComPortCmd::OffsetByte(1e300), uint8_t(0xFF)); // clamped to the largest 32-bit value
}

void TestComPortBasic::changePassword_sixPlusSixCharacters_data()
{
    QTest::addColumn<QString>("oldPw");
    QTest::addColumn<QString>("newPw");
    QTest::addColumn<QByteArray>("frame");
    // Each password takes exactly six bytes: 4 header bytes, 6 + 6 password bytes and 2 CRC bytes
    // give 18.
    QTest::newRow("six and six") << "123456"
                                 << "654321" << hexBytes("AB CD 0F 14 31 32 33 34 35 36 36 35 34 33 32 31 5A CA");
    // "12" is padded with four blanks and "ABCDEFGH" is cut to "ABCDEF".
    QTest::newRow("short padded, long cut")
        << "12"
        << "ABCDEFGH" << withCrc(hexBytes("AB CD 0F 14 31 32 20 20 20 20 41 42 43 44 45 46"));
}

void TestComPortBasic::changePassword_sixPlusSixCharacters()
{
    QFETCH(QString, oldPw);
    QFETCH(QString, newPw);
    QFETCH(QByteArray, frame);
    TComPortCmd cmd;
    FakePort port;
    cmd.ComPort = &port;
    QVERIFY(cmd.SendChangePassword(oldPw, newPw));
    QCOMPARE(port.written.size(), 18);
    QCOMPARE(port.written, frame);
    QCOMPARE(cmd.CmdType, Kv615CmdType::ChangePassword);
}

void TestComPortBasic::writeFailure_stopsTheFrameButSetsCmdType_data()
{
    QTest::addColumn<int>("request");
    // failAfter is the number of bytes FakePort accepts before it refuses a write.
    QTest::addColumn<int>("failAfter");
    QTest::newRow("setup refused mid-name") << 4 << 10;
    QTest::newRow("clock refused at the first byte") << 2 << 0;
    QTest::newRow("offsets refused at the last byte") << 6 << 8;
    QTest::newRow("factory offsets refused mid-payload") << 7 << 5;
    QTest::newRow("handshake refused after the header") << 0 << 2;
    QTest::newRow("download refused") << 9 << 3;
    // 17 refuses the last byte of the 18-byte frame; the offsets row's 8 likewise refuses the last
    // of 9 bytes.
    QTest::newRow("password refused") << 12 << 17;
}

void TestComPortBasic::writeFailure_stopsTheFrameButSetsCmdType()
{
    QFETCH(int, request);
    QFETCH(int, failAfter);
    const RequestCase &rq = allRequests().at(request);

    // The full frame, for comparison.
    TComPortCmd reference;
    FakePort full;
    reference.ComPort = &full;
    // A port that never refuses shows the full frame that the refused send would have written.
    QVERIFY(rq.send(reference));

    TComPortCmd cmd;
    FakePort port;
    port.failAfter = failAfter;
    cmd.ComPort = &port;
    QVERIFY(!rq.send(cmd));
    // The bytes accepted before the refusal must be a prefix of the full frame.
    QCOMPARE(port.written, full.written.left(failAfter));
    QCOMPARE(port.writeCalls, failAfter + 1); // nothing tried after the refused byte
    // CmdType is set even though the frame was cut off, unlike the no-port case, where it stays
    // untouched.
    QCOMPARE(cmd.CmdType, rq.cmdType);
    // SendBuf is left empty after a failed write too.
    QVERIFY(cmd.SendBuf.isEmpty());
}

void TestComPortBasic::sendDownload_emptiesRecvText()
{
    TComPortCmd cmd;
    FakePort port;
    cmd.ComPort = &port;
    // An old answer is left in RecvText.
    cmd.RecvText = QStringLiteral("AB CD 04 19 00 00 00");
    QVERIFY(cmd.SendDownload());
    // SendDownload clears RecvText, so a stale answer cannot be parsed as the download's answer.
    QVERIFY(cmd.RecvText.isEmpty());
    // Other requests leave it to the scheduler.
    cmd.RecvText = QStringLiteral("AB");
    QVERIFY(cmd.SendReadInfo());
    QCOMPARE(cmd.RecvText, QStringLiteral("AB"));
}

// ---------------------------------------------------------------------------------------------
// short answers

void TestComPortBasic::parseAck_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("good");
    // ParseAck needs exactly seven items, the marker AB CD and status 00 at item 4. On rejection
    // it empties RecvText; on acceptance it keeps it, as parseAck checks.
    QTest::newRow("status 00") << "AB CD 04 12 00 5A 3C" << true;
    QTest::newRow("checksum not examined") << "AB CD 04 12 00 00 00" << true;
    QTest::newRow("LEN and command not examined") << "AB CD 99 77 00 11 22" << true;
    QTest::newRow("status 01") << "AB CD 04 12 01 5A 3C" << false;
    QTest::newRow("8 bytes") << "AB CD 04 12 00 5A 3C 00" << false;
    QTest::newRow("6 bytes") << "AB CD 04 12 00 5A" << false;
    QTest::newRow("wrong header") << "AB CE 04 12 00 5A 3C" << false;
    QTest::newRow("header swapped") << "CD AB 04 12 00 5A 3C" << false;
    QTest::newRow("no answer") << "" << false;
    QTest::newRow("only a header") << "AB CD" << false;
}

void TestComPortBasic::parseAck()
{
    QFETCH(QString, answer);
    QFETCH(bool, good);
    TComPortCmd cmd;
    cmd.RecvText = answer;
    QCOMPARE(cmd.ParseAck(), good);
    QCOMPARE(cmd.RecvText, good ? answer : QString());
}

void TestComPortBasic::parseHandshake_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("good");
    QTest::addColumn<QString>("userName");
    // LEN is the frame's byte count minus 3: 4 header bytes + 10 name bytes + 2 CRC bytes = 16,
    // and 16 - 3 = 13 = 0x0D.
    const QByteArray head = hexBytes("AB CD 0D 51");
    QTest::newRow("name ABC") << withCrc(head + hexBytes("41 42 43 00 00 00 00 00 00 00")) << true << "ABC";
    QTest::newRow("blanks trimmed") << withCrc(head + hexBytes("20 41 20 00 00 00 00 00 00 00")) << true << "A";
    // 00 bytes anywhere in the name area are dropped, and then blanks at both ends are trimmed.
    QTest::newRow("00 bytes skipped inside")
        << withCrc(head + hexBytes("00 4B 00 56 20 20 20 20 20 20")) << true << "KV";
    QTest::newRow("full ten characters") << withCrc(head + QByteArray("0123456789")) << true << "0123456789";
    QTest::newRow("empty name") << withCrc(head + QByteArray(10, '\0')) << true << "";
    // With LEN 0C or 0E the same 16-byte frame fails, and the name preset to "old" stays.
    QTest::newRow("LEN one too small") << withCrc(hexBytes("AB CD 0C 51") + QByteArray("ABC\0\0\0\0\0\0\0", 10))
                                       << false << "old";
    QTest::newRow("LEN one too large") << withCrc(hexBytes("AB CD 0E 51") + QByteArray("ABC\0\0\0\0\0\0\0", 10))
                                       << false << "old";
    QByteArray badCrc = withCrc(head + QByteArray("ABC\0\0\0\0\0\0\0", 10));
    // Flips the lowest bit of the last CRC byte.
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x01);
    QTest::newRow("CRC wrong") << badCrc << false << "old";
    QByteArray swapped = withCrc(head + QByteArray("ABC\0\0\0\0\0\0\0", 10));
    // Swapping the two CRC bytes must fail, which pins the low-then-high order.
    std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
    QTest::newRow("CRC bytes swapped") << swapped << false << "old";
    QTest::newRow("wrong header") << withCrc(hexBytes("AB CC 0D 51") + QByteArray(10, 'A')) << false << "old";
    // A frame without name area is consistent; the name comes only from payload bytes, never
    // from the checksum.
    QTest::newRow("no name area") << hexBytes("AB CD 03 51 70 F3") << true << "";
    // 8 bytes give LEN 5, and the two payload bytes are the name "AB".
    QTest::newRow("short name area") << withCrc(hexBytes("AB CD 05 51 41 42")) << true << "AB";
    QTest::newRow("too short for LEN") << hexBytes("AB CD") << false << "old";
    QTest::newRow("no answer") << QByteArray() << false << "old";
}

void TestComPortBasic::parseHandshake()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, good);
    QFETCH(QString, userName);
    TComPortCmd cmd;
    // The preset "old" shows whether a rejected answer writes the name.
    cmd.Info.UserName = QStringLiteral("old");
    cmd.RecvText = BytesToHexText(answer);
    QCOMPARE(cmd.ParseHandshake(), good);
    QCOMPARE(cmd.Info.UserName, userName);
    if (good) {
        QCOMPARE(cmd.RecvText, BytesToHexText(answer));
        // FrameText is the upper-case hex of everything except the CRC, with no separators.
        QCOMPARE(cmd.Info.FrameText, QString::fromLatin1(answer.left(answer.size() - 2).toHex().toUpper()));
        // CrcText puts the high CRC byte before the low one, the reverse of their order on the
        // wire.
        const QByteArray crc{answer.right(1) + answer.right(2).left(1)};
        QCOMPARE(cmd.Info.CrcText, QString::fromLatin1(crc.toHex().toUpper()));
    } else {
        QVERIFY(cmd.RecvText.isEmpty());
    }
}

void TestComPortBasic::parseHandshake_rejectKeepsUserName()
{
    TComPortCmd cmd;
    cmd.RecvText = BytesToHexText(withCrc(hexBytes("AB CD 0D 51") + QByteArray("LOGGER\0\0\0\0", 10)));
    QVERIFY(cmd.ParseHandshake());
    QCOMPARE(cmd.Info.UserName, QStringLiteral("LOGGER"));
    const QString frameText = cmd.Info.FrameText;
    // LEN 0F with only six bytes present is rejected.
    cmd.RecvText = QStringLiteral("AB CD 0F 51 00 00");
    QVERIFY(!cmd.ParseHandshake());
    // A rejected handshake leaves the name and frame text of the last accepted one.
    QCOMPARE(cmd.Info.UserName, QStringLiteral("LOGGER"));
    QCOMPARE(cmd.Info.FrameText, frameText);
}

// ---------------------------------------------------------------------------------------------
// information and current values

void TestComPortBasic::parseInfo_decodesEveryField()
{
    const QByteArray answer = withCrc(infoBody());
    // 44 body bytes plus 2 CRC bytes.
    QCOMPARE(answer.size(), 46);
    TComPortCmd cmd;
    cmd.RecvText = BytesToHexText(answer);
    QVERIFY(cmd.ParseInfo());
    const TInterrupt &i = cmd.Info;
    QCOMPARE(i.Header, QStringLiteral("ABCD"));
    QCOMPARE(i.FrameLen, 0x2B);
    QCOMPARE(i.UserName, QStringLiteral("KV615-01"));
    QCOMPARE(i.DevType, int16_t(2));
    QCOMPARE(i.IDSerial, QStringLiteral("0012A3F0"));
    QCOMPARE(i.LogInterval, 86400);
    QCOMPARE(i.LogCount, 4660);
    QCOMPARE(i.LogCapacity, 65535);
    QCOMPARE(i.FlashTime, 3);
    QCOMPARE(i.RecModel, int16_t(1));
    QCOMPARE(i.StartModel, 1);
    QCOMPARE(i.DelayTimer, 3600);
    QCOMPARE(i.CH1High, 40);
    QCOMPARE(i.CH1Low, -40);
    QCOMPARE(i.CH2High, 100);
    QCOMPARE(i.CH2Low, 10);
    QCOMPARE(i.CurDateTime, QStringLiteral("2026-03-15 14:05:09"));
    // FrameText covers the 44-byte body, without the CRC.
    QCOMPARE(i.FrameText, QString::fromLatin1(infoBody().toHex().toUpper()));
    // Again the high CRC byte (the last one) comes before the low one at offset 44.
    QCOMPARE(i.CrcText, QString::fromLatin1((answer.right(1) + answer.mid(44, 1)).toHex().toUpper()));

    // An impossible clock is shown as sent, and a CH2 byte above 127 stays unsigned.
    QByteArray odd = infoBody();
    // The clock text is built from the bytes with the year as 2000 plus the byte and no check for
    // a real date.
    odd.replace(38, 6, hexBytes("00 0D 20 18 3C 3C"));
    // Offset 36 holds CH2High. 0xC8 must read as 200, while CH1Low at offset 35 is read signed (D8
    // gives -40 above).
    odd[36] = char(0xC8);
    cmd.RecvText = BytesToHexText(withCrc(odd));
    QVERIFY(cmd.ParseInfo());
    QCOMPARE(cmd.Info.CurDateTime, QStringLiteral("2000-13-32 24:60:60"));
    QCOMPARE(cmd.Info.CH2High, 200);
}

void TestComPortBasic::parseInfo_userName_data()
{
    QTest::addColumn<QByteArray>("nameArea");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zeros after the name") << hexBytes("41 42 43 00 00 00 00 00 00 00") << "ABC";
    QTest::newRow("blanks trimmed") << hexBytes("20 41 20 00 00 00 00 00 00 00") << "A";
    QTest::newRow("inner blank kept") << hexBytes("41 20 42 20 20 20 20 20 20 20") << "A B";
    QTest::newRow("zeros inside skipped") << hexBytes("00 41 00 42 00 43 00 00 00 00") << "ABC";
    QTest::newRow("all ten used") << QByteArray("ABCDEFGHIJ") << "ABCDEFGHIJ";
    QTest::newRow("all zero") << QByteArray(10, '\0') << "";
    // Latin-1 bytes map to the matching Unicode characters, so E9 reads as é.
    QTest::newRow("Latin-1 character") << hexBytes("E9 74 E9 00 00 00 00 00 00 00") << QString::fromUtf8("été");
}

void TestComPortBasic::parseInfo_userName()
{
    QFETCH(QByteArray, nameArea);
    QFETCH(QString, expected);
    QByteArray body = infoBody();
    // The name area is replaced at offsets 4 to 13; all other fields stay as in infoBody.
    body.replace(4, 10, nameArea);
    TComPortCmd cmd;
    cmd.RecvText = BytesToHexText(withCrc(body));
    QVERIFY(cmd.ParseInfo());
    QCOMPARE(cmd.Info.UserName, expected);
}

void TestComPortBasic::parseInfo_anyFlippedBitIsRejected()
{
    const QByteArray good = withCrc(infoBody());
    // 46 bytes times 8 bits gives 368 corrupted answers, and each must be rejected.
    for (int pos = 0; pos < good.size(); ++pos) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray bad = good;
            bad[pos] = char(bad.at(pos) ^ (1 << bit));
            TComPortCmd cmd;
            cmd.RecvText = BytesToHexText(bad);
            if (cmd.ParseInfo())
                QFAIL(qPrintable(QStringLiteral("bit %1 of byte %2 flipped was accepted").arg(bit).arg(pos)));
            QVERIFY(cmd.RecvText.isEmpty());
            QVERIFY(cmd.Info.UserName.isEmpty()); // nothing decoded
        }
    }
}

void TestComPortBasic::parseInfo_length_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("good");
    // Fewer than 46 bytes are rejected even when their CRC is right.
    QTest::newRow("20 bytes with a correct CRC") << withCrc(infoBody().left(18)) << false;
    QTest::newRow("45 bytes with a correct CRC") << withCrc(infoBody().left(43)) << false;
    QTest::newRow("46 bytes") << withCrc(infoBody()) << true;
    // Longer answers pass as long as the CRC covers everything except the last two bytes.
    QTest::newRow("50 bytes, CRC over all but the last two") << withCrc(infoBody() + hexBytes("01 02 03 04")) << true;
    // A CRC placed at offset 44 with bytes after it fails, because the check reads the last two
    // bytes.
    QTest::newRow("50 bytes, CRC of the first 44 only") << withCrc(infoBody()) + hexBytes("01 02 03 04") << false;
    // LEN replaced by 05 is still accepted, since ParseInfo does not compare it.
    QTest::newRow("LEN not compared") << withCrc(hexBytes("AB CD 05") + infoBody().mid(3)) << true;
    QTest::newRow("wrong header") << withCrc(hexBytes("AB DC") + infoBody().mid(2)) << false;
}

void TestComPortBasic::parseInfo_length()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, good);
    TComPortCmd cmd;
    cmd.RecvText = BytesToHexText(answer);
    QCOMPARE(cmd.ParseInfo(), good);
    if (good) {
        // Fields come from their fixed positions whatever the length.
        QCOMPARE(cmd.Info.LogInterval, 86400);
        QCOMPARE(cmd.Info.CurDateTime, QStringLiteral("2026-03-15 14:05:09"));
    } else {
        QVERIFY(cmd.RecvText.isEmpty());
    }
}

void TestComPortBasic::parseCurrent_decodesTenths_data()
{
    QTest::addColumn<QByteArray>("body");
    // Readings are tenths times 0.1; offsets are the very doubles of the typed literals (12 * 0.1
    // would be 1.2000000000000002, which the audit would keep as it is).
    QTest::addColumn<QList<double>>("expected"); // CurT TOffset CurH HOffset CurP POffset FactT FactH FactP
    // Readings are raw tenths times 0.1, so -254 * 0.1 keeps its last-bit difference from -25.4,
    // while offsets must be the literal doubles such as 1.2.
    QTest::newRow("example values") << currentBody() << QList<double>{-254 * 0.1, -1.0, 500 * 0.1, 0.5, 10132 * 0.1,
                                                                      -0.5,       1.2,  -1.2,      10.0};
    QByteArray b = currentBody();
    // CB FF is read signed as -53; FF FF in the humidity slot is read unsigned as 65535; 00 80 in
    // the pressure slot is read signed as -32768.
    b.replace(4, 2, hexBytes("CB FF"));
    b.replace(7, 2, hexBytes("FF FF"));
    b.replace(10, 2, hexBytes("00 80"));
    QTest::newRow("-5.3 degrees, humidity unsigned, pressure signed")
        << b << QList<double>{-53 * 0.1, -1.0, 65535 * 0.1, 0.5, -32768 * 0.1, -0.5, 1.2, -1.2, 10.0};
}

void TestComPortBasic::parseCurrent_decodesTenths()
{
    QFETCH(QByteArray, body);
    QFETCH(QList<double>, expected);
    TComPortCmd cmd;
    cmd.RecvText = BytesToHexText(withCrc(body));
    QVERIFY(cmd.ParseCurrent());
    const TInterrupt &i = cmd.Info;
    const QList<double> got{i.CurT,    i.TOffset,     i.CurH,        i.HOffset,    i.CurP,
                            i.POffset, i.FactTOffset, i.FactHOffset, i.FactPOffset};
    for (int k = 0; k < got.size(); ++k)
        QCOMPARE(bits(got[k]), bits(expected[k]));
    // Only the -5.3 row has CB at offset 4.
    QCOMPARE(FormatOneDecimal(i.CurT), body.at(4) == char(0xCB) ? QStringLiteral("-5.3") : QStringLiteral("-25.4"));
    QCOMPARE(FormatOneDecimal(i.TOffset), QStringLiteral("-1.0"));
}

void TestComPortBasic::parseCurrent_rejects_data()
{
    QTest::addColumn<QByteArray>("answer");
    // 15 body bytes plus the CRC make 17, one short of the 18-byte answer.
    QTest::newRow("17 bytes with a correct CRC") << withCrc(currentBody().left(15));
    QByteArray flipped = withCrc(currentBody());
    // Offset 5 is the temperature offset byte; flipping its top bit changes its sign, and the CRC
    // must catch it.
    flipped[5] = char(flipped.at(5) ^ 0x80);
    QTest::newRow("flipped sign bit") << flipped;
    QTest::newRow("wrong header") << withCrc(hexBytes("BA CD") + currentBody().mid(2));
    QTest::newRow("no answer") << QByteArray();
}

void TestComPortBasic::parseCurrent_rejects()
{
    QFETCH(QByteArray, answer);
    TComPortCmd cmd;
    // The preset 12.5 shows that a rejection leaves the old reading in place.
    cmd.Info.CurT = 12.5;
    cmd.RecvText = BytesToHexText(answer);
    QVERIFY(!cmd.ParseCurrent());
    QVERIFY(cmd.RecvText.isEmpty());
    QCOMPARE(cmd.Info.CurT, 12.5);
}

void TestComPortBasic::parsers_keepOtherFieldsOfInfo()
{
    TComPortCmd cmd;
    cmd.RecvText = BytesToHexText(withCrc(infoBody()));
    QVERIFY(cmd.ParseInfo());
    cmd.RecvText = BytesToHexText(withCrc(currentBody()));
    QVERIFY(cmd.ParseCurrent());
    // The current-value answer leaves the information fields alone, and the reverse.
    QCOMPARE(cmd.Info.UserName, QStringLiteral("KV615-01"));
    QCOMPARE(cmd.Info.LogInterval, 86400);
    QCOMPARE(cmd.Info.FrameText, QString::fromLatin1(infoBody().toHex().toUpper()));
    // FrameLen is shared between both answers: it holds the LEN of the last accepted answer, here
    // 0x0F from the current values, while FrameText is still the information frame.
    QCOMPARE(cmd.Info.FrameLen, 0x0F);
    cmd.RecvText = BytesToHexText(withCrc(infoBody()));
    QVERIFY(cmd.ParseInfo());
    // Reading the information again leaves the current temperature alone.
    QCOMPARE(bits(cmd.Info.CurT), bits(-254 * 0.1));
}

// ---------------------------------------------------------------------------------------------
// download

void TestComPortBasic::parseDownload_checks_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("good");
    QTest::addColumn<int>("recCount");
    // The second record differs only in its minute and readings, so both records are needed to
    // keep the checksum honest.
    const QByteArray one = record(26, 3, 15, 14, 5, 9, -254, 500, 10132);
    const QByteArray two = one + record(26, 3, 15, 14, 6, 9, 200, 450, 10130);
    // An empty logger is the exact answer with N = 2, whatever its two checksum bytes (real loggers
    // send anything there); nothing else short passes: garbage is no empty logger.
    QTest::newRow("N=2, no records, checksum right") << hexBytes("AB CD 00 00 02 00 00 00 7A 01") << true << 0;
    QTest::newRow("N=2, no records, checksum 00 00") << hexBytes("AB CD 00 00 02 00 00 00 00 00") << true << 0;
    QTest::newRow("N=2, no records, checksum FF FF") << hexBytes("AB CD 00 00 02 00 00 00 FF FF") << true << 0;
    QTest::newRow("N=2, other unexamined bytes, checksum off")
        << hexBytes("AB CD 00 19 02 00 00 00 12 34") << true << 0;
    // Nine bytes: N = 2 announces two bytes after the header, but only one is there.
    QTest::newRow("N=2 but one checksum byte missing") << hexBytes("AB CD 00 00 02 00 00 00 7A") << false << 0;
    QTest::newRow("N=2, wrong header") << hexBytes("AB CE 00 00 02 00 00 00 7A 01") << false << 0;
    // N must be at least 2, and N - 2 must be a whole number of 12-byte records.
    QTest::newRow("N=1, one byte after the header") << hexBytes("AB CD 00 00 01 00 00 00 7A") << false << 0;
    QTest::newRow("N=3, three bytes after the header") << hexBytes("AB CD 00 00 03 00 00 00 7A 01 00") << false << 0;
    QTest::newRow("N=0, header only") << hexBytes("AB CD 00 00 00 00 00 00") << false << 0;
    // N = 5 leaves 3 bytes, which is not a whole record.
    QTest::newRow("N=5, too short for a record") << hexBytes("AB CD 00 00 05 00 00 00 00 00 00 00 00") << false << 0;
    // 65536 records give N = 786434; the count is consistent but above the 65535 limit, so the
    // answer is rejected.
    QTest::newRow("65536 records, more than a logger holds")
        << downloadAnswer(QByteArray(12 * 65536, '\x01')) << false << 0;
    QTest::newRow("65535 records") << downloadAnswer(QByteArray(12 * 65535, '\x01')) << true << 65535;
    QTest::newRow("one record") << downloadAnswer(one) << true << 1;
    QTest::newRow("two records") << downloadAnswer(two) << true << 2;
    // N must match the bytes actually present, exactly.
    QTest::newRow("N one too large") << downloadAnswer(two, +1) << false << 0;
    QTest::newRow("N one too small") << downloadAnswer(two, -1) << false << 0;
    // Three bytes follow the header, not the two that N = 2 announces.
    QTest::newRow("N=2 but bytes follow") << hexBytes("AB CD 00 00 02 00 00 00 00 00 00") << false << 0;
    QTest::newRow("checksum one off") << downloadAnswer(two, 0, 1) << false << 0;
    QTest::newRow("checksum high byte off") << downloadAnswer(two, 0, 256) << false << 0;
    QByteArray wrongHeader = downloadAnswer(one);
    wrongHeader[1] = char(0xCE);
    QTest::newRow("wrong header") << wrongHeader << false << 0;
    QTest::newRow("seven bytes") << hexBytes("AB CD 00 00 00 00 00") << false << 0;
    QTest::newRow("no answer") << QByteArray() << false << 0;
    // The byte sum cannot see records change places.
    QTest::newRow("records swapped keep the checksum") << [&] {
        QByteArray a = downloadAnswer(two);
        // The 8-byte header, then the second record, the first record, and the original checksum
        // bytes.
        QByteArray swapped = a.left(8) + two.mid(12, 12) + two.left(12) + a.right(2);
        return swapped;
    }() << true << 2;
}

void TestComPortBasic::parseDownload_checks()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, good);
    QFETCH(int, recCount);
    TComPortCmd cmd;
    // The preset 77 shows that RecCount is reset to 0 on rejection and overwritten on success.
    cmd.RecCount = 77;
    cmd.RecvText = BytesToHexText(answer);
    QCOMPARE(cmd.ParseDownload(), good);
    QCOMPARE(cmd.RecCount, recCount);
    // A good, non-empty answer keeps RecvText and any rejection clears it; an empty answer stays
    // empty either way.
    QCOMPARE(cmd.RecvText.isEmpty(), !good || answer.isEmpty());
}

void TestComPortBasic::parseDownload_checksumIsByteSumModulo65536()
{
    // 300 records of mostly FF bytes: the sum is far above 65535.
    QByteArray records;
    for (int r = 0; r < 300; ++r)
        records += record(255, 12, 31, 23, 59, 59, -1, 0xFFFF, 0xFFFF);
    const QByteArray answer = downloadAnswer(records);
    uint32_t sum = 0;
    // The sum is recomputed here to confirm that the helper wrote only its low 16 bits.
    for (int i = 0; i < answer.size() - 2; ++i)
        sum += uint8_t(answer.at(i));
    QVERIFY(sum > 65535);
    QCOMPARE(uint8_t(answer.at(answer.size() - 2)), uint8_t(sum & 0xFF));
    QCOMPARE(uint8_t(answer.at(answer.size() - 1)), uint8_t((sum >> 8) & 0xFF));

    TComPortCmd cmd;
    cmd.RecvText = BytesToHexText(answer);
    QVERIFY(cmd.ParseDownload());
    QCOMPARE(cmd.RecCount, 300);
    // The carry above 16 bits is dropped, not compared.
    cmd.RecvText = BytesToHexText(downloadAnswer(records, 0, 65536));
    QVERIFY(cmd.ParseDownload());
}

void TestComPortBasic::parseDownload_fullLogger()
{
    QByteArray records;
    // Reserving first avoids repeated growth of a buffer of about 786 KB.
    records.reserve(65535 * 12);
    for (int r = 0; r < 65535; ++r)
        records +=
            record(26, 1 + r % 12, 1 + r % 28, r % 24, r % 60, (r * 7) % 60, r % 700 - 300, r % 1001, 9000 + r % 2000);
    const QByteArray answer = downloadAnswer(records);
    // 8 header bytes + 65535 × 12 record bytes + 2 checksum bytes = 786430.
    QCOMPARE(answer.size(), 786430);
    TComPortCmd cmd;
    cmd.RecvText = BytesToHexText(answer);
    QVERIFY(cmd.ParseDownload());
    QCOMPARE(cmd.RecCount, 65535);
    // There is one item for each byte of the answer.
    QCOMPARE(cmd.RecvList.count(), 786430);
    cmd.DecodeRecords(KindTempHumidityPressure);
    QCOMPARE(cmd.DownData.Values.size(), 65535);
    QCOMPARE(cmd.DownData.Count, 65535);
    const TAnalyValueRec &last = cmd.DownData.Values.last();
    // Index of the last record, used to rebuild its expected fields.
    const int r = 65534;
    QCOMPARE(bits(last.Time), bits(EncodeDateTime(2026, 1 + r % 12, 1 + r % 28, r % 24, r % 60, (r * 7) % 60)));
    QCOMPARE(bits(last.TempC), bits((r % 700 - 300) * 0.1));
    QCOMPARE(bits(last.Pressure), bits((9000 + r % 2000) * 0.1));
}

void TestComPortBasic::decode_exampleRecord_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("humidity");
    QTest::addColumn<double>("pressure");
    QTest::addColumn<double>("dewPoint");
    // Kinds 2 and 1 decode humidity, pressure and dew point; kind 0 and an unknown kind leave them
    // at 0.
    QTest::newRow("kind 2") << 2 << 500 * 0.1 << 10132 * 0.1 << -32.7;
    QTest::newRow("kind 1 reads humidity and pressure too") << 1 << 500 * 0.1 << 10132 * 0.1 << -32.7;
    QTest::newRow("kind 0 ignores bytes 8-11") << 0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("unknown kind ignores them too") << 7 << 0.0 << 0.0 << 0.0;
}

void TestComPortBasic::decode_exampleRecord()
{
    QFETCH(int, kind);
    QFETCH(double, humidity);
    QFETCH(double, pressure);
    QFETCH(double, dewPoint);
    TComPortCmd cmd;
    // These record bytes are what record(26, 3, 15, 14, 5, 9, -254, 500, 10132) produces.
    cmd.RecvText = BytesToHexText(downloadAnswer(hexBytes("1A 03 0F 0E 05 09 02 FF F4 01 94 27")));
    QVERIFY(cmd.ParseDownload());
    QCOMPARE(cmd.RecCount, 1);
    cmd.DecodeRecords(kind);
    QCOMPARE(cmd.DownData.Values.size(), 1);
    const TAnalyValueRec &v = cmd.DownData.Values.first();
    QCOMPARE(FormatDateTimeText(v.Time), QStringLiteral("2026-03-15 14:05:09"));
    QCOMPARE(bits(v.Time), bits(EncodeDateTime(2026, 3, 15, 14, 5, 9)));
    // raw x 0.1 is -25.400000000000002; raw / 10 would be -25.4.
    QCOMPARE(bits(v.TempC), bits(-254 * 0.1));
    // -25.4 × 9/5 + 32 = -13.72, kept to one decimal as -13.7.
    QCOMPARE(bits(v.TempF), bits(-13.7));
    QCOMPARE(bits(v.Humidity), bits(humidity));
    QCOMPARE(bits(v.Pressure), bits(pressure));
    QCOMPARE(bits(v.DewPoint), bits(dewPoint));
    QCOMPARE(FormatOneDecimal(v.Pressure), kind == 1 || kind == 2 ? QStringLiteral("1013.2") : QStringLiteral("0.0"));
    // DeviceKind records the kind asked for, even an unknown one.
    QCOMPARE(cmd.DownData.DeviceKind, kind);
}

void TestComPortBasic::decode_negativeTemperature()
{
    TComPortCmd cmd;
    cmd.RecvText = BytesToHexText(downloadAnswer(hexBytes("1A 03 0F 0E 05 09 CB FF 00 00 00 00")));
    QVERIFY(cmd.ParseDownload());
    cmd.DecodeRecords(KindTemperature);
    const TAnalyValueRec &v = cmd.DownData.Values.first();
    QCOMPARE(FormatOneDecimal(v.TempC), QStringLiteral("-5.3"));
    QCOMPARE(bits(v.TempC), bits(-53 * 0.1));
    QCOMPARE(bits(v.TempF), bits(22.5)); // 22.46 rounded
}

void TestComPortBasic::decode_impossibleDateLeavesSampleZero_data()
{
    QTest::addColumn<QByteArray>("stamp");
    QTest::newRow("month 13") << hexBytes("1A 0D 01 00 00 00");
    QTest::newRow("month 0") << hexBytes("1A 00 01 00 00 00");
    QTest::newRow("day 0") << hexBytes("1A 01 00 00 00 00");
    QTest::newRow("30 February") << hexBytes("1A 02 1E 00 00 00");
    // 2100 is not a leap year under the Gregorian century rule, while the 2024 leap day in the
    // next record is valid.
    QTest::newRow("29 February 2100") << hexBytes("64 02 1D 00 00 00");
    QTest::newRow("31 June") << hexBytes("1A 06 1F 00 00 00");
    QTest::newRow("hour 24") << hexBytes("1A 01 01 18 00 00");
    QTest::newRow("minute 60") << hexBytes("1A 01 01 00 3C 00");
    QTest::newRow("second 60") << hexBytes("1A 01 01 00 00 3C");
    QTest::newRow("all FF") << hexBytes("FF FF FF FF FF FF");
}

void TestComPortBasic::decode_impossibleDateLeavesSampleZero()
{
    QFETCH(QByteArray, stamp);
    const QByteArray readings = hexBytes("02 FF F4 01 94 27");
    // An impossible stamp followed by a valid record shows that a bad record neither shifts nor
    // spoils the record after it.
    const QByteArray records = stamp + readings + hexBytes("18 02 1D 17 3B 3B") + readings; // then 2024-02-29 23:59:59
    TComPortCmd cmd;
    cmd.RecvText = BytesToHexText(downloadAnswer(records));
    QVERIFY(cmd.ParseDownload());
    cmd.DecodeRecords(KindTempHumidityPressure);
    QCOMPARE(cmd.DownData.Values.size(), 2);
    const TAnalyValueRec &bad = cmd.DownData.Values.at(0);
    // Every field of the bad sample must be +0.0, and bits() also rules out -0.0.
    for (double f : {bad.Time, bad.TempC, bad.Humidity, bad.Pressure, bad.DewPoint, bad.TempF})
        QCOMPARE(bits(f), bits(0.0));
    const TAnalyValueRec &next = cmd.DownData.Values.at(1);
    QCOMPARE(bits(next.Time), bits(EncodeDateTime(2024, 2, 29, 23, 59, 59)));
    QCOMPARE(bits(next.TempC), bits(-254 * 0.1));
    QCOMPARE(bits(next.Pressure), bits(10132 * 0.1));
    // The zeroed sample still counts.
    QCOMPARE(cmd.DownData.Count, 2);
}

void TestComPortBasic::decode_zeroHumidityKeepsTheSample()
{
    TComPortCmd cmd;
    // C8 00 is 200 tenths, or 20.0 degrees; the humidity bytes are 00 00.
    cmd.RecvText = BytesToHexText(downloadAnswer(hexBytes("1A 03 0F 0E 05 09 C8 00 00 00 94 27")));
    QVERIFY(cmd.ParseDownload());
    cmd.DecodeRecords(KindTempHumidityPressure);
    const TAnalyValueRec &v = cmd.DownData.Values.first();
    QCOMPARE(bits(v.Time), bits(EncodeDateTime(2026, 3, 15, 14, 5, 9)));
    QCOMPARE(bits(v.TempC), bits(200 * 0.1));
    // 20 × 9/5 + 32 = 68.
    QCOMPARE(bits(v.TempF), bits(68.0));
    QCOMPARE(bits(v.Humidity), bits(0.0));
    QCOMPARE(bits(v.Pressure), bits(10132 * 0.1));
    QCOMPARE(bits(v.DewPoint), bits(0.0));
}

void TestComPortBasic::decode_loggerNameAndCount()
{
    TComPortCmd cmd;
    cmd.Info.UserName = QStringLiteral("ABCDEFGHIJKL"); // longer than a history file keeps
    cmd.DownData.DataSetName = QStringLiteral("kept");
    cmd.DownData.MaxC = 99;
    cmd.RecvText =
        BytesToHexText(downloadAnswer(record(26, 3, 15, 0, 0, 0, 1, 2, 3) + record(26, 3, 15, 0, 1, 0, 4, 5, 6)));
    QVERIFY(cmd.ParseDownload());
    cmd.DecodeRecords(KindTempHumidity);
    // LoggerName keeps only the first ten characters of UserName.
    QCOMPARE(cmd.DownData.LoggerName, QStringLiteral("ABCDEFGHIJ"));
    QCOMPARE(cmd.DownData.Count, 2);
    // KindTempHumidity is stored as 1.
    QCOMPARE(cmd.DownData.DeviceKind, 1);
    // Fields that belong to the data view are not touched.
    QCOMPARE(cmd.DownData.DataSetName, QStringLiteral("kept"));
    QCOMPARE(cmd.DownData.MaxC, 99.0);

    // A later decode replaces the samples entirely.
    cmd.RecvText = BytesToHexText(downloadAnswer(record(26, 3, 16, 0, 0, 0, 7, 8, 9)));
    QVERIFY(cmd.ParseDownload());
    cmd.DecodeRecords(KindTemperature);
    QCOMPARE(cmd.DownData.Values.size(), 1);
    QCOMPARE(cmd.DownData.Count, 1);
    // The new sample comes from raw 7 times 0.1.
    QCOMPARE(bits(cmd.DownData.Values.first().TempC), bits(7 * 0.1));
}

void TestComPortBasic::decode_everyTemperatureMatchesTheTextRule()
{
    // The decoder rounds without formatting text; it must give the very bits of the "#0.0"
    // text rule, for every temperature a record can carry and for many dew points.
    QRandomGenerator rng(615);
    // The two halves of 32768 records cover all 65536 raw 16-bit temperatures: half 0 runs from
    // -32768 to -1 and half 1 from 0 to 32767.
    for (int half = 0; half < 2; ++half) {
        QByteArray records;
        records.reserve(32768 * 12);
        QList<int> humidity;
        for (int k = 0; k < 32768; ++k) {
            const int raw = half == 0 ? -32768 + k : k;
            // Every 50th record has humidity 0, to reach the zero dew point case; the others take
            // random values from 0 to 1000 tenths.
            const int rh = k % 50 == 0 ? 0 : int(rng.bounded(1001));
            humidity.append(rh);
            // k is at most 32767, so the hour k/3600 is at most 9 and every stamp is a real date.
            records += record(26, 3, 15, k / 3600, k / 60 % 60, k % 60, raw, rh, 10132);
        }
        TComPortCmd cmd;
        cmd.RecvText = BytesToHexText(downloadAnswer(records));
        QVERIFY(cmd.ParseDownload());
        cmd.DecodeRecords(KindTempHumidityPressure);
        QCOMPARE(cmd.DownData.Values.size(), 32768);
        for (int k = 0; k < 32768; ++k) {
            const int raw = half == 0 ? -32768 + k : k;
            const TAnalyValueRec &v = cmd.DownData.Values.at(k);
            const double t = raw * 0.1;
            const double rh = humidity.at(k) * 0.1;
            // The expected dew point is the reference rule rounded the same way, or 0 when
            // humidity is 0.
            const double dp = humidity.at(k) == 0 ? 0.0 : RoundViaOneDecimal(magnus(t, rh));
            // All four derived fields must match by bits, and TempF must match the one-decimal
            // rounding of t × 9/5 + 32.
            if (bits(v.TempC) != bits(t) || bits(v.TempF) != bits(RoundViaOneDecimal(t * 9 / 5 + 32)) ||
                bits(v.Humidity) != bits(rh) || bits(v.DewPoint) != bits(dp))
                QFAIL(qPrintable(QStringLiteral("raw temperature %1, humidity %2: TempF %3, dew point %4 (want %5)")
                                     .arg(raw)
                                     .arg(humidity.at(k))
                                     .arg(v.TempF, 0, 'g', 17)
                                     .arg(v.DewPoint, 0, 'g', 17)
                                     .arg(dp, 0, 'g', 17)));
        }
    }
}

void TestComPortBasic::decode_timesMatchEncodeDateTime()
{
    // 60,000 consecutive calendar days from 2000-01-01 and every impossible day number
    // of a few years, each against the date-time rule of the history files.
    QByteArray records;
    QList<QList<int>> stamps;
    // Starting from 2000-01-01, 60000 days reach year offsets above 100 that still fit in one
    // byte; hour, minute and second vary with n.
    for (QDate d(2000, 1, 1); stamps.size() < 60000; d = d.addDays(1)) {
        const int n = int(stamps.size());
        stamps.append({d.year() - 2000, d.month(), d.day(), n % 24, n * 7 % 60, n * 13 % 60});
    }
    // The grid has 7 years × 14 months × 33 days = 3234 stamps, with month 0 and 13, day 0 and 32,
    // hours 24 and 25, minute 60, second 60 and year offsets up to 255. With the 60000 valid days
    // that makes 63234 records, within the 65535 limit.
    for (int yy : {0, 24, 99, 100, 155, 200, 255}) {
        for (int mo = 0; mo <= 13; ++mo) {
            for (int day = 0; day <= 32; ++day)
                stamps.append({yy, mo, day, day % 26, 59 + day % 2, 58 + mo % 3});
        }
    }
    for (const QList<int> &s : stamps)
        records += record(s[0], s[1], s[2], s[3], s[4], s[5], 100, 500, 10000);
    TComPortCmd cmd;
    cmd.RecvText = BytesToHexText(downloadAnswer(records));
    QVERIFY(cmd.ParseDownload());
    QCOMPARE(cmd.RecCount, int(stamps.size()));
    cmd.DecodeRecords(KindTempHumidityPressure);
    for (int i = 0; i < stamps.size(); ++i) {
        const QList<int> &s = stamps.at(i);
        double expected = 0;
        // Decoded Time must equal what TryEncodeDateTime leaves in expected, and TempC (10.0 from
        // raw 100) must be non-zero exactly for valid stamps.
        const bool valid = TryEncodeDateTime(2000 + s[0], s[1], s[2], s[3], s[4], s[5], 0, expected);
        const TAnalyValueRec &v = cmd.DownData.Values.at(i);
        if (bits(v.Time) != bits(expected) || (valid ? v.TempC == 0 : v.TempC != 0))
            QFAIL(qPrintable(QStringLiteral("record %1: %2-%3-%4 %5:%6:%7")
                                 .arg(i)
                                 .arg(s[0])
                                 .arg(s[1])
                                 .arg(s[2])
                                 .arg(s[3])
                                 .arg(s[4])
                                 .arg(s[5])));
    }
}

void TestComPortBasic::decode_handMadeTextReadsLikeByteText()
{
    // Items without leading zeros are not in byte form; multi-byte fields then join item texts
    // ("1" then "F4" is 1F4). Written that way, the example record must decode to the same bits.
    QStringList items = {"AB", "CD", "0", "19", "0E", "0",  "0",  "0", "1A", "3",
                         "F",  "E",  "5", "9",  "CB", "FF", "F4", "1", "94", "27"};
    // Each item holds one byte value, so the sum of item values equals the byte sum that the
    // parser checks.
    int sum = 0;
    for (const QString &item : items)
        sum += item.toInt(nullptr, 16);
    // The checksum is appended as two upper-case hex items of two digits, low byte first.
    items << QStringLiteral("%1").arg(sum & 0xFF, 2, 16, QLatin1Char('0')).toUpper()
          << QStringLiteral("%1").arg((sum >> 8) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    TComPortCmd handMade, byteText;
    handMade.RecvText = items.join(QLatin1Char(' '));
    byteText.RecvText = BytesToHexText(downloadAnswer(hexBytes("1A 03 0F 0E 05 09 CB FF F4 01 94 27")));
    QVERIFY(handMade.ParseDownload());
    // Confirms that the hand-made text really takes the non-byte path.
    QVERIFY(!handMade.RecvList.isByteText());
    QVERIFY(byteText.ParseDownload());
    QCOMPARE(handMade.RecCount, 1);
    handMade.DecodeRecords(KindTempHumidityPressure);
    byteText.DecodeRecords(KindTempHumidityPressure);
    const TAnalyValueRec &h = handMade.DownData.Values.first();
    const TAnalyValueRec &b = byteText.DownData.Values.first();
    // All six sample fields are compared by bits against the byte-text decode.
    for (auto field : {&TAnalyValueRec::Time, &TAnalyValueRec::TempC, &TAnalyValueRec::Humidity,
                       &TAnalyValueRec::Pressure, &TAnalyValueRec::DewPoint, &TAnalyValueRec::TempF})
        QCOMPARE(bits(h.*field), bits(b.*field));
    QCOMPARE(FormatOneDecimal(h.TempC), QStringLiteral("-5.3"));
    QCOMPARE(FormatOneDecimal(h.Humidity), QStringLiteral("50.0"));
}

void TestComPortBasic::dewPoint_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("rh");
    QTest::addColumn<double>("expected");
    QTest::newRow("20.0 degrees at 50 %") << 20.0 << 50.0 << 9.3;
    QTest::newRow("saturated air: dew point is the temperature") << 25.0 << 100.0 << 25.0;
    QTest::newRow("cold and dry") << -25.4 << 50.0 << -32.7;
    // Zero humidity gives a dew point of 0.0.
    QTest::newRow("no humidity") << 20.0 << 0.0 << 0.0;
}

void TestComPortBasic::dewPoint()
{
    QFETCH(double, t);
    QFETCH(double, rh);
    QFETCH(double, expected);
    // DewPointOf already includes the rounding to one decimal.
    QCOMPARE(bits(DewPointOf(t, rh)), bits(expected));
}

// ---------------------------------------------------------------------------------------------
// hostile input

void TestComPortBasic::malformedAnswers_truncatedAreRejected()
{
    QByteArray records;
    for (int r = 0; r < 3; ++r)
        records += record(26, 3, 15, 14, r, 0, -254 + r, 500, 10132);
    const QByteArray download = downloadAnswer(records);
    const QByteArray info = withCrc(infoBody());
    const QByteArray current = withCrc(currentBody());
    // Every proper prefix of each answer, from empty up to one byte short, must be rejected.
    for (int len = 0; len < download.size(); ++len) {
        TComPortCmd cmd;
        cmd.RecvText = BytesToHexText(download.left(len));
        QVERIFY2(!cmd.ParseDownload(), qPrintable(QStringLiteral("download cut to %1 bytes").arg(len)));
        QCOMPARE(cmd.RecCount, 0);
        // Decoding kind 2 after a rejection must produce no samples.
        cmd.DecodeRecords(2);
        QVERIFY(cmd.DownData.Values.isEmpty());
        checkAllParsersSurvive(BytesToHexText(download.left(len)));
        // QVERIFY and QCOMPARE inside the helper return only from the helper, so the loop checks
        // currentTestFailed to stop after the first failure.
        if (QTest::currentTestFailed())
            return;
    }
    for (int len = 0; len < info.size(); ++len) {
        TComPortCmd cmd;
        cmd.RecvText = BytesToHexText(info.left(len));
        QVERIFY2(!cmd.ParseInfo(), qPrintable(QStringLiteral("information cut to %1 bytes").arg(len)));
        checkAllParsersSurvive(BytesToHexText(info.left(len)));
    }
    for (int len = 0; len < current.size(); ++len) {
        TComPortCmd cmd;
        cmd.RecvText = BytesToHexText(current.left(len));
        QVERIFY(!cmd.ParseCurrent());
        checkAllParsersSurvive(BytesToHexText(current.left(len)));
    }
    // Cut in the middle of the wire text itself.
    const QString text = BytesToHexText(download);
    for (int len = 0; len < text.size() && !QTest::currentTestFailed(); ++len)
        checkAllParsersSurvive(text.left(len));
}

void TestComPortBasic::malformedAnswers_lyingLengths_data()
{
    QTest::addColumn<QByteArray>("nBytes");
    // N is little-endian; values this large must not overflow the record arithmetic.
    QTest::newRow("largest N") << hexBytes("FF FF FF FF");
    QTest::newRow("N above 2^31") << hexBytes("00 00 00 80");
    QTest::newRow("N just below 2^31") << hexBytes("FF FF FF 7F");
    QTest::newRow("N of 65535 records") << hexBytes("FE FF 0B 00");
    QTest::newRow("N of one more record") << hexBytes("1A 00 00 00");
}

void TestComPortBasic::malformedAnswers_lyingLengths()
{
    QFETCH(QByteArray, nBytes);
    QByteArray answer = downloadAnswer(record(26, 3, 15, 14, 5, 9, 1, 2, 3));
    // N is overwritten at offset 4, while the record and checksum bytes stay as they were.
    answer.replace(4, 4, nBytes);
    TComPortCmd cmd;
    cmd.RecvText = BytesToHexText(answer);
    QVERIFY(!cmd.ParseDownload());
    QCOMPARE(cmd.RecCount, 0);
    QVERIFY(cmd.RecvText.isEmpty());
    // Even a caller that forgets the check cannot make the decoder read past the answer.
    cmd.RecCount = 65535;
    cmd.DecodeRecords(2);
    // Only one record is actually present, so only one sample comes out.
    QCOMPARE(cmd.DownData.Values.size(), 1);
    QCOMPARE(cmd.DownData.Count, 1);
}

void TestComPortBasic::malformedAnswers_randomInputNeverBreaksAParser()
{
    // A fixed seed keeps the random rounds reproducible.
    QRandomGenerator rng(20260315);
    // Random bytes, half of them with a correct header, some with a consistent N.
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 119 bytes.
        QByteArray b(int(rng.bounded(120)), Qt::Uninitialized);
        for (char &c : b)
            c = char(rng.bounded(256));
        // Odd rounds get the AB CD marker.
        if (round % 2 && b.size() >= 2) {
            b[0] = char(0xAB);
            b[1] = char(0xCD);
        }
        // Rounds with a remainder of 1 mod 4, a quarter of all rounds and all of them with the
        // marker, get N equal to the real byte count after the header, so the length check passes
        // and the checksum check is reached.
        if (round % 4 == 1 && b.size() >= 8) {
            const uint32_t n = uint32_t(b.size() - 8);
            for (int i = 0; i < 4; ++i)
                b[4 + i] = char((n >> (8 * i)) & 0xFF);
        }
        checkAllParsersSurvive(BytesToHexText(b));
        if (QTest::currentTestFailed())
            return;
    }
    // Text that is not in byte form at all: odd items, double blanks, other characters.
    const QStringList pieces = {"AB", "CD", "00", "FF", "0",  "FFFFFFFFF", "x",        "",
                                " ",  "\t", "-1", "é",  "中", "0C",        "7FFFFFFF", "80000000"};
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int n = int(rng.bounded(60));
        for (int i = 0; i < n; ++i) {
            if (i)
                text += QLatin1Char(' ');
            text += pieces.at(int(rng.bounded(pieces.size())));
        }
        // Every third round starts with a valid marker.
        if (round % 3 == 0)
            text.prepend(QStringLiteral("AB CD "));
        checkAllParsersSurvive(text);
        if (QTest::currentTestFailed())
            return;
    }
    // Hand-made text announcing records it does not hold in byte form.
    checkAllParsersSurvive(QStringLiteral("AB CD 0 0 FFFFFFFF 0 0 0 1 2"));
    // N = 0E (14) matches the 14 hand-made items after the header, one record and a checksum of 0
    // 0.
    checkAllParsersSurvive(QStringLiteral("AB CD 0 0 0E 0 0 0 1A 3 F E 5 9 2 FF F4 1 94 27 0 0"));
}

// QTEST_GUILESS_MAIN provides a main() with a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp; the slots defined below it still belong to that
// class.
QTEST_GUILESS_MAIN(TestComPortBasic)
#include "tst_comportbasic.moc"

// ---------------------------------------------------------------------------------------------
// whole answers

void TestComPortBasic::completeAnswer_wholeAndCheckedOnly_data()
{
    QTest::addColumn<int>("cmdType");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("complete");
    // LEN 0x12 = 18 fits this frame: 4 + 15 + 2 = 21 bytes, and 21 - 3 = 18.
    const QByteArray hs = withCrc(hexBytes("AB CD 12 51 4B 56 36 31 35 00 00 00 00 00 02 06 15 A0 01"));
    const QByteArray ack = withCrc(hexBytes("AB CD 04 18 00"));
    const QByteArray one = record(26, 3, 15, 14, 5, 9, -254, 500, 10132);
    QTest::newRow("handshake") << Kv615CmdType::Handshake << hs << true;
    // One byte missing or one byte extra both count as incomplete: the answer must have exactly
    // the announced length.
    QTest::newRow("handshake without its last byte") << Kv615CmdType::Handshake << hs.chopped(1) << false;
    QTest::newRow("handshake and one byte more") << Kv615CmdType::Handshake << hs + hexBytes("00") << false;
    QTest::newRow("information") << Kv615CmdType::ReadInfo << withCrc(infoBody()) << true;
    QTest::newRow("information as a handshake-sized frame")
        << Kv615CmdType::ReadInfo << hs << false; // too short for the information layout
    QTest::newRow("current values") << Kv615CmdType::ReadCurrent << withCrc(currentBody()) << true;
    QTest::newRow("acknowledgement") << Kv615CmdType::DeleteRecords << ack << true;
    QTest::newRow("acknowledgement refused")
        << Kv615CmdType::DeleteRecords << withCrc(hexBytes("AB CD 04 18 01")) << false;
    // IsComplete checks the acknowledgement's CRC, although ParseAck does not.
    QTest::newRow("acknowledgement, CRC off")
        << Kv615CmdType::WriteUserOffset << hexBytes("AB CD 04 16 00 00 00") << false;
    QTest::newRow("download") << Kv615CmdType::Download << downloadAnswer(one + one) << true;
    QTest::newRow("empty logger") << Kv615CmdType::Download << downloadAnswer(QByteArray()) << true;
    // As in ParseDownload, an empty logger is complete whatever its two checksum bytes are.
    QTest::newRow("empty logger, any checksum")
        << Kv615CmdType::Download << hexBytes("AB CD 00 00 02 00 00 00 00 00") << true;
    QTest::newRow("empty logger without its last byte")
        << Kv615CmdType::Download << hexBytes("AB CD 00 00 02 00 00 00 7A") << false;
    QTest::newRow("N=3 after the header")
        << Kv615CmdType::Download << hexBytes("AB CD 00 00 03 00 00 00 7A 01 00") << false;
    QTest::newRow("download without its last byte")
        << Kv615CmdType::Download << downloadAnswer(one).chopped(1) << false;
    QTest::newRow("download, N not 12 R + 2")
        << Kv615CmdType::Download << downloadAnswer(one + hexBytes("00")) << false;
    QTest::newRow("download of 65536 records")
        << Kv615CmdType::Download << downloadAnswer(QByteArray(12 * 65536, '\x01')) << false;
    // With no request pending, no answer is complete.
    QTest::newRow("no request") << Kv615CmdType::None << ack << false;
}

void TestComPortBasic::completeAnswer_wholeAndCheckedOnly()
{
    QFETCH(int, cmdType);
    QFETCH(QByteArray, answer);
    QFETCH(bool, complete);
    // IsComplete judges raw bytes against the pending command type.
    QCOMPARE(Kv615Answer::IsComplete(cmdType, answer), complete);
}

// The early judgement must never take an answer the parser would refuse after the silence: over
// good answers of every kind, every prefix and every single-byte change of them.
void TestComPortBasic::completeAnswer_isAlwaysAcceptedByItsParser()
{
    using Parser = bool (TComPortCmd::*)();
    const QByteArray one = record(26, 3, 15, 14, 5, 9, -254, 500, 10132);
    // Each case pairs a command type with the parser that will read its answer.
    const struct
    {
        int CmdType;
        Parser Parse;
        QByteArray Answer;
    } cases[] = {
        {Kv615CmdType::Handshake, &TComPortCmd::ParseHandshake,
         withCrc(hexBytes("AB CD 12 51 4B 56 36 31 35 00 00 00 00 00 02 06 15 A0 01"))},
        {Kv615CmdType::ReadInfo, &TComPortCmd::ParseInfo, withCrc(infoBody())},
        {Kv615CmdType::ReadCurrent, &TComPortCmd::ParseCurrent, withCrc(currentBody())},
        {Kv615CmdType::SyncTime, &TComPortCmd::ParseAck, withCrc(hexBytes("AB CD 04 12 00"))},
        {Kv615CmdType::Download, &TComPortCmd::ParseDownload, downloadAnswer(one + one)},
        {Kv615CmdType::Download, &TComPortCmd::ParseDownload, downloadAnswer(QByteArray())},
    };
    int complete = 0;
    for (const auto &c : cases) {
        QList<QByteArray> variants;
        // n runs up to the full size, so the empty prefix and the whole answer are both included.
        for (qsizetype n = 0; n <= c.Answer.size(); ++n)
            variants << c.Answer.left(n);
        for (qsizetype i = 0; i < c.Answer.size(); ++i) {
            // Three masks for each byte: the lowest bit, the top bit and all eight bits.
            for (int x : {0x01, 0x80, 0xFF}) {
                QByteArray v = c.Answer;
                v[i] = char(v[i] ^ x);
                variants << v;
            }
        }
        for (const QByteArray &v : std::as_const(variants)) {
            // Only variants that IsComplete accepts are checked; the rule runs one way, and the
            // parser may accept more.
            if (!Kv615Answer::IsComplete(c.CmdType, v))
                continue;
            ++complete;
            TComPortCmd cmd;
            cmd.RecvText = BytesToHexText(v);
            QVERIFY2((cmd.*c.Parse)(), qPrintable(BytesToHexText(v)));
        }
    }
    // At least the six unchanged answers must count as complete, so the test cannot pass with an
    // IsComplete that always returns false.
    QVERIFY(complete >= int(std::size(cases))); // the whole good answers at least
}
