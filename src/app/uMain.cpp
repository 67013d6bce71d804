// The main window: start-up and shut-down of the shared objects, the actions with their menus,
// tool bar and status bar, the four bar styles, help, quitting, and the screen side of the link.
#include "uMain.h"

#include "uArchiveTexts.h"
#include "uAuditTexts.h"
#include "uDM.h"
#include "uDataChart.h"
#include "uFastOffSet.h"
#include "uHistoryActions.h"
#include "uIniFile.h"
#include "uLangIniObj.h"
#include "uMessageHint.h"
#include "uPlatform.h"
#include "uPlugInReader.h"
#include "uPubShareInfo.h"
#include "uQtCatalog.h"
#include "uReportCommand.h"
#include "uStdParaObj.h"
#include "uSysFunc.h"
#include "uTextTable.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <exception>

// Messages of this category below info, such as the first-paint time logged with qCDebug, are off
// unless logging rules turn them on.
Q_LOGGING_CATEGORY(lcApp, "kv615.app", QtInfoMsg)

TMainFrm *MainFrm = nullptr;
// Made in FormCreate after the link and deleted last in FormDestroy; it stays null when start-up
// fails before its step.
TStdParaObj *StdParaObj = nullptr;

// When set, it is called with the name of each start-up step just before that step runs; a
// std::exception it throws makes FormCreate fail at that step, with the same message and log line
// as a real failure.
std::function<void(const char *step)> TMainFrm::StartFault;

