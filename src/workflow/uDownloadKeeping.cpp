#include "uDownloadKeeping.h"

#include "uDataRules.h"
#include "uFileNamePart.h"
#include "uHistoryFile.h"
#include "uKeepDownload.h"
#include "uSafeFile.h"
#include "uTextTable.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {

QString Extension(TExportKind kind)
{
    return kind == TExportKind::Csv ? QStringLiteral(".csv") : QStringLiteral(".txt");
}

QString Stem(const QString &historyName)
{
    return historyName.endsWith(QLatin1String(".log")) ? historyName.chopped(4) : historyName;
}

// The history file: written under the request's name rule; the failure said in result.
QString WriteHistory(const TKeepRequest &request, TAnalyRec &rec, TKeepResult &result)
{
    QString error;
    if (request.Naming == TKeepNaming::ExactPath) {
        // The data set carries the name of the file it is kept in.
        const QString &path = request.Name;
        rec.DataSetName = QFileInfo(path).fileName().left(DataSetNameCapacity);
        if (!PathExists(path) && WriteHistoryFile(path, rec, &error))
            return path;
        // Also when another program took the name between the check and the rename.
        result.Failure = PathExists(path) ? TKeepFailure::NameTaken : TKeepFailure::WriteFailed;
        result.FailedPath = path;
        result.Error = error;
        return QString();
    }
    // The name comes from the logger: its file name is made by the one rule for that, while the
    // data set keeps the name as it was, numbered as its file is.
    const QString fileName = FileNamePart(request.Name);
    const auto write = [&rec, &request](const QString &path, int n, QString *error) {
        rec.DataSetName = NumberedName(request.Name, n).left(DataSetNameCapacity);
        return WriteHistoryFile(path, rec, error);
    };
    const QString folder = request.Folder;
    result.FailedPath = QDir(folder).filePath(fileName);
    result.Failure = TKeepFailure::WriteFailed;
    if (!QDir().mkpath(folder)) {
        result.Error = QStringLiteral("Cannot create the folder %1").arg(folder);
        return QString();
    }
    // The exports beside the file must find their names free too.
    const auto besides = [&request](const QString &historyName) {
        QStringList names;
        for (const TKeepExport &e : request.Exports) {
            if (e.Path.isEmpty())
                names << Stem(historyName) + Extension(e.Kind);
        }
        return names;
    };
    const QString path = WriteUnderFreeName(folder, fileName, besides, write, &result.Error);
    if (!path.isEmpty()) {
        result.Failure = TKeepFailure::None;
        result.FailedPath.clear();
    }
    return path;
}

void Archive(const TKeepArchive &archive, TKeepResult &result)
{
    const TArchiveTarget &target = archive.Target;
    const QString &path = result.HistoryFile;
    // "download kept" is in the trail, or waits for it, before the import's own entry.
    if (archive.HandOver) {
        if (!QueueAuditRecord(target, DownloadKeptRecord(target, path), QStringLiteral("not sent yet"),
                              &result.ArchiveError)) {
            result.Archive = TKeptArchive::Failed;
            return;
        }
        archive.HandOver(path);
        result.Archive = TKeptArchive::HandedOver;
        return;
    }
    if (RecordDownloadKept(target, path, &result.ArchiveError) == TAuditOutcome::Failed) {
        result.Archive = TKeptArchive::Failed;
        return;
    }
    result.ArchiveError.clear();
    const TSendResult sent = ArchiveKeptDownload(target, path);
    result.Added = sent.Import.Added;
    result.Conflicts = sent.Import.Conflicts;
    result.ArchiveQueued = sent.Queued;
    switch (sent.Outcome) {
    case TSendOutcome::Archived:
        result.Archive = TKeptArchive::Archived;
        break;
    case TSendOutcome::AlreadyArchived:
        result.Archive = TKeptArchive::AlreadyArchived;
        break;
    case TSendOutcome::Queued:
        result.Archive = TKeptArchive::Queued;
        result.ArchiveError = sent.Error;
        return;
    case TSendOutcome::Refused:
    case TSendOutcome::Failed:
        result.Archive = TKeptArchive::Failed;
        result.ArchiveError = sent.Error;
        return;
    }
    // The archive took this one: what waited for it goes now too.
    const TSyncResult waiting = SendQueuedDownloads(target);
    result.SentAfter = waiting.Sent;
    result.AlreadyThereAfter = waiting.AlreadyThere;
    result.StillWaiting = int(waiting.Waiting.size());
}

} // namespace

TKeepResult KeepLoggerDownload(const TKeepRequest &request)
{
    TKeepResult result;
    TAnalyRec rec = request.Data;
    const TShownSamples shown = FillShownSamples(rec);
    ComputeStatistics(rec, shown);

    const QString history = WriteHistory(request, rec, result);
    if (history.isEmpty())
        return result;
    QStringList written{history};
    const auto fail = [&](TKeepFailure failure, const QString &path, const QString &error) {
        // All or nothing: what this call wrote goes again.
        for (const QString &made : std::as_const(written))
            ::unlink(PathToBytes(made).constData());
        result = TKeepResult();
        result.Failure = failure;
        result.FailedPath = path;
        result.Error = error;
        return result;
    };

    if (request.Record) {
        const QString recordPath = DownloadRecordPath(history);
        QString error;
        if (!WriteDownloadRecord(history, *request.Record, &error))
            return fail(PathExists(recordPath) ? TKeepFailure::NameTaken : TKeepFailure::WriteFailed, recordPath,
                        error);
        written << recordPath;
    }
    if (!request.Exports.isEmpty()) {
        const TSampleTable table(request.ExportHeader, shown);
        for (const TKeepExport &e : request.Exports) {
            const QString path = e.Path.isEmpty() ? Stem(history) + Extension(e.Kind) : e.Path;
            // An export replaces an existing file by its final rename; a kept download never does.
            if (PathExists(path))
                return fail(TKeepFailure::NameTaken, path, QString());
            QString error;
            if (!ExportFile(path, table, e.Kind, &error, request.ExportOptions))
                return fail(TKeepFailure::WriteFailed, path, error);
            written << path;
        }
    }
    result.HistoryFile = history;
    result.Others = written.mid(1);
    if (request.Archive)
        Archive(*request.Archive, result);
    return result;
}

QString DownloadConflictsText(int conflicts, int langCode)
{
    if (conflicts <= 0)
        return QString();
    enum class TId
    {
        Conflicts,
    };
    static const TTextRow<TId> rows[] = {
        {TId::Conflicts,
         "这次下载有 %1 个样本与档案库中同一时间的读数不同：档案库保留原有读数。在档案库视图中点击冲突数可查看。",
         "這次下載有 %1 個樣本與檔案庫中同一時間的讀數不同：檔案庫保留原有讀數。在檔案庫檢視中按一下衝突數可查看。",
         "%1 {1:sample|samples} of this download {1:differs|differ} from the readings the archive holds for the same "
         "times: "
         "the archive keeps its own. The Archive view lists them under Conflicts."},
    };
    return CountedText(PickText(rows, TId::Conflicts, langCode), {conflicts});
}
