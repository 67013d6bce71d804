// kv615ctl's own messages in the three languages of the program, and its output helpers.
#pragma once

#include "uKV615Types.h"

#include <QByteArray>
#include <QString>

enum class TCtlText
{
    UsageError,        // %1: what is wrong
    PortMissing,       // %1: port
    FileExists,        // %1: file
    FolderMissing,     // %1: folder
    CannotMakeFolder,  // %1: folder
    CannotRead,        // %1: file, %2: reason
    NotHistory,        // %1: file, %2: reason
    WriteFailed,       // %1: file, %2: reason
    NoRecords,         //
    Written,           // %1: file, %2: number of samples
    PortError,         // %1: reason
    NeedYes,           //
    NoLanguageFile,    // %1: file
    NoLoggerPorts,     //
    ColPort,           // download-all summary: column captions
    ColLogger,         //
    ColSerial,         //
    ColRecords,        //
    ColFile,           //
    ColResult,         //
    ResultOk,          //
    ResultFailed,      // %1: what the logger's link reported
    SeeHelp,           // %1: the command that shows the usage
    Archived,          // %1: archive, %2: new samples, %3: conflicts
    AlreadyArchived,   // %1: archive
    Queued,            // %1: archive, %2: why it was not archived now
    ArchiveFailed,     // %1: what happened (ArchiveErrorText), %2: what the database said
    NeedSerial,        // %1: file, %2: why its record does not name the logger
    SentWaiting,       // %1: sent, %2: already there, %3: still waiting
    StillWaiting,      // %1: file, %2: reason
    SyncRefused,       // %1: file, %2: why the archive refused it; it waits no more, the file stays
    RefusedWaits,      // a download a damaged (or newer) archive refused waits in the queue all the same
    VerifyOk,          // %1: loggers, %2: downloads, %3: files checked, %4: files gone
    VerifyDiffers,     // %1: what differs
    NoSuchLogger,      // %1: serial
    ResultArchived,    // download-all: %1 new samples in the archive
    ResultQueued,      // download-all: waiting for the archive
    ResultNotArchived, // download-all: %1 why it was neither archived nor queued
    AuditWhole,        // %1: entries, %2: the head's number, %3: the head's hash
    AuditBroken,       // %1: the first broken entry's number, %2: what is wrong (English)
    AuditWaiting,      // %1: audit entries sent, %2: still waiting, %3: why (English)
    Watching,          // watch: %1 the folder the downloads are kept in, %2 the archive
    WatchCounts,       // watch: %1 samples, %2 new in the archive, %3 conflicts, %4 seconds
    WatchUnplugged,    // watch: pulled out before its download was complete
    WatchStopped,      // watch: stopped before its download was complete
    WatchPulledKept,   // watch: pulled out after its download was kept, before the steps after it
    WatchStoppedKept,  // watch: stopped after its download was kept, before the steps after it
    WatchEnded,        // watch: stopped by a signal
    WatchDeleted,      // watch: %1 records deleted on the logger
    WatchRestarted,    // watch: settings written back and clock set
    WatchAuditFailed,  // watch: %1 why the audit entry could not be written
    AuditQueued,       // %1: archive, %2: why the audit entry was not appended now
    DeleteRefused,     // delete: not deleted; --force deletes anyway
    DeleteForced,      // delete: --force given, deleted all the same
    ChangeWithheld,    // %1: archive, %2: why the change's entry can be neither appended nor queued
};

// The text for the language code; English for codes other than 2052, 1028 and 1033.
QString CtlText(TCtlText id, int langCode);
// An archive error as kv615ctl prints it: what happened in the language, and on a line of its
// own what the database said.
QString CtlArchiveError(const QString &archiveName, const QString &error, int langCode);

// The language of the terminal for kv615ctl's messages (uCtlConsole_linux.cpp,
// uCtlConsole_windows.cpp). Linux: the first entry of LANGUAGE that is Chinese or English, else
// the locale of LC_ALL, LC_MESSAGES or LANG (the first one set); an explicit C or POSIX locale
// means untranslated messages and overrides LANGUAGE, as in gettext. Windows: the user's display
// language. zh_TW, zh_HK, zh_MO and zh_Hant give 1028, any other Chinese 2052, anything else 1033.
int TerminalLangCode();

// Exit statuses of kv615ctl.
namespace CtlExit {
constexpr int Ok = 0;
constexpr int LoggerFailed = 1; // the logger did not answer correctly
constexpr int Usage = 2;        // usage error or refused value
constexpr int Port = 3;         // port not present, cannot be opened, or gone
constexpr int File = 4;         // target exists, input unreadable, not a history file
constexpr int Archive = 5;      // the archive cannot be reached or refuses (newer schema, no right to write)
constexpr int Differs = 6;      // archive verify found a difference, or audit verify a broken chain
} // namespace CtlExit

// One line on standard error (UTF-8).
void PrintError(const QString &text);

// A progress text for one terminal line: the lines of a notice joined by two blanks, control
// characters escaped as EscapeControlChars does.
QString ProgressText(const QString &text);

// Text for one line of plain output: a backslash and the control characters (C0, DEL, C1) as
// escapes (\\, \n, \r, \t, \xHH), so a logger name cannot split or forge lines.
QString EscapeControlChars(const QString &text);

// The information fields and the current-value fields, as "Name=value" lines or one JSON object
// whose keys are the field names; readings and offsets with one decimal. Plain values go through
// EscapeControlChars; JSON escapes them itself.
QByteArray InfoText(const TInterrupt &info, bool json);
QByteArray CurrentText(const TInterrupt &info, bool json);
