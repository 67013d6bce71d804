// Wire-text helpers, CRC, fixed-width text, the "#0.0" rule and the date-time form.
#include "uKV615Types.h"
#include "uSysFunc.h"
#include "uVersion.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTest>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Gives the raw bit pattern of a double. Tests compare these patterns so that 0.0 and -0.0 count
// as different and a difference in the last bit fails; QCOMPARE on doubles would allow a small
// tolerance.
uint64_t bits(double v)
{
    return std::bit_cast<uint64_t>(v);
}

// Builds a byte array from int literals; char(v) keeps the low 8 bits, so 0xFF is stored as the
// byte FF whatever the signedness of char.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

} // namespace

// Qt Test runs each private slot as a separate test. A slot named X_data fills a table for slot X,
// which reads one row at a time with QFETCH, so each pair must keep the same column names and
// types.
class TestSysFunc : public QObject
{
    Q_OBJECT

private slots:
    void bytesToHexText_givesTwoUpperDigitsPerByte_data();
    void bytesToHexText_givesTwoUpperDigitsPerByte();
    void bytesToHexText_everyByteValue();
    void bytesToHexText_byteStringAbove255GivesMoreDigits();

    void hexReadings_data();
    void hexReadings();

    void byteToHex_data();
    void byteToHex();

    void crc16_checkValues_data();
    void crc16_checkValues();
    void hexTextCrc_data();
    void hexTextCrc();

    void fixedWidthText_data();
    void fixedWidthText();

    void intReductions_data();
    void intReductions();

    void fileVersion_missingFileGivesZeros();

    void formatOneDecimal_roundsDecimalFormHalfAway_data();
    void formatOneDecimal_roundsDecimalFormHalfAway();
    void formatPrintf61_rightAlignsToSix_data();
    void formatPrintf61_rightAlignsToSix();
    void roundViaOneDecimal_readsTheTextBack_data();
    void roundViaOneDecimal_readsTheTextBack();
    void formatDecimals_roundsAtAnyPlace_data();
    void formatDecimals_roundsAtAnyPlace();
    void formatOneDecimalTo_quickPathAgreesWithDigitRule();
    void roundViaOneDecimal_quickPathAgreesWithText();

    void textToNumber_data();
    void textToNumber();

    void encodeDateTime_knownDays_data();
    void encodeDateTime_knownDays();
    void encodeDateTime_isWholeDaysPlusSeparateFraction();
    void encodeDateTime_rejectsImpossible_data();
    void encodeDateTime_rejectsImpossible();
    void dateTime_roundTrip_data();
    void dateTime_roundTrip();
    void decodeDateTime_roundsToMilliseconds();
    void formatDateTimeText_data();
    void formatDateTimeText();
    void qDateTimeConversion_roundTrip();
};

// ---- wire text

void TestSysFunc::bytesToHexText_givesTwoUpperDigitsPerByte_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    // Empty input must give an empty text, with no stray blank.
    QTest::newRow("empty input gives empty text") << QByteArray() << QString();
    QTest::newRow("one byte has no blank") << bytes({0x0A}) << QStringLiteral("0A");
    QTest::newRow("zero, ten and 255") << bytes({0x00, 0x0A, 0xFF}) << QStringLiteral("00 0A FF");
    QTest::newRow("a request frame") << bytes({0xAB, 0xCD, 0x03, 0x51, 0x70, 0xF3})
                                     << QStringLiteral("AB CD 03 51 70 F3");
}

void TestSysFunc::bytesToHexText_givesTwoUpperDigitsPerByte()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    // The same rows go through both overloads, the QByteArray one and the QString one, so they
    // must agree for every byte value.
    QCOMPARE(BytesToHexText(input), expected);
    // The byte-string form (Latin-1 characters) gives the same text.
    QCOMPARE(BytesToHexText(QString::fromLatin1(input)), expected);
}

void TestSysFunc::bytesToHexText_everyByteValue()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString text = BytesToHexText(all);
    // Two digits for each of the 256 bytes, plus one blank between neighbours and none after the
    // last: 256 * 3 - 1 = 767.
    QCOMPARE(text.size(), 256 * 3 - 1);
    const QStringList items = text.split(QLatin1Char(' '));
    QCOMPARE(items.size(), 256);
    // The reference is the Qt base-16 text padded to two digits and upper-cased; i = 10 gives "0A"
    // and i = 255 gives "FF".
    for (int i = 0; i < 256; ++i)
        QCOMPARE(items.at(i), QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper());
}

