// From the logger to the signed report: kv615ctl downloads from kv615-sim with alarm limits set on
// the emulator, the download record beside the history file holds them, and `kv615ctl report`
// finds the emulator's excursions, as JSON and in the PDF's text.
#include "support/SimProcess.h"
#include "uDownloadRecord.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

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
        }
        const TRun r = Ctl({"report", copy, "--json"});
        QVERIFY2(r.Exit == 0, qPrintable(r.Err));
        const QJsonObject o = QJsonDocument::fromJson(r.Out).object();
        QTEST(o["File"].toObject()["Verification"].toString(), "state");
        // Without a record the limits are unknown unless given: no excursion figures then.
        if (change == "norecord")
            QVERIFY(o["Excursions"].toObject()["Temperature"].isNull());
    }

    void convert_takesTheExportOptions_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QByteArray>("starts");   // the file's first bytes
        QTest::addColumn<QByteArray>("contains"); // the line of the 9.5 °C sample
        QTest::newRow("defaults") << QStringList{} << QByteArray("\"  NO.\",")
                                  << QByteArray("\"  3\",\"2024-03-05 10:10:00\",9.5,50.0,0.0,");
        QTest::newRow("bom, semicolon, decimal comma")
            << QStringList{"--encoding", "utf-8-bom", "--separator", "semicolon", "--decimal", "comma"}
            << QByteArray("\xEF\xBB\xBF\"  NO.\";") << QByteArray("\"  3\";\"2024-03-05 10:10:00\";9,5;50,0;0,0;");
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
};

QTEST_GUILESS_MAIN(TstReportE2e)
#include "tst_report_e2e.moc"
