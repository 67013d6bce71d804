// History files: bytes against the file layout, round trips, short names, refusal of damaged
// files, and saving that never replaces or half-writes a file.
#include "AddressSpaceCap.h"
#include "support/TestPlatform.h"
#include "uHistoryFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>
#include <optional>

namespace {

// Appends v as its 8 little-endian bytes, which is the width and byte order each double field
// takes in the layout.
void AppendF64(QByteArray &out, double v)
{
    char b[8];
    qToLittleEndian<double>(v, b);
    out.append(b, 8);
}

// Appends a 32-bit integer as 4 little-endian bytes, used for the sample count, the kind and the
// count fields.
void AppendI32(QByteArray &out, int32_t v)
{
    char b[4];
    qToLittleEndian<int32_t>(v, b);
    out.append(b, 4);
}

// Writes one length byte, then the bytes, then zero padding, so the field always takes 1 +
// capacity bytes; callers pass bytes already cut to fit the capacity.
void AppendShortName(QByteArray &out, const QByteArray &bytes, int capacity)
{
    out.append(char(bytes.size()));
    out.append(bytes);
    out.append(QByteArray(capacity - bytes.size(), '\0'));
}

// The file written out field by field from the layout table, independently of the codec.
QByteArray LayoutFile(const TAnalyRec &r, const QByteArray &loggerName, const QByteArray &dataSetName)
{
    // Fixed 4-byte header. The damage tests only vary its first byte and the little-endian 16-bit
    // value at offset 2.
    QByteArray out = QByteArray::fromHex("01090100");
    // The 17 statistic and time doubles fill offsets 4 to 139, so the sample count lands at 4 + 17
    // × 8 = 140.
    for (double v : {r.MaxC, r.MinC, r.AvgC, r.MaxRH, r.MinRH, r.AvgRH, r.MaxHPa, r.MinHPa, r.AvgHPa, r.MaxDP, r.MinDP,
                     r.AvgDP, r.MaxF, r.MinF, r.AvgF, r.StartTime, r.EndTime})
        AppendF64(out, v);
    // The sample count comes first, then 48 bytes (six doubles) per sample starting at offset 144.
    AppendI32(out, int32_t(r.Values.size()));
    for (const TAnalyValueRec &s : r.Values) {
        for (double v : {s.Time, s.TempC, s.Humidity, s.Pressure, s.DewPoint, s.TempF})
            AppendF64(out, v);
    }
    AppendI32(out, r.DeviceKind);
    AppendI32(out, r.Count);
    // The logger name takes 11 bytes and the data set name 31. With kind, count and the two
    // trailing zero bytes, the fixed part is 4 + 136 + 4 + 8 + 11 + 31 + 2 = 196 bytes.
    AppendShortName(out, loggerName, 10);
    AppendShortName(out, dataSetName, 30);
    out.append(2, '\0');
    return out;
}

// Sample i is stamped i seconds after 14:05:09 and every measurement shifts with i, so no two
// samples are alike and samples 0 to 2 fall between the StartTime and EndTime that ThreeSamples
// sets.
TAnalyValueRec Sample(int i)
{
    TAnalyValueRec s;
    s.Time = EncodeDateTime(2026, 3, 15, 14, 5, 9 + i);
    s.TempC = -25.4 + i * 0.1;
    s.Humidity = 50.0 + i;
    s.Pressure = 1013.2 - i * 0.1;
    s.DewPoint = -30.1 + i;
    s.TempF = -13.7 + i;
    return s;
}

TAnalyRec ThreeSamples()
{
    TAnalyRec r;
    // Each statistic gets a distinct value of alternating sign (1.5, -2.525, 4.51875, ...), so a
    // swapped or shifted field shows as a mismatch instead of passing by coincidence.
    double v = 1.5;
    for (double *field : {&r.MaxC, &r.MinC, &r.AvgC, &r.MaxRH, &r.MinRH, &r.AvgRH, &r.MaxHPa, &r.MinHPa, &r.AvgHPa,
                          &r.MaxDP, &r.MinDP, &r.AvgDP, &r.MaxF, &r.MinF, &r.AvgF}) {
        *field = v;
        v = -v * 1.75 + 0.1;
    }
    r.StartTime = EncodeDateTime(2026, 3, 15, 14, 5, 9);
    r.EndTime = EncodeDateTime(2026, 3, 15, 14, 5, 11);
    for (int i = 0; i < 3; ++i)
        r.Values.append(Sample(i));
    r.DeviceKind = KindTempHumidityPressure;
    r.Count = 3;
    // The 8-byte logger name fits its 10-byte field and the 28-byte data set name fits its 30-byte
    // field, so this record encodes without any cutting.
    r.LoggerName = QStringLiteral("KV615-01");
    r.DataSetName = QStringLiteral("KV615-01_20260315_140509.log");
    return r;
}

// Compares bit patterns rather than values, so NaN matches NaN and -0.0 does not match +0.0, which
// the round trip test relies on.
bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// First difference between two records, with doubles compared bit for bit; empty when equal.
QString Difference(const TAnalyRec &a, const TAnalyRec &b)
{
    // Member pointers let one loop check all 17 doubles in layout order; the index in the message
    // is the position in this list.
    const double TAnalyRec::*fields[] = {
        &TAnalyRec::MaxC,      &TAnalyRec::MinC,   &TAnalyRec::AvgC,   &TAnalyRec::MaxRH,  &TAnalyRec::MinRH,
        &TAnalyRec::AvgRH,     &TAnalyRec::MaxHPa, &TAnalyRec::MinHPa, &TAnalyRec::AvgHPa, &TAnalyRec::MaxDP,
        &TAnalyRec::MinDP,     &TAnalyRec::AvgDP,  &TAnalyRec::MaxF,   &TAnalyRec::MinF,   &TAnalyRec::AvgF,
        &TAnalyRec::StartTime, &TAnalyRec::EndTime};
    for (size_t i = 0; i < std::size(fields); ++i) {
        if (!SameBits(a.*fields[i], b.*fields[i]))
            return QStringLiteral("double field %1: %2 vs %3").arg(i).arg(a.*fields[i]).arg(b.*fields[i]);
    }
    if (a.DeviceKind != b.DeviceKind || a.Count != b.Count)
        return QStringLiteral("kind/count %1/%2 vs %3/%4")
            .arg(a.DeviceKind)
            .arg(a.Count)
            .arg(b.DeviceKind)
            .arg(b.Count);
    if (a.LoggerName != b.LoggerName || a.DataSetName != b.DataSetName)
        return QStringLiteral("names '%1'/'%2' vs '%3'/'%4'")
            .arg(a.LoggerName, a.DataSetName, b.LoggerName, b.DataSetName);
    if (a.Values.size() != b.Values.size())
        return QStringLiteral("%1 samples vs %2").arg(a.Values.size()).arg(b.Values.size());
    // Samples are compared as raw memory, so NaN or negative zero inside a sample must also come
    // back bit for bit; the emptiness check keeps memcmp away from empty storage.
    if (!a.Values.isEmpty() &&
        std::memcmp(a.Values.constData(), b.Values.constData(), size_t(a.Values.size()) * sizeof(TAnalyValueRec)) != 0)
        return QStringLiteral("samples differ");
    return {};
}

// A record that a refused decode must leave as it was.
TAnalyRec Sentinel()
{
    // These values (MaxC 99.5, Count -7, the name, and one sample built from 9) differ from every
    // record the tests encode, so any partial write by a refused decode breaks the comparison.
    TAnalyRec r;
    r.MaxC = 99.5;
    r.Count = -7;
    r.LoggerName = QStringLiteral("untouched");
    r.Values.append(Sample(9));
    return r;
}

QStringList Entries(const QString &dir)
{
    // Hidden and system entries are included so a leftover temporary file with a leading dot still
    // shows, and sorting by name lets two listings be compared directly.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // A failed open returns a marker instead of empty bytes, so a missing file can never equal an
    // expected empty content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool WriteRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // True only when the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Data-driven Qt test slots: each name_data slot adds rows that QFETCH reads in the slot of the
// same name.
class TstHistoryFile : public QObject
{
    Q_OBJECT

private slots:
    void threeSampleFileMatchesLayout();
    void roundTripKeepsEveryField_data();
    void roundTripKeepsEveryField();
    void namesAreUtf8CutAtCharacterBoundary_data();
    void namesAreUtf8CutAtCharacterBoundary();
    void storedNamesReadAsUtf8ElseLatin1_data();
    void storedNamesReadAsUtf8ElseLatin1();
    void everyTruncationRefused();
    void damagedHeaderOrCountRefused_data();
    void damagedHeaderOrCountRefused();
    void hugeCountRefusedWithoutAllocating();
    void trailingBytesIgnored();
    void twoBytePrefixStreamAccepted();
    void savedFileReadsBack();
    void saveRefusesExistingTarget_data();
    void saveRefusesExistingTarget();
    void saveFailureLeavesNoFile_data();
    void saveFailureLeavesNoFile();
    void readingMissingOrDamagedFileFails();
};

void TstHistoryFile::threeSampleFileMatchesLayout()
{
    const TAnalyRec rec = ThreeSamples();
    const QByteArray bytes = EncodeHistory(rec);
    // 340 = 196 fixed bytes + 3 samples × 48.
    QCOMPARE(bytes.size(), 340);
    QCOMPARE(bytes.left(4).toHex(' '), QByteArray("01 09 01 00"));
    // The sample count sits at offset 140 as a little-endian 3.
    QCOMPARE(bytes.mid(140, 4).toHex(' '), QByteArray("03 00 00 00"));
    // Comparing hex strings makes a failing QCOMPARE print both byte sequences.
    QCOMPARE(bytes.toHex(' '), LayoutFile(rec, "KV615-01", "KV615-01_20260315_140509.log").toHex(' '));
}

void TstHistoryFile::roundTripKeepsEveryField_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("kind");

    QTest::newRow("no samples") << 0 << 0;
    QTest::newRow("temperature logger, 1 sample") << 1 << 0;
    QTest::newRow("humidity logger, 3 samples") << 3 << 1;
    // The largest row encodes to 196 + 48 × 65535 = 3,145,876 bytes.
    QTest::newRow("full logger, 65535 samples") << 65535 << 2;
}

void TstHistoryFile::roundTripKeepsEveryField()
{
    QFETCH(int, samples);
    QFETCH(int, kind);

    TAnalyRec rec = ThreeSamples();
    rec.Values.clear();
    for (int i = 0; i < samples; ++i)
        rec.Values.append(Sample(i));
    // Values that text round trips would lose: negative zero, NaN, infinity, extremes.
    rec.MinC = -0.0;
    rec.AvgRH = std::numeric_limits<double>::quiet_NaN();
    rec.MaxHPa = std::numeric_limits<double>::infinity();
    rec.MinDP = std::numeric_limits<double>::denorm_min();
    rec.DeviceKind = kind;
    rec.Count = samples / 2; // statistics may cover fewer samples than the file holds
    rec.LoggerName = QStringLiteral("Lab 3");
    // A null data set name is stored with length byte 0. QString equality treats null and empty
    // alike, so Difference accepts either on return.
    rec.DataSetName = QString();

    const QByteArray bytes = EncodeHistory(rec);
    QCOMPARE(bytes.size(), 196 + 48 * samples);
    // Decoding into the one-sample sentinel checks that a successful decode replaces every field
    // and the old sample list, down to the zero-sample row.
    TAnalyRec back = Sentinel();
    QString error;
    QVERIFY2(DecodeHistory(bytes, back, &error), qPrintable(error));
    QCOMPARE(Difference(back, rec), QString());
}

void TstHistoryFile::namesAreUtf8CutAtCharacterBoundary_data()
{
    QTest::addColumn<QString>("loggerName");
    QTest::addColumn<QByteArray>("loggerBytes");
    QTest::addColumn<QString>("dataSetName");
    QTest::addColumn<QByteArray>("dataSetBytes");

    // Logger names have room for 10 bytes and data set names for 30. Each row gives a name and the
    // exact bytes expected in the file.
    QTest::newRow("ASCII within capacity") << "Logger" << QByteArray("Logger") << "Set 1" << QByteArray("Set 1");
    QTest::newRow("ASCII cut to capacity")
        << "ABCDEFGHIJKL" << QByteArray("ABCDEFGHIJ") << QString(40, 'x') << QByteArray(30, 'x');
    QTest::newRow("exactly at capacity") << "ABCDEFGHIJ" << QByteArray("ABCDEFGHIJ") << QString(30, 'y')
                                         << QByteArray(30, 'y');
    // ABCDEFGHI plus é is 11 bytes, one over, so the whole é is dropped and 9 bytes remain.
    // Sixteen é make 32 bytes and are cut to fifteen (30 bytes).
    QTest::newRow("two-byte character not split")
        << QStringLiteral("ABCDEFGHIé") << QByteArray("ABCDEFGHI") << QStringLiteral("é").repeated(16)
        << QStringLiteral("é").repeated(15).toUtf8();
    // Six three-byte characters (18 bytes) keep three (9 bytes). The data set name is 31 bytes, so
    // only its last ASCII digit is dropped.
    QTest::newRow("three-byte characters not split")
        << QStringLiteral("温湿度记录器") << QStringLiteral("温湿度").toUtf8()
        << QStringLiteral("温度记录仪_20260315_140509") << QStringLiteral("温度记录仪_20260315_14050").toUtf8();
    // Seven letters plus a four-byte character make 11 bytes and are cut to 7; the second name is
    // 6 bytes and fits.
    QTest::newRow("four-byte character not split") << QStringLiteral("ABCDEFG😀") << QByteArray("ABCDEFG")
                                                   << QStringLiteral("A😀B") << QStringLiteral("A😀B").toUtf8();
}

void TstHistoryFile::namesAreUtf8CutAtCharacterBoundary()
{
    QFETCH(QString, loggerName);
    QFETCH(QByteArray, loggerBytes);
    QFETCH(QString, dataSetName);
    QFETCH(QByteArray, dataSetBytes);

    TAnalyRec rec = ThreeSamples();
    rec.LoggerName = loggerName;
    rec.DataSetName = dataSetName;
    const QByteArray bytes = EncodeHistory(rec);
    // Checks the stored bytes against the layout built from the expected cut bytes, then checks
    // that decoding returns exactly those cut names.
    QCOMPARE(bytes.toHex(' '), LayoutFile(rec, loggerBytes, dataSetBytes).toHex(' '));

    TAnalyRec back;
    QVERIFY(DecodeHistory(bytes, back));
    QCOMPARE(back.LoggerName, QString::fromUtf8(loggerBytes));
    QCOMPARE(back.DataSetName, QString::fromUtf8(dataSetBytes));
}

void TstHistoryFile::storedNamesReadAsUtf8ElseLatin1_data()
{
    QTest::addColumn<QByteArray>("stored"); // length byte and characters as they lie in the file
    QTest::addColumn<QString>("expected");

    QTest::newRow("valid UTF-8") << QByteArray("\x06Gr\xC3\xBC\xC3\x9F") << QStringLiteral("Grüß");
    QTest::newRow("not UTF-8: Latin-1") << QByteArray("\x04Gr\xFC\xDF") << QStringLiteral("Grüß");
    QTest::newRow("UTF-8 cut inside a character: Latin-1")
        << QByteArray("\x03\x41\xE6\xB8") << QString::fromLatin1("\x41\xE6\xB8");
    // The literal is split because a hex escape would otherwise absorb the following letters A to
    // F. 0xC8 announces 200 bytes against a capacity of 10, so only the 10 stored bytes are read.
    QTest::newRow("length byte beyond capacity is bounded by it") << QByteArray("\xC8"
                                                                                "ABCDEFGHIJ")
                                                                  << QStringLiteral("ABCDEFGHIJ");
    // OKgarbage is 9 bytes inside the 10-byte field; only the 2 bytes named by the length byte
    // count.
    QTest::newRow("bytes past the length are ignored") << QByteArray("\x02OKgarbage") << QStringLiteral("OK");
}

void TstHistoryFile::storedNamesReadAsUtf8ElseLatin1()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, expected);

    QByteArray bytes = LayoutFile(ThreeSamples(), "x", "y");
    // With three samples the logger field starts at 144 + 3 × 48 + 8 bytes of kind and count =
    // 296.
    const int loggerAt = 152 + 48 * 3;
    // Overwrites in place without changing the size. Every stored row is at most 11 bytes, so the
    // data set field after it stays intact.
    bytes.replace(loggerAt, stored.size(), stored);
    TAnalyRec back;
    QString error;
    QVERIFY2(DecodeHistory(bytes, back, &error), qPrintable(error));
    QCOMPARE(back.LoggerName, expected);
    QCOMPARE(back.DataSetName, QStringLiteral("y"));
}

