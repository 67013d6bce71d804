// The check before a logger's records are deleted.
#include "uDeleteCheck.h"

#include "uArchiveQueue.h"
#include "uSiteArchive.h"

#include <algorithm>
#include <vector>

TDeleteCheck CheckBeforeDelete(TSiteArchive &archive, const QString &serial, int recordCount)
{
    TDeleteCheck c;
    c.Records = std::max(recordCount, 0);
    const QString id = serial.trimmed();
    TAuditFilter filter;
    filter.Serial = id;
    QList<TAuditEntry> entries;
    if (!archive.AuditEntries(filter, entries, &c.Error))
        return c;
    const QString deleted = AuditActionName(TAuditAction::RecordsDeleted);
    for (const TAuditEntry &e : std::as_const(entries)) {
        // Chain order is append order; a queued entry arrives late with its own action time.
        if (e.Action == deleted && e.AtUtc > c.LastDeleteUtc)
            c.LastDeleteUtc = e.AtUtc;
    }
    std::vector<TArchiveDownloadRow> downloads;
    if (!archive.Downloads(id, downloads, &c.Error))
        return c;
    const TArchiveDownloadRow *latest = nullptr;
    for (const TArchiveDownloadRow &d : downloads) {
        if (!c.LastDeleteUtc.isEmpty() && d.DownloadedUtc <= c.LastDeleteUtc)
            continue;
        if (!latest || d.DownloadedUtc > latest->DownloadedUtc ||
            (d.DownloadedUtc == latest->DownloadedUtc && d.Id > latest->Id))
            latest = &d;
    }
    qint64 held = 0;
    if (latest) {
        held = latest->ZeroDates;
        if (latest->First && latest->Last) {
            std::vector<TArchiveSample> samples;
            if (!archive.ReadSamples(id, *latest->First, *latest->Last, samples, &c.Error))
                return c;
            held += qint64(samples.size());
        }
    }
    c.Read = true;
    c.Error.clear();
    c.Held = int(std::min<qint64>(held, c.Records));
    c.NotArchived = c.Records - c.Held;
    return c;
}

TDeleteCheck CheckBeforeDelete(const TArchiveTarget &target, const QString &serial, int recordCount)
{
    TDeleteCheck c;
    c.Records = std::max(recordCount, 0);
    // Nothing to lose: the archive need not be reached.
    if (c.Records == 0) {
        c.Read = true;
        return c;
    }
    TArchiveReach reach(target.Door, target.Name);
    TSiteArchive *const archive = reach.Open(&c.Error);
    if (!archive)
        return c;
    return CheckBeforeDelete(*archive, serial, recordCount);
}

TDeleteCheck CheckBeforeDelete(const QString &archiveName, const QString &serial, int recordCount)
{
    TArchiveTarget target;
    target.Name = archiveName;
    return CheckBeforeDelete(target, serial, recordCount);
}
