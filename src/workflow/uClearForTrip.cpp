// The steps that clear a logger for its next trip.
#include "uClearForTrip.h"

#include "uComPortBasic.h"
#include "uDeleteWithCare.h"
#include "uKV615Link.h"
#include "uTextTable.h"

namespace {

enum class TText
{
    KeptQueued,      // not deleted: the download waits in the queue
    KeptNotArchived, // not deleted: the download is not in the archive
    NotDeleted,      // not deleted: %1 the decision's reason
    KeptFailed,      // not deleted: the logger did not answer
    DeleteUnknown,   // the delete went out, its answer did not come
    DeleteNotSent,   // not deleted: the delete could not be sent
    NotRestarted,    // %1 the request (setup, clock, information) that failed
    OtherSettings,   // %1 the settings the logger reports otherwise
};

QString Text(TText id, int langCode)
{
    static const TTextRow<TText> rows[] = {
        {TText::KeptQueued, "未删除记录：下载仍在队列中等待数据库", "未刪除記錄：下載仍在佇列中等待資料庫",
         "records not deleted: the download waits in the queue for the archive"},
        {TText::KeptNotArchived, "未删除记录：下载未存入数据库", "未刪除記錄：下載未存入資料庫",
         "records not deleted: the download is not in the archive"},
        {TText::NotDeleted, "未删除记录：%1", "未刪除記錄：%1", "records not deleted: %1"},
        {TText::KeptFailed, "未删除记录：记录仪未回应", "未刪除記錄：記錄器未回應",
         "records not deleted: the logger did not answer"},
        {TText::DeleteUnknown, "删除结果未知：记录仪未确认删除，其记录可能已被删除",
         "刪除結果未知：記錄器未確認刪除，其記錄可能已被刪除",
         "delete outcome unknown: the logger did not confirm the delete, its records may be deleted"},
        {TText::DeleteNotSent, "未删除记录：删除请求未发送", "未刪除記錄：刪除請求未傳送",
         "records not deleted: the delete was not sent"},
        {TText::NotRestarted, "未能重新启动：%1 失败", "未能重新啟動：%1 失敗", "not restarted: the %1 request failed"},
        {TText::OtherSettings, "记录仪报告的参数不同：%1", "記錄器報告的參數不同：%1",
         "the logger does not report the settings written: %1"},
    };
    return PickText(rows, id, langCode);
}

// The most downloads of one logger in one job: a logger that keeps recording faster than it is
// downloaded keeps its records.
constexpr int MostDownloads = 3;

} // namespace

TClearForTrip::TClearForTrip(TKV615Link &link, const TArchiveTarget &archive, bool restart, int langCode)
    : m_link(link), m_archive(archive), m_restart(restart), m_lang(langCode)
{
}

// The logger forgets its records only when the archive holds every one of them: the import's word
// is not enough (a queued or failed import, an archive changed since), so they are read back.
TClearForTrip::TNext TClearForTrip::Start(const TKept &kept, const TInterrupt &settings, int downloads)
{
    m_kept = kept;
    m_settings = settings;
    m_downloads = downloads;
    m_records = int(kept.Data.Values.size());
    if (!kept.Archived)
        return Stop(Text(kept.Queued ? TText::KeptQueued : TText::KeptNotArchived, m_lang));
    const TInterrupt &info = m_link.ComCmd.Info;
    m_readBack = CheckArchiveHolds(m_archive, info.IDSerial.trimmed(), kept.Data);
    const TDeleteDecision decision =
        DecideDelete(DownloadReadBackCheck(m_readBack, kept.Conflicts, m_records, m_records), m_archive.Name,
                     info.UserName, info.IDSerial, m_lang);
    if (!decision.MayDelete())
        return Stop(Text(TText::NotDeleted, m_lang).arg(decision.Why));
    // It may have recorded more since the download began: those would be lost.
    return Send(TStep::Recount, m_link.DoReadInfo());
}

