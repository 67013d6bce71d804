// TQDDynamic: exact bytes of each kind, header and options, limits, refusals and in-place reading.
#include "AddressSpaceCap.h"
#include "uQDDynamic.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <functional>
#include <optional>

namespace {

// A value built for a row of a table, with its type.
struct TSample
{
    // Description that the encoder and decoder walk; its Size also fixes how many bytes the fresh
    // value gets before decoding back.
    TQDTypePtr Type;
    // Called once in the test body to build the value the row encodes, so the table stores a
    // recipe rather than a TQDValue.
    std::function<TQDValue()> Make;
};

// Turns hex text into bytes, ignoring spaces, which only group the bytes for reading: "0300 6100"
// gives 03 00 61 00.
QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Writes only the body through TQDDynamic::Write, with no header, into a memory buffer; WriteTo
// adds the 4-byte header in front of exactly these bytes.
QByteArray Encode(const TQDValue &value, const TQDType &type, uint8_t options)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TQDDynamic::Write(&buffer, value, type, options);
    return bytes;
}

// Accepts only so many bytes, like a full disk.
class TLimitedDevice : public QIODevice
{
public:
    // Opens itself write-only on construction, so it can be handed straight to a writer.
    explicit TLimitedDevice(qint64 capacity) : m_capacity(capacity) { open(QIODevice::WriteOnly); }
    QByteArray Written;

protected:
    // Reading is refused with -1; this device only receives.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // Takes no more than the capacity left: with capacity 3, a 4-byte write stores 3 and
        // returns 3. Once full, it returns 0. Either way the write is short, which the writer must
        // report as EWriteError.
        const qint64 n = std::min(size, m_capacity - Written.size());
        Written.append(data, n);
        return n;
    }

private:
    qint64 m_capacity;
};

// A pipe-like stream: it cannot tell how much is left.
class TSequentialDevice : public QIODevice
{
public:
    // Opens itself read-only on construction. Because it reports itself sequential, Qt gives it no
    // seeking, and size() only reports what is available.
    explicit TSequentialDevice(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 size) override
    {
        // Copies no more than what remains, so at the end it returns 0 and a reader sees a short
        // read.
        const qint64 n = std::min(size, m_data.size() - m_pos);
        std::memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

// 16 bytes: Id (i32) at 0, Name (8-bit string) at 4, Note (UTF-16) at 8, Codes (dynamic array of
// i16) at 12.
TQDTypePtr ItemType()
{
    // Only slots holding references are listed. The bytes between them, Id here, are copied raw,
    // as the row with 16 plain bytes shows.
    return QDRecord(16, {{4, QDLString()}, {8, QDUString()}, {12, QDDynArray(2)}});
}

// 24 bytes: Stamp (8 plain bytes), Items (dynamic array of items) at 8, Titles (two UTF-16
// strings) at 12, Tail (i32) at 20.
TQDTypePtr DocType()
{
    // Stamp and Tail are not listed, so they travel as raw bytes. The two titles fill bytes 12 to
    // 19 as one fixed array of two slots.
    return QDRecord(24, {{8, QDDynArray(16, ItemType())}, {12, QDArray(2, QDUString())}});
}

TQDValue SmallDoc()
{
    // 24 bytes, the Size of DocType, all zero until set.
    TQDValue v(24);
    for (int i = 0; i < 8; ++i)
        v.Data()[i] = char(i + 1);
    // Stored little-endian, so it ends the expected encoding as DD CC BB AA.
    qToLittleEndian<uint32_t>(0xAABBCCDD, v.Data() + 20);
    // Handle 0 stands for the value's own bytes. The call sets one 16-byte item in the slot at 8
    // and returns the handle of the new block, which later calls use to address the item's fields.
    const TQDValue::THandle items = v.SetArrayLength(0, 8, 1, 16);
    qToLittleEndian<int32_t>(7, v.Block(items).data());
    // Code page 936 is kept with the string, but without qdoCodePage only the prefix and the bytes
    // 61 62 are encoded.
    v.SetAnsiString(items, 4, "ab", 936);
    // The Codes slot sits inside the item, so its parent is the items block and not handle 0.
    const TQDValue::THandle codes = v.SetArrayLength(items, 12, 2, 2);
    qToLittleEndian<int16_t>(1, v.Block(codes).data());
    // -1 as an int16 is FFFF, the last two bytes of the item in the expected encoding.
    qToLittleEndian<int16_t>(-1, v.Block(codes).data() + 2);
    // Only the first title is set; the second stays an empty slot and encodes as 00000000.
    v.SetWideString(0, 12, QStringLiteral("x"));
    return v;
}

// Several items with every kind filled, empty and non-ASCII.
TQDValue RichDoc()
{
    TQDValue v(24);
    // Three items of 16 bytes each; item i starts at i * 16 in the items block.
    const TQDValue::THandle items = v.SetArrayLength(0, 8, 3, 16);
    for (int i = 0; i < 3; ++i) {
        const int at = i * 16;
        qToLittleEndian<int32_t>(100 + i, v.Block(items).data() + at);
        // Item 1 keeps an empty name, which must carry no code page even under qdoCodePage.
        if (i != 1)
            v.SetAnsiString(items, at + 4, QByteArray("name") + char('0' + i), uint16_t(1250 + i));
        // Item 2 gets an empty note. The others mix non-ASCII text with a character outside the
        // 16-bit range, which needs a surrogate pair in UTF-16 and four bytes in UTF-8.
        v.SetWideString(items, at + 8, i == 2 ? QString() : QStringLiteral("Grüße №%1 😀").arg(i));
        // Item i gets i codes (0, 1 and 2), so an empty dynamic array is nested inside a filled
        // one.
        const TQDValue::THandle codes = v.SetArrayLength(items, at + 12, i, 2);
        for (int k = 0; k < i; ++k)
            qToLittleEndian<int16_t>(int16_t(-300 * k), v.Block(codes).data() + 2 * k);
    }
    v.SetWideString(0, 12, QStringLiteral("first"));
    v.SetWideString(0, 16, QStringLiteral("двa"));
    // A negative tail checks that raw bytes survive regardless of their sign.
    qToLittleEndian<int32_t>(-42, v.Data() + 20);
    return v;
}

// Everything a TDoc value holds, as text, so two values can be compared whatever their handles.
QString Describe(const TQDValue &v, bool withCodePages)
{
    // Starts with Stamp as hex, Tail as a number and both titles, then appends one bracket per
    // item. The text is built from contents only, because two equal values can hold different
    // handles.
    QString out = QString::fromLatin1(QByteArray(v.Data(), 8).toHex()) + '|' +
                  QString::number(qFromLittleEndian<int32_t>(v.Data() + 20)) + '|' + v.WideString(0, 12) + '|' +
                  v.WideString(0, 16);
    // The item count is read from the slot at 8; it is 0 when the array is empty.
    const int n = v.ArrayLength(0, 8);
    // Handle of the items block, used as the parent of each item's own fields.
    const TQDValue::THandle items = v.Ref(0, 8);
    for (int i = 0; i < n; ++i) {
        const int at = i * 16;
        uint16_t cp = 0;
        // Returns the bytes and writes the string's code page into cp.
        const QByteArray name = v.AnsiString(items, at + 4, &cp);
        out += QStringLiteral("[%1,%2")
                   .arg(qFromLittleEndian<int32_t>(v.Block(items).constData() + at))
                   .arg(QString::fromLatin1(name));
        // A code page is added only when asked for and only for a non-empty name. Without
        // qdoCodePage the reader applies the type's code page instead of the one stored per item,
        // and an empty string carries none.
        if (withCodePages && !name.isEmpty())
            out += '@' + QString::number(cp);
        out += ',' + v.WideString(items, at + 8);
        // Each item's Codes count is read from its slot at offset 12 inside the item.
        const int codes = v.ArrayLength(items, at + 12);
        for (int k = 0; k < codes; ++k)
            out +=
                ',' + QString::number(qFromLittleEndian<int16_t>(v.Block(v.Ref(items, at + 12)).constData() + 2 * k));
        out += ']';
    }
    return out;
}

// Returns what() of a caught E, or "<no exception>" when nothing is thrown, so a QCOMPARE against
// the expected message fails with readable text. Exceptions of any other type are not caught here
// and end the test.
template <typename E> QString MessageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const E &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no exception>");
}

} // namespace

