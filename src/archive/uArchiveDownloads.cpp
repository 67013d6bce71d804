/*
 * Reads from an open archive every download of one logger that the InRange statement selects,
 * inside the archive's Timed call, and turns each result row into a TArchiveDownloadInfo appended
 * to out.
 */
#include "uArchiveDownloads.h"

#include "uArchiveSql.h"
#include "uSafeFile.h"

#include <QSqlError>
#include <QSqlQuery>

bool ArchiveDownloadsInRange(TSiteArchive &archive, const QString &serial, int64_t fromSeconds, int64_t toSeconds,
                             QList<TArchiveDownloadInfo> &out, QString *error)
{
    out.clear();
    if (!archive.IsOpen()) {
        if (error)
            *error = QStringLiteral("the archive is not open");
        return false;
    }
    return archive.Timed(error, [&] {
        QSqlQuery q(QSqlDatabase::database(archive.ConnectionName(), false));
        q.setForwardOnly(true);
        q.prepare(ArchiveSql::Downloads::InRange);
        q.addBindValue(serial);
        // The range's end is bound before its start, so the InRange statement's placeholders must
        // take them in that order; swapping these two lines would swap the bounds.
        q.addBindValue(qint64(toSeconds));
        q.addBindValue(qint64(fromSeconds));
        if (!q.exec()) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
        while (q.next()) {
            TArchiveDownloadInfo d;
            // Columns are read by position 0 to 9, so this mapping must follow the column order of
            // the InRange statement.
            d.DownloadedUtc = q.value(0).toString();
            d.FilePath = PathFromStoredText(q.value(1).toString());
            d.Computer = q.value(2).toString();
            d.Account = q.value(3).toString();
            d.FirstSeconds = q.value(4).toLongLong();
            d.LastSeconds = q.value(5).toLongLong();
            d.Added = q.value(6).toInt();
            d.Conflicts = q.value(7).toInt();
            d.Serial = q.value(8).toString();
            d.Sha256 = q.value(9).toString();
            out << d;
        }
        return true;
    });
}
