// The audit trail in words, in the three languages (English for other codes): the actions, the
// details of an entry as a reader wants them, the verdict of a walk of the chain, and the captions
// the Audit trail view and its CSV share.
#pragma once

#include "uAuditTrail.h"

#include <QString>

enum class TAuditText
{
    Tab,     // the view's tab and its View menu command
    Number,  // columns of the table and the CSV
    Time,    // local time
    TimeUtc, // CSV only
    Computer,
    Account,
    Version,
    Serial,
    Action,
    StoredAction, // CSV only: the action as the database holds it
    Details,
    DetailsJson,  // CSV only
    Token,        // CSV only
    PreviousHash, // CSV only
    Hash,         // CSV only
    RecordedUtc,  // CSV only: when the database appended the entry
    DbRole,       // CSV only: the database role that appended it
    Logger,       // filter captions
    AllLoggers,
    AllActions, // the quick ranges, From, To and Refresh are the Archive view's texts
    Verify,
    ExportCsv,
    ExportCsvHint,
    Loading,
    Entries, // "%1 entries"
    Failed,  // "The audit trail cannot be read: %1"
    Whole,   // "The chain is whole: %1 entries, head entry %2, hash %3"
    Empty,   // the chain has no entry yet
    Broken,  // "The chain is broken at entry %1: %2"
    BrokenMissing,
    BrokenOrder,
    BrokenFollow,
    BrokenChanged,
    CsvFilter,  // "CSV File (*.csv)"
    CsvWritten, // "%1 entries written to %2"
    CsvFailed,  // "Cannot write %1: %2"
    FileExists, // an existing file is never overwritten
    NothingShown,
    NoChange, // setup or offsets written with the values they had
    Yes,
    No,
    NotKnown, // a value the entry does not hold ("before" not read)
};

QString AuditText(TAuditText id, int langCode);

// The action of a stored name in the language; a name this program does not know stays as it is.
QString AuditActionText(const QString &storedName, int langCode);
QString AuditActionText(TAuditAction action, int langCode);

// The details (JSON) of an entry for a reader: values before and after as "label: old → new" for
// what changed, other fields as "label: value", hashes shortened. Text that is not a JSON object
// comes back as it is.
QString AuditDetailsText(const QString &detailsJson, int langCode);

// What a walk of the chain found, in one line.
QString AuditVerifyText(const TAuditVerifyResult &result, int langCode);

// An entry's time ("yyyy-MM-ddTHH:mm:ssZ") in local time, "yyyy-MM-dd hh:mm:ss"; a time that
// does not read as one stays as it is.
QString AuditLocalTime(const QString &atUtc);
