// The link and scheduler. Notes on how it behaves:
// - Bytes arrive in arbitrary pieces. The receive handler appends them and restarts tmr1; when
//   tmr1 fires after 800 ms of silence, everything collected is the answer to the last request.
// - An answer that is complete and passes every check of its kind (Kv615Answer::IsComplete) is
//   handled at its last byte instead, with tmr1 stopped (EarlyAnswer). Anything short, split or
//   damaged still waits for the silence, so the retry rules see exactly what they saw before.
// - Every request has a deadline: until the answer's header is in, the longest answer of its kind
//   at the wire's pace plus a margin; once the header tells the answer's length, three times that
//   length's wire time plus 2 s (a slow logger keeps its download). A logger that never pauses
//   cannot keep the program waiting: its answer is judged as it stands. More bytes than the
//   longest answer of the kind make a bad answer at once, so the buffer stays within about twice
//   the largest real answer (a resend may find the rest of the earlier answer ahead of its own).
// - How answers are judged, resent or reported is in uLinkAnswers.cpp.
// - QSerialPort repeats ResourceError until the port is closed, so removal closes it first.
#include "uKV615Link.h"

#include "uCP210xFunc.h"
#include "uLangFormat.h"
#include "uLinkRules.h"
#include "uSysFunc.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

// Frames are dumped at debug level: QT_LOGGING_RULES="kv615.link.debug=true".
Q_LOGGING_CATEGORY(lcLink, "kv615.link", QtWarningMsg)

namespace {

// The QSerialPort behind the protocol's byte writer.
class TSerialPortAdapter : public IKV615Port
{
public:
    explicit TSerialPortAdapter(QSerialPort *port) : m_port(port) {}
    void DiscardInput() override
    {
        if (m_port->isOpen())
            m_port->clear(QSerialPort::Input);
    }
    void DiscardOutput() override
    {
        if (m_port->isOpen())
            m_port->clear(QSerialPort::Output);
    }
    bool WriteByte(uint8_t b) override
    {
        if (!m_port->isOpen())
            return false;
        const char c = char(b);
        return m_port->write(&c, 1) == 1;
    }

private:
    QSerialPort *m_port;
};

} // namespace

TKV615Link::TKV615Link(IKV615LinkView *view, const TLanguage &language, QObject *parent)
    : QObject(parent), m_view(view), m_serialAdapter(std::make_unique<TSerialPortAdapter>(&ComPort1)),
      m_language(language)
{
    ComPort1.setBaudRate(QSerialPort::Baud115200);
    ComPort1.setDataBits(QSerialPort::Data8);
    ComPort1.setParity(QSerialPort::NoParity);
    ComPort1.setStopBits(QSerialPort::OneStop);
    ComPort1.setFlowControl(QSerialPort::NoFlowControl);
    connect(&ComPort1, &QSerialPort::readyRead, this, &TKV615Link::OnReadyRead);
    connect(&ComPort1, &QSerialPort::errorOccurred, this, &TKV615Link::OnSerialError);

    tmr1.setInterval(800);
    tmr1.setSingleShot(true);
    // A coarse timer may fire up to 5 % early and end an answer after 760 ms of silence.
    tmr1.setTimerType(Qt::PreciseTimer);
    connect(&tmr1, &QTimer::timeout, this, &TKV615Link::tmr1Timer);
    tmrAnswerDeadline.setSingleShot(true);
    connect(&tmrAnswerDeadline, &QTimer::timeout, this, &TKV615Link::tmrAnswerDeadlineTimer);
    QTimer *chain[] = {&tmr2, &tmr3, &tmr4, &tmr5, &tmr6, &tmr7};
    void (TKV615Link::*handlers[])() = {&TKV615Link::tmr2Timer, &TKV615Link::tmr3Timer, &TKV615Link::tmr4Timer,
                                        &TKV615Link::tmr5Timer, &TKV615Link::tmr6Timer, &TKV615Link::tmr7Timer};
    for (int i = 0; i < 6; ++i) {
        chain[i]->setInterval(1000);
        connect(chain[i], &QTimer::timeout, this, handlers[i]);
    }
    tmrPresence.setInterval(1000);
    connect(&tmrPresence, &QTimer::timeout, this, &TKV615Link::OnPresenceTick);
    tmrReplug.setInterval(1000);
    connect(&tmrReplug, &QTimer::timeout, this, &TKV615Link::OnReplugTick);

    m_clock.start();
    Clock = [this] { return m_clock.elapsed(); };
    PresenceTest = [](const QString &name) { return ::PortPresent(name); };
    LoggerPortListed = [] { return !ListLoggerPorts().isEmpty(); };
}

