// From the logger to the signed report: kv615ctl downloads from kv615-sim with alarm limits set on
// the emulator, the download record beside the history file holds them, and `kv615ctl report`
// finds the emulator's excursions, as JSON and in the PDF's text.
#include "support/SimProcess.h"
#include "uDownloadRecord.h"
#include "uHistoryFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <utility>

namespace {

struct TRun
{
    int Exit = -1;
    QByteArray Out;
    QString Err;
};

TRun Run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    TRun r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        r.Err = program + QStringLiteral(" did not finish");
        return r;
    }
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TRun Ctl(const QStringList &args)
{
    return Run(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), args);
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Ten samples five minutes apart against limits 8 / 2 °C and 70 / 20 %RH:
// °C  5  9  9.5  5  1  5  5  5  8  5   -> one excursion above (2 samples, from 10:05), one below (1)
// %RH 50 50 50 75 50 50 10 12 50 70    -> one above (1 sample), one below (2 samples, from 10:30);
// 8.0 °C and 70 %RH lie exactly on a limit: in range.
const char *const Records = "2024-03-05 10:00:00,5.0,50.0\n"
                            "2024-03-05 10:05:00,9.0,50.0\n"
                            "2024-03-05 10:10:00,9.5,50.0\n"
                            "2024-03-05 10:15:00,5.0,75.0\n"
                            "2024-03-05 10:20:00,1.0,50.0\n"
                            "2024-03-05 10:25:00,5.0,50.0\n"
                            "2024-03-05 10:30:00,5.0,10.0\n"
                            "2024-03-05 10:35:00,5.0,12.0\n"
                            "2024-03-05 10:40:00,8.0,50.0\n"
                            "2024-03-05 10:45:00,5.0,70.0\n";

// A picture as pdftoppm writes it (binary PPM): rows of red, green, blue bytes.
struct TPpm
{
    int Width = 0, Height = 0;
    QByteArray Pixels;
    const uchar *At(int x, int y) const
    {
        return reinterpret_cast<const uchar *>(Pixels.constData()) + 3 * (y * Width + x);
    }
};

bool ReadPpm(const QString &path, TPpm &out)
{
    const QByteArray bytes = ReadAll(path);
    QList<QByteArray> fields;
    qsizetype at = 0;
    while (fields.size() < 4 && at < bytes.size()) {
        while (at < bytes.size() && QChar::isSpace(uchar(bytes[at])))
            ++at;
        const qsizetype start = at;
        while (at < bytes.size() && !QChar::isSpace(uchar(bytes[at])))
            ++at;
        fields << bytes.mid(start, at - start);
    }
    if (fields.size() != 4 || fields[0] != "P6" || fields[3] != "255")
        return false;
    out.Width = fields[1].toInt();
    out.Height = fields[2].toInt();
    out.Pixels = bytes.mid(at + 1);
    return out.Width > 0 && out.Pixels.size() == qsizetype(3) * out.Width * out.Height;
}

// Middle rows of the horizontal lines of a colour: runs of rows where more than 30 % of the
// picture's width has it (the dashed limit lines cross the plot; no curve or text is that long).
QList<double> LineRows(const TPpm &image, const std::function<bool(const uchar *)> &colour)
{
    QList<double> lines;
    int first = -1;
    for (int y = 0; y <= image.Height; ++y) {
        int n = 0;
        for (int x = 0; y < image.Height && x < image.Width; ++x)
            n += colour(image.At(x, y));
        const bool on = n > image.Width * 3 / 10;
        if (on && first < 0)
            first = y;
        if (!on && first >= 0) {
            lines << (first + y - 1) / 2.0;
            first = -1;
        }
    }
    return lines;
}

} // namespace

