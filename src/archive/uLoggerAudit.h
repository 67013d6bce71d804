// The audit of changes made to a logger: which entry a request the logger acknowledged becomes.
// The link hands each acknowledged change (request, serial, details) to whoever runs it; the
// window and kv615ctl record it here, so both write the same entries.
#pragma once

#include "uArchiveQueue.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The audit action of a request that changes a logger; nothing for one that does not.
std::optional<TAuditAction> AuditActionOfRequest(int cmdType);

// The entry of a change a logger acknowledged; nothing for a request that changes nothing.
std::optional<TAuditRecord> LoggerChangeRecord(int cmdType, const QString &serial, const QJsonObject &details);

// The entry of the change under way to a logger, from before its request is sent until its entry
// is recorded. The window and kv615ctl take the same steps with it:
// - Begin before the request goes out keeps the entry as an intent in the queue (a resend of the
//   same change keeps the first);
// - Acknowledged gives the entry to record, with the intent's token, and Recorded ends the intent
//   once that entry is appended or queued;
// - a change whose answer never came is recorded from TakeUnanswered, with "outcome": "unknown".
class TChangeIntent
{
public:
    // Returns the entry of an earlier change still unanswered that this one replaces.
    std::optional<TAuditRecord> Begin(const TArchiveTarget &target, int cmdType, const QString &serial,
                                      const QJsonObject &details);
    std::optional<TAuditRecord> Acknowledged(int cmdType, const QString &serial, const QJsonObject &details);
    void Recorded(const TArchiveTarget &target, const TAuditRecord &record);
    std::optional<TAuditRecord> TakeUnanswered();

private:
    int m_cmdType = -1;
    TAuditRecord m_record;
};
