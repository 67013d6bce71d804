// kv615ctl audit: the archive's audit trail listed and verified (src/archive does the work).
#pragma once

#include "uArchiveQueue.h"

#include <QString>

struct TCtlAuditOptions
{
    QString Sub; // list, verify
    TArchiveTarget Target;
    QString Serial;
    QString FromUtc, ToUtc; // "yyyy-MM-ddTHH:mm:ssZ"; empty: open
    bool Json = false;
    int LangCode = 2052;
};

// A time of --from or --to of the audit: "yyyy-MM-dd[ hh:mm[:ss]]" in UTC, as the trail stores it;
// a date alone means its first second, or as the end of a range its last one. Empty when invalid.
QString ParseCtlAuditTime(const QString &text, bool endOfRange);

// Runs one audit command; returns the exit status.
int RunCtlAudit(const TCtlAuditOptions &options);