void TstHistoryFile::everyTruncationRefused()
{
    const QByteArray bytes = EncodeHistory(ThreeSamples());
    // Every proper prefix, from empty to one byte short (339), must be refused with a message. The
    // last case shows that the two trailing zero bytes are required.
    for (int length = 0; length < bytes.size(); ++length) {
        TAnalyRec rec = Sentinel();
        QString error;
        QVERIFY2(!DecodeHistory(bytes.left(length), rec, &error), qPrintable(QString::number(length)));
        QVERIFY2(!error.isEmpty(), qPrintable(QString::number(length)));
        QCOMPARE(Difference(rec, Sentinel()), QString());
    }
}

void TstHistoryFile::damagedHeaderOrCountRefused_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QByteArray>("appended");

    // Only format byte 1 and type version 1 are accepted. The type version is little-endian
    // 16-bit, so 0200 is 2 and 0001 is 256.
    QTest::newRow("format version 2") << 0 << QByteArray::fromHex("02") << QByteArray();
    QTest::newRow("format version 0") << 0 << QByteArray::fromHex("00") << QByteArray();
    QTest::newRow("type version 2") << 2 << QByteArray::fromHex("0200") << QByteArray();
    QTest::newRow("type version 256") << 2 << QByteArray::fromHex("0001") << QByteArray();
    QTest::newRow("count one more than held") << 140 << QByteArray::fromHex("04000000") << QByteArray();
    // A count of 4 needs 196 + 4 × 48 = 388 bytes, and 340 + 47 = 387 is still one short.
    QTest::newRow("count one more, 47 trailing bytes") << 140 << QByteArray::fromHex("04000000") << QByteArray(47, 'z');
    QTest::newRow("count 2^31-1") << 140 << QByteArray::fromHex("FFFFFF7F") << QByteArray();
    QTest::newRow("count -1") << 140 << QByteArray::fromHex("FFFFFFFF") << QByteArray();
    QTest::newRow("count -2^31") << 140 << QByteArray::fromHex("00000080") << QByteArray();
}

