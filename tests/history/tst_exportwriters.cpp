// CSV and fixed-width text export of the table of samples, the extension rule and the file write.
#include "support/TestPlatform.h"
#include "uDataRules.h"
#include "uExportWriters.h"
#include "uKV615Types.h"
#include "uLangIniObj.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A language object with no file behind it, filled only from iniText. With empty text the header
// uses its default captions, e.g. "  NO." and DATE for 1033, as in the reference files.
std::unique_ptr<TLangIniObj> Lang(const QByteArray &iniText = QByteArray())
{
    auto lang = std::make_unique<TLangIniObj>(QString());
    lang->ReadFromIniText(iniText);
    return lang;
}

// The data set of tests/data/make_export_golden.py; keep the two identical.
TAnalyRec FixtureRecord()
{
    TAnalyRec r;
    r.LoggerName = QStringLiteral("ROOM1");
    r.DeviceKind = 2;
    // Three rows one minute apart. Their expected bytes live in the reference files made by the
    // Python script, so a change here must be made there too.
    r.Values = {
        {EncodeDateTime(2024, 3, 5, 14, 7, 9), 234 * 0.1, 456 * 0.1, 10132 * 0.1, 11.45, 74.12},
        {EncodeDateTime(2024, 3, 5, 14, 8, 9), -5.25, 0.15, 999.95, -0.04, 22.55},
        {EncodeDateTime(2024, 3, 5, 14, 9, 9), 0.0, 100.0, 1013.25, -12.35, 32.0},
    };
    r.Count = 3;
    return r;
}

// n rows one minute apart (1/1440 of a day) from 2024-01-02 10:00:00. The first and last values
// grow by 0.1 per row, so each row's text differs from the others.
TAnalyRec Samples(int n)
{
    TAnalyRec r;
    for (int i = 0; i < n; ++i)
        r.Values.append({EncodeDateTime(2024, 1, 2, 10, 0, 0) + i / 1440.0, (200 + i) * 0.1, 500 * 0.1, 10132 * 0.1,
                         100 * 0.1, (680 + i) * 0.1});
    return r;
}

// Header from the language code and optional INI texts; the rows are all samples, unfiltered.
TSampleTable Table(const TAnalyRec &r, int langCode = 1033, const QByteArray &ini = QByteArray())
{
    return TSampleTable(SampleTableHeader(langCode, *Lang(ini)), FillShownSamples(r));
}

// A refused write returns empty bytes, so a refusal compares unequal to any reference file and
// gives no lines to Lines.
QByteArray Written(const TSampleTable &t, TExportKind kind)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    if (!WriteExport(buf, t, kind))
        return QByteArray();
    return buf.data();
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Lines of an export, split on CR LF; the text must end with CR LF.
QList<QByteArray> Lines(const QByteArray &text)
{
    // Example: "a\r\nb\r\n" splits into "a\r", "b\r" and a final empty piece. That piece is
    // dropped, then the CR is cut from each line, giving a and b. A text without a final line end,
    // or with a bare LF, gives an empty list, so the size checks fail.
    QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || !lines.last().isEmpty())
        return {};
    lines.removeLast();
    for (QByteArray &l : lines) {
        if (!l.endsWith('\r'))
            return {};
        l.chop(1);
    }
    return lines;
}

} // namespace

// Tests of the CSV and text export: bytes against reference files, layout, quoting, header
// captions, file names, file replacement and failure, options and encodings.
class TstExportWriters : public QObject
{
    Q_OBJECT

private slots:
    void export_matchesReferenceFile_data();
    void export_matchesReferenceFile();
    void export_shippedLanguageFilesMatchReferenceFiles_data();
    void export_shippedLanguageFilesMatchReferenceFiles();
    void lineLayout_data();
    void lineLayout();
    void csvCell_quotesOnlyWhenNeeded_data();
    void csvCell_quotesOnlyWhenNeeded();
    void header_captionsWrittenAsText_data();
    void header_captionsWrittenAsText();
    void extension_data();
    void extension();
    void proposedName_data();
    void proposedName();
    void exportFile_replacesAnExistingFile();
    void exportFile_unwritableTargetReportsAndLeavesNothing();
    void exportFile_failedWriteKeepsTheOldFile();
    void options_matchReferenceFiles_data();
    void options_matchReferenceFiles();
    void options_defaultsWriteTodaysBytes_data();
    void options_defaultsWriteTodaysBytes();
    void options_fromSettingsAndNames();
    void encoding_refusesCaptionsItCannotHold_data();
    void encoding_refusesCaptionsItCannotHold();
};