// Lets TSample and TQDTypePtr be used as QTest table columns and fetched with QFETCH.
Q_DECLARE_METATYPE(TSample)
Q_DECLARE_METATYPE(TQDTypePtr)

class TstQDDynamic : public QObject
{
    Q_OBJECT

private slots:
    // Each *_data slot fills the table that its namesake then runs once per row; QtTest pairs them
    // by name.
    void encodingOfEachKind_data();
    void encodingOfEachKind();
    void headerFlagsFollowOptions_data();
    void headerFlagsFollowOptions();
    void nestedValueRoundTripsUnderEveryOption_data();
    void nestedValueRoundTripsUnderEveryOption();
    void codePageComesFromStreamOrType_data();
    void codePageComesFromStreamOrType();
    void wordPrefixesRefuseLongContents_data();
    void wordPrefixesRefuseLongContents();
    void readFromRefusesOtherHeaderAndRewinds_data();
    void readFromRefusesOtherHeaderAndRewinds();
    void readFromShortHeaderRaises();
    void unsupportedKindRaisesBeforeTheField_data();
    void unsupportedKindRaisesBeforeTheField();
    void shortWriteStreamRaises();
    void shortReadStreamRaisesAtEveryCut();
    void lyingLengthRefusedWithoutAllocating_data();
    void lyingLengthRefusedWithoutAllocating();
    void invalidUtf8Refused();
    void readingInPlaceResizesAndEmpties();
    void preallocationSizesStreamOnce_data();
    void preallocationSizesStreamOnce();
    void invalidDescriptionsRejected();
};

