// The data view: the tree of every data set loaded since the frame was made, the table of the
// shown samples and the chart with its statistics, titles and cursor readout.
#pragma once

#include "uBusyCursor.h"
#include "uChartLook.h"
#include "uDataRules.h"
#include "uDownloadRecord.h"
#include "uKV615Types.h"
#include "uLangIniObj.h"
#include "uReportData.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTreeWidgetItem>
#include <QWidget>

#include <functional>

class QCheckBox;
class QCPAxisTicker;
class QCPGraph;
class QCPItemStraightLine;
class QCPLayer;
class QCPTextElement;
class QCustomPlot;
class QLabel;
class QSplitter;
class QTableView;
class QToolButton;
class QTreeWidget;
class TExcursionPanel;
class TLimitLines;
class TFilterFrm;
class TPubShareInfo;
class TSubtitleElement;

// The sample table as a model over the shown samples: cells are formatted when a view asks for
// them, so a data set of 65535 samples costs an index list, not half a million strings. Model
// row r is row r + 1 of the table (row 0 of the table is the header, shown as the header here);
// the last model row is the table's final empty row.
class TSampleTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TSampleTableModel(QObject *parent = nullptr);

    void SetHeader(const QStringList &header);
    void SetSamples(const TShownSamples &shown);
    void Clear();
    // The table as shown and exported, row 0 being the header.
    const TSampleTable &Table() const { return FTable; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    TSampleTable FTable;
};

// Tree levels: the root "Log Files", a logger, a data set.
enum TTreeLevel
{
    RootLevel = 0,
    LoggerLevel = 1,
    DataSetLevel = 2
};

// A data-set node owns its record: deleting the node frees it.
class TDataSetNode : public QTreeWidgetItem
{
public:
    TDataSetNode(const QString &name, int langCode);
    TAnalyRec Record;
    // The download record and how the history file compared with it when opened. A data set
    // straight from a logger carries the logger's record (no hash yet) and is not verified.
    TVerificationResult Verification;
    // Came from a logger (not from a file).
    bool Downloaded = false;
    // The history file that holds this data set: kept, saved or opened from; empty while the data
    // set lives only in memory.
    QString FilePath;
    bool OnDisk() const { return !Downloaded || !FilePath.isEmpty(); }
    // Set for an archive range: the logger and the downloads its report draws on (their
    // verification and limits). A download or a history file has none.
    std::optional<TReportRange> ReportRange;
    // Shows where the data set is kept (tool tip) and marks a download that is not (italic).
    void SetFilePath(const QString &path);
    // The language of the frame the node belongs to, for the messages about it.
    int LangCode() const { return FLangCode; }

private:
    int FLangCode; // of the tool tip
};

// The last node, in index order over the whole tree, whose text equals `text` exactly; null when
// there is none.
QTreeWidgetItem *FindTreeNode(QTreeWidget *tree, const QString &text);

// The chart's options and the limits the user entered for loggers whose download record gives
// none. Whoever opens the data view keeps them (the main window in its settings), hands them in
// and hears the user's changes; a view handed none starts with the defaults, keeps its option
// changes to itself and keeps no entered limits.
struct TChartSettings
{
    bool ShowLimitLines = true;
    double ActivationEnergy = DefaultActivationEnergy; // kJ/mol, of the mean kinetic temperature
    // "High,Low" of a channel ("T" or "RH") for a logger key (LimitsKey); empty text when none.
    std::function<QString(const QString &channel, const QString &loggerKey)> UserLimits;
    // The user switched the limit lines or changed the activation energy on the view.
    std::function<void(bool showLimitLines, double activationEnergy)> OptionsChanged;
    // The user entered limits for a logger (empty text: none for that channel).
    std::function<void(const QString &channel, const QString &loggerKey, const QString &value)> UserLimitsEntered;
};

// The chart's settings as a settings object keeps them: read from it when asked, the user's
// changes written back into it. None: the defaults, kept nowhere.
TChartSettings ChartSettingsKeptIn(TPubShareInfo *settings);

class TDataChartFrm : public QWidget
{
    Q_OBJECT
public:
    explicit TDataChartFrm(const TLanguage &language, QWidget *parent = nullptr);
    ~TDataChartFrm() override;

