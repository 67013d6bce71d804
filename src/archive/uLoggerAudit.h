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
