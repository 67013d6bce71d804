// The scheduler's judging of answers: one rule per kind of request (how its answer is read,
// whether it is judged at all, what a good one does, what a bad one leads to) and the dispatcher
// that applies it. Notes:
// - RetryCount counts every request since the last reported failure, so only the first request
//   after a failure (or the start) may be sent twice; after a handshake and an information
//   request a bad answer is reported at once.
// - Offset writes are never resent: a write that reached the logger but whose acknowledgement
//   was lost must not be applied twice.
// - A request resent after a partial answer may find the rest of that answer ahead of its own:
//   its answer is then looked for at a later frame head.
#include "uKV615Link.h"
#include "uLangFormat.h"
#include "uLinkRules.h"
#include "uSysFunc.h"

#include <QJsonValue>

#include <utility>

namespace {

// Wire text for the log; a download answer is cut, its size is what matters.
QString WireForLog(const QByteArray &bytes)
{
    constexpr int Shown = 64;
    if (bytes.size() <= Shown)
        return BytesToHexText(bytes);
    return BytesToHexText(bytes.left(Shown)) + QStringLiteral(" ... (%1 bytes)").arg(bytes.size());
}

// The settings a logger's information holds, under the names the audit keeps for them.
QJsonObject SettingsOf(const TInterrupt &info)
{
    return QJsonObject{
        {QStringLiteral("name"), info.UserName.trimmed()}, {QStringLiteral("interval"), int(info.LogInterval)},
        {QStringLiteral("loop"), info.RecModel != 0},      {QStringLiteral("start"), int(info.StartModel)},
        {QStringLiteral("delay"), int(info.DelayTimer)},   {QStringLiteral("tHigh"), int(info.CH1High)},
        {QStringLiteral("tLow"), int(info.CH1Low)},        {QStringLiteral("rhHigh"), int(info.CH2High)},
        {QStringLiteral("rhLow"), int(info.CH2Low)}};
}

// Offsets as the logger reported them (TComPortCmd::OffsetOfByte), under the audit's names.
QJsonObject OffsetsOf(double t, double rh, double p)
{
    return QJsonObject{{QStringLiteral("t"), t}, {QStringLiteral("rh"), rh}, {QStringLiteral("p"), p}};
}

std::array<double, 3> OffsetsOfKind(const TInterrupt &info, int cmdType)
{
    if (cmdType == Kv615CmdType::WriteFactoryOffset)
        return {info.FactTOffset, info.FactHOffset, info.FactPOffset};
    return {info.TOffset, info.HOffset, info.POffset};
}

} // namespace

QJsonObject TKV615Link::ChangeDetails(int cmdType) const
{
    switch (cmdType) {
    case Kv615CmdType::WriteSetup:
        return QJsonObject{{QStringLiteral("before"), SettingsOf(ComCmd.Info)}, {QStringLiteral("after"), m_setupSent}};
    case Kv615CmdType::SyncTime:
        // The clock before: as the logger's information said when it was last read.
        return QJsonObject{{QStringLiteral("clockBefore"), ComCmd.Info.CurDateTime},
                           {QStringLiteral("clockSet"), m_clockSent}};
    case Kv615CmdType::WriteUserOffset:
    case Kv615CmdType::WriteFactoryOffset:
        // After: as read back from the logger once it acknowledged, never what was sent; a blank
        // channel is whatever the logger then reports.
        return QJsonObject{{QStringLiteral("before"), m_offsetsBefore},
                           {QStringLiteral("after"), m_offsetsAfter},
                           {QStringLiteral("sent"), m_offsetsSent}};
    case Kv615CmdType::DeleteRecords:
        return QJsonObject{{QStringLiteral("recordsBefore"), int(ComCmd.Info.LogCount)}};
    case Kv615CmdType::RestoreFactory:
        return QJsonObject{{QStringLiteral("settingsBefore"), SettingsOf(ComCmd.Info)}};
    default:
        // The password: that it changed, never what to.
        return {};
    }
}

bool TKV615Link::Announce(int cmdType)
{
    if (!ChangeAboutToBeSent ||
        ChangeAboutToBeSent(TLoggerChange{cmdType, ComCmd.Info.IDSerial, ChangeDetails(cmdType)}))
        return true;
    qCWarning(lcLink) << "request" << cmdType << "withheld: its change could not be recorded";
    m_view->RestoreCursor();
    return false;
}