void TstQDDynamic::encodingOfEachKind_data()
{
    QTest::addColumn<TSample>("sample");
    QTest::addColumn<int>("options");
    QTest::addColumn<QByteArray>("expected");

    // Bytes F0 to FF, so each byte of the encoding can be matched to its place in the value.
    const auto plain16 = [] {
        TQDValue v(16);
        for (int i = 0; i < 16; ++i)
            v.Data()[i] = char(0xF0 + i);
        return v;
    };
    // A record with no reference fields is written as its Size in raw bytes, with no prefix.
    QTest::newRow("record of 16 plain bytes is copied whole")
        << TSample{QDRecord(16), plain16} << 0 << Hex("F0F1F2F3F4F5F6F7 F8F9FAFBFCFDFEFF");

    const auto dynInRecord = [] {
        TQDValue v(16);
        for (int i = 0; i < 16; ++i) {
            if (i < 8 || i >= 12) // the reference slot is not raw data
                v.Data()[i] = char(0x10 + i);
        }
        // Two 4-byte elements in the reference slot at 8, which the encoding replaces with a count
        // and the elements.
        const TQDValue::THandle h = v.SetArrayLength(0, 8, 2, 4);
        // Little-endian, so it appears as 11 22 33 44 in the expected bytes.
        qToLittleEndian<uint32_t>(0x44332211, v.Block(h).data());
        qToLittleEndian<uint32_t>(0x88776655, v.Block(h).data() + 4);
        return v;
    };
    // The encoding is bytes 0 to 7 raw, the count 2, the eight element bytes, and then bytes 12 to
    // 15 (1C to 1F). The four bytes of the reference slot itself are never written.
    QTest::newRow("dynamic array between raw stretches: 8 + prefix + 2 x 4 + 4 bytes")
        << TSample{QDRecord(16, {{8, QDDynArray(4)}}), dynInRecord} << 0
        << Hex("1011121314151617 02000000 1122334455667788 1C1D1E1F");

    // A zeroed 4-byte slot holds no array, and that encodes as a count of 0 whatever the element
    // size.
    const auto emptyDyn = [] { return TQDValue(4); };
    QTest::newRow("empty dynamic array is its zero prefix")
        << TSample{QDDynArray(48), emptyDyn} << 0 << Hex("00000000");

    // Builds a 4-byte value whose slot at 0 holds the given text.
    const auto wide = [](QString text) {
        return [text] {
            TQDValue v(4);
            v.SetWideString(0, 0, text);
            return v;
        };
    };
    QTest::newRow("empty UTF-16 string is its zero prefix") << TSample{QDUString(), wide({})} << 0 << Hex("00000000");
    QTest::newRow("empty UTF-16 string under UTF-8 is its zero prefix")
        << TSample{QDUString(), wide({})} << int(qdoUtf8) << Hex("00000000");
    QTest::newRow("empty wide string is its zero prefix") << TSample{QDWString(), wide({})} << 0 << Hex("00000000");
    // Without qdoUtf8 the prefix counts UTF-16 code units (3), followed by 6 bytes.
    QTest::newRow("abc as UTF-16: 3 characters, 6 bytes")
        << TSample{QDUString(), wide("abc")} << 0 << Hex("03000000 610062006300");
    // With qdoUtf8 the same text is 3 UTF-8 bytes, and the prefix is 3.
    QTest::newRow("abc as UTF-8: 3 bytes")
        << TSample{QDUString(), wide("abc")} << int(qdoUtf8) << Hex("03000000 616263");
    QTest::newRow("wide string kind encodes like the Unicode one")
        << TSample{QDWString(), wide("abc")} << 0 << Hex("03000000 610062006300");
    // é takes 2 UTF-8 bytes (C3 A9) and € takes 3 (E2 82 AC), so the prefix is 5 although there
    // are 2 characters.
    QTest::newRow("UTF-8 prefix counts bytes, not characters")
        << TSample{QDUString(), wide(QStringLiteral("é€"))} << int(qdoUtf8) << Hex("05000000 C3A9E282AC");
    // U+1F600 becomes the pair D83D DE00, stored little-endian as 3D D8 00 DE, and the prefix
    // counts 2 units.
    QTest::newRow("UTF-16 prefix counts code units of a surrogate pair")
        << TSample{QDUString(), wide(QStringLiteral("😀"))} << 0 << Hex("02000000 3DD800DE");
    // qdoWordLengths shrinks the prefix to 2 bytes (0300); the content is unchanged.
    QTest::newRow("2-byte prefix") << TSample{QDUString(), wide("abc")} << int(qdoWordLengths)
                                   << Hex("0300 610062006300");

    // Builds a 4-byte value whose slot at 0 holds the given bytes, labelled with the given code
    // page.
    const auto ansi = [](QByteArray text, uint16_t cp) {
        return [text, cp] {
            TQDValue v(4);
            v.SetAnsiString(0, 0, text, cp);
            return v;
        };
    };
    QTest::newRow("8-bit string without code page")
        << TSample{QDLString(), ansi("hi", 936)} << 0 << Hex("02000000 6869");
    // 936 is 0x03A8, written little-endian as A8 03 after the string bytes.
    QTest::newRow("8-bit string followed by its code page")
        << TSample{QDLString(), ansi("hi", 936)} << int(qdoCodePage) << Hex("02000000 6869 A803");
    // An empty string is its prefix alone; no code page follows, even under qdoCodePage.
    QTest::newRow("empty 8-bit string carries no code page")
        << TSample{QDLString(), ansi({}, 936)} << int(qdoCodePage) << Hex("00000000");

    // 'A' at 0, the two title slots at 4 to 11, and 'Z' at 15, so the raw bytes on both sides of
    // the array can be checked.
    const auto titles = [] {
        TQDValue v(16);
        v.Data()[0] = 'A';
        v.SetWideString(0, 4, "x");
        v.Data()[15] = 'Z';
        return v;
    };
    // Bytes 0 to 3 go raw (41 and three zeros), then "x" as 01000000 7800, then the empty second
    // title as 00000000, then bytes 12 to 15 raw, ending in 5A.
    QTest::newRow("fixed array of strings inside a record")
        << TSample{QDRecord(16, {{4, QDArray(2, QDUString())}}), titles} << 0
        << Hex("41000000 01000000 7800 00000000 0000005A");

    // SmallDoc traced through DocType: the stamp, the item count, the item's Id 7, Name "ab",
    // empty Note and Codes 1 and -1, then the two titles, then the tail.
    QTest::newRow("records with strings and arrays inside a dynamic array")
        << TSample{DocType(), SmallDoc} << 0
        << Hex("0102030405060708"
               "01000000"                                          // one item
               "07000000 02000000 6162 00000000 02000000 0100FFFF" // Id, Name, Note, Codes
               "01000000 7800 00000000"                            // Titles
               "DDCCBBAA");
}

