/*
 * Puts audit data into words in the caller's language. Fixed captions, action names and detail-key
 * labels each come from a table of Simplified, Traditional and English strings chosen through
 * PickText. The details JSON is parsed and walked recursively by ValueText and ObjectText, with
 * keys ordered by KeyLabels and a few values reworded or shortened. AuditVerifyText turns a chain
 * walk's result into one sentence. The two Chinese codes switch the separators to full-width
 * punctuation.
 */
#include "uAuditTexts.h"

#include "uTextTable.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

QString AuditText(TAuditText id, int langCode)
{
    using T = TAuditText;
    // Built once on first call, and each row gives one caption in all three languages.
    static const TTextRow<T> rows[] = {
        {T::Tab, "审计追踪", "稽核軌跡", "Audit trail"},
        // Not "序號": that is the serial's column in Traditional Chinese.
        {T::Number, "序号", "編號", "No."},
        {T::Time, "时间", "時間", "Time"},
        {T::TimeUtc, "时间 (UTC)", "時間 (UTC)", "Time (UTC)"},
        {T::Computer, "计算机", "電腦", "Computer"},
        {T::Account, "账户", "帳戶", "Account"},
        {T::Version, "程序版本", "程式版本", "Program version"},
        {T::Serial, "序列号", "序號", "Serial"},
        {T::Action, "操作", "操作", "Action"},
        {T::StoredAction, "操作 (存储名)", "操作 (儲存名)", "Action (stored)"},
        {T::Details, "详情", "詳情", "Details"},
        {T::DetailsJson, "详情 (JSON)", "詳情 (JSON)", "Details (JSON)"},
        {T::Token, "标识", "識別碼", "Token"},
        {T::PreviousHash, "前一条散列", "前一筆雜湊", "Previous hash"},
        {T::Hash, "散列", "雜湊", "Hash"},
        {T::RecordedUtc, "记入时间 (UTC)", "記入時間 (UTC)", "Recorded (UTC)"},
        {T::DbRole, "数据库角色", "資料庫角色", "Database role"},
        {T::Logger, "记录仪", "記錄器", "Logger"},
        {T::AllLoggers, "全部记录仪", "全部記錄器", "All loggers"},
        {T::AllActions, "全部操作", "全部操作", "All actions"},
        {T::Verify, "校验", "驗證", "Verify"},
        {T::ExportCsv, "导出 CSV...", "匯出 CSV...", "Export CSV..."},
        {T::ExportCsvHint, "把显示的条目连同原始 JSON 详情和散列写入 CSV 文件 (UTF-8)",
         "把顯示的條目連同原始 JSON 詳情和雜湊寫入 CSV 檔案 (UTF-8)",
         "Writes the entries shown, with their raw JSON details and hashes, to a CSV file (UTF-8)"},
        {T::Loading, "正在读取审计追踪…", "正在讀取稽核軌跡…", "Reading the audit trail…"},
        {T::Entries, "%1 条", "%1 筆", "%1 {1:entry|entries}"},
        {T::Failed, "无法读取审计追踪：%1", "無法讀取稽核軌跡：%1", "The audit trail cannot be read: %1"},
        {T::Whole, "链完整：共 %1 条，链头为第 %2 条，散列 %3", "鏈完整：共 %1 筆，鏈頭為第 %2 筆，雜湊 %3",
         "The chain is whole: %1 {1:entry|entries}, the head is entry %2, hash %3"},
        {T::Empty, "审计追踪尚无条目", "稽核軌跡尚無條目", "The audit trail has no entry yet"},
        {T::Broken, "链在第 %1 条断开：%2", "鏈在第 %1 筆斷開：%2", "The chain is broken at entry %1: %2"},
        {T::BrokenMissing, "此条缺失，条目被删除", "此筆缺失，條目被刪除", "it is missing, entries were removed"},
        {T::BrokenOrder, "顺序不对，条目被移动", "順序不對，條目被移動", "it is out of order, entries were moved"},
        {T::BrokenFollow, "它记录的前一条散列与前一条不符：条目被修改、删除或移动",
         "它記錄的前一筆雜湊與前一筆不符：條目被修改、刪除或移動",
         "its previous hash is not the hash of the entry before: an entry was changed, removed or moved"},
        {T::BrokenChanged, "写入后内容被修改", "寫入後內容被修改", "its content was changed after it was written"},
        {T::CsvFilter, "CSV 文件 (*.csv)", "CSV 檔案 (*.csv)", "CSV File (*.csv)"},
        {T::CsvWritten, "%1 条已写入 %2", "%1 筆已寫入 %2", "%1 {1:entry|entries} written to %2"},
        {T::CsvFailed, "无法写入文件 %1：%2", "無法寫入檔案 %1：%2", "Cannot write %1: %2"},
        {T::FileExists, "文件已存在，请换一个文件名！", "檔案已存在，請換一個檔名！",
         "A file of this name already exists. Please choose another name."},
        {T::NothingShown, "没有显示的条目可导出。", "沒有顯示的條目可匯出。", "No entries are shown to export."},
        {T::NoChange, "无改变", "無改變", "no change"},
        {T::Yes, "是", "是", "yes"},
        {T::No, "否", "否", "no"},
    };
    return PickText(rows, id, langCode);
}