namespace {

// Keys of the main window's own text table; each key is looked up through MainText and the
// language code.
enum class TMainText
{
    NoPdfViewer,
    ManualMissing,
    Connected,
    Disconnected,
    FastCalibration,
    ExitQuestion
};

// The main window's own texts. The status texts and the exit question stay empty in a language
// the program has no table for.
QString MainText(TMainText id, int langCode)
{
    // Each row holds the key, then the simplified Chinese, traditional Chinese and English texts;
    // the rows with a fourth, empty text are the ones the comment above says stay empty in an
    // unlisted language. The %1 in the first two is filled with the manual's path by
    // HelpMissingText.
    static const TTextRow<TMainText> rows[] = {
        {TMainText::NoPdfViewer, "没有可打开 PDF 文件的程序。使用手册位于：\n%1",
         "沒有可開啟 PDF 檔案的程式。使用手冊位於：\n%1",
         "No program to open PDF files was found. The manual is here:\n%1"},
        {TMainText::ManualMissing, "找不到使用手册：\n%1", "找不到使用手冊：\n%1", "The manual was not found:\n%1"},
        {TMainText::Connected, "已连接", "已連接", "Connected", ""},
        {TMainText::Disconnected, "断开", "斷開", "Disconnected", ""},
        {TMainText::FastCalibration, "快速校准", "快速校正", "Fast Calibration"},
        {TMainText::ExitQuestion, "确定要退出程序吗？", "確定要結束程式嗎？", "Do you want to quit the program?", ""},
    };
    return PickText(rows, id, langCode);
}

// Without a hook set this does nothing, so a normal start is not affected by the step names.
void Fault(const char *step)
{
    if (TMainFrm::StartFault)
        TMainFrm::StartFault(step);
}

// The bar font: the designed face where it exists, else the CJK face that carries the language.
QFont BarFont(int langCode)
{
    // Families are tried in order. Code 1028 puts the traditional Chinese face before the
    // simplified one; every other code gets the simplified face in both places.
    QFont font;
    const QString cjk = langCode == 1028 ? QStringLiteral("Noto Sans CJK TC") : QStringLiteral("Noto Sans CJK SC");
    font.setFamilies(
        {QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"), cjk, QStringLiteral("Noto Sans CJK SC")});
    // A fixed pixel size, so the bars keep the same text height whatever point size the platform's
    // default font has.
    font.setPixelSize(12);
    return font;
}

} // namespace

// ---------------------------------------------------------------- start-up and shut-down

TMainFrm::TMainFrm(const QString &programName, const QString &appDir, QWidget *parent)
    : QMainWindow(parent), ProgramName(programName)
{
    setObjectName(QStringLiteral("MainFrm"));
    // Set before anything else so the code run during start-up can reach the window through the
    // global.
    MainFrm = this;
    if (!DMFrm) // a window made without the program's data module (tests) brings its own
        new TDMFrm(QCoreApplication::applicationDirPath() + QStringLiteral("/icons/"), this);
    // Dialogs of the data module are owned by this window from here on, including the message
    // shown when start-up fails.
    DMFrm->SetDialogOwner(this);
    // Actions, menus and bars exist before the shared objects, as in a designed form; a start
    // failure then leaves a complete (never shown) window to close.
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    // An empty, named client area; the data view is put in later by ShowDataView.
    setCentralWidget(new QWidget(this));
    centralWidget()->setObjectName(QStringLiteral("ClientArea"));
    setContextMenuPolicy(Qt::NoContextMenu); // the bars cannot be customised
    SetBarLook(0);                           // the designed look: standard

    // FFormCreated makes closeEvent skip its questions for a failed start; FStartFailed is what
    // StartFailed reports to RunKV615Program, which then never shows the window.
    FFormCreated = FormCreate(appDir);
    FStartFailed = !FFormCreated;
}

TMainFrm::~TMainFrm()
{
    // FormDestroy works on a partly started window too: each object it ends is checked for null or
    // deleted through a pointer that is null when it was never made.
    FormDestroy();
    // The global is cleared only while it still points here, so a window destroyed later does not
    // clear another window's pointer.
    if (MainFrm == this)
        MainFrm = nullptr;
}

bool TMainFrm::FormCreate(const QString &appDir)
{
    // 1. The shared objects, in this order.
    const char *step = "PubShareInfo";
    // step always names the object about to be made, so the log line and the message of the catch
    // below name the step that failed.
    try {
        Fault(step);
        PubShareInfo = new TPubShareInfo(appDir);
        // The first language is taken before anything shows a text, so the messages set on the
        // next line already speak it.
        PubShareInfo->TakeFirstLanguage();
        // Messages speak the settings' language from now on, a failed start's message too.
        SetMessageLanguage(LangCode());
        // Failures to save the settings become message hints instead of being lost; FormDestroy
        // relies on this when it saves at shut-down.
        PubShareInfo->OnSaveError = [](const QString &error) { ::ShowMessageHint(error, false); };
        step = "LangIniObj";
        Fault(step);
        LangIniObj = new TLangIniObj(*PubShareInfo);
        step = "ComCmd";
        Fault(step);
        // The link is a child of the window and is given the current language; the ComCmd step
        // name covers the command object that lives inside it.
        Link = new TKV615Link(this, Language(), this);
        Link->SetEarlyAnswer(PubShareInfo->EarlyAnswer);
        // Both cases below act on commands the main window asked for. A ReadInfo finishing while a
        // Delete waits for the logger's info goes on to the delete, and every Download updates
        // what a later Delete may go by.
        connect(Link, &TKV615Link::CommandFinished, this, [this](int cmdType, bool ok) {
            // The waiting flag is cleared before acting, so a later ReadInfo of another cause does
            // not repeat the delete; a failed read leaves the delete undone.
            if (cmdType == Kv615CmdType::ReadInfo && FDeleteInfoWanted) {
                FDeleteInfoWanted = false;
                if (ok)
                    DeleteInfoRead();
            } else if (cmdType == Kv615CmdType::Download) {
                // A download that failed, or one that was not kept (keeping off or failed), never
                // reaches the archive: Delete is asked about again at once.
                const bool kept =
                    ok && DataChartFrm && DataChartFrm->CurrentNode && DataChartFrm->CurrentNode->OnDisk();
                // Kept, it goes to the archive: the download of this connection a Delete may go by.
                FDeleteDownload = {};
                // A kept download with no records is not remembered, so a Delete cannot go by an
                // empty download.
                if (kept && Link->ComCmd.RecCount > 0)
                    FDeleteDownload = {DataChartFrm->CurrentNode->FilePath, Link->ComCmd.Info.IDSerial,
                                       int(DataChartFrm->CurrentNode->Record.Values.size()), false};
                // Only a Delete waiting for this download is handled here; a kept download clears
                // nothing, as it goes to the archive instead.
                if (FDeleteAfterDownload && !kept) {
                    FDeleteAfterDownload = false;
                    // Asked as Delete asks: a download not kept is first offered to be saved.
                    if (ok)
                        QTimer::singleShot(0, this, &TMainFrm::DeleteExecute);
                }
            }
        });
        step = "StdParaObj";
        Fault(step);
        StdParaObj = new TStdParaObj(*PubShareInfo);
    } catch (const std::exception &e) {
        qCWarning(lcApp) << "start-up failed at" << step << ":" << e.what();
        // Without the language table there is no StartError text to show.
        QString text;
        // The step that failed decides the text: after the language table exists its StartError
        // text is used, before it a fixed English text naming either the settings or the language
        // table. For example, a failure while making the link shows StartError; one while making
        // the settings names "settings".
        if (LangIniObj)
            text = LangIniObj->StartError;
        else
            text = QStringLiteral("KV615 Analyzer cannot start: the %1 could not be created.\n%2")
                       .arg(PubShareInfo ? QStringLiteral("language table") : QStringLiteral("settings"),
                            QString::fromLocal8Bit(e.what()));
        ::ShowMessageHint(text, true);
        // Nothing after the try runs for a failed start: no language or style is applied and
        // neither the archive sender nor the plug-in reader is started.
        return false;
    }
    // Qt's own dialogs and buttons speak the window's language too.
    InstallQtCatalog(PubShareInfo->LangCode);

    // 2. The data view is made on first need.
    // 3.-4. Texts and bar style.
    ApplyLanguage();
    // The stored code chooses the bar style; an unknown code leaves the standard look from the
    // constructor.
    ApplyStyle(PubShareInfo->InterFaceCode);
    // A settings or text file that was not read (a device, a FIFO, a huge file) is named once.
    for (const QString &text : TIniFile::TakeIgnoredFiles(PubShareInfo->LangCode))
        ::ShowMessageHint(text, false);

    // 5. Disconnected, nothing received, no retries.
    Link->SetConnected(false);
    // The actions are brought in line with the disconnected state set just above, before the
    // window is ever shown.
    Link->UpdateActions();
    Link->RecvBuf.clear();
    Link->RetryCount = 0;

    // 6. Designed size, then filling the work area. Maximised rather than stretched: the window
    // manager keeps it to the work area, and the user sizes it freely from there (1100 x 700
    // when restored).
    resize(1100, 700);
    // The resize gives the restored size; maximising then fills the work area.
    setWindowState(windowState() | Qt::WindowMaximized);

    // 7.-8. Success messages on; the factory edition keeps the port after a factory reset.
    Link->SetShowResult(true);
    // The edition is decided by the program's file name alone, as IsFactoryName checks it.
    Link->SetFactoryMode(IsFactoryName(ProgramName));
    // The archive sender and plug-in reader start last, so they find the link, the settings and
    // the texts already in place.
    StartArchiveSender();
    StartPlugInReader();
    return true;
}

void TMainFrm::FormDestroy()
{
    // No download is kept any more: the archive's thread ends after the work under way.
    StopArchiveSender();
    // Nothing is read any more; the reader listens to the link.
    delete PlugInReader;
    // Cleared after deletion so code that runs during the rest of shut-down sees no reader.
    PlugInReader = nullptr;
    // The calibration window goes first: it uses the link and the standard parameters.
    delete FFastOffsetFrm;
    if (Link) {
        // The link's timer is stopped before the link is deleted, so no tick reaches a
        // half-destroyed link.
        Link->tmr1.stop();
        // ComPort1 and ComCmd live in the link; it goes at the port's turn.
        delete Link;
        Link = nullptr;
    }
    delete LangIniObj;
    LangIniObj = nullptr;
    // The settings go back to their file; a failure is shown through OnSaveError and the program
    // ends anyway.
    if (PubShareInfo)
        PubShareInfo->SaveAndReport();
    // Saved first and then deleted, so the settings reach their file even when the save reports an
    // error.
    delete PubShareInfo;
    PubShareInfo = nullptr;
    // Without the settings, messages are back to the language they have before any window.
    SetMessageLanguage(LangCode());
    // Deleted after the link and the calibration window, both of which use the standard
    // parameters.
    delete StdParaObj;
    StdParaObj = nullptr;
    // Ends a busy cursor left on by unfinished work, so the program does not exit with it set.
    BusyCursorOff();
}

// Both editions are told apart through the program's file name; these only pass the name on.
bool TMainFrm::IsFactoryName(const QString &programName)
{
    return IsFactoryProgramName(programName);
}

bool TMainFrm::IsStandardName(const QString &programName)
{
    return IsStandardProgramName(programName);
}

void TMainFrm::showEvent(QShowEvent *event)
{
    // FormShow: fast calibration is offered by every edition except the one named KV615ABC.
    actFastOffSet->setVisible(ServiceEdition());
    QMainWindow::showEvent(event);
}

bool TMainFrm::event(QEvent *event)
{
    // The base class handles the event first; the check below only watches for the first update of
    // a visible window.
    const bool result = QMainWindow::event(event);
    // The first paint of the whole window ends the start-up.
    if (event->type() == QEvent::UpdateRequest && !FFirstPaintDone && isVisible()) {
        // Set once, so the time is logged for the first paint only.
        FFirstPaintDone = true;
        qCDebug(lcApp) << "main window painted" << ProcessAgeMs() << "ms after the process started";
    }
    return result;
}

void TMainFrm::closeEvent(QCloseEvent *event)
{
    // FormCloseQuery. A window that never finished its start-up closes without a question.
    if (!FFormCreated) {
        event->accept();
        return;
    }
    // Downloads in no file are asked about first; an answer to that question is the answer to
    // quitting as well.
    bool asked = false;
    // A refusal to settle downloads held in no file keeps the window open; asked tells whether the
    // user was questioned at all.
    if (!ResolveUnsaved(&asked)) {
        event->ignore();
        return;
    }
    const QString question = ExitQuestion(LangCode());
    // The exit question is skipped when the downloads were already asked about or when the
    // language has no question text; any answer other than 1 keeps the window open. For example,
    // with unsaved downloads the user answers once, and the exit question is not shown.
    if (!asked && !question.isEmpty() && ::ShowMessageHint(question, true) != 1) {
        event->ignore();
        return;
    }
    // The port is closed only when the window really closes, after both questions.
    if (Link && Link->PortPresent())
        Link->ClosePort();
    event->accept();
}

void TMainFrm::actQuitExecute()
{
    // Going through close() sends Quit through closeEvent, so it asks the same questions as
    // closing the window.
    close();
}

void TMainFrm::actHelpExecute()
{
    // A missing manual or no program for PDF files would otherwise leave F1 doing nothing.
    if (!QFileInfo::exists(HelpFile)) {
        ::ShowMessageHint(HelpMissingText(LangCode(), HelpFile), false);
        // A missing manual is reported at once, without starting any opener.
        return;
    }
    // The opener runs as a process because only its exit status tells whether a viewer took the
    // file: xdg-open fails with "no method available" when no PDF viewer is installed, where
    // QDesktopServices::openUrl would report success. It is not waited for: without a desktop
    // environment it runs the viewer itself and ends when the viewer is closed.
    auto *opener = new QProcess(this);
    opener->setProgram(HelpOpener);
    opener->setArguments({HelpFile});
    // The opener's output is discarded so nothing it prints reaches the program's own output.
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    // The path is copied so the message names the file that was opened even if ApplyLanguage
    // changes HelpFile meanwhile.
    const QString manual = HelpFile;
    // Shared by both failure paths: it frees the process later and names the manual's path in the
    // message.
    auto failed = [this, opener, manual] {
        opener->deleteLater();
        ::ShowMessageHint(HelpMissingText(LangCode(), manual), false);
    };
    // Only a failure to start is handled here; a crash also ends in finished with CrashExit, so
    // reacting to it here too would report the failure twice.
    connect(opener, &QProcess::errorOccurred, this, [opener, failed](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failed();
    });
    // A non-zero exit code or an abnormal end counts as no viewer having taken the file; a clean
    // exit only frees the process.
    connect(opener, &QProcess::finished, this, [opener, failed](int exitCode, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || exitCode != 0)
            failed();
        else
            opener->deleteLater();
    });
    opener->start();
}

// The choice of text depends on whether the file exists: an existing file means no viewer could
// open it, otherwise the manual itself is missing. Either way the path is shown with the
// platform's separators.
QString TMainFrm::HelpMissingText(int langCode, const QString &helpFile)
{
    const QString where = QDir::toNativeSeparators(helpFile);
    return MainText(QFileInfo::exists(helpFile) ? TMainText::NoPdfViewer : TMainText::ManualMissing, langCode)
        .arg(where);
}

// asked starts out false, so the caller can tell whether the user was questioned.
bool TMainFrm::ResolveUnsaved(bool *asked)
{
    if (asked)
        *asked = false;
    // With keeping on, only a download whose keeping failed can be in no file.
    if (!DataChartFrm)
        return true;
    // Without a data view there is nothing downloaded to lose. Otherwise the unsaved downloads and
    // the keeping rules go to ResolveUnsavedDownloads, which decides what to ask.
    return ResolveUnsavedDownloads(DataChartFrm->UnsavedDownloads(), DownloadKeeping(), asked);
}

void TMainFrm::actAutoKeepToggled(bool on)
{
    // Before the settings exist, or after they are gone, the toggle changes nothing.
    if (!PubShareInfo)
        return;
    // Stored in the settings, so the choice is saved at shut-down and restored by ApplyLanguage.
    PubShareInfo->AutoKeepDownloads = on;
    // Turned on: what was downloaded meanwhile is kept now, as if it had been on all along.
    if (on && DataChartFrm)
        KeepDownloads(DataChartFrm->UnsavedDownloads(), DownloadKeeping());
}

// ---------------------------------------------------------------- actions, menus and bars

QAction *TMainFrm::NewAction(const char *name, int image, const QString &designedCaption)
{
    // Every action is parented to the window and registered in ActionList1 and FEnabled, where it
    // starts out enabled.
    auto *action = new QAction(designedCaption, this);
    action->setObjectName(QLatin1String(name));
    // An image index below zero means no picture from the data module; such actions may get one
    // afterwards, as CreateActions does.
    if (image >= 0 && DMFrm)
        action->setIcon(DMFrm->Image(image));
    ActionList1.append(action);
    FEnabled.insert(action, true);
    return action;
}

// A page with a folded corner and "PDF" on it, in the size of the other tool bar pictures.
QIcon TMainFrm::ReportIcon()
{
    // 32 pixels square to match the tool bar's icon size set in CreateToolBar.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(85, 87, 83), 1));
    p.setBrush(Qt::white);
    // The half-pixel coordinates put the one-pixel outline on whole pixels, so the antialiased
    // lines stay sharp.
    p.drawPolygon(QPolygonF(
        {QPointF(6.5, 2.5), QPointF(20.5, 2.5), QPointF(26.5, 8.5), QPointF(26.5, 29.5), QPointF(6.5, 29.5)}));
    p.drawPolyline(QPolygonF({QPointF(20.5, 2.5), QPointF(20.5, 8.5), QPointF(26.5, 8.5)}));
    p.setPen(QPen(QColor(136, 138, 133), 1));
    // Three text lines on the page, at y = 12, 14 and 16.
    for (int y = 12; y <= 16; y += 2)
        p.drawLine(QPointF(9.5, y + 0.5), QPointF(23.5, y + 0.5));
    // A red band over the lower page carries the label; the same rectangle is used for the text
    // below, so the text is centred in the band.
    p.fillRect(QRectF(3, 19, 22, 9), QColor(204, 0, 0));
    QFont f(QStringLiteral("Noto Sans"));
    f.setPixelSize(8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(3, 19, 22, 9), Qt::AlignCenter, QStringLiteral("PDF"));
    return QIcon(pm);
}

void TMainFrm::CreateActions()
{
    // The captions are designed placeholders; ApplyLanguage replaces them with the language's
    // texts once the tables exist.
    actOpen = NewAction("actOpen", 6, QStringLiteral("Open"));
    actSave = NewAction("actSave", 17, QStringLiteral("Save"));
    actPrint = NewAction("actPrint", 3, QStringLiteral("Print"));
    actPrtView = NewAction("actPrtView", 10, QStringLiteral("printView"));
    actPrintSetup = NewAction("actPrintSetup", -1, QStringLiteral("PrintSetup"));
    actExport = NewAction("actExport", 12, QStringLiteral("Export"));
    actExpBMP = NewAction("actExpBMP", 11, QStringLiteral("BMP"));
    actReport = NewAction("actReport", -1, QStringLiteral("Report"));
    // The report action has no image index and gets the drawn page instead.
    actReport->setIcon(ReportIcon());
    actSignReport = NewAction("actSignReport", -1, QStringLiteral("SignReport"));
    actConn = NewAction("actConn", 15, QStringLiteral("Connected"));
    actDisConn = NewAction("actDisConn", 16, QStringLiteral("DisConnected"));
    actSetup = NewAction("actSetup", 4, QStringLiteral("Setup"));
    actDownLoad = NewAction("actDownLoad", 18, QStringLiteral("DownLoad"));
    actDelete = NewAction("actDelete", 1, QStringLiteral("Delete"));
    actRestoryFact = NewAction("actRestoryFact", -1, QStringLiteral("Restory Factory"));
    actFileList = NewAction("actFileList", 5, QStringLiteral("FileList"));
    actDataList = NewAction("actDataList", 2, QStringLiteral("DataList"));
    actQuery = NewAction("actQuery", 8, QStringLiteral("Query"));
    actArchive = NewAction("actArchive", -1, QStringLiteral("Archive"));
    actAuditTrail = NewAction("actAuditTrail", -1, QStringLiteral("Audit trail"));
    actOriginal = NewAction("actOriginal", -1, QStringLiteral("Origianl"));
    // Stays hidden until showEvent decides the edition, as set further down.
    actFastOffSet = NewAction("actFastOffSet", -1, QStringLiteral("Fast Calibration"));
    actHelp = NewAction("actHelp", 7, QStringLiteral("Help"));
    actQuit = NewAction("actQuit", 0, QStringLiteral("Quit"));

    // Menu-only actions without an image index still get a picture in the menu.
    if (DMFrm) {
        // Print setup uses the print picture, index 3.
        actPrintSetup->setIcon(DMFrm->Image(3));
        actRestoryFact->setIcon(DMFrm->NamedImage(QStringLiteral("restore-factory")));
        actOriginal->setIcon(DMFrm->NamedImage(QStringLiteral("chart-original")));
        actFastOffSet->setIcon(DMFrm->NamedImage(QStringLiteral("fast-calibration")));
    }

    actHelp->setShortcut(QKeySequence(Qt::Key_F1));
    // An application shortcut, so F1 opens the manual while any window of the program is active,
    // not just this one.
    actHelp->setShortcutContext(Qt::ApplicationShortcut);
    actFastOffSet->setVisible(false);

    connect(actHelp, &QAction::triggered, this, &TMainFrm::actHelpExecute);
    connect(actQuit, &QAction::triggered, this, &TMainFrm::actQuitExecute);
    // The link's actions; the link checks the port and the connection itself.
    connect(actConn, &QAction::triggered, this, [this] {
        // The link is missing when start-up failed before it was made; the actions then do
        // nothing.
        if (Link)
            Link->actConnExecute();
    });
    connect(actDisConn, &QAction::triggered, this, [this] {
        if (Link)
            Link->actDisConnExecute();
    });
    connect(actDownLoad, &QAction::triggered, this, [this] {
        if (Link)
            Link->actDownLoadExecute();
    });
    connect(actDelete, &QAction::triggered, this, &TMainFrm::DeleteExecute);
    connect(actRestoryFact, &QAction::triggered, this, [this] {
        if (Link)
            Link->actRestoryFactExecute();
    });
    // The data view's actions.
    connect(actFileList, &QAction::triggered, this, [this] { ShowDataView(0); });
    connect(actDataList, &QAction::triggered, this, [this] { ShowDataView(1); });
    // Query first brings up the data list, so the query runs against a view that exists.
    connect(actQuery, &QAction::triggered, this, [this] {
        ShowDataView(1);
        ::actQueryExecute(this, DataChartFrm, Language());
    });
    connect(actArchive, &QAction::triggered, this, &TMainFrm::ShowArchiveView);
    connect(actAuditTrail, &QAction::triggered, this, &TMainFrm::ShowAuditView);
    connect(actOriginal, &QAction::triggered, this, [this] {
        // Without a data view there is no zoom to undo.
        if (DataChartFrm)
            DataChartFrm->UndoAllZoom();
    });
    // History files, export and printing.
    connect(actOpen, &QAction::triggered, this, [this] {
        // Open first brings up the file list, making the data view on its first use.
        ShowDataView(0);
        ::actOpenExecute(this, DataChartFrm, Language());
    });
    connect(actSave, &QAction::triggered, this, [this] { ::actSaveExecute(this, DataChartFrm); });
    connect(actExport, &QAction::triggered, this, [this] { ::ExportTable(this, DataChartFrm); });
    connect(actExpBMP, &QAction::triggered, this, [this] { ::actExpBMPExecute(this, DataChartFrm); });
    connect(actReport, &QAction::triggered, this,
            [this] { ::actReportExecute(this, DataChartFrm, ReportAuditHooks()); });
    connect(actSignReport, &QAction::triggered, this,
            [this] { ::actSignReportExecute(this, DataChartFrm, ReportAuditHooks()); });
    connect(actPrint, &QAction::triggered, this, [this] { ::actPrintExecute(this, DataChartFrm); });
    connect(actPrintSetup, &QAction::triggered, this, [this] { ::actPrintSetupExecute(this, DataChartFrm); });
    connect(actPrtView, &QAction::triggered, this, [this] { ::actPrtViewExecute(this, DataChartFrm); });
    connect(actSetup, &QAction::triggered, this, &TMainFrm::actSetupExecute);
    connect(actFastOffSet, &QAction::triggered, this, &TMainFrm::actFastOffSetExecute);
}

void TMainFrm::ShowDataView(int tag)
{
    // Noted before the call, because ::ShowDataView creates the view on its first need.
    const bool created = !DataChartFrm;
    ::ShowDataView(ClientTabs ? ClientTabs->widget(0) : static_cast<QWidget *>(this), DataChartFrm, tag, Language(),
                   ChartSettingsKeptIn(PubShareInfo));
    if (ClientTabs)
        ClientTabs->setCurrentIndex(0);
    // The view's signals are connected only when it was just made, so showing it again adds no
    // duplicate connections.
    if (created && DataChartFrm) {
        DataChartFrm->SetBusyCursor({&TMainFrm::BusyCursorOn, &TMainFrm::BusyCursorOff});
        // The chart's cursor position and value are shown in the date and data panels of the
        // status bar.
        connect(DataChartFrm, &TDataChartFrm::cursorReadout, this, [this](const QString &date, const QString &data) {
            stadateHint->setText(date);
            StaDataHint->setText(data);
        });
        connect(DataChartFrm, &TDataChartFrm::closeRequested, this, &TMainFrm::CloseDataView);
        connect(DataChartFrm, &TDataChartFrm::dataSetAdded, this, &TMainFrm::UpdateDataActions);
    }
}

bool TMainFrm::CloseDataView()
{
    bool asked = false;
    if (!ResolveUnsaved(&asked))
        return false;
    // When the user was already asked about the downloads, that answer counts as the answer to
    // closing, and the view is dropped without a second question.
    if (asked) {
        // The question about the downloads was the question about closing.
        TDataChartFrm *closing = DataChartFrm;
        // The pointer is cleared before the view goes, so no action reaches a view waiting for
        // deletion; hiding it makes it vanish at once.
        DataChartFrm = nullptr;
        closing->hide();
        closing->deleteLater();
        UpdateDataActions();
        return true;
    }
    // With nothing asked, ::CloseDataView decides whether the view closes; the actions are updated
    // in both cases.
    const bool closed = ::CloseDataView(DataChartFrm);
    UpdateDataActions();
    return closed;
}

// The menu copy triggers the original and follows its enabled and visible state. Its text and icon
// are copied only once, so ApplyLanguage sets the copies' texts itself.
QAction *TMainFrm::NewMenuEntry(const char *name, QAction *action)
{
    auto *entry = new QAction(action->text(), this);
    entry->setObjectName(QLatin1String(name));
    entry->setIcon(action->icon());
    connect(entry, &QAction::triggered, action, &QAction::trigger);
    connect(action, &QAction::changed, entry, [entry, action] {
        entry->setEnabled(action->isEnabled());
        entry->setVisible(action->isVisible());
    });
    return entry;
}

void TMainFrm::CreateMenus()
{
    dxmenu = new QMenuBar(this);
    dxmenu->setObjectName(QStringLiteral("dxmenu"));
    setMenuBar(dxmenu);

    // Export, bitmap export and the original image appear in the menus through these copies, not
    // as the actions themselves.
    memExport = NewMenuEntry("memExport", actExport);
    memBMP = NewMenuEntry("memBMP", actExpBMP);
    memOriginalImage = NewMenuEntry("memOriginalImage", actOriginal);

    menuFile = dxmenu->addMenu(QStringLiteral("File(&F)"));
    menuFile->setObjectName(QStringLiteral("menuFile"));
    menuFile->addAction(actOpen);
    menuFile->addAction(actSave);
    menuFile->addSeparator();
    menuFile->addAction(memExport);
    menuFile->addAction(memBMP);
    menuFile->addAction(actReport);
    menuFile->addAction(actSignReport);
    menuFile->addSeparator();
    menuFile->addAction(actPrint);
    menuFile->addAction(actPrtView);
    menuFile->addAction(actPrintSetup);
    menuFile->addSeparator();
    menuFile->addAction(actRestoryFact);
    menuFile->addAction(actFastOffSet);
    menuFile->addSeparator();
    menuFile->addAction(actQuit);

    menuCommunction = dxmenu->addMenu(QStringLiteral("Communication(&C)"));
    menuCommunction->setObjectName(QStringLiteral("menuCommunction"));
    menuCommunction->addAction(actConn);
    menuCommunction->addAction(actDisConn);
    menuCommunction->addSeparator();
    menuCommunction->addAction(actSetup);
    menuCommunction->addSeparator();
    menuCommunction->addAction(actDownLoad);
    menuCommunction->addAction(actDelete);

    menuView = dxmenu->addMenu(QStringLiteral("View(&V)"));
    menuView->setObjectName(QStringLiteral("menuView"));
    menuView->addAction(actFileList);
    menuView->addAction(actDataList);
    menuView->addAction(actQuery);
    menuView->addAction(actArchive);
    menuView->addAction(actAuditTrail);
    menuView->addAction(memOriginalImage);
    // On by design; ApplyLanguage then sets it from the settings with its signal blocked.
    memAutoKeep = new QAction(QStringLiteral("Keep Downloads Automatically"), this);
    memAutoKeep->setObjectName(QStringLiteral("memAutoKeep"));
    memAutoKeep->setCheckable(true);
    memAutoKeep->setChecked(true);
    menuView->addAction(memAutoKeep);
    connect(memAutoKeep, &QAction::toggled, this, &TMainFrm::actAutoKeepToggled);
    // Off by design and set from the settings in ApplyLanguage, as with automatic keeping.
    memPlugInRead = new QAction(QStringLiteral("Download Each Logger When It Is Plugged In"), this);
    memPlugInRead->setObjectName(QStringLiteral("memPlugInRead"));
    memPlugInRead->setCheckable(true);
    menuView->addAction(memPlugInRead);
    connect(memPlugInRead, &QAction::toggled, this, &TMainFrm::actPlugInReadToggled);
    mInterFace = menuView->addMenu(QStringLiteral("InterFace"));
    mInterFace->setObjectName(QStringLiteral("mInterFace"));
    // Exclusive, so exactly one style stays marked.
    StyleGroup = new QActionGroup(this);
    StyleGroup->setExclusive(true);
    const struct
    {
        QAction **item;
        const char *name;
        const char *caption;
    } styles[] = {{&mClass_tyle, "mClass_tyle", "Class_tyle"},
                  {&mFlat_Style, "mFlat_Style", "Flat_Style"},
                  {&mXp_Style, "mXp_Style", "Xp_Style"},
                  {&mOffice_Style, "mOffice_Style", "Office_Style"}};
    int tag = 0;
    for (const auto &s : styles) {
        QAction *item = new QAction(QLatin1String(s.caption), StyleGroup);
        item->setObjectName(QLatin1String(s.name));
        item->setCheckable(true);
        // The data holds the style code 0 to 3 in table order, the same codes BarStyleSheet and
        // ApplyStyle take.
        item->setData(tag++);
        mInterFace->addAction(item);
        *s.item = item;
    }
    mXp_Style->setChecked(true); // the designed mark, kept when the stored code is unknown
    // All four items go to one handler, which reads the code from the item's data.
    connect(StyleGroup, &QActionGroup::triggered, this, &TMainFrm::mClass_tyleClick);

    menuAbout = dxmenu->addMenu(QStringLiteral("About(&A)"));
    menuAbout->setObjectName(QStringLiteral("menuAbout"));
    menuAbout->addAction(actHelp);
}

void TMainFrm::CreateToolBar()
{
    dxToolBar = new QToolBar(this);
    dxToolBar->setObjectName(QStringLiteral("dxToolBar"));
    // The bar cannot be moved, floated or hidden; hiding the toggle action removes it from context
    // menus as well.
    dxToolBar->setMovable(false);
    dxToolBar->setFloatable(false);
    dxToolBar->toggleViewAction()->setVisible(false);
    dxToolBar->setIconSize(QSize(32, 32));
    dxToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::TopToolBarArea, dxToolBar);