void TstHistoryFile::damagedHeaderOrCountRefused()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, patch);
    QFETCH(QByteArray, appended);

    QByteArray bytes = EncodeHistory(ThreeSamples());
    bytes.replace(offset, patch.size(), patch);
    bytes += appended;
    TAnalyRec rec = Sentinel();
    QString error;
    QVERIFY(!DecodeHistory(bytes, rec, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(Difference(rec, Sentinel()), QString());

    // The same bytes must also be refused when read through a file, again leaving the record
    // unchanged.
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.log");
    QVERIFY(WriteRaw(path, bytes));
    QVERIFY(!ReadHistoryFile(path, rec, &error));
    QCOMPARE(Difference(rec, Sentinel()), QString());
}

void TstHistoryFile::hugeCountRefusedWithoutAllocating()
{
    QByteArray bytes = EncodeHistory(ThreeSamples());
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.log");
    QVERIFY(WriteRaw(path, bytes.replace(140, 4, QByteArray::fromHex("FFFFFF7F")))); // 2^31-1 samples: 96 GiB

    // Without the cap (AddressSanitizer, Windows: AddressSpaceCap.h) the refusal alone is checked.
    std::optional<TAddressSpaceCap> cap;
    if (TAddressSpaceCap::Available()) {
        // 256 << 20 is 256 MiB. Bites confirms that the cap really makes a gigabyte allocation
        // fail before any decode is tried.
        cap.emplace(256 << 20);
        QVERIFY(cap->Active());
        QVERIFY2(TAddressSpaceCap::Bites(), "a gigabyte must not be allocatable under the cap");
    }
    TAnalyRec rec;
    bool decoded = true, read = true;
    // Both calls share one try, so a bad_alloc means storage for the announced samples was
    // reserved before the length was checked. The optional keeps the cap alive until the test
    // returns.
    try {
        decoded = DecodeHistory(bytes, rec);
        read = ReadHistoryFile(path, rec);
    } catch (const std::bad_alloc &) {
        QFAIL("storage was allocated for the announced samples");
    }
    QVERIFY(!decoded);
    QVERIFY(!read);
}

void TstHistoryFile::trailingBytesIgnored()
{
    const TAnalyRec rec = ThreeSamples();
    TAnalyRec back;
    QString error;
    // 1000 bytes of 0xEE after a complete record are ignored here in memory and, below, in a file.
    QVERIFY2(DecodeHistory(EncodeHistory(rec) + QByteArray(1000, '\xEE'), back, &error), qPrintable(error));
    QCOMPARE(Difference(back, rec), QString());

    QTemporaryDir dir;
    const QString path = dir.filePath("tail.log");
    QVERIFY(WriteRaw(path, EncodeHistory(rec) + "trailing"));
    TAnalyRec fromFile;
    QVERIFY2(ReadHistoryFile(path, fromFile, &error), qPrintable(error));
    QCOMPARE(Difference(fromFile, rec), QString());
}

void TstHistoryFile::twoBytePrefixStreamAccepted()
{
    // Another writer may choose 2-byte prefixes; the header says so and the file still opens.
    const TAnalyRec rec = ThreeSamples();
    const TQDValue value = AnalyRecToValue(rec);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    TQDDynamic::WriteTo(&out, value, AnalyRecType(), HistoryTypeVersion, qdoCodePage | qdoWordLengths, true);
    // This is two bytes shorter than 340 because the sample count takes 2 bytes here, so the
    // samples start at offset 142.
    QCOMPARE(bytes.size(), 194 + 3 * 48);
    QCOMPARE(bytes.mid(140, 2).toHex(' '), QByteArray("03 00"));

    TAnalyRec back;
    QString error;
    QVERIFY2(DecodeHistory(bytes, back, &error), qPrintable(error));
    QCOMPARE(Difference(back, rec), QString());
    // This stream must still be refused when one byte is missing.
    QVERIFY(!DecodeHistory(bytes.left(bytes.size() - 1), back, &error));
}

void TstHistoryFile::savedFileReadsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("KV615-01_20260315_140509.log");
    const TAnalyRec rec = ThreeSamples();
    QString error;
    bool saved = false;
    {
        // The umask object lives only for this block, so 022 applies to the save alone.
        const TUmask mask(022);
        saved = WriteHistoryFile(path, rec, &error);
    }
    QVERIFY2(saved, qPrintable(error));

    // Only the target is listed, so no temporary file remains beside it.
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("KV615-01_20260315_140509.log")});
    // The file must hold exactly the encoder's bytes. Under umask 022 the mode checked below is
    // rw-r--r--: the group and other write bits are cleared and the read bits kept.
    QCOMPARE(ReadAll(path), EncodeHistory(rec));
    // A plain new file: readable by others as the umask allows, not a private temporary file.
    if (PosixPermissions)
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                  QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    TAnalyRec back;
    QVERIFY2(ReadHistoryFile(path, back, &error), qPrintable(error));
    QCOMPARE(Difference(back, rec), QString());
}