namespace {

struct TActionText
{
    TAuditAction Action;
    const char *Sc, *Tc, *En;
};

// An action missing from this table falls back in AuditActionText to its stored name from
// AuditActionName.
constexpr TActionText ActionTexts[] = {
    {TAuditAction::SetupWritten, "写入设置", "寫入設定", "setup written"},
    {TAuditAction::UserOffsetsWritten, "写入用户校准值", "寫入使用者校正值", "user offsets written"},
    {TAuditAction::FactoryOffsetsWritten, "写入出厂校准值", "寫入出廠校正值", "factory offsets written"},
    {TAuditAction::RecordsDeleted, "删除记录", "刪除記錄", "records deleted"},
    {TAuditAction::FactoryReset, "恢复出厂设置", "恢復出廠設定", "factory settings restored"},
    {TAuditAction::PasswordChanged, "修改密码", "修改密碼", "password changed"},
    {TAuditAction::ClockSet, "设置时钟", "設定時鐘", "clock set"},
    {TAuditAction::DownloadKept, "保存下载", "儲存下載", "download kept"},
    {TAuditAction::ArchiveImport, "导入档案库", "匯入檔案庫", "archive import"},
    {TAuditAction::ReportWritten, "生成报告", "產生報告", "report written"},
    {TAuditAction::ReportSigned, "签署报告", "簽署報告", "report signed"},
    {TAuditAction::CertificateWritten, "生成校准证书", "產生校正證書", "certificate written"},
};

// The fields details hold, in the order a reader gets them, with their labels.
struct TKeyLabel
{
    const char *Key;
    const char *Sc, *Tc, *En;
};

// The table's order is the reading order of fields. Older keys share labels with newer ones, so
// "records" and "recordsBefore" both read "Records before", and an entry holding both shows that
// label twice.
constexpr TKeyLabel KeyLabels[] = {
    {"serial", "序列号", "序號", "Serial"},
    {"written", "写入的偏差", "寫入的偏差", "Offsets written"},
    {"signer", "签署人", "簽署人", "Signer"},
    {"account", "账户", "帳戶", "Account"},
    {"meaning", "含义", "含義", "Meaning"},
    {"file", "文件", "檔案", "File"},
    {"bytes", "字节", "位元組", "Bytes"},
    {"sha256", "SHA-256", "SHA-256", "SHA-256"},
    {"head", "报告所印链头", "報告所印鏈頭", "Head printed"},
    {"downloaded_utc", "下载时间 (UTC)", "下載時間 (UTC)", "Downloaded (UTC)"},
    {"added", "新增", "新增", "Added"},
    {"conflicts", "冲突", "衝突", "Conflicts"},
    {"skipped", "跳过", "略過", "Skipped"},
    {"recordsBefore", "删除前记录数", "刪除前記錄數", "Records before"},
    {"records", "删除前记录数", "刪除前記錄數", "Records before"}, // older watch entries
    // A delete of records the archive did not hold, chosen all the same (Delete anyway, --force).
    {"notArchived", "仍然删除未归档的记录", "仍然刪除未歸檔的記錄", "Deleted anyway, not archived"},
    {"clockBefore", "原时钟", "原時鐘", "Clock before"},
    {"clockSet", "设定为", "設定為", "Set to"},
    {"computer_time", "设定为", "設定為", "Set to"}, // older watch entries: the computer's time
    {"settingsBefore", "原设置", "原設定", "Settings before"},
    {"name", "名称", "名稱", "Name"},
    {"interval", "记录间隔", "記錄間隔", "Interval"},
    {"loop", "循环记录", "循環記錄", "Loop"},
    {"start", "启动方式", "啟動方式", "Start mode"},
    {"start_mode", "启动方式", "啟動方式", "Start mode"}, // older watch entries, and their flat keys below
    {"delay", "延时", "延時", "Delay"},
    {"tHigh", "温度上限", "溫度上限", "T high"},
    {"ch1_high", "温度上限", "溫度上限", "T high"},
    {"tLow", "温度下限", "溫度下限", "T low"},
    {"ch1_low", "温度下限", "溫度下限", "T low"},
    {"rhHigh", "湿度上限", "濕度上限", "RH high"},
    {"ch2_high", "湿度上限", "濕度上限", "RH high"},
    {"rhLow", "湿度下限", "濕度下限", "RH low"},
    {"ch2_low", "湿度下限", "濕度下限", "RH low"},
    {"t", "温度", "溫度", "T"},
    {"rh", "湿度", "濕度", "RH"},
    {"p", "气压", "氣壓", "P"},
    {"sent", "写入值", "寫入值", "Sent"},
    {"asFound", "写入前", "寫入前", "As found"},
    {"asLeft", "写入后", "寫入後", "As left"},
    {"confirmed", "已确认", "已確認", "Confirmed"},
    {"outcome", "结果", "結果", "Outcome"},
};

// Wraps loose strings in a one-row table so that PickText's language choice applies to them as
// well.
QString Pick(const char *sc, const char *tc, const char *en, int langCode)
{
    const TTextRow<int> row[] = {{0, sc, tc, en}};
    return PickText(row, 0, langCode);
}

bool Chinese(int langCode)
{
    // Only these two codes get the full-width separators, and every other code uses the ASCII
    // ones.
    return langCode == 2052 || langCode == 1028;
}

QString FieldSeparator(int langCode)
{
    return Chinese(langCode) ? QStringLiteral("；") : QStringLiteral("; ");
}

QString LabelSeparator(int langCode)
{
    return Chinese(langCode) ? QStringLiteral("：") : QStringLiteral(": ");
}

QString KeyLabel(const QString &key, int langCode)
{
    for (const TKeyLabel &k : KeyLabels)
        if (key == QLatin1String(k.Key))
            return Pick(k.Sc, k.Tc, k.En, langCode);
    // A key with no label is shown as the raw key.
    return key;
}

// The keys of objects in the labels' order; keys without a label after them, sorted.
QStringList OrderedKeys(const QList<QJsonObject> &objects, const QStringList &skip = {})
{
    // Takes the union of all objects' keys, without duplicates and without any key in skip.
    QStringList all;
    for (const QJsonObject &o : objects)
        for (const QString &k : o.keys())
            if (!all.contains(k) && !skip.contains(k))
                all << k;
    QStringList out;
    for (const TKeyLabel &k : KeyLabels) {
        const QString key = QLatin1String(k.Key);
        // removeOne moves each labelled key out, so what is left in all is exactly the unlabelled
        // keys. Example: keys {zeta, tHigh, name} give name, tHigh, then zeta.
        if (all.removeOne(key))
            out << key;
    }
    // Sorting the leftovers keeps the output the same whatever the objects' key order.
    all.sort();
    return out + all;
}

// A hash is long and only its start is read; the CSV and the tooltip hold it whole.
QString ShortHash(const QString &hash)
{
    // Example: a 64-character hex hash becomes its first 12 characters plus "…". Any hash of 16
    // characters or fewer stays whole.
    return hash.size() > 16 ? hash.left(12) + QStringLiteral("…") : hash;
}

// Declared ahead because ObjectText and ValueText call each other for nested objects.
QString ValueText(const QString &key, const QJsonValue &value, int langCode);

QString ObjectText(const QJsonObject &o, int langCode)
{
    QStringList parts;
    for (const QString &k : OrderedKeys({o}))
        parts << KeyLabel(k, langCode) + LabelSeparator(langCode) + ValueText(k, o.value(k), langCode);
    // Nested fields are joined with a comma, not the field separator, so they stay grouped inside
    // the parentheses ValueText adds.
    return parts.join(Chinese(langCode) ? QStringLiteral("，") : QStringLiteral(", "));
}

QString ValueText(const QString &key, const QJsonValue &value, int langCode)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        // A key absent from one side of a change comes back from value() as Undefined, so it also
        // shows as a dash.
        return QStringLiteral("—");
    case QJsonValue::Bool:
        return AuditText(value.toBool() ? TAuditText::Yes : TAuditText::No, langCode);
    case QJsonValue::Double: {
        const double v = value.toDouble();
        // Up to 15 significant digits in 'g' form: 60 prints as "60" and 0.1 as "0.1", with no
        // binary noise.
        return QString::number(v, 'g', 15);
    }
    case QJsonValue::String: {
        const QString s = value.toString();
        if (key == QLatin1String("sha256") || key == QLatin1String("hash"))
            return ShortHash(s);
        if (key == QLatin1String("file"))
            return s.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
        if (key == QLatin1String("outcome") && s == QLatin1String("unknown"))
            return Pick("未知（记录仪未回应）", "未知（記錄器未回應）", "unknown (no answer)", langCode);
        if (key == QLatin1String("notArchived") && s == QLatin1String("unknown"))
            return Pick("数量未知（档案库无法判断）", "數量未知（檔案庫無法判斷）",
                        "how many unknown (the archive could not tell)", langCode);
        // Strings matching none of the special forms below fall through and are returned
        // unchanged.
        if (key == QLatin1String("written")) {
            // What a certificate's write took: "group N", "custom" or "cleared".
            static const QRegularExpression group(QStringLiteral("^group (\\d+)$"));
            if (const QRegularExpressionMatch m = group.match(s); m.hasMatch())
                return Pick("组%1", "組%1", "group %1", langCode).arg(m.captured(1));
            if (s == QLatin1String("custom"))
                return Pick("自定义", "自訂", "custom", langCode);
            if (s == QLatin1String("cleared"))
                return Pick("清除", "清除", "cleared", langCode);
        }
        if (key == QLatin1String("meaning")) {
            if (s == QLatin1String("reviewed"))
                return Pick("已审核", "已審核", "reviewed", langCode);
            if (s == QLatin1String("approved"))
                return Pick("已批准", "已核准", "approved", langCode);
        }
        return s;
    }
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue &v : value.toArray())
            parts << ValueText(key, v, langCode);
        return parts.join(QStringLiteral(", "));
    }
    case QJsonValue::Object: {
        const QJsonObject o = value.toObject();
        // The head a report printed: which entry, and its hash.
        if (o.size() == 2 && o.contains(QLatin1String("number")) && o.contains(QLatin1String("hash")))
            return Pick("第 %1 条，散列 %2", "第 %1 筆，雜湊 %2", "entry %1, hash %2", langCode)
                .arg(o.value(QLatin1String("number")).toInteger())
                .arg(ShortHash(o.value(QLatin1String("hash")).toString()));
        return QStringLiteral("(") + ObjectText(o, langCode) + QStringLiteral(")");
    }
    }
    // Reached for no listed type; returns an empty string.
    return QString();
}

} // namespace