void TstQDDynamic::encodingOfEachKind()
{
    QFETCH(TSample, sample);
    QFETCH(int, options);
    QFETCH(QByteArray, expected);

    const TQDValue value = sample.Make();
    // Compared as spaced hex, so a mismatch shows which byte differs.
    const QByteArray bytes = Encode(value, *sample.Type, uint8_t(options));
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
    // GetSize must predict the written length exactly, for every kind.
    QCOMPARE(TQDDynamic::GetSize(value, *sample.Type, uint8_t(options)), qint64(expected.size()));

    // Decoding into a fresh value and encoding again gives the same bytes, and uses them all.
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    // A fresh zeroed value of the type's Size, so decoding must create every block itself.
    TQDValue back(sample.Type->Size);
    TQDDynamic::Read(&in, back, *sample.Type, uint8_t(options));
    // The reader must consume exactly what the writer produced, neither stopping early nor reading
    // ahead.
    QCOMPARE(in.pos(), in.size());
    QCOMPARE(Encode(back, *sample.Type, uint8_t(options)).toHex(' '), expected.toHex(' '));
}

// The table shows the header flags are 1 | options << 1: qdoCodePage gives 0x09, and all four
// options (0x0F) give 0x1F.
void TstQDDynamic::headerFlagsFollowOptions_data()
{
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("flags");

    QTest::newRow("no options: 0x01") << 0 << 0x01;
    QTest::newRow("code pages: 0x08") << int(qdoCodePage) << 0x09;
    QTest::newRow("UTF-8: 0x02") << int(qdoUtf8) << 0x03;
    QTest::newRow("2-byte prefixes: 0x04") << int(qdoWordLengths) << 0x05;
    QTest::newRow("bit 3: 0x10") << int(qdoReserved) << 0x11;
    QTest::newRow("all four") << 0x0F << 0x1F;
}

void TstQDDynamic::headerFlagsFollowOptions()
{
    QFETCH(int, options);
    QFETCH(int, flags);

    const TQDValue value = RichDoc();
    // Three bytes come before the header, and writing starts at position 3, so WriteTo must begin
    // at the current position and leave earlier bytes alone.
    QByteArray bytes = "pre";
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    buffer.seek(3);
    // Type version 0x1234, and false for the last argument; the run with true is covered by
    // preallocationSizesStreamOnce.
    TQDDynamic::WriteTo(&buffer, value, *DocType(), 0x1234, uint8_t(options), false);
    // The header is format version 01, the flags, and the type version little-endian (34 12).
    QCOMPARE(bytes.mid(3, 4).toHex(' '), (QByteArray("\x01") + char(flags) + "\x34\x12").toHex(' '));
    // After the header comes exactly the headerless encoding under the same options.
    QCOMPARE(bytes.mid(7), Encode(value, *DocType(), uint8_t(options)));

    // The reader takes the options from the header alone.
    buffer.seek(3);
    TQDValue back(24);
    // ReadFrom takes no options argument; it checks type version 0x1234 and reads the options from
    // the flags.
    QVERIFY(TQDDynamic::ReadFrom(&buffer, back, *DocType(), 0x1234));
    QCOMPARE(buffer.pos(), bytes.size());
    // Code pages are compared only when the stream stores them.
    QCOMPARE(Describe(back, options & qdoCodePage), Describe(value, options & qdoCodePage));
}

void TstQDDynamic::nestedValueRoundTripsUnderEveryOption_data()
{
    QTest::addColumn<int>("options");
    // All 16 combinations of the four option bits, including the reserved bit 3.
    for (int options = 0; options < 16; ++options)
        QTest::newRow(qPrintable(QStringLiteral("options %1").arg(options))) << options;
}

void TstQDDynamic::nestedValueRoundTripsUnderEveryOption()
{
    QFETCH(int, options);

    const TQDValue value = RichDoc();
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    // The same value under each option set, with the last argument true.
    TQDDynamic::WriteTo(&out, value, *DocType(), 7, uint8_t(options), true);
    // The total is the 4-byte header plus the body size that GetSize predicts.
    QCOMPARE(qint64(bytes.size()), 4 + TQDDynamic::GetSize(value, *DocType(), uint8_t(options)));

    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TQDValue back(24);
    QVERIFY(TQDDynamic::ReadFrom(&in, back, *DocType(), 7));
    QCOMPARE(in.pos(), in.size());
    QCOMPARE(Describe(back, options & qdoCodePage), Describe(value, options & qdoCodePage));
}

