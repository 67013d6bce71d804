// The serial link to the logger and the command scheduler: one request at a time, its answer
// collected until it is complete and checked or until 800 ms of silence, judged, retried or
// reported, and the follow-ups started.
// No widgets: the main window and kv615ctl show what it does through IKV615LinkView.
#pragma once

#include "uComPortBasic.h"
#include "uKV615Types.h"
#include "uLangFormat.h"
#include "uLangIniObj.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcLink)

// Everything the link does to the screen. The main window implements it with its windows and
// actions, kv615ctl with a terminal, the tests with a recorder. Every call comes on the thread
// that owns the link; none may delete the link.
class IKV615LinkView
{
public:
    virtual ~IKV615LinkView() = default;

    // ---- Messages and the shared notice
    // Modal message: 1 for OK, 2 for Cancel or the close box. A question counts only on 1.
    virtual int ShowMessageHint(const QString &text, bool showCancel) = 0;
    // A question before something that cannot be undone: true only for OK. A window makes Cancel
    // its default, so Enter does not destroy anything.
    virtual bool ConfirmIrreversible(const QString &text) { return ShowMessageHint(text, true) == 1; }
    virtual void ShowHintWindow(const QString &text) = 0;
    virtual void ShowProgressWindow(const QString &text, int position) = 0;
    virtual void CloseHintWindow() = 0;
    // Application-wide busy cursor; does not stack, RestoreCursor removes it.
    virtual void ShowBusyCursor() = 0;
    virtual void RestoreCursor() = 0;
    // Let queued window events run (the window paints the notice before a long step).
    virtual void ProcessPendingEvents() = 0;

    // ---- Connection state
    // The port was opened (the status item shows "Connected" by language code, the caption gets
    // ":" and the port name) or closed (status "DisConn", caption without the port).
    virtual void PortOpened(const QString &portName) = 0;
    virtual void PortClosed() = 0;
    // The actions follow the connection: actConn enabled when connEnabled and not connected,
    // visible when not connected; actDisConn enabled and visible when connected; actSetup,
    // actDownLoad, actDelete, actRestoryFact, actFastOffSet enabled when connected; actExport and
    // actExpBMP always enabled. connEnabled is false for good once the logger was pulled out.
    virtual void UpdateActions(bool connected, bool connEnabled) = 0;
    // The whole action list is suspended while a download runs.
    virtual void SetActionsSuspended(bool suspended) = 0;
    // Several logger ports: the port dialog with these names, nothing selected. Returns nothing
    // when cancelled; the selected name, or empty text when confirmed without a selection.
    virtual std::optional<QString> SelectPort(const QStringList &names) = 0;

    // ---- Data view: a downloaded data set, named by the receiver. The receiver closes the notice.
    virtual void AddDownloadedDataSet(const TAnalyRec &data) = 0;
};

// A view with nothing to show: messages are answered with OK, no port is chosen, a downloaded
// data set is dropped. Views without windows (kv615ctl's terminal, one
// logger's line of its download-all, a benchmark) override only what they show.
class TQuietLinkView : public IKV615LinkView
{
public:
    int ShowMessageHint(const QString &, bool) override { return 1; }
    void ShowHintWindow(const QString &) override {}
    void ShowProgressWindow(const QString &, int) override {}
    void CloseHintWindow() override {}
    void ShowBusyCursor() override {}
    void RestoreCursor() override {}
    void ProcessPendingEvents() override {}
    void PortOpened(const QString &) override {}
    void PortClosed() override {}
    void UpdateActions(bool, bool) override {}
    void SetActionsSuspended(bool) override {}
    std::optional<QString> SelectPort(const QStringList &) override { return std::nullopt; }
    void AddDownloadedDataSet(const TAnalyRec &) override {}
};

// A change the logger acknowledged: the request (Kv615CmdType), the logger's serial and what
// changed, as plain values (before and after where the link knows them). Never a password.
struct TLoggerChange
{
    int CmdType = 0;
    QString Serial;
    QJsonObject Details;
};

// What the link is busy with beyond the request under way.
enum class TLinkJob
{
    None,
    ProductionChain, // the production set-up chain (tmr2 to tmr7) runs
    Download,        // a download asked for by actDownLoadExecute: the actions are suspended
};

// The link and scheduler. The main window owns one and wires its actions and dialogs to the
// Do* senders and act*Execute operations; the members carry the names the windows know.
class TKV615Link : public QObject
{
    Q_OBJECT
public:
    // language: the language of the link's messages (its code, for the texts written in code, and
    // the language table); see SetLanguage.
    explicit TKV615Link(IKV615LinkView *view, const TLanguage &language = {}, QObject *parent = nullptr);
    ~TKV615Link() override;