void TestSysFunc::bytesToHexText_byteStringAbove255GivesMoreDigits()
{
    // A user-name character outside Latin-1 keeps all its digits.
    QCOMPARE(BytesToHexText(QString(QChar(0x4E2D)) + QLatin1Char('A')), QStringLiteral("4E2D 41"));
    // A character code of 0x100 gives "100": at least two digits, but the code is not cut down to
    // its low byte.
    QCOMPARE(BytesToHexText(QString(QChar(0x100))), QStringLiteral("100"));
}

void TestSysFunc::hexReadings_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<int>("plain");
    QTest::addColumn<int>("signedFlag");
    QTest::addColumn<int>("shortInt");
    QTest::addColumn<int>("smallInt");
    // Columns: HexToInt plain, HexToInt with the signed flag, HexToShortInt and HexToSmallInt. The
    // rows show the signed flag treating values up to FF as 8-bit and values up to FFFF as 16-bit:
    // 80 gives -128 and FF9C gives -100, while 10000 stays 65536. HexToShortInt changes only the
    // 8-bit range, so FF9C stays 65436. HexToSmallInt changes only the 16-bit range, so FF stays
    // 255 and 8000 gives -32768.
    QTest::newRow("80 is -128 as a byte") << "80" << 128 << -128 << -128 << 128;
    QTest::newRow("7F stays 127") << "7F" << 127 << 127 << 127 << 127;
    QTest::newRow("FF is -1 as a byte") << "FF" << 255 << -1 << -1 << 255;
    QTest::newRow("lower case reads the same") << "00ff" << 255 << -1 << -1 << 255;
    QTest::newRow("FF9C is -100 as 16 bits") << "FF9C" << 65436 << -100 << 65436 << -100;
    QTest::newRow("0100 is 256") << "0100" << 256 << 256 << 256 << 256;
    QTest::newRow("8000 is -32768 as 16 bits") << "8000" << 32768 << -32768 << 32768 << -32768;
    QTest::newRow("above 16 bits stays") << "10000" << 65536 << 65536 << 65536 << 65536;
    QTest::newRow("largest 32-bit") << "7FFFFFFF" << 2147483647 << 2147483647 << 2147483647 << 2147483647;
    // Empty text and text that is not hex both give 0 in every column, with no error.
    QTest::newRow("empty text is 0") << "" << 0 << 0 << 0 << 0;
    QTest::newRow("not hex is 0") << "G1" << 0 << 0 << 0 << 0;
}

void TestSysFunc::hexReadings()
{
    QFETCH(QString, hex);
    QFETCH(int, plain);
    QFETCH(int, signedFlag);
    QFETCH(int, shortInt);
    QFETCH(int, smallInt);
    QCOMPARE(HexToInt(hex), plain);
    QCOMPARE(HexToInt(hex, true), signedFlag);
    QCOMPARE(HexToShortInt(hex), shortInt);
    QCOMPARE(HexToSmallInt(hex), smallInt);
}

void TestSysFunc::byteToHex_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");
    // Negative values give their low byte in two's complement: -60 is 256 - 60 = 196 = C4, and
    // -256 leaves 00. Non-negative values keep all their digits, padded to at least two.
    QTest::newRow("-1 is FF") << -1 << "FF";
    QTest::newRow("0 is 00") << 0 << "00";
    QTest::newRow("1 has a leading zero") << 1 << "01";
    QTest::newRow("60 is 3C") << 60 << "3C";
    QTest::newRow("-60 is C4") << -60 << "C4";
    QTest::newRow("-128 is 80") << -128 << "80";
    QTest::newRow("255 is FF") << 255 << "FF";
    QTest::newRow("300 keeps three digits") << 300 << "12C";
    QTest::newRow("-256 keeps the low byte") << -256 << "00";
}

void TestSysFunc::byteToHex()
{
    QFETCH(int, value);
    QFETCH(QString, expected);
    QCOMPARE(ByteToHex(value), expected);
}