void TKV615Link::Acknowledged(int cmdType)
{
    m_unrecorded =
        ChangeAcknowledged && !ChangeAcknowledged(TLoggerChange{cmdType, ComCmd.Info.IDSerial, ChangeDetails(cmdType)});
}

QJsonObject TKV615Link::SentSettings(const QString &userName, const QString &logInterval, bool recModel, int startModel,
                                     const QString &delay, const QString &ch1High, const QString &ch1Low,
                                     const QString &ch2High, const QString &ch2Low)
{
    // As the logger stores them (the same conversions as the request's).
    TInterrupt sent;
    sent.UserName = userName;
    sent.LogInterval = TextToIntOrDefault(logInterval, 5);
    sent.RecModel = recModel ? 1 : 0;
    sent.StartModel = startModel < 0 ? 0 : startModel & 0xFF;
    sent.DelayTimer = TextToIntOrDefault(delay, 0);
    sent.CH1High = TextToIntOrDefault(ch1High, 0);
    sent.CH1Low = TextToIntOrDefault(ch1Low, 0);
    sent.CH2High = TextToIntOrDefault(ch2High, 0);
    sent.CH2Low = TextToIntOrDefault(ch2Low, 0);
    return SettingsOf(sent);
}

QJsonValue TKV615Link::OffsetsHeld(int cmdType) const
{
    if (!m_offsetsKnown)
        return QJsonValue();
    const std::array<double, 3> held = OffsetsOfKind(ComCmd.Info, cmdType);
    return OffsetsOf(held[0], held[1], held[2]);
}

const TKV615Link::TAnswerRule *TKV615Link::AnswerRule(int cmdType)
{
    using L = TKV615Link;
    using C = TComPortCmd;
    using B = TBadAnswer;
    // The clock, password and settings answers matter only to whoever asked (see SetSetupSession).
    static const TAnswerRule Rules[] = {
        {Kv615CmdType::Handshake, &C::ParseHandshake, false, &L::HandshakeAnswered, B::Resend, &L::DoHandshake, false},
        // The cursor goes back after a bad information answer whether it was resent or not.
        {Kv615CmdType::ReadInfo, &C::ParseInfo, false, &L::InfoAnswered, B::Resend, &L::DoReadInfo, true},
        {Kv615CmdType::SyncTime, &C::ParseAck, true, &L::ClockAnswered, B::Resend, &L::DoSyncTime, false},
        // No sender keeps the passwords, so there is nothing to send again.
        {Kv615CmdType::ChangePassword, &C::ParseAck, true, &L::PasswordAnswered, B::FailAtOnceReset, nullptr, false},
        {Kv615CmdType::ReadCurrent, &C::ParseCurrent, false, &L::CurrentAnswered, B::Resend, &L::DoReadCurrent, false},
        // Never sent twice: a write that arrived but whose acknowledgement was lost must not be
        // applied again.
        {Kv615CmdType::WriteUserOffset, &C::ParseAck, false, &L::OffsetsAnswered, B::FailAtOnce, nullptr, false},
        {Kv615CmdType::WriteFactoryOffset, &C::ParseAck, false, &L::OffsetsAnswered, B::FailAtOnce, nullptr, false},
        {Kv615CmdType::DeleteRecords, &C::ParseAck, false, &L::DeleteAnswered, B::Resend, &L::DoDeleteRecords, false},
        {Kv615CmdType::Download, &C::ParseDownload, false, &L::DownloadAnswered, B::Download, &L::DoDownload, false},
        {Kv615CmdType::RestoreFactory, &C::ParseAck, false, &L::RestoreAnswered, B::Resend, &L::DoRestoreFactory,
         false},
        {Kv615CmdType::WriteSetup, &C::ParseAck, true, &L::SetupAnswered, B::Resend, &L::ResendSetup, false},
        {Kv615CmdType::Disconnect, &C::ParseAck, false, &L::DisconnectAnswered, B::Resend, &L::DoDisconnect, false},
    };
    for (const TAnswerRule &rule : Rules) {
        if (rule.CmdType == cmdType)
            return &rule;
    }
    return nullptr;
}

