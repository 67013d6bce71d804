// TQDDynamic: the walker over a type description that writes, sizes and reads values kept in
// the reference layout (4-byte reference slots holding handles into the value's own heap).
#include "uQDDynamic.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

// Raw stretches are the stream's bytes as they lie in the image; the stream is little-endian.
static_assert(std::endian::native == std::endian::little, "the reference layout is little-endian");

namespace {

// ReadFrom refuses any stream whose first byte differs from this, and WriteTo always puts it
// first.
constexpr uint8_t StreamFormatVersion = 1;
// The header is the format byte, the flags byte, and then the type version as a little-endian
// 16-bit word.
constexpr int HeaderSize = 4;
// A sequential stream cannot say how much is left, so contents of untrusted length grow by at
// most this much before the bytes that justify it have arrived.
constexpr qint64 SequentialChunk = 1 << 20;

// Indexed by kind value and used only to name kinds in error messages. There are 22 entries, so
// kinds 0 to 21 have names.
const char *const KindNames[] = {
    "tkUnknown", "tkInteger",  "tkChar",    "tkEnumeration", "tkFloat",   "tkString",    "tkSet",    "tkClass",
    "tkMethod",  "tkWChar",    "tkLString", "tkWString",     "tkVariant", "tkArray",     "tkRecord", "tkInterface",
    "tkInt64",   "tkDynArray", "tkUString", "tkClassRef",    "tkPointer", "tkProcedure",
};

// Shared by QDArray and QDDynArray. Each element slot must have a positive width, and a described
// element type must fit inside it. A narrower type leaves padding in each slot, which is allowed.
// Without an element type, only the width is checked.
void CheckElement(const TQDTypePtr &elem, int elemSize, const char *what)
{
    if (elemSize <= 0)
        throw std::invalid_argument(std::string(what) + ": element size must be positive");
    if (elem && elem->Size > elemSize)
        throw std::invalid_argument(std::string(what) + ": element type wider than the element");
}

} // namespace

// Kind 17 gives "tkDynArray", while -1 or 22 fall outside the table and give "-1" or "22".
QString QDTypeKindName(int kind)
{
    if (kind >= 0 && kind < int(std::size(KindNames)))
        return QString::fromLatin1(KindNames[kind]);
    return QString::number(kind);
}

// ---- Errors

EQDDynamic::EQDDynamic(const QString &message) : std::runtime_error(message.toStdString()) {}

// The message names the kind through QDTypeKindName, and the raw number stays in m_kind.
EQDDynamicInvalidType::EQDDynamicInvalidType(int kind)
    : EQDDynamic(QStringLiteral("Unsupported field type %1").arg(QDTypeKindName(kind))), m_kind(kind)
{
}

// Raised when a length exceeds what a 2-byte prefix can carry. The size is 64-bit, so the refused
// length appears in full in the message.
EQDDynamicWordLimit::EQDDynamicWordLimit(qint64 size, int max)
    : EQDDynamicLimit(QStringLiteral("Invalid dynamic array size %1 (max %2)").arg(size).arg(max))
{
}

// ---- Type descriptions

TQDTypePtr QDLString(uint16_t codePage)
{
    // In the image a string takes only a reference slot of QDReferenceSize bytes, and its text
    // lives in a block of the value's heap. CodePage is what Read stores when the stream carries
    // no code page.
    auto t = std::make_shared<TQDType>();
    t->Kind = tkLString;
    t->Size = QDReferenceSize;
    t->CodePage = codePage;
    return t;
}

TQDTypePtr QDWString()
{
    auto t = std::make_shared<TQDType>();
    t->Kind = tkWString;
    t->Size = QDReferenceSize;
    return t;
}

TQDTypePtr QDUString()
{
    auto t = std::make_shared<TQDType>();
    t->Kind = tkUString;
    t->Size = QDReferenceSize;
    return t;
}

// An element size of 0 means it is taken from the element type. With neither a size nor a type,
// CheckElement refuses the array. QDArray(3, t) with t of Size 8 gives ElemSize 8 and Size 24.
TQDTypePtr QDArray(int count, TQDTypePtr elemType, int elemSize)
{
    if (elemSize == 0 && elemType)
        elemSize = elemType->Size;
    if (count < 0)
        throw std::invalid_argument("QDArray: negative element count");
    CheckElement(elemType, elemSize, "QDArray");
    // The product is checked in 64 bits first, because Size is computed in int further down and
    // would otherwise wrap.
    if (qint64(count) * elemSize > std::numeric_limits<int>::max())
        throw std::invalid_argument("QDArray: array too large");
    auto t = std::make_shared<TQDType>();
    t->Kind = tkArray;
    t->ElemCount = count;
    t->ElemSize = elemSize;
    t->ElemType = std::move(elemType);
    t->Size = count * elemSize;
    return t;
}