void TestSysFunc::crc16_checkValues_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("expected");
    // The frame in the hex-text rows, AB CD 03 51 70 F3, ends with this CRC F370 written low byte
    // first.
    QTest::newRow("handshake head") << bytes({0xAB, 0xCD, 0x03, 0x51}) << 0xF370;
    QTest::newRow("read-info head") << bytes({0xAB, 0xCD, 0x03, 0x11}) << 0x0371;
    QTest::newRow("published check value 123456789") << QByteArray("123456789") << 0x4B37;
    // With no bytes the loop never runs, so the result is the start value FFFF.
    QTest::newRow("no bytes is the initial value") << QByteArray() << 0xFFFF;
}

void TestSysFunc::crc16_checkValues()
{
    QFETCH(QByteArray, input);
    QFETCH(int, expected);
    // Crc16 takes unsigned bytes, so the array's char data is reinterpreted as uint8_t. The 16-bit
    // result is widened to int so it compares with the int column.
    QCOMPARE(int(Crc16(reinterpret_cast<const uint8_t *>(input.constData()), int(input.size()))), expected);
}

void TestSysFunc::hexTextCrc_data()
{
    QTest::addColumn<QString>("compact");
    QTest::addColumn<QString>("expected");
    // HexTextCrc reads the compact text two digits at a time as bytes. It returns the CRC as four
    // upper-case digits, keeping leading zeros, as in 0371.
    QTest::newRow("ABCD0351") << "ABCD0351"
                              << "F370";
    QTest::newRow("leading zero kept") << "ABCD0311"
                                       << "0371";
    QTest::newRow("lower case digits") << "abcd0351"
                                       << "F370";
    QTest::newRow("empty text is FFFF") << ""
                                        << "FFFF";
    // Reading stops at the first pair that is not hex: the trailing ZZ12 is ignored, so the result
    // equals the CRC of ABCD0351.
    QTest::newRow("stops at the first non-hex pair") << "ABCD0351ZZ12"
                                                     << "F370";
    // Nine digits hold four whole bytes; the odd last digit is dropped rather than read as 05.
    QTest::newRow("a lone last digit is not a byte") << "ABCD03515"
                                                     << "F370";
}

void TestSysFunc::hexTextCrc()
{
    QFETCH(QString, compact);
    QFETCH(QString, expected);
    QCOMPARE(HexTextCrc(compact), expected);
}

void TestSysFunc::fixedWidthText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");
    // Short text is padded on the right with blanks and long text is cut on the right; the result
    // always has exactly the given width.
    QTest::newRow("short text padded with blanks") << "ABC" << 5 << "ABC  ";
    QTest::newRow("long text cut") << "ABCDEFGHIJKL" << 10 << "ABCDEFGHIJ";
    QTest::newRow("exact width unchanged") << "ABCDEFGHIJ" << 10 << "ABCDEFGHIJ";
    QTest::newRow("empty text all blanks") << "" << 3 << "   ";
    QTest::newRow("inner blanks kept") << " A B" << 6 << " A B  ";
}

void TestSysFunc::fixedWidthText()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(FixedWidthText(text, width), expected);
}

void TestSysFunc::intReductions_data()
{
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("sum");
    // An empty list gives 0 for max, min and sum alike, not an extreme sentinel value.
    QTest::newRow("empty array gives 0") << QList<int>() << 0 << 0 << 0;
    QTest::newRow("one negative value") << QList<int>{-4} << -4 << -4 << -4;
    // Sum 3 - 7 + 5 = 1.
    QTest::newRow("mixed signs") << QList<int>{3, -7, 5} << 5 << -7 << 1;
}

void TestSysFunc::intReductions()
{
    QFETCH(QList<int>, values);
    QFETCH(int, max);
    QFETCH(int, min);
    QFETCH(int, sum);
    QCOMPARE(MaxOfInts(values), max);
    QCOMPARE(MinOfInts(values), min);
    QCOMPARE(SumOfInts(values), sum);
}

void TestSysFunc::fileVersion_missingFileGivesZeros()
{
    // A version is four integers; all zeros marks a file whose version could not be read.
    const std::array<int, 4> none{0, 0, 0, 0};
    // A path that does not exist must give zeros rather than an error.
    QCOMPARE(GetFileVersion(QStringLiteral("/nonexistent/KV615ABC")), none);
    const std::array<int, 4> own = GetFileVersion(QCoreApplication::applicationFilePath());
    // The running test program itself is required to report a non-zero version.
    QVERIFY(own != none);
    // With no argument, GetFileVersion reads the running program, so it must match the explicit
    // path.
    QCOMPARE(GetFileVersion(), own);
}