    // Each inner list is one group of buttons, with a separator between groups and each pair
    // naming the button made for that action.
    const QList<QList<std::pair<QAction *, const char *>>> groups = {
        {{actOpen, "btnOpen"}, {actSave, "btnSave"}},
        {{actPrint, "btnPrint"}, {actPrtView, "btnprintView"}},
        {{actExport, "btnExport"}, {actExpBMP, "btnBMP"}, {actReport, "btnReport"}},
        {{actConn, "btnConn"}, {actDisConn, "btndisConn"}, {actSetup, "btnSetup"}},
        {{actDownLoad, "btnDownLoad"}, {actDelete, "btnDelete"}},
        {{actFileList, "btnFileList"},
         {actDataList, "btndataList"},
         {actQuery, "btnQuery"},
         {actHelp, "btnHelp"},
         {actQuit, "btnQuit"}},
    };
    bool first = true;
    for (const auto &group : groups) {
        if (!first)
            dxToolBar->addSeparator();
        first = false;
        for (const auto &[action, name] : group) {
            dxToolBar->addAction(action);
            // The button made for the action gets the designed name and a minimum width of 58, so
            // short captions do not make narrow buttons.
            if (QWidget *button = dxToolBar->widgetForAction(action)) {
                button->setObjectName(QLatin1String(name));
                button->setMinimumWidth(58);
            }
        }
    }
}