void TKV615Link::tmr1Timer()
{
    JudgeAnswer(TAnswerEnd::Silence);
}

void TKV615Link::JudgeAnswer(TAnswerEnd end)
{
    tmr1.stop();
    tmrAnswerDeadline.stop();
    // Cleared first: the handling below may send the next request.
    m_awaiting = false;
    ++m_answersJudged;
    m_view->RestoreCursor();
    m_replyDone = true;

    const int cmdType = ComCmd.CmdType;
    qCDebug(lcLink).noquote() << "answer to request" << cmdType << (end == TAnswerEnd::Complete ? "(complete)" : "")
                              << ":" << WireForLog(RecvBuf);
    const bool skipStaleBytes = m_resentAfterPartialAnswer;
    m_resentAfterPartialAnswer = false;

    const TAnswerRule *rule = AnswerRule(cmdType);
    if (!rule || (rule->NeedsSetupSession && !m_setupSession))
        return;
    bool good = false;
    if (end == TAnswerEnd::Overlong)
        ComCmd.RecvText.clear();
    else
        good = ParseAnswer(rule->Parse, skipStaleBytes);
    if (good)
        (this->*rule->Good)();
    else
        HandleBadAnswer(*rule);
}

void TKV615Link::HandleBadAnswer(const TAnswerRule &rule)
{
    switch (rule.Bad) {
    case TBadAnswer::Resend:
        ApplyRetryRule(rule.CmdType, rule.Resend);
        break;
    case TBadAnswer::Download:
        HandleBadDownload();
        break;
    case TBadAnswer::FailAtOnceReset:
        RetryCount = 0;
        ReportCmdFail(rule.CmdType);
        break;
    case TBadAnswer::FailAtOnce:
        ReportCmdFail(rule.CmdType);
        break;
    }
    if (rule.CursorAfterBad)
        m_view->RestoreCursor();
}

void TKV615Link::ReportSuccess(const QString &text)
{
    // A change the trail does not hold was said as such by whoever records it.
    if (m_showResult && !m_unrecorded)
        m_view->ShowMessageHint(text, false);
}

void TKV615Link::ReportCmdFail(int cmdType)
{
    if (EndedOffsetsReadBack(cmdType))
        return;
    qCWarning(lcLink) << "request" << cmdType << "failed";
    m_view->ShowMessageHint(Text(&TLangIniObj::CmdFail), false);
    if (ChainRunning())
        StopChain();
    emit CommandFinished(cmdType, false);
}

void TKV615Link::ApplyRetryRule(int cmdType, bool (TKV615Link::*resend)())
{
    if (RetryCount < 2) {
        qCInfo(lcLink) << "bad answer to request" << cmdType << ", sending it again";
        const bool partial = !RecvBuf.isEmpty();
        if ((this->*resend)()) {
            m_resentAfterPartialAnswer = partial;
            return;
        }
        // The resend did not go out (port gone: the hot-plug message was shown; a settings write
        // refused): nothing will answer, so the request ends here.
        if (EndedOffsetsReadBack(cmdType))
            return;
        if (ChainRunning())
            StopChain();
        emit CommandFinished(cmdType, false);
        return;
    }
    RetryCount = 0;
    ReportCmdFail(cmdType);
}

void TKV615Link::HandleBadDownload()
{
    const int cmdType = Kv615CmdType::Download;
    if (RetryCount < 2) {
        m_view->ShowProgressWindow(Text(&TLangIniObj::CmdRestart), -1);
        const bool partial = !RecvBuf.isEmpty();
        if (DoDownload()) {
            m_resentAfterPartialAnswer = partial;
        } else {
            EndDownloadScreen();
            emit CommandFinished(cmdType, false);
        }
        return;
    }
    RetryCount = 0;
    // The notice goes first, so the failure is the one message left on the screen.
    EndDownloadScreen();
    m_view->ShowMessageHint(Text(&TLangIniObj::CmdFail), false);
    if (ChainRunning())
        StopChain();
    emit CommandFinished(cmdType, false);
}