    TComPortCmd ComCmd;
    QSerialPort ComPort1; // 115200 8N1, no flow control, DTR and RTS off

    QTimer tmr1;                               // 800 ms single shot: end of an answer
    QTimer tmrAnswerDeadline;                  // single shot per request: AnswerDeadline, then the announced length
    QTimer tmr2, tmr3, tmr4, tmr5, tmr6, tmr7; // 1000 ms: the production set-up chain
    QTimer tmrPresence;                        // 1000 ms while the port is open: is it still there
    QTimer tmrReplug;                          // 1000 ms after a removal: is a logger port back

    QByteArray RecvBuf; // bytes received since the last request was sent
    int RecvTotal = 0;  // bytes received for the current download
    int RetryCount = 0; // +1 per request sent; reset when a failure is reported or on a port error
    QString PortName;

    // The presence rule; the window's is PortPresent of uCP210xFunc. kv615ctl uses "the path
    // exists" for its explicit --port; tests pull a fake port out by changing it.
    std::function<bool(const QString &portName)> PresenceTest;
    // After a removal, connecting is enabled again once this finds a logger port (any port the
    // connect action would offer); tests replace it.
    std::function<bool()> LoggerPortListed;
    // How long after a request its answer may still be coming in until its header tells its length
    // (Kv615Answer::DeadlineMs); the fault tests shorten the download's 77 s. Once the header is
    // in, the deadline is Kv615Answer::AnnouncedDeadlineMs of the length it announces, counted
    // from the request.
    std::function<int(int cmdType)> AnswerDeadline = Kv615Answer::DeadlineMs;
    // Milliseconds on a steady clock, for the deadline; tests drive it by hand and call
    // tmrAnswerDeadlineTimer, which judges only once the clock has reached the deadline.
    std::function<qint64()> Clock;

    // Called with every change a logger acknowledged (settings, offsets, delete, factory restore,
    // password, clock), before the success is shown and CommandFinished is emitted: the window
    // and kv615ctl record it in the audit trail here, so nothing is reported done unrecorded.
    // False: it could not be recorded, and no success is shown (CommandFinished still says the
    // logger took it). An offset write is handed over once its read-back ended (see OffsetsReadBack).
    std::function<bool(const TLoggerChange &change)> ChangeAcknowledged;
    // Called just before such a request is written (and again before each resend), with the
    // details its acknowledgement will carry. The logger may take a change and the program end
    // before the answer is read: the window and kv615ctl keep an intent of the entry here first,
    // so that such a change still reaches the trail, as one whose outcome is unknown. False: the
    // request is not sent (its Do* returns false, having said nothing).
    std::function<bool(const TLoggerChange &change)> ChangeAboutToBeSent;

    // Tests: use this port instead of ComPort1. Opening and closing it only flip a flag; the
    // test feeds answers with ComPort1RxChar and raises errors with ComPort1Exception/DeviceRemoved.
    void SetTestPort(IKV615Port *port);

    // ---- Configuration
    // The language of the messages; the window sets it when its language changes. The table must
    // outlive the link or be replaced here first.
    void SetLanguage(const TLanguage &language) { m_language = language; }
    int LangCode() const { return m_language.Code; }
    // A complete, checked answer is handled at its last byte (sys.ini EarlyAnswer, on by default);
    // false: every answer ends with 800 ms of silence only (kv615ctl --wait-silence).
    void SetEarlyAnswer(bool on) { m_earlyAnswer = on; }
    bool EarlyAnswer() const { return m_earlyAnswer; }
    // After a restore-factory acknowledgement outside FactoryMode the window connects again;
    // kv615ctl ends instead.
    void SetReconnectAfterRestore(bool on) { m_reconnectAfterRestore = on; }
    bool ReconnectAfterRestore() const { return m_reconnectAfterRestore; }
    // Good answers are said with a message (off while the production chain runs).
    void SetShowResult(bool show) { m_showResult = show; }
    bool ShowResult() const { return m_showResult; }
    // The factory edition: a restore-factory acknowledgement keeps the port and the setup dialog.
    void SetFactoryMode(bool on) { m_factoryMode = on; }
    bool FactoryMode() const { return m_factoryMode; }
    // Whoever asks for the clock, settings and password requests is there to hear their answers
    // (the setup dialog while it is open, kv615ctl for its whole run). Their answers are judged
    // only then: one arriving after the dialog closed is dropped unannounced, as nobody is left
    // to tell. The production chain needs it too.
    void SetSetupSession(bool open) { m_setupSession = open; }
    bool SetupSession() const { return m_setupSession; }

