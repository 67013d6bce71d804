// The main window: menu bar, large-button tool bar, status bar and the data view; start-up and
// shut-down of the shared objects; the screen side of the link to the logger.
#pragma once

#include "uElidedLabel.h"
#include "uKV615Link.h"
#include "uKV615Types.h"
#include "uReportData.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QTabWidget;
class TArchiveViewFrm;
class TAuditViewFrm;
class TArchiveSender;
class TChangeRecorder;
struct TDeleteCheck;
struct TDownloadKeeping;
struct TReportAuditHooks;
struct TCertificateHooks;
struct TFirstImportResult;
class TDataChartFrm;
struct TLanguage;
class TDeviceSetupFrm;
class TSelectPortFrm;
class TStdParaObj;
class TfastOffsetFrm;
class TPlugInReader;
struct TPlugInRead;

class TMainFrm : public QMainWindow, public IKV615LinkView
{
    Q_OBJECT
public:
    // programName: the file name the program was started under (argv[0]); it selects the edition.
    // appDir: the program folder; empty means the folder of the running program.
    explicit TMainFrm(const QString &programName, const QString &appDir = QString(), QWidget *parent = nullptr);
    ~TMainFrm() override; // FormDestroy

    // True when a shared object could not be created: the StartError message was shown and the
    // window must not be shown; the program ends.
    bool StartFailed() const { return FStartFailed; }

    // Tests make the start-up fail at one step: called with "PubShareInfo", "LangIniObj",
    // "ComCmd" and "StdParaObj" before each object is created; throwing fails that step.
    static std::function<void(const char *step)> StartFault;

    // ---- Actions (ActionList1). Images come from the data module by index.
    QAction *actOpen = nullptr;
    QAction *actSave = nullptr;
    QAction *actPrint = nullptr;
    QAction *actPrtView = nullptr;
    QAction *actPrintSetup = nullptr;
    QAction *actExport = nullptr;
    QAction *actExpBMP = nullptr;
    QAction *actReport = nullptr;     // PDF report of the shown data set
    QAction *actSignReport = nullptr; // the same, signed: recorded in the audit trail
    QAction *actConn = nullptr;
    QAction *actDisConn = nullptr;
    QAction *actSetup = nullptr;
    QAction *actDownLoad = nullptr;
    QAction *actDelete = nullptr;
    QAction *actRestoryFact = nullptr;
    QAction *actFileList = nullptr;
    QAction *actDataList = nullptr;
    QAction *actQuery = nullptr;
    QAction *actArchive = nullptr;    // the Archive view beside the data view
    QAction *actAuditTrail = nullptr; // the Audit trail view, a tab of its own
    QAction *actOriginal = nullptr;
    QAction *actFastOffSet = nullptr;
    QAction *actHelp = nullptr;
    QAction *actQuit = nullptr;
    QList<QAction *> ActionList1;
    // View menu: keep every download in data/ at once (AutoKeepDownloads).
    QAction *memAutoKeep = nullptr;
    // View menu: connect to and download each logger whose port appears (DownloadOnPlugIn).
    QAction *memPlugInRead = nullptr;

    // ---- Menu bar
    QMenuBar *dxmenu = nullptr;
    QMenu *menuFile = nullptr;
    QMenu *menuCommunction = nullptr;
    QMenu *menuView = nullptr;
    QMenu *menuAbout = nullptr;
    QMenu *mInterFace = nullptr;
    // Menu entries with texts of their own; they run and follow their actions.
    QAction *memExport = nullptr;
    QAction *memBMP = nullptr;
    QAction *memOriginalImage = nullptr;
    // The four bar styles: check items of one group, tags 0 to 3 in their data.
    QAction *mClass_tyle = nullptr;
    QAction *mFlat_Style = nullptr;
    QAction *mXp_Style = nullptr;
    QAction *mOffice_Style = nullptr;
    QActionGroup *StyleGroup = nullptr;

    // ---- Tool bar and status bar
    QToolBar *dxToolBar = nullptr;
    QStatusBar *dxBarManager1Bar1 = nullptr;
    QLabel *stahelpHint = nullptr;
    QLabel *staConnHint = nullptr;
    QLabel *stadateHint = nullptr;
    QLabel *StaDataHint = nullptr;
    QLabel *staCompanyHint = nullptr;

