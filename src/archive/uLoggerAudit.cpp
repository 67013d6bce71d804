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
