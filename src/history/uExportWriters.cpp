// CSV and fixed-width text export of the table of samples. Sample cells are ASCII and are written
// straight from the table into a byte buffer; only the header row goes through QString.
#include "uExportWriters.h"

#include "uDataRules.h"
#include "uSafeFile.h"
#include "uTextTable.h"

#include <QIODevice>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <cstring>
#include <vector>

namespace {

// Collects output and hands it to the device in large pieces.
class TChunkWriter
{
public:
    explicit TChunkWriter(QIODevice &out) : FOut(out) { FBuf.reserve(Capacity + 512); }

    void Append(const char *s, int n)
    {
        FBuf.append(s, n);
        if (FBuf.size() >= Capacity)
            Flush();
    }
    void Append(const QByteArray &b) { Append(b.constData(), int(b.size())); }
    void Blanks(int n)
    {
        if (n > 0)
            FBuf.append(qsizetype(n), ' ');
    }
    void EndLine() { Append("\r\n", 2); }
    bool Flush()
    {
        if (FOk && !FBuf.isEmpty() && FOut.write(FBuf) != FBuf.size())
            FOk = false;
        FBuf.resize(0); // keeps the allocation for the next piece
        return FOk;
    }
    bool Ok() const { return FOk; }

private:
    static constexpr qsizetype Capacity = 1 << 16;
    QIODevice &FOut;
    QByteArray FBuf;
    bool FOk = true;
};

bool NeedsQuotes(const char *s, int n, char sep)
{
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c <= ' ' || c == '"' || c == static_cast<unsigned char>(sep))
            return true;
    }
    return false;
}

// Writes an ASCII cell at out as the CSV line holds it; returns the length written.
int CsvAscii(const char *cell, int n, char *out, char sep)
{
    if (!NeedsQuotes(cell, n, sep)) {
        std::memcpy(out, cell, size_t(n));
        return n;
    }
    int len = 0;
    out[len++] = '"';
    for (int i = 0; i < n; ++i) {
        if (cell[i] == '"')
            out[len++] = '"';
        out[len++] = cell[i];
    }
    out[len++] = '"';
    return len;
}

// Room for one row of `columns` cells of at most FixedTextCapacity bytes, doubled by quoting, and
// separators.
size_t RowBufferSize(int columns)
{
    return size_t(columns) * (2 * FixedTextCapacity + 3) + 4;
}

// The table of samples as the writers take a table: the sample rows and the final empty row below
// the header.
class TSampleExportTable final : public TExportTable
{
public:
    explicit TSampleExportTable(const TSampleTable &rows) : FRows(rows) {}
    int ColumnCount() const override { return FRows.ColumnCount(); }
    QString Caption(int col) const override { return FRows.Cell(0, col); }
    int RowCount() const override { return FRows.RowCount() - 1; }
    // The final row's cells are empty (SampleCellTo gives 0 outside the sample rows).
    int CellTo(int row, int col, char *out) const override { return FRows.SampleCellTo(row + 1, col, out); }
    // The value columns (2..6) take the decimal separator; the row number and the date have no point.
    bool DecimalColumn(int col) const override { return col >= 2; }
    int TxtWidth(int col) const override { return TxtColumnWidth(col); }

private:
    const TSampleTable &FRows;
};

void ApplyDecimal(char *cell, int n, bool decimalColumn, char decimal)
{
    if (decimal == '.' || !decimalColumn)
        return;
    for (int i = 0; i < n; ++i) {
        if (cell[i] == '.')
            cell[i] = decimal;
    }
}

QByteArray ByteOrderMark(TExportEncoding encoding)
{
    return encoding == TExportEncoding::Utf8Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
}

} // namespace

TExportOptions ExportOptionsFrom(int encoding, int fieldSeparator, int decimalSeparator)
{
    TExportOptions o;
    if (encoding >= 0 && encoding <= 3)
        o.Encoding = static_cast<TExportEncoding>(encoding);
    o.FieldSeparator = fieldSeparator == 1 ? ';' : ',';
    o.DecimalSeparator = decimalSeparator == 1 ? ',' : '.';
    return o;
}

std::optional<TExportEncoding> ExportEncodingFromName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("utf-8") || n == QLatin1String("utf8"))
        return TExportEncoding::Utf8;
    if (n == QLatin1String("utf-8-bom") || n == QLatin1String("utf8-bom"))
        return TExportEncoding::Utf8Bom;
    if (n == QLatin1String("gb18030"))
        return TExportEncoding::Gb18030;
    if (n == QLatin1String("big5"))
        return TExportEncoding::Big5;
    return std::nullopt;
}

QByteArray EncodeExportText(const QString &text, TExportEncoding encoding)
{
    if (encoding == TExportEncoding::Utf8 || encoding == TExportEncoding::Utf8Bom)
        return text.toUtf8();
    // A build without these code pages: better readable UTF-8 than nothing.
    return EncodeChineseCodePage(text, encoding).value_or(text.toUtf8());
}

