// One kv615ctl command against a logger: the link's connect path (handshake, information), then
// the command's own request, all judged by the same scheduler the window uses. The terminal is
// the link's view: messages go to standard error, and so does a download's progress: one line
// rewritten in place on a terminal, else a line now and then. The command line asks for the
// setup requests itself and hears their answers for its whole run.
#pragma once

#include "uArchiveQueue.h"
#include "uExportWriters.h"
#include "uKV615Link.h"
#include "uLoggerAudit.h"
#include "uLoggerReadRetry.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

struct TCtlOptions
{
    QString Command;
    QString Port;
    bool Json = false;
    bool WaitSilence = false; // every answer ends with 800 ms of silence
    // download
    QString Out, Csv, Txt;
    TArchiveTarget Archive; // where the kept download goes
    int HeaderLangCode = 2052;
    TExportOptions ExportOptions;
    int LangCode = 2052; // of the messages
    // write-setup, as validated
    QString Name, Interval, Delay, THigh, TLow, RhHigh, RhLow;
    bool Loop = false;
    int Start = 0;
    // delete: even when records are not in the archive, or the archive cannot be reached
    bool Force = false;
    // write-offsets, as validated
    bool Factory = false;
    double OffT = 0, OffRH = 0, OffP = 0;
};

class TCtlSession : public QObject, public TQuietLinkView
{
    Q_OBJECT
public:
    explicit TCtlSession(const TCtlOptions &options, QObject *parent = nullptr);

    // Opens the port (its handshake follows); the event loop ends with the exit status.
    void Start();

    int ShowMessageHint(const QString &text, bool showCancel) override;
    void ShowHintWindow(const QString &text) override;
    void ShowProgressWindow(const QString &text, int position) override;
    void CloseHintWindow() override;
    void AddDownloadedDataSet(const TAnalyRec &data) override;

private:
    void OnCommandFinished(int cmdType, bool ok);
    void OnRequestAbandoned(int cmdType, const QString &reason);
    void OnDeviceLost();
    void StartOwnCommand();
    // delete: whether the logger's records (its information read just now) may go; prints why not.
    bool MayDelete();
    bool SaveDownload(const TAnalyRec &data);
    void Finish(int code);
    void EndProgressLine();
    // download: a failed request may still be tried once more from the handshake.
    bool ReadMayStartOver() const;
    // Prints what the link said while the read might still start over.
    void SayHeld();
    void ShowProgress(const QString &text);
    int LangCode() const;

    TCtlOptions m_opt;
    TKV615Link m_link;
    TLoggerReadRetry m_retry;
    QStringList m_held;       // the link's messages while the read may start over
    bool m_connected = false; // the connect path is through: the command's own request is next
    bool m_done = false;
    int m_ownType = -1;
    int m_saveStatus = 0;
    // Says what became of a change's entry; one that is not in the trail fails the run.
    void ChangeWritten(TAuditOutcome outcome, const QString &why);
    TChangeRecorder m_recorder; // the changes the link makes, into the audit trail
    // write-offsets reads the offsets first, so that the audit knows them before.
    bool m_offsetsRead = false;
    int m_archiveStatus = 0; // 5 when the kept download could be neither archived nor queued
    bool m_withheld = false; // the command's change was not sent: nothing could record it
    bool m_stderrIsTty = false;
    bool m_progressLine = false;
    QElapsedTimer m_lastProgress; // without a terminal: when the last progress line was written
};