bool TKV615Link::ParseAnswer(bool (TComPortCmd::*parser)(), bool skipStaleBytes)
{
    ComCmd.RecvText = BytesToHexText(RecvBuf);
    if ((ComCmd.*parser)())
        return true;
    if (!skipStaleBytes)
        return false;
    // Only a few heads are tried: the leftover is the tail of one answer, not a stream.
    // A frame head inside the leftover counts only when the frame starting there ends exactly with
    // the bytes received and passes its checksum (an acknowledgement's CRC included): a stray AB CD
    // in the tail of a download must not pass for an answer.
    static const QByteArray Head("\xAB\xCD", 2);
    for (qsizetype at = RecvBuf.indexOf(Head, 1); at > 0; at = RecvBuf.indexOf(Head, at + 1)) {
        if (!Kv615Answer::IsComplete(ComCmd.CmdType, QByteArrayView(RecvBuf).sliced(at)))
            continue;
        ComCmd.RecvText = BytesToHexText(RecvBuf.mid(at));
        if ((ComCmd.*parser)()) {
            qCInfo(lcLink) << "skipped" << at << "bytes left over from the answer before the resend";
            RecvBuf.remove(0, at);
            return true;
        }
    }
    return false;
}

void TKV615Link::EndDownloadScreen()
{
    m_job = TLinkJob::None;
    m_view->CloseHintWindow();
    m_view->SetActionsSuspended(false);
    m_view->RestoreCursor();
}

// ---------------------------------------------------------------- good answers

void TKV615Link::HandshakeAnswered()
{
    RecvBuf.clear();
    m_devConnected = true;
    m_offsetsKnown = false;
    DoReadInfo();
    m_lastCmdOk = true;
    emit CommandFinished(Kv615CmdType::Handshake, true);
}

void TKV615Link::InfoAnswered()
{
    UpdateActions();
    m_loggerKind = ComCmd.Info.DevType;
    emit InfoRead(ComCmd.Info);
    m_lastCmdOk = true;
    m_view->RestoreCursor();
    emit CommandFinished(Kv615CmdType::ReadInfo, true);
}

void TKV615Link::ClockAnswered()
{
    Acknowledged(Kv615CmdType::SyncTime);
    ReportSuccess(Text(&TLangIniObj::SynChroTime));
    m_lastCmdOk = true;
    emit CommandFinished(Kv615CmdType::SyncTime, true);
}

void TKV615Link::PasswordAnswered()
{
    Acknowledged(Kv615CmdType::ChangePassword);
    if (!m_unrecorded)
        m_view->ShowMessageHint(Text(&TLangIniObj::ChangePwsCmd), false);
    m_lastCmdOk = true;
    emit CommandFinished(Kv615CmdType::ChangePassword, true);
}

void TKV615Link::CurrentAnswered()
{
    m_offsetsKnown = true;
    if (m_offsetsReadBackOf != 0) {
        EndOffsetsReadBack(true);
        return;
    }
    emit CurrentRead(ComCmd.Info);
    m_lastCmdOk = true;
    emit CommandFinished(Kv615CmdType::ReadCurrent, true);
}

void TKV615Link::OffsetsAnswered()
{
    // What the logger holds now is what it reports, not what was sent: the wire cuts 1.25 to
    // 1.2, and a blank channel keeps an offset this program may never have read. So the
    // acknowledgement is followed by a read, and the change is handed over with its answer.
    const int cmdType = ComCmd.CmdType; // user or factory offsets
    m_offsetsReadBackOf = cmdType;
    if (!DoReadCurrent())
        EndOffsetsReadBack(false);
}

void TKV615Link::EndOffsetsReadBack(bool read)
{
    const int cmdType = std::exchange(m_offsetsReadBackOf, 0);
    if (read) {
        m_offsetsReadBack = OffsetsOfKind(ComCmd.Info, cmdType);
        m_offsetsAfter = OffsetsHeld(cmdType);
    } else {
        qCWarning(lcLink) << "offsets written by request" << cmdType << "could not be read back";
        // The link's copy is unknown now: the next write's "before" must not be a guess.
        m_offsetsKnown = false;
        m_offsetsReadBack.reset();
        m_offsetsAfter = QJsonValue();
    }
    // The logger took the write either way: the change is recorded, with "after" null when
    // nobody read it.
    Acknowledged(cmdType);
    if (m_offsetsReadBack) {
        const std::array<double, 3> &held = *m_offsetsReadBack;
        ReportSuccess(Text(&TLangIniObj::offSetOk) + QLatin1Char('\n') +
                      OffsetsHeldText(LangCode(), held[0], held[1], held[2]));
    } else if (m_showResult) {
        m_view->ShowMessageHint(OffsetsNotReadBackText(LangCode()), false);
    }
    m_lastCmdOk = true;
    emit CommandFinished(cmdType, true);
}