void TstExportWriters::export_matchesReferenceFile_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reference");
    QTest::newRow("csv") << int(TExportKind::Csv) << QStringLiteral("export_fixture.csv");
    QTest::newRow("txt") << int(TExportKind::Txt) << QStringLiteral("export_fixture.txt");
}

void TstExportWriters::export_matchesReferenceFile()
{
    QFETCH(int, kind);
    QFETCH(QString, reference);
    // KV615_TEST_DATA is the folder of reference files. An empty read means the file was not
    // found, and the next check catches that before the comparison.
    const QByteArray expected = ReadFile(QStringLiteral(KV615_TEST_DATA "/") + reference);
    QVERIFY(!expected.isEmpty());
    const TSampleTable table = Table(FixtureRecord());
    QCOMPARE(Written(table, TExportKind(kind)), expected);

    // The same bytes through the file path, with no byte-order mark in front.
    QTemporaryDir dir;
    const QString path = dir.filePath(reference);
    QString error;
    QVERIFY2(ExportFile(path, table, TExportKind(kind), &error), qPrintable(error));
    QCOMPARE(ReadFile(path), expected);
    QVERIFY(!ReadFile(path).startsWith("\xEF\xBB\xBF"));
}

void TstExportWriters::export_shippedLanguageFilesMatchReferenceFiles_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reference");
    // English gives the bytes of every earlier version: "  NO.",DATE,...
    QTest::newRow("1033 csv") << 1033 << int(TExportKind::Csv) << QStringLiteral("export_fixture.csv");
    QTest::newRow("1033 txt") << 1033 << int(TExportKind::Txt) << QStringLiteral("export_fixture.txt");
    QTest::newRow("2052 csv") << 2052 << int(TExportKind::Csv) << QStringLiteral("export_lang_2052.csv");
    QTest::newRow("2052 txt") << 2052 << int(TExportKind::Txt) << QStringLiteral("export_lang_2052.txt");
    QTest::newRow("1028 csv") << 1028 << int(TExportKind::Csv) << QStringLiteral("export_lang_1028.csv");
    QTest::newRow("1028 txt") << 1028 << int(TExportKind::Txt) << QStringLiteral("export_lang_1028.txt");
}

void TstExportWriters::export_shippedLanguageFilesMatchReferenceFiles()
{
    QFETCH(int, lang);
    QFETCH(int, kind);
    QFETCH(QString, reference);
    // The language file as shipped: an edit of it that changes the export's bytes fails here.
    const QString file = QStringLiteral(KV615_SOURCE_DIR "/resources/SystemIni/lang/%1.ini").arg(lang);
    QVERIFY(QFileInfo::exists(file));
    // Texts come from the shipped file itself, so the header compared is exactly the one users
    // get.
    const TLangIniObj texts(file);
    const QByteArray expected = ReadFile(QStringLiteral(KV615_TEST_DATA "/") + reference);
    QVERIFY(!expected.isEmpty());
    const TSampleTable table(SampleTableHeader(lang, texts), FillShownSamples(FixtureRecord()));
    QCOMPARE(Written(table, TExportKind(kind)), expected);
}

void TstExportWriters::lineLayout_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<int>("sampleLines");
    QTest::newRow("two samples") << 2 << false << 2;
    QTest::newRow("no sample") << 0 << false << 0;
    QTest::newRow("query showing 10 of 100") << 100 << true << 10;
    // 12000 rows make the row number reach five digits, which must still fit the ten-character
    // number column.
    QTest::newRow("row numbers of five digits") << 12000 << false << 12000;
}