QString AuditActionText(TAuditAction action, int langCode)
{
    for (const TActionText &t : ActionTexts)
        if (t.Action == action)
            return Pick(t.Sc, t.Tc, t.En, langCode);
    return AuditActionName(action);
}

QString AuditActionText(const QString &storedName, int langCode)
{
    const std::optional<TAuditAction> action = AuditActionOf(storedName);
    // A stored name this program does not recognise is returned unchanged.
    return action ? AuditActionText(*action, langCode) : storedName;
}

QString AuditDetailsText(const QString &detailsJson, int langCode)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(detailsJson.toUtf8(), &error);
    // Text that fails to parse, or that parses to something other than an object (such as an
    // array), is returned raw.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return detailsJson;
    const QJsonObject o = doc.object();
    QStringList parts;
    const QString arrow = QStringLiteral(" → ");
    // The before/after form is used only when "after" is an object. Otherwise every field is
    // listed plainly below.
    if (o.value(QLatin1String("after")).isObject()) {
        // A change: what differs between before and after; "—" for a before that was not read.
        const QJsonObject after = o.value(QLatin1String("after")).toObject();
        const QJsonValue beforeValue = o.value(QLatin1String("before"));
        const QJsonObject before = beforeValue.toObject();
        QStringList changes;
        for (const QString &k : OrderedKeys({before, after})) {
            // When "before" is not an object, every key is listed with a dash before the arrow and
            // nothing is skipped as unchanged.
            const QJsonValue b = beforeValue.isObject() ? before.value(k) : QJsonValue(QJsonValue::Null);
            const QJsonValue a = after.value(k);
            // Example: before {"interval":60,"loop":true} and after {"interval":120,"loop":true}
            // give "Interval: 60 → 120" in English. If nothing differs, NoChange is used instead.
            if (beforeValue.isObject() && b == a)
                continue;
            changes << KeyLabel(k, langCode) + LabelSeparator(langCode) + ValueText(k, b, langCode) + arrow +
                           ValueText(k, a, langCode);
        }
        parts << (changes.isEmpty() ? AuditText(TAuditText::NoChange, langCode)
                                    : changes.join(FieldSeparator(langCode)));
        // The remaining top-level fields, such as serial, follow the changes, in label order.
        for (const QString &k : OrderedKeys({o}, {QStringLiteral("before"), QStringLiteral("after")}))
            parts << KeyLabel(k, langCode) + LabelSeparator(langCode) + ValueText(k, o.value(k), langCode);
        return parts.join(FieldSeparator(langCode));
    }
    for (const QString &k : OrderedKeys({o}))
        parts << KeyLabel(k, langCode) + LabelSeparator(langCode) + ValueText(k, o.value(k), langCode);
    return parts.join(FieldSeparator(langCode));
}