TKV615Link::~TKV615Link()
{
    // The view may already be gone: close quietly.
    ComPort1.disconnect(this);
    if (ComPort1.isOpen())
        ComPort1.close();
}

void TKV615Link::SetTestPort(IKV615Port *port)
{
    m_testPort = port;
    m_testPortOpen = false;
}

QString TKV615Link::HotPlugText(int langCode)
{
    return PortGoneText(langCode);
}

QString TKV615Link::RemovalText(int langCode)
{
    // The port is closed at once, so no restart is needed: plugging the logger in again will do.
    return ReplugRemovalText(langCode);
}

// ---------------------------------------------------------------- link

bool TKV615Link::PortPresent() const
{
    return PresenceTest ? PresenceTest(PortName) : ::PortPresent(PortName);
}

bool TKV615Link::IsPortOpen() const
{
    return m_testPort ? m_testPortOpen : ComPort1.isOpen();
}

void TKV615Link::ShowHotPlugError()
{
    const QString text = HotPlugText(LangCode());
    qCWarning(lcLink).noquote() << "port not present:" << PortName;
    if (!text.isEmpty())
        m_view->ShowMessageHint(text, false);
}

bool TKV615Link::OpenPort()
{
    if (!PortPresent()) {
        ShowHotPlugError();
        m_view->ProcessPendingEvents();
        return false;
    }
    if (m_testPort) {
        if (!m_testPortOpen) {
            m_testPortOpen = true;
            m_view->PortOpened(PortName);
        }
        ComCmd.ComPort = m_testPort;
    } else {
        if (!ComPort1.isOpen()) {
            ComPort1.setPortName(PortName);
            m_opening = true;
            const bool opened = ComPort1.open(QIODevice::ReadWrite);
            if (opened) {
                // A pseudo-terminal has no modem lines; failing to drop them is no error.
                ComPort1.setDataTerminalReady(false);
                ComPort1.setRequestToSend(false);
                ComPort1.clearError();
            }
            m_opening = false;
            if (!opened) {
                const QString reason = ComPort1.errorString();
                const TPortOpenFailure failure = ClassifyOpenFailure(PortName, ComPort1.error());
                qCWarning(lcLink).noquote() << "cannot open" << PortName << ":" << reason;
                ComPort1.clearError();
                m_view->ShowMessageHint(QStringLiteral("Open Com port Error!\n") +
                                            OpenFailureText(LangCode(), failure, PortName, reason),
                                        false);
                m_view->ProcessPendingEvents();
                return false;
            }
            qCInfo(lcLink).noquote() << "opened" << PortName;
            m_view->PortOpened(PortName);
        }
        ComCmd.ComPort = m_serialAdapter.get();
    }
    tmrPresence.start();
    DoHandshake();
    m_view->ProcessPendingEvents();
    return true;
}

void TKV615Link::ClosePort()
{
    tmrPresence.stop();
    // A closed port answers nothing: no deadline may judge a request after it.
    tmrAnswerDeadline.stop();
    m_awaiting = false;
    bool wasOpen = false;
    if (m_testPort) {
        wasOpen = m_testPortOpen;
        m_testPortOpen = false;
    } else if (ComPort1.isOpen()) {
        wasOpen = true;
        ComPort1.close();
        ComPort1.clearError();
    }
    if (wasOpen) {
        qCInfo(lcLink).noquote() << "closed" << PortName;
        m_view->PortClosed();
    }
}

