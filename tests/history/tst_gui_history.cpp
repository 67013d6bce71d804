// The file actions on the data view offscreen: saving and opening history files, bad files, the
// CSV and TXT export of the table as shown, the BMP picture, printing to a PDF file, the print
// dialog and the print preview, and the main window's actions that run them.
//
// With KV615_SCREENSHOT_DIR set, the pictures case writes the pictures of docs/screenshots: the
// BMP export, the print preview, and the printed PDF page turned into PNG by pdftoppm
// (poppler-utils; without it the PDF is kept there instead):
//     KV615_SCREENSHOT_DIR=docs/screenshots QT_QPA_PLATFORM=offscreen build/bin/tst_gui_history pictures
#include "app/helper_appfolder.h"
#include "support/SettingsLanguage.h"
#include "uChartPaint.h"
#include "uDM.h"
#include "uDataChart.h"
#include "uDataRules.h"
#include "uExportWriters.h"
#include "uFileDialogs.h"
#include "uHistoryActions.h"
#include "uHistoryFile.h"
#include "uKV615Types.h"
#include "uLangIniObj.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uReportCommand.h"
#include "uSysFunc.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <qcustomplot.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Builds a date-time on a day of March 2024 through EncodeDateTime, so every sample time in this
// file uses the same encoding the views and files use.
double At(int day, int h, int m, int s)
{
    return EncodeDateTime(2024, 3, day, h, m, s);
}

// n samples a minute apart from 2024-03-05 10:00, as the decoder makes them (raw tenths x 0.1),
// every value different from its neighbours.
TAnalyRec MinuteRecord(const QString &logger, int n, int kind)
{
    // Each sample is made the way the decoder makes one, from whole tenths times 0.1, so values
    // read back from a file compare exactly with these.
    TAnalyRec r;
    r.LoggerName = logger;
    r.DeviceKind = kind;
    r.Count = n;
    for (int i = 0; i < n; ++i) {
        // The day moves on every 1440 samples and the hour every 60; for example, i = 61 gives day
        // 5, hour 11, minute 1, so samples 0..119 run from 10:00 to 11:59 on the 5th.
        const double t = At(5 + i / 1440, (10 + i / 60) % 24, i % 60, 0);
        // Every third sample drops 40 degrees so that neighbours always differ; for example, i = 0
        // gives 180 - 400 = -220 (-22.0 °C), i = 1 gives 187 (18.7 °C) and i = 2 gives 194 (19.4
        // °C).
        const int c = 180 + (i * 7) % 90 - (i % 3 == 0 ? 400 : 0);
        // Humidity runs over 40.0..89.9, pressure over 990.0..1029.9 and dew point over 5.0..14.9;
        // °F is derived from the same tenths, so c = -220 gives (-3960 + 3200) * 0.01 = -7.6.
        r.Values << TAnalyValueRec{t,
                                   c * 0.1,
                                   (400 + (i * 13) % 500) * 0.1,
                                   (9900 + (i * 11) % 400) * 0.1,
                                   (50 + (i * 5) % 100) * 0.1,
                                   (c * 18 + 3200) * 0.01};
    }
    // Count is set to n before any statistics exist; whatever the view shows for maxima and
    // averages is computed when the record is added or opened.
    return r;
}

// A day at one sample a minute with the swing of a room, for the pictures.
TAnalyRec DayRecord()
{
    TAnalyRec r;
    r.LoggerName = QStringLiteral("ROOM1");
    r.DeviceKind = 2;
    // The constant is written out here rather than taken from a header, and is used only to shape
    // the curves.
    const double pi = 3.14159265358979;
    for (int i = 0; i < 1440; ++i) {
        const double phase = 2 * pi * i / 1440;
        // °C follows a sine shifted by a quarter turn, so it starts at 17.0 at midnight (i = 0,
        // sine -1) and peaks at 25.0 at noon (i = 720, sine +1); rounding to tenths keeps the
        // values on the decoder's grid.
        const double c = std::round(10 * (21 + 4 * std::sin(phase - pi / 2))) / 10;
        // Humidity moves against the temperature: 70.0 at midnight and 40.0 at noon.
        const double rh = std::round(10 * (55 - 15 * std::sin(phase - pi / 2))) / 10;
        // Pressure uses half the phase, so it makes one slow fall over the day: 1013.0 at midnight
        // and 1005.0 at noon.
        const double hpa = std::round(10 * (1013 - 8 * std::sin(phase / 2))) / 10;
        // The dew point is derived from the rounded °C and humidity; at midnight this gives 17.0 -
        // (100 - 70) / 5 = 11.0.
        const double dp = std::round(10 * (c - (100 - rh) / 5)) / 10;
        // Each minute of the 5th gets one sample from 00:00 to 23:59; °F is computed from the
        // rounded °C and is not rounded again.
        r.Values << TAnalyValueRec{At(5, i / 60, i % 60, 0), c, rh, hpa, dp, c * 1.8 + 32};
    }
    // Count is taken from the list after filling, so it is 1440 here.
    r.Count = int32_t(r.Values.size());
    return r;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // An unreadable or missing file gives an empty array, so comparing it with expected bytes
    // fails instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed open or a short write is recorded as a failure of the running test function; the
    // truncate flag makes the file hold exactly these bytes.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Samples are compared byte for byte, so NaN, -0.0 and every bit of each double must match, which
// is stricter than comparing with ==.
bool SameSamples(const QList<TAnalyValueRec> &a, const QList<TAnalyValueRec> &b)
{
    // memcmp of two empty lists would pass null pointers, which UBSan reports.
    return a.size() == b.size() &&
           (a.isEmpty() || std::memcmp(a.constData(), b.constData(), sizeof(TAnalyValueRec) * a.size()) == 0);
}

// Every node of the tree as "level:text", in order.
QStringList TreeTexts(QTreeWidget *tree)
{
    // The texts are collected depth-first with each parent before its children, so the list
    // changes if any node is added, removed, renamed or moved.
    QStringList texts;
    // The std::function lets the lambda call itself for the children of each node.
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int level) {
        texts << QStringLiteral("%1:%2").arg(level).arg(item->text(0));
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), level + 1);
    };
    // The walk starts once for each top-level item at level 0, so "0:Log Files" style root entries
    // head the list.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return texts;
}

// Pages of a PDF: the page objects ("/Type /Page", not "/Pages").
int PdfPageCount(const QByteArray &pdf)
{
    // The negative look-ahead keeps the "/Type /Pages" tree object out of the count; the
    // expression is static so it is compiled once.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![s])"));
    // Latin-1 maps every byte to one character, so binary streams in the PDF cannot break the
    // decoding.
    return int(QString::fromLatin1(pdf).count(page));
}

// Files in a folder other than the expected ones (left-over temporary files).
QStringList FilesIn(const QString &folder)
{
    // Hidden files are listed too and the list is sorted by name, so a left-over temporary or dot
    // file makes an exact comparison with the expected names fail.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

bool IsWhite(QRgb p)
{
    // The threshold of 250 on each channel counts near-white antialiased pixels as white.
    return qRed(p) > 250 && qGreen(p) > 250 && qBlue(p) > 250;
}

// Pixels that are clearly the °C curve's red.
int RedPixels(const QImage &image, const QRect &area)
{
    // The area is inclusive on both edges, as QRect's right() and bottom() are.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The bool adds 1 or 0; pure red with some antialiasing passes, while the dark red
            // cursor colour (128, 0, 0) fails the first test.
            n += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
        }
    return n;
}

int ColourPixels(const QImage &image, const QRect &area, const QColor &colour)
{
    // The counter compares exact RGB values with alpha masked off, so only pixels drawn in exactly
    // this colour count, with no antialiased blends.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF);
    return n;
}

} // namespace

// Runs the data view's file, export and print actions offscreen against a temporary program
// folder, with the message box and file dialog replaced by recorders that answer from fields set
// by each test.
class TstGuiHistory : public QObject
{
    Q_OBJECT

private:
    // Holds the program folder handed to PubShareInfo, whose data/ subfolder Save proposes; it is
    // removed with the test object.
    QTemporaryDir FAppDir;
    QTemporaryDir FOut; // where tests choose to write
    // The window each view lives in; it is recreated in init and destroyed in cleanup, taking the
    // frame with it.
    std::unique_ptr<QMainWindow> FHost;
    // Not owned here: it is filled in by ShowDataView and stays valid while FHost lives, unless
    // NewView deletes it.
    TDataChartFrm *FFrame = nullptr;
    // Every text the message presenter was given, in order, so tests can compare the whole list.
    QStringList FMessages;
    int FAnswer = 1; // what the message presenter answers: 1 OK, 2 Cancel
    // Every request the file dialog presenter received, so tests can check folder, name and
    // filters even when the dialog was cancelled.
    QList<TFileDialogRequest> FRequests;
    // The answer the file dialog presenter returns; empty means the user cancelled.
    std::optional<TFileChoice> FChoice;
    // Set back to 0 by the hide hook rather than counted down, so 0 after an action means the
    // cursor was taken down at least once after its last show.
    int FBusyDepth = 0;
    // Counts each time the busy cursor was shown and is never reset by the hooks, so a test can
    // tell whether an action did any work at all.
    int FBusyShown = 0;

    TDataChartFrm &Frame() { return *FFrame; }
    QString DataDir() const { return PubShareInfo->DataDir(); }
    // A path inside the scratch output folder, which init empties before each test.
    QString Out(const QString &name) const { return FOut.filePath(name); }

    // The filter index is one-based, as the export checks expect: 1 is CSV, 2 is TXT.
    void Choose(const QString &fileName, int filterIndex = 1) { FChoice = TFileChoice{fileName, filterIndex}; }
    void Cancel() { FChoice.reset(); }