void TstExportWriters::lineLayout()
{
    QFETCH(int, samples);
    QFETCH(bool, filtered);
    QFETCH(int, sampleLines);
    const TAnalyRec r = Samples(samples);
    // The filter keeps samples from row 50's time to row 59's time, both ends included: ten rows,
    // numbered again from 1.
    const TShownSamples shown =
        filtered ? FillShownSamples(r, true, r.Values[50].Time, r.Values[59].Time) : FillShownSamples(r);
    const TSampleTable table(SampleTableHeader(1033, *Lang()), shown);

    const QList<QByteArray> csv = Lines(Written(table, TExportKind::Csv));
    // The header, the sample lines and one empty trailing line. That line is six separators with
    // nothing between them in CSV, and 85 blanks in text.
    QCOMPARE(csv.size(), sampleLines + 2);
    QCOMPARE(csv.last(), QByteArray(",,,,,,"));
    const QList<QByteArray> txt = Lines(Written(table, TExportKind::Txt));
    QCOMPARE(txt.size(), sampleLines + 2);
    QCOMPARE(txt.last(), QByteArray(85, ' '));
    for (int i = 1; i <= sampleLines; ++i) {
        // Every text line is 85 characters: a row-number column of 10, a date column of 25 and
        // five value columns of 10 each.
        QCOMPARE(txt[i].size(), 85);
        // The row number has two leading blanks and is padded to 10; e.g. row 7 gives "  7"
        // followed by seven blanks.
        QCOMPARE(txt[i].left(10), ("  " + QByteArray::number(i)).leftJustified(10, ' '));
        // In CSV the same number is quoted because of its blanks, the rule shown by the "blank"
        // row of csvCell_quotesOnlyWhenNeeded.
        QVERIFY(csv[i].startsWith("\"  " + QByteArray::number(i) + "\",\"2024-01-"));
    }
    if (filtered)
        QCOMPARE(csv[1], QByteArray("\"  1\",\"2024-01-02 10:50:00\",25.0,50.0,1013.2,10.0,73.0"));
}

// Quotes appear only for blanks, commas, quotes, tabs and control characters. Letters above ASCII,
// signs above U+00FF and CJK characters are written bare.
void TstExportWriters::csvCell_quotesOnlyWhenNeeded_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "DATE"
                           << "DATE";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blank") << "  NO."
                           << "\"  NO.\"";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\"";
    QTest::newRow("inner quotes doubled") << "say \"hi\""
                                          << "\"say \"\"hi\"\"\"";
    QTest::newRow("tab") << "a\tb"
                         << "\"a\tb\"";
    QTest::newRow("control character") << QStringLiteral("a\x01") << QStringLiteral("\"a\x01\"");
    QTest::newRow("Latin-1 letter") << QStringLiteral("é") << QStringLiteral("é");
    QTest::newRow("sign above U+00FF") << QStringLiteral("℃") << QStringLiteral("℃");
    QTest::newRow("CJK") << QStringLiteral("序号") << QStringLiteral("序号");
}

void TstExportWriters::csvCell_quotesOnlyWhenNeeded()
{
    QFETCH(QString, cell);
    QFETCH(QString, written);
    QCOMPARE(CsvCell(cell), written);
}

void TstExportWriters::header_captionsWrittenAsText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("csvHeader");
    QTest::addColumn<QString>("txtHeader");
    // The five value captions, each padded to 10 characters.
    const QString values = QStringLiteral("℃         %RH       hPa       DP        ℉         ");
    // 日期 is followed by 23 blanks to fill the 25-character date column. So padding counts
    // characters, not UTF-8 bytes, of which each of these characters takes three.
    QTest::newRow("2052 pads by characters")
        << 2052 << QByteArray("[gridCap]\nDatecol=日期\n") << QStringLiteral("序号,日期,℃,%RH,hPa,DP,℉")
        << QStringLiteral("序号        日期") + QString(23, QLatin1Char(' ')) + values;
    // Code 1041 gets no row-number caption: the CSV line starts with an empty cell and the text
    // line with ten blanks.
    QTest::newRow("other code has no row-number caption")
        << 1041 << QByteArray() << QStringLiteral(",DATE,℃,%RH,hPa,DP,℉")
        << QString(10, QLatin1Char(' ')) + QStringLiteral("DATE") + QString(21, QLatin1Char(' ')) + values;
    // A caption of 28 characters in a 25-character column is written whole with no blank after it,
    // so the value captions start three characters later than usual.
    QTest::newRow("longer caption is written whole and pushes the rest")
        << 1033 << QByteArray("[gridCap]\nDatecol=Date and time of the reading\n")
        << QStringLiteral("\"  NO.\",\"Date and time of the reading\",℃,%RH,hPa,DP,℉")
        << QStringLiteral("  NO.     Date and time of the reading") + values;
    // CSV doubles the inner quotes and quotes the cell. The text layout writes the caption as it
    // is: 8 characters padded to 10.
    QTest::newRow("caption with comma and quote")
        << 1033 << QByteArray("[gridCap]\nDPcol=\"dew\",pt\n")
        << QStringLiteral("\"  NO.\",DATE,℃,%RH,hPa,\"\"\"dew\"\",pt\",℉")
        << QStringLiteral("  NO.     DATE                     ℃         %RH       hPa       \"dew\",pt  ℉         ");
}

