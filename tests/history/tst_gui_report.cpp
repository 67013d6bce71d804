// The window's side of the report: the excursion summary and the dashed limit lines of the data
// view, the download record written by Save and checked by Open, the Report action's PDF, and the
// pictures of all of it in the three languages (kept in KV615_SCREENSHOT_DIR when set).
#include "support/DecodedSample.h"
#include "support/SettingsLanguage.h"
#include "uDataChart.h"
#include "uDownloadRecord.h"
#include "uExcursionView.h"
#include "uExportOptions.h"
#include "uFileDialogs.h"
#include "uHistoryActions.h"
#include "uHistoryFile.h"
#include "uLangIniObj.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uReportChart.h"
#include "uReportCommand.h"
#include "uReportPdf.h"
#include "uSysFunc.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <cmath>
#include <memory>
#include <sys/stat.h>

namespace {

// A fridge over one day, a sample every 5 minutes, with a door left open at 09:00 (above 8 °C for
// 25 minutes) and a defrost fault at 15:00 (below 2 °C for 10 minutes). Humidity leaves 70 %RH
// once, for 15 minutes.
TAnalyRec FridgeDay(int kind = KindTempHumidity)
{
    // Builds 288 samples, one every 5 minutes from midnight, so the day ends at 23:55:00;
    // temperatures are kept in tenths of a degree, so the first sample, 50, reads as 5.0 °C in the
    // exports.
    TAnalyRec r;
    r.LoggerName = QStringLiteral("FRIDGE3");
    r.DeviceKind = kind;
    const double start = EncodeDateTime(2024, 3, 5, 0, 0, 0);
    // 288 = 24 h × 12 samples an hour; each sample's time is start + i × 300 s, expressed in days
    // because the date is a day count.
    for (int i = 0; i < 288; ++i) {
        // The baseline swings between 40 and 60 tenths (4.0 to 6.0 °C), always inside the 2 / 8
        // limits, so only the two planted events cross them.
        int tenths = 50 + int(std::lround(10 * std::sin(i / 9.0)));
        // Samples 108 to 112 (108 × 5 min = 09:00) read 85, 88, 91, 94, 97 tenths: five samples
        // above 8 °C, 1500 s in all, peaking at 9.7 °C.
        if (i >= 108 && i < 113)
            tenths = 85 + (i - 108) * 3; // 09:00 to 09:20
        // Samples 180 and 181 (15:00, 15:05) read 1.5 °C: two samples below 2 °C, 600 s; with the
        // door that makes the 2100 s out of range.
        if (i >= 180 && i < 182)
            tenths = 15; // 15:00, 15:05
        // A temperature-only logger gets 0 humidity on every sample.
        int rh = 0;
        if (kind != KindTemperature) {
            // Humidity swings between 500 and 600 tenths (50.0 to 60.0 %RH), inside 20 / 70.
            rh = 550 + int(std::lround(50 * std::sin(i / 13.0)));
            // Samples 200 to 202 (from 16:40) read 73.0 %RH: three samples, 900 s, above 70 %RH.
            if (i >= 200 && i < 203)
                rh = 730;
        }
        // As a download decodes it: the dew point from temperature and humidity.
        const TAnalyValueRec v = DecodedSample(start + i * 300 / 86400.0, tenths, rh);
        r.Values << v;
    }
    // Count is set from the list so it matches the number of samples appended.
    r.Count = int(r.Values.size());
    return r;
}

// The logger's settings at download time: channel 1 temperature limits 8 / 2 °C, channel 2
// humidity 70 / 20 %RH, a 300 s interval, and the serial that later names the user's limits and
// the record.
TInterrupt FridgeInfo()
{
    TInterrupt info;
    info.UserName = QStringLiteral("FRIDGE3");
    info.DevType = KindTempHumidity;
    info.IDSerial = QStringLiteral("00C0FFEE");
    info.LogInterval = 300;
    info.CH1High = 8;
    info.CH1Low = 2;
    info.CH2High = 70;
    info.CH2Low = 20;
    return info;
}

// Returns an empty array when the file cannot be opened, so callers comparing bytes or prefixes
// simply fail rather than crash.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs pdftotext with its text on standard output ("-") and waits up to 60 s; if the tool is
// absent the start fails and the result is empty, so callers check for the executable first.
QString PdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {QStringLiteral("-layout"), pdf, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TstGuiReport : public QObject
{
    Q_OBJECT

private:
    // Application directory for TPubShareInfo; the settings the tests change are kept under it.
    QTemporaryDir FAppDir;
    // Holds every log, record, CSV and PDF the tests write; files that must not exist beforehand
    // are removed by each test.
    QTemporaryDir FOut;
    // Recreated for each test in init() and destroyed in cleanup().
    std::unique_ptr<QMainWindow> FHost;
    // Filled in by ShowDataView or actOpenExecute, which take it by reference; tests that reopen a
    // file delete it and clear it first so a fresh frame is made.
    TDataChartFrm *FFrame = nullptr;
    // Every text passed to the message presenter during a test, in order.
    QStringList FMessages;
    // What the file dialog presenter answers; reset in init(), so a dialog asked for without a
    // choice set gets no file.
    std::optional<TFileChoice> FChoice;

    // A fresh download of the fridge as the main window hands it over: the data set, then the
    // logger's record with the time of the download.
    void AddDownload(int kind = KindTempHumidity, const TInterrupt &info = FridgeInfo())
    {
        // Creates the data view in FFrame with the current language and chart settings before the
        // data set is added to it.
        ShowDataView(FHost.get(), FFrame, 0, SettingsLanguage(), ChartSettingsKeptIn(PubShareInfo));
        // The data set's name carries the logger name and the download time; the kv615ctl test
        // saves under this same name so both reports title it alike.
        FFrame->AddDataSet(FridgeDay(kind), QStringLiteral("FRIDGE3_20240305_235500.log"));
        TVerificationResult fresh;
        // Record for 288 samples with no file bytes and the download at 2024-03-05 23:55 local
        // time; its UTC form is what Save writes as DownloadedUtc.
        fresh.Record = MakeDownloadRecord(info, 288, QByteArray(), QDateTime(QDate(2024, 3, 5), QTime(23, 55, 0)));
        // With no hash, the summary reports the download as not verified (no download record)
        // until Save writes a record beside the file.
        fresh.Record->Sha256.clear();
        FFrame->SetCurrentVerification(fresh);
    }
    void SetLanguage(int code)
    {
        // The language code is set before the new language file is loaded, so both agree.
        PubShareInfo->LangCode = code;
        delete LangIniObj;
        // Replaces the global language object with the ini for this code from the source tree; the
        // old one is deleted first.
        LangIniObj = new TLangIniObj(QStringLiteral(KV615_SOURCE_DIR "/resources/SystemIni/lang/%1.ini").arg(code));
    }

private slots:
    void initTestCase()
    {
        // Both temporary directories must exist, or every later path would be invalid.
        QVERIFY(FAppDir.isValid() && FOut.isValid());
        // TPubShareInfo is created after SystemIni exists under the application directory.
        QVERIFY(QDir(FAppDir.path()).mkpath(QStringLiteral("SystemIni")));
        // The trailing slash is part of the application path handed to TPubShareInfo.
        PubShareInfo = new TPubShareInfo(FAppDir.path() + QLatin1Char('/'));
        SetLanguage(1033);
    }
    void cleanupTestCase()
    {
        // The globals are deleted and nulled so nothing can reach them after the test case.
        delete LangIniObj;
        LangIniObj = nullptr;
        delete PubShareInfo;
        PubShareInfo = nullptr;
    }
    void init()
    {
        // Every test starts in English with the limit lines shown, whatever the test before it
        // left.
        SetLanguage(1033);
        PubShareInfo->ShowLimitLines = true;
        FMessages.clear();
        FChoice.reset();
        // Captures each message instead of showing a box; returning 1 answers every prompt the
        // same way.
        SetMessagePresenter([this](const QString &text, bool) {
            FMessages << text;
            return 1;
        });
        // Every file dialog returns FChoice without showing anything.
        SetFileDialogPresenter([this](const TFileDialogRequest &) { return FChoice; });
        // A new shown, exposed host for each test, so grabs, mouse moves and geometry are real.
        FHost = std::make_unique<QMainWindow>();
        FHost->resize(1280, 900);
        FHost->show();
        QVERIFY(QTest::qWaitForWindowExposed(FHost.get()));
        FFrame = nullptr;
    }
    void cleanup()
    {
        // The host goes first; FFrame is then only cleared.
        FHost.reset();
        FFrame = nullptr;
        // The presenters capture this, so they are removed before the next test replaces them.
        SetMessagePresenter({});
        SetFileDialogPresenter({});
    }

    // Checks the figures and summary of an unsaved download, then the limit lines' toggle.
    void summary_andLimitLinesFollowTheRecord()
    {
        AddDownload();
        // The figures the summary, the lines and the report are all drawn from.
        const TReportFigures f = FFrame->CurrentFigures();
        // Limits come from the download's record (8 / 2, 70 / 20), not from the user.
        QVERIFY(f.Limits.FromRecord);
        QCOMPARE(f.IntervalSeconds, 300);
        // The door: 5 samples above 8 °C; the defrost: 2 below 2 °C; humidity: 3 above 70 %RH.
        QCOMPARE(f.Temperature->AboveCount, 1);
        // The two defrost samples form one excursion below.
        QCOMPARE(f.Temperature->BelowCount, 1);
        // Longest excursion: the door's 5 samples × 300 s = 1500 s, shown as 00:25:00.
        QCOMPARE(f.Temperature->LongestSeconds, 1500);
        // Out of range in all: (5 + 2) × 300 = 2100 s, shown as 00:35:00.
        QCOMPARE(f.Temperature->TimeOutOfRangeSeconds, 2100);
        QCOMPARE(FormatDateTimeText(f.Temperature->FirstCrossing), QStringLiteral("2024-03-05 09:00:00"));
        // The three humidity samples form one excursion above, 3 × 300 = 900 s.
        QCOMPARE(f.Humidity->AboveCount, 1);
        QCOMPARE(f.Humidity->TimeOutOfRangeSeconds, 900);
        const QString text = FFrame->ExcursionPanel->SummaryText();
        // Not kept yet, the download has no record beside a file: its limits are the logger's
        // settings, and nothing claims a record the verification says is not there.
        for (const char *t : {"Excursions above", "00:25:00", "00:35:00", "2024-03-05 09:00:00", "8 / 2", "70 / 20",
                              "the logger's settings at the download", "not verified (no download record)", "MKT"})
            QVERIFY2(text.contains(QLatin1String(t)), qPrintable(t + QStringLiteral(" missing in ") + text));
        // The summary must not claim a record beside a file before Save.
        QVERIFY2(!text.contains(QLatin1String("from the download record")), qPrintable(text));

        QVERIFY(FFrame->LimitLinesVisible());
        // Hiding the lines also stores the choice in PubShareInfo.
        FFrame->SetLimitLinesVisible(false);
        QVERIFY(!FFrame->LimitLinesVisible());
        QVERIFY(!PubShareInfo->ShowLimitLines); // remembered for the next start
        // Shown again, so later tests see the lines as init() set them.
        FFrame->SetLimitLinesVisible(true);
        QVERIFY(FFrame->LimitLinesVisible());
    }

    void summary_activationEnergyChangesMkt()
    {
        AddDownload();
        // MKT with the default activation energy.
        const double before = FFrame->CurrentFigures().Mkt;
        // Setting the spin box recomputes the figures and stores the value in PubShareInfo.
        FFrame->ExcursionPanel->edtDeltaH->setValue(120.0);
        const double after = FFrame->CurrentFigures().Mkt;
        QCOMPARE(PubShareInfo->MktActivationEnergy, 120.0);
        // A larger ΔH weighs the warm samples more.
        QVERIFY2(after > before, qPrintable(QStringLiteral("%1 %2").arg(before).arg(after)));
        // Restored because PubShareInfo lives across tests and would carry 120 into them.
        FFrame->ExcursionPanel->edtDeltaH->setValue(DefaultActivationEnergy);
    }

    void save_writesTheRecord_thenOpenVerifies()
    {
        // Saves the download, checks the record written beside it, then reopens the unchanged and
        // the changed file.
        AddDownload();
        const QString path = FOut.filePath(QStringLiteral("saved.log"));
        FChoice = TFileChoice{path, 1};
        // Save asks the file dialog, which answers with FChoice.
        actSaveExecute(FHost.get(), FFrame);
        // A clean save shows no message; any message is printed on failure.
        QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join('\n')));
        // The record is written as the log's path plus ".json".
        QVERIFY(QFile::exists(path + ".json"));
        TDownloadRecord record;
        QVERIFY(ParseDownloadRecord(ReadAll(path + ".json"), record));
        QCOMPARE(record.IDSerial, QStringLiteral("00C0FFEE"));
        // The record keeps the download time in UTC, in ISO form ending in Z.
        QCOMPARE(record.DownloadedUtc,
                 QDateTime(QDate(2024, 3, 5), QTime(23, 55, 0)).toUTC().toString("yyyy-MM-ddTHH:mm:ssZ"));
        // Right after Save the node is verified against its new record.
        QCOMPARE(FFrame->CurrentNode->Verification.State, TVerification::Verified);
        // Kept, the limits come from the record beside the file.
        QVERIFY(FFrame->ExcursionPanel->SummaryText().contains(QStringLiteral("from the download record")));

        // Opened again: verified, no message. Changed: the message once and the warning icon.
        FChoice = TFileChoice{path, 1};
        // Deleted and cleared so Open builds a new frame from the file alone.
        delete FFrame;
        FFrame = nullptr;
        actOpenExecute(FHost.get(), FFrame, SettingsLanguage());
        // An unchanged file with its record opens without a message.
        QVERIFY(FMessages.isEmpty());
        QCOMPARE(FFrame->CurrentNode->Verification.State, TVerification::Verified);

        QByteArray bytes = ReadAll(path);
        // Flips one bit of one byte inside the saved log, so its contents no longer match the
        // record.
        bytes[144 + 8] = char(bytes[144 + 8] ^ 1);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        delete FFrame;
        FFrame = nullptr;
        actOpenExecute(FHost.get(), FFrame, SettingsLanguage());
        // Open reports the change exactly once.
        QCOMPARE(FMessages.size(), 1);
        QVERIFY(FMessages[0].contains(QStringLiteral("changed since download")));
        QCOMPARE(FFrame->CurrentNode->Verification.State, TVerification::Changed);
        // The state first, then where the file is.
        QCOMPARE(FFrame->CurrentNode->toolTip(0).section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("changed since download"));
        // The tooltip ends with the file's path in native separators.
        QVERIFY(FFrame->CurrentNode->toolTip(0).endsWith(QDir::toNativeSeparators(path)));
        // Looking at it again does not repeat the message.
        FFrame->tv1DblClick();
        // Still one message after double-clicking the node.
        QCOMPARE(FMessages.size(), 1);

        // Saved again under another name, a changed file gets no record of its own.
        const QString copy = FOut.filePath(QStringLiteral("laundered.log"));
        // Saving the changed file elsewhere writes the log but no record for it.
        FChoice = TFileChoice{copy, 1};
        actSaveExecute(FHost.get(), FFrame);
        QVERIFY(QFile::exists(copy));
        QVERIFY(!QFile::exists(copy + ".json"));
        // Verifying the copy on its own finds no record, so it is not verified.
        QCOMPARE(VerifyHistoryFile(copy).State, TVerification::NotVerified);
    }

