#include "uDataChartPrivate.h"

#include "uTextTable.h"

// The data view's own texts. In a language the program has no table for, the toolbar keeps the
// form's own texts (labels without a hint) and the axes go without captions.
QString ChartText(TChartText id, int langCode)
{
    using T = TChartText;
    static const TTextRow<TChartText> rows[] = {
        {T::SelAllCaption, "全选", "全選", "Select All", "chkSelAll"},
        {T::SelAllHint, "全选显示所有曲线", "全選顯示所有曲線", "Show all curves", ""},
        {T::OrgHint, "显示原始图像", "顯示原始圖像", "Show the whole chart", "Original Chart Image"},
        {T::RefreshHint, "刷新图像", "重新整理圖表", "Refresh the chart", "Refesh Chart"},
        {T::CloseHint, "关闭窗口", "關閉視窗", "Close the chart window", "Close Chart Form?"},
        {T::CHint, "显示摄氏温度曲线", "顯示攝氏溫度曲線", "Show the \u2103 curve", ""},
        {T::FHint, "显示华氏温度曲线", "顯示華氏溫度曲線", "Show the \u2109 curve", ""},
        {T::RhHint, "显示湿度曲线", "顯示濕度曲線", "Show the %RH curve", ""},
        {T::DpHint, "显示露点曲线", "顯示露點曲線", "Show the dew point curve", ""},
        {T::PhaHint, "显示气压曲线", "顯示氣壓曲線", "Show the hPa curve", ""},
        {T::NotSaved, "未保存", "未儲存", "Not saved"},
        {T::ChartName, "图表", "圖表", "Chart"},
        {T::RootNode, "历史文件", "歷史檔案", "Log Files"},
        // Other codes get the English question rather than an empty one.
        {T::CloseQuestion, "确定要关闭图表窗口吗？", "確定要關閉圖表視窗嗎？", "Close the chart window?"},
    };
    return PickText(rows, id, langCode);
}