// Fields are checked in the order given. Each must start at or after the previous field's end and
// must end within size. Fields at 0 (4 bytes) and at 2 are refused because 2 < 4. Gaps are
// allowed; Write and Read copy them raw.
TQDTypePtr QDRecord(int size, std::vector<TQDField> fields)
{
    if (size < 0)
        throw std::invalid_argument("QDRecord: negative size");
    int end = 0;
    for (const TQDField &f : fields) {
        if (!f.Type)
            throw std::invalid_argument("QDRecord: field without a type");
        if (f.Offset < end)
            throw std::invalid_argument("QDRecord: fields must not overlap and must ascend");
        end = f.Offset + f.Type->Size;
        if (end > size)
            throw std::invalid_argument("QDRecord: field beyond the record's end");
    }
    auto t = std::make_shared<TQDType>();
    t->Kind = tkRecord;
    t->Size = size;
    t->Fields = std::move(fields);
    return t;
}

// The image holds only the reference slot. ElemSize is the stride of the elements inside the
// array's own block, and each element is laid out from offset i × ElemSize there.
TQDTypePtr QDDynArray(int elemSize, TQDTypePtr elemType)
{
    CheckElement(elemType, elemSize, "QDDynArray");
    auto t = std::make_shared<TQDType>();
    t->Kind = tkDynArray;
    t->Size = QDReferenceSize;
    t->ElemSize = elemSize;
    t->ElemType = std::move(elemType);
    return t;
}

// Describes a kind with only a size. Size, Write and Read throw EQDDynamicInvalidType for kinds
// they do not handle. MinSize falls back to Size for them.
TQDTypePtr QDUnsupported(TQDTypeKind kind, int size)
{
    auto t = std::make_shared<TQDType>();
    t->Kind = kind;
    t->Size = size;
    return t;
}

// ---- Values

TQDValue::TQDValue(int size)
{
    // The root block always gets handle 0 and holds the zero-filled image. That is why a reference
    // of 0 in a slot can mean "no string or array": no slot can name the root.
    if (size < 0)
        throw std::invalid_argument("TQDValue: negative size");
    TBlock root;
    root.Kind = bkRoot;
    root.Bytes = QByteArray(size, '\0');
    m_blocks.push_back(std::move(root));
}

QByteArray &TQDValue::Block(THandle block)
{
    // Wide blocks keep their text in a QString rather than in Bytes, so they cannot be addressed
    // as byte blocks. Freed handles are refused as well.
    if (block >= m_blocks.size() || m_blocks[block].Kind == bkFree || m_blocks[block].Kind == bkWide)
        throw EQDDynamic(QStringLiteral("Invalid block handle %1").arg(block));
    return m_blocks[block].Bytes;
}

const QByteArray &TQDValue::Block(THandle block) const
{
    if (block >= m_blocks.size() || m_blocks[block].Kind == bkFree || m_blocks[block].Kind == bkWide)
        throw EQDDynamic(QStringLiteral("Invalid block handle %1").arg(block));
    return m_blocks[block].Bytes;
}

TQDValue::THandle TQDValue::Ref(THandle block, int offset) const
{
    const QByteArray &b = Block(block);
    // The whole 4-byte slot must lie inside the block. The sum is taken in 64 bits, so a large
    // offset cannot wrap past the check.
    if (offset < 0 || qint64(offset) + QDReferenceSize > b.size())
        throw EQDDynamic(QStringLiteral("Reference slot at offset %1 outside its block").arg(offset));
    return qFromLittleEndian<uint32_t>(b.constData() + offset);
}

void TQDValue::SetRef(THandle block, int offset, THandle ref)
{
    QByteArray &b = Block(block);
    if (offset < 0 || qint64(offset) + QDReferenceSize > b.size())
        throw EQDDynamic(QStringLiteral("Reference slot at offset %1 outside its block").arg(offset));
    qToLittleEndian<uint32_t>(ref, b.data() + offset);
}