    void report_pdfHoldsTheFiguresAndIsNeverOverwritten()
    {
        // Writes the report of an unsaved download, checks its text, then checks a second report
        // to the same path.
        AddDownload();
        const QString pdf = FOut.filePath(QStringLiteral("fridge.pdf"));
        FChoice = TFileChoice{pdf, 1};
        actReportExecute(FHost.get(), FFrame);
        // The file must start with the PDF header; messages are printed if it does not.
        QVERIFY2(ReadAll(pdf).startsWith("%PDF-"), qPrintable(FMessages.join('\n')));
        // The PDF itself is checked first; only the text checks need pdftotext.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        // Start and end times are the first and last samples, 00:00:00 and 23:55:00; "not
        // verified" because nothing was saved.
        const QString text = PdfText(pdf);
        for (const char *t :
             {"Data Logger Report", "FRIDGE3", "00C0FFEE", "300 s", "2024-03-05 00:00:00", "2024-03-05 23:55:00",
              "not verified", "Excursions above", "00:25:00", "2024-03-05 09:00:00", "Reviewed by", "Date"})
            QVERIFY2(text.contains(QLatin1String(t)), qPrintable(t + QStringLiteral(" missing in ") + text));
        // Kept to prove the second Report leaves the file's bytes untouched.
        const QByteArray before = ReadAll(pdf);
        FMessages.clear();
        // FChoice still names the same PDF, which now exists.
        actReportExecute(FHost.get(), FFrame);
        QCOMPARE(ReadAll(pdf), before);
        QCOMPARE(FMessages.size(), 1);
        // The one message is the file-exists text in English.
        QCOMPARE(FMessages[0], FileExistsText(1033));
    }