class TstReportE2e : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    QString FLog; // the downloaded history file, shared by the tests below in order

    QString Path(const QString &name) const { return FDir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        QVERIFY2(QFileInfo::exists(SimProcess::program()), "kv615-sim is not built");
    }

    void download_writesTheRecordWithTheEmulatorsLimits()
    {
        SimProcess sim;
        const QString records = sim.tempPath(QStringLiteral("records.csv"));
        QFile f(records);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Records);
        f.close();
        QVERIFY2(sim.start({"--kind", "1", "--name", "FRIDGE3", "--serial", "00C0FFEE", "--interval", "300", "--t-high",
                            "8", "--t-low", "2", "--rh-high", "70", "--rh-low", "20", "--records-file", records}),
                 qPrintable(sim.errorString()));
        FLog = Path(QStringLiteral("FRIDGE3_20240305.log"));
        const TRun r = Ctl({"download", "--port", sim.portName(), "--out", FLog});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));

        const QJsonObject o = QJsonDocument::fromJson(ReadAll(FLog + ".json")).object();
        QCOMPARE(o.value("UserName").toString(), QStringLiteral("FRIDGE3"));
        QCOMPARE(o.value("IDSerial").toString(), QStringLiteral("00C0FFEE"));
        QCOMPARE(o.value("DevType").toInt(), 1);
        QCOMPARE(o.value("LogInterval").toInt(), 300);
        QCOMPARE(o.value("CH1High").toInt(), 8);
        QCOMPARE(o.value("CH1Low").toInt(), 2);
        QCOMPARE(o.value("CH2High").toInt(), 70);
        QCOMPARE(o.value("CH2Low").toInt(), 20);
        QCOMPARE(o.value("Count").toInt(), 10);
        QCOMPARE(o.value("Sha256").toString().toLatin1(),
                 QCryptographicHash::hash(ReadAll(FLog), QCryptographicHash::Sha256).toHex());

        // A second download to the same name is refused before anything is asked of the logger,
        // and neither file changes.
        const QByteArray before = ReadAll(FLog + ".json");
        const TRun again = Ctl({"download", "--port", sim.portName(), "--out", FLog});
        QCOMPARE(again.Exit, 4);
        QCOMPARE(ReadAll(FLog + ".json"), before);
    }

    void reportJson_showsTheExcursions()
    {
        QVERIFY(!FLog.isEmpty());
        const TRun r = Ctl({"report", FLog, "--json"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        const QJsonObject o = QJsonDocument::fromJson(r.Out).object();
        QVERIFY2(!o.isEmpty(), r.Out.constData());
        const QJsonObject t = o["Excursions"].toObject()["Temperature"].toObject();
        QCOMPARE(t["AboveCount"].toInt(), 1);
        QCOMPARE(t["BelowCount"].toInt(), 1);
        QCOMPARE(t["TimeOutOfRangeSeconds"].toInt(), 900);
        QCOMPARE(t["LongestSeconds"].toInt(), 600);
        QCOMPARE(t["FirstCrossing"].toString(), QStringLiteral("2024-03-05 10:05:00"));
        QCOMPARE(t["InRangePercent"].toDouble(), 70.0);
        // Logged at the logger's setting: both intervals are 300 s; no sample left out.
        QCOMPARE(o["IntervalSeconds"].toInt(), 300);
        QCOMPARE(o["LoggerIntervalSeconds"].toInt(), 300);
        QCOMPARE(o["LeftOutSamples"].toInt(), 0);
        QCOMPARE(o["Count"].toInt(), 10);
        const QJsonObject h = o["Excursions"].toObject()["Humidity"].toObject();
        QCOMPARE(h["AboveCount"].toInt(), 1);
        QCOMPARE(h["BelowCount"].toInt(), 1);
        QCOMPARE(h["TimeOutOfRangeSeconds"].toInt(), 900);
        QCOMPARE(h["LongestSeconds"].toInt(), 600);
        QCOMPARE(h["FirstCrossing"].toString(), QStringLiteral("2024-03-05 10:15:00"));
        QCOMPARE(h["InRangePercent"].toDouble(), 70.0);
        const QJsonObject stats = o["Statistics"].toObject()["Temperature"].toObject();
        QCOMPARE(stats["Max"].toDouble(), 9.5);
        QCOMPARE(stats["Min"].toDouble(), 1.0);
        QCOMPARE(o["File"].toObject()["Verification"].toString(), QStringLiteral("verified"));
        QCOMPARE(o["File"].toObject()["Sha256"].toString().toLatin1(),
                 QCryptographicHash::hash(ReadAll(FLog), QCryptographicHash::Sha256).toHex());
        QVERIFY(o["MKT"].toDouble() > 5.6 && o["MKT"].toDouble() < 9.5);
    }

    void reportPdf_holdsHeaderFiguresAndHash_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("1033") << "1033" << QStringList{"Data Logger Report",
                                                       "FRIDGE3",
                                                       "00C0FFEE",
                                                       "300 s",
                                                       "2024-03-05 10:00:00",
                                                       "2024-03-05 10:45:00",
                                                       "verified",
                                                       "Excursions above",
                                                       "00:15:00",
                                                       "70.00 %",
                                                       "MKT",
                                                       "Reviewed by",
                                                       "Temperature",
                                                       "9.5"};
        // 大 and 日 share their glyphs with Kangxi radicals in some CJK fonts: the text layer must
        // still hold the ideographs, or a search for the words shown finds nothing.
        QTest::newRow("2052") << "2052" << QStringList{"温湿度记录报告", "00C0FFEE", "已校验", "超上限次数",
                                                       "审核",           "最大值",   "日期"};
        QTest::newRow("1028") << "1028" << QStringList{"溫濕度記錄報告", "00C0FFEE", "已驗證", "超上限次數",
                                                       "審核",           "最大值",   "日期"};
    }

    void reportPdf_holdsHeaderFiguresAndHash()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, texts);
        QVERIFY(!FLog.isEmpty());
        const QString pdf = Path(QStringLiteral("report-%1.pdf").arg(lang));
        const TRun r = Ctl({"report", FLog, "--pdf", pdf, "--lang", lang});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QVERIFY(ReadAll(pdf).startsWith("%PDF-"));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const TRun text = Run(pdftotext, {"-layout", pdf, "-"});
        QCOMPARE(text.Exit, 0);
        const QString body = QString::fromUtf8(text.Out);
        for (const QString &t : texts)
            QVERIFY2(body.contains(t), qPrintable(QStringLiteral("\"%1\" missing in:\n%2").arg(t, body)));
        for (const QChar c : body)
            QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x2FDF,
                     qPrintable(QStringLiteral("radical U+%1 in:\n%2").arg(c.unicode(), 4, 16).arg(body)));
        // The full hash, whatever the line breaking did to it.
        const QString hash =
            QString::fromLatin1(QCryptographicHash::hash(ReadAll(FLog), QCryptographicHash::Sha256).toHex());
        QString compact = body;
        compact.remove(QRegularExpression(QStringLiteral("\\s")));
        QVERIFY2(compact.contains(hash), qPrintable(body));
        const TRun pages = Run(QStandardPaths::findExecutable(QStringLiteral("pdfinfo")), {pdf});
        QVERIFY2(QString::fromUtf8(pages.Out).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))),
                 pages.Out.constData());
        QVERIFY2(pages.Out.contains("595 x 842 pts (A4)"), pages.Out.constData()); // A4 portrait

        // Never over an existing file.
        const QByteArray before = ReadAll(pdf);
        QCOMPARE(Ctl({"report", FLog, "--pdf", pdf}).Exit, 4);
        QCOMPARE(ReadAll(pdf), before);
    }

    void verification_followsTheFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("state");
        QTest::newRow("as downloaded") << QString() << "verified";
        QTest::newRow("one byte changed") << "byte"
                                          << "changed";
        QTest::newRow("record removed") << "norecord"
                                        << "not verified";
        // A record that is no file to read counts as missing, said on standard error; the report
        // neither hangs nor aborts.
        QTest::newRow("record is a FIFO") << "fifo"
                                          << "not verified";
        QTest::newRow("record links to dev-zero") << "devzero"
                                                  << "not verified";
        // A record with a value out of range, or one of another file: damaged, limits not used.
        QTest::newRow("record holds a limit of 21.5") << "limit"
                                                      << "damaged";
        QTest::newRow("record holds a limit of 1e300") << "huge limit"
                                                       << "damaged";
        QTest::newRow("record of another logger") << "name"
                                                  << "damaged";
    }

    void verification_followsTheFile()
    {
        QFETCH(QString, change);
        QVERIFY(!FLog.isEmpty());
        const QString copy = Path(QStringLiteral("copy-%1.log").arg(QTest::currentDataTag()).replace(' ', '_'));
        QFile::remove(copy);
        QFile::remove(copy + ".json");
        QVERIFY(QFile::copy(FLog, copy));
        QVERIFY(QFile::copy(FLog + ".json", copy + ".json"));
        if (change == "byte") {
            QFile f(copy);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(144 + 8); // the first sample's °C
            QByteArray b = f.read(1);
            f.seek(144 + 8);
            f.write(QByteArray(1, char(b[0] ^ 0x10)));
        } else if (change == "norecord") {
            QVERIFY(QFile::remove(copy + ".json"));
        } else if (change == "fifo") {
            QVERIFY(QFile::remove(copy + ".json"));
            QCOMPARE(::mkfifo(QFile::encodeName(copy + ".json").constData(), 0600), 0);
        } else if (change == "devzero") {
            QVERIFY(QFile::remove(copy + ".json"));
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), copy + ".json"));
        } else if (!change.isEmpty()) {
            const QByteArray from =
                change == "name" ? QByteArray("\"UserName\": \"FRIDGE3\"") : QByteArray("\"CH1High\": 8,");
            const QByteArray to = change == "name"         ? QByteArray("\"UserName\": \"FRIDGE4\"")
                                  : change == "huge limit" ? QByteArray("\"CH1High\": 1e300,")
                                                           : QByteArray("\"CH1High\": 21.5,");
            QByteArray json = ReadAll(copy + ".json");
            QVERIFY(json.contains(from));
            QFile f(copy + ".json");
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(json.replace(from, to));
        }
        const TRun r = Ctl({"report", copy, "--json"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        const QJsonObject o = QJsonDocument::fromJson(r.Out).object();
        QTEST(o["File"].toObject()["Verification"].toString(), "state");
        // Without a usable record the limits are unknown unless given: no excursion figures then.
        const bool usable = change.isEmpty() || change == "byte";
        QCOMPARE(o["Excursions"].toObject()["Temperature"].isNull(), !usable);
        QCOMPARE(o["LoggerIntervalSeconds"].isNull(), !usable);
        // A record that is there but ignored or damaged is said, naming it.
        const bool said = !usable && change != "norecord";
        QCOMPARE(r.Err.contains(copy + ".json"), said);
        if (said)
            QVERIFY2(r.Err.contains(QStringLiteral("损坏")) || r.Err.contains(QStringLiteral("忽略")) ||
                         r.Err.contains(QStringLiteral("damaged")) || r.Err.contains(QStringLiteral("ignored")),
                     qPrintable(r.Err));
        // Limits given on the command line are used where the record gives none.
        const TRun given = Ctl({"report", copy, "--json", "--t-high", "9", "--t-low", "1"});
        QVERIFY2(given.Exit == 0, qPrintable(given.Err));
        const QJsonObject e = QJsonDocument::fromJson(given.Out).object()["Excursions"].toObject();
        QCOMPARE(e["LimitsFrom"].toString(), usable ? QStringLiteral("record") : QStringLiteral("user"));
        QCOMPARE(e["Temperature"].toObject()["High"].toInt(), usable ? 8 : 9);
    }

    void report_intervalChangedAfterLogging()
    {
        // Logged a minute apart, the logger set to 30 s since: durations count the minute.
        SimProcess sim;
        const QString records = sim.tempPath(QStringLiteral("minutes.csv"));
        QFile f(records);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("2024-03-05 10:00:00,5.0,50.0\n"
                "2024-03-05 10:01:00,9.0,50.0\n"
                "2024-03-05 10:02:00,9.5,50.0\n"
                "2024-03-05 10:03:00,5.0,50.0\n"
                "2024-03-05 10:04:00,1.0,50.0\n"
                "2024-03-05 10:05:00,5.0,50.0\n");
        f.close();
        QVERIFY2(sim.start({"--kind", "1", "--name", "FRIDGE5", "--serial", "00C0FFE5", "--interval", "30", "--t-high",
                            "8", "--t-low", "2", "--rh-high", "70", "--rh-low", "20", "--records-file", records}),
                 qPrintable(sim.errorString()));
        const QString log = Path(QStringLiteral("FRIDGE5_20240305.log"));
        const TRun d = Ctl({"download", "--port", sim.portName(), "--out", log});
        QVERIFY2(d.Exit == 0, qPrintable(d.Err));

        const TRun r = Ctl({"report", log, "--json"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        const QJsonObject o = QJsonDocument::fromJson(r.Out).object();
        QCOMPARE(o["IntervalSeconds"].toInt(), 60);
        QCOMPARE(o["LoggerIntervalSeconds"].toInt(), 30);
        const QJsonObject t = o["Excursions"].toObject()["Temperature"].toObject();
        QCOMPARE(t["AboveCount"].toInt(), 1);
        QCOMPARE(t["BelowCount"].toInt(), 1);
        QCOMPARE(t["TimeOutOfRangeSeconds"].toInt(), 180); // three samples a minute each, not 90 s
        QCOMPARE(t["LongestSeconds"].toInt(), 120);
        QCOMPARE(t["InRangePercent"].toDouble(), 50.0);

        // The PDF shows both intervals.
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        for (const auto &[lang, text] : {std::pair<QString, QString>{"1033", "60 s (logger's setting: 30 s)"},
                                         {"2052", "60 秒（记录仪设置：30 秒）"}}) {
            const QString pdf = Path(QStringLiteral("interval-%1.pdf").arg(lang));
            const TRun p = Ctl({"report", log, "--pdf", pdf, "--lang", lang});
            QVERIFY2(p.Exit == 0, qPrintable(p.Err));
            const QString body = QString::fromUtf8(Run(pdftotext, {"-layout", pdf, "-"}).Out);
            QVERIFY2(body.contains(text), qPrintable(QStringLiteral("\"%1\" missing in:\n%2").arg(text, body)));
        }
    }

    void report_samplesWithAnImpossibleDateAreLeftOut()
    {
        // Two all-zero samples (a record with an impossible date, kept in its place) among
        // samples a minute apart: they are no 0.0 °C / 0 %RH reading at 1899-12-30.
        TAnalyRec rec;
        rec.LoggerName = QStringLiteral("ROOM7");
        rec.DeviceKind = 1;
        const double start = EncodeDateTime(2024, 3, 5, 10, 0, 0);
        const double celsius[] = {5.0, 9.0, 5.0, 5.0};
        for (int i = 0; i < 4; ++i) {
            if (i == 1 || i == 3)
                rec.Values.append(TAnalyValueRec{}); // the all-zero sample
            rec.Values.append(TAnalyValueRec{start + i / 1440.0, celsius[i], 50.0, 0, 0, celsius[i] * 9 / 5 + 32});
        }
        rec.Count = int(rec.Values.size());
        const QString log = Path(QStringLiteral("zeros.log"));
        QVERIFY(WriteHistoryFile(log, rec));
        const TRun r =
            Ctl({"report", log, "--json", "--t-high", "8", "--t-low", "2", "--rh-high", "70", "--rh-low", "20"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        const QJsonObject o = QJsonDocument::fromJson(r.Out).object();
        QCOMPARE(o["LeftOutSamples"].toInt(), 2);
        QCOMPARE(o["Count"].toInt(), 4);
        QCOMPARE(o["IntervalSeconds"].toInt(), 60);
        QCOMPARE(o["Statistics"].toObject()["Temperature"].toObject()["Min"].toDouble(), 5.0);
        QCOMPARE(o["Statistics"].toObject()["Humidity"].toObject()["Min"].toDouble(), 50.0);
        const QJsonObject t = o["Excursions"].toObject()["Temperature"].toObject();
        QCOMPARE(t["FirstCrossing"].toString(), QStringLiteral("2024-03-05 10:01:00"));
        QCOMPARE(t["TimeOutOfRangeSeconds"].toInt(), 60);
        const QJsonObject h = o["Excursions"].toObject()["Humidity"].toObject();
        QCOMPARE(h["BelowCount"].toInt(), 0);
        QVERIFY(h["FirstCrossing"].isNull());
        // MKT of 5, 9, 5, 5 °C (about 6.3), not pulled down by two readings of 0 °C.
        QVERIFY2(o["MKT"].toDouble() > 6.0 && o["MKT"].toDouble() < 6.6, r.Out.constData());

        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const QString pdf = Path(QStringLiteral("zeros.pdf"));
        const TRun p = Ctl({"report", log, "--pdf", pdf, "--lang", "1033", "--t-high", "8", "--t-low", "2"});
        QVERIFY2(p.Exit == 0, qPrintable(p.Err));
        const QString body = QString::fromUtf8(Run(pdftotext, {"-layout", pdf, "-"}).Out);
        QVERIFY2(body.contains(QStringLiteral("2 samples with an impossible date left out")), qPrintable(body));
        // No figure dated 1899 (the chart below them draws every sample, as the window shows it).
        const QString figures = body.left(body.indexOf(QStringLiteral("\nChart")));
        QVERIFY(figures.contains(QStringLiteral("Mean kinetic temperature")));
        const QStringList dated1899 = figures.split(QLatin1Char('\n')).filter(QStringLiteral("1899"));
        QVERIFY2(dated1899.isEmpty(), qPrintable(dated1899.join(QLatin1Char('\n'))));
    }

    void report_limitsEnteredWhereTheRecordHasNone()
    {
        // A logger whose limits were never set (0 / 0): its record gives none, the limits given
        // on the command line are used, as the window uses the limits entered there.
        QVERIFY(!FLog.isEmpty());
        const QString copy = Path(QStringLiteral("unset-limits.log"));
        QVERIFY(QFile::copy(FLog, copy));
        QString json = QString::fromUtf8(ReadAll(FLog + ".json"));
        for (const char *key : {"CH1High", "CH1Low", "CH2High", "CH2Low"})
            json.replace(QRegularExpression(QStringLiteral("\"%1\": -?\\d+").arg(QLatin1String(key))),
                         QStringLiteral("\"%1\": 0").arg(QLatin1String(key)));
        QFile f(copy + ".json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json.toUtf8());
        f.close();
        TRun r = Ctl({"report", copy, "--json"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        QJsonObject o = QJsonDocument::fromJson(r.Out).object();
        QCOMPARE(o["File"].toObject()["Verification"].toString(), QStringLiteral("verified"));
        QVERIFY(o["Excursions"].toObject()["Temperature"].isNull());
        r = Ctl({"report", copy, "--json", "--t-high", "9", "--t-low", "1", "--rh-high", "60", "--rh-low", "30"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        o = QJsonDocument::fromJson(r.Out).object();
        const QJsonObject e = o["Excursions"].toObject();
        QCOMPARE(e["LimitsFrom"].toString(), QStringLiteral("user"));
        // Against 9 / 1 only 9.5 °C is out; against 60 / 30: 75 and 70 %RH above, 10 and 12 below.
        QCOMPARE(e["Temperature"].toObject()["AboveCount"].toInt(), 1);
        QCOMPARE(e["Temperature"].toObject()["TimeOutOfRangeSeconds"].toInt(), 300);
        QCOMPARE(e["Humidity"].toObject()["AboveCount"].toInt(), 2);
        QCOMPARE(e["Humidity"].toObject()["BelowCount"].toInt(), 1);
    }

    void convert_takesTheExportOptions_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QByteArray>("starts");   // the file's first bytes: the whole header
        QTest::addColumn<QByteArray>("contains"); // the line of the 9.5 °C sample
        QTest::newRow("defaults") << QStringList{} << QByteArray("\"  NO.\",DATE,℃,%RH,hPa,DP,℉\r\n")
                                  << QByteArray("\"  3\",\"2024-03-05 10:10:00\",9.5,50.0,0.0,");
        QTest::newRow("bom, semicolon, decimal comma")
            << QStringList{"--encoding", "utf-8-bom", "--separator", "semicolon", "--decimal", "comma"}
            << QByteArray("\xEF\xBB\xBF\"  NO.\";DATE;℃;%RH;hPa;DP;℉\r\n")
            << QByteArray("\"  3\";\"2024-03-05 10:10:00\";9,5;50,0;0,0;");
    }

    void convert_takesTheExportOptions()
    {
        QFETCH(QStringList, flags);
        QVERIFY(!FLog.isEmpty());
        const QString csv = Path(QStringLiteral("opt-%1.csv").arg(flags.size()));
        const TRun r = Ctl(QStringList{"convert", FLog, "--csv", csv, "--lang", "1033"} + flags);
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        const QByteArray bytes = ReadAll(csv);
        QFETCH(QByteArray, starts);
        QFETCH(QByteArray, contains);
        QVERIFY2(bytes.startsWith(starts), bytes.left(40).constData());
        QVERIFY2(bytes.contains(contains), bytes.constData());
        // A value the option does not know is a usage error and writes nothing.
        QCOMPARE(Ctl({"convert", FLog, "--csv", csv + ".x", "--encoding", "latin1"}).Exit, 2);
        QVERIFY(!QFile::exists(csv + ".x"));
    }

    void report_limitsGivenForAFileWithoutRecord()
    {
        QVERIFY(!FLog.isEmpty());
        const QString copy = Path(QStringLiteral("bare.log"));
        QVERIFY(QFile::copy(FLog, copy));
        const TRun r = Ctl({"report", copy, "--json", "--t-high", "9", "--t-low", "1"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        const QJsonObject t =
            QJsonDocument::fromJson(r.Out).object()["Excursions"].toObject()["Temperature"].toObject();
        // Against 9 / 1 only 9.5 °C is out: 9.0 and 1.0 lie on the limits.
        QCOMPARE(t["AboveCount"].toInt(), 1);
        QCOMPARE(t["BelowCount"].toInt(), 0);
        QCOMPARE(t["TimeOutOfRangeSeconds"].toInt(), 300);
        QCOMPARE(Ctl({"report", copy, "--json", "--t-high", "1", "--t-low", "9"}).Exit, 2);
        QCOMPARE(Ctl({"report", copy}).Exit, 2);
    }

    // The chart's limit lines are those of the report's tables, whatever the settings hold: the
    // archive's range of the download above, reported against 22 / 18 °C and 70 / 30 %RH, has its
    // dashed lines there. The four lines share the left axis: with 70 and 30 %RH 40 units apart,
    // 22 °C lies 48 units below 70 and 18 °C 52 units.
    void archiveReport_drawsTheLimitsOfItsTables()
    {
        QVERIFY(!FLog.isEmpty());
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftoppm.isEmpty() || pdftotext.isEmpty())
            QSKIP("pdftoppm and pdftotext (poppler-utils) are not installed");
        // The range's download record holds limits (8/2 °C, 70/20 %RH): they win over the limits
        // given, as for a history file, and the chart draws the ones its tables use.
        const QString pdf = Path(QStringLiteral("archive-8-2.pdf"));
        const TRun r = Ctl({"archive", "report", "--serial", "00C0FFEE", "--t-high", "22", "--t-low", "18", "--rh-high",
                            "70", "--rh-low", "30", "--lang", "1033", "--pdf", pdf});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        const TRun text = Run(pdftotext, {"-layout", pdf, "-"});
        QVERIFY2(
            QString::fromUtf8(text.Out).contains(QRegularExpression(QStringLiteral("8\\s*/\\s*2\\s+70\\s*/\\s*20"))),
            text.Out.constData());

        const QString prefix = Path(QStringLiteral("archive-8-2"));
        const TRun pages = Run(pdftoppm, {"-r", "200", pdf, prefix});
        QVERIFY2(pages.Exit == 0, qPrintable(pages.Err));
        // The range's downloads are listed above the chart: it may start the second page.
        QList<double> red, green;
        for (int page = 1; page <= 2 && green.isEmpty(); ++page) {
            TPpm image;
            if (!ReadPpm(prefix + QStringLiteral("-%1.ppm").arg(page), image))
                break;
            red = LineRows(image, [](const uchar *p) { return p[0] > 180 && p[1] < 90 && p[2] < 90; });
            green = LineRows(image, [](const uchar *p) { return p[0] < 80 && p[1] > 90 && p[1] < 170 && p[2] < 80; });
        }
        QCOMPARE(green.size(), 2);
        QCOMPARE(red.size(), 2);
        const double unit = (green[1] - green[0]) / 50.0;
        QVERIFY2(unit > 1, qPrintable(QString::number(unit)));
        for (const auto &[row, value] : {std::pair{red[0], 8}, std::pair{red[1], 2}}) {
            const double expected = green[0] + (70 - value) * unit;
            QVERIFY2(std::abs(row - expected) <= 2,
                     qPrintable(QStringLiteral("%1 °C at row %2, expected %3").arg(value).arg(row).arg(expected)));
        }
    }
};

QTEST_GUILESS_MAIN(TstReportE2e)
#include "tst_report_e2e.moc"