    void MakeView()
    {
        // ShowDataView fills FFrame; if it gave no frame, the QVERIFY below marks the test failed
        // and leaves this helper.
        ShowDataView(FHost.get(), FFrame, 0, SettingsLanguage());
        QVERIFY(FFrame);
        // The cursor the main window hands its view, counted.
        FFrame->SetBusyCursor({[this] {
                                   ++FBusyDepth;
                                   ++FBusyShown;
                               },
                               [this] { FBusyDepth = 0; }});
    }
    void AddShown(const TAnalyRec &rec, const QString &name)
    {
        // A new view is made for every record added, replacing any view in the host.
        MakeView();
        // Fails the test if the view refuses the data set, for example under a name already in the
        // tree.
        QVERIFY(Frame().AddDataSet(rec, name));
    }
    // A new, empty view, as after closing the old one.
    void NewView()
    {
        // Deleting the frame before making the next one leaves the host with a single view and an
        // empty tree.
        delete FFrame;
        FFrame = nullptr;
        MakeView();
    }
    void InstallPresenters()
    {
        // The bool argument is ignored; the returned code is taken as the user's answer, 1 for OK
        // and 2 for Cancel.
        SetMessagePresenter([this](const QString &text, bool) {
            FMessages << text;
            return FAnswer;
        });
        // Each request is recorded before the preset choice is returned, so a cancelled dialog
        // still leaves its request behind for checking.
        SetFileDialogPresenter([this](const TFileDialogRequest &request) {
            FRequests << request;
            return FChoice;
        });
    }
    static QPrinter *PdfPrinter(const QString &file)
    {
        // SharedPrinter returns the same printer object every time, so settings made here and in
        // tests carry over; tests that change copies or orientation set them back.
        QPrinter *printer = SharedPrinter();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(file);
        // One copy is forced because an earlier test may have left two.
        printer->setCopyCount(1);
        return printer;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void save_thenOpen_roundTrip_data();
    void save_thenOpen_roundTrip();
    void save_existingFileIsRefusedAndKept_data();
    void save_existingFileIsRefusedAndKept();
    void save_withoutDataSetOffersNothing();
    void save_unwritableFolderIsReported();
    void save_staleDownloadRecordTakesTheName_data();
    void save_staleDownloadRecordTakesTheName();
    void open_nameAlreadyInTreeIsRefusedUnread_data();
    void open_nameAlreadyInTreeIsRefusedUnread();
    void open_badFileGivesLogFileErrorAndKeepsTheTree_data();
    void open_badFileGivesLogFileErrorAndKeepsTheTree();
    void open_fixtureBuiltFromTheLayout();
    void open_cancelAddsNothing();
    void export_writesOnlyTheShownRows_data();
    void export_writesOnlyTheShownRows();
    void export_extensionRule_data();
    void export_extensionRule();
    void export_noSampleShowsMessageAndNoDialog();
    void export_replacesAnExistingFileWhole();
    void export_failureIsReportedNotSuccess();
    void exportAndPicture_proposeTheTypesNameInTheLastFolder();
    void proposedName_loggerNameMadeAFileName_data();
    void proposedName_loggerNameMadeAFileName();
    void bmp_readsBackAsThePictureOfTheChart_data();
    void bmp_readsBackAsThePictureOfTheChart();
    void bmp_unwritableNameSaysWhy();
    void printRect_marginsAndProportions_data();
    void printRect_marginsAndProportions();
    void print_chartStaysInsideTheMarginsOfThePage();
    void print_toPdfGivesOnePage();
    void print_toAnExistingFileAsksFirst_data();
    void print_toAnExistingFileAsksFirst();
    void print_fillsThePageWidthWithReadableText_data();
    void print_fillsThePageWidthWithReadableText();
    void print_withoutPrinterSaysSo();
    void printSetup_printsOnlyOnOk();
    void preview_opensShowsOnePageAndCloses();
    void actions_withoutDataViewDoNothing();
    void realDialog_showsTheRequestAndReturnsTheChoice();
    void realDialog_nameFollowsTheChosenType();
    void mainWindow_actionsRunTheirWork();
    void pictures();
};

void TstGuiHistory::initTestCase()
{
    // Both temporary folders must exist, since every path below is made inside them.
    QVERIFY(FAppDir.isValid() && FOut.isValid());
    // The settings object is given a program folder that contains a SystemIni folder.
    QVERIFY(QDir(FAppDir.path()).mkpath(QStringLiteral("SystemIni")));
    // The trailing slash matters: DataDir and the expected start folder are built by appending to
    // this path.
    PubShareInfo = new TPubShareInfo(FAppDir.path() + QLatin1Char('/'));
    PubShareInfo->LangCode = 1033;
    // An empty file name and empty ini text give a language table holding only default texts, so
    // the English strings compared below are those defaults.
    LangIniObj = new TLangIniObj(QString());
    LangIniObj->ReadFromIniText(QByteArray()); // every text at its default
}

void TstGuiHistory::cleanupTestCase()
{
    // The globals are cleared after deleting so no later code sees a dangling pointer.
    delete LangIniObj;
    LangIniObj = nullptr;
    delete PubShareInfo;
    PubShareInfo = nullptr;
}

void TstGuiHistory::init()
{
    // Tests that switch language leave LangCode changed, so every test starts back in English.
    PubShareInfo->LangCode = 1033;
    // An empty ExportDir makes the first export start in the program folder, which the export
    // tests check.
    PubShareInfo->ExportDir.clear();
    // The data folder is removed so Save has to create it again, which the round trip checks
    // before saving.
    QDir(DataDir()).removeRecursively();
    // Only files are removed; a folder a test made inside FOut would stay.
    for (const QString &f : FilesIn(FOut.path()))
        QFile::remove(Out(f));
    FMessages.clear();
    FAnswer = 1;
    FRequests.clear();
    FChoice.reset();
    FBusyDepth = FBusyShown = 0;
    // The presenters are installed again each time because cleanup removes them and the main
    // window test replaces them.
    InstallPresenters();
    FHost = std::make_unique<QMainWindow>();
    FHost->resize(1200, 760);
    // The host must be shown and exposed before views are added, so the chart has a real size for
    // pictures and print layouts.
    FHost->show();
    QVERIFY(QTest::qWaitForWindowExposed(FHost.get()));
    FFrame = nullptr;
}

void TstGuiHistory::cleanup()
{
    FHost.reset(); // the frame goes with it
    FFrame = nullptr;
    // Empty functions hand the message and file dialogs back to their normal behaviour.
    SetMessagePresenter({});
    SetFileDialogPresenter({});
}

// ---- Saving and opening

void TstGuiHistory::save_thenOpen_roundTrip_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("samples");
    // When true, a time query showing samples 11 to 20 is applied before saving.
    QTest::addColumn<bool>("query");
    QTest::addColumn<QString>("chosen");   // empty: the proposed name
    QTest::addColumn<QString>("expected"); // file name written
    // °C, %RH, hPa, dew point, °F after opening while a three-channel logger was the last kind
    QTest::addColumn<QList<bool>>("visible");

    // Every row saves under the tree's name unless a name is chosen; the file size is checked as
    // 196 + 48 bytes per sample.
    QTest::newRow("kind 2 under the proposed name")
        << 2 << 120 << false << QString() << "ROOM1_20240305_140709.log" << QList<bool>{true, true, true, true, true};
    QTest::newRow("kind 1 hides pressure after opening")
        << 1 << 30 << false << QString() << "ROOM1_20240305_140709.log" << QList<bool>{true, true, false, true, true};
    // Three samples of a kind 0 logger leave the humidity, pressure and dew point curves hidden
    // after opening.
    QTest::newRow("kind 0 file shows only degrees C and F")
        << 0 << 3 << false << QString() << "ROOM1_20240305_140709.log" << QList<bool>{true, false, false, false, true};
    QTest::newRow("saved after a query holds every sample")
        << 2 << 100 << true << QString() << "ROOM1_20240305_140709.log" << QList<bool>{true, true, true, true, true};
    // A typed name without extension is given ".log" by the save dialog's default extension.
    QTest::newRow("a name without extension gets .log") << 2 << 5 << false << "cellar"
                                                        << "cellar.log" << QList<bool>{true, true, true, true, true};
    // A data set of no samples still saves and opens: a 196-byte file and a grid of two rows.
    QTest::newRow("no sample at all") << 2 << 0 << false << "empty.log"
                                      << "empty.log" << QList<bool>{true, true, true, true, true};
}

void TstGuiHistory::save_thenOpen_roundTrip()
{
    QFETCH(int, kind);
    QFETCH(int, samples);
    QFETCH(bool, query);
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QFETCH(QList<bool>, visible);

    const TAnalyRec original = MinuteRecord(QStringLiteral("ROOM1"), samples, kind);
    AddShown(original, QStringLiteral("ROOM1_20240305_140709.log"));
    if (query) {
        // The filter covers sample indexes 10 to 19 inclusive, so the view counts 10 samples while
        // the record still holds all of them.
        Frame().FilterStart = original.Values[10].Time;
        Frame().FilterEnd = original.Values[19].Time;
        Frame().ApplyQuery();
        QCOMPARE(Frame().CurrentRecord()->Count, 10);
    }
    // A copy of the statistics as shown, taken before saving, for comparison with what the file
    // stores.
    const TAnalyRec shown = *Frame().CurrentRecord();

    // The data folder does not exist yet (init removed it), so the dialog's start folder below
    // proves Save created it.
    QVERIFY(!QFileInfo::exists(DataDir()));
    // An empty chosen name picks the tree name in data/, the same name the dialog proposes.
    Choose(DataDir() + (chosen.isEmpty() ? Frame().CurrentName : chosen));
    actSaveExecute(FHost.get(), FFrame);

    // The dialog started in data/, which was made for it, and offered the tree name.
    QCOMPARE(FRequests.size(), 1);
    const TFileDialogRequest &req = FRequests[0];
    QCOMPARE(int(req.Kind), int(TFileDialogKind::Save));
    // The start folder is the program folder plus "data/", with a trailing slash.
    QCOMPARE(req.StartFolder, FAppDir.path() + QStringLiteral("/data/"));
    QVERIFY(QFileInfo(req.StartFolder).isDir());
    QCOMPARE(req.ProposedName, QStringLiteral("ROOM1_20240305_140709.log"));
    QCOMPARE(req.DefaultExtension, QStringLiteral("log"));
    // The only filter offered is the history file filter in the English text.
    QCOMPARE(req.Filters, QStringList{LogFileFilter(1033)});
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(QLatin1Char('|'))));

    // The file: the node's record with the statistics last shown, all samples, nothing else left.
    const QString path = DataDir() + expected;
    const QByteArray bytes = ReadAll(path);
    // For example, 120 samples give 196 + 48 * 120 = 5956 bytes: every sample is written even
    // after the query.
    QCOMPARE(bytes.size(), 196 + 48 * samples);
    // The first four bytes are fixed; the bad-file cases show byte 0 holds the format version and
    // byte 2 the type version.
    QCOMPARE(bytes.left(4), QByteArray::fromHex("01090100"));
    // Only the saved file is left in the folder, so no temporary file was left behind by the
    // writer.
    QCOMPARE(FilesIn(DataDir()), QStringList{expected});
    TAnalyRec onDisk;
    QVERIFY(DecodeHistory(bytes, onDisk));
    QVERIFY(SameSamples(onDisk.Values, original.Values));
    // The stored Count and statistics are the ones shown when saving, so after the query Count is
    // 10 while the file holds 100 samples.
    QCOMPARE(onDisk.Count, shown.Count);
    QCOMPARE(onDisk.MaxC, shown.MaxC);
    QCOMPARE(onDisk.AvgHPa, shown.AvgHPa);

    // Opened into a fresh view while the last data was a three-channel logger's.
    NewView();
    FRequests.clear();
    Choose(path);
    actOpenExecute(FHost.get(), FFrame, SettingsLanguage());
    QCOMPARE(FRequests.size(), 1);
    QCOMPARE(int(FRequests[0].Kind), int(TFileDialogKind::Open));
    // Open starts in the data folder, and its filter text is checked literally here.
    QCOMPARE(FRequests[0].StartFolder, DataDir());
    QCOMPARE(FRequests[0].Filters, QStringList{QStringLiteral("Log File (*.log)")});
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(QLatin1Char('|'))));

    QCOMPARE(Frame().CurrentName, expected);
    QVERIFY(Frame().CurrentNode);
    QCOMPARE(Frame().CurrentNode->text(0), expected);
    // The opened data set is placed under a node named after its logger.
    QCOMPARE(Frame().CurrentNode->parent()->text(0), QStringLiteral("ROOM1"));
    const TAnalyRec &opened = Frame().CurrentNode->Record;
    QVERIFY(SameSamples(opened.Values, original.Values));
    QCOMPARE(opened.DataSetName, expected);
    QCOMPARE(opened.DeviceKind, kind);
    // Opening clears any query, so the grid shows every sample plus two more rows; 120 samples
    // give 122.
    QVERIFY(!Frame().FilterActive);
    QCOMPARE(Frame().GridRowCount(), samples + 2);

    // Statistics from all samples, not the ones stored after the query.
    TAnalyRec expectedStats = original;
    // The statistics expected are recomputed over every sample, not read back from the file, so
    // after the query the opened Count is 100 and not the stored 10.
    ComputeStatistics(expectedStats, FillShownSamples(original));
    QCOMPARE(opened.Count, samples);
    // Each member pointer picks one statistic of both records, so the comparison covers maxima,
    // minima and averages across the channels.
    for (auto field : {&TAnalyRec::MaxC, &TAnalyRec::MinC, &TAnalyRec::AvgC, &TAnalyRec::MaxRH, &TAnalyRec::AvgRH,
                       &TAnalyRec::MinHPa, &TAnalyRec::AvgDP, &TAnalyRec::MaxF, &TAnalyRec::AvgF})
        QCOMPARE(opened.*field, expectedStats.*field);
    // Start and end times are checked only when there is a first and last sample.
    if (samples > 0) {
        QCOMPARE(opened.StartTime, original.Values.first().Time);
        QCOMPARE(opened.EndTime, original.Values.last().Time);
    }

    // The series are listed in the order of the visible column: Series4 stands for hPa and Series3
    // for the dew point.
    const QCPGraph *series[] = {Frame().Series1, Frame().Series2, Frame().Series4, Frame().Series3, Frame().Series5};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(series[i]->visible(), visible[i]);

    // The notice and the busy cursor came and went.
    QVERIFY(FBusyShown > 0);
    QCOMPARE(FBusyDepth, 0);
    QVERIFY(!HintWindow || !HintWindow->isVisible());
}