bool TKV615Link::StartOver()
{
    tmr1.stop();
    RetryCount = 0;
    const quint64 before = m_requestsSent;
    return OpenPort() && m_requestsSent != before;
}

void TKV615Link::Stop()
{
    tmr1.stop();
    RetryCount = 0;
    ClosePort();
}

void TKV615Link::SetConnected(bool connected)
{
    m_devConnected = connected;
}

void TKV615Link::UpdateActions()
{
    m_view->UpdateActions(m_devConnected, m_connEnabled);
}

void TKV615Link::OnReadyRead()
{
    const QByteArray bytes = ComPort1.readAll();
    if (!bytes.isEmpty())
        ComPort1RxChar(bytes);
}

void TKV615Link::ComPort1RxChar(const QByteArray &bytes)
{
    tmr1.stop();
    RecvBuf.append(bytes);
    if (m_awaiting && !m_deadlineFromHeader)
        FollowAnnouncedLength();
    if (ComCmd.CmdType == Kv615CmdType::Download) {
        RecvTotal += int(bytes.size());
        const qint64 expected = ExpectedDownloadAnswer();
        const QString count = FilledText(&TLangIniObj::DownLoadCount, RecvTotal);
        const QString progress = DownloadProgressLine(RecvTotal, expected, LangCode());
        if (progress.isEmpty())
            m_view->ShowHintWindow(count);
        else
            m_view->ShowProgressWindow(count + QLatin1Char('\n') + progress, DownloadPercent(RecvTotal, expected));
    }
    // After a resend the rest of the earlier answer may come ahead of the new one.
    const qsizetype limit = Kv615Answer::Longest(ComCmd.CmdType) * (m_resentAfterPartialAnswer ? 2 : 1);
    if (RecvBuf.size() > limit) {
        if (m_awaiting) {
            qCWarning(lcLink) << "answer to request" << ComCmd.CmdType << "longer than" << limit
                              << "bytes: a bad answer";
            JudgeAnswer(TAnswerEnd::Overlong);
            // Nothing more can be made of it; a resend has emptied it already.
            if (!m_awaiting)
                RecvBuf.clear();
        } else {
            // Bytes nobody asked for, more than any answer: nothing can be made of them.
            qCWarning(lcLink) << RecvBuf.size() << "bytes received without a request dropped";
            RecvBuf.clear();
        }
        return;
    }
    if (m_earlyAnswer && m_awaiting && CompleteAnswerCollected()) {
        JudgeAnswer(TAnswerEnd::Complete);
        return;
    }
    tmr1.start();
}

bool TKV615Link::CompleteAnswerCollected() const
{
    const int cmdType = ComCmd.CmdType;
    if (Kv615Answer::IsComplete(cmdType, RecvBuf))
        return true;
    // A download after a partial one is left to the silence: the two together are too long to
    // search on every burst, and the case is rare.
    if (!m_resentAfterPartialAnswer || cmdType == Kv615CmdType::Download)
        return false;
    static const QByteArray Head("\xAB\xCD", 2);
    const qsizetype from = std::max<qsizetype>(1, RecvBuf.size() - Kv615Answer::LongestFrame);
    for (qsizetype at = RecvBuf.indexOf(Head, from); at > 0; at = RecvBuf.indexOf(Head, at + 1)) {
        if (Kv615Answer::IsComplete(cmdType, QByteArrayView(RecvBuf).sliced(at)))
            return true;
    }
    return false;
}

qint64 TKV615Link::ExpectedDownloadAnswer() const
{
    // The header tells how many records the logger holds now (it may have logged or been cleared
    // since the information was read); a resend may find the rest of an earlier answer first.
    if (ComCmd.CmdType == Kv615CmdType::Download && !m_resentAfterPartialAnswer) {
        const qsizetype announced = Kv615Answer::AnnouncedLength(Kv615CmdType::Download, RecvBuf);
        if (announced >= 0)
            return announced;
    }
    return ExpectedDownloadBytes(ComCmd.Info.LogCount);
}