void TstExportWriters::header_captionsWrittenAsText()
{
    QFETCH(int, code);
    QFETCH(QByteArray, ini);
    QFETCH(QString, csvHeader);
    QFETCH(QString, txtHeader);
    const TSampleTable table = Table(Samples(1), code, ini);
    // value(0) gives an empty line when Lines refused the text, so a bad line end fails the
    // comparison rather than crashing.
    QCOMPARE(QString::fromUtf8(Lines(Written(table, TExportKind::Csv)).value(0)), csvHeader);
    QCOMPARE(QString::fromUtf8(Lines(Written(table, TExportKind::Txt)).value(0)), txtHeader);
}

// From these rows: the name is trimmed, then kept as it is when its last three characters equal
// ext, ignoring case. Otherwise a dot and ext are appended, even after another extension.
void TstExportWriters::extension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("result");
    QTest::newRow("upper-case extension stays") << "report.CSV"
                                                << "csv"
                                                << "report.CSV";
    QTest::newRow("no extension") << "report"
                                  << "txt"
                                  << "report.txt";
    QTest::newRow("only three characters are compared") << "reportcsv"
                                                        << "csv"
                                                        << "reportcsv";
    QTest::newRow("data-set name") << "ROOM1_20240305_140709.log"
                                   << "csv"
                                   << "ROOM1_20240305_140709.log.csv";
    QTest::newRow("other filter's extension") << "report.txt"
                                              << "csv"
                                              << "report.txt.csv";
    QTest::newRow("surrounding blanks removed") << "  /tmp/a report.txt \t"
                                                << "txt"
                                                << "/tmp/a report.txt";
    QTest::newRow("short name") << "ab"
                                << "csv"
                                << "ab.csv";
    QTest::newRow("picture") << "ROOM1_20240305_140709.log"
                             << "bmp"
                             << "ROOM1_20240305_140709.log.bmp";
}

void TstExportWriters::extension()
{
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QFETCH(QString, result);
    QCOMPARE(ApplyExportExtension(name, ext), result);
}

// From these rows: ProposedExportName swaps the last extension for ext and adds one where there is
// none. A dot in a folder name is no extension, a name that is only an extension keeps it and gets
// ext after it, and an empty name gives an empty proposal.
void TstExportWriters::proposedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("result");
    QTest::newRow("data set as csv") << "ROOM1_20240305_140709.log"
                                     << "csv"
                                     << "ROOM1_20240305_140709.csv";
    QTest::newRow("data set as picture") << "ROOM1_20240305_140709.log"
                                         << "bmp"
                                         << "ROOM1_20240305_140709.bmp";
    QTest::newRow("the other filter's extension is swapped") << "report.csv"
                                                             << "txt"
                                                             << "report.txt";
    QTest::newRow("no extension gets one") << "report"
                                           << "txt"
                                           << "report.txt";
    QTest::newRow("a dot in the folder is no extension") << "/tmp/v1.2/report"
                                                         << "csv"
                                                         << "/tmp/v1.2/report.csv";
    QTest::newRow("a name that is only an extension keeps it") << ".log"
                                                               << "csv"
                                                               << ".log.csv";
    QTest::newRow("no name, no proposal") << ""
                                          << "csv"
                                          << "";
}

void TstExportWriters::proposedName()
{
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QFETCH(QString, result);
    QCOMPARE(ProposedExportName(name, ext), result);
    // What the dialog proposes is written under that very name.
    if (!result.isEmpty())
        QCOMPARE(ApplyExportExtension(result, ext), result);
}

void TstExportWriters::exportFile_replacesAnExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.csv"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old file is far longer than the export, so the byte comparison below proves it was
        // truncated, not overwritten only at its start.
        old.write(QByteArray(100000, 'x'));
    }
    QString error;
    QVERIFY2(ExportFile(path, Table(FixtureRecord()), TExportKind::Csv, &error), qPrintable(error));
    QCOMPARE(ReadFile(path), ReadFile(QStringLiteral(KV615_TEST_DATA "/export_fixture.csv")));
    // Only the target is left in the folder, with no temporary file beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.csv")});
}