// ---- "#0.0"

void TestSysFunc::formatOneDecimal_roundsDecimalFormHalfAway_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    // printf rounds the binary value and gives 0.1, -5.2, 23.4, 0.2, 1.4 and 9.9 for these.
    QTest::newRow("0.15 rounds up") << 0.15 << "0.2";
    QTest::newRow("-5.25 rounds away from zero") << -5.25 << "-5.3";
    QTest::newRow("23.45 rounds up") << 23.45 << "23.5";
    QTest::newRow("exact half 0.25 rounds up") << 0.25 << "0.3";
    QTest::newRow("1.45 rounds up") << 1.45 << "1.5";
    QTest::newRow("9.95 carries into a new digit") << 9.95 << "10.0";
    QTest::newRow("1.44 rounds down") << 1.44 << "1.4";
    // -0.04 rounds to zero, and a zero result is printed without a sign.
    QTest::newRow("-0.04 has no minus sign") << -0.04 << "0.0";
    // -0.05 is a half, so it rounds away from zero to -0.1.
    QTest::newRow("-0.05 rounds to -0.1") << -0.05 << "-0.1";
    QTest::newRow("negative zero") << -0.0 << "0.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("whole number gets .0") << 42.0 << "42.0";
    QTest::newRow("-99.95 carries too") << -99.95 << "-100.0";
    QTest::newRow("tiny value") << 1e-300 << "0.0";
    QTest::newRow("a third") << 1.0 / 3 << "0.3";
    QTest::newRow("1e15") << 1e15 << "1000000000000000.0";
    // Only 15 significant digits are read: 123456789012345|678 rounds up to 123456789012346, and
    // the remaining places become zeros.
    QTest::newRow("only 15 digits count") << 123456789012345678.0 << "123456789012346000.0";
    QTest::newRow("1e20") << 1e20 << "100000000000000000000.0";
    QTest::newRow("-1e20") << -1e20 << "-100000000000000000000.0";
    QTest::newRow("large with a tenth") << 123456789.26 << "123456789.3";
}

void TestSysFunc::formatOneDecimal_roundsDecimalFormHalfAway()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    // All three forms must give the same text: the QString one, the buffer form returning its
    // length, and the general decimals routine with one place.
    QCOMPARE(FormatOneDecimal(value), expected);
    // FixedTextCapacity must hold the longest text, such as the 21 integer digits plus sign of
    // -1e20.
    char buf[FixedTextCapacity];
    const int n = FormatOneDecimalTo(value, buf);
    QCOMPARE(QString::fromLatin1(buf, n), expected);
    const int m = FormatDecimalsTo(value, 1, buf);
    QCOMPARE(QString::fromLatin1(buf, m), expected);
}

void TestSysFunc::formatPrintf61_rightAlignsToSix_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    // FormatPrintf61 applies the same decimal rounding and then pads on the left to six
    // characters: "-5.3" gets two blanks.
    QTest::newRow("short value padded") << -5.25 << "  -5.3";
    QTest::newRow("six characters exactly") << 1013.25 << "1013.3";
    // Text longer than six characters is kept whole, never cut.
    QTest::newRow("wider than six kept") << 123456.0 << "123456.0";
}

void TestSysFunc::formatPrintf61_rightAlignsToSix()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(FormatPrintf61(value), expected);
}

void TestSysFunc::roundViaOneDecimal_readsTheTextBack_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    // RoundViaOneDecimal returns the double read back from the "#0.0" text, so 0.15 gives exactly
    // the double nearest 0.2.
    QTest::newRow("0.15 gives the double 0.2") << 0.15 << 0.2;
    QTest::newRow("-13.72 gives -13.7") << -13.72 << -13.7;
    QTest::newRow("22.46 gives 22.5") << 22.46 << 22.5;
    // The text "0.0" reads back as positive zero, which the bit comparison tells apart from -0.0.
    QTest::newRow("-0.04 gives positive zero") << -0.04 << 0.0;
}

void TestSysFunc::roundViaOneDecimal_readsTheTextBack()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    const double got = RoundViaOneDecimal(value);
    QCOMPARE(bits(got), bits(expected));
}