void TKV615Link::FollowAnnouncedLength()
{
    // After a resend the bytes may start with the tail of the earlier answer: no header to trust.
    if (m_resentAfterPartialAnswer)
        return;
    const qsizetype announced = Kv615Answer::AnnouncedLength(ComCmd.CmdType, RecvBuf);
    if (announced < 0)
        return;
    m_deadlineFromHeader = true;
    StartDeadline(m_sentAt + Kv615Answer::AnnouncedDeadlineMs(announced));
}

void TKV615Link::StartDeadline(qint64 at)
{
    m_deadlineAt = at;
    tmrAnswerDeadline.start(int(std::clamp<qint64>(at - Clock(), 0, std::numeric_limits<int>::max())));
}

void TKV615Link::tmrAnswerDeadlineTimer()
{
    if (!m_awaiting)
        return;
    // A timer may fire a little early; the clock decides.
    if (Clock() < m_deadlineAt) {
        StartDeadline(m_deadlineAt);
        return;
    }
    qCWarning(lcLink) << "answer to request" << ComCmd.CmdType << "still coming" << m_deadlineAt - m_sentAt
                      << "ms after it: judged as it stands";
    JudgeAnswer(TAnswerEnd::Deadline);
}

void TKV615Link::OnSerialError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError)
        return;
    if (error == QSerialPort::ResourceError) {
        // Must close before anything else: the error repeats until the port is closed.
        qCWarning(lcLink).noquote() << "port" << PortName << "went away:" << ComPort1.errorString();
        DeviceRemoved();
        return;
    }
    // Open failures are reported by OpenPort; timeouts belong to blocking waits, never used here.
    if (m_opening || error == QSerialPort::TimeoutError)
        return;
    const QString reason = ComPort1.errorString();
    ComPort1.clearError();
    // A vanished device does not always say ResourceError: a pseudo-terminal whose other side
    // closed reads as end of file, a ReadError. Whether the port is still listed decides.
    if (!PortPresent()) {
        qCWarning(lcLink).noquote() << "port" << PortName << "went away:" << reason;
        DeviceRemoved();
        return;
    }
    // The same error again and again means a dead device that is still listed: like a removal,
    // the port must be closed, or the errors would keep the program busy.
    if (!m_errorBurst.isValid() || m_errorBurst.elapsed() > 1000) {
        m_errorBurst.start();
        m_errorsInBurst = 0;
    }
    if (++m_errorsInBurst > 20) {
        qCWarning(lcLink).noquote() << "port" << PortName << "keeps failing:" << reason;
        DeviceRemoved();
        return;
    }
    ComPort1Exception(reason);
}

void TKV615Link::ComPort1Exception(const QString &reason)
{
    qCWarning(lcLink).noquote() << "port error, request" << ComCmd.CmdType << "dropped:" << reason;
    m_view->RestoreCursor();
    tmr1.stop();
    tmrAnswerDeadline.stop();
    m_awaiting = false;
    RetryCount = 0;
    // Nothing will answer the dropped request, so nothing may keep waiting for it.
    if (DownloadRunning())
        EndDownloadScreen();
    if (ChainRunning())
        StopChain();
    // An offset write already acknowledged is recorded and ended before the request is dropped.
    EndedOffsetsReadBack(ComCmd.CmdType);
    emit RequestAbandoned(ComCmd.CmdType, reason);
}

void TKV615Link::OnPresenceTick()
{
    if (IsPortOpen() && !PortPresent()) {
        qCWarning(lcLink).noquote() << "port" << PortName << "no longer present";
        DeviceRemoved();
    }
}

void TKV615Link::OnReplugTick()
{
    if (m_connEnabled || !LoggerPortListed || !LoggerPortListed()) {
        if (m_connEnabled)
            tmrReplug.stop();
        return;
    }
    qCInfo(lcLink) << "a logger port is present again";
    tmrReplug.stop();
    m_connEnabled = true;
    UpdateActions();
}

