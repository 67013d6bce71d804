// The calibration windows' texts, one row per text: Simplified, Traditional, English.
#include "uCalibTexts.h"

// Looks up one text id in a fixed table whose rows each hold the Simplified Chinese, Traditional
// Chinese and English wording, and returns the column that the language code selects. The returned
// text may still hold %1 or %2 placeholders, which callers fill with QString::arg. The rows are
// searched in order and the first row carrying the id wins. An id with no row gives an empty
// QString rather than an error, so such a text simply shows blank.
QString CalibText(TCalibText id, int langCode)
{
    // One table entry; the three pointers refer to string literals with static storage, so the
    // table owns nothing and needs no cleanup.
    struct Row
    {
        TCalibText Id;
        // The columns are kept as UTF-8 bytes and converted only when returned, so the Chinese
        // columns come out right only if this source file is compiled as UTF-8.
        const char *Sc, *Tc, *En;
    };
    // The Simplified Chinese column is the window as it has always read, its English labels
    // ("Min T", "Open KV617 Data(.txt)") included.
    static const Row rows[] = {
        {TCalibText::Settings, "参数设置", "參數設定", "Settings"},
        {TCalibText::MinT, "Min T", "溫度偏差下限", "Min T"},
        {TCalibText::MaxT, "Max T", "溫度偏差上限", "Max T"},
        {TCalibText::MinRh, "Min Rh", "濕度偏差下限", "Min RH"},
        {TCalibText::MaxRh, "Max Rh", "濕度偏差上限", "Max RH"},
        {TCalibText::MinHpa, "Min hpa", "氣壓偏差下限", "Min hPa"},
        {TCalibText::MaxHpa, "Max hpa", "氣壓偏差上限", "Max hPa"},
        {TCalibText::MinTName, "温度偏差下限", "溫度偏差下限", "Lowest T offset"},
        {TCalibText::MaxTName, "温度偏差上限", "溫度偏差上限", "Highest T offset"},
        {TCalibText::MinRhName, "湿度偏差下限", "濕度偏差下限", "Lowest RH offset"},
        {TCalibText::MaxRhName, "湿度偏差上限", "濕度偏差上限", "Highest RH offset"},
        {TCalibText::MinHpaName, "气压偏差下限", "氣壓偏差下限", "Lowest hPa offset"},
        {TCalibText::MaxHpaName, "气压偏差上限", "氣壓偏差上限", "Highest hPa offset"},
        {TCalibText::SaveSettings, "保存设置", "儲存設定", "Save settings"},
        {TCalibText::ClearSettings, "清除设置", "清除設定", "Clear settings"},
        {TCalibText::LoadKv617, "载入KV617数据", "載入 KV617 資料", "Load KV617 data"},
        {TCalibText::Group, "组%1", "組%1", "Group %1"},
        {TCalibText::Time, "时间：", "時間：", "Time:"},
        {TCalibText::StdTimeName, "%1 标准时间", "%1 標準時間", "%1 reference time"},
        {TCalibText::StdT, "标准温度", "標準溫度", "Ref. T"},
        {TCalibText::StdRh, "标准湿度", "標準濕度", "Ref. RH"},
        {TCalibText::StdHpa, "标准气压", "標準氣壓", "Ref. hPa"},
        {TCalibText::TestT, "测量温度", "量測溫度", "Logger T"},
        {TCalibText::TestRh, "测量湿度", "量測濕度", "Logger RH"},
        {TCalibText::TestHpa, "测量气压", "量測氣壓", "Logger hPa"},
        {TCalibText::OffsetT, "温度偏差", "溫度偏差", "T offset"},
        {TCalibText::OffsetRh, "湿度偏差", "濕度偏差", "RH offset"},
        {TCalibText::OffsetHpa, "气压偏差", "氣壓偏差", "hPa offset"},
        // The boxes are titled "Factory offsets" and "Custom offsets": the channel alone says the rest.
        {TCalibText::BoxT, "温度偏差", "溫度偏差", "T"},
        {TCalibText::BoxRh, "湿度偏差", "濕度偏差", "RH"},
        {TCalibText::BoxHpa, "气压偏差", "氣壓偏差", "hPa"},
        {TCalibText::FactoryOffsets, "厂商偏移数据", "廠商偏移資料", "Factory offsets"},
        {TCalibText::FactoryName, "厂商%1", "廠商%1", "Factory %1 offset"},
        {TCalibText::ReferenceGroup, "校准组标准", "校正組標準", "Offsets to write"},
        {TCalibText::ReferenceName, "校准组标准 %1", "校正組標準 %1", "Write %1"},
        {TCalibText::Custom, "自定义", "自訂", "Custom"},
        {TCalibText::CustomOffsets, "自定义偏差数据", "自訂偏差資料", "Custom offsets"},
        {TCalibText::CustomName, "自定义%1", "自訂%1", "Custom %1 offset"},
        {TCalibText::ReadFactory, "读取厂商偏移数据", "讀取廠商偏移資料", "Read factory offsets"},
        {TCalibText::Compute, "计算偏差", "計算偏差", "Compute offsets"},
        {TCalibText::Calibrate, "一键校准", "一鍵校正", "Write offsets"},
        {TCalibText::ClearFactory, "一键清除设备偏差", "一鍵清除裝置偏差", "Clear logger offsets"},
        {TCalibText::Close, "退    出", "離    開", "Close"},
        {TCalibText::OffsetRangeHint, "标准偏移范围:-6 TO +6;保留一位小数", "標準偏移範圍：-6 至 +6；保留一位小數",
         "Offsets from -6 to +6, one decimal"},
        {TCalibText::Saved, "设置已保存", "設定已儲存", "Settings saved."},
        {TCalibText::ClearQuestion, "确定要清除设备的出厂偏差吗？\n温度、湿度、气压偏差都将写为 0.0。",
         "確定要清除裝置的出廠偏差嗎？\n溫度、濕度、氣壓偏差都將寫為 0.0。",
         "Clear the logger's factory offsets?\nThe temperature, humidity and pressure offsets will all be "
         "written as 0.0."},
        {TCalibText::NoPassQuestion, "组%1 的偏差未通过 (No_Pass)，仍要写入设备吗？",
         "組%1 的偏差未通過 (No_Pass)，仍要寫入裝置嗎？",
         "The offsets of group %1 did not pass (No_Pass). Write them to the logger anyway?"},
        {TCalibText::NotStorable, "%1 的值 %2 超出范围，设置未保存。", "%1 的值 %2 超出範圍，設定未儲存。",
         "The value %2 of %1 is out of range; the settings were not saved."},
        {TCalibText::NoDataSet, "没有测量记录!", "沒有量測記錄！", "No measured data to compare with."},
        {TCalibText::ImportCaption, "加载KV617测量数据...", "載入 KV617 量測資料", "Load KV617 Readings"},
        {TCalibText::SourceData, "KV617源数据", "KV617 來源資料", "KV617 source data"},
        {TCalibText::OpenKv617, "Open KV617 Data(.txt)", "開啟 KV617 資料 (.txt)", "Open KV617 data (.txt)"},
        {TCalibText::SourceHint, "双击选中并添加记录！", "按兩下以選取並加入記錄！", "Double-click a line to add it."},
        {TCalibText::AddLine, "选中源记录>>", "加入來源記錄>>", "Add line >>"},
        {TCalibText::RemoveLine, "清除目标记录", "清除目標記錄", "Remove line"},
        {TCalibText::RemoveAll, "清除目标记录All", "全部清除", "Remove all"},
        {TCalibText::Ok, "确定", "確定", "OK"},
        {TCalibText::Cancel, "取消", "取消", "Cancel"},
        {TCalibText::TargetData, "目标数据", "目標資料", "Target data"},
        {TCalibText::OpenKv615, "Open KV615 Data", "開啟 KV615 資料", "Open KV615 data"},
        {TCalibText::TargetHint, "前6条记录有效！", "前 6 筆記錄有效！", "Only the first 6 lines are used."},
        {TCalibText::ShortLine, "目标数据第 %1 行少于 4 个字段，导入已停止，设置未保存：\n“%2”",
         "目標資料第 %1 行少於 4 個欄位，匯入已停止，設定未儲存：\n「%2」",
         "Line %1 of the target data has fewer than 4 fields; the import stopped and nothing was saved:\n\"%2\""},
    };
    // A linear scan that may cover the whole table on each call; the static table itself is built
    // once, so a call costs only the comparisons.
    for (const Row &r : rows) {
        // The loop returns at the first match, so if an id appeared twice only its first row would
        // ever be shown.
        if (r.Id != id)
            continue;
        // 2052 selects the Simplified column and 1028 the Traditional one; every other code,
        // including 0 or a negative value, falls back to English. For example, Saved with 1028
        // gives 設定已儲存 and with 0 gives "Settings saved.".
        const char *text = langCode == 2052 ? r.Sc : langCode == 1028 ? r.Tc : r.En;
        // Each call builds a new QString from the literal's bytes, which the caller may then fill
        // with arg.
        return QString::fromUtf8(text);
    }
    // Reached only when no row carries the id, for any language code.
    return QString();
}