void TstGuiHistory::save_existingFileIsRefusedAndKept_data()
{
    QTest::addColumn<int>("langCode");
    QTest::addColumn<QString>("message");
    // Japanese (1041) has no text of its own, so it gets the English message and never an empty
    // box.
    const QString english = QStringLiteral("A file of this name already exists. Please choose another name.");
    QTest::newRow("2052") << 2052 << QStringLiteral("文件已存在，请换一个文件名！");
    QTest::newRow("1028") << 1028 << QStringLiteral("檔案已存在，請換一個檔名！");
    QTest::newRow("1033") << 1033 << english;
    QTest::newRow("1041 gets the English text, never a blank one") << 1041 << english;
}

void TstGuiHistory::save_existingFileIsRefusedAndKept()
{
    QFETCH(int, langCode);
    QFETCH(QString, message);
    // The view speaks the language it was made in.
    PubShareInfo->LangCode = langCode;
    AddShown(MinuteRecord(QStringLiteral("A"), 4, 2), QStringLiteral("a.log"));
    QVERIFY(QDir().mkpath(DataDir()));
    // A file already under the chosen name, whose bytes must survive unchanged.
    const QByteArray old("an older file of the user");
    WriteAll(DataDir() + QStringLiteral("a.log"), old);

    Choose(DataDir() + QStringLiteral("a.log"));
    actSaveExecute(FHost.get(), FFrame);
    // Exactly one message, in the view's language; nothing is written.
    QCOMPARE(FMessages, QStringList{message});
    QCOMPARE(ReadAll(DataDir() + QStringLiteral("a.log")), old);
    QCOMPARE(FilesIn(DataDir()), QStringList{QStringLiteral("a.log")});
}

void TstGuiHistory::save_withoutDataSetOffersNothing()
{
    // With no view at all, Save returns without a dialog or message.
    actSaveExecute(FHost.get(), nullptr);
    // A view that holds no data set gives Save nothing to offer either, so no request is recorded
    // below.
    MakeView(); // a view without any data set
    Choose(Out(QStringLiteral("x.log")));
    actSaveExecute(FHost.get(), FFrame);
    QVERIFY(FRequests.isEmpty());
    QVERIFY(FMessages.isEmpty());
    QVERIFY(FilesIn(FOut.path()).isEmpty());
}

void TstGuiHistory::save_unwritableFolderIsReported()
{
    AddShown(MinuteRecord(QStringLiteral("A"), 4, 2), QStringLiteral("a.log"));
    // The folder inside the chosen name does not exist, so the write fails.
    Choose(Out(QStringLiteral("no such folder/a.log")));
    actSaveExecute(FHost.get(), FFrame);
    QCOMPARE(FMessages.size(), 1);
    // The message names the path, so the user can see where the write failed.
    QVERIFY2(FMessages[0].contains(QStringLiteral("no such folder")), qPrintable(FMessages[0]));
    QVERIFY(FilesIn(FOut.path()).isEmpty());
}

// A download record left from an earlier file (the history file itself deleted) takes its name
// as much as the file would: Save offers, and takes, the next free name, so a new file is never
// judged against an old record.
void TstGuiHistory::save_staleDownloadRecordTakesTheName_data()
{
    // When true, the save is proposed in data/; when false, the user points at another folder
    // where the record also lies.
    QTest::addColumn<bool>("inDataFolder"); // false: the user picks the name in another folder
    QTest::newRow("proposed in data/") << true;
    QTest::newRow("chosen elsewhere") << false;
}

void TstGuiHistory::save_staleDownloadRecordTakesTheName()
{
    QFETCH(bool, inDataFolder);
    const QString name = QStringLiteral("ROOM1_20240305_140709.log");
    AddShown(MinuteRecord(QStringLiteral("ROOM1"), 6, 2), name);
    const QString folder = inDataFolder ? DataDir() : FOut.path() + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    // The record is placed next to where the history file would go, under the file name with
    // ".json" added.
    const QByteArray stale = "{\"stale\": true}\n";
    {
        QFile f(folder + name + QStringLiteral(".json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(stale);
    }
    // In data/ the user takes the proposed "_2" name; elsewhere the user picks the taken name
    // itself and Save moves on to "_2" without asking.
    Choose(inDataFolder ? DataDir() + QStringLiteral("ROOM1_20240305_140709_2.log") : folder + name);
    actSaveExecute(FHost.get(), FFrame);

    QCOMPARE(FRequests.size(), 1);
    // Only the proposal in data/ already skips the taken name; in another folder the dialog offers
    // the tree name as it is.
    QCOMPARE(FRequests[0].ProposedName, inDataFolder ? QStringLiteral("ROOM1_20240305_140709_2.log") : name);
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(QLatin1Char('|'))));
    QVERIFY(!QFileInfo::exists(folder + name));
    // Either way the file lands under the "_2" name, with 196 + 48 * 6 = 484 bytes, and nothing
    // under the taken name.
    QCOMPARE(ReadAll(folder + QStringLiteral("ROOM1_20240305_140709_2.log")).size(), 196 + 48 * 6);
    // The old record is left untouched.
    QCOMPARE(ReadAll(folder + name + QStringLiteral(".json")), stale);
}

void TstGuiHistory::open_nameAlreadyInTreeIsRefusedUnread_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("the data set's own name") << "ROOM1_20240305_140709.log";
    // The check covers node texts at every level, so a logger's name is refused as well.
    QTest::newRow("a logger's name (every level counts)") << "ROOM1";
    // The root node's text counts too.
    QTest::newRow("the root's text") << "Log Files";
}

void TstGuiHistory::open_nameAlreadyInTreeIsRefusedUnread()
{
    QFETCH(QString, fileName);
    AddShown(MinuteRecord(QStringLiteral("ROOM1"), 5, 2), QStringLiteral("ROOM1_20240305_140709.log"));
    // A file of that name that would open fine, and that is not read.
    const QString saved = Out(QStringLiteral("ROOM1_20240305_140709.log"));
    Choose(saved);
    actSaveExecute(FHost.get(), FFrame);
    if (Out(fileName) != saved)
        QVERIFY(QFile::rename(saved, Out(fileName)));
    const QStringList treeBefore = TreeTexts(Frame().tv1);
    // The count is reset after the save, so a later show of the busy cursor would come only from
    // Open reading the file.
    FBusyShown = 0;

    Choose(Out(fileName));
    actOpenExecute(FHost.get(), FFrame, SettingsLanguage());
    QCOMPARE(FMessages, QStringList{QStringLiteral("The file %1 has already been loaded.").arg(fileName)});
    QCOMPARE(TreeTexts(Frame().tv1), treeBefore);
    QCOMPARE(FBusyShown, 0); // not read: no loading notice, no busy cursor
}

void TstGuiHistory::open_badFileGivesLogFileErrorAndKeepsTheTree_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // When false, the file is never written, so Open meets a path that does not exist.
    QTest::addColumn<bool>("logFileError"); // false: the file system's error
    QTest::addColumn<QString>("sample");    // the sample the message names, as convert and report name it

    // A valid file of five kind 1 samples, edited byte by byte below into each bad case.
    const QByteArray good = EncodeHistory(MinuteRecord(QStringLiteral("B"), 5, 1));
    QByteArray wrongVersion = good;
    // Byte 0 holds the format version.
    wrongVersion[0] = char(0x02);
    QByteArray wrongTypeVersion = good;
    // Byte 2 holds the type version.
    wrongTypeVersion[2] = char(0x02);
    QByteArray lyingCount = good; // announces 1000 samples, holds 5
    // The count is the 32-bit little-endian value at bytes 140 to 143: E8 03 00 00 is 1000, while
    // the file holds only 5 samples.
    lyingCount[140] = char(0xE8);
    lyingCount[141] = char(0x03);
    QByteArray hugeCount = good;
    // FF FF FF 7F is 2147483647, a count whose samples no file could hold.
    hugeCount[140] = hugeCount[141] = hugeCount[142] = char(0xFF);
    hugeCount[143] = char(0x7F);
    QByteArray negativeCount = good;
    // Setting only the top byte makes the count negative as a signed 32-bit value.
    negativeCount[143] = char(0xFF);
    QByteArray notANumber = good; // °C of the third sample is NaN: the view cannot show it
    const double nan = std::nan("");
    // Samples start at byte 144 and are 48 bytes long, with the fields in the order of the brace
    // initialisers; offset 144 + 2 * 48 + 8 is the °C of the third sample.
    std::memcpy(notANumber.data() + 144 + 2 * 48 + 8, &nan, 8);
    QByteArray infiniteTime = good; // the date-time of the fourth sample is infinite
    const double inf = std::numeric_limits<double>::infinity();
    // Offset 0 of a sample is its date-time, so 144 + 3 * 48 hits the fourth sample's time.
    std::memcpy(infiniteTime.data() + 144 + 3 * 48, &inf, 8);

    // 144 + 96 + 20 = 260 bytes ends inside the third sample.
    QTest::newRow("cut in the middle of the samples") << good.left(144 + 48 * 2 + 20) << true << QString();
    // Ten bytes short of the end leaves every sample whole but cuts the block that follows them.
    QTest::newRow("cut after the samples") << good.left(good.size() - 10) << true << QString();
    QTest::newRow("shorter than a header") << good.left(3) << true << QString();
    QTest::newRow("empty file") << QByteArray() << true << QString();
    QTest::newRow("format version 2") << wrongVersion << true << QString();
    QTest::newRow("type version 2") << wrongTypeVersion << true << QString();
    QTest::newRow("count larger than the file holds") << lyingCount << true << QString();
    QTest::newRow("count near 2^31") << hugeCount << true << QString();
    QTest::newRow("negative count") << negativeCount << true << QString();
    // The messages count samples from 1, so the third sample (index 2) is "Sample 3".
    QTest::newRow("a value that is not a number")
        << notANumber << true << QStringLiteral("Sample 3 holds a value out of range");
    QTest::newRow("an infinite date-time")
        << infiniteTime << true << QStringLiteral("Sample 4 holds a date-time out of range");
    // These bytes are not used, because the file is never written when logFileError is false.
    QTest::newRow("missing file") << QByteArray("(missing)") << false << QString();
}