void TMainFrm::CreateStatusBar()
{
    dxBarManager1Bar1 = new QStatusBar(this);
    dxBarManager1Bar1->setObjectName(QStringLiteral("dxBarManager1Bar1"));
    // No size grip, so the status bar offers no handle for resizing the window.
    dxBarManager1Bar1->setSizeGripEnabled(false);
    setStatusBar(dxBarManager1Bar1);

    // A width above zero gives a panel of fixed width; zero gives a panel with stretch factor 1
    // that takes the rest of the bar.
    auto item = [this](const char *name, int width, const QString &text, Qt::Alignment align) {
        auto *label = new QLabel(text, dxBarManager1Bar1);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(align | Qt::AlignVCenter);
        if (width > 0) {
            label->setFixedWidth(width);
            dxBarManager1Bar1->addWidget(label);
        } else {
            label->setMinimumWidth(0);
            dxBarManager1Bar1->addWidget(label, 1);
        }
        return label;
    };
    stahelpHint = item("stahelpHint", 180, QString(), Qt::AlignLeft);
    staConnHint = item("staConnHint", 120, QString(), Qt::AlignHCenter);
    stadateHint = item("stadateHint", 180, QStringLiteral("0000-00-00 00:00:00"), Qt::AlignLeft);
    StaDataHint = item("StaDataHint", 300, QStringLiteral("0.0"), Qt::AlignLeft);
    // The company panel has width 0, so it fills what the four fixed panels leave.
    staCompanyHint = item("staCompanyHint", 0, QString(), Qt::AlignLeft);
    // Texts of any length: they end in "…" rather than widen the window (the whole text is the tool tip).
    staPlugInHint = new TElidedLabel(dxBarManager1Bar1);
    staPlugInHint->setObjectName(QStringLiteral("staPlugInHint"));
    staPlugInHint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Permanent widgets sit at the right end of the status bar; both panels stay hidden until
    // something is shown in them.
    dxBarManager1Bar1->addPermanentWidget(staPlugInHint);
    staPlugInHint->hide();
    staArchiveHint = new TElidedLabel(dxBarManager1Bar1);
    staArchiveHint->setObjectName(QStringLiteral("staArchiveHint"));
    staArchiveHint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    dxBarManager1Bar1->addPermanentWidget(staArchiveHint);
    staArchiveHint->hide();
}