void TestSysFunc::formatDecimals_roundsAtAnyPlace_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    // With zero decimals no point is written, and 2.5 rounds half away to 3.
    QTest::newRow("no decimals, no point") << 2.5 << 0 << "3";
    QTest::newRow("no decimals, negative half away") << -0.5 << 0 << "-1";
    // -0.004 rounds to 0.00 at two places, and a zero result carries no minus sign.
    QTest::newRow("below half a unit is an unsigned zero") << -0.004 << 2 << "0.00";
    // The binary value of 1.005 is just below 1.005, but its 15-digit decimal form is 1.005, which
    // rounds up to 1.01.
    QTest::newRow("1.005 rounds up in its decimal form") << 1.005 << 2 << "1.01";
    // 999.9995 at three places carries through every digit: 1000.000, one integer digit longer.
    QTest::newRow("carry into a new digit") << 999.9995 << 3 << "1000.000";
    QTest::newRow("tiny value at the finest place") << 1e-300 << 18 << "0.000000000000000000";
    // Places beyond the 15 significant digits are filled with zeros, not with the binary expansion
    // of 0.1.
    QTest::newRow("digits past the fifteenth are zeros") << 0.1 << 18 << "0.100000000000000000";
    // The decimals argument is clamped to the range 0 to 18, so 30 gives 18 places.
    QTest::newRow("more than 18 decimals clamps") << 0.25 << 30 << "0.250000000000000000";
    QTest::newRow("negative decimals clamp to none") << 7.5 << -2 << "8";
    // A value that is not finite is formatted as zero with the requested places.
    QTest::newRow("not finite counts as zero") << std::numeric_limits<double>::infinity() << 2 << "0.00";
}

void TestSysFunc::formatDecimals_roundsAtAnyPlace()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    char buf[FixedTextCapacity];
    const int n = FormatDecimalsTo(value, decimals, buf);
    QCOMPARE(QString::fromLatin1(buf, n), expected);
    // The buffer is NUL-terminated at the returned length, so strlen must equal n.
    QCOMPARE(int(std::strlen(buf)), n);
}