    // Whatever the window's chart shows (the cursor line where the mouse was, a curve switched
    // off, the window's size), the report is drawn from the figures: the same page before and
    // after. Only the time the PDF was made differs between the two files.
    void report_windowsChartNeverReachesTheReport()
    {
        // Writes one report, stirs the window's chart, writes another, and compares them.
        AddDownload();
        auto write = [this](const QString &name) {
            const QString pdf = FOut.filePath(name);
            // Removed first, since Report refuses to overwrite an existing file.
            QFile::remove(pdf);
            FChoice = TFileChoice{pdf, 1};
            actReportExecute(FHost.get(), FFrame);
            // Latin-1 maps each byte to one character and back, so the bytes survive the round
            // trip.
            QString bytes = QString::fromLatin1(ReadAll(pdf));
            // Blanks each PDF date string "(D:...)", so the time the file was made cannot make the
            // two files differ.
            bytes.replace(QRegularExpression(QStringLiteral("\\(D:[0-9+\\-Z']+\\)")), QStringLiteral("(D:)"));
            return bytes.toLatin1();
        };
        const QByteArray before = write(QStringLiteral("still.pdf"));
        QVERIFY2(before.startsWith("%PDF-"), qPrintable(FMessages.join('\n')));
        // The report's chart image, made from the figures alone.
        const QImage chart = ReportChartImage(FFrame->CurrentFigures(), FFrame->Language());

        // Replotted so the axis rectangle has its real geometry before the mouse moves.
        FFrame->Chart1->replot();
        const QRect plot = FFrame->Chart1->axisRect()->rect();
        // Moves the mouse across the plot at a third and at the middle of its width.
        for (const int x : {plot.left() + plot.width() / 3, plot.center().x()})
            QTest::mouseMove(FFrame->Chart1, QPoint(x, plot.center().y()));
        QVERIFY(FFrame->CursorTool->visible()); // the mouse's cursor line stands on the chart
        // Switches off a curve and shrinks the window, both of which change the window's chart.
        FFrame->chkDp->setChecked(false);
        FHost->resize(900, 640);
        // Lets the resize and repaints take effect before the second report.
        QApplication::processEvents();

        // Same bytes once the dates are blanked.
        QCOMPARE(write(QStringLiteral("hovered.pdf")), before);
        // The chart image from the same figures is unchanged too.
        QCOMPARE(ReportChartImage(FFrame->CurrentFigures(), FFrame->Language()), chart);
    }

