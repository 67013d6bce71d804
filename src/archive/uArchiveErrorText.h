// What went wrong with the archive, said in the program's own words and the user's language. The
// database's drivers speak English whatever the user reads, and their messages name sockets and
// SQLSTATE codes: a person needs to know whether the archive could not be reached, ended the
// connection or refused the work. The driver's text stays as a detail to copy for whoever runs the
// server. The window and kv615ctl say every archive error through this one function.
#pragma once

#include <QString>
#include <QtGlobal>

enum class TArchiveTrouble
{
    Unreachable, // no connection could be made (refused, no route, no such file, connect timeout)
    Ended,       // the server ended a connection that was made (shut down, restarted, dropped)
    TimedOut,    // the archive stopped answering and this program cut the connection
    Refused,     // the archive answered, and said no (credentials, rights, schema, the data itself)
    Damaged,     // the archive's file or one of its day blocks is damaged: it needs repair
};

// What a later attempt can change, and so what becomes of a download the archive did not take.
enum class TArchiveRetry
{
    Later,       // not reached, busy, locked or cut off: queued and sent later, said as queued
    Never,       // refused for the download, the account or the archive's name: not queued, said as refused
    AfterRepair, // the archive is damaged or made by a newer program: said as refused, and queued
                 // all the same for when it is repaired or this program updated
};

struct TArchiveErrorText
{
    TArchiveTrouble Trouble = TArchiveTrouble::Refused;
    QString Text;   // one sentence in the language, naming where the archive is
    QString Detail; // what the database said, as it said it
};

// error: a reason as the archive's calls give it; archiveName: the archive as configured (a file or
// a PostgreSQL URI), which the text names by its host (or file).
TArchiveErrorText ArchiveErrorText(const QString &error, const QString &archiveName, int langCode);

// Whether a later attempt of the same work can go otherwise, from a reason as the archive's calls
// give it. The one place that decides what is queued.
TArchiveRetry ArchiveRetryOf(const QString &error);

// Where the archive is, as the texts name it: host[:port] of a PostgreSQL archive, else its file.
QString ArchivePlace(const QString &archiveName);

// How far the first open of an archive of an older program is in summing up its loggers' days
// (TSiteArchive::SetUpgradeProgress), in the language.
QString ArchiveUpgradeText(qint64 done, qint64 total, const QString &archiveName, int langCode);