    // ---- State
    // The handshake was answered; false again after a disconnect, a restore or a removal.
    bool DevConnected() const { return m_devConnected; }
    // Some answer was judged since the last clock request was sent (false until the first one).
    bool ReplyDone() const { return m_replyDone; }
    // The last answer judged was good; the production chain waits for it between its steps.
    bool LastCmdOk() const { return m_lastCmdOk; }
    // The setup dialog opens ready for requests, even if a clock answer never came.
    void ClearReplyWait() { m_replyDone = true; }
    // The logger's kind (Kv615 DevType): from its last good information answer; 2 (temperature,
    // humidity and pressure) until one came.
    int LoggerKind() const { return m_loggerKind; }
    TLinkJob Job() const { return m_job; }
    // The offsets of the kind last written (temperature, humidity, pressure) as the logger
    // reported them when they were read back after its acknowledgement; nothing when that
    // read-back did not come, or no offset write was acknowledged since the link was made. Set
    // before CommandFinished of the write.
    std::optional<std::array<double, 3>> OffsetsReadBack() const { return m_offsetsReadBack; }

    // ---- Link
    bool OpenPort();
    bool PortPresent() const;
    bool IsPortOpen() const;
    void ClosePort();
    // Starts again from the handshake on the same port, as a connect does (the port opened again
    // when it was closed), with no retries used: how a read of a plugged-in logger tries once more
    // after a lost answer. False when the handshake did not go out.
    bool StartOver();
    // Ends the link's work for good: the answer awaited is judged no more (no resend, no message
    // follows) and the port is closed.
    void Stop();
    void ShowHotPlugError();
    void SetConnected(bool connected);
    void UpdateActions();
    bool ConnEnabled() const { return m_connEnabled; }
    void ComPort1RxChar(const QByteArray &bytes);
    // A port error other than removal: the request under way is dropped without a message.
    void ComPort1Exception(const QString &reason = QString());
    // The logger went away (ResourceError or the presence check): close the port, and while
    // connected show the removal message once and disable connecting for good.
    void DeviceRemoved();

    // ---- Actions
    void actConnExecute();
    void actDisConnExecute();
    void actDownLoadExecute();
    void actDeleteExecute();
    void actRestoryFactExecute();

    // ---- Senders: true when a request was written. Each first passes MaySend for its kind.
    bool DoHandshake();
    bool DoReadInfo();
    bool DoSyncTime();
    bool DoWriteSetup(const QString &userName, const QString &logInterval, bool recModel, int startModel,
                      const QString &delay, const QString &ch1High, const QString &ch1Low, const QString &ch2High,
                      const QString &ch2Low);
    bool DoReadCurrent();
    // An offset write: t, rh and p as typed (KeepOffset for a blank channel). Once acknowledged,
    // the offsets are read back (a current-values request, without CurrentRead), and only then is
    // the change handed to ChangeAcknowledged and CommandFinished(kind, true) emitted, whether the
    // read-back came or not (OffsetsReadBack tells).
    bool DoWriteUserOffset(double t, double rh, double p);
    bool DoWriteFactoryOffset(double t, double rh, double p);
    bool DoDeleteRecords();
    bool DoDownload();
    bool DoRestoreFactory();
    bool DoDisconnect();
    // The production set-up chain: restore the factory settings, delete the records, read the
    // information, write the settings under the product model's name, set the clock, read again;
    // each step after the good answer of the one before. writeSettings is that settings step:
    // true when it sent the write. Needs a setup session. owner is the dialog that starts the
    // chain and whose fields writeSettings reads: the chain ends when the owner is destroyed,
    // so a dialog opened later never runs, or lends its session to, the step of one that is gone.
    bool DoFactoryOneKey(QObject *owner, std::function<bool()> writeSettings);

    // Whether a request of this kind may go out now: the logger connected and no clock answer
    // outstanding where the kind needs them, and its port present. A port that is gone is said
    // with the hot-plug message, except where the kind stays silent (see the send rules).
    bool MaySend(int cmdType);

    // ---- Timer handlers (the tests call them directly instead of waiting)
    void tmr1Timer();
    void tmr2Timer();
    void tmr3Timer();
    void tmr4Timer();
    void tmr5Timer();
    void tmr6Timer();
    void tmr7Timer();
    // The request's deadline passed while its answer was still awaited: judged as it stands. Early
    // (the clock has not reached the deadline yet), it only waits for the rest.
    void tmrAnswerDeadlineTimer();