void TKV615Link::DeviceRemoved()
{
    // The message below is modal and the port may report the removal again meanwhile.
    if (m_inRemoval)
        return;
    m_inRemoval = true;
    const bool wasOpen = IsPortOpen();
    const bool wasConnected = m_devConnected;
    tmr1.stop();
    tmrAnswerDeadline.stop();
    m_awaiting = false;
    ClosePort();
    if (ChainRunning())
        StopChain();
    if (DownloadRunning())
        EndDownloadScreen();
    EndedOffsetsReadBack(ComCmd.CmdType);
    m_view->RestoreCursor();
    if (wasConnected) {
        m_devConnected = false;
        // Connect stays off until a logger port is listed again.
        m_connEnabled = false;
        tmrReplug.start();
        UpdateActions();
        const QString text = RemovalText(LangCode());
        // A notice: there is nothing a Cancel could take back.
        if (!text.isEmpty())
            m_view->ShowMessageHint(text, false);
    }
    m_inRemoval = false;
    if (wasOpen || wasConnected)
        emit DeviceLost();
}

// ---------------------------------------------------------------- actions

void TKV615Link::actConnExecute()
{
    RecvBuf.clear();
    if (IsPortOpen())
        ClosePort();
    const TConnectChoice choice = ChooseConnectPort(ListLoggerPorts());
    switch (choice.Step) {
    case TConnectStep::NoDevice:
        m_view->ShowMessageHint(Text(&TLangIniObj::devNotExist), true);
        return;
    case TConnectStep::OpenAtOnce:
        PortName = choice.PortName;
        OpenPort();
        return;
    case TConnectStep::AskUser: {
        const std::optional<QString> chosen = m_view->SelectPort(choice.Names);
        if (!chosen) {
            PortName.clear();
            return;
        }
        PortName = *chosen;
        OpenPort();
        return;
    }
    }
}

void TKV615Link::actDisConnExecute()
{
    if (!PortPresent()) {
        ShowHotPlugError();
        return;
    }
    if (m_devConnected || IsPortOpen())
        DoDisconnect();
}

void TKV615Link::actDownLoadExecute()
{
    if (!PortPresent()) {
        ShowHotPlugError();
        return;
    }
    m_view->ProcessPendingEvents();
    // The logger's kind as its information said, or its default when none was read.
    m_loggerKind = ComCmd.Info.DevType;
    // Only a download that went out may lock the actions: nothing else would unlock them.
    if (!DoDownload())
        return;
    m_job = TLinkJob::Download;
    m_view->ShowProgressWindow(Text(&TLangIniObj::DownLoadStartHint), -1);
    m_view->SetActionsSuspended(true);
}

void TKV615Link::actDeleteExecute()
{
    if (!PortPresent()) {
        ShowHotPlugError();
        return;
    }
    m_view->ShowBusyCursor();
    const QString question = Text(&TLangIniObj::deleteQry) + QLatin1Char('\n') +
                             DeleteLoggerText(LangCode(), ComCmd.Info.UserName, ComCmd.Info.IDSerial) +
                             QLatin1Char('\n') + DeleteCountText(LangCode(), ComCmd.Info.LogCount);
    if (m_view->ConfirmIrreversible(question))
        DoDeleteRecords();
    else
        m_view->RestoreCursor();
}

void TKV615Link::actRestoryFactExecute()
{
    DoRestoreFactory();
}

// ---------------------------------------------------------------- senders

void TKV615Link::Sent(bool ok)
{
    if (!ok)
        qCWarning(lcLink) << "request" << ComCmd.CmdType << "not written completely";
    qCDebug(lcLink) << "request" << ComCmd.CmdType << "sent, RetryCount" << RetryCount + 1;
    tmr1.start();
    m_sentAt = Clock();
    m_deadlineFromHeader = false;
    StartDeadline(m_sentAt + AnswerDeadline(ComCmd.CmdType));
    m_awaiting = true;
    ++RetryCount;
    ++m_requestsSent;
}

