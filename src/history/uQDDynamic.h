// TQDDynamic: writes a value of a described type to a byte stream and reads it back. Plain data
// travels as the bytes it occupies; strings and dynamic arrays travel as length-prefixed contents.
//
// The byte layout is that of the reference platform, where a string or dynamic array is a 4-byte
// reference. So that the encoding does not depend on this machine's 8-byte pointers, a value is
// kept as a byte image in that layout (TQDValue): each 4-byte reference slot holds a handle into
// a side heap of blocks owned by the value (8-bit strings with their code page, UTF-16 strings,
// and dynamic arrays whose elements are themselves images in the same layout). A type
// description (TQDType) names the reference slots and the nested records and arrays that contain
// them; everything else is raw bytes.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class QIODevice;

// Kinds of the platform's type information. Only 10, 11, 13, 14, 17 and 18 can be listed in a
// type description; the names of the others appear in the error for an unsupported field.
enum TQDTypeKind : uint8_t
{
    tkUnknown = 0,
    tkInteger = 1,
    tkChar = 2,
    tkEnumeration = 3,
    tkFloat = 4,
    tkString = 5,
    tkSet = 6,
    tkClass = 7,
    tkMethod = 8,
    tkWChar = 9,
    tkLString = 10, // 8-bit string with a code page
    tkWString = 11, // UTF-16 string (length in bytes in memory; characters in the stream)
    tkVariant = 12,
    tkArray = 13,  // fixed-size array, inline
    tkRecord = 14, // record, inline
    tkInterface = 15,
    tkInt64 = 16,
    tkDynArray = 17, // dynamic array
    tkUString = 18,  // UTF-16 string
    tkClassRef = 19,
    tkPointer = 20,
    tkProcedure = 21,
};

// "tkVariant" for 12 and so on; a code outside the enumeration gives its number.
QString QDTypeKindName(int kind);

// Options of the writer. The stream header records them as flags, so the reader needs none.
enum TQDOption : uint8_t
{
    qdoCodePage = 0x01,    // each non-empty 8-bit string is followed by its 2-byte code page
    qdoUtf8 = 0x02,        // UTF-16 strings are stored as UTF-8, prefixed with the UTF-8 byte count
    qdoWordLengths = 0x04, // length prefixes are unsigned 16-bit; longer contents are refused
    qdoReserved = 0x08,    // recorded in the header, no effect on the layout
};

constexpr uint16_t CodePageUtf8 = 65001;
// The width of a reference slot in the reference layout, whatever this machine's pointers are.
constexpr int QDReferenceSize = 4;
// Largest length a 2-byte prefix can hold.
constexpr int QDWordLimit = 65535;

// ---- Errors

// Serializer errors; the message is kept as UTF-8 in what().
class EQDDynamic : public std::runtime_error
{
public:
    explicit EQDDynamic(const QString &message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// A listed field or element of a kind that cannot be encoded (variant, interface, ...).
class EQDDynamicInvalidType : public EQDDynamic
{
public:
    explicit EQDDynamicInvalidType(int kind);
    int Kind() const { return m_kind; }

private:
    int m_kind;
};

class EQDDynamicLimit : public EQDDynamic
{
public:
    using EQDDynamic::EQDDynamic;
};

// A string or array longer than a 2-byte length prefix can hold.
class EQDDynamicWordLimit : public EQDDynamicLimit
{
public:
    EQDDynamicWordLimit(qint64 size, int max);
};

// A stream that accepts or delivers fewer bytes than asked.
class EStreamError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    QString Message() const { return QString::fromUtf8(what()); }
};
class EWriteError : public EStreamError
{
public:
    EWriteError() : EStreamError("Stream write error") {}
};
class EReadError : public EStreamError
{
public:
    EReadError() : EStreamError("Stream read error") {}
};

// ---- Type descriptions

class TQDType;
using TQDTypePtr = std::shared_ptr<const TQDType>;

struct TQDField
{
    int Offset = 0; // byte offset in the reference layout
    TQDTypePtr Type;
};

// A type in the reference layout. Build descriptions with the factory functions below; they check
// sizes and offsets and throw std::invalid_argument for a malformed description.
class TQDType
{
public:
    TQDTypeKind Kind = tkUnknown;
    int Size = 0;                     // width of the slot this type takes inline (4 for references)
    int ElemCount = 0;                // tkArray: number of elements
    int ElemSize = 0;                 // tkArray, tkDynArray: width of one element
    TQDTypePtr ElemType;              // tkArray, tkDynArray: null when the element is plain bytes
    std::vector<TQDField> Fields;     // tkRecord: the heap-referring fields, ascending offsets
    uint16_t CodePage = CodePageUtf8; // tkLString: code page of strings read without one
};

TQDTypePtr QDLString(uint16_t codePage = CodePageUtf8);
TQDTypePtr QDWString();
TQDTypePtr QDUString();
// Fixed array of count elements; a null element type makes it count × elemSize plain bytes.
TQDTypePtr QDArray(int count, TQDTypePtr elemType, int elemSize = 0);
// Record of size bytes whose listed fields are fields (only the heap-referring ones).
TQDTypePtr QDRecord(int size, std::vector<TQDField> fields = {});
// Dynamic array of elemSize-byte elements; a null element type means plain elements.
TQDTypePtr QDDynArray(int elemSize, TQDTypePtr elemType = nullptr);
// A slot of a kind the serializer does not encode (variant, interface, ...), so that a
// description can name it and be refused.
TQDTypePtr QDUnsupported(TQDTypeKind kind, int size);

// ---- Values

// A value in the reference layout. Block 0 is the value's own image; every other block is heap
// storage reachable from a 4-byte slot that holds its handle (0 is the empty string or array).
class TQDValue
{
public:
    using THandle = uint32_t;