    // The language the frame was made in: its texts and those of the dialogs it opens.
    const TLanguage &Language() const { return FLanguage; }
    // The busy cursor of the window that shows this view, for the work done on it.
    const TBusyCursor &BusyCursor() const { return FBusyCursor; }
    void SetBusyCursor(TBusyCursor cursor) { FBusyCursor = std::move(cursor); }

    // Layout.
    QSplitter *cxSplitter1 = nullptr;
    QWidget *pnl1 = nullptr;
    QTreeWidget *tv1 = nullptr;
    QTableView *StringGrid1 = nullptr;
    TSampleTableModel *GridModel = nullptr;
    QWidget *pnl2 = nullptr;
    QTreeWidgetItem *RootNode = nullptr;

    // Chart toolbar and chart.
    QWidget *Panel1 = nullptr;
    QToolButton *btnOrg = nullptr;
    QToolButton *btnRefesh = nullptr;
    QToolButton *btnClose = nullptr;
    QWidget *Panel2 = nullptr;
    QCheckBox *chkC = nullptr, *chkRh = nullptr, *chkPha = nullptr, *chkDp = nullptr, *ChkF = nullptr;
    QLabel *lblC = nullptr, *lblRh = nullptr, *lblPha = nullptr, *lblDp = nullptr, *lblF = nullptr;
    QCheckBox *chkSelAll = nullptr;
    QCustomPlot *Chart1 = nullptr;
    QCPGraph *Series1 = nullptr; // °C
    QCPGraph *Series2 = nullptr; // %RH
    QCPGraph *Series3 = nullptr; // dew point
    QCPGraph *Series4 = nullptr; // hPa, right axis
    QCPGraph *Series5 = nullptr; // °F
    QCPTextElement *ChartTitle = nullptr;
    TSubtitleElement *ChartSubTitle = nullptr;
    QCPItemStraightLine *CursorTool = nullptr;
    QLabel *TipLabel = nullptr;

    // State of the view.
    QString CurrentName;
    TDataSetNode *CurrentNode = nullptr;
    bool FilterActive = false;
    double FilterStart = 0;
    double FilterEnd = 0;
    double ShownStart = 0;
    double ShownEnd = 0;
    // The shown samples with SampleTimes and the five tenths lists (all of one length).
    TShownSamples Shown;
    // Why the last fill stopped early; empty when it was complete.
    QString LastFillError;
    // The shown row the cursor is on; -1 before the first snap.
    int CursorIndex = -1;
    // Last texts of the readout, as written to the status bar.
    QString DateHintText = QStringLiteral("0000-00-00 00:00:00");
    QString DataHintText = QStringLiteral("0.0");

    void ShowListPanel(int tag);
    // Adds a data set under its logger and shows it. An empty name names it after the logger and
    // the current time. False when the samples could not all be shown (see LastFillError); the
    // data set is added and shown as far as it goes either way.
    bool AddDataSet(const TAnalyRec &record, const QString &name = QString());
    // Rebuilds the table rows, chart points and shown lists from a data set; false when it
    // stopped early (the rows and points before the faulty sample stay).
    bool FillDataSet(const TAnalyRec &record);
    bool IsNameLoaded(const QString &text) const;
    bool FindSampleInMinute(double time, TAnalyValueRec *out = nullptr) const;
    void ApplyQuery();
    void tv1DblClick();
    void ClearView();

    void ComputeStatistics(TAnalyRec &record);
    void ShowTitles(const TAnalyRec &record);
    void UndoAllZoom();
    void ResetAxes();
    // Readout for point p of the °C series: status texts, floating label.
    void CursorSnapChange(int p); // p: a shown row
    // Moves the cursor line to the point nearest to a pixel column and snaps the readout to it.
    void MoveCursorTo(double pixelX);

