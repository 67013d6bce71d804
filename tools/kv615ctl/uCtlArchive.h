// kv615ctl and the site archive: kept downloads sent to it (or queued), and `kv615ctl archive`
// (import, list, series, report, sync, verify).
#pragma once

#include "uArchiveQueue.h"
#include "uCtlReport.h"
#include "uDownloadKeeping.h"
#include "uExportWriters.h"
#include "uReportData.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The archive of this run: --archive, else KV615_ARCHIVE, else ArchiveUrl of sys.ini, else
// archive.sqlite beside data/; the queue beside data/ (or, where that one is another account's,
// this account's own, which is said on standard error in the language of langCode).
TArchiveTarget CtlArchiveTarget(const QString &option, int langCode);

// Says on standard error what the archive did with a kept download: archived, already there, or
// "queued" (the download waits; still a success), and the waiting downloads sent after it. 0, or
// 5 when it could be neither archived nor queued.
int CtlSayKept(const TArchiveTarget &target, const TKeepResult &kept, int langCode);

// A time of --from or --to: "yyyy-MM-dd[ hh:mm[:ss]]" on the logger's clock, as seconds since
// 1899-12-30. A date alone means its first second, or as the end of a range its last one.
std::optional<int64_t> ParseCtlArchiveTime(const QString &text, bool endOfRange);

struct TCtlArchiveOptions
{
    QString Sub; // import, list, series, report, sync, verify
    QStringList Files;
    TArchiveTarget Target;
    QString Serial;
    int64_t From = INT64_MIN / 2, To = INT64_MAX / 2;
    QString FromText, ToText; // as given, for the report
    QString Csv, Txt, Pdf;
    bool Json = false;
    bool Summary = false; // series: the hourly summaries rather than the samples
    TExportOptions Export;
    QStringList Header; // of series exports
    int HeaderLangCode = 2052;
    int LangCode = 2052;
    double ActivationEnergy = DefaultActivationEnergy;
    std::optional<TChannelLimits> Temperature, Humidity;
    TCtlReportAudit Audit; // report: the signature asked for
};

// Runs one archive command; returns the exit status.
int RunCtlArchive(const TCtlArchiveOptions &options);
