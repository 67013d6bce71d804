// History files: TAnalyRec mapped to its reference layout and encoded by TQDDynamic; saving that
// never replaces or half-writes a file.
#include "uHistoryFile.h"

#include "uComPortBasic.h"
#include "uSafeFile.h"
#include "uSysFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>

static_assert(sizeof(TAnalyValueRec) == HistorySampleSize, "samples travel as they lie in memory");
static_assert(HistoryEmptyFileBytes + HistorySampleSize * Kv615Answer::MaxRecords <= MaxDownloadHistoryBytes,
              "a logger's whole memory is one download");

namespace {

constexpr int SampleSize = int(sizeof(TAnalyValueRec));
constexpr int HeaderSize = 4;
constexpr int HistoryOptions = qdoCodePage;

// The 17 doubles at the start of the record, in layout order (offset = index × 8).
constexpr double TAnalyRec::*DoubleFields[] = {
    &TAnalyRec::MaxC,      &TAnalyRec::MinC,    &TAnalyRec::AvgC,   &TAnalyRec::MaxRH,  &TAnalyRec::MinRH,
    &TAnalyRec::AvgRH,     &TAnalyRec::MaxHPa,  &TAnalyRec::MinHPa, &TAnalyRec::AvgHPa, &TAnalyRec::MaxDP,
    &TAnalyRec::MinDP,     &TAnalyRec::AvgDP,   &TAnalyRec::MaxF,   &TAnalyRec::MinF,   &TAnalyRec::AvgF,
    &TAnalyRec::StartTime, &TAnalyRec::EndTime,
};
static_assert(std::size(DoubleFields) * 8 == HistoryValuesOffset);

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Checks the header and the announced sample count of a file of total bytes, of which head holds
// at least the first 144 (or all when shorter). Returns the bytes the record takes, or -1.
qint64 RecordBytes(const QByteArray &head, qint64 total, QString *error)
{
    if (total < HeaderSize || head.size() < HeaderSize) {
        SetError(error, QStringLiteral("File too short: %1 bytes").arg(total));
        return -1;
    }
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    if (p[0] != 1) {
        SetError(error, QStringLiteral("Unsupported format version %1").arg(p[0]));
        return -1;
    }
    const uint16_t typeVersion = qFromLittleEndian<uint16_t>(p + 2);
    if (typeVersion != HistoryTypeVersion) {
        SetError(error, QStringLiteral("Unsupported type version %1").arg(typeVersion));
        return -1;
    }
    // The serializer's 2-byte prefix option changes where the samples start.
    const bool word = TQDDynamic::OptionsFromFlags(p[1]) & qdoWordLengths;
    const int prefix = word ? 2 : 4;
    const qint64 countEnd = HeaderSize + HistoryValuesOffset + prefix;
    if (total < countEnd || head.size() < countEnd) {
        SetError(error, QStringLiteral("File too short: %1 bytes").arg(total));
        return -1;
    }
    const qint64 count = word ? qint64(qFromLittleEndian<uint16_t>(p + countEnd - prefix))
                              : qint64(qFromLittleEndian<int32_t>(p + countEnd - prefix));
    if (count < 0) {
        SetError(error, QStringLiteral("Invalid sample count %1").arg(count));
        return -1;
    }
    const qint64 needed = countEnd + count * SampleSize + (HistoryRecordSize - HistoryValuesOffset - 4);
    if (total < needed) {
        SetError(error, QStringLiteral("File of %1 bytes cannot hold its %2 samples (%3 bytes needed)")
                            .arg(total)
                            .arg(count)
                            .arg(needed));
        return -1;
    }
    return needed;
}

void PutShortName(char *slot, const QString &name, int capacity)
{
    const QByteArray bytes = ShortNameBytes(name, capacity);
    slot[0] = char(bytes.size());
    std::memcpy(slot + 1, bytes.constData(), size_t(bytes.size()));
    std::memset(slot + 1 + bytes.size(), 0, size_t(capacity - bytes.size()));
}

QString GetShortName(const char *slot, int capacity)
{
    // A length byte beyond the capacity would reach into the next field; the capacity bounds it.
    const int length = std::min(int(uchar(slot[0])), capacity);
    return ShortNameText(QByteArray(slot + 1, length));
}

} // namespace

const TQDType &AnalyRecType()
{
    static const TQDTypePtr type = QDRecord(HistoryRecordSize, {{HistoryValuesOffset, QDDynArray(SampleSize)}});
    return *type;
}