bool TKV615Link::EndedOffsetsReadBack(int cmdType)
{
    if (m_offsetsReadBackOf == 0 || cmdType != Kv615CmdType::ReadCurrent)
        return false;
    EndOffsetsReadBack(false);
    return true;
}

void TKV615Link::DeleteAnswered()
{
    Acknowledged(Kv615CmdType::DeleteRecords);
    // The logger holds nothing now: a download's progress must not count on the old number.
    ComCmd.Info.LogCount = 0;
    m_lastCmdOk = true;
    ReportSuccess(Text(&TLangIniObj::DeleteDataOk));
    emit CommandFinished(Kv615CmdType::DeleteRecords, true);
}

void TKV615Link::DownloadAnswered()
{
    m_job = TLinkJob::None;
    m_view->SetActionsSuspended(false);
    m_view->ShowProgressWindow(Text(&TLangIniObj::DownLoadDataOk), -1);
    if (ComCmd.RecCount == 0) {
        m_view->CloseHintWindow();
        m_view->RestoreCursor();
        m_view->ShowMessageHint(NoRecordsText(LangCode()), false);
    } else {
        m_view->ShowProgressWindow(FilledText(&TLangIniObj::Analysis, QString::number(ComCmd.RecCount)), -1);
        m_view->ProcessPendingEvents();
        m_view->ShowBusyCursor();
        ComCmd.DecodeRecords(m_downloadKind);
        m_view->RestoreCursor();
        m_view->AddDownloadedDataSet(ComCmd.DownData);
    }
    emit CommandFinished(Kv615CmdType::Download, true);
}

void TKV615Link::RestoreAnswered()
{
    const int cmdType = Kv615CmdType::RestoreFactory;
    Acknowledged(cmdType);
    m_lastCmdOk = true;
    if (ChainRunning()) {
        // The chain's next steps need the logger connected and the setup session open.
        ReportSuccess(Text(&TLangIniObj::CmdOk));
        emit CommandFinished(cmdType, true);
        return;
    }
    m_devConnected = false;
    UpdateActions();
    ReportSuccess(Text(&TLangIniObj::CmdOk));
    emit CommandFinished(cmdType, true);
    if (!m_factoryMode) {
        ClosePort();
        emit ReleasedAfterRestore();
        if (m_reconnectAfterRestore)
            actConnExecute();
    }
}

void TKV615Link::SetupAnswered()
{
    Acknowledged(Kv615CmdType::WriteSetup);
    m_lastCmdOk = true;
    ReportSuccess(Text(&TLangIniObj::CmdOk));
    // The logger holds these now (the next write's "before").
    ComCmd.Info.UserName = m_setupName;
    ComCmd.Info.LogInterval = m_setupSent.value(QStringLiteral("interval")).toInt();
    ComCmd.Info.RecModel = m_setupSent.value(QStringLiteral("loop")).toBool() ? 1 : 0;
    ComCmd.Info.StartModel = m_setupSent.value(QStringLiteral("start")).toInt();
    ComCmd.Info.DelayTimer = m_setupSent.value(QStringLiteral("delay")).toInt();
    ComCmd.Info.CH1High = m_setupSent.value(QStringLiteral("tHigh")).toInt();
    ComCmd.Info.CH1Low = m_setupSent.value(QStringLiteral("tLow")).toInt();
    ComCmd.Info.CH2High = m_setupSent.value(QStringLiteral("rhHigh")).toInt();
    ComCmd.Info.CH2Low = m_setupSent.value(QStringLiteral("rhLow")).toInt();
    emit CommandFinished(Kv615CmdType::WriteSetup, true);
}

void TKV615Link::DisconnectAnswered()
{
    m_devConnected = false;
    UpdateActions();
    ClosePort();
    emit CommandFinished(Kv615CmdType::Disconnect, true);
}