    bool ChainRunning() const { return m_job == TLinkJob::ProductionChain; }
    // Requests written since the link was made (every sender that got past its preconditions).
    quint64 RequestsSent() const { return m_requestsSent; }
    bool DownloadRunning() const { return m_job == TLinkJob::Download; }
    // Answers judged since the link was made (at silence, at their last byte, at the deadline or
    // when too long); tests use it to tell whether an answer was already handled.
    quint64 AnswersJudged() const { return m_answersJudged; }
    // A request was written and its answer has not been judged yet.
    bool AwaitingAnswer() const { return m_awaiting; }
    // Clock() time at which the awaited answer is judged as it stands.
    qint64 AnswerDeadlineAt() const { return m_deadlineAt; }
    // Bytes the download answer under way will have: the length its header announces once it is
    // in, before that from the count of records the logger said it holds.
    qint64 ExpectedDownloadAnswer() const;

    // The language-dependent texts written in code, by language code (empty for other codes).
    static QString HotPlugText(int langCode);
    static QString RemovalText(int langCode);

signals:
    // A request's story ended: its good answer was handled (ok), or CmdFail was reported. Not
    // emitted for a resend. For a download, after the data set was handed over.
    void CommandFinished(int cmdType, bool ok);
    // A port error dropped the request under way (no message shown); reason is the system's.
    void RequestAbandoned(int cmdType, const QString &reason);
    // The logger went away; the port is closed.
    void DeviceLost();
    // A good information answer (ComCmd.Info holds it); before CommandFinished.
    void InfoRead(const TInterrupt &info);
    // A good answer with the current readings and both offset sets; before CommandFinished.
    void CurrentRead(const TInterrupt &info);
    // After a restore-factory acknowledgement outside FactoryMode the logger was let go and its
    // port closed: a setup dialog has nothing left to show; the connect follows.
    void ReleasedAfterRestore();

private:
    // Why an answer is judged now.
    enum class TAnswerEnd
    {
        Silence,  // tmr1: 800 ms without a byte
        Complete, // its last byte made it a complete, checked answer
        Deadline, // still coming in after the longest answer's time
        Overlong, // more bytes than the longest answer of the kind: bad at once
    };
    // What a bad answer leads to.
    enum class TBadAnswer
    {
        Resend,          // sent again while RetryCount < 2, then CmdFail
        Download,        // sent again with the download's own notice; its failure closes the notice
        FailAtOnce,      // CmdFail; RetryCount goes on counting
        FailAtOnceReset, // CmdFail and RetryCount starts again
    };
    // One kind of answer: how it is read, whether it is judged at all, what a good one does and
    // what a bad one leads to.
    struct TAnswerRule
    {
        int CmdType;
        bool (TComPortCmd::*Parse)();
        bool NeedsSetupSession;     // dropped unjudged without a setup session
        void (TKV615Link::*Good)(); // what a good answer does
        TBadAnswer Bad;
        bool (TKV615Link::*Resend)(); // for Resend and Download
        bool CursorAfterBad;          // the cursor is restored after the bad answer's handling
    };
    static const TAnswerRule *AnswerRule(int cmdType);

    void JudgeAnswer(TAnswerEnd end);
    void HandleBadAnswer(const TAnswerRule &rule);
    void HandleBadDownload();
    // What a good answer does, by kind.
    void HandshakeAnswered();
    void InfoAnswered();
    void ClockAnswered();
    void PasswordAnswered();
    void CurrentAnswered();
    void OffsetsAnswered();
    // The read-back after an offset write ended: with the answer in ComCmd.Info, or without one.
    // Hands the change over, says it and ends the write.
    void EndOffsetsReadBack(bool read);
    // A request that ended without a good answer was that read-back: it is ended here.
    bool EndedOffsetsReadBack(int cmdType);
    bool SendOffsets(int cmdType, double t, double rh, double p);
    void DeleteAnswered();
    void DownloadAnswered();
    void RestoreAnswered();
    void SetupAnswered();
    void DisconnectAnswered();
    // Hands a change the logger acknowledged to ChangeAcknowledged.
    // The details of a change (what its audit entry holds), the same before it is sent and
    // once it is acknowledged.
    QJsonObject ChangeDetails(int cmdType) const;
    // False: the change may not be sent; the busy cursor is restored.
    bool Announce(int cmdType);
    void Acknowledged(int cmdType);
    static QJsonObject SentSettings(const QString &userName, const QString &logInterval, bool recModel, int startModel,
                                    const QString &delay, const QString &ch1High, const QString &ch1Low,
                                    const QString &ch2High, const QString &ch2Low);
    // The offsets of the kind as last read; null when none were read since the handshake.
    QJsonValue OffsetsHeld(int cmdType) const;
    // The settings write sent again with what was sent before.
    bool ResendSetup();

