// CSV and fixed-width text export of the table of samples. Sample cells are ASCII and are written
// straight from the table into a byte buffer; only the header row goes through QString.
#include "uExportWriters.h"

#include "uDataRules.h"

#include <QIODevice>
#include <QSaveFile>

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

bool NeedsQuotes(const char *s, int n)
{
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c <= ' ' || c == '"' || c == ',')
            return true;
    }
    return false;
}

// Writes an ASCII cell at out as the CSV line holds it; returns the length written.
int CsvAscii(const char *cell, int n, char *out)
{
    if (!NeedsQuotes(cell, n)) {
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

// Room for one sample row: seven cells of at most 400 bytes, doubled by quoting, and separators.
constexpr int RowBufferSize = 7 * (2 * 400 + 3) + 4;

} // namespace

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

QString CsvCell(const QString &cell)
{
    bool quote = false;
    for (const QChar c : cell) {
        const char16_t u = c.unicode();
        if (u <= ' ' || u == '"' || u == ',') {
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

bool WriteCsv(QIODevice &out, const TSampleTable &rows)
{
    TChunkWriter w(out);
    const int cols = rows.ColumnCount();
    for (int c = 0; c < cols; ++c) {
        if (c > 0)
            w.Append(",", 1);
        w.Append(CsvCell(rows.Cell(0, c)).toUtf8());
    }
    w.EndLine();
    char cell[400];
    std::vector<char> line(RowBufferSize);
    const int last = rows.RowCount() - 1;
    for (int r = 1; r < last && w.Ok(); ++r) {
        int n = 0;
        for (int c = 0; c < cols; ++c) {
            if (c > 0)
                line[n++] = ',';
            n += CsvAscii(cell, rows.SampleCellTo(r, c, cell), line.data() + n);
        }
        line[n++] = '\r';
        line[n++] = '\n';
        w.Append(line.data(), n);
    }
    // The final empty row: every cell empty, so only the separators remain.
    for (int c = 1; c < cols; ++c)
        w.Append(",", 1);
    w.EndLine();
    return w.Flush();
}

bool WriteTxt(QIODevice &out, const TSampleTable &rows)
{
    TChunkWriter w(out);
    const int cols = rows.ColumnCount();
    // Cells are padded to their column width; a longer cell is written whole and pushes the rest.
    for (int c = 0; c < cols; ++c) {
        const QString text = rows.Cell(0, c);
        w.Append(text.toUtf8());
        w.Blanks(TxtColumnWidth(c) - int(text.size()));
    }
    w.EndLine();
    std::vector<char> line(RowBufferSize);
    const int last = rows.RowCount() - 1;
    for (int r = 1; r < last && w.Ok(); ++r) {
        int n = 0;
        for (int c = 0; c < cols; ++c) {
            const int len = rows.SampleCellTo(r, c, line.data() + n);
            const int pad = TxtColumnWidth(c) - len;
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
    for (int c = 0; c < cols; ++c)
        w.Blanks(TxtColumnWidth(c));
    w.EndLine();
    return w.Flush();
}

bool WriteExport(QIODevice &out, const TSampleTable &rows, TExportKind kind)
{
    return kind == TExportKind::Txt ? WriteTxt(out, rows) : WriteCsv(out, rows);
}

bool ExportFile(const QString &path, const TSampleTable &rows, TExportKind kind, QString *error)
{
    auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // QSaveFile writes beside the target and renames over it in commit(); on any failure the
    // temporary file is dropped and the target is untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (!WriteExport(file, rows, kind)) {
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(QStringLiteral("Cannot write %1: %2").arg(path, why));
    }
    if (!file.commit())
        return failed(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (error)
        error->clear();
    return true;
}