void TstGuiHistory::open_badFileGivesLogFileErrorAndKeepsTheTree()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, logFileError);
    QFETCH(QString, sample);
    AddShown(MinuteRecord(QStringLiteral("A"), 5, 2), QStringLiteral("a.log"));
    const QStringList treeBefore = TreeTexts(Frame().tv1);
    const int rowsBefore = Frame().GridRowCount();

    const QString path = Out(QStringLiteral("bad.log"));
    // Only the cases with a log file error write the file.
    if (logFileError)
        WriteAll(path, bytes);
    Choose(path);
    actOpenExecute(FHost.get(), FFrame, SettingsLanguage());

    QCOMPARE(FMessages.size(), 1);
    if (logFileError && !sample.isEmpty()) {
        // Refused whole, as kv615ctl's convert and report refuse it, naming the sample.
        QCOMPARE(FMessages[0], QStringLiteral("Log File is Error,Unable to load\n") + sample);
    } else if (logFileError) {
        QCOMPARE(FMessages[0], QStringLiteral("Log File is Error,Unable to load"));
    } else {
        // A missing file gives the file system's error naming the path instead of the log file
        // message.
        QVERIFY2(FMessages[0].contains(path), qPrintable(FMessages[0]));
        QVERIFY(FMessages[0] != QStringLiteral("Log File is Error,Unable to load"));
    }
    // A refused file changes nothing: the same tree, current name and grid rows, and no notice or
    // busy cursor left showing.
    QCOMPARE(TreeTexts(Frame().tv1), treeBefore);
    QCOMPARE(Frame().CurrentName, QStringLiteral("a.log"));
    QCOMPARE(Frame().GridRowCount(), rowsBefore);
    QCOMPARE(FBusyDepth, 0);
    QVERIFY(!HintWindow || !HintWindow->isVisible());
}

void TstGuiHistory::open_fixtureBuiltFromTheLayout()
{
    // history_fixture.log is written by tests/data/make_history_fixture.py from the layout alone.
    const QString fixture = QStringLiteral(KV615_TEST_DATA "/history_fixture.log");
    const QByteArray fixtureBytes = ReadAll(fixture);
    // 340 bytes = 196 + 48 * 3: a file of three samples.
    QCOMPARE(fixtureBytes.size(), 340);
    MakeView();
    Choose(fixture);
    actOpenExecute(FHost.get(), FFrame, SettingsLanguage());
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(QLatin1Char('|'))));

    QCOMPARE(Frame().CurrentName, QStringLiteral("history_fixture.log"));
    const TAnalyRec &r = Frame().CurrentNode->Record;
    QCOMPARE(r.LoggerName, QStringLiteral("ROOM1"));
    QCOMPARE(r.DeviceKind, 1);
    QCOMPARE(r.Values.size(), 3);
    const TAnalyValueRec expected[] = {
        {EncodeDateTime(2024, 3, 5, 14, 7, 9), 234 * 0.1, 456 * 0.1, 10132 * 0.1, 10.97, 74.12},
        {EncodeDateTime(2024, 3, 5, 14, 8, 9), -53 * 0.1, 881 * 0.1, 9999 * 0.1, -6.83, 22.46},
        {EncodeDateTime(2024, 3, 5, 14, 9, 9), 0.0, 1000 * 0.1, 10000 * 0.1, 0.0, 32.0},
    };
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(r.Values[i].Time, expected[i].Time);
        QCOMPARE(r.Values[i].TempC, expected[i].TempC);
        QCOMPARE(r.Values[i].Humidity, expected[i].Humidity);
        QCOMPARE(r.Values[i].Pressure, expected[i].Pressure);
        QCOMPARE(r.Values[i].DewPoint, expected[i].DewPoint);
        QCOMPARE(r.Values[i].TempF, expected[i].TempF);
    }
    // Grid row 0 is the header, so row 2 holds the second sample: its time in column 1 and its °C
    // in column 2.
    QCOMPARE(Frame().GridModel->Table().Cell(2, 1), QStringLiteral("2024-03-05 14:08:09"));
    QCOMPARE(Frame().GridModel->Table().Cell(2, 2), QStringLiteral("-5.3"));
    // The view's statistics come from the three samples: 23.4 is the highest °C and -5.3 the
    // lowest.
    QCOMPARE(r.MaxC, 23.4);
    QCOMPARE(r.MinC, -5.3);

    // Saved again, the opened data set is the fixture byte for byte: the writer follows the layout
    // and the statistics stored there are the ones the view computes.
    Choose(Out(QStringLiteral("again.log")));
    actSaveExecute(FHost.get(), FFrame);
    // Hex strings are compared so that a mismatch shows which bytes differ.
    QCOMPARE(ReadAll(Out(QStringLiteral("again.log"))).toHex(), fixtureBytes.toHex());
}

void TstGuiHistory::open_cancelAddsNothing()
{
    AddShown(MinuteRecord(QStringLiteral("A"), 5, 2), QStringLiteral("a.log"));
    const QStringList treeBefore = TreeTexts(Frame().tv1);
    const int busyBefore = FBusyShown;
    // An empty choice stands for the user cancelling the dialog.
    Cancel();
    actOpenExecute(FHost.get(), FFrame, SettingsLanguage());
    // The dialog was still shown once, and its cancel leaves the tree, the messages and the busy
    // count as they were.
    QCOMPARE(FRequests.size(), 1);
    QCOMPARE(TreeTexts(Frame().tv1), treeBefore);
    QVERIFY(FMessages.isEmpty());
    QCOMPARE(FBusyShown, busyBefore);
}

// ---- Export

void TstGuiHistory::export_writesOnlyTheShownRows_data()
{
    // 1 is the CSV filter and 2 the TXT filter.
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<bool>("query");
    QTest::addColumn<int>("sampleLines");
    // Without a query all 100 samples are written; the query below keeps samples 41 to 50.
    QTest::newRow("csv of 100 samples") << 1 << false << 100;
    QTest::newRow("csv after a query showing 10") << 1 << true << 10;
    QTest::newRow("txt of 100 samples") << 2 << false << 100;
    QTest::newRow("txt after a query showing 10") << 2 << true << 10;
}

void TstGuiHistory::export_writesOnlyTheShownRows()
{
    QFETCH(int, filterIndex);
    QFETCH(bool, query);
    QFETCH(int, sampleLines);
    const TAnalyRec rec = MinuteRecord(QStringLiteral("ROOM1"), 100, 2);
    AddShown(rec, QStringLiteral("ROOM1_20240305_140709.log"));
    if (query) {
        Frame().FilterStart = rec.Values[40].Time;
        Frame().FilterEnd = rec.Values[49].Time;
        Frame().ApplyQuery();
    }
    // The name has no extension, so the filter picks it: "out.csv" or "out.txt".
    Choose(Out(QStringLiteral("out")), filterIndex);
    ExportTable(FHost.get(), FFrame);

    QCOMPARE(FRequests.size(), 1);
    // ExportDir was cleared in init, so the first export starts in the program folder.
    QCOMPARE(FRequests[0].StartFolder, FAppDir.path() + QLatin1Char('/'));
    // The ".log" of the tree name is replaced by ".csv", the first filter's extension.
    QCOMPARE(FRequests[0].ProposedName, QStringLiteral("ROOM1_20240305_140709.csv"));
    QCOMPARE(FRequests[0].Filters,
             (QStringList{QStringLiteral("CSV File (*.csv)"), QStringLiteral("Text File (*.txt)")}));
    QCOMPARE(FMessages, QStringList{QStringLiteral("The data have been saved.")});
    QCOMPARE(FBusyDepth, 0);

    const QString path = Out(filterIndex == 1 ? QStringLiteral("out.csv") : QStringLiteral("out.txt"));
    const QByteArray bytes = ReadAll(path);
    // Every line, the last included, ends in CR LF; chopping the final two bytes avoids an empty
    // entry after the split.
    QVERIFY(bytes.endsWith("\r\n"));
    const QStringList lines = QString::fromUtf8(bytes.chopped(2)).split(QStringLiteral("\r\n"));
    // One header line, one line per shown sample and one empty row at the end.
    QCOMPARE(lines.size(), 1 + sampleLines + 1);
    // The empty row is seven empty CSV fields (six commas), or 85 blanks in the fixed-width text.
    QCOMPARE(lines.last(), filterIndex == 1 ? QStringLiteral(",,,,,,") : QString(85, QLatin1Char(' ')));
    // Row k holds the k-th shown sample: the first shown is sample 41 when the query starts there.
    const int first = query ? 40 : 0;
    for (int k = 1; k <= sampleLines; ++k) {
        const TAnalyValueRec &v = rec.Values[first + k - 1];
        const QString date = FormatDateTimeText(v.Time);
        if (filterIndex == 1) {
            // In CSV the row number is quoted with two leading blanks, so row 1 is "\"  1\"",
            // followed by the quoted date.
            QCOMPARE(lines[k].section(QLatin1Char(','), 0, 1), QStringLiteral("\"  %1\",\"%2\"").arg(k).arg(date));
            QCOMPARE(lines[k].section(QLatin1Char(','), 2, 2), FormatOneDecimal(v.TempC));
        } else {
            // The text file uses fixed columns: 10 characters for the number, 25 for the date and
            // 10 for °C, each left-justified with blanks.
            QCOMPARE(lines[k].left(10), QStringLiteral("  %1").arg(k).leftJustified(10));
            QCOMPARE(lines[k].mid(10, 25), date.leftJustified(25));
            QCOMPARE(lines[k].mid(35, 10), FormatOneDecimal(v.TempC).leftJustified(10));
        }
    }
    // Only the export file is left in the folder.
    QCOMPARE(FilesIn(FOut.path()), QStringList{QFileInfo(path).fileName()});
}