    // ---- State
    QString HelpFile;
    // The program that hands the manual to a viewer; its exit status says whether one took it.
    QString HelpOpener = QStringLiteral("xdg-open");
    // The time a downloaded data set is named after; tests fix it, since two downloads of one
    // logger within the same second get the same name.
    std::function<QDateTime()> DownloadClock = [] { return QDateTime::currentDateTime(); };
    QString ProgramName;
    // The link and command scheduler: ComCmd, ComPort1, tmr1 to tmr7, RecvBuf, RetryCount.
    TKV615Link *Link = nullptr;
    // The data view, made on first need and destroyed only when the user closes it.
    TDataChartFrm *DataChartFrm = nullptr;
    // The Archive view, made on first need; with it the client area turns into two tabs, the data
    // view's and the archive's.
    TArchiveViewFrm *ArchiveViewFrm = nullptr;
    // The Audit trail view, made on first need, in a tab beside them.
    TAuditViewFrm *AuditViewFrm = nullptr;
    QTabWidget *ClientTabs = nullptr;
    // Sends every kept download to the archive off the window's thread; made at start-up.
    TArchiveSender *ArchiveSender = nullptr;
    // Records each change the link makes to a logger, through the sender's queue; lives with it.
    TChangeRecorder *ChangeRecorder = nullptr;
    TElidedLabel *staArchiveHint = nullptr; // downloads waiting for the archive; hidden while none wait
    // Reads each logger that is plugged in while DownloadOnPlugIn is on; made at start-up.
    TPlugInReader *PlugInReader = nullptr;
    TElidedLabel *staPlugInHint = nullptr; // the last plug-in read; hidden until there was one
    // A notice on the desktop (the session bus's notification service); tests replace it.
    std::function<void(const QString &summary, const QString &body)> DesktopNotice;
    int AppliedStyle() const { return FAppliedStyle; }
    bool ActionsSuspended() const { return FSuspended; }

    // ---- Operations
    void ApplyLanguage();
    void ApplyStyle(int code);
    static void SetActionText(QAction *action, const QString &caption, const QString &hint);
    // The look of the menu bar, tool bar and status bar for a style code 0 to 3.
    static QString BarStyleSheet(int code);
    // Texts written in code, by language code (empty for other codes).
    static QString ConnectedText(int langCode);
    static QString DisconnectedText(int langCode);
    static QString ExitQuestion(int langCode);
    // F1 when no program opens the manual: where the manual is.
    static QString HelpMissingText(int langCode, const QString &helpFile);
    static QString FastCalibrationText(int langCode); // English for other codes
    // The two names the program may carry decide the editions.
    static bool IsFactoryName(const QString &programName);  // "KV615ABC_Factory", exact case
    static bool IsStandardName(const QString &programName); // "KV615ABC", any case
    // Every edition but the standard one offers fast calibration, the factory offsets and the
    // production set-up; the window hands this to the dialogs it opens.
    bool ServiceEdition() const { return !IsStandardName(ProgramName); }
    // The data view with the tree (tag 0) or the table (tag 1), made when missing.
    void ShowDataView(int tag);
    bool CloseDataView();
    // Shows the Archive view (made when missing) in its tab.
    void ShowArchiveView();
    // Shows the Audit trail view (made when missing) in its tab and reads it again.
    void ShowAuditView();
    // A range of the archive as a data set of the data view; its report prints the notes.
    void OpenArchiveRange(const TAnalyRec &record, const QString &name, const TReportRange &range);
    // The archive's sender: every kept download goes to it; at start it takes data/ once and
    // sends what waits.
    void StartArchiveSender();
    void StopArchiveSender();
    // The report commands' reach into the audit trail: the head read now, the entries sent
    // through the archive sender's thread.
    TReportAuditHooks ReportAuditHooks();
    // How a download is kept: data/, then through the archive sender (data/ only without one).
    TDownloadKeeping DownloadKeeping();
    // Where the calibration window keeps its certificates and how it records them.
    TCertificateHooks CertificateHooks();
    void ShowArchiveWaiting(int total, int audit, const QHash<QString, int> &bySerial);
    void ReportFirstImport(const TFirstImportResult &result);
    void ShowArchiveNotice(const QString &text);
    // Save, export, picture, print, preview and report: enabled while a data set is shown.
    void UpdateDataActions();