void TstQDDynamic::codePageComesFromStreamOrType_data()
{
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("expected");

    QTest::newRow("stored code page is restored") << int(qdoCodePage) << 936;
    QTest::newRow("without the option the type's code page applies") << 0 << 1252;
}

void TstQDDynamic::codePageComesFromStreamOrType()
{
    QFETCH(int, options);
    QFETCH(int, expected);

    // The type names 1252 as its code page, the fallback when the stream holds none.
    const TQDTypePtr type = QDRecord(8, {{4, QDLString(1252)}});
    TQDValue value(8);
    // The string is stored with 936. Its two bytes come back unchanged in both rows; only the code
    // page label differs.
    value.SetAnsiString(0, 4, "\xC4\xE3", 936);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    // qdoCodePage decides whether 936 travels in the stream.
    TQDDynamic::WriteTo(&out, value, *type, 1, uint8_t(options), false);

    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TQDValue back(8);
    QVERIFY(TQDDynamic::ReadFrom(&in, back, *type, 1));
    uint16_t cp = 0;
    QCOMPARE(back.AnsiString(0, 4, &cp), QByteArray("\xC4\xE3"));
    // With the option, 936 is read back from the stream; without it, the reader applies the type's
    // 1252.
    QCOMPARE(int(cp), expected);
}

void TstQDDynamic::wordPrefixesRefuseLongContents_data()
{
    QTest::addColumn<TSample>("sample");
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("error"); // empty: accepted

    const auto array = [](int n) {
        return [n] {
            TQDValue v(4);
            v.SetArrayLength(0, 0, n, 4);
            return v;
        };
    };
    const auto wide = [](QString text) {
        return [text] {
            TQDValue v(4);
            v.SetWideString(0, 0, text);
            return v;
        };
    };
    // 65535 is the largest count a 2-byte prefix can hold.
    QTest::newRow("65535 elements fit") << TSample{QDDynArray(4), array(65535)} << int(qdoWordLengths) << QString();
    QTest::newRow("65536 elements refused") << TSample{QDDynArray(4), array(65536)} << int(qdoWordLengths)
                                            << "Invalid dynamic array size 65536 (max 65535)";
    QTest::newRow("65536 elements fine with 4-byte prefixes") << TSample{QDDynArray(4), array(65536)} << 0 << QString();
    QTest::newRow("65536 UTF-16 characters refused")
        << TSample{QDUString(), wide(QString(65536, 'a'))} << int(qdoWordLengths)
        << "Invalid dynamic array size 65536 (max 65535)";
    // 40000 é are 40000 UTF-16 units, within the limit.
    QTest::newRow("40000 characters fit as UTF-16")
        << TSample{QDUString(), wide(QString(40000, QChar(0xE9)))} << int(qdoWordLengths) << QString();
    // The same text as UTF-8 is 2 bytes per é, so 80000 bytes. The limit applies to the count the
    // prefix holds, not to the number of characters.
    QTest::newRow("the same as 80000 UTF-8 bytes refused")
        << TSample{QDUString(), wide(QString(40000, QChar(0xE9)))} << int(qdoWordLengths | qdoUtf8)
        << "Invalid dynamic array size 80000 (max 65535)";
    // No code page is given here, so the default of SetAnsiString applies.
    const auto ansi = [] {
        TQDValue v(4);
        v.SetAnsiString(0, 0, QByteArray(70000, 'x'));
        return v;
    };
    QTest::newRow("70000-byte 8-bit string refused")
        << TSample{QDLString(), ansi} << int(qdoWordLengths) << "Invalid dynamic array size 70000 (max 65535)";
}

void TstQDDynamic::wordPrefixesRefuseLongContents()
{
    QFETCH(TSample, sample);
    QFETCH(int, options);
    QFETCH(QString, error);

    const TQDValue value = sample.Make();
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    const auto write = [&] { TQDDynamic::Write(&out, value, *sample.Type, uint8_t(options)); };
    // GetSize must refuse the same contents as Write, so a size can never be computed for bytes
    // that cannot be written.
    const auto size = [&] { TQDDynamic::GetSize(value, *sample.Type, uint8_t(options)); };
    if (!error.isEmpty()) {
        QCOMPARE(MessageOf<EQDDynamicWordLimit>(size), error);
        QCOMPARE(MessageOf<EQDDynamicWordLimit>(write), error);
        QVERIFY2(bytes.isEmpty(), "the prefix must not be written before the refusal");
        return;
    }
    // Accepted rows must also round trip and consume the whole buffer.
    write();
    QCOMPARE(qint64(bytes.size()), TQDDynamic::GetSize(value, *sample.Type, uint8_t(options)));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TQDValue back(4);
    TQDDynamic::Read(&in, back, *sample.Type, uint8_t(options));
    QCOMPARE(in.pos(), in.size());
    QCOMPARE(Encode(back, *sample.Type, uint8_t(options)), bytes);
}