    // The record of the data set shown; null when none is.
    TAnalyRec *CurrentRecord() const;
    // Downloaded data sets that are in no file yet, in tree order.
    QList<TDataSetNode *> UnsavedDownloads() const;
    QString TitleText() const;
    QString SubtitleText() const;
    // Where the title's statistics lines are drawn, in chart coordinates.
    QRect SubtitleRect() const;
    // Number of data rows as the grid counts them: header, samples, final empty row.
    int GridRowCount() const;
    // ---- Excursions, limit lines and the mean kinetic temperature of the shown samples.
    TExcursionPanel *ExcursionPanel = nullptr;
    // Attaches a verification result to the shown data set, marks its tree icon and refreshes
    // the summary.
    void SetCurrentVerification(const TVerificationResult &verification);
    // Marks the current data set as an archive range (its report, limits and summary follow).
    void SetCurrentRange(const TReportRange &range);
    // Limits of the shown data set: its record's, or those the user entered for its logger.
    TReportLimits CurrentLimits() const;
    // Where the user's limits for the current data set are remembered.
    QString CurrentLimitsKey() const;
    // The report figures of the shown data set (empty record when none is shown).
    TReportFigures CurrentFigures() const;
    // Recomputes the summary and the limit lines for the shown samples.
    void UpdateExcursionSummary();
    // The options and the user's limits the view works with; the summary and the lines follow.
    void SetChartSettings(const TChartSettings &settings);
    // Dashed lines at the limits on the chart, switched by the summary's check box.
    void SetLimitLinesVisible(bool visible);
    bool LimitLinesVisible() const;

    // The chart's axis captions as drawn (left stack, right stack), for the current language.
    static void AxisCaptions(int langCode, QStringList &left, QStringList &right);

Q_SIGNALS:
    // The cursor readout for the main window's status bar (stadateHint, StaDataHint).
    void cursorReadout(const QString &dateText, const QString &dataText);
    // btnClose: the main window runs CloseDataView.
    void closeRequested();
    // A data set was added and is shown: the main window's file actions have something to work on.
    void dataSetAdded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildTree();
    void BuildGrid();
    void BuildChart();
    void BuildToolbar();
    void ApplyLanguageTexts();
    void SeriesCheckChanged(QCheckBox *box);
    void chkSelAllClick();
    // chkSelAll ticked exactly when every curve the shown logger measures is shown.
    void UpdateSelectAll();
    // Which channels are offered and which curves show, for the kind of the data set filled.
    void SetVisibilityFromKind(int kind);
    void RescaleBottomAxis();
    QCPGraph *SeriesOf(QCheckBox *box) const;
    QCheckBox *CheckBoxOf(int tag) const;
    void ChartZoomed();

    void BuildExcursionPanel();
    TLanguage FLanguage;
    TBusyCursor FBusyCursor;
    TChartSettings FChartSettings;
    TLimitLines *FLimitLines = nullptr;
    QCPLayer *FCursorLayer = nullptr;
    TChartDecor *FDecor = nullptr;
    TIndexTimeTicker *FTimeTicker = nullptr; // owned by the bottom axis through a shared pointer
    TGapMarks *FGapMarks = nullptr;
    // Where the shown samples sit on the bottom axis and where their curves break.
    TCurveKeys FCurveKeys;
    QString FTitleText;
    QString FSubtitleText;
};

// ---- Operations of the main window on its data view

// Creates the frame inside `host` in the language, with the chart's settings, when `frame` is null
// (a QMainWindow gets it as its central widget; another widget in its layout), then shows the tree
// (tag 0) or the table (tag 1).
void ShowDataView(QWidget *host, TDataChartFrm *&frame, int tag, const TLanguage &language,
                  const TChartSettings &settings = {});
// Asks first; only on OK is the frame destroyed with all its data sets and `frame` cleared.
// Returns true when it was closed.
bool CloseDataView(TDataChartFrm *&frame);
// Repaints the chart when the frame exists and lets pending events run.
void RefreshChart(TDataChartFrm *frame);
// The chart's name for screen readers, by language code.
QString ChartName(int langCode);
// The text of the tree's root node, by language code.
QString RootNodeText(int langCode);
// The status bar's cursor values, each with its unit, hidden curves (empty texts) left out.
QString JoinReadout(const QStringList &values);
// The question CloseDataView asks, by language code.
QString CloseDataViewQuestion(int langCode);

// The query action: shows the table, offers the shown data set's span (or the last day), and on
// OK narrows the view to the chosen span; any other answer turns the filter off. `runDialog`
// shows the dialog and returns its result (QDialog::Accepted for OK); empty means exec().
void actQueryExecute(QWidget *host, TDataChartFrm *&frame, const TLanguage &language,
                     const std::function<int(TFilterFrm &)> &runDialog = {});