    // ---- IKV615LinkView
    int ShowMessageHint(const QString &text, bool showCancel) override;
    bool ConfirmIrreversible(const QString &text) override;
    void ShowHintWindow(const QString &text) override;
    void ShowProgressWindow(const QString &text, int position) override;
    void CloseHintWindow() override;
    void ShowBusyCursor() override;
    void RestoreCursor() override;
    void ProcessPendingEvents() override;
    void PortOpened(const QString &portName) override;
    void PortClosed() override;
    void UpdateActions(bool connected, bool connEnabled) override;
    void SetActionsSuspended(bool suspended) override;
    std::optional<QString> SelectPort(const QStringList &names) override;
    void AddDownloadedDataSet(const TAnalyRec &data) override;

    // The port dialog, made on first need and kept until the program ends.
    TSelectPortFrm *SelectPortFrm() const;
    // The device setup dialog while it is open, the fast calibration window while it is; else
    // nothing.
    TDeviceSetupFrm *SetupFrm() const;
    TfastOffsetFrm *FastOffsetFrm() const;

signals:
    // A data set reached the data view (downloads).
    void DataSetHandedOver(const TAnalyRec &data);

public slots:
    // The device setup dialog, modal, while a logger is connected.
    void actSetupExecute();
    // The fast calibration window, not modal: made when missing, else brought to the front.
    void actFastOffSetExecute();
    void actHelpExecute();
    void actQuitExecute();
    void mClass_tyleClick(QAction *sender);

protected:
    void showEvent(QShowEvent *event) override;   // FormShow
    void closeEvent(QCloseEvent *event) override; // FormCloseQuery
    bool event(QEvent *event) override;

private:
    bool FormCreate(const QString &appDir);
    void SetBarLook(int code);
    void FormDestroy();
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    static QIcon ReportIcon();
    QAction *NewAction(const char *name, int image, const QString &designedCaption);
    QAction *NewMenuEntry(const char *name, QAction *action);
    void SetActionEnabled(QAction *action, bool enabled);
    int LangCode() const;
    // The language the windows made here speak: the settings' code and the process's table.
    TLanguage Language() const;
    QString WindowCaption() const;
    // The application-wide busy cursor, one level deep; also the shared notice's cursor hooks.
    static void BusyCursorOn();
    static void BusyCursorOff();
    // Downloads that are in no file (keeping off, or keeping failed), asked about before they
    // would go (see ResolveUnsavedDownloads).
    bool ResolveUnsaved(bool *asked = nullptr);
    void actAutoKeepToggled(bool on);
    // The client area as tabs, the data view's first (moved into it when it exists); made once.
    void EnsureClientTabs();
    // Download on plug-in (uMainPlugIn.cpp).
    void StartPlugInReader();
    void actPlugInReadToggled(bool on);
    void PlugInReadEnded(const TPlugInRead &read, bool ok);
    void ShowPlugInWaiting(int count);
    bool PlugInWindowBusy() const;
    QString FPlugInLine; // the status line's text without the ports waiting
    // Delete: downloads not saved yet are offered to be saved, the logger's information is read
    // again, then its records are checked against the archive (uDeleteCheck.h) before the delete
    // is asked about.
    void DeleteExecute();
    void StartDeleteCheck();
    void DeleteInfoRead();
    void DeleteChecked(const QString &serial, const TDeleteCheck &check);

    bool FStartFailed = false;
    bool FFormCreated = false;
    bool FSuspended = false;
    bool FFirstPaintDone = false;
    bool FDeleteInfoWanted = false;    // Delete waits for the information it asked for
    QString FDeleteCheckWanted;        // and then for the archive's check of this serial
    bool FDeleteAfterDownload = false; // Download first: Delete again once the download is archived
    // The last download of this connection that was kept: its file, logger and records, and
    // whether the archive took it. With the count read again unchanged, it shows the records are
    // archived where the archive's own rule cannot (a full logger). Forgotten when the port closes.
    struct
    {
        QString Path, Serial;
        int Records = -1;
        bool Archived = false;
    } FDeleteDownload;
    int FAppliedStyle = 0;
    QHash<QAction *, bool> FEnabled; // what the connection state wants; suspension overrides it
    QPointer<TSelectPortFrm> FSelectPortFrm;
    QPointer<TDeviceSetupFrm> FSetupFrm;
    QPointer<TfastOffsetFrm> FFastOffsetFrm;
};

// The main window; empty while it does not exist.
extern TMainFrm *MainFrm;
// The standard parameters of the fast calibration; created and freed by the main window.
extern TStdParaObj *StdParaObj;

// The program: data module, main window, message loop. Returns the exit code.
int RunKV615Program(const QString &argv0);
