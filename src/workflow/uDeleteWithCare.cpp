// The decision before a logger's records are deleted.
#include "uDeleteWithCare.h"

#include "uTextTable.h"

#include <algorithm>

namespace {

enum class TText
{
    NotArchived, // %1 records, %2 logger name, %3 serial
    Unchecked,   // %1 archive, %2 why
};

QString Text(TText id, int langCode)
{
    static const TTextRow<TText> rows[] = {
        {TText::NotArchived, "记录仪 %2（序列号 %3）有 %1 条记录不在档案库中。",
         "記錄器 %2（序號 %3）有 %1 筆記錄不在檔案庫中。", "%1 records of %2 (serial %3) are not in the archive."},
        {TText::Unchecked, "无法连接档案库 %1（%2），无法确认记录仪的记录已归档。",
         "無法連線檔案庫 %1（%2），無法確認記錄器的記錄已歸檔。",
         "The archive %1 cannot be reached (%2): nothing shows the logger's records are archived."},
    };
    return PickText(rows, id, langCode);
}

} // namespace

TDeleteDecision DecideDelete(const TDeleteCheck &check, const QString &archiveName, const QString &loggerName,
                             const QString &serial, int langCode)
{
    TDeleteDecision d;
    if (!check.Read) {
        d.Verdict = TDeleteVerdict::Unchecked;
        d.Why = Text(TText::Unchecked, langCode).arg(archiveName, check.Error);
        return d;
    }
    if (check.NotArchived == 0) {
        d.Verdict = TDeleteVerdict::Delete;
        return d;
    }
    d.Verdict = TDeleteVerdict::NotArchived;
    d.NotArchived = check.NotArchived;
    d.Why = Text(TText::NotArchived, langCode).arg(check.NotArchived).arg(loggerName.trimmed(), serial.trimmed());
    return d;
}

TDeleteCheck DownloadReadBackCheck(const TArchiveHolding &readBack, int conflicts, int downloaded, int recordsNow)
{
    TDeleteCheck c;
    c.Read = readBack.Read;
    c.Error = readBack.Error;
    c.Records = std::max(recordsNow, 0);
    if (!c.Read)
        return c;
    int held = 0;
    if (!ArchiveHoldsAll(readBack, conflicts)) {
        // A sample missing, or differing beyond what the import kept as conflicts, is not held.
        held = downloaded - readBack.Missing - std::max(0, readBack.Differing - conflicts);
    } else if (c.Records >= downloaded) {
        // Those recorded since the download began are not.
        held = downloaded;
    }
    // Fewer than were downloaded: deleted and recorded anew meanwhile, none of them known held.
    c.Held = std::clamp(held, 0, c.Records);
    c.NotArchived = c.Records - c.Held;
    return c;
}