void TstHistoryFile::saveRefusesExistingTarget_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("regular file") << "file";
    QTest::newRow("folder") << "folder";
    QTest::newRow("link to a file") << "link";
    QTest::newRow("dangling link: caught by the final no-replace rename") << "dangling";
}

void TstHistoryFile::saveRefusesExistingTarget()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    const QString path = dir.filePath("taken.log");
    const QString other = dir.filePath("other.log");
    // Each kind puts something at the target path before saving; the link rows need POSIX symbolic
    // links.
    if (kind == "file") {
        QVERIFY(WriteRaw(path, "keep me"));
    } else if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("taken.log"));
    } else if (kind == "link") {
        KV615_POSIX_ONLY("symbolic links users make (QFile::link makes a shortcut file)");
        QVERIFY(WriteRaw(other, "keep me"));
        QVERIFY(QFile::link(other, path));
    } else {
        KV615_POSIX_ONLY("symbolic links users make (QFile::link makes a shortcut file)");
        QVERIFY(QFile::link(dir.filePath("nowhere.log"), path));
    }
    // The listing is taken after setup, so any extra entry after the failed save is a leftover.
    const QStringList before = Entries(dir.path());

    QString error;
    QVERIFY(!WriteHistoryFile(path, ThreeSamples(), &error));
    // The message must name the existing target for every kind, including the dangling link.
    QVERIFY2(error.contains(QStringLiteral("already exists")), qPrintable(error));
    QCOMPARE(Entries(dir.path()), before); // no temporary file left behind
    // Existing content and the link itself must survive untouched.
    if (kind == "file" || kind == "link")
        QCOMPARE(ReadAll(path), QByteArray("keep me"));
    if (kind == "link" || kind == "dangling")
        QVERIFY(QFileInfo(path).isSymLink());
}

