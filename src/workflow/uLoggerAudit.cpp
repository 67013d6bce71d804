#include "uLoggerAudit.h"

#include "uComPortBasic.h"
#include "uKV615Link.h"

std::optional<TAuditAction> AuditActionOfRequest(int cmdType)
{
    switch (cmdType) {
    case Kv615CmdType::WriteSetup:
        return TAuditAction::SetupWritten;
    case Kv615CmdType::WriteUserOffset:
        return TAuditAction::UserOffsetsWritten;
    case Kv615CmdType::WriteFactoryOffset:
        return TAuditAction::FactoryOffsetsWritten;
    case Kv615CmdType::DeleteRecords:
        return TAuditAction::RecordsDeleted;
    case Kv615CmdType::RestoreFactory:
        return TAuditAction::FactoryReset;
    case Kv615CmdType::ChangePassword:
        return TAuditAction::PasswordChanged;
    case Kv615CmdType::SyncTime:
        return TAuditAction::ClockSet;
    default:
        return std::nullopt;
    }
}

std::optional<TAuditRecord> LoggerChangeRecord(int cmdType, const QString &serial, const QJsonObject &details)
{
    const std::optional<TAuditAction> action = AuditActionOfRequest(cmdType);
    if (!action)
        return std::nullopt;
    return MakeAuditRecord(*action, serial, details);
}

std::optional<TAuditRecord> TChangeIntent::Begin(const TArchiveTarget &target, int cmdType, const QString &serial,
                                                 const QJsonObject &details)
{
    if (m_cmdType == cmdType)
        return std::nullopt; // a resend of the same change
    std::optional<TAuditRecord> replaced = TakeUnanswered();
    // Without the intent the change still goes out: its entry is recorded once the logger answers.
    const std::optional<TAuditRecord> record = LoggerChangeRecord(cmdType, serial, details);
    if (record && BeginAuditIntent(target, *record)) {
        m_cmdType = cmdType;
        m_record = *record;
    }
    return replaced;
}

std::optional<TAuditRecord> TChangeIntent::Acknowledged(int cmdType, const QString &serial, const QJsonObject &details)
{
    std::optional<TAuditRecord> record = LoggerChangeRecord(cmdType, serial, details);
    if (record && m_cmdType == cmdType) {
        // The same token: an intent left by a kill after this entry is recorded is known as recorded.
        record->Token = m_record.Token;
        m_cmdType = -1;
    }
    return record;
}

void TChangeIntent::Recorded(const TArchiveTarget &target, const TAuditRecord &record)
{
    // The change still under way keeps its intent until its own entry is recorded; an entry of
    // one it replaced ends that one's intent.
    if (m_cmdType != -1 && record.Token == m_record.Token)
        return;
    if (!record.Token.isEmpty())
        EndAuditIntent(target, record.Token);
}

std::optional<TAuditRecord> TChangeIntent::TakeUnanswered()
{
    if (m_cmdType == -1)
        return std::nullopt;
    m_cmdType = -1;
    TAuditRecord record = m_record;
    record.Details = OutcomeUnknownDetails(record.Details);
    return record;
}

TChangeRecorder::TChangeRecorder(const TArchiveTarget &target, TAuditWriter write)
    : m_target(target), m_write(std::move(write))
{
}

TChangeRecorder::~TChangeRecorder()
{
    Detach();
}

void TChangeRecorder::Attach(TKV615Link &link)
{
    Detach();
    m_link = &link;
    link.ChangeAboutToBeSent = [this](const TLoggerChange &change) { AboutToBeSent(change); };
    link.ChangeAcknowledged = [this](const TLoggerChange &change) { Acknowledged(change); };
}

void TChangeRecorder::Detach()
{
    if (!m_link)
        return;
    m_link->ChangeAboutToBeSent = nullptr;
    m_link->ChangeAcknowledged = nullptr;
    m_link = nullptr;
}

void TChangeRecorder::AboutToBeSent(const TLoggerChange &change)
{
    // The change this one replaces was never answered: the logger may hold it all the same.
    const std::optional<TAuditRecord> replaced =
        m_intent.Begin(m_target, change.CmdType, change.Serial, change.Details);
    if (replaced)
        Write(*replaced);
}

void TChangeRecorder::Acknowledged(const TLoggerChange &change)
{
    const std::optional<TAuditRecord> record = m_intent.Acknowledged(change.CmdType, change.Serial, change.Details);
    if (record)
        Write(*record);
}

void TChangeRecorder::RecordUnanswered()
{
    const std::optional<TAuditRecord> record = m_intent.TakeUnanswered();
    if (record)
        Write(*record);
}

void TChangeRecorder::Write(const TAuditRecord &record)
{
    QString why;
    const TAuditOutcome outcome = m_write ? m_write(record, &why) : TAuditOutcome::Failed;
    // A failed entry leaves its intent: the next start still puts the change into the trail.
    if (outcome != TAuditOutcome::Failed)
        m_intent.Recorded(m_target, record);
    if (Written)
        Written(record, outcome, why);
}