namespace {

// What a sender needs before its request may go out.
struct TSendRule
{
    bool NeedsConnected; // the handshake was answered
    bool NeedsReplyDone; // no clock answer outstanding
    bool CheckPort;      // the port must still be there
    // A port that is gone is said with the hot-plug message, except where the request is one step
    // of something that said it already or says nothing: the delete of actDeleteExecute and of the
    // production chain (the action checked the port itself), and the disconnect, which is how
    // the user leaves a logger that may be gone.
    bool SayPortGone;
    bool BusyCursor; // the application's busy cursor while the answer is awaited
};

TSendRule SendRule(int cmdType)
{
    switch (cmdType) {
    case Kv615CmdType::Handshake:
        // Sent by OpenPort right after it found the port.
        return {false, false, false, false, false};
    case Kv615CmdType::DeleteRecords:
        return {true, false, true, false, false};
    case Kv615CmdType::Disconnect:
        // Asked for while connected or with the port only open: it needs no handshake.
        return {false, true, true, false, false};
    case Kv615CmdType::WriteFactoryOffset:
    case Kv615CmdType::RestoreFactory:
        return {true, true, true, true, true};
    default:
        return {true, false, true, true, true};
    }
}

} // namespace

bool TKV615Link::BeginSend(int cmdType)
{
    // Another request takes the line while an offset write is being read back: that answer will
    // never be judged, so the write ends here, unconfirmed, before the new request announces
    // its own change.
    if (m_offsetsReadBackOf != 0 && cmdType != Kv615CmdType::ReadCurrent)
        EndOffsetsReadBack(false);
    if (SendRule(cmdType).BusyCursor)
        m_view->ShowBusyCursor();
    RecvBuf.clear();
    return true;
}

bool TKV615Link::MaySend(int cmdType)
{
    const TSendRule rule = SendRule(cmdType);
    if (rule.NeedsConnected && !m_devConnected)
        return false;
    if (rule.NeedsReplyDone && !m_replyDone)
        return false;
    if (rule.CheckPort && !PortPresent()) {
        if (rule.SayPortGone)
            ShowHotPlugError();
        return false;
    }
    return true;
}

bool TKV615Link::DoHandshake()
{
    BeginSend(Kv615CmdType::Handshake);
    Sent(ComCmd.SendHandshake());
    return true;
}

bool TKV615Link::DoReadInfo()
{
    if (!MaySend(Kv615CmdType::ReadInfo))
        return false;
    BeginSend(Kv615CmdType::ReadInfo);
    tmr1.stop();
    Sent(ComCmd.SendReadInfo());
    return true;
}

bool TKV615Link::DoSyncTime()
{
    if (!MaySend(Kv615CmdType::SyncTime))
        return false;
    BeginSend(Kv615CmdType::SyncTime);
    // The time is taken here so that the audit records the very time sent.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    m_clockSent = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!Announce(Kv615CmdType::SyncTime))
        return false;
    m_replyDone = false;
    Sent(ComCmd.SendSyncTime(d.year() % 100, d.month(), d.day(), t.hour(), t.minute(), t.second()));
    return true;
}

bool TKV615Link::DoWriteSetup(const QString &userName, const QString &logInterval, bool recModel, int startModel,
                              const QString &delay, const QString &ch1High, const QString &ch1Low,
                              const QString &ch2High, const QString &ch2Low)
{
    // A bad answer sends the same settings again.
    m_sendSetup = [=, this] {
        if (!MaySend(Kv615CmdType::WriteSetup))
            return false;
        BeginSend(Kv615CmdType::WriteSetup);
        m_setupName = userName;
        m_setupSent =
            SentSettings(userName, logInterval, recModel, startModel, delay, ch1High, ch1Low, ch2High, ch2Low);
        if (!Announce(Kv615CmdType::WriteSetup))
            return false;
        Sent(ComCmd.SendWriteSetup(userName, logInterval, recModel, startModel, delay, ch1High, ch1Low, ch2High,
                                   ch2Low));
        return true;
    };
    return m_sendSetup();
}

bool TKV615Link::ResendSetup()
{
    return m_sendSetup && m_sendSetup();
}