// Reads the slot into ref and returns the block it names. For 0 it returns one shared default
// block. A handle naming a block of another kind throws, so a string slot can never be read as an
// array.
const TQDValue::TBlock &TQDValue::Checked(THandle block, int offset, TBlockKind kind, THandle &ref) const
{
    static const TBlock Empty;
    ref = Ref(block, offset);
    if (ref == 0)
        return Empty;
    if (ref >= m_blocks.size() || m_blocks[ref].Kind != kind)
        throw EQDDynamic(QStringLiteral("Invalid reference %1 at offset %2").arg(ref).arg(offset));
    return m_blocks[ref];
}

// Reuses the most recently freed handle before growing the table. Growth stops at the largest
// THandle.
TQDValue::THandle TQDValue::NewBlock(TBlockKind kind)
{
    THandle h;
    if (!m_free.empty()) {
        h = m_free.back();
        m_free.pop_back();
    } else {
        if (m_blocks.size() >= std::numeric_limits<THandle>::max())
            throw EQDDynamic(QStringLiteral("Too many strings and arrays in one value"));
        h = THandle(m_blocks.size());
        m_blocks.emplace_back();
    }
    // The block is reset even when it is new, because a recycled one may still hold the old bytes,
    // text or count.
    m_blocks[h] = TBlock();
    m_blocks[h].Kind = kind;
    return h;
}

// Frees the block a slot names and zeroes the slot; a zero slot is left as it is. The root and
// already-freed handles are refused, so a handle cannot enter the free list twice.
void TQDValue::Release(THandle block, int offset)
{
    const THandle ref = Ref(block, offset);
    if (ref == 0)
        return;
    if (ref >= m_blocks.size() || m_blocks[ref].Kind == bkFree || m_blocks[ref].Kind == bkRoot)
        throw EQDDynamic(QStringLiteral("Invalid reference %1 at offset %2").arg(ref).arg(offset));
    // Blocks reachable only through a released array stay allocated until the value goes: the
    // value knows where slots are only through a type description.
    m_blocks[ref] = TBlock();
    m_free.push_back(ref);
    SetRef(block, offset, 0);
}

QByteArray TQDValue::AnsiString(THandle block, int offset, uint16_t *codePage) const
{
    THandle ref;
    const TBlock &b = Checked(block, offset, bkAnsi, ref);
    if (codePage)
        *codePage = b.CodePage;
    return b.Bytes;
}

// Checked runs before any change, so a slot holding another kind of reference throws with the
// value untouched. Empty text releases the block, which keeps every empty string as reference 0.
void TQDValue::SetAnsiString(THandle block, int offset, const QByteArray &text, uint16_t codePage)
{
    THandle ref;
    Checked(block, offset, bkAnsi, ref);
    if (text.isEmpty()) {
        Release(block, offset);
        return;
    }
    if (ref == 0) {
        ref = NewBlock(bkAnsi);
        SetRef(block, offset, ref);
    }
    m_blocks[ref].Bytes = text;
    m_blocks[ref].CodePage = codePage;
}

QString TQDValue::WideString(THandle block, int offset) const
{
    THandle ref;
    return Checked(block, offset, bkWide, ref).Text;
}

void TQDValue::SetWideString(THandle block, int offset, const QString &text)
{
    THandle ref;
    Checked(block, offset, bkWide, ref);
    if (text.isEmpty()) {
        Release(block, offset);
        return;
    }
    if (ref == 0) {
        ref = NewBlock(bkWide);
        SetRef(block, offset, ref);
    }
    m_blocks[ref].Text = text;
}

int TQDValue::ArrayLength(THandle block, int offset) const
{
    THandle ref;
    return Checked(block, offset, bkArray, ref).Count;
}

// Keeps the existing elements and zero-fills the new tail, because QByteArray::resize leaves added
// bytes uninitialized. Growing from 2 to 5 elements of 48 bytes resizes 96 bytes to 240 and clears
// bytes 96 to 239. A count of 0 releases the array and returns 0. Otherwise it returns the array's
// handle, which callers use as the block holding the elements.
TQDValue::THandle TQDValue::SetArrayLength(THandle block, int offset, int count, int elemSize)
{
    if (count < 0 || elemSize <= 0)
        throw std::invalid_argument("SetArrayLength: negative length or element size");
    THandle ref;
    Checked(block, offset, bkArray, ref);
    if (count == 0) {
        Release(block, offset);
        return 0;
    }
    if (ref == 0) {
        ref = NewBlock(bkArray);
        SetRef(block, offset, ref);
    }
    TBlock &b = m_blocks[ref];
    const qsizetype old = b.Bytes.size();
    const qsizetype size = qsizetype(count) * elemSize;
    b.Bytes.resize(size);
    if (size > old)
        std::memset(b.Bytes.data() + old, 0, size_t(size - old));
    b.Count = count;
    return ref;
}

