// Export of the table of samples as comma-separated or fixed-width text: exactly the cells of the
// table, header row and final empty row included, UTF-8 without byte-order mark, CR LF line ends.
#pragma once

#include <QString>

class QIODevice;
class TSampleTable;

enum class TExportKind
{
    Csv = 1, // filter index 1 of the save dialog
    Txt = 2, // filter index 2
};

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
// blank, a control character, a comma or a double quote (characters above U+00FF never count).
QString CsvCell(const QString &cell);

// Column widths of the fixed-width text: 10, 25, then 10 for each value column.
int TxtColumnWidth(int col);

// Write every row of the table; false when the device refuses a write.
bool WriteCsv(QIODevice &out, const TSampleTable &rows);
bool WriteTxt(QIODevice &out, const TSampleTable &rows);
bool WriteExport(QIODevice &out, const TSampleTable &rows, TExportKind kind);

// Writes the export to a temporary file in the target's folder and moves it over the target only
// when everything was written: an existing file is replaced only by that final step, and a
// failure leaves neither a partial file nor a damaged old one. On failure error holds the reason.
bool ExportFile(const QString &path, const TSampleTable &rows, TExportKind kind, QString *error = nullptr);