void TstQDDynamic::readFromRefusesOtherHeaderAndRewinds_data()
{
    QTest::addColumn<QByteArray>("header");

    // A header is format version, flags, and type version as two little-endian bytes; ReadFrom is
    // called expecting format 1 and type version 1.
    QTest::newRow("format version 2") << Hex("02010100");
    QTest::newRow("format version 0") << Hex("00010100");
    QTest::newRow("type version 2") << Hex("01010200");
    // 0x0100 is type version 1 with its two bytes swapped, so reading the version in the wrong
    // byte order would accept it.
    QTest::newRow("type version 0x0100 (byte order)") << Hex("01010001");
}

void TstQDDynamic::readFromRefusesOtherHeaderAndRewinds()
{
    QFETCH(QByteArray, header);

    const TQDValue original = SmallDoc();
    // "xyz" comes before the header, so the test can check that a refusal rewinds to where the
    // header began and not to 0.
    QByteArray bytes = "xyz" + header + Encode(original, *DocType(), 0);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    in.seek(3);
    // The target already holds RichDoc, so any partial read would show up in Describe.
    TQDValue value = RichDoc();
    const QString before = Describe(value, true);
    QVERIFY(!TQDDynamic::ReadFrom(&in, value, *DocType(), 1));
    // On refusal ReadFrom returns false, puts the stream back at the header's start and leaves the
    // value untouched.
    QCOMPARE(in.pos(), 3);
    QCOMPARE(Describe(value, true), before);
}

void TstQDDynamic::readFromShortHeaderRaises()
{
    // Only 3 of the 4 header bytes: this raises EReadError instead of returning false.
    QByteArray bytes = Hex("010101");
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TQDValue value(24);
    QCOMPARE(MessageOf<EReadError>([&] { TQDDynamic::ReadFrom(&in, value, *DocType(), 1); }),
             QStringLiteral("Stream read error"));
}

void TstQDDynamic::unsupportedKindRaisesBeforeTheField_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");

    // The message names the kind given to QDUnsupported.
    QTest::newRow("variant") << int(tkVariant) << "Unsupported field type tkVariant";
    QTest::newRow("interface") << int(tkInterface) << "Unsupported field type tkInterface";
    QTest::newRow("plain integer listed as a field") << int(tkInteger) << "Unsupported field type tkInteger";
}

void TstQDDynamic::unsupportedKindRaisesBeforeTheField()
{
    QFETCH(int, kind);
    QFETCH(QString, message);

    // 8 raw bytes, then the unsupported field.
    const TQDTypePtr type = QDRecord(32, {{8, QDUnsupported(TQDTypeKind(kind), 16)}});
    // Filled with 0x5A so the raw bytes before the field are easy to spot in the output.
    TQDValue value(32);
    std::memset(value.Data(), 0x5A, 32);

    const auto check = [&](const std::function<void()> &action) {
        try {
            action();
        } catch (const EQDDynamicInvalidType &e) {
            // The exception carries the kind as well as the message.
            QCOMPARE(e.Kind(), kind);
            QCOMPARE(e.Message(), message);
            return;
        }
        QFAIL("no EQDDynamicInvalidType");
    };

    // GetSize refuses the field too, not only Write and Read.
    check([&] { TQDDynamic::GetSize(value, *type, 0); });

    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    check([&] { TQDDynamic::Write(&out, value, *type, 0); });
    QCOMPARE(bytes, QByteArray(8, 0x5A)); // what came before the field stays written

    // 64 bytes of 0x11, more than the record needs, so a stop at the field shows in pos().
    QByteArray stream(64, 0x11);
    QBuffer in(&stream);
    in.open(QIODevice::ReadOnly);
    TQDValue back(32);
    check([&] { TQDDynamic::Read(&in, back, *type, 0); });
    // The reader consumes only the 8 raw bytes before the field before it raises.
    QCOMPARE(in.pos(), 8);
    // Those 8 bytes are copied in; the rest of the fresh value stays zero.
    QCOMPARE(QByteArray(back.Data(), 32), QByteArray(8, 0x11) + QByteArray(24, 0));

    // As the element of a dynamic array, it is refused at the first element.
    const TQDTypePtr arrayType = QDDynArray(16, QDUnsupported(TQDTypeKind(kind), 16));
    // One element, so GetSize has an element to reach.
    TQDValue arrayValue(4);
    arrayValue.SetArrayLength(0, 0, 1, 16);
    check([&] { TQDDynamic::GetSize(arrayValue, *arrayType, 0); });
}

void TstQDDynamic::shortWriteStreamRaises()
{
    const TQDValue value = RichDoc();
    const qint64 full = 4 + TQDDynamic::GetSize(value, *DocType(), 0);
    // Capacities of 0, a cut header (3), the header alone (4), a cut body (20) and one byte short:
    // each must raise EWriteError.
    for (qint64 capacity : {qint64(0), qint64(3), qint64(4), qint64(20), full - 1}) {
        TLimitedDevice device(capacity);
        QCOMPARE(MessageOf<EWriteError>([&] { TQDDynamic::WriteTo(&device, value, *DocType(), 1, 0, false); }),
                 QStringLiteral("Stream write error"));
    }
    // Exactly enough room succeeds and writes every byte.
    TLimitedDevice enough(full);
    TQDDynamic::WriteTo(&enough, value, *DocType(), 1, 0, false);
    QCOMPARE(enough.Written.size(), full);
}