void TMainFrm::SetActionText(QAction *action, const QString &caption, const QString &hint)
{
    action->setText(caption);
    // An empty hint makes the caption the tool tip too.
    action->setToolTip(hint.isEmpty() ? caption : hint);
}

void TMainFrm::ApplyLanguage()
{
    // The message language and the link's texts are set first, even when the tables are missing
    // and the rest below is skipped.
    SetMessageLanguage(LangCode());
    if (Link)
        Link->SetLanguage(Language());
    if (!PubShareInfo || !LangIniObj)
        return;
    const TLangIniObj &l = *LangIniObj;
    // The manual depends on the language, so a language change also changes the file F1 opens.
    HelpFile = PubShareInfo->ManualFile(PubShareInfo->LangCode);
    SetActionText(actFastOffSet, FastCalibrationText(LangCode()), QString());
    staPlugInHint->SetCopyCaption(CopyCaptionText(LangCode()));
    staArchiveHint->SetCopyCaption(CopyCaptionText(LangCode()));

    SetActionText(actOpen, l.actOpen, l.actOpenHint);
    SetActionText(actSave, l.actSave, l.actSaveHint);
    SetActionText(actExport, l.actExPort, l.actExPortHint);
    SetActionText(actExpBMP, l.actExpBMP, l.actExpBMPHint);
    SetActionText(actReport, ReportText(TReportText::Report, PubShareInfo->LangCode),
                  ReportText(TReportText::ReportHint, PubShareInfo->LangCode));
    SetActionText(actSignReport, ReportText(TReportText::SignReport, PubShareInfo->LangCode),
                  ReportText(TReportText::SignReportHint, PubShareInfo->LangCode));
    SetActionText(actSetup, l.actSetup, l.actSetupHint);
    SetActionText(actDownLoad, l.actDownLoad, l.actDownLoadHint);
    SetActionText(actDelete, l.actDelete, l.actDeletehint);
    SetActionText(actPrint, l.actPrint, QString());
    SetActionText(actPrtView, l.actPrtView, QString());
    SetActionText(actConn, l.actConn, QString());
    SetActionText(actDisConn, l.actDisConn, QString());
    SetActionText(actFileList, l.actFileList, QString());
    SetActionText(actDataList, l.actDataList, QString());
    SetActionText(actQuery, l.actQuery, QString());
    SetActionText(actArchive, ArchiveText(TArchiveText::Tab, LangCode()), QString());
    SetActionText(actAuditTrail, AuditText(TAuditText::Tab, LangCode()), QString());
    SetActionText(actHelp, l.actHelp, QString());
    SetActionText(actQuit, l.actQuit, QString());
    SetActionText(actOriginal, l.actOrigianl, QString());
    SetActionText(actPrintSetup, l.actPrintSetup, QString());
    SetActionText(actRestoryFact, l.actRestoryFact, QString());

    menuFile->setTitle(l.mFile);
    memExport->setText(l.mExPort);
    memBMP->setText(l.mExpBmp);
    menuCommunction->setTitle(l.mComm);
    menuView->setTitle(l.mView);
    menuAbout->setTitle(l.mAbout);
    memOriginalImage->setText(l.mOrigina);
    mInterFace->setTitle(l.mInterFace);
    mClass_tyle->setText(l.mClass_tyle);
    mFlat_Style->setText(l.mFlat_Style);
    mXp_Style->setText(l.mXp_Style);
    mOffice_Style->setText(l.mOffice_Style);
    memAutoKeep->setText(AutoKeepCaption(LangCode()));
    {
        // The signal is blocked so restoring the stored state does not run actAutoKeepToggled,
        // which would keep the current downloads.
        const QSignalBlocker block(memAutoKeep);
        memAutoKeep->setChecked(PubShareInfo->AutoKeepDownloads);
    }
    memPlugInRead->setText(PlugInText(TPlugInText::MenuItem, LangCode()));
    {
        // Likewise, restoring this mark does not run actPlugInReadToggled.
        const QSignalBlocker block(memPlugInRead);
        memPlugInRead->setChecked(PubShareInfo->DownloadOnPlugIn);
    }

    staCompanyHint->setText(l.KVCopyright);
    setWindowTitle(l.SoftCaption);
    stahelpHint->setText(l.HelpHint);

    const int code = LangCode();
    // The panel shows the state of the port; an empty text, as in a language without one, leaves
    // the panel as it was.
    const QString conn = Link && Link->IsPortOpen() ? ConnectedText(code) : DisconnectedText(code);
    if (!conn.isEmpty())
        staConnHint->setText(conn);

    const QFont font = BarFont(code);
    // The bars and their panels get the bar font directly.
    for (QWidget *w :
         {static_cast<QWidget *>(dxmenu), static_cast<QWidget *>(dxToolBar), static_cast<QWidget *>(dxBarManager1Bar1)})
        w->setFont(font);
    // Menus are set on their own because they open as windows of their own, and a font set on a
    // parent does not pass into another window.
    for (QMenu *m : {menuFile, menuCommunction, menuView, menuAbout, mInterFace})
        m->setFont(font);
    for (QLabel *label : {stahelpHint, staConnHint, stadateHint, StaDataHint, staCompanyHint})
        label->setFont(font);
}

