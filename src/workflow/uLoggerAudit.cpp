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

TChangeIntent::TBegun TChangeIntent::Begin(const TArchiveTarget &target, int cmdType, const QString &serial,
                                           const QJsonObject &details)
{
    TBegun begun;
    if (m_cmdType == cmdType)
        return begun; // a resend of the same change
    begun.Replaced = TakeUnanswered();
    const std::optional<TAuditRecord> record = LoggerChangeRecord(cmdType, serial, details);
    if (!record)
        return begun;
    begun.Kept = BeginAuditIntent(target, *record, &begun.Why);
    // Under way even where the queue could not keep it: a change that goes out all the same and is
    // never answered is still recorded, as unknown, while this program lives.
    m_cmdType = cmdType;
    m_record = *record;
    return begun;
}

void TChangeIntent::Drop()
{
    m_cmdType = -1;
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
    link.ChangeAboutToBeSent = [this](const TLoggerChange &change) { return AboutToBeSent(change); };
    link.ChangeAcknowledged = [this](const TLoggerChange &change) { return Acknowledged(change); };
}

void TChangeRecorder::Detach()
{
    if (!m_link)
        return;
    m_link->ChangeAboutToBeSent = nullptr;
    m_link->ChangeAcknowledged = nullptr;
    m_link = nullptr;
}

QJsonObject TChangeRecorder::DetailsOf(const TLoggerChange &change) const
{
    QJsonObject details = change.Details;
    if (change.CmdType == Kv615CmdType::DeleteRecords) {
        for (auto it = m_deleteChoice.begin(); it != m_deleteChoice.end(); ++it)
            details.insert(it.key(), it.value());
    }
    return details;
}

bool TChangeRecorder::AboutToBeSent(const TLoggerChange &change)
{
    const TChangeIntent::TBegun begun = m_intent.Begin(m_target, change.CmdType, change.Serial, DetailsOf(change));
    // The change this one replaces was never answered: the logger may hold it all the same.
    if (begun.Replaced)
        Write(*begun.Replaced);
    if (begun.Kept)
        return true;
    // Without the intent a kill between the answer and the entry would leave the change unrecorded;
    // a change whose entry cannot be recorded at all must not go out.
    QString why;
    if (Appendable && Appendable(&why))
        return true;
    m_intent.Drop(); // not sent: nothing to record
    if (Withheld) {
        const std::optional<TAuditRecord> record = LoggerChangeRecord(change.CmdType, change.Serial, DetailsOf(change));
        Withheld(record.value_or(TAuditRecord()),
                 why.isEmpty() ? begun.Why : QStringLiteral("%1; %2").arg(begun.Why, why));
    }
    return false;
}

bool TChangeRecorder::Acknowledged(const TLoggerChange &change)
{
    const std::optional<TAuditRecord> record = m_intent.Acknowledged(change.CmdType, change.Serial, DetailsOf(change));
    if (change.CmdType == Kv615CmdType::DeleteRecords)
        m_deleteChoice = QJsonObject();
    return !record || Write(*record) != TAuditOutcome::Failed;
}

void TChangeRecorder::RecordUnanswered()
{
    const std::optional<TAuditRecord> record = m_intent.TakeUnanswered();
    m_deleteChoice = QJsonObject();
    if (record)
        Write(*record);
}

TAuditOutcome TChangeRecorder::Write(const TAuditRecord &record)
{
    QString why;
    const TAuditOutcome outcome = m_write ? m_write(record, &why) : TAuditOutcome::Failed;
    // A failed entry leaves its intent: the next start still puts the change into the trail.
    if (outcome != TAuditOutcome::Failed)
        m_intent.Recorded(m_target, record);
    if (Written)
        Written(record, outcome, why);
    return outcome;
}