    explicit TQDValue(int size = 0);

    // The value's own image (block 0).
    char *Data() { return m_blocks[0].Bytes.data(); }
    const char *Data() const { return m_blocks[0].Bytes.constData(); }
    int Size() const { return int(m_blocks[0].Bytes.size()); }

    // The image of a block: the value itself (0), a dynamic array's elements or an 8-bit
    // string's characters.
    QByteArray &Block(THandle block);
    const QByteArray &Block(THandle block) const;

    // The handle held by the slot at offset of block.
    THandle Ref(THandle block, int offset) const;

    QByteArray AnsiString(THandle block, int offset, uint16_t *codePage = nullptr) const;
    void SetAnsiString(THandle block, int offset, const QByteArray &text, uint16_t codePage = CodePageUtf8);

    // Strings of kinds 11 and 18 are kept alike.
    QString WideString(THandle block, int offset) const;
    void SetWideString(THandle block, int offset, const QString &text);

    int ArrayLength(THandle block, int offset) const;
    // Resizes the dynamic array in the slot: existing elements are kept, new ones are zero, a
    // length of 0 empties the slot. Returns the handle of the elements' block (0 when empty).
    THandle SetArrayLength(THandle block, int offset, int count, int elemSize);
    // Puts count elements given as one image into the slot. The bytes are shared, not copied;
    // QByteArray::fromRawData lets a writer lend existing memory for the duration of a write.
    THandle SetArrayBytes(THandle block, int offset, const QByteArray &elements, int elemSize);

private:
    friend struct TQDCodec;

    enum TBlockKind : uint8_t
    {
        bkFree,
        bkRoot,
        bkAnsi,
        bkWide,
        bkArray
    };
    struct TBlock
    {
        TBlockKind Kind = bkFree;
        QByteArray Bytes; // image or 8-bit characters
        QString Text;     // UTF-16 characters
        uint16_t CodePage = 0;
        int Count = 0; // elements of an array
    };

    void SetRef(THandle block, int offset, THandle ref);
    const TBlock &Checked(THandle block, int offset, TBlockKind kind, THandle &ref) const;
    THandle NewBlock(TBlockKind kind);
    void Release(THandle block, int offset);

    std::vector<TBlock> m_blocks;
    std::vector<THandle> m_free;
};

// ---- Serializer

// Stream header: format version 1, flags (0x01 plus the options' flags), type version u16 LE.
class TQDDynamic
{
public:
    TQDDynamic() = delete;

    // Bytes of the value's encoding without the header.
    static qint64 GetSize(const TQDValue &value, const TQDType &type, uint8_t options);
    // Header and encoding at the stream's position. With preallocate, a memory or file stream is
    // first grown to hold them, so a large value is written into storage allocated once.
    static void WriteTo(QIODevice *stream, const TQDValue &value, const TQDType &type, uint16_t typeVersion,
                        uint8_t options, bool preallocate);
    static void Write(QIODevice *stream, const TQDValue &value, const TQDType &type, uint8_t options);
    // Decodes in place when the header has version 1 and typeVersion; otherwise puts the stream
    // back where it was, leaves the value untouched and returns false.
    static bool ReadFrom(QIODevice *stream, TQDValue &value, const TQDType &type, uint16_t typeVersion);
    static void Read(QIODevice *stream, TQDValue &value, const TQDType &type, uint8_t options);

    static uint8_t HeaderFlags(uint8_t options);
    static uint8_t OptionsFromFlags(uint8_t flags);
};