// Replaces the array wholesale. 96 bytes with elemSize 48 give Count 2, and 100 bytes are refused
// as not a whole number of elements. Empty bytes release the array.
TQDValue::THandle TQDValue::SetArrayBytes(THandle block, int offset, const QByteArray &elements, int elemSize)
{
    if (elemSize <= 0 || elements.size() % elemSize != 0)
        throw std::invalid_argument("SetArrayBytes: size is not a whole number of elements");
    if (elements.size() / elemSize > std::numeric_limits<int32_t>::max())
        throw EQDDynamicLimit(QStringLiteral("Invalid dynamic array size %1").arg(elements.size() / elemSize));
    THandle ref;
    Checked(block, offset, bkArray, ref);
    if (elements.isEmpty()) {
        Release(block, offset);
        return 0;
    }
    if (ref == 0) {
        ref = NewBlock(bkArray);
        SetRef(block, offset, ref);
    }
    m_blocks[ref].Bytes = elements;
    m_blocks[ref].Count = int(elements.size() / elemSize);
    return ref;
}

// ---- The walker

struct TQDCodec
{
    // The device that every primitive reads and writes. Options are the qdo flags in force for the
    // value being coded.
    QIODevice *Stream = nullptr;
    uint8_t Options = 0;

    bool WordLengths() const { return Options & qdoWordLengths; }
    // A length prefix is 2 bytes with word lengths and 4 bytes otherwise.
    int PrefixSize() const { return WordLengths() ? 2 : 4; }

    // -- stream primitives

    void Put(const char *data, qint64 size)
    {
        // A short write throws, so a full disk surfaces as EWriteError instead of a truncated
        // record.
        if (size > 0 && Stream->write(data, size) != size)
            throw EWriteError();
    }

    void Get(char *data, qint64 size)
    {
        // read may deliver fewer bytes than asked, so this loops until done. A return of 0 (end)
        // or -1 (error) throws EReadError.
        while (size > 0) {
            const qint64 got = Stream->read(data, size);
            if (got <= 0)
                throw EReadError();
            data += got;
            size -= got;
        }
    }

    // Refuses a length that the rest of a random-access stream cannot hold, before anything is
    // allocated for it. Sequential streams are read in bounded chunks instead.
    void CheckAvailable(qint64 needed)
    {
        // Compares needed with the bytes between the position and the end. At position 100 of a
        // 196-byte stream, 96 bytes pass and 97 fail.
        if (!Stream->isSequential() && needed > Stream->size() - Stream->pos())
            throw EReadError();
    }

    // Replaces bytes with size bytes from the stream.
    void GetBytes(QByteArray &bytes, qint64 size)
    {
        // With random access the length has just been checked against the stream, so the buffer is
        // allocated once at full size.
        if (!Stream->isSequential()) {
            CheckAvailable(size);
            bytes.resize(size);
            Get(bytes.data(), size);
            return;
        }
        // A sequential stream starts with at most 1 MiB, and the buffer doubles whenever it fills,
        // capped at size. For 3 MiB it grows 1, 2, 3 MiB. A false huge length thus allocates at
        // most about twice the bytes that actually arrive.
        bytes.resize(std::min(size, SequentialChunk));
        for (qint64 done = 0; done < size;) {
            if (done == bytes.size())
                bytes.resize(std::min(size, done * 2));
            const qint64 part = bytes.size() - done;
            Get(bytes.data() + done, part);
            done += part;
        }
    }

    // A length over the prefix's range is refused before anything of that string or array is
    // written. The limit is QDWordLimit with word lengths and the int32 maximum otherwise.
    void PutLength(qint64 length)
    {
        if (WordLengths()) {
            if (length > QDWordLimit)
                throw EQDDynamicWordLimit(length, QDWordLimit);
            char b[2];
            qToLittleEndian<uint16_t>(uint16_t(length), b);
            Put(b, 2);
        } else {
            if (length > std::numeric_limits<int32_t>::max())
                throw EQDDynamicLimit(QStringLiteral("Invalid dynamic array size %1").arg(length));
            char b[4];
            qToLittleEndian<int32_t>(int32_t(length), b);
            Put(b, 4);
        }
    }

