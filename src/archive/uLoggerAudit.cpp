/*
 * Maps requests that change a logger to audit actions, and follows one change at a time from
 * request to appended entry. Begin stores the change's record as an intent in the queue and
 * returns any earlier unanswered record it displaces. Acknowledged returns the record to append,
 * reusing the intent's token. Recorded ends the intent once that token is appended or queued.
 * TakeUnanswered turns an intent that got no answer into a record with an unknown outcome. An
 * m_cmdType of -1 means no intent is waiting.
 */
#include "uLoggerAudit.h"

#include "uComPortBasic.h"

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
    // Matching is by request type alone: a waiting intent of the same type is kept, whatever
    // serial or details come now.
    if (m_cmdType == cmdType)
        return std::nullopt; // a resend of the same change
    std::optional<TAuditRecord> replaced = TakeUnanswered();
    // Without the intent the change still goes out: its entry is recorded once the logger answers.
    const std::optional<TAuditRecord> record = LoggerChangeRecord(cmdType, serial, details);
    // If the intent cannot be stored, m_cmdType stays at -1 (TakeUnanswered cleared it), so
    // Acknowledged later gives the record a fresh token.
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
    // A record from Acknowledged or from TakeUnanswered passes both checks, since each leaves
    // m_cmdType at -1 and carries m_record's token.
    if (record.Token == m_record.Token && m_cmdType == -1)
        EndAuditIntent(target, record.Token);
}

std::optional<TAuditRecord> TChangeIntent::TakeUnanswered()
{
    if (m_cmdType == -1)
        return std::nullopt;
    // m_record is kept, so Recorded can still match its token.
    m_cmdType = -1;
    TAuditRecord record = m_record;
    record.Details = OutcomeUnknownDetails(record.Details);
    return record;
}
