// The serializer's reader on arbitrary bytes, over a type that holds every kind it encodes:
// 8-bit and both UTF-16 strings, a fixed array of records with strings, a dynamic array of plain
// elements and one of records. Byte 0 picks the options of a headerless read; with bit 7 set the
// input is read with its own header instead. What decodes must encode again to a stable form.
#include "FuzzCheck.h"
#include "uQDDynamic.h"

#include <QBuffer>
#include <QByteArray>

#include <exception>

namespace {

const TQDType &RichType()
{
    static const TQDTypePtr inner = QDRecord(8, {{0, QDLString()}});
    static const TQDTypePtr elem = QDRecord(12, {{4, QDUString()}});
    static const TQDTypePtr type = QDRecord(64, {{0, QDLString(1252)},
                                                 {4, QDWString()},
                                                 {8, QDUString()},
                                                 {12, QDArray(2, inner, 8)},
                                                 {28, QDDynArray(6)},
                                                 {32, QDDynArray(12, elem)}});
    return *type;
}

QByteArray Encode(const TQDValue &value, uint8_t options)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    TQDDynamic::Write(&buffer, value, RichType(), options);
    FUZZ_CHECK(TQDDynamic::GetSize(value, RichType(), options) == out.size());
    return out;
}

bool Decode(const QByteArray &bytes, TQDValue &value, bool withHeader, uint8_t &options)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    if (withHeader) {
        if (!TQDDynamic::ReadFrom(&buffer, value, RichType(), 1)) {
            FUZZ_CHECK(buffer.pos() == 0);
            return false;
        }
        options = TQDDynamic::OptionsFromFlags(uint8_t(bytes[1]));
        return true;
    }
    TQDDynamic::Read(&buffer, value, RichType(), options);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool withHeader = data[0] & 0x80;
    uint8_t options = data[0] & 0x0F;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    TQDValue value(RichType().Size);
    try {
        if (!Decode(bytes, value, withHeader, options))
            return 0;
    } catch (const std::exception &) {
        return 0; // refused: short stream, bad UTF-8, over-long length
    }
    // One decode and encode normalises the bytes; from there on the form is stable.
    QByteArray once;
    try {
        once = Encode(value, options & ~qdoWordLengths);
    } catch (const EQDDynamic &) {
        return 0;
    }
    TQDValue again(RichType().Size);
    uint8_t sameOptions = options & ~qdoWordLengths;
    Decode(once, again, false, sameOptions);
    FUZZ_CHECK(Encode(again, sameOptions) == once);
    return 0;
}