TClearForTrip::TNext TClearForTrip::OnCommandFinished(int cmdType, bool ok)
{
    if (!ok)
        return Failed();
    switch (m_step) {
    case TStep::None:
        break;
    case TStep::Recount:
        if (cmdType == Kv615CmdType::ReadInfo)
            return Recounted();
        break;
    case TStep::Delete:
        if (cmdType != Kv615CmdType::DeleteRecords)
            break;
        Deleted = true;
        DeletedRecords = m_records;
        if (!m_restart)
            return Stop(QString());
        {
            // Written back as the setup dialog sends what it read.
            const TInterrupt &was = m_settings;
            return Send(TStep::Setup,
                        m_link.DoWriteSetup(was.UserName.trimmed(), QString::number(was.LogInterval), was.RecModel != 0,
                                            was.StartModel, QString::number(was.DelayTimer),
                                            QString::number(was.CH1High), QString::number(was.CH1Low),
                                            QString::number(was.CH2High), QString::number(was.CH2Low)));
        }
    case TStep::Setup:
        if (cmdType == Kv615CmdType::WriteSetup)
            return Send(TStep::Clock, m_link.DoSyncTime());
        break;
    case TStep::Clock:
        if (cmdType == Kv615CmdType::SyncTime)
            return Send(TStep::Reread, m_link.DoReadInfo());
        break;
    case TStep::Reread:
        if (cmdType == Kv615CmdType::ReadInfo)
            return Reread();
        break;
    }
    return TNext::Wait;
}

TClearForTrip::TNext TClearForTrip::Recounted()
{
    const TInterrupt &now = m_link.ComCmd.Info;
    const TDeleteDecision decision =
        DecideDelete(DownloadReadBackCheck(m_readBack, m_kept.Conflicts, m_records, int(now.LogCount)), m_archive.Name,
                     now.UserName, now.IDSerial, m_lang);
    if (decision.MayDelete())
        return Send(TStep::Delete, m_link.DoDeleteRecords());
    // Downloaded again first: the new download is kept and archived like the first, then checked.
    if (m_downloads >= MostDownloads)
        return Stop(Text(TText::NotDeleted, m_lang).arg(decision.Why));
    m_step = TStep::None;
    return TNext::DownloadAgain;
}

TClearForTrip::TNext TClearForTrip::Reread()
{
    Restarted = true;
    const QStringList other = SettingsDiffering(m_settings, m_link.ComCmd.Info);
    return Stop(other.isEmpty() ? QString() : Text(TText::OtherSettings, m_lang).arg(other.join(QStringLiteral(", "))));
}

TClearForTrip::TNext TClearForTrip::Send(TStep step, bool sent)
{
    // A delete that never went out deleted nothing.
    if (!sent && step == TStep::Delete)
        return Stop(Text(TText::DeleteNotSent, m_lang));
    m_step = step;
    return sent ? TNext::Wait : Failed();
}

TClearForTrip::TNext TClearForTrip::Failed()
{
    switch (m_step) {
    case TStep::Setup:
        return Stop(Text(TText::NotRestarted, m_lang).arg(QStringLiteral("setup")));
    case TStep::Clock:
        return Stop(Text(TText::NotRestarted, m_lang).arg(QStringLiteral("clock")));
    case TStep::Reread:
        return Stop(Text(TText::NotRestarted, m_lang).arg(QStringLiteral("information")));
    case TStep::Delete:
        // Sent: a logger that answers late, or not at all, may have taken it all the same.
        DeleteUnknown = true;
        return Stop(Text(TText::DeleteUnknown, m_lang));
    default:
        return Stop(Text(TText::KeptFailed, m_lang));
    }
}

TClearForTrip::TNext TClearForTrip::Stop(const QString &note)
{
    if (!note.isEmpty())
        Note += (Note.isEmpty() ? QString() : QStringLiteral("; ")) + note;
    m_step = TStep::None;
    return TNext::Done;
}

QStringList SettingsDiffering(const TInterrupt &was, const TInterrupt &now)
{
    QStringList other;
    const auto differs = [&other](const char *what, const QString &written, const QString &reported) {
        if (written != reported)
            other << QStringLiteral("%1 %2 (written %3)").arg(QLatin1String(what), reported, written);
    };
    differs("name", was.UserName.trimmed(), now.UserName.trimmed());
    differs("interval", QString::number(was.LogInterval), QString::number(now.LogInterval));
    differs("loop", QString::number(was.RecModel != 0), QString::number(now.RecModel != 0));
    differs("start mode", QString::number(was.StartModel), QString::number(now.StartModel));
    differs("delay", QString::number(was.DelayTimer), QString::number(now.DelayTimer));
    differs("CH1 high", QString::number(was.CH1High), QString::number(now.CH1High));
    differs("CH1 low", QString::number(was.CH1Low), QString::number(now.CH1Low));
    differs("CH2 high", QString::number(was.CH2High), QString::number(now.CH2High));
    differs("CH2 low", QString::number(was.CH2Low), QString::number(now.CH2Low));
    return other;
}