QString UnencodableCharacters(const QString &text, TExportEncoding encoding)
{
    const bool utf8 = encoding == TExportEncoding::Utf8 || encoding == TExportEncoding::Utf8Bom;
    // A byte-order mark in a caption is a character like any other: kept, not skipped.
    QStringDecoder utf8Decoder("UTF-8", QStringConverter::Flag::ConvertInitialBom);
    auto decode = [&](const QByteArray &bytes) -> std::optional<QString> {
        if (!utf8)
            return DecodeChineseCodePage(bytes, encoding);
        QString back = utf8Decoder.decode(bytes);
        utf8Decoder.resetState();
        return back;
    };
    QString missing;
    for (qsizetype i = 0; i < text.size();) {
        // One character: a surrogate pair together, anything else (a lone surrogate too) alone.
        const qsizetype n =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString c = text.mid(i, n);
        i += n;
        if (missing.contains(c))
            continue;
        // Only ASCII is sure to pass every encoding unchanged; the rest goes there and back.
        if (n == 1 && c.at(0).unicode() < 0x80)
            continue;
        const std::optional<QString> back = decode(EncodeExportText(c, encoding));
        if (!back)
            continue; // a build without the code page writes UTF-8 (EncodeExportText), which holds all
        if (*back != c)
            missing += c;
    }
    return missing;
}

QString UnencodableCharacters(const TSampleTable &rows, TExportEncoding encoding)
{
    return UnencodableCharacters(rows.Header().join(QString()), encoding);
}

QString UnencodableCharacters(const TExportTable &rows, TExportEncoding encoding)
{
    QString captions;
    for (int c = 0; c < rows.ColumnCount(); ++c)
        captions += rows.Caption(c);
    return UnencodableCharacters(captions, encoding);
}

QString ExportEncodingText(TExportEncoding encoding)
{
    switch (encoding) {
    case TExportEncoding::Utf8Bom:
        return QStringLiteral("UTF-8 with BOM");
    case TExportEncoding::Gb18030:
        return QStringLiteral("GB18030");
    case TExportEncoding::Big5:
        return QStringLiteral("Big5");
    case TExportEncoding::Utf8:
        break;
    }
    return QStringLiteral("UTF-8");
}

QString UnencodableText(const QString &characters, TExportEncoding encoding, int langCode)
{
    QStringList each;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const bool pair = characters.at(i).isHighSurrogate() && i + 1 < characters.size();
        each << characters.mid(i, pair ? 2 : 1);
        i += pair ? 1 : 0;
    }
    const QString list = each.join(QLatin1Char(' '));
    const QString name = ExportEncodingText(encoding);
    enum class TId
    {
        Unencodable
    };
    // %1: the encoding, %2: the characters it cannot hold.
    static const TTextRow<TId> rows[] = {
        {TId::Unencodable, "编码 %1 无法表示列标题中的字符：%2。请选择 UTF-8 或 GB18030；未写入任何文件。",
         "編碼 %1 無法表示欄標題中的字元：%2。請選擇 UTF-8 或 GB18030；未寫入任何檔案。",
         "The encoding %1 cannot hold these characters of the column captions: %2. Choose UTF-8 or GB18030; nothing "
         "was written."},
    };
    return PickText(rows, TId::Unencodable, langCode).arg(name, list);
}

QString NoDataToExportText(int langCode)
{
    enum class TId
    {
        NoData
    };
    static const TTextRow<TId> rows[] = {
        {TId::NoData, "没有可导出的数据！", "沒有可匯出的資料！", "There are no data to export."},
    };
    return PickText(rows, TId::NoData, langCode);
}

QString ExportExtension(TExportKind kind)
{
    return kind == TExportKind::Txt ? QStringLiteral("txt") : QStringLiteral("csv");
}

QString ProposedExportName(const QString &name, const QString &ext)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the file name (".log") leaves no name to keep: the extension is added.
    const QString base = dot > slash + 1 ? name.left(dot) : name;
    if (base.isEmpty() || ext.isEmpty())
        return base;
    return base + QLatin1Char('.') + ext;
}

QString ApplyExportExtension(const QString &name, const QString &ext)
{
    // Blanks and control characters at both ends go, as a typed name's surrounding blanks would.
    qsizetype b = 0, e = name.size();
    while (b < e && name.at(b).unicode() <= ' ')
        ++b;
    while (e > b && name.at(e - 1).unicode() <= ' ')
        --e;
    const QString trimmed = name.mid(b, e - b);
    if (trimmed.right(3).toUpper() == ext.toUpper())
        return trimmed;
    return trimmed + QLatin1Char('.') + ext;
}

