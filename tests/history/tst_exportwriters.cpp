// CSV and fixed-width text export of the table of samples, the extension rule and the file write.
#include "uDataRules.h"
#include "uExportWriters.h"
#include "uKV615Types.h"
#include "uLangIniObj.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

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
    r.Values = {
        {EncodeDateTime(2024, 3, 5, 14, 7, 9), 234 * 0.1, 456 * 0.1, 10132 * 0.1, 11.45, 74.12},
        {EncodeDateTime(2024, 3, 5, 14, 8, 9), -5.25, 0.15, 999.95, -0.04, 22.55},
        {EncodeDateTime(2024, 3, 5, 14, 9, 9), 0.0, 100.0, 1013.25, -12.35, 32.0},
    };
    r.Count = 3;
    return r;
}

TAnalyRec Samples(int n)
{
    TAnalyRec r;
    for (int i = 0; i < n; ++i)
        r.Values.append({EncodeDateTime(2024, 1, 2, 10, 0, 0) + i / 1440.0, (200 + i) * 0.1, 500 * 0.1, 10132 * 0.1,
                         100 * 0.1, (680 + i) * 0.1});
    return r;
}

TSampleTable Table(const TAnalyRec &r, int langCode = 1033, const QByteArray &ini = QByteArray())
{
    return TSampleTable(SampleTableHeader(langCode, *Lang(ini)), FillShownSamples(r));
}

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

class TstExportWriters : public QObject
{
    Q_OBJECT

private slots:
    void export_matchesReferenceFile_data();
    void export_matchesReferenceFile();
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

void TstExportWriters::lineLayout_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<int>("sampleLines");
    QTest::newRow("two samples") << 2 << false << 2;
    QTest::newRow("no sample") << 0 << false << 0;
    QTest::newRow("query showing 10 of 100") << 100 << true << 10;
    QTest::newRow("row numbers of five digits") << 12000 << false << 12000;
}

void TstExportWriters::lineLayout()
{
    QFETCH(int, samples);
    QFETCH(bool, filtered);
    QFETCH(int, sampleLines);
    const TAnalyRec r = Samples(samples);
    const TShownSamples shown =
        filtered ? FillShownSamples(r, true, r.Values[50].Time, r.Values[59].Time) : FillShownSamples(r);
    const TSampleTable table(SampleTableHeader(1033, *Lang()), shown);

    const QList<QByteArray> csv = Lines(Written(table, TExportKind::Csv));
    QCOMPARE(csv.size(), sampleLines + 2);
    QCOMPARE(csv.last(), QByteArray(",,,,,,"));
    const QList<QByteArray> txt = Lines(Written(table, TExportKind::Txt));
    QCOMPARE(txt.size(), sampleLines + 2);
    QCOMPARE(txt.last(), QByteArray(85, ' '));
    for (int i = 1; i <= sampleLines; ++i) {
        QCOMPARE(txt[i].size(), 85);
        QCOMPARE(txt[i].left(10), ("  " + QByteArray::number(i)).leftJustified(10, ' '));
        QVERIFY(csv[i].startsWith("\"  " + QByteArray::number(i) + "\",\"2024-01-"));
    }
    if (filtered)
        QCOMPARE(csv[1], QByteArray("\"  1\",\"2024-01-02 10:50:00\",25.0,50.0,1013.2,10.0,73.0"));
}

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
    const QString values = QStringLiteral("℃         %RH       MPA       DP        ℉         ");
    QTest::newRow("2052 pads by characters")
        << 2052 << QByteArray("[gridCap]\nDatecol=日期\n") << QStringLiteral("序号,日期,℃,%RH,MPA,DP,℉")
        << QStringLiteral("序号        日期") + QString(23, QLatin1Char(' ')) + values;
    QTest::newRow("other code has no row-number caption")
        << 1041 << QByteArray() << QStringLiteral(",DATE,℃,%RH,MPA,DP,℉")
        << QString(10, QLatin1Char(' ')) + QStringLiteral("DATE") + QString(21, QLatin1Char(' ')) + values;
    QTest::newRow("longer caption is written whole and pushes the rest")
        << 1033 << QByteArray("[gridCap]\nDatecol=Date and time of the reading\n")
        << QStringLiteral("\"  NO.\",\"Date and time of the reading\",℃,%RH,MPA,DP,℉")
        << QStringLiteral("  NO.     Date and time of the reading") + values;
    QTest::newRow("caption with comma and quote")
        << 1033 << QByteArray("[gridCap]\nDPcol=\"dew\",pt\n")
        << QStringLiteral("\"  NO.\",DATE,℃,%RH,MPA,\"\"\"dew\"\",pt\",℉")
        << QStringLiteral("  NO.     DATE                     ℃         %RH       MPA       \"dew\",pt  ℉         ");
}

void TstExportWriters::header_captionsWrittenAsText()
{
    QFETCH(int, code);
    QFETCH(QByteArray, ini);
    QFETCH(QString, csvHeader);
    QFETCH(QString, txtHeader);
    const TSampleTable table = Table(Samples(1), code, ini);
    QCOMPARE(QString::fromUtf8(Lines(Written(table, TExportKind::Csv)).value(0)), csvHeader);
    QCOMPARE(QString::fromUtf8(Lines(Written(table, TExportKind::Txt)).value(0)), txtHeader);
}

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
        old.write(QByteArray(100000, 'x'));
    }
    QString error;
    QVERIFY2(ExportFile(path, Table(FixtureRecord()), TExportKind::Csv, &error), qPrintable(error));
    QCOMPARE(ReadFile(path), ReadFile(QStringLiteral(KV615_TEST_DATA "/export_fixture.csv")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.csv")});
}

void TstExportWriters::exportFile_unwritableTargetReportsAndLeavesNothing()
{
    QTemporaryDir dir;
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
    const TSampleTable big = Table(Samples(5000));
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool written = ExportFile(path, big, TExportKind::Txt, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QCOMPARE(ReadFile(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.txt")});
}

QTEST_GUILESS_MAIN(TstExportWriters)
#include "tst_exportwriters.moc"