bool TKV615Link::DoReadCurrent()
{
    if (!MaySend(Kv615CmdType::ReadCurrent))
        return false;
    BeginSend(Kv615CmdType::ReadCurrent);
    Sent(ComCmd.SendReadCurrent());
    return true;
}

bool TKV615Link::DoWriteUserOffset(double t, double rh, double p)
{
    return SendOffsets(Kv615CmdType::WriteUserOffset, t, rh, p);
}

bool TKV615Link::DoWriteFactoryOffset(double t, double rh, double p)
{
    return SendOffsets(Kv615CmdType::WriteFactoryOffset, t, rh, p);
}

bool TKV615Link::SendOffsets(int cmdType, double t, double rh, double p)
{
    if (!MaySend(cmdType))
        return false;
    BeginSend(cmdType);
    QJsonObject sent;
    const std::pair<const char *, double> channels[] = {{"t", t}, {"rh", rh}, {"p", p}};
    for (const auto &[key, value] : channels) {
        const std::optional<double> hold = TComPortCmd::OffsetToHold(value);
        sent.insert(QLatin1String(key), hold ? QJsonValue(*hold) : QJsonValue());
    }
    m_offsetsSent = sent;
    m_offsetsBefore = OffsetsHeld(cmdType);
    m_offsetsAfter = QJsonValue();
    if (!Announce(cmdType))
        return false;
    const bool written = cmdType == Kv615CmdType::WriteFactoryOffset ? ComCmd.SendWriteFactoryOffset(t, rh, p)
                                                                     : ComCmd.SendWriteUserOffset(t, rh, p);
    Sent(written);
    return true;
}

bool TKV615Link::DoDeleteRecords()
{
    if (!MaySend(Kv615CmdType::DeleteRecords))
        return false;
    BeginSend(Kv615CmdType::DeleteRecords);
    if (!Announce(Kv615CmdType::DeleteRecords))
        return false;
    Sent(ComCmd.SendDeleteRecords());
    return true;
}

bool TKV615Link::DoDownload()
{
    if (!MaySend(Kv615CmdType::Download))
        return false;
    BeginSend(Kv615CmdType::Download);
    RecvTotal = 0;
    // Decoded with the kind of this logger as it was when asked, whatever it is by then; a resend
    // keeps it.
    if (!DownloadRunning())
        m_downloadKind = m_loggerKind;
    Sent(ComCmd.SendDownload());
    return true;
}

bool TKV615Link::DoRestoreFactory()
{
    if (!MaySend(Kv615CmdType::RestoreFactory))
        return false;
    const QString question = Text(&TLangIniObj::restoryfact) + QLatin1Char('\n') + FactoryResetDetailText(LangCode());
    if (!m_view->ConfirmIrreversible(question)) {
        m_view->RestoreCursor();
        return false;
    }
    BeginSend(Kv615CmdType::RestoreFactory);
    if (!Announce(Kv615CmdType::RestoreFactory))
        return false;
    Sent(ComCmd.SendRestoreFactory());
    return true;
}

bool TKV615Link::DoDisconnect()
{
    if (!MaySend(Kv615CmdType::Disconnect))
        return false;
    BeginSend(Kv615CmdType::Disconnect);
    Sent(ComCmd.SendDisconnect());
    return true;
}

bool TKV615Link::DoFactoryOneKey(QObject *owner, std::function<bool()> writeSettings)
{
    // Its first step is the restore: the same preconditions.
    if (!MaySend(Kv615CmdType::RestoreFactory))
        return false;
    m_view->ShowBusyCursor();
    if (!m_setupSession || !owner || !writeSettings) {
        m_view->RestoreCursor();
        return false;
    }
    ReleaseChainOwner();
    m_chainWriteSettings = std::move(writeSettings);
    m_chainOwner = owner;
    // The settings step reads the owner's fields: once the owner is gone the chain must not
    // reach it, whichever dialog holds the setup session by the next tick.
    m_chainOwnerGone = connect(owner, &QObject::destroyed, this, [this] {
        if (ChainRunning())
            StopChain();
        ReleaseChainOwner();
    });
    m_showResult = false;
    m_lastCmdOk = false;
    m_job = TLinkJob::ProductionChain;
    tmr2.start();
    return true;
}