void TestSysFunc::formatOneDecimalTo_quickPathAgreesWithDigitRule()
{
    // The quick path must give the shared rule's text for every value; values near a half tenth
    // and decoder-made values are the ones that matter.
    QList<double> values = {0.0,
                            -0.0,
                            0.05,
                            0.15,
                            -5.25,
                            23.45,
                            11.45,
                            999.95,
                            -0.04,
                            1013.25,
                            -12.35,
                            0.95,
                            9.95,
                            99.95,
                            1e7 + 0.05,
                            99999999.95,
                            1e8,
                            1e300,
                            -1e-300,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    // raw * 0.1 gives 110001 products from -4000.0 to 7000.0. They are values a decoder makes, and
    // most lie just off the exact tenth.
    for (int raw = -40000; raw <= 70000; ++raw)
        values.append(raw * 0.1);
    for (int k = -20000; k <= 20000; ++k) {
        // k / 20 hits every multiple of 0.05, which is every half tenth from -1000 to 1000. The
        // nextafter calls add the doubles one step below and one and two steps above it, the
        // places where a rounding rule could disagree.
        const double half = k / 20.0;
        values << half << std::nextafter(half, 1e9) << std::nextafter(half, -1e9)
               << std::nextafter(std::nextafter(half, 1e9), 1e9);
    }
    // A fixed seed keeps the values the same on every run. bounded(-3, 10) gives exponents -3 to
    // 9, so the magnitudes run up to half of 10^9.
    QRandomGenerator rng(615);
    for (int i = 0; i < 200000; ++i)
        values.append((rng.generateDouble() - 0.5) * std::pow(10.0, rng.bounded(-3, 10)));
    char a[FixedTextCapacity], b[FixedTextCapacity];
    for (const double v : values) {
        const int na = FormatOneDecimalTo(v, a);
        const int nb = FormatDecimalsTo(v, 1, b);
        // The texts are compared byte for byte. On failure the value is printed with 17
        // significant digits so the exact double can be recreated.
        if (QByteArray(a, na) != QByteArray(b, nb))
            QFAIL(qPrintable(QStringLiteral("%1: %2 vs %3").arg(v, 0, 'g', 17).arg(a, b)));
    }
}

void TestSysFunc::roundViaOneDecimal_quickPathAgreesWithText()
{
    QList<double> values = {0.0,
                            -0.0,
                            0.05,
                            -0.05,
                            0.15,
                            -5.25,
                            23.45,
                            9.95,
                            -99.95,
                            0.25,
                            1e-300,
                            -1e-300,
                            999999.95,
                            1e6,
                            -1e6 + 0.05,
                            1e15,
                            1e20,
                            -1e300,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::nan("")};
    // Values right at a rounding boundary, computed two ways so both neighbours of the half occur.
    for (int k = -100000; k <= 100000; ++k) {
        // k / 10 + 0.05 picks up rounding in the addition, while (2k + 1) / 20 is one correctly
        // rounded division. The two can differ by an ulp around the same half tenth.
        values.append(k / 10.0 + 0.05);
        values.append((2.0 * k + 1) / 20.0);
    }
    QRandomGenerator rng(42);
    for (int i = 0; i < 100000; ++i) {
        // Spans of ±10,000 and ±10,000,000, matching the sizes of decoded readings.
        values.append((rng.generateDouble() - 0.5) * 2e4);
        values.append((rng.generateDouble() - 0.5) * 2e7);
    }
    // Random 64-bit patterns read as doubles take in NaNs, infinities, subnormals and extreme
    // exponents.
    for (int i = 0; i < 10000; ++i)
        values.append(std::bit_cast<double>(rng.generate64()));
    // The quick path reaches up to 1e8: values across that whole range, and at its edge.
    QRandomGenerator wide(615);
    for (int i = 0; i < 100000; ++i)
        values.append((wide.generateDouble() - 0.5) * 2e8);
    // Values either side of 1e8 test the edge of the quick path.
    values << 99999999.95 << -99999999.95 << 1e8 << std::nextafter(1e8, 0.0) << 1e7 + 0.05;
    // The reference: the "#0.0" text of the digit-by-digit rule, read back.
    auto viaText = [](double v) {
        char buf[FixedTextCapacity];
        FormatDecimalsTo(v, 1, buf);
        // strtod reads the text back into the double the reference expects; the return value of
        // FormatDecimalsTo is not needed because the buffer is NUL-terminated.
        return std::strtod(buf, nullptr);
    };
    for (double v : values) {
        // Results are compared by bit pattern, so a -0.0 against a 0.0, or a last-bit difference,
        // counts as a failure.
        if (bits(RoundViaOneDecimal(v)) != bits(viaText(v)))
            QFAIL(qPrintable(QStringLiteral("%1 rounds to %2, the text rule gives %3")
                                 .arg(v, 0, 'g', 17)
                                 .arg(RoundViaOneDecimal(v), 0, 'g', 17)
                                 .arg(viaText(v), 0, 'g', 17)));
    }
}

void TestSysFunc::textToNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("asFloat");
    QTest::addColumn<bool>("floatOk");
    QTest::addColumn<int>("asInt"); // default 5
    QTest::addColumn<bool>("intOk");
    // The int column uses 5 as the default, so a 5 with intOk false means the default came back.
    QTest::newRow("letters") << "abc" << 0.0 << false << 5 << false;
    QTest::newRow("empty") << "" << 0.0 << false << 5 << false;
    QTest::newRow("integer") << "3600" << 3600.0 << true << 3600 << true;
    QTest::newRow("negative integer") << "-12" << -12.0 << true << -12 << true;
    QTest::newRow("blanks around") << " 25 " << 25.0 << true << 25 << true;
    // "1.5" reads as a float, but the integer reader rejects it and returns the default 5.
    QTest::newRow("decimal is not an integer") << "1.5" << 1.5 << true << 5 << false;
    // Infinity text is rejected by the float reader, which then returns 0.0.
    QTest::newRow("infinity is not a number") << "inf" << 0.0 << false << 5 << false;
}

void TestSysFunc::textToNumber()
{
    QFETCH(QString, text);
    QFETCH(double, asFloat);
    QFETCH(bool, floatOk);
    QFETCH(int, asInt);
    QFETCH(bool, intOk);
    // ok starts as the opposite of the expected flag, so the test proves the function writes ok on
    // success and on failure alike.
    bool ok = !floatOk;
    QCOMPARE(TextToFloatOrZero(text, &ok), asFloat);
    QCOMPARE(ok, floatOk);
    ok = !intOk;
    QCOMPARE(TextToIntOrDefault(text, 5, &ok), asInt);
    QCOMPARE(ok, intOk);
}

