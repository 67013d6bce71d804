// The Archive view's texts in the three languages (English for other codes).
#pragma once

#include <QString>

enum class TArchiveText
{
    Tab,     // the view's tab
    DataTab, // the data view's tab beside it
    Filter,  // placeholder of the search box
    Name,    // list columns
    Serial,
    Kind,
    Samples,
    FirstSample,
    LastSample,
    LastDownload,
    Conflicts,
    Waiting,
    Range, // "Range"
    LastDay,
    LastWeek,
    LastMonth,
    LastYear,
    All,
    Custom,
    From,
    To,
    Refresh,
    OpenRange,     // command: the range of one logger as a data set of the data view
    OpenRangeHint, // its hint
    Loading,       // while the database works
    Loggers,       // "%1 loggers"
    Shown,         // "%1 samples of %2 loggers, %3 gaps"
    Failed,        // "The archive cannot be read: %1"
    ChooseOne,     // open range without exactly one logger
    NoSamples,     // open range of a range without samples
    DataSetPrefix, // the data set's name: "<prefix> <serial> <from>_<to>"
    Temperature,   // chart axis and channel hints
    Humidity,
    Pressure,
    WaitingStatus,    // status bar: "%1 downloads waiting for the archive"
    WaitingWithAudit, // status bar: "%1 downloads and %2 audit entries waiting for the archive"
    WaitingUnknown,   // status bar: the queue cannot be read
    FirstImportLeft,  // "%1 history files … were not archived:\n%2\n…" (the files with their reasons)
    SendFailed,       // "%1 was kept but went neither to the archive nor to its queue: %2"
    SendRefused,      // "%1 was kept, but the archive refused it: %2"
    RefusedWaits,     // a download a damaged (or newer) archive refused waits in the queue all the same
    DeleteQuestion,   // what the three answers do
    DownloadFirst,    // its buttons
    DeleteAnyway,
    ReadingHead,     // notice while a report or certificate waits for the audit trail's head
    RecordingReport, // notice while a report's entries go to the trail (or its queue)
    CheckingDelete,  // notice while the archive is asked before a delete
    ChangeWithheld,  // "Not sent … %1 the local queue, %2 why"
    // The list of a logger's conflicts
    ConflictsHint,  // tool tip of a conflict count: it opens the list
    ConflictsTitle, // %1 the logger's name, %2 its serial
    ConflictsIntro, // what the list shows
    ConflictTime,   // column: the sample's time
    ConflictKeptT,  // columns: each channel as the archive keeps it
    ConflictKeptRh,
    ConflictKeptP,
    ConflictLaterT, // and as the later download brought it
    ConflictLaterRh,
    ConflictLaterP,
    ConflictDownload,  // column: the later download's time
    ConflictsUnlisted, // %1 conflicts counted by downloads archived before their readings were kept
    ConflictsNone,     // the count is 0
};

QString ArchiveText(TArchiveText id, int langCode);
