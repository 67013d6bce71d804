// The downloads an archived range of samples came from: what a report of that range names.
#pragma once

#include "uSiteArchive.h"

#include <QList>
#include <QString>

#include <cstdint>

// One download of a logger, as the archive recorded it.
struct TArchiveDownloadInfo
{
    QString Serial;
    QString DownloadedUtc; // "yyyy-MM-ddTHH:mm:ssZ"
    QString Sha256;        // of its history file as it was imported
    QString FilePath;      // where its history file was kept
    QString Computer;
    QString Account;
    int64_t FirstSeconds = 0; // its earliest and latest sample time (0 when it had none)
    int64_t LastSeconds = 0;
    int Added = 0; // samples it brought that the archive did not hold
    int Conflicts = 0;
};

// The downloads of a logger whose samples overlap [fromSeconds, toSeconds], by download time,
// also those that added no sample the archive did not hold.
bool ArchiveDownloadsInRange(TSiteArchive &archive, const QString &serial, int64_t fromSeconds, int64_t toSeconds,
                             QList<TArchiveDownloadInfo> &out, QString *error = nullptr);