void TstQDDynamic::shortReadStreamRaisesAtEveryCut()
{
    const TQDValue value = RichDoc();
    // Tried with no options and with code pages, UTF-8 and 2-byte prefixes together, so every
    // prefix width and trailing code page gets cut.
    for (uint8_t options : {uint8_t(0), uint8_t(qdoCodePage | qdoUtf8 | qdoWordLengths)}) {
        const QByteArray bytes = Encode(value, *DocType(), options);
        // Every cut from 0 bytes to one byte short must raise EReadError; any other exception type
        // passes through MessageOf and ends the test.
        for (int cut = 0; cut < bytes.size(); ++cut) {
            QBuffer in;
            in.setData(bytes.left(cut));
            in.open(QIODevice::ReadOnly);
            TQDValue back(24);
            const QString message = MessageOf<EReadError>([&] { TQDDynamic::Read(&in, back, *DocType(), options); });
            QVERIFY2(message == QStringLiteral("Stream read error"),
                     qPrintable(QStringLiteral("cut at %1 of %2: %3").arg(cut).arg(bytes.size()).arg(message)));
        }
    }
}

void TstQDDynamic::lyingLengthRefusedWithoutAllocating_data()
{
    QTest::addColumn<TQDTypePtr>("type");
    QTest::addColumn<int>("options");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("sequential");
    QTest::addColumn<QString>("error");

    const QString readError = QStringLiteral("Stream read error");
    const QByteArray tail(100, 'x'); // some bytes, far fewer than announced
    for (bool sequential : {false, true}) {
        const char *how = sequential ? "sequential: " : "";
        // FFFFFF7F is 2^31-1 little-endian, followed by only 100 bytes. Each kind must fail on the
        // short read rather than allocate for the count.
        QTest::newRow(qPrintable(QString(how) + "2^31-1 plain 48-byte elements"))
            << QDDynArray(48) << 0 << Hex("FFFFFF7F") + tail << sequential << readError;
        QTest::newRow(qPrintable(QString(how) + "2^31-1 records with strings"))
            << QDDynArray(16, ItemType()) << 0 << Hex("FFFFFF7F") + tail << sequential << readError;
        QTest::newRow(qPrintable(QString(how) + "2^31-1 UTF-16 characters"))
            << QDUString() << 0 << Hex("FFFFFF7F") + tail << sequential << readError;
        QTest::newRow(qPrintable(QString(how) + "2^31-1 UTF-8 bytes"))
            << QDUString() << int(qdoUtf8) << Hex("FFFFFF7F") + tail << sequential << readError;
        QTest::newRow(qPrintable(QString(how) + "2^31-1 8-bit characters"))
            << QDLString() << 0 << Hex("FFFFFF7F") + tail << sequential << readError;
    }
    // A count of 3 with only two 48-byte elements present.
    QTest::newRow("one element more than held")
        << QDDynArray(48) << 0 << Hex("03000000") + QByteArray(2 * 48, 'x') << false << readError;
    // The code page needs 2 bytes, and only A8 is there.
    QTest::newRow("8-bit string whose code page is missing")
        << QDLString() << int(qdoCodePage) << Hex("03000000 616263 A8") << false << readError;
    // FBFFFFFF is -5 as a signed 32-bit value, refused with its own message before any read.
    QTest::newRow("negative count") << QDDynArray(48) << 0 << Hex("FBFFFFFF") + tail << false
                                    << "Invalid dynamic array size -5";
    // 00000080 is the smallest 32-bit value, -2147483648.
    QTest::newRow("negative string length")
        << QDUString() << 0 << Hex("00000080") + tail << false << "Invalid dynamic array size -2147483648";
}

void TstQDDynamic::lyingLengthRefusedWithoutAllocating()
{
    QFETCH(TQDTypePtr, type);
    QFETCH(int, options);
    QFETCH(QByteArray, stream);
    QFETCH(bool, sequential);
    QFETCH(QString, error);

    // With the cap, any allocation sized by the lie fails loudly instead of succeeding lazily.
    // Without the cap (AddressSanitizer, Windows: AddressSpaceCap.h) the refusal alone is checked.
    std::optional<TAddressSpaceCap> cap;
    if (TAddressSpaceCap::Available()) {
        // 256 << 20 bytes, that is 256 MiB of address space.
        cap.emplace(256 << 20);
        QVERIFY(cap->Active());
        QVERIFY2(TAddressSpaceCap::Bites(), "a gigabyte must not be allocatable under the cap");
    }

    // Sized from the type, so a string type gets a 4-byte slot and an array type gets its own slot
    // size.
    TQDValue value(type->Size);
    QString message;
    try {
        // Both devices must give the same outcome: the buffer reports its size, while the
        // sequential device does not.
        if (sequential) {
            TSequentialDevice in(stream);
            TQDDynamic::Read(&in, value, *type, uint8_t(options));
        } else {
            QBuffer in;
            in.setData(stream);
            in.open(QIODevice::ReadOnly);
            TQDDynamic::Read(&in, value, *type, uint8_t(options));
        }
        message = QStringLiteral("<accepted>");
    } catch (const std::bad_alloc &) {
        message = QStringLiteral("<allocated for the lie>");
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    }
    QCOMPARE(message, error);
}

