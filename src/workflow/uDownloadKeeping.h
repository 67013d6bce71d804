// Keeping a download: the one way the window, `kv615ctl download` and `kv615ctl download-all`
// (and the watch) turn a downloaded data set into files and an archive entry. The history file is
// written first, under its name rule, then its download record and the exports asked for beside
// it, all or nothing; then "download kept" goes into the audit trail and the file to the archive,
// or to the local queue when the archive cannot take it now. The result says what happened; each
// front end says it in its own words.
#pragma once

#include "uArchiveQueue.h"
#include "uDownloadRecord.h"
#include "uExportWriters.h"
#include "uKV615Types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How the history file is named.
enum class TKeepNaming
{
    // Name is the data set's name (the logger's name and the time): the file is FileNamePart of
    // it in Folder (created when missing), or the next free "base_2.ext"... when a file of it, its
    // download record or an export beside it is there (the window's data/, download-all's --dir).
    // Another writer taking the name meanwhile moves it on to the next one. The file's DataSetName
    // is Name as it was, numbered as the file.
    FreeName,
    // Name is the whole path, taken as it is; an existing file there is never replaced
    // (`kv615ctl download --out`).
    ExactPath,
};

// An export written with the history file. An empty Path: beside the history file, under its
// base name with the kind's extension (NAME.csv, NAME.txt).
struct TKeepExport
{
    TExportKind Kind = TExportKind::Csv;
    QString Path;
};

// Where a kept download goes after its files.
struct TKeepArchive
{
    TArchiveTarget Target;
    // For a thread that must not wait on the database (the window's): "download kept" goes into
    // the local queue and this hands the file to the archive's own thread, which appends the
    // queued entry before the import's. Empty: both are sent from here, now.
    std::function<void(const QString &historyPath)> HandOver;
};

struct TKeepRequest
{
    TAnalyRec Data; // as downloaded; kept under the name of its file, with its statistics
    // The logger's record of this download (serial, interval, limits, time); its hash is taken
    // from the file written. None: no record is written.
    std::optional<TDownloadRecord> Record;
    TKeepNaming Naming = TKeepNaming::FreeName;
    QString Folder; // FreeName
    QString Name;   // FreeName: the data set's name; ExactPath: the path
    QList<TKeepExport> Exports;
    QStringList ExportHeader; // the sample table's header lines of the exports
    TExportOptions ExportOptions;
    std::optional<TKeepArchive> Archive; // none: kept on disk only
};

// Why nothing was kept.
enum class TKeepFailure
{
    None,
    NameTaken,   // ExactPath: a file is there already (FailedPath), or an export's path is
    WriteFailed, // FailedPath could not be written: Error says why
};

// What became of the archive step.
enum class TKeptArchive
{
    NotAsked,        // no archive asked for, or nothing kept
    Archived,        // imported now (Added, Conflicts)
    AlreadyArchived, // the archive held this download already
    Queued,          // the archive could not take it now: it waits in the queue (ArchiveError: why)
    HandedOver,      // queued "download kept" and handed to the archive's thread
    // Not archived, and said so (ArchiveError: why): the archive refused it, or neither it nor the
    // queue took it. The files stay; ArchiveQueued says whether it waits in the queue all the same
    // (an archive that is damaged or of a newer program).
    Failed,
};

struct TKeepResult
{
    QString HistoryFile; // empty when nothing was kept
    QStringList Others;  // the download record and the exports written beside it
    TKeepFailure Failure = TKeepFailure::None;
    QString FailedPath;
    QString Error;
    TKeptArchive Archive = TKeptArchive::NotAsked;
    QString ArchiveError;
    bool ArchiveQueued = false; // Queued, or Failed with the download waiting in the queue
    int Added = 0;              // samples the archive did not hold before
    int Conflicts = 0;
    // Downloads that waited in the queue, sent after this one went in.
    int SentAfter = 0;
    int AlreadyThereAfter = 0;
    int StillWaiting = 0;

    bool Kept() const { return !HistoryFile.isEmpty(); }
    bool InArchive() const { return Archive == TKeptArchive::Archived || Archive == TKeptArchive::AlreadyArchived; }
};

// Keeps one download as the request says. A failure removes whatever this call wrote.
TKeepResult KeepLoggerDownload(const TKeepRequest &request);

// What the window and kv615ctl say when a download just archived brought samples whose times the
// archive held with other readings (conflicts > 0): how many, that the archive kept its own, and
// where to see them. Empty for none.
QString DownloadConflictsText(int conflicts, int langCode);