void TstGuiHistory::export_extensionRule_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("written");
    // An extension is matched without regard to case and is kept as typed.
    QTest::newRow("report.CSV keeps its case") << "export"
                                               << "report.CSV" << 1 << "report.CSV";
    QTest::newRow("report with the TXT filter") << "export"
                                                << "report" << 2 << "report.txt";
    // A ".log" name is not swapped for the chosen type; ".csv" is appended.
    QTest::newRow("the proposed .log name gets .csv")
        << "export"
        << "ROOM1_20240305_140709.log" << 1 << "ROOM1_20240305_140709.log.csv";
    // A name that merely ends in the letters of the extension counts as having it, so nothing is
    // added.
    QTest::newRow("reportcsv counts as having it") << "export"
                                                   << "reportcsv" << 1 << "reportcsv";
    // The extension must be that of the chosen filter, so a ".csv" name saved as text gets ".txt"
    // appended.
    QTest::newRow("a .csv name with the TXT filter") << "export"
                                                     << "report.csv" << 2 << "report.csv.txt";
    // Trailing blanks are cut before the extension is checked.
    QTest::newRow("trailing blanks are removed") << "export"
                                                 << "report.txt  " << 2 << "report.txt";
    QTest::newRow("picture of the proposed name")
        << "bmp"
        << "ROOM1_20240305_140709.log" << 1 << "ROOM1_20240305_140709.log.bmp";
    QTest::newRow("picture.BMP keeps its case") << "bmp"
                                                << "picture.BMP" << 1 << "picture.BMP";
    QTest::newRow("picture without extension") << "bmp"
                                               << "picture" << 1 << "picture.bmp";
}

void TstGuiHistory::export_extensionRule()
{
    QFETCH(QString, action);
    QFETCH(QString, chosen);
    QFETCH(int, filterIndex);
    QFETCH(QString, written);
    AddShown(MinuteRecord(QStringLiteral("ROOM1"), 2, 2), QStringLiteral("ROOM1_20240305_140709.log"));
    // The name as a user types it into the dialog's folder.
    Choose(FOut.path() + QLatin1Char('/') + chosen, filterIndex);
    // "bmp" rows run the picture export, every other row the table export.
    if (action == QStringLiteral("bmp"))
        actExpBMPExecute(FHost.get(), FFrame);
    else
        ExportTable(FHost.get(), FFrame);
    QCOMPARE(FRequests.size(), 1);
    // Offered with the extension of the type; what the user types then follows the rule.
    QCOMPARE(FRequests[0].ProposedName, action == QStringLiteral("bmp") ? QStringLiteral("ROOM1_20240305_140709.bmp")
                                                                        : QStringLiteral("ROOM1_20240305_140709.csv"));
    // Exactly one file, under the name the rule gives; the proposed name checked above does not
    // affect it.
    QCOMPARE(FilesIn(FOut.path()), QStringList{written});
}

// Every dialog offers a download's name as a file name made by the one rule, while the tree keeps
// the name as the logger gave it.
void TstGuiHistory::proposedName_loggerNameMadeAFileName_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("proposed");
    // The expected names show slashes turned into underscores, and the leading dots too, while the
    // inner ".." and the date part stay.
    QTest::newRow("save") << "save"
                          << "___.._y_20240305_140709.log";
    QTest::newRow("export") << "export"
                            << "___.._y_20240305_140709.csv";
    QTest::newRow("picture") << "bmp"
                             << "___.._y_20240305_140709.bmp";
    QTest::newRow("report") << "report"
                            << "___.._y_20240305_140709.pdf";
}

void TstGuiHistory::proposedName_loggerNameMadeAFileName()
{
    QFETCH(QString, action);
    QFETCH(QString, proposed);
    // A logger name with path parts, which the tree must keep as given.
    const QString name = QStringLiteral("../../y_20240305_140709.log");
    AddShown(MinuteRecord(QStringLiteral("../../y"), 2, 2), name);
    QCOMPARE(Frame().CurrentName, name);
    // Every dialog is cancelled, so only the proposed name is examined.
    Cancel();
    if (action == QStringLiteral("save"))
        actSaveExecute(FHost.get(), FFrame);
    else if (action == QStringLiteral("export"))
        ExportTable(FHost.get(), FFrame);
    else if (action == QStringLiteral("bmp"))
        actExpBMPExecute(FHost.get(), FFrame);
    else
        actReportExecute(FHost.get(), FFrame);
    QCOMPARE(FRequests.size(), 1);
    QCOMPARE(FRequests[0].ProposedName, proposed);
    QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(QLatin1Char('|'))));
}

void TstGuiHistory::export_noSampleShowsMessageAndNoDialog()
{
    const TAnalyRec rec = MinuteRecord(QStringLiteral("A"), 5, 2);
    AddShown(rec, QStringLiteral("a.log"));
    // A query that shows none of the samples.
    Frame().FilterStart = Frame().FilterEnd = rec.Values.last().Time + 1;
    Frame().ApplyQuery();
    // Two rows remain: the header and the empty row.
    QCOMPARE(Frame().GridRowCount(), 2);
    Choose(Out(QStringLiteral("x.csv")));
    ExportTable(FHost.get(), FFrame);
    // No dialog comes before the message, so the user is not asked for a name there is nothing to
    // write under.
    QCOMPARE(FMessages, QStringList{QStringLiteral("There are no data to export.")});
    QVERIFY(FRequests.isEmpty());

    // A data set without samples, as a history file can bring it.
    FMessages.clear();
    // AddShown makes a new view, so the earlier query no longer applies.
    AddShown(MinuteRecord(QStringLiteral("A"), 0, 2), QStringLiteral("empty.log"));
    ExportTable(FHost.get(), FFrame);
    QCOMPARE(FMessages, QStringList{QStringLiteral("There are no data to export.")});
    QVERIFY(FRequests.isEmpty());
    QVERIFY(FilesIn(FOut.path()).isEmpty());
}

void TstGuiHistory::export_replacesAnExistingFileWhole()
{
    AddShown(MinuteRecord(QStringLiteral("A"), 2, 2), QStringLiteral("a.log"));
    // The old file is larger than the new text, so any leftover byte would show as 'x'.
    WriteAll(Out(QStringLiteral("r.txt")), QByteArray(5000, 'x'));
    Choose(Out(QStringLiteral("r.txt")), 2);
    ExportTable(FHost.get(), FFrame);
    QCOMPARE(FMessages, QStringList{QStringLiteral("The data have been saved.")});
    const QString text = QString::fromUtf8(ReadAll(Out(QStringLiteral("r.txt"))));
    // 4 * 87 = 348 characters: header, two samples and the empty row, each 85 characters plus CR
    // LF.
    QCOMPARE(text.size(), 4 * 87); // header, 2 samples and the empty row, 85 characters + CR LF
    QVERIFY(!text.contains(QLatin1Char('x')));
    QCOMPARE(FilesIn(FOut.path()), QStringList{QStringLiteral("r.txt")});
}

void TstGuiHistory::export_failureIsReportedNotSuccess()
{
    AddShown(MinuteRecord(QStringLiteral("A"), 2, 2), QStringLiteral("a.log"));
    // The folder in the name does not exist, so opening the file fails.
    Choose(Out(QStringLiteral("missing folder/r.csv")), 1);
    ExportTable(FHost.get(), FFrame);
    QCOMPARE(FMessages.size(), 1);
    QVERIFY2(FMessages[0].contains(QStringLiteral("missing folder/r.csv")), qPrintable(FMessages[0]));
    // Failure gives only the error, never the success message as well.
    QVERIFY(!FMessages.contains(QStringLiteral("The data have been saved.")));
    // The busy cursor is taken down on the failing path too.
    QCOMPARE(FBusyDepth, 0);
}

void TstGuiHistory::exportAndPicture_proposeTheTypesNameInTheLastFolder()
{
    AddShown(MinuteRecord(QStringLiteral("ROOM1"), 3, 2), QStringLiteral("ROOM1_20240305_140709.log"));
    const QString appDir = FAppDir.path() + QLatin1Char('/');
    // First use: the program folder, and the name as a CSV file.
    Choose(Out(QStringLiteral("t")), 2);
    ExportTable(FHost.get(), FFrame);
    QCOMPARE(FRequests.value(0).StartFolder, appDir);
    QCOMPARE(FRequests.value(0).ProposedName, QStringLiteral("ROOM1_20240305_140709.csv"));
    // A successful export records its folder as an absolute path, which later exports and pictures
    // start from.
    QCOMPARE(PubShareInfo->ExportDir, QDir(FOut.path()).absolutePath());

    // The picture and the next export start where the last one was saved.
    FRequests.clear();
    Choose(Out(QStringLiteral("p")));
    actExpBMPExecute(FHost.get(), FFrame);
    // The picture starts in the folder of the last export, under the picture type's name.
    QCOMPARE(FRequests.value(0).StartFolder, PubShareInfo->ExportDir);
    QCOMPARE(FRequests.value(0).ProposedName, QStringLiteral("ROOM1_20240305_140709.bmp"));
    // The picture is written as well, with ".bmp" added to "p".
    QVERIFY(QFileInfo::exists(Out(QStringLiteral("p.bmp"))));
    FRequests.clear();
    ExportTable(FHost.get(), FFrame);
    QCOMPARE(FRequests.value(0).StartFolder, PubShareInfo->ExportDir);

    // Cancelled: the folder stays; a folder that went away is not offered.
    FRequests.clear();
    FChoice.reset();
    const QString kept = PubShareInfo->ExportDir;
    ExportTable(FHost.get(), FFrame);
    // A cancelled dialog leaves the recorded folder as it was.
    QCOMPARE(PubShareInfo->ExportDir, kept);
    // A folder that does not exist.
    PubShareInfo->ExportDir = Out(QStringLiteral("gone"));
    FRequests.clear();
    ExportTable(FHost.get(), FFrame);
    // An ExportDir that no longer exists falls back to the program folder.
    QCOMPARE(FRequests.value(0).StartFolder, appDir);
}

// ---- The chart as a picture

void TstGuiHistory::bmp_readsBackAsThePictureOfTheChart_data()
{
    QTest::addColumn<QSize>("hostSize");
    // Two window sizes, so the picture must follow the chart's size rather than a fixed one.
    QTest::newRow("window 1200 x 760") << QSize(1200, 760);
    QTest::newRow("window 900 x 600") << QSize(900, 600);
}