QString TMainFrm::BarStyleSheet(int code)
{
    // One sheet is set on all three bars; its selectors pick out the menu bar, menus, tool bar,
    // buttons and status panels.
    switch (code) {
    case 0: // standard: grey three-dimensional bars, raised buttons, sunken status panels
        return QStringLiteral(
            "QMenuBar { background: #d4d0c8; color: black; border-bottom: 1px solid #808080; }"
            "QMenuBar::item { padding: 3px 8px; background: transparent; }"
            "QMenuBar::item:selected { background: #0a246a; color: white; }"
            "QMenu { background: #d4d0c8; border: 2px outset #d4d0c8; color: black; }"
            "QMenu::item { padding: 4px 24px 4px 28px; }"
            "QMenu::item:selected { background: #0a246a; color: white; }"
            "QMenu::item:disabled { color: #808080; }"
            "QMenu::separator { height: 2px; border-top: 1px solid #808080; border-bottom: 1px solid white;"
            " margin: 3px 2px; }"
            "QToolBar { background: #d4d0c8; border-top: 1px solid white; border-bottom: 1px solid #808080;"
            " padding: 2px; spacing: 1px; }"
            "QToolBar::separator { width: 2px; border-left: 1px solid #808080; border-right: 1px solid white;"
            " margin: 4px 4px; }"
            "QToolButton { background: #d4d0c8; color: black; border: 2px outset #e6e3de; padding: 2px 4px; }"
            "QToolButton:hover { background: #dedbd4; }"
            "QToolButton:pressed { border: 2px inset #e6e3de; }"
            "QToolButton:disabled { color: #808080; }"
            "QStatusBar { background: #d4d0c8; border-top: 1px solid white; }"
            "QStatusBar::item { border: none; }"
            "QStatusBar QLabel { color: black; border: 1px solid; border-color: #808080 white white #808080;"
            " padding: 1px 4px; margin: 1px; }");
    case 1: // flat: white bars, no relief, buttons outlined only under the mouse
        return QStringLiteral(
            "QMenuBar { background: white; color: #202020; border-bottom: 1px solid #c8c8c8; }"
            "QMenuBar::item { padding: 3px 8px; background: transparent; }"
            "QMenuBar::item:selected { background: #e8e8e8; }"
            "QMenu { background: white; border: 1px solid #a0a0a0; color: #202020; }"
            "QMenu::item { padding: 4px 24px 4px 28px; }"
            "QMenu::item:selected { background: #e8e8e8; }"
            "QMenu::item:disabled { color: #a0a0a0; }"
            "QMenu::separator { height: 1px; background: #d8d8d8; margin: 3px 6px; }"
            "QToolBar { background: white; border: none; border-bottom: 1px solid #c8c8c8; padding: 2px;"
            " spacing: 2px; }"
            "QToolBar::separator { width: 1px; background: #d0d0d0; margin: 6px 4px; }"
            "QToolButton { background: transparent; color: #202020; border: 1px solid transparent;"
            " padding: 3px 5px; }"
            "QToolButton:hover { border: 1px solid #a0a0a0; background: #f2f2f2; }"
            "QToolButton:pressed { background: #e0e0e0; }"
            "QToolButton:disabled { color: #a8a8a8; }"
            "QStatusBar { background: white; border-top: 1px solid #c8c8c8; }"
            "QStatusBar::item { border: none; }"
            "QStatusBar QLabel { color: #202020; border: none; border-right: 1px solid #d8d8d8;"
            " padding: 1px 4px; }");
    case 2: // XP: beige bars with a soft gradient, blue selection
        return QStringLiteral(
            "QMenuBar { background: #ece9d8; color: black; }"
            "QMenuBar::item { padding: 3px 8px; background: transparent; }"
            "QMenuBar::item:selected { background: #316ac5; color: white; }"
            "QMenu { background: #fcfcf9; border: 1px solid #8a867a; color: black; }"
            "QMenu::item { padding: 4px 24px 4px 28px; }"
            "QMenu::item:selected { background: #c1d2ee; border: 1px solid #316ac5; }"
            "QMenu::item:disabled { color: #aca899; }"
            "QMenu::separator { height: 1px; background: #c5c2b2; margin: 3px 6px 3px 28px; }"
            "QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fefefd, stop:0.6 #f3f1e8,"
            " stop:1 #dcd8c6); border-bottom: 1px solid #c5c2b2; padding: 2px; spacing: 2px; }"
            "QToolBar::separator { width: 1px; background: #c5c2b2; margin: 5px 4px; }"
            "QToolButton { background: transparent; color: black; border: 1px solid transparent;"
            " border-radius: 3px; padding: 3px 5px; }"
            "QToolButton:hover { background: #c1d2ee; border: 1px solid #316ac5; }"
            "QToolButton:pressed { background: #98b5e2; border: 1px solid #316ac5; }"
            "QToolButton:disabled { color: #aca899; }"
            "QStatusBar { background: #ece9d8; border-top: 1px solid #c5c2b2; }"
            "QStatusBar::item { border: none; }"
            "QStatusBar QLabel { color: black; background: #f4f3ee; border: 1px solid #aca899;"
            " border-radius: 2px; padding: 1px 4px; margin: 1px; }");
    case 3: // Office 2003: blue gradients, orange highlight
        return QStringLiteral(
            "QMenuBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e3efff, stop:1 #c4daf9);"
            " color: black; }"
            "QMenuBar::item { padding: 3px 8px; background: transparent; }"
            "QMenuBar::item:selected { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fff4cc,"
            " stop:1 #ffd091); border: 1px solid #000080; }"
            "QMenu { background: #f6f6f6; border: 1px solid #002d96; color: black; }"
            "QMenu::item { padding: 4px 24px 4px 28px; }"
            "QMenu::item:selected { background: #ffeec2; border: 1px solid #000080; }"
            "QMenu::item:disabled { color: #8d8d8d; }"
            "QMenu::separator { height: 1px; background: #6a8ccb; margin: 3px 6px 3px 28px; }"
            "QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ddecfe, stop:0.5 #c1d9fc,"
            " stop:1 #81a9e2); border: 1px solid #3b619c; border-radius: 4px; margin: 2px; padding: 2px;"
            " spacing: 2px; }"
            "QToolBar::separator { width: 2px; border-left: 1px solid #6a8ccb; border-right: 1px solid white;"
            " margin: 5px 4px; }"
            "QToolButton { background: transparent; color: black; border: 1px solid transparent; padding: 3px 5px; }"
            "QToolButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fff4cc,"
            " stop:1 #ffd091); border: 1px solid #000080; }"
            "QToolButton:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fe9555,"
            " stop:1 #ffd18e); border: 1px solid #000080; }"
            "QToolButton:disabled { color: #7a8db0; }"
            "QStatusBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #c4daf9, stop:1 #7ba2e7);"
            " border-top: 1px solid #3b619c; }"
            "QStatusBar::item { border: none; }"
            "QStatusBar QLabel { color: #15428b; border: none; border-right: 1px solid #6591cd;"
            " padding: 1px 4px; }");
    default:
        // An unknown code gives an empty sheet, which leaves Qt's default look.
        return QString();
    }
}

