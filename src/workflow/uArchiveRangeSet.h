// An archive range as a data set: the one way the Archive view's "Open in Data View" and
// `kv615ctl archive series` / `archive report` read one logger's samples between two times, the
// downloads they came from (every one whose samples reach into the range, also one that added
// nothing the archive did not hold: its samples are in the range all the same) and the gaps
// between them.
#pragma once

#include "uArchiveDownloads.h"
#include "uDownloadRecord.h"
#include "uKV615Types.h"
#include "uReportData.h"
#include "uSampleGaps.h"
#include "uSiteArchive.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// One download of the range, with what its files beside the archive say now.
struct TRangeDownload
{
    TArchiveDownloadInfo Info;
    // Its download record, when the history file is still where it was kept, still the bytes the
    // archive took and its record sound: the logger's serial, interval and limits of that download.
    std::optional<TDownloadRecord> Record;
    // Verified: the file is there with the bytes imported and its record vouches for them;
    // Changed: the file there is no longer those bytes; NotVerified: gone, or without a record;
    // Damaged: its record is.
    TVerification Verification = TVerification::NotVerified;
};

struct TArchiveRangeSet
{
    QString Serial;
    int64_t FromSeconds = 0, ToSeconds = 0;
    // The samples as a download of that logger would have decoded them, named after the logger
    // (its serial when the archive knows no name), with its statistics.
    TAnalyRec Record;
    QList<TRangeDownload> Downloads; // by download time
    QList<TSampleGap> Gaps;          // between its samples (uSampleGaps.h), rows in Record.Values
};

// Reads the range [fromSeconds, toSeconds] (seconds on the logger's clock) of the logger with
// this serial from an open archive. False with the reason when the archive cannot be read; a
// logger the archive does not know gives an empty set.
bool ReadArchiveRange(TSiteArchive &archive, const QString &serial, int64_t fromSeconds, int64_t toSeconds,
                      TArchiveRangeSet &out, QString *error = nullptr);

// What a report over the range draws on besides its samples: the logger's serial and each
// download with its verification and record. The window's report and `kv615ctl archive report`
// both take it from here.
TReportRange ReportRangeOf(const TArchiveRangeSet &set);
