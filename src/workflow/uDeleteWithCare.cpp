// The decision before a logger's records are deleted.
#include "uDeleteWithCare.h"

#include "uArchiveLocation.h"
#include "uTextTable.h"

#include <algorithm>

namespace {

// The ids of the decision's texts; the note beside each one says what DecideDelete passes into its
// %-markers.
enum class TText
{
    NotArchived,  // %1 records, %2 logger name, %3 serial
    Unchecked,    // %1 archive, %2 why
    NotRecent,    // %1 the logger's clock, %2 name, %3 serial
    ClockSetBack, // %1 the logger's clock, %2 name, %3 serial
    Full,         // %1 records, %2 name, %3 serial
    NoClock,      // %1 the logger's clock, %2 name, %3 serial
};

// Each row holds one text in simplified Chinese, traditional Chinese and English, and PickText
// chooses the one for langCode.
QString Text(TText id, int langCode)
{
    static const TTextRow<TText> rows[] = {
        {TText::NotArchived, "记录仪 %2（序列号 %3）有 %1 条记录不在档案库中。",
         "記錄器 %2（序號 %3）有 %1 筆記錄不在檔案庫中。", "%1 records of %2 (serial %3) are not in the archive."},
        {TText::Unchecked, "无法连接档案库 %1（%2），无法确认记录仪的记录已归档。",
         "無法連線檔案庫 %1（%2），無法確認記錄器的記錄已歸檔。",
         "The archive %1 cannot be reached (%2): nothing shows the logger's records are archived."},
        {TText::NotRecent, "档案库中没有记录仪 %2（序列号 %3）最近的记录：没有样本接近其时钟 %1。",
         "檔案庫中沒有記錄器 %2（序號 %3）最近的記錄：沒有樣本接近其時鐘 %1。",
         "The archive does not hold the latest records of %2 (serial %3): none of its samples lies within an "
         "interval of the logger's clock, %1."},
        {TText::ClockSetBack,
         "档案库中有记录仪 %2（序列号 %3）晚于其时钟 %1 的样本：时钟曾被调回，档案库无法判断哪些记录已归档。",
         "檔案庫中有記錄器 %2（序號 %3）晚於其時鐘 %1 的樣本：時鐘曾被調回，檔案庫無法判斷哪些記錄已歸檔。",
         "The archive holds samples of %2 (serial %3) later than the logger's clock, %1: the clock was set back, "
         "and the archive cannot tell which of its records are archived."},
        {TText::Full, "记录仪 %2（序列号 %3）的存储已满（%1 条记录）：档案库无法判断哪些记录已归档。",
         "記錄器 %2（序號 %3）的記憶體已滿（%1 筆記錄）：檔案庫無法判斷哪些記錄已歸檔。",
         "The memory of %2 (serial %3) is full (%1 records): the archive cannot tell which of its records are "
         "archived."},
        {TText::NoClock, "记录仪 %2（序列号 %3）的时钟 %1 不是有效日期：无法确认其记录已归档。",
         "記錄器 %2（序號 %3）的時鐘 %1 不是有效日期：無法確認其記錄已歸檔。",
         "The clock of %2 (serial %3) reads %1, which is no date: nothing shows its records are archived."},
    };
    return PickText(rows, id, langCode);
}

} // namespace