    // A 2-byte length cannot be negative. A 4-byte one below zero is refused rather than passed on
    // as a count.
    int GetLength()
    {
        if (WordLengths()) {
            char b[2];
            Get(b, 2);
            return qFromLittleEndian<uint16_t>(b);
        }
        char b[4];
        Get(b, 4);
        const int32_t length = qFromLittleEndian<int32_t>(b);
        if (length < 0)
            throw EQDDynamicLimit(QStringLiteral("Invalid dynamic array size %1").arg(length));
        return length;
    }

    // Non-empty text that converts to no bytes is taken as a failed conversion.
    static QByteArray ToUtf8(const QString &text)
    {
        QByteArray utf8 = text.toUtf8();
        if (utf8.isEmpty() && !text.isEmpty())
            throw EQDDynamic(QStringLiteral("UnicodeToUtf8 failed!"));
        return utf8;
    }

    static QString FromUtf8(const QByteArray &utf8)
    {
        // Strict: malformed input is an error rather than silently replaced characters. A leading
        // byte-order mark is content, not a marker, so it is kept.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString text = decoder.decode(utf8);
        if (decoder.hasError() || (text.isEmpty() && !utf8.isEmpty()))
            throw EQDDynamic(QStringLiteral("Utf8ToUnicode failed!"));
        return text;
    }

    // Every offset the walker uses lies within type.Size of the root block, so a smaller image is
    // refused up front.
    static void CheckImage(const TQDValue &value, const TQDType &type)
    {
        if (value.Size() < type.Size)
            throw EQDDynamic(QStringLiteral("Value of %1 bytes is smaller than its type's %2 bytes")
                                 .arg(value.Size())
                                 .arg(type.Size));
    }

    // A dynamic array's bytes must be exactly Count × ElemSize before they go out in one transfer.
    static void CheckArrayImage(const QByteArray &elements, int count, int elemSize)
    {
        if (elements.size() != qsizetype(count) * elemSize)
            throw EQDDynamic(QStringLiteral("Dynamic array of %1 bytes does not hold %2 elements of %3 bytes")
                                 .arg(elements.size())
                                 .arg(count)
                                 .arg(elemSize));
    }

    // -- size

    static qint64 Size(const TQDValue &v, TQDValue::THandle block, int offset, const TQDType &type, uint8_t options)
    {
        // Mirrors Write byte for byte without writing. For a record, each field's slot in the
        // fixed image is replaced by that field's encoded size. TAnalyRec with n samples gives 192
        // − 4 + 4 + 48n, and WriteTo's header brings the file to 196 + 48n.
        const qint64 prefix = (options & qdoWordLengths) ? 2 : 4;
        const auto checkWord = [&](qint64 length) {
            if ((options & qdoWordLengths) && length > QDWordLimit)
                throw EQDDynamicWordLimit(length, QDWordLimit);
        };
        switch (type.Kind) {
        case tkRecord: {
            qint64 total = type.Size;
            for (const TQDField &f : type.Fields)
                total += Size(v, block, offset + f.Offset, *f.Type, options) - f.Type->Size;
            return total;
        }
        case tkArray: {
            if (!type.ElemType)
                return type.Size;
            qint64 total = 0;
            for (int i = 0; i < type.ElemCount; ++i)
                total += Size(v, block, offset + i * type.ElemSize, *type.ElemType, options);
            return total;
        }
        // Elements of a dynamic array live in the array's own block, so their offsets restart at 0
        // under handle ref.
        case tkDynArray: {
            TQDValue::THandle ref;
            const TQDValue::TBlock &b = v.Checked(block, offset, TQDValue::bkArray, ref);
            checkWord(b.Count);
            if (!type.ElemType)
                return prefix + qint64(b.Count) * type.ElemSize;
            qint64 total = prefix;
            for (int i = 0; i < b.Count; ++i)
                total += Size(v, ref, i * type.ElemSize, *type.ElemType, options);
            return total;
        }
        case tkLString: {
            const qint64 n = v.AnsiString(block, offset).size();
            checkWord(n);
            // The 2 code-page bytes count only for non-empty strings, matching Write, which stops
            // after the length of an empty one.
            return prefix + n + ((n > 0 && (options & qdoCodePage)) ? 2 : 0);
        }
        case tkWString:
        case tkUString: {
            const QString s = v.WideString(block, offset);
            // With UTF-8 the length counts bytes; otherwise it counts UTF-16 units of 2 bytes
            // each.
            const qint64 n = (options & qdoUtf8) ? ToUtf8(s).size() : s.size();
            checkWord(n);
            return prefix + ((options & qdoUtf8) ? n : 2 * n);
        }
        default:
            throw EQDDynamicInvalidType(type.Kind);
        }
    }