void TstGuiHistory::bmp_readsBackAsThePictureOfTheChart()
{
    QFETCH(QSize, hostSize);
    FHost->resize(hostSize);
    AddShown(DayRecord(), QStringLiteral("ROOM1_20240305_140709.log"));
    // Events are processed so the chart takes its final size from the resized window.
    QApplication::processEvents();
    const QSize chartSize = Frame().Chart1->size();
    QVERIFY(chartSize.width() > 300 && chartSize.height() > 200);
    // The cursor line stands on the chart, which shows its blue frame on screen.
    Frame().Chart1->replot(); // laid out at this size before the cursor is placed
    const QRect plot = Frame().Chart1->axisRect()->rect();
    // The cursor goes to the middle of the plot so its line crosses the curve area.
    Frame().MoveCursorTo(plot.center().x());
    Frame().Chart1->replot();
    const QImage screen = Frame().Chart1->grab().toImage();
    // On screen, the chart's left edge at x = 0 is the blue frame colour (0, 128, 255).
    QCOMPARE(screen.pixel(0, chartSize.height() / 2) & 0xFFFFFF, QColor(0, 128, 255).rgb() & 0xFFFFFF);
    // The cursor line is drawn in (128, 0, 0); more than half the plot's height in that colour
    // shows it is on screen.
    QVERIFY(ColourPixels(screen, plot, QColor(128, 0, 0)) > plot.height() / 2);

    Choose(Out(QStringLiteral("chart")));
    actExpBMPExecute(FHost.get(), FFrame);
    // ExportDir was cleared in init, so the picture dialog gets no start folder.
    QVERIFY(FRequests[0].StartFolder.isEmpty()); // whatever the dialog used last
    QCOMPARE(FRequests[0].ProposedName, QStringLiteral("ROOM1_20240305_140709.bmp"));
    QCOMPARE(FRequests[0].Filters, QStringList{QStringLiteral("BMP Picture (*.bmp)")});
    // Saved under the name with its extension, and said where.
    const QString saved = QFileInfo(Out(QStringLiteral("chart.bmp"))).absoluteFilePath();
    // The message holds the absolute path with the extension added, built by the same text
    // function the action uses.
    QCOMPARE(FMessages, QStringList{PictureSavedText(1033, saved)});
    // The part after the first line break is the path in native separators.
    QCOMPARE(FMessages.first().section(QLatin1Char('\n'), 1), QDir::toNativeSeparators(saved));

    const QByteArray bytes = ReadAll(Out(QStringLiteral("chart.bmp")));
    QVERIFY(bytes.startsWith("BM"));
    QImage image;
    QVERIFY(image.loadFromData(bytes, "BMP"));
    // The picture has the chart's size in pixels, whatever the window size.
    QCOMPARE(image.size(), chartSize);
    // White background, the °C curve in red inside the plot; neither the screen's frame nor the
    // cursor line is part of the picture.
    QVERIFY(IsWhite(image.pixel(chartSize.width() / 2, chartSize.height() - 6)));
    QVERIFY(IsWhite(image.pixel(0, chartSize.height() / 2)));
    QVERIFY(RedPixels(image, plot) > plot.width() / 2);
    // No pixel of the cursor colour, so the cursor line is left out of the picture.
    QCOMPARE(ColourPixels(image, plot, QColor(128, 0, 0)), 0);
    // Taking the picture leaves the screen as it was.
    QCOMPARE(Frame().Chart1->grab().toImage(), screen);
    // The saved BMP equals ChartPicture's image converted to RGB32, so the file holds that image
    // without loss.
    QCOMPARE(image.convertToFormat(QImage::Format_RGB32), ChartPicture(Frame().Chart1));
}

void TstGuiHistory::bmp_unwritableNameSaysWhy()
{
    AddShown(MinuteRecord(QStringLiteral("A"), 3, 2), QStringLiteral("a.log"));
    const QString target = Out(QStringLiteral("missing folder/chart.bmp"));
    Choose(target);
    actExpBMPExecute(FHost.get(), FFrame);
    // One message naming the file and the system's reason; no file left behind.
    QCOMPARE(FMessages.size(), 1);
    const QStringList lines = FMessages.first().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    // Only the first line of the failure text is compared, since its other lines depend on the
    // path and the system's reason; the language falls back to 2052 when there are no settings.
    QVERIFY2(
        FMessages.first().startsWith(PictureFailedText(PubShareInfo ? PubShareInfo->LangCode : 2052, target, QString())
                                         .section(QLatin1Char('\n'), 0, 0)),
        qPrintable(FMessages.first()));
    // Line two is the target path in native separators and line three the system's reason, which
    // must not be empty.
    QCOMPARE(lines.at(1), QDir::toNativeSeparators(target));
    QVERIFY(!lines.at(2).isEmpty());
    FMessages.clear();
    QVERIFY(FilesIn(FOut.path()).isEmpty());
    // A cancelled picture dialog writes no file and gives no message.
    Cancel();
    actExpBMPExecute(FHost.get(), FFrame);
    QVERIFY(FilesIn(FOut.path()).isEmpty());
    QVERIFY(FMessages.isEmpty());
}

// ---- Printing

void TstGuiHistory::printRect_marginsAndProportions_data()
{
    QTest::addColumn<QRectF>("page");
    QTest::addColumn<QSize>("chart");
    QTest::addColumn<QRectF>("expected");
    // Margin box of a 1000 x 1000 page: x 40..960 (920 wide), y 60..940 (880 high).
    QTest::newRow("wide chart widens top and bottom")
        << QRectF(0, 0, 1000, 1000) << QSize(1400, 700) << QRectF(40, 270, 920, 460);
    QTest::newRow("tall chart widens left and right")
        << QRectF(0, 0, 1000, 1000) << QSize(300, 600) << QRectF(280, 60, 440, 880);
    QTest::newRow("chart of the margin box's shape fills it")
        << QRectF(0, 0, 1000, 1000) << QSize(920, 880) << QRectF(40, 60, 920, 880);
    QTest::newRow("page with an offset origin")
        << QRectF(100, 50, 2000, 1000) << QSize(1840, 440) << QRectF(180, 330, 1840, 440);
    QTest::newRow("chart without size keeps the margin box")
        << QRectF(0, 0, 1000, 1000) << QSize(0, 0) << QRectF(40, 60, 920, 880);
}

void TstGuiHistory::printRect_marginsAndProportions()
{
    QFETCH(QRectF, page);
    QFETCH(QSize, chart);
    QFETCH(QRectF, expected);
    const QRectF r = ChartPrintRect(page, chart);
    // Each edge and size is compared within 1e-6, and the rectangle actually found is printed on
    // failure.
    QVERIFY2(std::abs(r.left() - expected.left()) < 1e-6 && std::abs(r.top() - expected.top()) < 1e-6 &&
                 std::abs(r.width() - expected.width()) < 1e-6 && std::abs(r.height() - expected.height()) < 1e-6,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height())));
}

void TstGuiHistory::print_chartStaysInsideTheMarginsOfThePage()
{
    // The page painting on an image of a page's size: nothing outside the margin box, the chart
    // (frame and curve) inside it.
    AddShown(DayRecord(), QStringLiteral("ROOM1_20240305_140709.log"));
    // The page is painted into an image, so pixels can be checked without a printer.
    QImage page(1240, 1754, QImage::Format_RGB32); // A4 at 150 dpi
    page.fill(Qt::white);
    QCPPainter painter(&page);
    PaintChartPage(Frame().Chart1, &painter, QRectF(page.rect()));
    painter.end();

    const QRect box = ChartPrintRect(QRectF(page.rect()), Frame().Chart1->size()).toAlignedRect();
    // On A4 at 150 dpi the margins are 1240 * 0.04 = 49.6 and 1754 * 0.06 = 105.24 pixels, so the
    // box must lie within 49 and 105 pixels of the edges.
    QVERIFY(box.left() >= 49 && box.right() <= 1240 - 49 && box.top() >= 105 && box.bottom() <= 1754 - 105);
    int outside = 0;
    // Every second pixel is sampled, and the box is grown by one pixel to allow for antialiased
    // edges.
    for (int y = 0; y < page.height(); y += 2)
        for (int x = 0; x < page.width(); x += 2)
            if (!box.adjusted(-1, -1, 1, 1).contains(x, y) && !IsWhite(page.pixel(x, y)))
                ++outside;
    QCOMPARE(outside, 0);
    // Just inside the left edge of the box, the paper shows white where the screen draws its
    // frame.
    QVERIFY(IsWhite(page.pixel(box.left() + 1, box.center().y()))); // no screen frame on paper
    QVERIFY(RedPixels(page, box) > box.width() / 2);
}

void TstGuiHistory::print_toPdfGivesOnePage()
{
    AddShown(DayRecord(), QStringLiteral("ROOM1_20240305_140709.log"));
    const QString pdf = Out(QStringLiteral("chart.pdf"));
    // The printer writes a PDF file instead of going to a device.
    PdfPrinter(pdf);
    actPrintExecute(FHost.get(), FFrame);
    // The user is told where the page went.
    QCOMPARE(FMessages, QStringList{PrintedToText(1033, pdf)});
    QVERIFY(FMessages[0].contains(QDir::toNativeSeparators(pdf)));
    const QByteArray bytes = ReadAll(pdf);
    QVERIFY(bytes.startsWith("%PDF-"));
    // One page object: the chart fits on a single page.
    QCOMPARE(PdfPageCount(bytes), 1);
    QCOMPARE(FBusyDepth, 0);

    // Two copies on a printer that cannot make them: the page twice (the file replaced, as asked).
    SharedPrinter()->setCopyCount(2);
    // Only a printer that cannot make copies itself gets the page drawn twice; the second run
    // replaces the file.
    if (!SharedPrinter()->supportsMultipleCopies()) {
        actPrintExecute(FHost.get(), FFrame);
        QCOMPARE(PdfPageCount(ReadAll(pdf)), 2);
    }
    // The shared printer is set back to one copy for the tests after this.
    SharedPrinter()->setCopyCount(1);
}

void TstGuiHistory::print_toAnExistingFileAsksFirst_data()
{
    QTest::addColumn<int>("lang");
    // FAnswer is what the message presenter returns to the question.
    QTest::addColumn<int>("answer"); // 1: OK, 2: Cancel
    QTest::newRow("English, replaced") << 1033 << 1;
    QTest::newRow("English, kept") << 1033 << 2;
    QTest::newRow("Simplified Chinese, kept") << 2052 << 2;
    QTest::newRow("Traditional Chinese, replaced") << 1028 << 1;
}