void TMainFrm::ApplyStyle(int code)
{
    QAction *item = nullptr;
    switch (code) {
    case 0:
        item = mClass_tyle;
        break;
    case 1:
        item = mFlat_Style;
        break;
    case 2:
        item = mXp_Style;
        break;
    case 3:
        item = mOffice_Style;
        break;
    default:
        // The stored code stays as it is; only the look and the mark are left alone.
        return; // an unknown code leaves the look and the mark as they are
    }
    // Only a known code gets here, so the look and the mark always change together.
    SetBarLook(code);
    item->setChecked(true);
}

void TMainFrm::SetBarLook(int code)
{
    // The same sheet goes to the menu bar, the tool bar and the status bar, and FAppliedStyle
    // records the code in use.
    const QString sheet = BarStyleSheet(code);
    dxmenu->setStyleSheet(sheet);
    dxToolBar->setStyleSheet(sheet);
    dxBarManager1Bar1->setStyleSheet(sheet);
    FAppliedStyle = code;
}

void TMainFrm::mClass_tyleClick(QAction *sender)
{
    // Only items of the style group are handled; the code comes from the item's data.
    if (!sender || sender->actionGroup() != StyleGroup)
        return;
    const int tag = sender->data().toInt();
    // The choice is stored in the settings, so it is saved at shut-down and applied at the next
    // start.
    if (PubShareInfo)
        PubShareInfo->InterFaceCode = tag;
    ApplyStyle(tag);
}