    // The window and kv615ctl write the same report of the same history file: the same figures,
    // and the same chart texts (title, statistics, time labels) drawn from them. Only the audit
    // trail's head differs: the window here has no trail, kv615ctl an archive of its own.
    void report_windowAndKv615ctlWriteTheSameReport()
    {
        // Compares the window's report with kv615ctl's of the same saved file.
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        AddDownload();
        // Kept under the data set's name, which the report's title and chart name.
        const QString log = FOut.filePath(QStringLiteral("FRIDGE3_20240305_235500.log"));
        // Leftovers from an earlier run are removed so Save writes both files afresh.
        for (const QString &f : {log, log + QStringLiteral(".json")})
            QFile::remove(f);
        FChoice = TFileChoice{log, 1};
        actSaveExecute(FHost.get(), FFrame);
        // kv615ctl will find a verified file with its record.
        QCOMPARE(FFrame->CurrentNode->Verification.State, TVerification::Verified);
        const QString window = FOut.filePath(QStringLiteral("same-window.pdf"));
        const QString ctl = FOut.filePath(QStringLiteral("same-ctl.pdf"));
        for (const QString &f : {window, ctl})
            QFile::remove(f);
        FChoice = TFileChoice{window, 1};
        actReportExecute(FHost.get(), FFrame);
        // The window's report must exist before kv615ctl writes its own.
        QVERIFY2(QFile::exists(window), qPrintable(FMessages.join('\n')));

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // kv615ctl gets an archive of its own in the output directory.
        env.insert(QStringLiteral("KV615_ARCHIVE"), FOut.filePath(QStringLiteral("same.sqlite")));
        p.setProcessEnvironment(env);
        // Same history file, same language, the PDF to a second path.
        p.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), {"report", log, "--pdf", ctl, "--lang", "1033"});
        // Waits up to 120 s for kv615ctl to finish.
        QVERIFY(p.waitForFinished(120000));
        // A non-zero exit prints kv615ctl's standard error.
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());

        // Raw text of a PDF without the audit trail's head, the one part the two reports differ
        // in.
        auto text = [&pdftotext](const QString &pdf) {
            QProcess t;
            t.start(pdftotext, {QStringLiteral("-raw"), pdf, "-"});
            t.waitForFinished(60000);
            QStringList lines = QString::fromUtf8(t.readAllStandardOutput()).split(QLatin1Char('\n'));
            // Drops every line starting with "Audit trail".
            lines.removeIf([](const QString &l) { return l.startsWith(QStringLiteral("Audit trail")); });
            return lines.join(QLatin1Char('\n'));
        };
        const QString fromWindow = text(window);
        // The title names the logger, so an empty text cannot pass the comparison.
        QVERIFY2(fromWindow.contains(QStringLiteral("FRIDGE3 Analysis Report")), qPrintable(fromWindow));
        QCOMPARE(text(ctl), fromWindow);
    }

    void userLimits_forAFileWithoutRecord()
    {
        // A data set opened from a file without record: no limits until the user gives some,
        // which are then remembered under the logger's name.
        ShowDataView(FHost.get(), FFrame, 0, SettingsLanguage(), ChartSettingsKeptIn(PubShareInfo));
        // A data set opened from a plain file has no record, hence no limits.
        FFrame->AddDataSet(FridgeDay(), QStringLiteral("bare.log"));
        QVERIFY(!FFrame->CurrentFigures().Temperature.has_value());
        // With no limits, "Limits..." is offered.
        QVERIFY(FFrame->ExcursionPanel->btnLimits->isEnabled());
        QVERIFY(FFrame->ExcursionPanel->SummaryText().contains(QStringLiteral("no limits known")));
        // Stored under the logger's name, as "high,low", since no serial is known without a
        // record.
        PubShareInfo->SetUserLimits(QStringLiteral("T"), QStringLiteral("name:FRIDGE3"), QStringLiteral("9,1"));
        // Settings changed directly are only seen after the summary is recomputed.
        FFrame->UpdateExcursionSummary();
        const TReportFigures f = FFrame->CurrentFigures();
        QVERIFY(!f.Limits.FromRecord);
        QCOMPARE(f.Limits.Temperature->High, 9);
        // Taken from the 300 s spacing of the sample times, as there is no record.
        QCOMPARE(f.IntervalSeconds, 300);       // read from the sample times
        // Against a high limit of 9, the door's 9.1, 9.4 and 9.7 °C form one excursion.
        QCOMPARE(f.Temperature->AboveCount, 1); // the door reached 9.7 °C
        // The defrost's 1.5 °C does not fall below a low of 1.
        QCOMPARE(f.Temperature->BelowCount, 0);
        QVERIFY(FFrame->ExcursionPanel->SummaryText().contains(QStringLiteral("entered by the user")));
        // An empty value clears the user's limits, so later tests do not inherit them.
        PubShareInfo->SetUserLimits(QStringLiteral("T"), QStringLiteral("name:FRIDGE3"), QString());

        // The dialog refuses a high limit below the low one.
        TLimitsDialog dialog(f.Limits, true, 1033);
        dialog.chkTemp->setChecked(true);
        // High 1 below low 9: OK must not accept the dialog.
        dialog.edtTHigh->setValue(1);
        dialog.edtTLow->setValue(9);
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        // The dialog's result stays Rejected after the refused OK.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // High 10 above low 9: now OK accepts.
        dialog.edtTHigh->setValue(10);
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The accepted limits carry the value entered.
        QCOMPARE(dialog.Limits().Temperature->High, 10);
    }

    // A duration of a day or more names the day in the window's language; the rest is the clock.
    void durations_inTheWindowsLanguage_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // 138120 s = 1 day (86400 s) + 51720 s, which is 14 h 22 min.
        QTest::newRow("1033 a day and more") << 1033 << qint64(138120) << "1 d 14:22:00";
        QTest::newRow("2052 a day and more") << 2052 << qint64(138120) << "1 天 14:22:00";
        QTest::newRow("1028 a day and more") << 1028 << qint64(138120) << "1 天 14:22:00";
        // A language without its own day word, here 1041, falls back to English "d".
        QTest::newRow("other language: english") << 1041 << qint64(2 * 86400) << "2 d 00:00:00";
        // 86399 s is one second short of a day, so no day part is shown.
        QTest::newRow("2052 under a day: the clock only") << 2052 << qint64(86399) << "23:59:59";
        // Zero still shows the clock, 00:00:00.
        QTest::newRow("1033 nothing") << 1033 << qint64(0) << "00:00:00";
    }
    void durations_inTheWindowsLanguage()
    {
        QFETCH(int, lang);
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(DurationText(seconds, lang), text);
    }

    void summary_intervalFromTheSamples_bothWhereTheyDiffer_data()
    {
        // The interval the record reports, independent of the sample spacing.
        QTest::addColumn<int>("setting"); // the logger's interval setting now
        QTest::addColumn<QString>("shown");
        // Equal to the samples' spacing, so no second value is shown.
        QTest::newRow("logged at the setting") << 300 << QStringLiteral("300 s");
        // Set to 60 s after logging a sample every 5 minutes: the durations still count 5 minutes.
        QTest::newRow("setting changed after logging") << 60 << QStringLiteral("300 s (logger's setting: 60 s)");
    }
    void summary_intervalFromTheSamples_bothWhereTheyDiffer()
    {
        QFETCH(int, setting);
        QFETCH(QString, shown);
        TInterrupt info = FridgeInfo();
        // Changes only the record's interval; the samples stay 5 minutes apart.
        info.LogInterval = setting;
        AddDownload(KindTempHumidity, info);
        const TReportFigures f = FFrame->CurrentFigures();
        // The figures use the spacing of the samples.
        QCOMPARE(f.IntervalSeconds, 300);
        // The record's interval is kept beside it for the summary's note.
        QCOMPARE(f.LoggerIntervalSeconds, setting);
        // Durations count 300 s per sample whatever the setting: 7 × 300 = 2100 s.
        QCOMPARE(f.Temperature->TimeOutOfRangeSeconds, 2100);
        QCOMPARE(f.Temperature->LongestSeconds, 1500);
        const QString text = FFrame->ExcursionPanel->SummaryText();
        QVERIFY2(text.contains(QStringLiteral("Logging interval: ") + shown), qPrintable(text));
        // At 300 s the note on the logger's setting is left out.
        if (setting == 300)
            QVERIFY2(!text.contains(QStringLiteral("logger's setting:")), qPrintable(text));

        // One PDF for each row, named by the setting.
        const QString pdf = FOut.filePath(QStringLiteral("interval-%1.pdf").arg(setting));
        QFile::remove(pdf);
        FChoice = TFileChoice{pdf, 1};
        actReportExecute(FHost.get(), FFrame);
        QVERIFY2(ReadAll(pdf).startsWith("%PDF-"), qPrintable(FMessages.join('\n')));
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const QString body = PdfText(pdf);
        // The report shows the interval text exactly as the summary does.
        QVERIFY2(body.contains(shown), qPrintable(body));
    }

    void userLimits_usedWhereTheRecordsLimitsWereNeverSet()
    {
        // The logger's limits were never set (0 / 0): the record gives none, "Limits..." is
        // offered, and what is entered there is used by the summary, the lines and the report.
        TInterrupt info = FridgeInfo();
        // All four limits 0 means the record gives none for either channel.
        info.CH1High = info.CH1Low = info.CH2High = info.CH2Low = 0;
        AddDownload(KindTempHumidity, info);
        // No limits, so no temperature figures yet.
        QVERIFY(!FFrame->CurrentFigures().Temperature.has_value());
        QVERIFY(FFrame->ExcursionPanel->btnLimits->isEnabled());
        // Set by the timer only when it found and filled the dialog.
        bool filled = false;
        // The timer fires inside the modal dialog's own event loop, which the click below starts,
        // and fills the dialog there.
        QTimer::singleShot(0, this, [&filled] {
            auto *dialog = qobject_cast<TLimitsDialog *>(QApplication::activeModalWidget());
            // Without a modal limits dialog nothing is filled, and the check after the click
            // fails.
            if (!dialog)
                return;
            dialog->chkTemp->setChecked(true);
            dialog->edtTHigh->setValue(9);
            dialog->edtTLow->setValue(1);
            dialog->chkRh->setChecked(true);
            dialog->edtRhHigh->setValue(72);
            dialog->edtRhLow->setValue(30);
            filled = true;
            // OK closes the dialog and lets the click return.
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        FFrame->ExcursionPanel->btnLimits->click();
        QVERIFY(filled);
        // Remembered under the logger's serial, which the record names.
        QCOMPARE(PubShareInfo->UserLimits(QStringLiteral("T"), QStringLiteral("00C0FFEE")), QStringLiteral("9,1"));
        const TReportFigures f = FFrame->CurrentFigures();
        QVERIFY(!f.Limits.FromRecord);
        QCOMPARE(f.Limits.Temperature->High, 9);
        // Against 9, the door's 9.1 to 9.7 °C form one excursion above.
        QCOMPARE(f.Temperature->AboveCount, 1); // the door reached 9.7 °C
        // The 73.0 %RH samples lie above the entered 72.
        QCOMPARE(f.Humidity->AboveCount, 1);    // 73 %RH
        QVERIFY(FFrame->ExcursionPanel->SummaryText().contains(QStringLiteral("entered by the user")));
        QVERIFY(FFrame->LimitLinesVisible());

        // The report must use the entered limits as well.
        const QString pdf = FOut.filePath(QStringLiteral("entered.pdf"));
        QFile::remove(pdf);
        FChoice = TFileChoice{pdf, 1};
        actReportExecute(FHost.get(), FFrame);
        QVERIFY2(ReadAll(pdf).startsWith("%PDF-"), qPrintable(FMessages.join('\n')));
        // Cleared before the pdftotext check, since QSKIP returns and would leave them for later
        // tests.
        PubShareInfo->SetUserLimits(QStringLiteral("T"), QStringLiteral("00C0FFEE"), QString());
        PubShareInfo->SetUserLimits(QStringLiteral("RH"), QStringLiteral("00C0FFEE"), QString());
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const QString body = PdfText(pdf);
        // pdftotext may close up the blanks of "9 / 1".
        for (const char *t : {"9\\s*/\\s*1\\s", "72\\s*/\\s*30", "entered by the user", "00:15:00"})
            QVERIFY2(body.contains(QRegularExpression(QLatin1String(t))),
                     qPrintable(t + QStringLiteral(" missing in ") + body));
    }

    void open_recordIgnoredOrDamaged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message"); // part of the one message at Open
        // A FIFO or a link to a device is not read as a record and yields not verified.
        QTest::newRow("record is a FIFO") << "fifo" << int(TVerification::NotVerified) << "was ignored";
        QTest::newRow("record links to /dev/zero") << "devzero" << int(TVerification::NotVerified) << "was ignored";
        // An edited record yields damaged.
        QTest::newRow("record holds a limit of 21.5") << "limit" << int(TVerification::Damaged) << "is damaged";
        QTest::newRow("record counts other samples") << "count" << int(TVerification::Damaged) << "is damaged";
    }
    void open_recordIgnoredOrDamaged()
    {
        QFETCH(QString, change);
        AddDownload();
        const QString path = FOut.filePath(QStringLiteral("record-%1.log").arg(change));
        FChoice = TFileChoice{path, 1};
        // Saves a good record first, then replaces it according to the row.
        actSaveExecute(FHost.get(), FFrame);
        QVERIFY(QFile::exists(path + ".json"));
        const QByteArray json = ReadAll(path + ".json");
        // The original record is removed so the FIFO or link can take its path.
        QVERIFY(QFile::remove(path + ".json"));
        if (change == "fifo") {
            // A named pipe readable by the owner only, in place of the record.
            QCOMPARE(::mkfifo(QFile::encodeName(path + ".json").constData(), 0600), 0);
        } else if (change == "devzero") {
            // A symbolic link from the record's path to /dev/zero.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path + ".json"));
        } else {
            QByteArray edited = json;
            // Edits the JSON text in place; this depends on the record writing exactly
            // "\"CH1High\": 8," and "\"Count\": 288,".
            edited.replace(change == "limit" ? QByteArray("\"CH1High\": 8,") : QByteArray("\"Count\": 288,"),
                           change == "limit" ? QByteArray("\"CH1High\": 21.5,") : QByteArray("\"Count\": 287,"));
            // Proves the replacement found its text, so the row really tests an edited record.
            QVERIFY(edited != json);
            QFile f(path + ".json");
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is closed when f goes out of scope, before Open reads it.
            f.write(edited);
        }
        // A new frame, and only Open's messages counted.
        delete FFrame;
        FFrame = nullptr;
        FMessages.clear();
        FChoice = TFileChoice{path, 1};
        actOpenExecute(FHost.get(), FFrame, SettingsLanguage());
        QFETCH(int, state);
        // The state the row expects.
        QCOMPARE(int(FFrame->CurrentNode->Verification.State), state);
        QFETCH(QString, message);
        QCOMPARE(FMessages.size(), 1);
        // Exactly one message, naming the record's path.
        QVERIFY2(FMessages[0].contains(message) && FMessages[0].contains(path + ".json"), qPrintable(FMessages[0]));
        // Neither vouches for the file nor gives limits.
        QVERIFY(!FFrame->CurrentNode->Verification.Record.has_value());
        // No limits from it, so no temperature figures.
        QVERIFY(!FFrame->CurrentFigures().Temperature.has_value());
        QVERIFY(FFrame->ExcursionPanel->btnLimits->isEnabled());
        const QString text = FFrame->ExcursionPanel->SummaryText();
        // The summary states damaged or not verified to match the row.
        QVERIFY2(text.contains(state == int(TVerification::Damaged) ? QStringLiteral("record damaged")
                                                                    : QStringLiteral("not verified")),
                 qPrintable(text));
        // The tooltip's first line is the state's text in English.
        QCOMPARE(FFrame->CurrentNode->toolTip(0).section(QLatin1Char('\n'), 0, 0),
                 VerificationText(TVerification(state), 1033));
    }

    void summary_leavesOutSamplesWithAnImpossibleDate()
    {
        // Two all-zero samples (records whose date was impossible) among the fridge's day.
        ShowDataView(FHost.get(), FFrame, 0, SettingsLanguage(), ChartSettingsKeptIn(PubShareInfo));
        TAnalyRec r = FridgeDay();
        // Default-constructed samples at positions 10 and 200, 0 °C and 0 %RH with a zero date,
        // would fall below both low limits if counted.
        r.Values.insert(10, TAnalyValueRec{});
        r.Values.insert(200, TAnalyValueRec{});
        r.Count = int(r.Values.size());
        FFrame->AddDataSet(r, QStringLiteral("zeros.log"));
        // No record, so limits are given as the user's under the logger's name.
        PubShareInfo->SetUserLimits(QStringLiteral("T"), QStringLiteral("name:FRIDGE3"), QStringLiteral("8,2"));
        PubShareInfo->SetUserLimits(QStringLiteral("RH"), QStringLiteral("name:FRIDGE3"), QStringLiteral("70,20"));
        // Recomputed so the new limits are used.
        FFrame->UpdateExcursionSummary();
        const TReportFigures f = FFrame->CurrentFigures();
        // Cleared right after reading the figures, before any check can fail and leave them.
        PubShareInfo->SetUserLimits(QStringLiteral("T"), QStringLiteral("name:FRIDGE3"), QString());
        PubShareInfo->SetUserLimits(QStringLiteral("RH"), QStringLiteral("name:FRIDGE3"), QString());
        // Both zero samples are left out of the figures.
        QCOMPARE(f.LeftOutSamples, 2);
        // The figures count the 288 real samples out of 290.
        QCOMPARE(f.Record.Count, 288);
        QCOMPARE(f.IntervalSeconds, 300);
        // The same excursions as without them: none at 1899-12-30, no humidity excursion below.
        QCOMPARE(f.Temperature->BelowCount, 1);
        QCOMPARE(f.Temperature->TimeOutOfRangeSeconds, 2100);
        QCOMPARE(FormatDateTimeText(f.Temperature->FirstCrossing), QStringLiteral("2024-03-05 09:00:00"));
        QCOMPARE(f.Humidity->BelowCount, 0);
        // The lowest kept value is the defrost's 1.5 °C, not 0.
        QVERIFY(f.Record.MinC > 1.0);
        QVERIFY(FFrame->ExcursionPanel->SummaryText().contains(
            QStringLiteral("2 samples with an impossible date left out")));
        // The data view's own statistics keep every shown sample.
        QCOMPARE(FFrame->CurrentRecord()->Count, 290);
        QCOMPARE(FFrame->CurrentRecord()->MinC, 0.0);
    }

    void export_encodingThatCannotHoldTheCaptionsIsRefused()
    {
        // Simplified captions and Big5: refused by name, no file, never a "?".
        SetLanguage(2052);
        AddDownload();
        // Encoding setting 3, which the message below names as Big5.
        PubShareInfo->ExportEncoding = 3;
        const QString csv = FOut.filePath(QStringLiteral("big5.csv"));
        // Every file dialog answers with the CSV path.
        SetFileDialogPresenter([&](const TFileDialogRequest &) {
            return std::optional<TFileChoice>(TFileChoice{csv, 1});
        });
        ExportTable(FHost.get(), FFrame);
        // Reset before the checks so a failure does not leave it for later tests.
        PubShareInfo->ExportEncoding = 0;
        QVERIFY(!QFile::exists(csv));
        QCOMPARE(FMessages.size(), 1);
        // The refusal quotes the captions that do not fit and names the encoding.
        QVERIFY2(FMessages[0].contains(QStringLiteral("号 时 间")) && FMessages[0].contains(QStringLiteral("Big5")),
                 qPrintable(FMessages[0]));
        // Traditional captions fit Big5.
        SetLanguage(1028);
        // A new frame built in Traditional Chinese.
        delete FFrame;
        FFrame = nullptr;
        AddDownload();
        PubShareInfo->ExportEncoding = 3;
        FMessages.clear();
        ExportTable(FHost.get(), FFrame);
        PubShareInfo->ExportEncoding = 0;
        // Traditional captions fit, so the file is written.
        QVERIFY2(QFile::exists(csv), qPrintable(FMessages.join('\n')));
        // No character was replaced with a question mark.
        QVERIFY(!ReadAll(csv).contains('?'));
    }

    void export_usesTheRememberedOptions()
    {
        AddDownload();
        // Options set through the dialog, then stored by Apply.
        TExportOptionsDlg dialog(1033);
        dialog.cbbEncoding->setCurrentIndex(1);
        dialog.cbbFieldSeparator->setCurrentIndex(1);
        dialog.cbbDecimalSeparator->setCurrentIndex(1);
        dialog.Apply();
        // Apply writes the chosen entries into PubShareInfo.
        QCOMPARE(PubShareInfo->ExportEncoding, 1);
        QList<TFileDialogRequest> requests;
        const QString csv = FOut.filePath(QStringLiteral("options.csv"));
        // Records each file dialog request and answers with the CSV path.
        SetFileDialogPresenter([&](const TFileDialogRequest &r) {
            requests << r;
            return std::optional<TFileChoice>(TFileChoice{csv, 1});
        });
        ExportTable(FHost.get(), FFrame);
        // One dialog, offering an options button captioned "Options...".
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].OptionsAction);
        QCOMPARE(requests[0].OptionsCaption, QStringLiteral("Options..."));
        const QByteArray bytes = ReadAll(csv);
        // The whole header, as the English language file gives it: the captions of every version.
        QVERIFY2(bytes.startsWith("\xEF\xBB\xBF\"  NO.\";DATE;℃;%RH;hPa;DP;℉\r\n"), bytes.left(60).constData());
        // Entry 1 of each list gives a BOM, ';' between fields and ',' as decimal separator:
        // "5,0;55,0;" for the first sample.
        QVERIFY2(bytes.contains("\r\n\"  1\";\"2024-03-05 00:00:00\";5,0;55,0;"), bytes.left(200).constData());
        // Back to the defaults: the usual bytes again.
        PubShareInfo->ExportEncoding = PubShareInfo->ExportFieldSeparator = PubShareInfo->ExportDecimalSeparator = 0;
        // Removed so the checks read only the new export.
        QFile::remove(csv);
        ExportTable(FHost.get(), FFrame);
        // Defaults: no BOM, ',' between fields.
        QVERIFY2(ReadAll(csv).startsWith("\"  NO.\",DATE,℃,%RH,hPa,DP,℉\r\n"), ReadAll(csv).left(60).constData());
        // ... and '.' as decimal separator.
        QVERIFY(ReadAll(csv).contains("\r\n\"  1\",\"2024-03-05 00:00:00\",5.0,55.0,"));
    }

    void pictures_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("tag");
        // The tag names the pictures for each language.
        QTest::newRow("1033") << 1033 << "en";
        QTest::newRow("2052") << 2052 << "zh_CN";
        QTest::newRow("1028") << 1028 << "zh_TW";
    }

    void pictures()
    {
        QFETCH(int, lang);
        QFETCH(QString, tag);
        // Language set before the view is built, so its texts are in it.
        SetLanguage(lang);
        AddDownload();
        // Save it so the report shows a verified file with its hash.
        const QString log = FOut.filePath(QStringLiteral("FRIDGE3-%1.log").arg(tag));
        // Removed so Save writes a fresh log and record.
        QFile::remove(log);
        QFile::remove(log + ".json");
        FChoice = TFileChoice{log, 1};
        actSaveExecute(FHost.get(), FFrame);
        // A verified file, so the report carries its hash.
        QCOMPARE(FFrame->CurrentNode->Verification.State, TVerification::Verified);
        // Pending layout and paint events run before the grab.
        QApplication::processEvents();
        FFrame->Chart1->replot();
        // The whole window, kept only when a picture directory is given.
        const QImage view = FHost->grab().toImage();
        QVERIFY(!view.isNull());
        // The dashed limit lines are drawn in the series' colours across the plot.
        const QImage chart = FFrame->Chart1->grab().toImage();
        // The plot's rectangle inside the chart, scanned along one row below.
        const QRect plot = FFrame->Chart1->axisRect()->rect();
        // Pixel row of 8 °C, the high temperature limit.
        const int y8 = int(std::lround(FFrame->Chart1->yAxis->coordToPixel(8)));
        int red = 0;
        for (int x = plot.left(); x < plot.right(); ++x)
            red += chart.pixelColor(x, y8).red() > 200 && chart.pixelColor(x, y8).green() < 80;
        // A dashed line covers only part of the row, so more than a quarter of the plot's width is
        // asked for.
        QVERIFY2(red > plot.width() / 4, qPrintable(QString::number(red)));

        const QString pdf = FOut.filePath(QStringLiteral("report-%1.pdf").arg(tag));
        QFile::remove(pdf);
        FChoice = TFileChoice{pdf, 1};
        actReportExecute(FHost.get(), FFrame);
        // The report is written in each language even without pictures.
        QVERIFY(QFile::exists(pdf));
        const QString dir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        // Without KV615_SCREENSHOT_DIR no pictures are kept.
        if (dir.isEmpty())
            return;
        QVERIFY(view.save(QDir(dir).filePath(QStringLiteral("report-dataview-%1.png").arg(tag))));
        // The PDF's first page is turned into a picture only if pdftoppm exists.
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        if (pdftoppm.isEmpty())
            QSKIP("pdftoppm (poppler-utils) is not installed");
        QProcess p;
        // PNG at 80 dpi, first page only, written to the given name without a page number.
        p.start(pdftoppm, {"-png", "-r", "80", "-f", "1", "-l", "1", "-singlefile", pdf,
                           QDir(dir).filePath(QStringLiteral("report-page1-%1").arg(tag))});
        // Waits up to 60 s, then requires a zero exit.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
    }
};

// Creates the application and runs every private slot as a test, with init() and cleanup() around
// each.
QTEST_MAIN(TstGuiReport)
#include "tst_gui_report.moc"