    // Once the answer's header is in, its deadline follows the length it announces.
    void FollowAnnouncedLength();
    void StartDeadline(qint64 at);
    // The bytes collected are a complete answer to the pending request; after a resend that
    // followed a partial answer, also one that starts at a later frame head.
    bool CompleteAnswerCollected() const;

    void OnSerialError(QSerialPort::SerialPortError error);
    void OnReadyRead();
    void OnPresenceTick();
    void OnReplugTick();
    // Every request's start: the busy cursor where its kind wants it, an empty receive buffer.
    bool BeginSend(int cmdType);
    void Sent(bool ok);
    void ApplyRetryRule(int cmdType, bool (TKV615Link::*resend)());
    void ReportCmdFail(int cmdType);
    void ReportSuccess(const QString &text);
    void StopChain();
    void EndDownloadScreen();
    // A chain step: true when it sent a request.
    bool StepSent(const std::function<bool()> &step);
    // Runs a chain step (when needsOwner, only while its dialog is there): true when it sent its
    // request and the chain goes on; otherwise the chain has ended.
    bool ChainStep(const std::function<bool()> &step, bool needsOwner);
    // The dialog that started the chain is still there and the setup session open.
    bool ChainOwnerPresent() const { return m_chainOwner && m_setupSession; }
    // The chain is over: its owner and its settings step are let go.
    void ReleaseChainOwner();
    bool ParseAnswer(bool (TComPortCmd::*parser)(), bool skipStaleBytes);

    IKV615LinkView *m_view;
    IKV615Port *m_testPort = nullptr;
    bool m_testPortOpen = false;
    std::unique_ptr<IKV615Port> m_serialAdapter;
    // A text of the language table (empty without one), and one with its placeholder filled; a
    // text that cannot be filled is shown as it is.
    QString Text(QString TLangIniObj::*member) const;
    QString FilledText(QString TLangIniObj::*member, const TFormatArg &arg) const;
    TLanguage m_language;
    bool m_earlyAnswer = true;
    bool m_reconnectAfterRestore = true;
    bool m_showResult = true;
    bool m_unrecorded = false; // the last change acknowledged could not be recorded: no success shown
    bool m_factoryMode = false;
    bool m_setupSession = false;
    bool m_devConnected = false;
    bool m_replyDone = false;
    bool m_lastCmdOk = false;
    int m_loggerKind = 2;
    bool m_connEnabled = true;
    TLinkJob m_job = TLinkJob::None;
    // Re-entry guards: opening reports its own failure; the removal message is modal and the port
    // may report the removal again meanwhile.
    bool m_opening = false;
    bool m_inRemoval = false;
    bool m_resentAfterPartialAnswer = false;
    QElapsedTimer m_errorBurst;
    int m_errorsInBurst = 0;
    quint64 m_requestsSent = 0;
    quint64 m_answersJudged = 0;
    bool m_awaiting = false;
    QElapsedTimer m_clock;
    qint64 m_sentAt = 0;     // Clock() when the awaited request was written
    qint64 m_deadlineAt = 0; // Clock() when its answer is judged as it stands
    bool m_deadlineFromHeader = false;
    int m_downloadKind = 2; // the logger's kind when its download was asked for
    // The last settings write, for its resend and, once acknowledged, the logger's new name.
    std::function<bool()> m_sendSetup;
    QString m_setupName;
    // What the last writes sent, for the audit: the settings, the offsets, the clock.
    QJsonObject m_setupSent;
    QJsonObject m_offsetsSent; // what the logger was asked to hold; null for a blank channel
    QString m_clockSent;
    // The offset write's audit: before as last read when it was sent, after as read back (null
    // until then, and when the read-back did not come).
    QJsonValue m_offsetsBefore, m_offsetsAfter;
    // The offset write whose read-back is awaited (its kind), 0 when none.
    int m_offsetsReadBackOf = 0;
    std::optional<std::array<double, 3>> m_offsetsReadBack;
    // The offsets as the logger's last current-readings answer said; cleared with a new handshake
    // and by an offset write whose read-back did not come.
    bool m_offsetsKnown = false;
    // The production chain's settings step, and the dialog it belongs to.
    std::function<bool()> m_chainWriteSettings;
    QPointer<QObject> m_chainOwner;
    QMetaObject::Connection m_chainOwnerGone;
};