void TstGuiHistory::print_toAnExistingFileAsksFirst()
{
    QFETCH(int, lang);
    QFETCH(int, answer);
    PubShareInfo->LangCode = lang;
    // The view is made again so it picks up the language set just before.
    NewView();
    AddShown(DayRecord(), QStringLiteral("ROOM1_20240305_140709.log"));
    // The last print's file, or any other file the print setup points at.
    const QString pdf = Out(QStringLiteral("last print.pdf"));
    // A file already at the printer's output path, which Print must ask about first.
    const QByteArray before("an earlier print");
    {
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    PdfPrinter(pdf);
    FAnswer = answer;
    actPrintExecute(FHost.get(), FFrame);
    // Set back at once, so messages given later in the test are answered with OK.
    FAnswer = 1;
    QVERIFY(!FMessages.isEmpty());
    // The first message is the question, in the test's language and naming the file.
    QCOMPARE(FMessages[0], ReplacePrintText(lang, pdf));
    QVERIFY(FMessages[0].contains(QDir::toNativeSeparators(pdf)));
    // Cancel leaves the old file and gives no other message; OK prints a one-page PDF and then
    // says where.
    if (answer == 2) {
        QCOMPARE(FMessages.size(), 1);
        QCOMPARE(ReadAll(pdf), before);
    } else {
        QCOMPARE(FMessages, (QStringList{ReplacePrintText(lang, pdf), PrintedToText(lang, pdf)}));
        QCOMPARE(PdfPageCount(ReadAll(pdf)), 1);
    }
    QCOMPARE(FBusyDepth, 0);
}

void TstGuiHistory::print_fillsThePageWidthWithReadableText_data()
{
    QTest::addColumn<QSize>("hostSize"); // the window the chart is shown in
    QTest::addColumn<int>("orientation");
    // Two window sizes and both orientations, so the page width must be filled whatever the
    // chart's size on screen.
    QTest::newRow("wide window, portrait") << QSize(1600, 900) << int(QPageLayout::Portrait);
    QTest::newRow("small window, portrait") << QSize(900, 600) << int(QPageLayout::Portrait);
    QTest::newRow("wide window, landscape") << QSize(1600, 900) << int(QPageLayout::Landscape);
}

void TstGuiHistory::print_fillsThePageWidthWithReadableText()
{
    QFETCH(QSize, hostSize);
    QFETCH(int, orientation);
    FHost->resize(hostSize);
    AddShown(DayRecord(), QStringLiteral("ROOM1_20240305_140709.log"));
    // Events are processed so the chart has the window's size before printing.
    QApplication::processEvents();
    const QString pdf = Out(QStringLiteral("page.pdf"));
    QPrinter *printer = PdfPrinter(pdf);
    // The page size is forced, so the measurements below do not depend on the printer's default.
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Orientation(orientation));
    actPrintExecute(FHost.get(), FFrame);
    // The shared printer is set back to portrait so later tests print the usual page.
    printer->setPageOrientation(QPageLayout::Portrait);
    // Checked with endsWith because other messages may come before the last one.
    QVERIFY2(FMessages.endsWith(PrintedToText(1033, pdf)), qPrintable(FMessages.join(QLatin1Char('|'))));

    // The page as a viewer shows it.
    const QString prefix = Out(QStringLiteral("page"));
    QProcess render;
    // At 72 dpi a pixel is one point, so the rendered page's width in pixels is the page width in
    // points.
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), pdf, prefix});
    // The renderer gets a minute to finish; it must exit with code 0.
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(render.exitCode(), 0);
    const QImage page(prefix + QStringLiteral(".png"));
    QVERIFY(!page.isNull());
    const QString keep = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
    if (!keep.isEmpty())
        page.save(QDir(keep).filePath(
            QStringLiteral("print-%1.png")
                .arg(QTest::currentDataTag())
                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]+")), QStringLiteral("-"))));
    // Drawn from side to side: at least 85 % of the page's width holds the chart.
    int left = page.width(), right = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (!IsWhite(page.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // For example, portrait A4 is about 595 points wide, so the drawing must span at least 506 of
    // them.
    QVERIFY2(right - left + 1 >= page.width() * 0.85,
             qPrintable(QStringLiteral("%1 of %2 pixels").arg(right - left + 1).arg(page.width())));

    // Text as large as a document's: the words' boxes (in points) of the statistics lines.
    QProcess text;
    // pdftotext with -bbox gives every word with its box in points, written to standard output.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(60000));
    QCOMPARE(text.exitCode(), 0);
    const QString html = QString::fromUtf8(text.readAllStandardOutput());
    // Only the three statistics labels are matched; each box's height, yMax minus yMin, measures
    // the printed text size.
    static const QRegularExpression word(QStringLiteral("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">"
                                                        "(MaxValue:|MinValue:|AverageValue:)<"));
    QList<double> heights;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        heights << m.captured(2).toDouble() - m.captured(1).toDouble();
    }
    // On failure the start of the output is shown, to see what the text tool found.
    QVERIFY2(heights.size() >= 15, qPrintable(html.left(2000))); // three figures for each of five channels
    for (double h : std::as_const(heights))
        QVERIFY2(h >= 7.5 && h <= 12, qPrintable(QString::number(h)));
}

void TstGuiHistory::print_withoutPrinterSaysSo()
{
    PubShareInfo->LangCode = 2052;
    AddShown(MinuteRecord(QStringLiteral("A"), 3, 2), QStringLiteral("a.log"));
    // A PDF printer without a file, as the platform leaves the printer when it has none.
    QPrinter *printer = PdfPrinter(QString());
    QVERIFY(!PrinterReady(printer));
    actPrintExecute(FHost.get(), FFrame);
    // The message is in Simplified Chinese, as LangCode was set before the view was made.
    QCOMPARE(FMessages, QStringList{NoPrinterText(2052)});
    QVERIFY(NoPrinterText(2052).contains(QStringLiteral("打印机")));
    QVERIFY(NoPrinterText(1033).contains(QStringLiteral("No printer")));
    // Japanese falls back to the English text.
    QVERIFY(NoPrinterText(1041) == NoPrinterText(1033));

    // A native printer that the system does not know.
    printer->setOutputFormat(QPrinter::NativeFormat);
    printer->setPrinterName(QStringLiteral("no-such-printer-kv615"));
    QVERIFY(!PrinterReady(printer));

    // A PDF file that cannot be made: the reason, not silence.
    FMessages.clear();
    PubShareInfo->LangCode = 1033;
    NewView();
    AddShown(MinuteRecord(QStringLiteral("A"), 3, 2), QStringLiteral("a.log"));
    PdfPrinter(Out(QStringLiteral("missing folder/chart.pdf")));
    // QPainter warns when it cannot open the file; expecting the warning keeps it from failing the
    // test.
    QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
    actPrintExecute(FHost.get(), FFrame);
    QCOMPARE(FMessages.size(), 1);
    // Only the start is compared, since the rest of the message depends on the system's reason.
    QVERIFY2(FMessages[0].startsWith(QStringLiteral("Printing failed.")), qPrintable(FMessages[0]));
    QCOMPARE(FBusyDepth, 0);
}

void TstGuiHistory::printSetup_printsOnlyOnOk()
{
    AddShown(DayRecord(), QStringLiteral("ROOM1_20240305_140709.log"));
    const QString pdf = Out(QStringLiteral("setup.pdf"));
    // The printer starts without a file name, so nothing is printed unless the dialog sets one.
    PdfPrinter(QString());
    int shown = 0;
    QPrinter *offered = nullptr;
    // The function runs the dialog in place of exec and returns its result; returning Rejected
    // stands for the user pressing Cancel.
    actPrintSetupExecute(FHost.get(), FFrame, [&](QPrintDialog &dialog) {
        ++shown;
        offered = dialog.printer();
        return int(QDialog::Rejected);
    });
    QCOMPARE(shown, 1);
    // The dialog is given the shared printer itself, so the choices made in it are the ones
    // printed with.
    QCOMPARE(offered, SharedPrinter());
    QVERIFY(FMessages.isEmpty());
    // A rejected setup prints nothing and gives no message.
    QVERIFY(!QFileInfo::exists(pdf));

    // The user picks a PDF file and confirms.
    actPrintSetupExecute(FHost.get(), FFrame, [&](QPrintDialog &dialog) {
        ++shown;
        // The choices are made on the dialog's printer, which is the shared one, so they take
        // effect for the print that follows.
        dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog.printer()->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
    QCOMPARE(shown, 2);
    QCOMPARE(FMessages, QStringList{PrintedToText(1033, pdf)});
    QCOMPARE(PdfPageCount(ReadAll(pdf)), 1);
}

void TstGuiHistory::preview_opensShowsOnePageAndCloses()
{
    AddShown(DayRecord(), QStringLiteral("ROOM1_20240305_140709.log"));
    // The preview draws onto the shared printer; it is set to PDF without a file so nothing is
    // written.
    PdfPrinter(QString());
    QString caption;
    int pages = -1;
    bool wasModal = false;
    bool exposed = false;
    // The real modal loop, closed from inside once the preview has its pages.
    QTimer::singleShot(0, this, [&] {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!preview)
            return;
        wasModal = preview->isModal();
        caption = preview->windowTitle();
        exposed = QTest::qWaitForWindowExposed(preview);
        // The page count is read from the preview widget inside the dialog.
        if (auto *widget = preview->findChild<QPrintPreviewWidget *>())
            pages = widget->pageCount();
        preview->reject();
    });
    // If the preview never opened, whatever modal widget is up after ten seconds is closed so the
    // test does not hang.
    QTimer guard; // never hang on a preview that did not open
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    guard.start(10000);
    actPrtViewExecute(FHost.get(), FFrame);
    // Stopped once exec has returned, so the guard cannot close a later dialog.
    guard.stop();

    QVERIFY(wasModal && exposed);
    QCOMPARE(caption, QStringLiteral("Chart Print Preview"));
    QCOMPARE(pages, 1);
    // Released when closed.
    QApplication::processEvents();
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QPrintPreviewDialog *>(w));
}

void TstGuiHistory::actions_withoutDataViewDoNothing()
{
    // A choice and a PDF printer are set up, so any action that did run would leave a request or a
    // file behind.
    Choose(Out(QStringLiteral("x")));
    PdfPrinter(Out(QStringLiteral("x.pdf")));
    // With no data view, each action returns before any dialog, message or file.
    actSaveExecute(FHost.get(), nullptr);
    ExportTable(FHost.get(), nullptr);
    actExpBMPExecute(FHost.get(), nullptr);
    actPrintExecute(FHost.get(), nullptr);
    int dialogs = 0;
    // The injected runners count any dialog that would have been shown.
    actPrintSetupExecute(FHost.get(), nullptr, [&](QPrintDialog &) {
        ++dialogs;
        return int(QDialog::Accepted);
    });
    actPrtViewExecute(FHost.get(), nullptr, [&](QPrintPreviewDialog &) {
        ++dialogs;
        return int(QDialog::Accepted);
    });
    QCOMPARE(dialogs, 0);
    QVERIFY(FRequests.isEmpty());
    QVERIFY(FMessages.isEmpty());
    QVERIFY(FilesIn(FOut.path()).isEmpty());
}

void TstGuiHistory::realDialog_nameFollowsTheChosenType()
{
    // The real dialog is used; the offscreen platform gives Qt's own widget dialog, whose children
    // can be found by object name.
    SetFileDialogPresenter({});
    TFileDialogRequest request;
    request.Kind = TFileDialogKind::Save;
    request.StartFolder = FOut.path();
    request.Filters = ExportFilters(1033);
    // One extension per filter, in the same order, so the dialog can swap the name's extension
    // when the type changes.
    request.FilterExtensions = {QStringLiteral("csv"), QStringLiteral("txt")};
    request.ProposedName = QStringLiteral("ROOM1_20240305_140709.csv");
    QStringList names;
    // Runs inside the dialog's modal loop and plays the user's steps; if the edit or the type list
    // is missing it returns without acting.
    QTimer::singleShot(0, this, [&names] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        auto *types = dialog ? dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")) : nullptr;
        if (!edit || !types)
            return;
        names << edit->text();
        // The user picks the text type in the list, then the CSV type again after typing a name.
        types->setCurrentIndex(1);
        // Both signals are emitted, as a user's pick in the list emits both, so the dialog reacts
        // whichever one it listens to.
        Q_EMIT types->activated(1);
        Q_EMIT types->textActivated(types->itemText(1));
        names << edit->text();
        // A name typed without extension gets the type's extension when the type is chosen again.
        edit->setText(QStringLiteral("cellar"));
        types->setCurrentIndex(0);
        Q_EMIT types->activated(0);
        Q_EMIT types->textActivated(types->itemText(0));
        names << edit->text();
        // Accepted through the QDialog base, as the Save button does.
        static_cast<QDialog *>(dialog)->accept();
    });
    const std::optional<TFileChoice> choice = RunFileDialog(request, FHost.get());
    // Expected order: the proposed name, the same name with ".txt" after picking the text type,
    // and "cellar.csv" after typing and going back to CSV.
    QCOMPARE(names, (QStringList{QStringLiteral("ROOM1_20240305_140709.csv"),
                                 QStringLiteral("ROOM1_20240305_140709.txt"), QStringLiteral("cellar.csv")}));
    QVERIFY(choice);
    QCOMPARE(QFileInfo(choice->FileName).fileName(), QStringLiteral("cellar.csv"));
    // Filter index 1 is the CSV type that was current when accepted.
    QCOMPARE(choice->FilterIndex, 1);
}