    // Smallest encoding of a value of the type: what any element must at least take in a stream.
    static qint64 MinSize(const TQDType &type, int prefix)
    {
        // Strings and dynamic arrays shrink to their length prefix, while fixed parts keep their
        // full width. A record of 192 bytes with one dynamic array slot has a minimum of 192 with
        // a 4-byte prefix.
        switch (type.Kind) {
        case tkRecord: {
            qint64 total = type.Size;
            for (const TQDField &f : type.Fields)
                total += MinSize(*f.Type, prefix) - f.Type->Size;
            return total;
        }
        case tkArray:
            return type.ElemType ? type.ElemCount * MinSize(*type.ElemType, prefix) : type.Size;
        case tkDynArray:
        case tkLString:
        case tkWString:
        case tkUString:
            return prefix;
        default:
            return type.Size;
        }
    }

    // -- write

    void PutRaw(const TQDValue &v, TQDValue::THandle block, int offset, int size)
    {
        Put(v.Block(block).constData() + offset, size);
    }

    // Record gaps, unlisted fields and padding go out raw as they lie in the image; listed fields
    // are written by recursion. Read consumes them in the same order.
    void Write(const TQDValue &v, TQDValue::THandle block, int offset, const TQDType &type)
    {
        switch (type.Kind) {
        case tkRecord: {
            int at = 0;
            for (const TQDField &f : type.Fields) {
                if (f.Offset > at)
                    PutRaw(v, block, offset + at, f.Offset - at);
                Write(v, block, offset + f.Offset, *f.Type);
                at = f.Offset + f.Type->Size;
            }
            if (type.Size > at)
                PutRaw(v, block, offset + at, type.Size - at);
            return;
        }
        case tkArray:
            if (!type.ElemType) {
                PutRaw(v, block, offset, type.Size);
                return;
            }
            for (int i = 0; i < type.ElemCount; ++i)
                Write(v, block, offset + i * type.ElemSize, *type.ElemType);
            return;
        case tkDynArray: {
            TQDValue::THandle ref;
            const TQDValue::TBlock &b = v.Checked(block, offset, TQDValue::bkArray, ref);
            const int count = b.Count;
            // A zero reference has no bytes and a count of 0, so only a real block is checked.
            if (ref != 0)
                CheckArrayImage(b.Bytes, count, type.ElemSize);
            // The length always precedes the elements, so an empty array is just its prefix.
            PutLength(count);
            if (count == 0)
                return;
            if (!type.ElemType) {
                // Plain elements: the whole array in one transfer.
                Put(b.Bytes.constData(), b.Bytes.size());
                return;
            }
            for (int i = 0; i < count; ++i)
                Write(v, ref, i * type.ElemSize, *type.ElemType);
            return;
        }
        case tkLString: {
            // The order is length, then bytes, then code page. Read expects exactly this order.
            uint16_t codePage = 0;
            const QByteArray s = v.AnsiString(block, offset, &codePage);
            PutLength(s.size());
            if (s.isEmpty())
                return;
            Put(s.constData(), s.size());
            if (Options & qdoCodePage) {
                char b[2];
                qToLittleEndian<uint16_t>(codePage, b);
                Put(b, 2);
            }
            return;
        }
        case tkWString:
        case tkUString: {
            const QString s = v.WideString(block, offset);
            if (Options & qdoUtf8) {
                const QByteArray utf8 = ToUtf8(s);
                PutLength(utf8.size());
                Put(utf8.constData(), utf8.size());
            } else {
                PutLength(s.size());
                // UTF-16 units are written as they lie in memory. The static_assert above makes
                // that little-endian.
                Put(reinterpret_cast<const char *>(s.utf16()), 2 * qint64(s.size()));
            }
            return;
        }
        default:
            throw EQDDynamicInvalidType(type.Kind);
        }
    }

    // -- read

    void GetRaw(TQDValue &v, TQDValue::THandle block, int offset, int size)
    {
        Get(v.Block(block).data() + offset, size);
    }