// ---------------------------------------------------------------- texts chosen in code

int TMainFrm::LangCode() const
{
    // Before the settings exist, and after FormDestroy, the language is 2052.
    return PubShareInfo ? PubShareInfo->LangCode : 2052;
}

TLanguage TMainFrm::Language() const
{
    // The language table is null before it is made and after it is deleted, and users of Language
    // get that null as it is.
    return {LangCode(), LangIniObj};
}

QString TMainFrm::ConnectedText(int langCode)
{
    return MainText(TMainText::Connected, langCode);
}

QString TMainFrm::DisconnectedText(int langCode)
{
    return MainText(TMainText::Disconnected, langCode);
}

QString TMainFrm::FastCalibrationText(int langCode)
{
    return MainText(TMainText::FastCalibration, langCode);
}

QString TMainFrm::ExitQuestion(int langCode)
{
    return MainText(TMainText::ExitQuestion, langCode);
}

QString TMainFrm::WindowCaption() const
{
    // Empty without the language table.
    return LangIniObj ? LangIniObj->SoftCaption : QString();
}

// ---------------------------------------------------------------- the program

int RunKV615Program(const QString &argv0)
{
    // The edition follows the name the program was started under, so a link can select it.
    const QString programName = ProgramFileName(argv0);
    // Made before the window, so the window's constructor finds the data module and does not make
    // one of its own.
    FilterRaiseWarning();
    auto *dm = new TDMFrm(QCoreApplication::applicationDirPath() + QStringLiteral("/icons/"));
    int result = 1;
    {
        // The window lives in this block, so it is destroyed, saving the settings through
        // FormDestroy, before the shared notice and the data module are deleted.
        TMainFrm frm(programName);
        // A failed start never shows the window or enters the event loop; the program then returns
        // 1.
        if (!frm.StartFailed()) {
            frm.show();
            result = QApplication::exec();
        }
    }
    delete HintWindow; // the shared notice lives as long as the program
    delete dm;
    return result;
}