void TstExportWriters::exportFile_unwritableTargetReportsAndLeavesNothing()
{
    QTemporaryDir dir;
    // A path whose folders do not exist, then a path that is an existing folder: both must fail
    // with a message and leave no file.
    const QString missingFolder = dir.filePath(QStringLiteral("no/such/folder/report.csv"));
    QString error;
    QVERIFY(!ExportFile(missingFolder, Table(FixtureRecord()), TExportKind::Csv, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(missingFolder));

    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    error.clear();
    QVERIFY(!ExportFile(dir.filePath(QStringLiteral("taken")), Table(FixtureRecord()), TExportKind::Txt, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

void TstExportWriters::exportFile_failedWriteKeepsTheOldFile()
{
    // A file-size limit makes the write fail part-way, like a full disk would.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    const QByteArray old("old export\r\n");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    // 5000 text lines of 85 characters plus CR LF come to about 435000 bytes, well past the
    // 100000-byte limit, so the write must fail before the end.
    const TSampleTable big = Table(Samples(5000));
    QString error;
    bool written = true;
    {
        // The limit object's life ends with this block, right after the one export it is meant
        // for.
        const TWriteLimit limit(100000);
        QVERIFY(limit.Set());
        written = ExportFile(path, big, TExportKind::Txt, &error);
    }

    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    // The old content survives the failed write, and no hidden temporary file remains beside it.
    QCOMPARE(ReadFile(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.txt")});
}

void TstExportWriters::options_matchReferenceFiles_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("lang");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("decimal");
    QTest::addColumn<QString>("reference");
    // Settings numbers: encoding 0 UTF-8, 1 BOM, 2 GB18030, 3 Big5; field 1 = ";"; decimal 1 = ",".
    QTest::newRow("utf-8 with BOM, Chinese header")
        << int(TExportKind::Csv) << 2052 << 1 << 0 << 0 << QStringLiteral("export_opt_utf8bom.csv");
    QTest::newRow("GB18030") << int(TExportKind::Csv) << 2052 << 2 << 0 << 0
                             << QStringLiteral("export_opt_gb18030.csv");
    QTest::newRow("Big5 text, padded by characters")
        << int(TExportKind::Txt) << 1028 << 3 << 0 << 0 << QStringLiteral("export_opt_big5.txt");
    QTest::newRow("semicolon and decimal comma")
        << int(TExportKind::Csv) << 1033 << 0 << 1 << 1 << QStringLiteral("export_opt_semicolon_comma.csv");
    QTest::newRow("comma fields with decimal comma: values quoted")
        << int(TExportKind::Csv) << 1033 << 0 << 0 << 1 << QStringLiteral("export_opt_comma_comma.csv");
    QTest::newRow("text with decimal comma")
        << int(TExportKind::Txt) << 1033 << 0 << 0 << 1 << QStringLiteral("export_opt_decimal_comma.txt");
}

void TstExportWriters::options_matchReferenceFiles()
{
    QFETCH(int, kind);
    QFETCH(int, lang);
    QFETCH(int, encoding);
    QFETCH(int, field);
    QFETCH(int, decimal);
    QFETCH(QString, reference);
    const QByteArray expected = ReadFile(QStringLiteral(KV615_TEST_DATA "/") + reference);
    QVERIFY(!expected.isEmpty());
    // The settings numbers are mapped onto an encoding and the two separators, as in the data
    // comment above.
    const TExportOptions options = ExportOptionsFrom(encoding, field, decimal);
    QTemporaryDir dir;
    const QString path = dir.filePath(reference);
    QString error;
    QVERIFY2(ExportFile(path, Table(FixtureRecord(), lang), TExportKind(kind), &error, options), qPrintable(error));
    QCOMPARE(ReadFile(path), expected);
}

void TstExportWriters::options_defaultsWriteTodaysBytes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reference");
    QTest::newRow("csv") << int(TExportKind::Csv) << QStringLiteral("export_fixture.csv");
    QTest::newRow("txt") << int(TExportKind::Txt) << QStringLiteral("export_fixture.txt");
}

void TstExportWriters::options_defaultsWriteTodaysBytes()
{
    QFETCH(int, kind);
    QFETCH(QString, reference);
    // The options a fresh sys.ini gives (all keys missing, read as 0).
    const TExportOptions options = ExportOptionsFrom(0, 0, 0);
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    QVERIFY(WriteExport(buf, Table(FixtureRecord()), TExportKind(kind), options));
    // The default options must give exactly the reference bytes of the plain export, the same ones
    // export_matchesReferenceFile checks.
    QCOMPARE(buf.data(), ReadFile(QStringLiteral(KV615_TEST_DATA "/") + reference));
}

void TstExportWriters::options_fromSettingsAndNames()
{
    // Numbers out of range fall back to the defaults rather than to some other encoding.
    const TExportOptions odd = ExportOptionsFrom(7, 5, -1);
    // Each out-of-range number falls back to its own default: UTF-8, comma fields and a decimal
    // point.
    QCOMPARE(int(odd.Encoding), int(TExportEncoding::Utf8));
    QCOMPARE(odd.FieldSeparator, ',');
    QCOMPARE(odd.DecimalSeparator, '.');
    // Names are matched ignoring case. A name of an encoding the export does not offer gives no
    // value.
    QCOMPARE(ExportEncodingFromName("UTF-8-BOM"), std::optional(TExportEncoding::Utf8Bom));
    QCOMPARE(ExportEncodingFromName("gb18030"), std::optional(TExportEncoding::Gb18030));
    QCOMPARE(ExportEncodingFromName("big5"), std::optional(TExportEncoding::Big5));
    QVERIFY(!ExportEncodingFromName("latin1").has_value());
}

void TstExportWriters::encoding_refusesCaptionsItCannotHold_data()
{
    QTest::addColumn<int>("lang"); // shipped language file of the captions
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("missing"); // the characters refused; empty: written
    // Big5 is Traditional: 号 of 序号 and 时, 间 of 日期时间 are not in it.
    QTest::newRow("Simplified captions in Big5") << 2052 << 3 << QStringLiteral("号时间");
    QTest::newRow("Traditional captions in Big5") << 1028 << 3 << QString();
    QTest::newRow("Simplified captions in GB18030") << 2052 << 2 << QString();
    QTest::newRow("Traditional captions in GB18030") << 1028 << 2 << QString();
    QTest::newRow("English in Big5") << 1033 << 3 << QString();
    QTest::newRow("Simplified captions in UTF-8") << 2052 << 0 << QString();
}

void TstExportWriters::encoding_refusesCaptionsItCannotHold()
{
    QFETCH(int, lang);
    QFETCH(int, encoding);
    QFETCH(QString, missing);
    const TLangIniObj texts(QStringLiteral(KV615_SOURCE_DIR "/resources/SystemIni/lang/%1.ini").arg(lang));
    const TSampleTable table(SampleTableHeader(lang, texts), FillShownSamples(FixtureRecord()));
    const TExportOptions options = ExportOptionsFrom(encoding, 0, 0);
    // The refused characters in caption order, with no separator; empty when every character can
    // be written.
    QCOMPARE(UnencodableCharacters(table, options.Encoding), missing);
    for (const TExportKind kind : {TExportKind::Csv, TExportKind::Txt}) {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        // WriteExport and ExportFile refuse in the same cases, and before any byte is written, as
        // the empty-buffer check below shows.
        QCOMPARE(WriteExport(buf, table, kind, options), missing.isEmpty());
        QTemporaryDir dir;
        // A fresh folder for each kind, so the empty-folder check below sees only this kind's
        // attempt.
        const QString path = dir.filePath(QStringLiteral("out.") + ExportExtension(kind));
        QString error;
        QCOMPARE(ExportFile(path, table, kind, &error, options), missing.isEmpty());
        if (missing.isEmpty()) {
            // Never a "?" in place of a character: the captions come back from the bytes.
            QVERIFY(!buf.data().contains('?'));
            QVERIFY(!ReadFile(path).contains('?'));
            continue;
        }
        // Nothing written, no file left, and the message names each character.
        QVERIFY(buf.data().isEmpty());
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        for (const QChar c : missing)
            QVERIFY2(error.contains(c), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("Big5")), qPrintable(error));
    }
    // The message in each language names the characters and the encoding.
    if (!missing.isEmpty()) {
        for (int code : {2052, 1028, 1033}) {
            // In each of the three languages the message lists the characters separated by blanks
            // and names the encoding.
            const QString text = UnencodableText(missing, options.Encoding, code);
            QVERIFY2(text.contains(QStringLiteral("号 时 间")) && text.contains(QStringLiteral("Big5")),
                     qPrintable(text));
        }
    }
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstExportWriters)
#include "tst_exportwriters.moc"