// ---- date-time

void TestSysFunc::encodeDateTime_knownDays_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<double>("expected");
    // The value counts days from 1899-12-30, so 1900-01-01 is day 2.
    QTest::newRow("the zero date") << 1899 << 12 << 30 << 0.0;
    QTest::newRow("1900-01-01") << 1900 << 1 << 1 << 2.0;
    // 1900 is not a leap year: 2 + 31 January days + 28 February days = 61.
    QTest::newRow("1900-03-01 (1900 is no leap year)") << 1900 << 3 << 1 << 61.0;
    QTest::newRow("2000-01-01") << 2000 << 1 << 1 << 36526.0;
    QTest::newRow("2026-03-15") << 2026 << 3 << 15 << 46096.0;
    QTest::newRow("9999-12-31") << 9999 << 12 << 31 << 2958465.0;
    // Dates before the zero date give negative day counts.
    QTest::newRow("0001-01-01") << 1 << 1 << 1 << -693593.0;
}

void TestSysFunc::encodeDateTime_knownDays()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(double, expected);
    // With a time of 00:00:00 the result must be the whole day number exactly.
    QCOMPARE(bits(EncodeDateTime(year, month, day, 0, 0, 0)), bits(expected));
}

void TestSysFunc::encodeDateTime_isWholeDaysPlusSeparateFraction()
{
    // Other copies of the program store day + (ms of day / 86,400,000); a form such as
    // (day * 86,400,000 + ms) / 86,400,000 differs in the last bit for many times.
    for (int s = 0; s < 86400; ++s) {
        // Splits the second of the day into hours, minutes and seconds: s = 3725 gives 1, 2, 5.
        const int h = s / 3600, m = s / 60 % 60, sec = s % 60;
        // 46096 is 2026-03-15 from the known-days table; the fraction is the day's milliseconds
        // divided once by 86,400,000.
        const double expected = 46096.0 + double(h * 3600000 + m * 60000 + sec * 1000) / 86400000.0;
        const double got = EncodeDateTime(2026, 3, 15, h, m, sec);
        if (bits(got) != bits(expected))
            QFAIL(qPrintable(QStringLiteral("second %1 of the day differs").arg(s)));
    }
    // With milliseconds as well.
    QCOMPARE(bits(EncodeDateTime(2000, 2, 29, 23, 59, 59, 999)),
             bits(36585.0 + double(23 * 3600000 + 59 * 60000 + 59 * 1000 + 999) / 86400000.0));
    // Before the zero date the fraction counts away from zero: 1899-12-29 12:00 is -1.5.
    QCOMPARE(EncodeDateTime(1899, 12, 29, 12, 0, 0), -1.5);
}

void TestSysFunc::encodeDateTime_rejectsImpossible_data()
{
    // Column order is year, month, day, hour, minute, second, millisecond.
    QTest::addColumn<QList<int>>("parts"); // y m d h n s ms
    QTest::addColumn<bool>("valid");
    QTest::newRow("29 February of a leap year") << QList<int>{2024, 2, 29, 0, 0, 0, 0} << true;
    QTest::newRow("29 February otherwise") << QList<int>{2023, 2, 29, 0, 0, 0, 0} << false;
    // 2100 is divisible by 100 but not by 400, so it has no 29 February.
    QTest::newRow("29 February 2100") << QList<int>{2100, 2, 29, 0, 0, 0, 0} << false;
    QTest::newRow("31 April") << QList<int>{2026, 4, 31, 0, 0, 0, 0} << false;
    QTest::newRow("month 13") << QList<int>{2026, 13, 1, 0, 0, 0, 0} << false;
    QTest::newRow("month 0") << QList<int>{2026, 0, 1, 0, 0, 0, 0} << false;
    QTest::newRow("day 0") << QList<int>{2026, 1, 0, 0, 0, 0, 0} << false;
    QTest::newRow("hour 24") << QList<int>{2026, 1, 1, 24, 0, 0, 0} << false;
    QTest::newRow("minute 60") << QList<int>{2026, 1, 1, 0, 60, 0, 0} << false;
    QTest::newRow("second 60") << QList<int>{2026, 1, 1, 0, 0, 60, 0} << false;
    QTest::newRow("millisecond 1000") << QList<int>{2026, 1, 1, 0, 0, 0, 1000} << false;
    // Only years 1 to 9999 are accepted.
    QTest::newRow("year 0") << QList<int>{0, 1, 1, 0, 0, 0, 0} << false;
    QTest::newRow("year 10000") << QList<int>{10000, 1, 1, 0, 0, 0, 0} << false;
}

