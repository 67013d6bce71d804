// Export of the table of samples (or of another table of cells, TExportTable) as comma-separated
// or fixed-width text: exactly the cells of the table, header row included (and the final empty
// row of the table of samples), CR LF line ends. By default UTF-8 without byte-order mark, ","
// between fields and "." in numbers; options change the encoding and the two separators for
// spreadsheet programs that expect otherwise.
#pragma once

#include <QString>

#include <optional>

class QIODevice;
class TSampleTable;

enum class TExportKind
{
    Csv = 1, // filter index 1 of the save dialog
    Txt = 2, // filter index 2
};

enum class TExportEncoding
{
    Utf8 = 0,
    Utf8Bom = 1, // UTF-8 with a byte-order mark: spreadsheet programs then read "℃" and Chinese right
    Gb18030 = 2,
    Big5 = 3,
};

struct TExportOptions
{
    TExportEncoding Encoding = TExportEncoding::Utf8;
    char FieldSeparator = ',';   // ',' or ';' (CSV only)
    char DecimalSeparator = '.'; // '.' or ',' in the value columns
};

// Options from their settings numbers (encoding 0..3, field 0 comma / 1 semicolon, decimal 0 point /
// 1 comma); numbers out of range take the defaults.
TExportOptions ExportOptionsFrom(int encoding, int fieldSeparator, int decimalSeparator);
// Names as kv615ctl takes them: "utf-8", "utf-8-bom", "gb18030", "big5"; nothing for others.
std::optional<TExportEncoding> ExportEncodingFromName(const QString &name);
// Text in the export's encoding (no byte-order mark). A character the encoding lacks would come
// out as "?": the writers refuse such a text first (UnencodableCharacters), never write it.
QByteArray EncodeExportText(const QString &text, TExportEncoding encoding);
// GB18030 or Big5 as the platform has them (uExportWriters_linux.cpp: Qt's converters, from ICU;
// uExportWriters_windows.cpp: the system's code pages 54936 and 950). Nothing when this build
// cannot convert; a character the code page lacks becomes what the converter puts for it.
std::optional<QByteArray> EncodeChineseCodePage(const QString &text, TExportEncoding encoding);
std::optional<QString> DecodeChineseCodePage(const QByteArray &bytes, TExportEncoding encoding);
// The characters of text the encoding cannot hold (each once, in the order they stand); empty
// when it holds them all. A character counts as held when it comes back from its bytes unchanged.
QString UnencodableCharacters(const QString &text, TExportEncoding encoding);
// The same over the header of a table (its sample cells are ASCII, which every encoding holds).
QString UnencodableCharacters(const TSampleTable &rows, TExportEncoding encoding);
// "UTF-8", "UTF-8 with BOM", "GB18030", "Big5".
QString ExportEncodingText(TExportEncoding encoding);
// The refusal of an export whose captions hold characters the encoding cannot hold, naming them
// (separated by blanks), in the language of langCode (English for other codes).
QString UnencodableText(const QString &characters, TExportEncoding encoding, int langCode);

// "csv" or "txt".
QString ExportExtension(TExportKind kind);

// The chosen name with surrounding blanks and control characters removed and "." + ext appended
// unless its last three characters already equal ext, ignoring case: report.CSV stays,
// report + txt gives report.txt, reportcsv stays, ROOM1_20240305_140709.log gives
// ROOM1_20240305_140709.log.csv.
QString ApplyExportExtension(const QString &name, const QString &ext);

// The name a save dialog offers for a data set: its name with the extension of the chosen type in
// place of its own (ROOM1_20240305_140709.log and csv give ROOM1_20240305_140709.csv); a name
// without extension gets one. Any folder in front is kept.
QString ProposedExportName(const QString &name, const QString &ext);

// A cell as the CSV line holds it: in double quotes, inner quotes doubled, when it contains a
// blank, a control character, the field separator or a double quote (characters above U+00FF
// never count).
QString CsvCell(const QString &cell, char fieldSeparator = ',');

// Column widths of the fixed-width text: 10, 25, then 10 for each value column.
int TxtColumnWidth(int col);

// What the writers need of a table: a header row of captions, then rows of ASCII cells. The table
// of samples is written as one (its final empty row a row of empty cells); a table that is not
// made of samples, such as the archive's hourly summaries, implements it to be written the same
// way, with the same options.
class TExportTable
{
public:
    virtual ~TExportTable() = default;
    virtual int ColumnCount() const = 0;
    virtual QString Caption(int col) const = 0;
    // The rows below the header.
    virtual int RowCount() const = 0;
    // The cell of a row below the header (0 the first) as ASCII into out (FixedTextCapacity
    // bytes); returns its length.
    virtual int CellTo(int row, int col, char *out) const = 0;
    // Whether the column's numbers take the decimal separator of the options.
    virtual bool DecimalColumn(int col) const = 0;
    // The column's width in the fixed-width text.
    virtual int TxtWidth(int col) const = 0;
};

// The same over the captions of any table.
QString UnencodableCharacters(const TExportTable &rows, TExportEncoding encoding);

// Write every row of the table; false when the device refuses a write, or, before anything is
// written, when the encoding cannot hold a character of the header.
bool WriteCsv(QIODevice &out, const TSampleTable &rows, const TExportOptions &options = {});
bool WriteTxt(QIODevice &out, const TSampleTable &rows, const TExportOptions &options = {});
bool WriteExport(QIODevice &out, const TSampleTable &rows, TExportKind kind, const TExportOptions &options = {});
bool WriteCsv(QIODevice &out, const TExportTable &rows, const TExportOptions &options = {});
bool WriteTxt(QIODevice &out, const TExportTable &rows, const TExportOptions &options = {});
bool WriteExport(QIODevice &out, const TExportTable &rows, TExportKind kind, const TExportOptions &options = {});

// Writes the export to a temporary file in the target's folder and moves it over the target only
// when everything was written: an existing file is replaced only by that final step, and a
// failure leaves neither a partial file nor a damaged old one. On failure error holds the
// system's reason ("No space left on device"), without the file name. An encoding that cannot hold
// a character of the header is refused before any file is made (error: UnencodableText in English).
bool ExportFile(const QString &path, const TSampleTable &rows, TExportKind kind, QString *error = nullptr,
                const TExportOptions &options = {});
bool ExportFile(const QString &path, const TExportTable &rows, TExportKind kind, QString *error = nullptr,
                const TExportOptions &options = {});

// A table without sample rows is not worth a file: what the window and kv615ctl say instead, by
// language code (English for other codes).
QString NoDataToExportText(int langCode);