// ---------------------------------------------------------------- production set-up chain

bool TKV615Link::StepSent(const std::function<bool()> &step)
{
    const quint64 before = m_requestsSent;
    step();
    return m_requestsSent != before;
}

void TKV615Link::ReleaseChainOwner()
{
    disconnect(m_chainOwnerGone);
    m_chainOwnerGone = {};
    m_chainOwner.clear();
    m_chainWriteSettings = nullptr;
}

void TKV615Link::StopChain()
{
    qCInfo(lcLink) << "production set-up chain ended early";
    for (QTimer *t : {&tmr2, &tmr3, &tmr4, &tmr5, &tmr6, &tmr7})
        t->stop();
    m_job = TLinkJob::None;
    m_showResult = true;
    ReleaseChainOwner();
    m_view->RestoreCursor();
}

// Each step that should send a request and sent none (a question answered with Cancel, a refused
// value, the dialog gone or the setup session ended, the port gone) ends the chain: no
// acknowledgement will ever come. A step may bring up a modal message, under which the dialog can
// go or the logger be pulled out; the chain may then have ended while the step ran.
bool TKV615Link::ChainStep(const std::function<bool()> &step, bool needsOwner)
{
    const bool sent = (!needsOwner || ChainOwnerPresent()) && StepSent(step);
    if (!ChainRunning())
        return false;
    if (!sent) {
        StopChain();
        return false;
    }
    return true;
}

void TKV615Link::tmr2Timer()
{
    if (!ChainRunning())
        return;
    tmr2.stop();
    if (ChainStep([this] { return DoRestoreFactory(); }, true))
        tmr3.start();
}

void TKV615Link::tmr3Timer()
{
    if (!ChainRunning() || !m_lastCmdOk)
        return;
    m_lastCmdOk = false;
    // The delete reads nothing of the dialog.
    const bool sent = ChainStep([this] { return DoDeleteRecords(); }, false);
    tmr3.stop();
    if (sent)
        tmr4.start();
}

void TKV615Link::tmr4Timer()
{
    if (!ChainRunning() || !m_lastCmdOk)
        return;
    m_lastCmdOk = false;
    if (!ChainStep([this] { return DoReadInfo(); }, true))
        return;
    tmr4.stop();
    tmr5.start();
}

void TKV615Link::tmr5Timer()
{
    if (!ChainRunning() || !m_lastCmdOk)
        return;
    m_lastCmdOk = false;
    // A copy: ending the chain lets go of the chain's own while it may still be running.
    const std::function<bool()> writeSettings = m_chainWriteSettings;
    if (!ChainStep(writeSettings, true))
        return;
    tmr5.stop();
    tmr6.start();
}

void TKV615Link::tmr6Timer()
{
    if (!ChainRunning() || !m_lastCmdOk)
        return;
    m_lastCmdOk = false;
    if (!ChainStep([this] { return DoSyncTime(); }, true))
        return;
    tmr7.start();
    tmr6.stop();
}

void TKV615Link::tmr7Timer()
{
    if (!ChainRunning() || !m_lastCmdOk)
        return;
    m_lastCmdOk = false;
    if (!ChainStep([this] { return DoReadInfo(); }, true))
        return;
    tmr7.stop();
    m_job = TLinkJob::None;
    ReleaseChainOwner();
    m_view->ShowMessageHint(Text(&TLangIniObj::CmdOk), false);
    m_showResult = true;
}

QString TKV615Link::Text(QString TLangIniObj::*member) const
{
    return m_language.Texts().*member;
}

QString TKV615Link::FilledText(QString TLangIniObj::*member, const TFormatArg &arg) const
{
    const QString text = Text(member);
    bool ok = false;
    const QString filled = FormatLangText(text, {arg}, &ok);
    return ok ? filled : text;
}