void TstQDDynamic::invalidUtf8Refused()
{
    QBuffer in;
    // The prefix announces 4 bytes, and the FF among them can never appear in UTF-8.
    in.setData(Hex("04000000 61FF6263"));
    in.open(QIODevice::ReadOnly);
    TQDValue value(4);
    QCOMPARE(MessageOf<EQDDynamic>([&] { TQDDynamic::Read(&in, value, *QDUString(), qdoUtf8); }),
             QStringLiteral("Utf8ToUnicode failed!"));
}

void TstQDDynamic::readingInPlaceResizesAndEmpties()
{
    // Read over a value that holds more and longer contents than the stream.
    TQDValue value = RichDoc();
    QCOMPARE(value.ArrayLength(0, 8), 3);
    // Encodes SmallDoc: one item, one title set, the second title empty.
    const QByteArray bytes = Encode(SmallDoc(), *DocType(), 0);
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    TQDDynamic::Read(&in, value, *DocType(), 0);
    QCOMPARE(Describe(value, false), Describe(SmallDoc(), false));
    // The items array shrank from 3 to 1.
    QCOMPARE(value.ArrayLength(0, 8), 1);
    // Ref of the second title slot is handle 0 once the stream holds that title empty.
    QCOMPARE(value.Ref(0, 16), 0u); // the second title became empty

    // An empty array in the stream empties the slot.
    TQDValue empty(24);
    // QBuffer ignores setData while it is open, so it is closed first.
    in.close();
    in.setData(Encode(empty, *DocType(), 0));
    in.open(QIODevice::ReadOnly);
    TQDDynamic::Read(&in, value, *DocType(), 0);
    QCOMPARE(value.ArrayLength(0, 8), 0);
    // An emptied array leaves handle 0 in its slot, not an empty block.
    QCOMPARE(value.Ref(0, 8), 0u);
    QCOMPARE(value.WideString(0, 12), QString());
}

void TstQDDynamic::preallocationSizesStreamOnce_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("toFile");

    QTest::newRow("empty memory stream") << QByteArray() << 0 << false;
    QTest::newRow("memory stream, after 5 bytes") << QByteArray("12345") << 5 << false;
    // The write at 10 ends well before byte 500, so the trailing bytes and the size stay as they
    // were.
    QTest::newRow("larger memory stream keeps its size") << QByteArray(500, 'q') << 10 << false;
    QTest::newRow("file stream, after 5 bytes") << QByteArray("12345") << 5 << true;
}

void TstQDDynamic::preallocationSizesStreamOnce()
{
    QFETCH(QByteArray, existing);
    QFETCH(int, position);
    QFETCH(bool, toFile);

    const TQDValue value = RichDoc();
    const QByteArray encoding = Encode(value, *DocType(), qdoCodePage);
    // Where writing must end: the start position, plus the 4-byte header, plus the body.
    const qint64 end = position + 4 + encoding.size();
    QByteArray expected = existing;
    // The stream grows only when the write runs past its old end.
    expected.resize(std::max<qint64>(existing.size(), end));
    // The header is format 1, flags 0x09 for qdoCodePage, and type version 5 little-endian.
    expected.replace(position, 4 + encoding.size(), Hex("01090500") + encoding);

    QByteArray result;
    if (toFile) {
        QTemporaryDir dir;
        QFile file(dir.filePath("out.bin"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(existing);
        QVERIFY(file.seek(position));
        TQDDynamic::WriteTo(&file, value, *DocType(), 5, qdoCodePage, true);
        // Afterwards the position is at the end of what was written.
        QCOMPARE(file.pos(), end);
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        result = file.readAll();
    } else {
        result = existing;
        QBuffer buffer(&result);
        buffer.open(QIODevice::ReadWrite);
        buffer.seek(position);
        TQDDynamic::WriteTo(&buffer, value, *DocType(), 5, qdoCodePage, true);
        QCOMPARE(buffer.pos(), end);
    }
    // The whole contents are compared, so any bytes reserved past the written end would show as a
    // difference in size.
    QCOMPARE(result.toHex(' '), expected.toHex(' '));
}

void TstQDDynamic::invalidDescriptionsRejected()
{
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, QDRecord(8, {{6, QDUString()}}));                    // past the end
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, QDRecord(16, {{8, QDUString()}, {4, QDUString()}})); // order
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, QDRecord(16, {{4, QDUString()}, {6, QDUString()}})); // overlap
    // An element size of 0 is refused, and so is a declared element size of 8 for a 16-byte
    // record.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, QDDynArray(0));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, QDDynArray(8, QDRecord(16)));

    // A value smaller than its type is refused rather than read past its end.
    TQDValue small(8);
    // An 8-byte value against the 24-byte DocType raises EQDDynamic from GetSize.
    QVERIFY_THROWS_EXCEPTION(EQDDynamic, TQDDynamic::GetSize(small, *DocType(), 0));
}

// Builds main with a QCoreApplication. The moc output is included because the Q_OBJECT class is
// defined in this .cpp.
QTEST_GUILESS_MAIN(TstQDDynamic)
#include "tst_qddynamic.moc"