void TstHistoryFile::saveFailureLeavesNoFile_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("missing folder") << "missing";
    QTest::newRow("parent is a file") << "parentfile";
    QTest::newRow("read-only folder") << "readonly";
    QTest::newRow("write fails midway (file size limit)") << "midway";
}

void TstHistoryFile::saveFailureLeavesNoFile()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QString path;
    if (kind == "missing") {
        path = dir.filePath("data/new.log");
    } else if (kind == "parentfile") {
        QVERIFY(WriteRaw(dir.filePath("data"), "x"));
        path = dir.filePath("data/new.log");
    } else if (kind == "midway") {
        path = dir.filePath("new.log");
    } else {
        KV615_POSIX_ONLY("read-only folders: a folder's read-only attribute does not refuse new files");
        if (RunsAsRoot())
            QSKIP("root writes into read-only folders");
        QVERIFY(QDir(dir.path()).mkdir("data"));
        // Owner read and search only, so the folder can be listed but new files cannot be created
        // in it.
        QVERIFY(QFile::setPermissions(dir.filePath("data"), QFile::ReadOwner | QFile::ExeOwner));
        path = dir.filePath("data/new.log");
    }
    const QStringList before = Entries(dir.path());

    QString error;
    bool saved = true;
    if (kind == "midway") {
        // Writes past 100 bytes fail (EFBIG on Linux).
        const TWriteLimit limit(100);
        // Set must succeed or the limit would not apply; the 340-byte file exceeds 100 bytes, so
        // the write fails partway.
        QVERIFY(limit.Set());
        saved = WriteHistoryFile(path, ThreeSamples(), &error);
    } else {
        saved = WriteHistoryFile(path, ThreeSamples(), &error);
    }
    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    // The top level must be unchanged. For the read-only folder its inside is checked too, then
    // write permission is restored so the temporary folder can be removed.
    QCOMPARE(Entries(dir.path()), before);
    if (kind == "readonly") {
        QCOMPARE(Entries(dir.filePath("data")), QStringList());
        QFile::setPermissions(dir.filePath("data"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

void TstHistoryFile::readingMissingOrDamagedFileFails()
{
    QTemporaryDir dir;
    TAnalyRec rec = Sentinel();
    QString error;
    QVERIFY(!ReadHistoryFile(dir.filePath("absent.log"), rec, &error));
    QVERIFY(!error.isEmpty());

    const QString path = dir.filePath("cut.log");
    // 200 bytes ends 8 bytes into the second sample (144 + 48 = 192).
    QVERIFY(WriteRaw(path, EncodeHistory(ThreeSamples()).left(200))); // cut inside the samples
    error.clear();
    QVERIFY(!ReadHistoryFile(path, rec, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(Difference(rec, Sentinel()), QString());
}

// Runs without a GUI application; the moc include supplies the Q_OBJECT code for the class defined
// in this file.
QTEST_GUILESS_MAIN(TstHistoryFile)
#include "tst_historyfile.moc"