    // Mirrors Write. Raw gaps are read straight into the block at their offsets, so whatever the
    // stream holds there becomes the image.
    void Read(TQDValue &v, TQDValue::THandle block, int offset, const TQDType &type)
    {
        switch (type.Kind) {
        case tkRecord: {
            int at = 0;
            for (const TQDField &f : type.Fields) {
                if (f.Offset > at)
                    GetRaw(v, block, offset + at, f.Offset - at);
                Read(v, block, offset + f.Offset, *f.Type);
                at = f.Offset + f.Type->Size;
            }
            if (type.Size > at)
                GetRaw(v, block, offset + at, type.Size - at);
            return;
        }
        case tkArray:
            if (!type.ElemType) {
                GetRaw(v, block, offset, type.Size);
                return;
            }
            for (int i = 0; i < type.ElemCount; ++i)
                Read(v, block, offset + i * type.ElemSize, *type.ElemType);
            return;
        case tkDynArray:
            ReadDynArray(v, block, offset, type);
            return;
        case tkLString: {
            TQDValue::THandle ref;
            // The slot is checked before any stream byte is consumed, so a slot of the wrong kind
            // fails without moving the stream.
            v.Checked(block, offset, TQDValue::bkAnsi, ref);
            const int n = GetLength();
            if (n == 0) {
                v.Release(block, offset);
                return;
            }
            const bool withCodePage = Options & qdoCodePage;
            // The string and its code page are checked together against the stream before the
            // string's bytes are allocated.
            CheckAvailable(qint64(n) + (withCodePage ? 2 : 0));
            QByteArray bytes;
            GetBytes(bytes, n);
            // Without the code-page option, the description's code page is stored.
            uint16_t codePage = type.CodePage;
            if (withCodePage) {
                char b[2];
                Get(b, 2);
                codePage = qFromLittleEndian<uint16_t>(b);
            }
            v.SetAnsiString(block, offset, bytes, codePage);
            return;
        }
        case tkWString:
        case tkUString: {
            TQDValue::THandle ref;
            v.Checked(block, offset, TQDValue::bkWide, ref);
            // No separate check is made here, because GetBytes checks random-access streams
            // itself.
            const int n = GetLength();
            QByteArray bytes;
            if (Options & qdoUtf8) {
                GetBytes(bytes, n);
                v.SetWideString(block, offset, FromUtf8(bytes));
            } else {
                GetBytes(bytes, 2 * qint64(n));
                v.SetWideString(block, offset, QString(reinterpret_cast<const QChar *>(bytes.constData()), n));
            }
            return;
        }
        default:
            throw EQDDynamicInvalidType(type.Kind);
        }
    }

    // Reads a length and then the elements into the array referenced by the slot. The length is
    // bounded by the stream before storage is made.
    void ReadDynArray(TQDValue &v, TQDValue::THandle block, int offset, const TQDType &type)
    {
        TQDValue::THandle ref;
        v.Checked(block, offset, TQDValue::bkArray, ref);
        const int count = GetLength();
        if (count == 0) {
            v.Release(block, offset);
            return;
        }
        // Every element takes at least a byte of the stream (elements that encode to nothing do
        // not occur in practice), so a count the stream cannot back is refused before the
        // elements' storage is allocated.
        const qint64 elemMin =
            std::max<qint64>(1, type.ElemType ? MinSize(*type.ElemType, PrefixSize()) : type.ElemSize);
        // 1,000,000 plain 48-byte elements need 48,000,000 remaining bytes, so a short file fails
        // here.
        CheckAvailable(count * elemMin);
        if (!type.ElemType) {
            // Plain elements: one transfer into storage that is not cleared first.
            QByteArray elements;
            GetBytes(elements, qint64(count) * type.ElemSize);
            // Skipping the clearing is sound because GetBytes fills every byte or throws.
            v.SetArrayBytes(block, offset, elements, type.ElemSize);
            return;
        }
        // On a sequential stream the elements' storage grows as they arrive.
        const qint64 chunkElems = std::max<qint64>(1, SequentialChunk / type.ElemSize);
        // Random access allocates every element at once, while a sequential stream starts with 1
        // MiB worth of elements. Elements already present, up to count, are kept. Their slots then
        // keep their references, which the element reads reuse or release instead of cutting them
        // off.
        int allocated = Stream->isSequential() ? int(std::min<qint64>(count, chunkElems)) : count;
        const int kept = ref != 0 ? v.m_blocks[ref].Count : 0;
        ref = v.SetArrayLength(block, offset, std::max(allocated, std::min(kept, count)), type.ElemSize);
        // Read back so the doubling below starts from the length actually set.
        allocated = v.m_blocks[ref].Count;
        for (int i = 0; i < count; ++i) {
            // Doubling when reading reaches the end. For 48-byte elements chunkElems is 21845, so
            // 50000 elements grow 21845, 43690, 50000. ref stays valid because the count stays
            // positive.
            if (i == allocated) {
                allocated = int(std::min<qint64>(count, qint64(allocated) * 2));
                v.SetArrayLength(block, offset, allocated, type.ElemSize);
            }
            Read(v, ref, i * type.ElemSize, *type.ElemType);
        }
        // Trims to count when kept elements outnumbered the stream's.
        v.SetArrayLength(block, offset, count, type.ElemSize);
    }
};

