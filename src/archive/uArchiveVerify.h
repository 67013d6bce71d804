// Checking an archive against the files it came from: every download's stored SHA-256 against its
// history file where that file is still there, every sample of such a file against the archive,
// and each logger's stored samples against what its downloads added. Synchronous, on the archive
// instance it is given (one thread).
#pragma once

#include "uSiteArchive.h"

#include <QList>
#include <QString>

struct TArchiveDifference
{
    QString Serial;
    qint64 DownloadId = 0; // 0: the logger as a whole
    QString FilePath;
    QString What; // in English
};

struct TArchiveVerifyResult
{
    bool Ok = false; // the check ran (the archive could be read)
    int Loggers = 0;
    int Downloads = 0;
    int FilesChecked = 0; // downloads whose file was there and read
    int FilesGone = 0;    // downloads whose file is no longer where it was kept (not a difference)
    QList<TArchiveDifference> Differences;
    QString Error;
};

TArchiveVerifyResult VerifyArchive(TSiteArchive &archive);

// A sample time as "yyyy-MM-dd hh:mm:ss" on the logger's clock.
QString ArchiveTimeText(int64_t seconds);