QString CsvCell(const QString &cell, char fieldSeparator)
{
    bool quote = false;
    for (const QChar c : cell) {
        const char16_t u = c.unicode();
        if (u <= ' ' || u == '"' || u == char16_t(fieldSeparator)) {
            quote = true;
            break;
        }
    }
    if (!quote)
        return cell;
    QString out = cell;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

int TxtColumnWidth(int col)
{
    return col == 1 ? 25 : 10;
}

bool WriteCsv(QIODevice &out, const TExportTable &rows, const TExportOptions &options)
{
    if (!UnencodableCharacters(rows, options.Encoding).isEmpty())
        return false;
    TChunkWriter w(out);
    const char sep = options.FieldSeparator;
    w.Append(ByteOrderMark(options.Encoding));
    const int cols = rows.ColumnCount();
    for (int c = 0; c < cols; ++c) {
        if (c > 0)
            w.Append(&sep, 1);
        w.Append(EncodeExportText(CsvCell(rows.Caption(c), sep), options.Encoding));
    }
    w.EndLine();
    char cell[FixedTextCapacity];
    std::vector<char> line(RowBufferSize(cols));
    const int count = rows.RowCount();
    for (int r = 0; r < count && w.Ok(); ++r) {
        int n = 0;
        for (int c = 0; c < cols; ++c) {
            if (c > 0)
                line[n++] = sep;
            const int len = rows.CellTo(r, c, cell);
            ApplyDecimal(cell, len, rows.DecimalColumn(c), options.DecimalSeparator);
            n += CsvAscii(cell, len, line.data() + n, sep);
        }
        line[n++] = '\r';
        line[n++] = '\n';
        w.Append(line.data(), n);
    }
    return w.Flush();
}

bool WriteTxt(QIODevice &out, const TExportTable &rows, const TExportOptions &options)
{
    if (!UnencodableCharacters(rows, options.Encoding).isEmpty())
        return false;
    TChunkWriter w(out);
    w.Append(ByteOrderMark(options.Encoding));
    const int cols = rows.ColumnCount();
    // Cells are padded to their column width (in characters); a longer cell is written whole and
    // pushes the rest.
    for (int c = 0; c < cols; ++c) {
        const QString text = rows.Caption(c);
        w.Append(EncodeExportText(text, options.Encoding));
        w.Blanks(rows.TxtWidth(c) - int(text.size()));
    }
    w.EndLine();
    std::vector<char> line(RowBufferSize(cols));
    const int count = rows.RowCount();
    for (int r = 0; r < count && w.Ok(); ++r) {
        int n = 0;
        for (int c = 0; c < cols; ++c) {
            const int len = rows.CellTo(r, c, line.data() + n);
            ApplyDecimal(line.data() + n, len, rows.DecimalColumn(c), options.DecimalSeparator);
            const int pad = rows.TxtWidth(c) - len;
            n += len;
            if (pad > 0) {
                std::memset(line.data() + n, ' ', size_t(pad));
                n += pad;
            }
        }
        line[n++] = '\r';
        line[n++] = '\n';
        w.Append(line.data(), n);
    }
    return w.Flush();
}

bool WriteExport(QIODevice &out, const TExportTable &rows, TExportKind kind, const TExportOptions &options)
{
    return kind == TExportKind::Txt ? WriteTxt(out, rows, options) : WriteCsv(out, rows, options);
}

bool WriteCsv(QIODevice &out, const TSampleTable &rows, const TExportOptions &options)
{
    return WriteCsv(out, TSampleExportTable(rows), options);
}

bool WriteTxt(QIODevice &out, const TSampleTable &rows, const TExportOptions &options)
{
    return WriteTxt(out, TSampleExportTable(rows), options);
}

bool WriteExport(QIODevice &out, const TSampleTable &rows, TExportKind kind, const TExportOptions &options)
{
    return WriteExport(out, TSampleExportTable(rows), kind, options);
}

bool ExportFile(const QString &path, const TSampleTable &rows, TExportKind kind, QString *error,
                const TExportOptions &options)
{
    return ExportFile(path, TSampleExportTable(rows), kind, error, options);
}

bool ExportFile(const QString &path, const TExportTable &rows, TExportKind kind, QString *error,
                const TExportOptions &options)
{
    auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // A caption the encoding cannot hold is refused before any file is made: never a "?".
    const QString missing = UnencodableCharacters(rows, options.Encoding);
    if (!missing.isEmpty())
        return failed(UnencodableText(missing, options.Encoding, 1033));
    // Written beside the target and renamed over it at the end; on any failure the temporary
    // file is dropped and the target is untouched.
    TSafeFile file(path);
    if (!file.Open() || !WriteExport(file.Device(), rows, kind, options) || !file.Commit(true))
        return failed(file.ErrorString());
    if (error)
        error->clear();
    return true;
}
