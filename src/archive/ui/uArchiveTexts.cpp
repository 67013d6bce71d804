/*
 * Returns each Archive-view text by its TArchiveText id and language code from one table. PickText
 * picks the entry using the table, the id and the code.
 */
#include "uArchiveTexts.h"

#include "uTextTable.h"

QString ArchiveText(TArchiveText id, int langCode)
{
    using T = TArchiveText;
    // Each row gives an id and then its simplified Chinese, traditional Chinese and English texts
    // in that order. The function-local static table is built once, on the first call.
    // Placeholders are numbered, so callers fill them by number and not by position: the Chinese
    // Shown text puts %2 (the logger count) before %1 (the sample count).
    static const TTextRow<T> rows[] = {
        {T::Tab, "档案库", "檔案庫", "Archive"},
        {T::DataTab, "数据视图", "數據視圖", "Data View"},
        {T::Filter, "搜索名称或序列号", "搜尋名稱或序號", "Search name or serial"},
        {T::Name, "名称", "名稱", "Name"},
        {T::Serial, "序列号", "序號", "Serial"},
        {T::Kind, "类型", "類型", "Kind"},
        {T::Samples, "样本数", "樣本數", "Samples"},
        {T::FirstSample, "首个样本", "首個樣本", "First sample"},
        {T::LastSample, "末个样本", "末個樣本", "Last sample"},
        {T::LastDownload, "最近下载 (UTC)", "最近下載 (UTC)", "Last download (UTC)"},
        {T::Conflicts, "冲突", "衝突", "Conflicts"},
        {T::Waiting, "待归档下载", "待歸檔下載", "Downloads waiting"},
        {T::Range, "范围", "範圍", "Range"},
        {T::LastDay, "最近一天", "最近一天", "Last day"},
        {T::LastWeek, "最近一周", "最近一週", "Last week"},
        {T::LastMonth, "最近一月", "最近一個月", "Last month"},
        {T::LastYear, "最近一年", "最近一年", "Last year"},
        {T::All, "全部", "全部", "All"},
        {T::Custom, "自定义", "自訂", "Custom"},
        {T::From, "从", "從", "From"},
        {T::To, "至", "至", "To"},
        {T::Refresh, "刷新", "重新整理", "Refresh"},
        {T::OpenRange, "在数据视图中打开", "在數據視圖中開啟", "Open in Data View"},
        {T::OpenRangeHint, "把所选记录仪在此范围内的样本作为数据集打开：表格、统计、超限、MKT、导出和报告",
         "把所選記錄器在此範圍內的樣本作為數據集開啟：表格、統計、超限、MKT、匯出和報告",
         "Opens the chosen logger's samples of this range as a data set: table, statistics, excursions, MKT, "
         "export and report"},
        {T::Loading, "正在读取档案库…", "正在讀取檔案庫…", "Reading the archive…"},
        {T::Loggers, "%1 个记录仪", "%1 個記錄器", "%1 loggers"},
        {T::Shown, "%2 个记录仪共 %1 个样本，%3 处间断", "%2 個記錄器共 %1 個樣本，%3 處間斷",
         "%1 samples of %2 loggers, %3 gaps"},
        {T::Failed, "无法读取档案库：%1", "無法讀取檔案庫：%1", "The archive cannot be read: %1"},
        {T::ChooseOne, "请只选择一个记录仪。", "請只選擇一個記錄器。", "Choose exactly one logger."},
        {T::NoSamples, "该范围内没有样本。", "該範圍內沒有樣本。", "There are no samples in this range."},
        {T::DataSetPrefix, "档案", "檔案", "Archive"},
        {T::Temperature, "温度 (℃)", "溫度 (℃)", "Temperature (°C)"},
        {T::Humidity, "湿度 (%RH)", "濕度 (%RH)", "Humidity (%RH)"},
        {T::Pressure, "气压 (hPa)", "氣壓 (hPa)", "Pressure (hPa)"},
        {T::WaitingStatus, "%1 次下载等待归档", "%1 次下載等待歸檔", "%1 downloads waiting for the archive"},
        {T::WaitingWithAudit, "%1 次下载和 %2 条审计记录等待归档", "%1 次下載和 %2 筆稽核紀錄等待歸檔",
         "%1 downloads and %2 audit entries waiting for the archive"},
        {T::WaitingUnknown, "无法读取档案库的等待队列", "無法讀取檔案庫的等待佇列",
         "The archive's queue cannot be read"},
        {T::FirstImportLeft,
         "数据文件夹中有 %1 个历史文件没有归档：\n%2\n请逐个用 kv615ctl archive import --serial 序列号 文件 归档。",
         "數據資料夾中有 %1 個歷史檔案沒有歸檔：\n%2\n請逐個用 kv615ctl archive import --serial 序號 檔案 歸檔。",
         "%1 history files in the data folder were not archived:\n%2\nArchive each with kv615ctl archive import "
         "--serial SERIAL FILE."},
        {T::DeleteQuestion, "先下载：下载并归档这些记录，然后再询问是否删除。\n仍然删除：这些记录将永久丢失。",
         "先下載：下載並歸檔這些記錄，然後再詢問是否刪除。\n仍然刪除：這些記錄將永久遺失。",
         "Download first: download and archive them, then you are asked again whether to delete.\nDelete "
         "anyway: they are lost for good."},
        {T::DownloadFirst, "先下载", "先下載", "Download first"},
        {T::DeleteAnyway, "仍然删除", "仍然刪除", "Delete anyway"},
        {T::SendFailed, "%1 已保存，但既未进入档案库也未进入等待队列：%2",
         "%1 已保存，但既未進入檔案庫也未進入等待佇列：%2",
         "%1 was kept but went neither to the archive nor to its queue: %2"},
        {T::ReadingHead, "正在从档案库读取审计记录的最新条目…", "正在從檔案庫讀取稽核記錄的最新條目…",
         "Reading the audit trail's latest entry from the archive…"},
        {T::RecordingReport, "正在把报告记入审计追踪…", "正在把報告記入稽核軌跡…",
         "Recording the report in the audit trail…"},
        {T::CheckingDelete, "删除前正在查询档案库…", "刪除前正在查詢檔案庫…", "Asking the archive before the delete…"},
    };
    // The table has no rows for some enum values, such as SendRefused and the Conflict column ids;
    // what comes back for those depends on PickText.
    return PickText(rows, id, langCode);
}