void TestSysFunc::encodeDateTime_rejectsImpossible()
{
    QFETCH(QList<int>, parts);
    QFETCH(bool, valid);
    // out starts at 123 so the test shows a failed encode writes 0.
    double out = 123;
    QCOMPARE(TryEncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], out), valid);
    if (!valid) {
        QCOMPARE(out, 0.0);
        // EncodeDateTime gives 0.0, the zero date, for an impossible date instead of reporting an
        // error.
        QCOMPARE(EncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]), 0.0);
    }
}

void TestSysFunc::dateTime_roundTrip_data()
{
    QTest::addColumn<QList<int>>("parts");
    QTest::newRow("a sample time") << QList<int>{2026, 3, 15, 14, 5, 9, 0};
    QTest::newRow("last millisecond of a leap day") << QList<int>{2000, 2, 29, 23, 59, 59, 999};
    QTest::newRow("the zero date") << QList<int>{1899, 12, 30, 0, 0, 0, 0};
    // Encoded as -1.5: a negative day with a fraction that also counts away from zero must still
    // decode to 12:00.
    QTest::newRow("before the zero date") << QList<int>{1899, 12, 29, 12, 0, 0, 0};
    QTest::newRow("last representable") << QList<int>{9999, 12, 31, 23, 59, 59, 999};
    QTest::newRow("first representable") << QList<int>{1, 1, 1, 0, 0, 0, 0};
}

void TestSysFunc::dateTime_roundTrip()
{
    QFETCH(QList<int>, parts);
    const TDateTimeParts p =
        DecodeDateTime(EncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]));
    // All seven parts are compared at once as a list, so any one mismatch shows the whole date.
    QCOMPARE((QList<int>{p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MSec}), parts);
}

void TestSysFunc::decodeDateTime_roundsToMilliseconds()
{
    // 0.4 ms before midnight is midnight of the next day, not 23:59:59.999 of this one.
    const double almostMidnight = 46096.0 + (86400000.0 - 0.4) / 86400000.0;
    const TDateTimeParts p = DecodeDateTime(almostMidnight);
    QCOMPARE((QList<int>{p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MSec}),
             (QList<int>{2026, 3, 16, 0, 0, 0, 0}));
}

void TestSysFunc::formatDateTimeText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    // Four-digit year, then two-digit fields on a 24-hour clock.
    QTest::newRow("24-hour clock") << EncodeDateTime(2026, 3, 15, 14, 5, 9) << "2026-03-15 14:05:09";
    QTest::newRow("the zero date") << 0.0 << "1899-12-30 00:00:00";
    // Milliseconds are dropped, not rounded: 00:00:00.999 prints as 00:00:00.
    QTest::newRow("milliseconds not shown") << EncodeDateTime(2000, 1, 1, 0, 0, 0, 999) << "2000-01-01 00:00:00";
}

void TestSysFunc::formatDateTimeText()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(FormatDateTimeText(value), expected);
}

void TestSysFunc::qDateTimeConversion_roundTrip()
{
    // 250 ms checks that milliseconds survive the conversion both ways.
    const QDateTime dt(QDate(2026, 3, 15), QTime(14, 5, 9, 250));
    const double v = QDateTimeToDateTime(dt);
    // The conversion must match EncodeDateTime bit for bit.
    QCOMPARE(bits(v), bits(EncodeDateTime(2026, 3, 15, 14, 5, 9, 250)));
    // Converting back must give a QDateTime equal to the original, milliseconds included.
    QCOMPARE(DateTimeToQDateTime(v), dt);
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, which QCoreApplication::applicationFilePath in
// the file version test needs.
QTEST_GUILESS_MAIN(TestSysFunc)
#include "tst_sysfunc.moc"
#include "uVersion.h"