QString AuditVerifyText(const TAuditVerifyResult &r, int langCode)
{
    using T = TAuditText;
    // An unread chain reports only the database's error.
    if (!r.Read)
        return AuditText(T::Failed, langCode).arg(r.Error);
    // Zero entries with a whole chain reads as Empty. Otherwise CountedText picks the plural from
    // the count, and the head's hash is shown whole, not shortened.
    if (r.Whole)
        return r.Entries == 0
                   ? AuditText(T::Empty, langCode)
                   : CountedText(AuditText(T::Whole, langCode), {r.Entries}).arg(r.Head.Number).arg(r.Head.Hash);
    // r.What is kept only when Break is None. Each known break kind is replaced by its translated
    // sentence.
    QString why = r.What;
    switch (r.Break) {
    case TAuditBreak::Missing:
        why = AuditText(T::BrokenMissing, langCode);
        break;
    case TAuditBreak::OutOfOrder:
        why = AuditText(T::BrokenOrder, langCode);
        break;
    case TAuditBreak::NotFollowing:
        why = AuditText(T::BrokenFollow, langCode);
        break;
    case TAuditBreak::Changed:
        why = AuditText(T::BrokenChanged, langCode);
        break;
    case TAuditBreak::None:
        break;
    }
    return AuditText(T::Broken, langCode).arg(r.BrokenAt).arg(why);
}

QString AuditLocalTime(const QString &atUtc)
{
    QDateTime t = QDateTime::fromString(atUtc, Qt::ISODate);
    // Any text that Qt::ISODate cannot read is returned unchanged.
    if (!t.isValid())
        return atUtc;
    // Converts to this computer's time zone, with a 24-hour clock.
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