// ---- TQDDynamic

uint8_t TQDDynamic::HeaderFlags(uint8_t options)
{
    // Bit 0x01 is always set; the other bits mirror the options one by one.
    uint8_t flags = 0x01;
    if (options & qdoCodePage)
        flags |= 0x08;
    if (options & qdoUtf8)
        flags |= 0x02;
    if (options & qdoWordLengths)
        flags |= 0x04;
    if (options & qdoReserved)
        flags |= 0x10;
    return flags;
}

// The inverse of HeaderFlags. Bit 0x01 and any unknown bits are ignored.
uint8_t TQDDynamic::OptionsFromFlags(uint8_t flags)
{
    uint8_t options = 0;
    if (flags & 0x08)
        options |= qdoCodePage;
    if (flags & 0x02)
        options |= qdoUtf8;
    if (flags & 0x04)
        options |= qdoWordLengths;
    if (flags & 0x10)
        options |= qdoReserved;
    return options;
}

// The encoded size of the body, without the 4-byte header.
qint64 TQDDynamic::GetSize(const TQDValue &value, const TQDType &type, uint8_t options)
{
    TQDCodec::CheckImage(value, type);
    return TQDCodec::Size(value, 0, 0, type, options);
}

void TQDDynamic::WriteTo(QIODevice *stream, const TQDValue &value, const TQDType &type, uint16_t typeVersion,
                         uint8_t options, bool preallocate)
{
    // Grows a buffer or file to its final size before writing, so lack of space shows at once.
    // Other devices are left as they are, and a larger stream is never shrunk.
    if (preallocate) {
        const qint64 needed = stream->pos() + HeaderSize + GetSize(value, type, options);
        if (stream->size() < needed) {
            if (auto *buffer = qobject_cast<QBuffer *>(stream))
                buffer->buffer().resize(needed);
            else if (auto *file = qobject_cast<QFileDevice *>(stream))
                file->resize(needed);
        }
    }
    // History files come out as 01 09 01 00: format 1, flags 0x01 with 0x08 for code pages, then
    // type version 1.
    char header[HeaderSize] = {char(StreamFormatVersion), char(HeaderFlags(options)), 0, 0};
    qToLittleEndian<uint16_t>(typeVersion, header + 2);
    TQDCodec codec{stream, options};
    codec.Put(header, HeaderSize);
    Write(stream, value, type, options);
}

void TQDDynamic::Write(QIODevice *stream, const TQDValue &value, const TQDType &type, uint8_t options)
{
    TQDCodec::CheckImage(value, type);
    TQDCodec codec{stream, options};
    codec.Write(value, 0, 0, type);
}

bool TQDDynamic::ReadFrom(QIODevice *stream, TQDValue &value, const TQDType &type, uint16_t typeVersion)
{
    // Looking ahead instead of reading and seeking back also works on sequential streams; the
    // position after a refusal is where it was before the call either way.
    char header[HeaderSize];
    // Fewer than 4 bytes throws EReadError rather than returning false.
    if (stream->peek(header, HeaderSize) != HeaderSize)
        throw EReadError();
    // The flags byte is not checked. A format or version mismatch returns false with nothing
    // consumed.
    if (uint8_t(header[0]) != StreamFormatVersion || qFromLittleEndian<uint16_t>(header + 2) != typeVersion)
        return false;
    // The header is consumed only after it is accepted. Options do not matter for a plain Get.
    TQDCodec codec{stream, 0};
    codec.Get(header, HeaderSize);
    Read(stream, value, type, OptionsFromFlags(uint8_t(header[1])));
    return true;
}

// Reads a body without a header, using the given options rather than flags from a stream.
void TQDDynamic::Read(QIODevice *stream, TQDValue &value, const TQDType &type, uint8_t options)
{
    TQDCodec::CheckImage(value, type);
    TQDCodec codec{stream, options};
    codec.Read(value, 0, 0, type);
}
