// The Archive view: the loggers the site archive holds, and one or several of them over a time
// range on one chart (one colour a logger, a line style a channel). The database work runs on the
// archive client's thread; the view only asks and shows the answers. One logger's range opens as
// a data set of the data view, where the table, statistics, excursions, MKT, export and report are.
#pragma once

#include "uArchiveCurve.h"
#include "uArchiveWorker.h"
#include "uConflictList.h"
#include "uElidedLabel.h"
#include "uKV615Types.h"
#include "uLangIniObj.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QCPGraph;
class QCustomPlot;
class QDateTimeEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;
class QTimer;

// The quick ranges, in the order of the range box; Custom is whatever the editors hold.
enum class TArchiveRange
{
    LastDay,
    LastWeek,
    LastMonth,
    LastYear,
    All,
    Custom
};

// Columns of the logger list.
enum TArchiveColumn
{
    ColName,
    ColSerial,
    ColKind,
    ColSamples,
    ColFirst,
    ColLast,
    ColLastDownload,
    ColConflicts,
    ColWaiting,
    ColumnCount
};

class TArchiveViewFrm : public QWidget
{
    Q_OBJECT
public:
    TArchiveViewFrm(const TLanguage &language, const QString &archiveName, QWidget *parent = nullptr);
    ~TArchiveViewFrm() override;

    const TLanguage &Language() const { return FLanguage; }
    TArchiveClient *Client() const { return FClient.get(); }

    QLineEdit *edtFilter = nullptr;
    QTableView *LoggerTable = nullptr;
    QStandardItemModel *LoggerModel = nullptr;
    QSortFilterProxyModel *LoggerProxy = nullptr;
    QComboBox *cmbRange = nullptr;
    QDateTimeEdit *edtFrom = nullptr;
    QDateTimeEdit *edtTo = nullptr;
    QPushButton *btnRefresh = nullptr;
    QPushButton *btnOpenRange = nullptr;
    QCheckBox *chkC = nullptr, *chkRh = nullptr, *chkPha = nullptr;
    QCustomPlot *Chart = nullptr;
    TElidedLabel *lblStatus = nullptr;

    // Asks for the list of loggers again.
    void Refresh();
    // Chooses the loggers of these serials in the list (the chart follows).
    void SelectSerials(const QStringList &serials);
    QStringList SelectedSerials() const;
    // Sets the range box and the editors for a quick range (for the chosen loggers, else all).
    void SetQuickRange(TArchiveRange range);
    // The range the editors hold, in sample seconds (1899-12-30 based, the logger's clock).
    int64_t RangeFromSeconds() const;
    int64_t RangeToSeconds() const;
    // Sets the editors to a range of one's own (the range box says Custom).
    void SetRange(int64_t fromSeconds, int64_t toSeconds);
    // The number of downloads waiting for the archive, by serial (the list's last column).
    void SetWaiting(const QHash<QString, int> &waitingBySerial);
    // Shows series on the chart over [fromSeconds, toSeconds] and draws it; what an answer to the
    // view's own request does too.
    void ShowSeries(std::vector<TArchiveSeries> series, int64_t fromSeconds, int64_t toSeconds);
    void ShowSeries(std::shared_ptr<const std::vector<TArchiveSeries>> series, int64_t fromSeconds, int64_t toSeconds);
    // Reads the chosen loggers over the range at once (choosing and editing wait a moment first,
    // so that a run of changes makes one request).
    void ReadSeries();
    // Redraws the curves' points for the chart's visible range and width.
    void UpdateCurves();
    // Asks for the chosen logger's range as a data set (openRangeRequested answers).
    void OpenRange();
    // Asks for a logger's conflicts and opens their list when they come (conflictsShown); clicking
    // a logger's conflict count does it. A list of that logger open already is brought to the front.
    void OpenConflicts(const QString &serial);
    // The list opened last, while it is open.
    TConflictListFrm *ConflictList() const { return FConflictList; }
    // The graph of a logger's channel; null when not drawn.
    QCPGraph *GraphOf(const QString &serial, TArchiveChannel channel) const;
    int GraphCount() const;
    // Samples shown and gaps found over every series on the chart.
    qint64 ShownSamples() const;
    int Gaps() const;
    // True while a request is under way.
    bool Busy() const { return FPending > 0; }
    QString ErrorText() const { return FError; }
    const QList<TArchiveLogger> &Loggers() const { return FLoggers; }
    // The date-time of sample seconds in the editors' form.
    static QDateTime EditorTime(int64_t seconds);
    static int64_t SecondsOfEditor(const QDateTime &time);

Q_SIGNALS:
    // The range of one logger as a data set: the record, its name and the notes its report shows.
    void openRangeRequested(const TAnalyRec &record, const QString &name, const TReportRange &range);
    // An answer arrived and is shown (the list, the chart) or a request failed.
    void listShown();
    void seriesShown();
    void conflictsShown();
    void failedShown(const QString &error);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TShownSeries
    {
        const TArchiveSeries *Series = nullptr; // in FSeries
        qint64 Samples = 0;                     // the samples it shows
        int Kind = 2;
        int SpacingSeconds = 0; // the usual step, which tells a gap
        int Gaps = 0;
        QColor Colour;
    };

    void BuildControls();
    void BuildFilterAndRange(QWidget *top, QHBoxLayout *bar);
    void BuildBarButtons(QWidget *top, QHBoxLayout *bar);
    void BuildLoggerList(QWidget *top);
    void BuildChannelBoxes(QWidget *bottom);
    void ConnectControls();
    void BuildChart();
    void ApplyTexts();
    void FillList(const QList<TArchiveLogger> &loggers);
    void ScheduleRead();
    void SetEditors(int64_t fromSeconds, int64_t toSeconds);
    void RangeBoxChanged(int index);
    void EditorsChanged();
    void RangeRead(const TArchiveRangeAnswer &answer);
    void ConflictsRead(const TArchiveConflictsAnswer &answer);
    void ShowFailure(const QString &error);
    void UpdateAxes();
    // The chart's pixel columns, which decide between samples and slices.
    int ChartColumns() const;
    void BusyChanged(int delta);
    const TArchiveLogger *LoggerOf(const QString &serial) const;
    QString KindName(int kind) const;

    TLanguage FLanguage;
    std::unique_ptr<TArchiveClient> FClient;
    QList<TArchiveLogger> FLoggers;
    QHash<QString, int> FWaiting;
    std::shared_ptr<const std::vector<TArchiveSeries>> FSeries; // as the worker answered
    std::vector<TShownSeries> FShown;
    std::vector<std::pair<QCPGraph *, std::pair<int, TArchiveChannel>>> FGraphs; // graph, (series, channel)
    QTimer *FReadTimer = nullptr;
    int FListRequest = 0;
    int FSeriesRequest = 0;
    int FRangeRequest = 0;
    int FConflictsRequest = 0;
    QPointer<TConflictListFrm> FConflictList;
    int FPending = 0;
    bool FSettingRange = false;
    bool FUpdating = false;
    QString FError;
};