TDeleteDecision DecideDelete(const TDeleteCheck &check, const QString &archiveName, const QString &loggerName,
                             const QString &serial, int langCode)
{
    TDeleteDecision d;
    // A check that proves comes first and ends the decision: Delete, with NotArchived 0 and an
    // empty Why.
    if (check.Proves()) {
        d.Verdict = TDeleteVerdict::Delete;
        d.NotArchived = 0;
        return d;
    }
    // An archive that could not be read gives Unchecked and leaves NotArchived at its default of
    // -1, so DeletedAnywayDetails reports it as "unknown".
    if (!check.Read) {
        d.Verdict = TDeleteVerdict::Unchecked;
        d.Why = Text(TText::Unchecked, langCode).arg(ArchiveShownName(archiveName), check.Error);
        return d;
    }
    const QString name = loggerName.trimmed(), id = serial.trimmed();
    // Undecided is the default here. The Nothing and Held proofs that reach this point keep it,
    // with an empty Why and NotArchived still at -1.
    d.Verdict = TDeleteVerdict::Undecided;
    switch (check.Proof) {
    case TArchiveProof::Nothing:
    case TArchiveProof::Held:
        break;
    case TArchiveProof::Missing:
        d.Verdict = TDeleteVerdict::NotArchived;
        d.NotArchived = check.NotArchived;
        // The integer arg fills %1 first, which leaves %2 and %3 as the lowest markers for the
        // name and the serial.
        d.Why = Text(TText::NotArchived, langCode).arg(check.NotArchived).arg(name, id);
        break;
    case TArchiveProof::NotRecent:
        d.Why = Text(TText::NotRecent, langCode).arg(check.Clock, name, id);
        break;
    case TArchiveProof::ClockSetBack:
        d.Why = Text(TText::ClockSetBack, langCode).arg(check.Clock, name, id);
        break;
    case TArchiveProof::Full:
        d.Why = Text(TText::Full, langCode).arg(check.Records).arg(name, id);
        break;
    case TArchiveProof::NoClock:
        d.Why = Text(TText::NoClock, langCode).arg(check.Clock, name, id);
        break;
    }
    return d;
}

// The check is replaced only when a download count is given, that count equals the recount, and
// the check does not prove already. For example, 500 downloaded and 500 read again gives Held 500
// and NotArchived 0, while 503 read again keeps the archive's check.
TDeleteCheck ConnectionDownloadCheck(const TDeleteCheck &check, std::optional<int> downloaded)
{
    if (!downloaded || *downloaded != check.Records || check.Proves())
        return check;
    TDeleteCheck c = check;
    c.Read = true;
    c.Error.clear();
    c.Proof = TArchiveProof::Held;
    c.Held = c.Records;
    c.NotArchived = 0;
    return c;
}

TDeleteCheck DownloadReadBackCheck(const TArchiveHolding &readBack, int conflicts, int downloaded, int recordsNow)
{
    TDeleteCheck c;
    c.Read = readBack.Read;
    c.Error = readBack.Error;
    // A negative record count is taken as 0. An unread archive returns below this line before
    // Held, NotArchived and Proof are set.
    c.Records = std::max(recordsNow, 0);
    if (!c.Read)
        return c;
    int held = 0;
    // Example: with 1000 downloaded, 3 missing, and 5 differing of which the import kept 2 as
    // conflicts, held = 1000 - 3 - 3 = 994.
    if (!ArchiveHoldsAll(readBack, conflicts)) {
        // A sample missing, or differing beyond what the import kept as conflicts, is not held.
        held = downloaded - readBack.Missing - std::max(0, readBack.Differing - conflicts);
    } else if (c.Records >= downloaded) {
        // Those recorded since the download began are not.
        held = downloaded;
    }
    // Fewer than were downloaded: deleted and recorded anew meanwhile, none of them known held.
    c.Held = std::clamp(held, 0, c.Records);
    // Example: with all 1000 samples read back and 1010 records now, Held is 1000, NotArchived is
    // 10 and the proof is Missing. With 0 records now the proof is Nothing.
    c.NotArchived = c.Records - c.Held;
    c.Proof = c.Records == 0       ? TArchiveProof::Nothing
              : c.NotArchived == 0 ? TArchiveProof::Held
                                   : TArchiveProof::Missing;
    return c;
}

QJsonObject DeletedAnywayDetails(const TDeleteDecision &decision)
{
    // Details are added only for a decision that did not allow the delete. A NotArchived of -1
    // (Unchecked, or Undecided) is written as the string "unknown".
    if (decision.MayDelete())
        return {};
    return QJsonObject{{QStringLiteral("notArchived"), decision.NotArchived >= 0
                                                           ? QJsonValue(decision.NotArchived)
                                                           : QJsonValue(QStringLiteral("unknown"))}};
}