QByteArray ShortNameBytes(const QString &name, int capacity)
{
    QByteArray bytes = name.toUtf8();
    if (bytes.size() <= capacity)
        return bytes;
    // Step back over continuation bytes (10xxxxxx) so the cut falls before a character's lead byte.
    int cut = capacity;
    while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

QString ShortNameText(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

TQDValue AnalyRecToValue(const TAnalyRec &rec)
{
    TQDValue value(HistoryRecordSize);
    char *p = value.Data();
    for (size_t i = 0; i < std::size(DoubleFields); ++i)
        qToLittleEndian<double>(rec.*DoubleFields[i], p + 8 * i);
    qToLittleEndian<int32_t>(rec.DeviceKind, p + HistoryDeviceKindOffset);
    qToLittleEndian<int32_t>(rec.Count, p + HistoryCountOffset);
    PutShortName(p + HistoryLoggerNameOffset, rec.LoggerName, LoggerNameCapacity);
    PutShortName(p + HistoryDataSetNameOffset, rec.DataSetName, DataSetNameCapacity);
    // The samples are lent, not copied: writing them is one transfer from the list's memory.
    value.SetArrayBytes(
        0, HistoryValuesOffset,
        QByteArray::fromRawData(reinterpret_cast<const char *>(rec.Values.constData()), rec.Values.size() * SampleSize),
        SampleSize);
    return value;
}

TAnalyRec ValueToAnalyRec(const TQDValue &value)
{
    if (value.Size() < HistoryRecordSize)
        throw EQDDynamic(QStringLiteral("Value too small for a data set"));
    TAnalyRec rec;
    const char *p = value.Data();
    for (size_t i = 0; i < std::size(DoubleFields); ++i)
        rec.*DoubleFields[i] = qFromLittleEndian<double>(p + 8 * i);
    rec.DeviceKind = qFromLittleEndian<int32_t>(p + HistoryDeviceKindOffset);
    rec.Count = qFromLittleEndian<int32_t>(p + HistoryCountOffset);
    rec.LoggerName = GetShortName(p + HistoryLoggerNameOffset, LoggerNameCapacity);
    rec.DataSetName = GetShortName(p + HistoryDataSetNameOffset, DataSetNameCapacity);
    const int count = value.ArrayLength(0, HistoryValuesOffset);
    if (count > 0) {
        const QByteArray &samples = value.Block(value.Ref(0, HistoryValuesOffset));
        rec.Values.resize(count);
        std::memcpy(static_cast<void *>(rec.Values.data()), samples.constData(), size_t(count) * SampleSize);
    }
    return rec;
}

QByteArray EncodeHistory(const TAnalyRec &rec)
{
    const TQDValue value = AnalyRecToValue(rec);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TQDDynamic::WriteTo(&buffer, value, AnalyRecType(), HistoryTypeVersion, HistoryOptions, true);
    return bytes;
}

bool DecodeHistoryStream(QIODevice *stream, TAnalyRec &rec, QString *error)
{
    // Header and sample count first, so a file announcing more than it holds is refused before
    // anything is allocated for its samples.
    const QByteArray head = stream->peek(HeaderSize + HistoryValuesOffset + 4);
    if (RecordBytes(head, stream->size() - stream->pos(), error) < 0)
        return false;
    TQDValue value(HistoryRecordSize);
    try {
        if (!TQDDynamic::ReadFrom(stream, value, AnalyRecType(), HistoryTypeVersion)) {
            SetError(error, QStringLiteral("Not a history file"));
            return false;
        }
        rec = ValueToAnalyRec(value);
    } catch (const std::exception &e) {
        SetError(error, QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

bool DecodeHistory(const QByteArray &data, TAnalyRec &rec, QString *error)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return DecodeHistoryStream(&buffer, rec, error);
}

bool WriteNewFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // Early answer for the common case; the no-replace rename below is what guarantees it.
    if (PathExists(path)) {
        SetError(error, QStringLiteral("File already exists: %1").arg(path));
        return false;
    }
    TSafeFile file(path);
    const bool saved = file.Open() && file.Device().write(bytes) == bytes.size() && file.Commit(false);
    if (!saved)
        SetError(error,
                 file.TargetExisted() ? QStringLiteral("File already exists: %1").arg(path) : file.ErrorString());
    return saved;
}

bool WriteHistoryFile(const QString &path, const TAnalyRec &rec, QString *error)
{
    if (PathExists(path)) {
        SetError(error, QStringLiteral("File already exists: %1").arg(path));
        return false;
    }
    QByteArray bytes;
    try {
        bytes = EncodeHistory(rec);
    } catch (const std::exception &e) {
        SetError(error, QString::fromUtf8(e.what()));
        return false;
    }
    return WriteNewFile(path, bytes, error);
}

bool ReadHistoryFile(const QString &path, TAnalyRec &rec, QString *error)
{
    // Opened by its exact bytes: a name that is not UTF-8 is read from where it is.
    const int fd = ::open(PathToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        SetError(error, file.errorString());
        return false;
    }
    // Decoded from the file itself: the samples are read once, into the record's own storage.
    if (DecodeHistoryStream(&file, rec, error))
        return true;
    if (file.error() != QFile::NoError)
        SetError(error, file.errorString());
    return false;
}
