// The Audit trail view: the entries of the archive's audit trail, narrowed by logger, action and
// time, written out as CSV, and the chain walked on request. The database work runs on the
// archive client's thread; the view asks and shows the answers.
#pragma once

#include "uArchiveWorker.h"
#include "uElidedLabel.h"
#include "uLangIniObj.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class QComboBox;
class QDateTimeEdit;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QTimer;

// Columns of the table.
enum TAuditColumn
{
    AuditColNumber,
    AuditColTime,
    AuditColComputer,
    AuditColAccount,
    AuditColVersion,
    AuditColSerial,
    AuditColAction,
    AuditColDetails,
    AuditColumnCount
};

// The quick ranges of the range box, back from now; Custom is whatever the editors hold.
enum class TAuditRange
{
    All,
    LastDay,
    LastWeek,
    LastMonth,
    LastYear,
    Custom
};

class TAuditViewFrm : public QWidget
{
    Q_OBJECT
public:
    TAuditViewFrm(const TLanguage &language, const QString &archiveName, QWidget *parent = nullptr);
    ~TAuditViewFrm() override;

    const TLanguage &Language() const { return FLanguage; }

    QComboBox *cmbSerial = nullptr; // editable: a serial typed or chosen; empty takes every logger
    QComboBox *cmbAction = nullptr; // item data: the stored name; empty takes every action
    QComboBox *cmbRange = nullptr;
    QDateTimeEdit *edtFrom = nullptr; // local time
    QDateTimeEdit *edtTo = nullptr;
    QPushButton *btnRefresh = nullptr;
    QPushButton *btnVerify = nullptr;
    QPushButton *btnExport = nullptr;
    QTableView *EntryTable = nullptr;
    QStandardItemModel *EntryModel = nullptr;
    TElidedLabel *lblStatus = nullptr;
    TElidedLabel *lblVerify = nullptr;

    // Reads the entries the filters take (choosing and typing wait a moment first, so that a run
    // of changes makes one request).
    void Refresh();
    // Walks the whole chain; lblVerify says what it found.
    void Verify();
    // Selects the entry of this number in the table and scrolls to it; false when it is not shown.
    bool SelectEntry(qint64 number);
    // Asks for a file name and writes the entries shown; false when nothing was written.
    bool ExportCsv();
    // Writes the entries shown to a new file; error says why not.
    bool ExportCsvTo(const QString &path, QString *error = nullptr);

    // The filter the controls hold now.
    TAuditFilter Filter() const;
    void SetSerial(const QString &serial);
    void SetAction(const QString &storedName); // empty: every action
    void SetQuickRange(TAuditRange range);
    // Local times, whole minutes; the range box says Custom.
    void SetRange(const QDateTime &from, const QDateTime &to);

    // The entries shown, in the order of the table.
    const QList<TAuditEntry> &Entries() const { return FEntries; }
    bool Busy() const { return FPending > 0; }
    QString ErrorText() const { return FError; }

Q_SIGNALS:
    void entriesShown();
    void verified(const TAuditVerifyResult &result);
    void failedShown(const QString &error);

private:
    void BuildControls();
    void BuildFilterBoxes(QHBoxLayout *bar);
    void BuildRangeControls(QHBoxLayout *bar);
    void BuildBarButtons(QHBoxLayout *bar);
    void BuildEntryTable();
    void BuildStatusLine(QHBoxLayout *bottom);
    void ConnectControls();
    void ApplyTexts();
    void ScheduleRead();
    void RangeBoxChanged(int index);
    void EditorsChanged();
    void ShowEntries(const QList<TAuditEntry> &entries);
    void ShowFailure(const QString &error);
    void ShowVerifyFailure(const QString &error);
    void ShowVerified(const TAuditVerifyResult &result);
    void BusyChanged(int delta);
    void SetStatus(TElidedLabel *label, const QString &text, bool bad, const QString &detail = QString());

    TLanguage FLanguage;
    std::unique_ptr<TArchiveClient> FClient;
    QList<TAuditEntry> FEntries;
    QTimer *FReadTimer = nullptr;
    int FReadRequest = 0;
    int FVerifyRequest = 0;
    int FPending = 0;
    bool FSettingRange = false;
    QString FError;
    QString FStatusText; // what the status line says when the database is not working
    QString FStatusDetail;
    // The verify line speaks of the rows beside it: once it says anything, each new reading of
    // the rows walks the chain again, and a broken entry that is shown is chosen in the table.
    bool FVerifyShown = false;
    qint64 FBrokenAt = 0;
};