void TstGuiHistory::realDialog_showsTheRequestAndReturnsTheChoice()
{
    SetFileDialogPresenter({});
    TFileDialogRequest request;
    request.Kind = TFileDialogKind::Save;
    request.StartFolder = FOut.path();
    // Filters are given literally here, so the dialog is seen showing exactly these strings.
    request.Filters = {QStringLiteral("CSV File(*.CSV)"), QStringLiteral("Txt File(*.txt)")};
    request.ProposedName = QStringLiteral("ROOM1_20240305_140709.log");

    // What the dialog showed, recorded from inside its modal loop.
    struct TSeen
    {
        QString Folder, Selected;
        QStringList Filters;
        // Set only when the scheduled code found the file dialog, which proves the dialog was
        // shown modally.
        bool Modal = false;
    } seen;
    // The user sees the request, picks the second filter and types a name; or cancels.
    auto answer = [&](const QString &typed) {
        // The typed name is captured by value, since the single shot runs after answer has
        // returned.
        QTimer::singleShot(0, this, [&seen, typed] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen.Modal = true;
            seen.Folder = dialog->directory().absolutePath();
            seen.Filters = dialog->nameFilters();
            seen.Selected = dialog->selectedFiles().value(0);
            // An empty name means the user cancels.
            if (typed.isEmpty()) {
                dialog->reject();
                return;
            }
            // The second filter is picked before typing, so the choice must report filter index 2.
            dialog->selectNameFilter(dialog->nameFilters().value(1));
            if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->setText(typed);
            static_cast<QDialog *>(dialog)->accept(); // what the Save button does
        });
    };
    answer(QStringLiteral("report"));
    std::optional<TFileChoice> choice = RunFileDialog(request, FHost.get());
    QVERIFY(seen.Modal);
    QCOMPARE(seen.Folder, QDir(FOut.path()).absolutePath());
    QCOMPARE(seen.Filters, request.Filters);
    QCOMPARE(QFileInfo(seen.Selected).fileName(), request.ProposedName);
    QVERIFY(choice);
    // Without a default extension the name comes back as typed, as an absolute path in the
    // dialog's folder.
    QCOMPARE(choice->FileName, QDir(FOut.path()).absoluteFilePath(QStringLiteral("report")));
    QCOMPARE(choice->FilterIndex, 2);

    // A history file's dialog: a name without extension gets ".log".
    request.Filters = {QStringLiteral("log (*.log)"), QStringLiteral("other (*.x)")};
    request.DefaultExtension = QStringLiteral("log");
    answer(QStringLiteral("cellar"));
    choice = RunFileDialog(request, FHost.get());
    QVERIFY(choice);
    // With a default extension, a name without one gets ".log".
    QCOMPARE(QFileInfo(choice->FileName).fileName(), QStringLiteral("cellar.log"));

    // Cleared so that Modal proves the third dialog was shown too.
    seen = TSeen();
    answer(QString());
    // A cancelled dialog returns no choice.
    QVERIFY(!RunFileDialog(request, FHost.get()));
    QVERIFY(seen.Modal);
}

void TstGuiHistory::mainWindow_actionsRunTheirWork()
{
    // The window makes its own settings, language table and data module; ours wait meanwhile.
    struct TRestore
    {
        TstGuiHistory *Test;
        TPubShareInfo *Settings = PubShareInfo;
        TLangIniObj *Lang = LangIniObj;
        ~TRestore()
        {
            PubShareInfo = Settings;
            LangIniObj = Lang;
            Test->InstallPresenters();
        }
    } restore{this};
    // The main window makes its own settings and language table only when the globals are empty,
    // as this test sets up.
    PubShareInfo = nullptr;
    LangIniObj = nullptr;
    // A temporary program folder in English for the window.
    TestAppFolder folder(1033);
    {
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        // The window must have started; later checks rely on its data folder and actions.
        QVERIFY(!frm.StartFailed());
        InstallPresenters(); // the window installs its own cursor hooks
        frm.resize(1100, 700);
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        // A download of 20 kind 2 samples, which the window saves to data/ at once and shows in a
        // view.
        frm.AddDownloadedDataSet(MinuteRecord(QStringLiteral("ROOM1"), 20, 2));
        QVERIFY(frm.DataChartFrm);
        const QString name = frm.DataChartFrm->CurrentName;
        const QString data = folder.path() + QStringLiteral("data/");

        // The download was kept at once; Save on its own file says where it is.
        QCOMPARE(ReadAll(data + name).size(), 196 + 48 * 20);
        Choose(data + name);
        frm.actSave->trigger();
        // Saving under the file the download already has writes nothing new; the message says
        // where it is kept.
        QCOMPARE(FMessages, QStringList{AlreadyKeptText(1033, QFileInfo(data + name).absoluteFilePath())});
        FMessages.clear();

        Choose(Out(QStringLiteral("table")), 2);
        frm.actExport->trigger();
        // 22 line ends: the header, 20 samples and the empty row, each ending in CR LF.
        QCOMPARE(ReadAll(Out(QStringLiteral("table.txt"))).count('\n'), 22);
        QCOMPARE(FMessages, QStringList{QStringLiteral("The data have been saved.")});
        FMessages.clear();

        Choose(Out(QStringLiteral("chart")));
        frm.actExpBMP->trigger();
        // The picture has the size of the window's chart.
        QVERIFY(QImage(Out(QStringLiteral("chart.bmp"))).size() == frm.DataChartFrm->Chart1->size());
        QCOMPARE(FMessages,
                 QStringList{PictureSavedText(1033, QFileInfo(Out(QStringLiteral("chart.bmp"))).absoluteFilePath())});
        FMessages.clear();

        PdfPrinter(Out(QStringLiteral("chart.pdf")));
        frm.actPrint->trigger();
        QCOMPARE(PdfPageCount(ReadAll(Out(QStringLiteral("chart.pdf")))), 1);
        QCOMPARE(FMessages, QStringList{PrintedToText(1033, Out(QStringLiteral("chart.pdf")))});
        FMessages.clear();

        // A copy under another name, since the download's own name is already in the tree and
        // would be refused.
        QVERIFY(QFile::copy(data + name, data + QStringLiteral("copy.log")));
        Choose(data + QStringLiteral("copy.log"));
        frm.actOpen->trigger();
        QCOMPARE(frm.DataChartFrm->CurrentName, QStringLiteral("copy.log"));

        bool previewShown = false;
        // Closes the preview from inside its modal loop and records that it opened.
        QTimer::singleShot(0, this, [&] {
            if (auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget())) {
                previewShown = true;
                preview->reject();
            }
        });
        frm.actPrtView->trigger();
        QVERIFY(previewShown);
        QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(QLatin1Char('|'))));

        // Open on a window without a data view makes the view first.
        QVERIFY(frm.CloseDataView());
        QVERIFY(!frm.DataChartFrm);
        FMessages.clear();
        // The download's file can be opened again now, as the view that held its name is gone.
        Choose(data + name);
        frm.actOpen->trigger();
        // Open on a window without a data view made one first and loaded the file into it.
        QVERIFY(frm.DataChartFrm);
        QCOMPARE(frm.DataChartFrm->CurrentName, name);

        // A history file from elsewhere joins the view. With KV615_SCREENSHOT_DIR set the window
        // is kept as a picture (scripts/test-windows looks at the Windows build's this way).
        FMessages.clear();
        // A file outside the window's data folder opens into the same view.
        Choose(QStringLiteral(KV615_TEST_DATA "/history_fixture.log"));
        frm.actOpen->trigger();
        QCOMPARE(frm.DataChartFrm->CurrentName, QStringLiteral("history_fixture.log"));
        QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join(QLatin1Char('|'))));
        const QString outDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        if (!outDir.isEmpty()) {
            QApplication::processEvents();
            QDir().mkpath(outDir);
            // The window's picture is written only when the folder variable is set; the folder is
            // created first.
            QVERIFY(frm.grab().save(QDir(outDir).filePath(QStringLiteral("main-window-open.png"))));
        }
    }
}

void TstGuiHistory::pictures()
{
    // Empty when no picture folder is asked for; the pictures are still made and checked.
    const QString outDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
    FHost->resize(1000, 620);
    AddShown(DayRecord(), QStringLiteral("ROOM1_20240305_140709.log"));
    // ShowListPanel is called with 0 before the pictures are taken.
    Frame().ShowListPanel(0);
    // Events are processed so the chart has its final size before the pictures.
    QApplication::processEvents();

    const QString bmp = Out(QStringLiteral("chart-bmp.bmp"));
    Choose(bmp);
    actExpBMPExecute(FHost.get(), FFrame);
    const QImage picture(bmp);
    // The BMP has the chart's size.
    QCOMPARE(picture.size(), Frame().Chart1->size());

    const QString pdf = Out(QStringLiteral("print-chart-1033.pdf"));
    PdfPrinter(pdf);
    // The shared printer writes a one-page PDF, kept for the picture of the page.
    actPrintExecute(FHost.get(), FFrame);
    QCOMPARE(PdfPageCount(ReadAll(pdf)), 1);

    QImage previewShot;
    // Resizes the preview from inside its modal loop, waits for it to be shown and grabs it before
    // closing.
    QTimer::singleShot(0, this, [&] {
        if (auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget())) {
            preview->resize(900, 760);
            if (QTest::qWaitForWindowExposed(preview)) {
                QApplication::processEvents();
                previewShot = preview->grab().toImage();
            }
            preview->reject();
        }
    });
    actPrtViewExecute(FHost.get(), FFrame);
    // An empty image means the preview never opened or was never exposed.
    QVERIFY(!previewShot.isNull());

    // With no folder set, the pictures are made and checked but not kept.
    if (outDir.isEmpty())
        return; // made and checked; kept only when asked for
    QDir().mkpath(outDir);
    // The BMP is saved as PNG under the screenshot folder.
    QVERIFY(picture.save(outDir + QStringLiteral("/chart-bmp.png")));
    QVERIFY(previewShot.save(outDir + QStringLiteral("/print-preview-1033.png")));
    // The printed page as a picture; without pdftoppm the PDF itself is kept instead.
    const int converted = QProcess::execute(
        QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                     QStringLiteral("-singlefile"), pdf, outDir + QStringLiteral("/print-chart-1033")});
    if (converted != 0) {
        qWarning("pdftoppm (poppler-utils) not found: keeping print-chart-1033.pdf");
        // The old copy is removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(outDir + QStringLiteral("/print-chart-1033.pdf"));
        QVERIFY(QFile::copy(pdf, outDir + QStringLiteral("/print-chart-1033.pdf")));
    }
}

// Creates the QApplication and runs every private slot as a test, in the order declared.
QTEST_MAIN(TstGuiHistory)
#include "tst_gui_history.moc"
