// kv615ctl's texts and the printing of the logger's fields.
#include "uCtlText.h"

#include "uArchiveErrorText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QRegularExpression>

#include <cstdio>
#include <utility>

// Lets ArchiveErrorText turn the database's error into an explanation and a detail, then puts both
// into the ArchiveFailed text: the explanation first, and the database's own words indented on a
// second line.
QString CtlArchiveError(const QString &archiveName, const QString &error, int langCode)
{
    const TArchiveErrorText said = ArchiveErrorText(error, archiveName, langCode);
    return CtlText(TCtlText::ArchiveFailed, langCode).arg(said.Text, said.Detail);
}

QString CtlText(TCtlText id, int langCode)
{
    // Only 2052 and 1028 have texts of their own; any other code falls back to 1033. For example,
    // 1041 gets the English text.
    const int lang = (langCode == 2052 || langCode == 1028) ? langCode : 1033;
    // Each case passes three UTF-8 literals. The lambda returns the first for 2052, the second for
    // 1028, and the third, English, for everything else.
    auto pick = [lang](const char *sc, const char *tc, const char *en) {
        return QString::fromUtf8(lang == 2052 ? sc : lang == 1028 ? tc : en);
    };
    // Callers fill the %1, %2 … placeholders with arg(). All three languages of a case must keep
    // the same placeholders, in a form arg() numbers alike, or a translation shows a raw marker or
    // drops a value.
    switch (id) {
    case TCtlText::UsageError:
        return pick("参数错误：%1", "參數錯誤：%1", "Usage error: %1");
    case TCtlText::PortMissing:
        return pick("串口 %1 不存在", "序列埠 %1 不存在", "Port %1 is not present.");
    case TCtlText::FileExists:
        return pick("文件已存在，不会覆盖：%1", "檔案已存在，不會覆蓋：%1", "File already exists, not overwritten: %1");
    case TCtlText::FolderMissing:
        return pick("文件夹不存在：%1", "資料夾不存在：%1", "Folder does not exist: %1");
    case TCtlText::CannotMakeFolder:
        return pick("无法创建文件夹：%1", "無法建立資料夾：%1", "Cannot create the folder: %1");
    case TCtlText::CannotRead:
        return pick("无法读取文件 %1: %2", "無法讀取檔案 %1: %2", "Cannot read %1: %2");
    case TCtlText::NotHistory:
        return pick("不是有效的历史文件 %1: %2", "不是有效的歷史檔案 %1: %2", "Not a valid history file %1: %2");
    case TCtlText::WriteFailed:
        return pick("无法写入文件 %1: %2", "無法寫入檔案 %1: %2", "Cannot write %1: %2");
    case TCtlText::NoRecords:
        return pick("记录仪中没有记录，未写入文件。", "記錄器中沒有記錄，未寫入檔案。",
                    "The logger holds no records; no file was written.");
    case TCtlText::Written:
        return pick("已写入 %1 (%2 条记录)", "已寫入 %1 (%2 筆記錄)", "Wrote %1 (%2 records).");
    case TCtlText::PortError:
        return pick("串口错误：%1", "序列埠錯誤：%1", "Serial port error: %1");
    case TCtlText::NeedYes:
        return pick("此命令会更改记录仪，请加 --yes 确认。", "此命令會更改記錄器，請加 --yes 確認。",
                    "This command changes the logger; confirm it with --yes.");
    case TCtlText::NoLanguageFile:
        return pick("语言文件不存在，表头为空：%1", "語言檔案不存在，表頭為空：%1",
                    "No language file, the header captions stay empty: %1");
    case TCtlText::NoLoggerPorts:
        return pick("没有找到记录仪串口。", "沒有找到記錄儀串口。", "No logger port found.");
    case TCtlText::ColPort:
        return pick("串口", "串口", "Port");
    case TCtlText::ColLogger:
        return pick("记录仪", "記錄儀", "Logger");
    case TCtlText::ColSerial:
        return pick("序列号", "序號", "Serial");
    case TCtlText::ColRecords:
        return pick("记录数", "筆數", "Records");
    case TCtlText::ColFile:
        return pick("文件", "檔案", "File");
    case TCtlText::ColResult:
        return pick("结果", "結果", "Result");
    case TCtlText::ResultOk:
        return pick("已下载", "已下載", "downloaded");
    case TCtlText::ResultFailed:
        return pick("失败：%1", "失敗：%1", "failed: %1");
    case TCtlText::SeeHelp:
        return pick("用法请见 %1", "用法請見 %1", "see %1");
    case TCtlText::Archived:
        return pick("已存入数据库 %1：新增 %2 条记录，%3 处冲突", "已存入資料庫 %1：新增 %2 筆記錄，%3 處衝突",
                    "Archived in %1: %2 new samples, %3 conflicts.");
    case TCtlText::AlreadyArchived:
        return pick("数据库 %1 中已有这次下载", "資料庫 %1 中已有這次下載", "Already in the archive %1.");
    case TCtlText::Queued:
        return pick("已排队（queued）：暂时无法存入数据库 %1（%2），下载已保留，稍后发送",
                    "已排隊（queued）：暫時無法存入資料庫 %1（%2），下載已保留，稍後傳送",
                    "queued: the archive %1 cannot take it now (%2); the download waits and is sent later.");
    case TCtlText::DeleteRefused:
        return pick("未删除。请先下载（会存入档案库），或加 --force 仍然删除。",
                    "未刪除。請先下載（會存入檔案庫），或加 --force 仍然刪除。",
                    "Not deleted. Download first (the download goes to the archive), or add --force to delete anyway.");
    case TCtlText::DeleteForced:
        return pick("已指定 --force：仍然删除。", "已指定 --force：仍然刪除。", "--force given: deleting anyway.");
    case TCtlText::AuditQueued:
        return pick("审计记录已排队：暂时无法写入数据库 %1（%2），稍后发送",
                    "稽核記錄已排隊：暫時無法寫入資料庫 %1（%2），稍後傳送",
                    "audit entry queued: the archive %1 cannot take it now (%2); it is sent later.");
    case TCtlText::ChangeWithheld:
        return pick("未发送，记录仪未更改：此更改既无法写入数据库 %1，也无法排队（%2）",
                    "未傳送，記錄器未更改：此更改既無法寫入資料庫 %1，也無法排隊（%2）",
                    "Not sent, the logger is unchanged: the change can be neither recorded in the archive %1 nor "
                    "queued (%2).");
    case TCtlText::ArchiveFailed:
        // CtlArchiveError fills this text. The newline and two spaces put the database's own
        // wording on an indented line of its own under the explanation.
        return pick("无法使用档案库：%1\n  数据库的原话：%2", "無法使用檔案庫：%1\n  資料庫的原話：%2",
                    "Cannot use the archive: %1\n  The database said: %2");
    case TCtlText::NeedSerial:
        return pick("%1：%2。请用 --serial 指定记录仪序列号。", "%1：%2。請用 --serial 指定記錄器序號。",
                    "%1: %2. Name the logger's serial with --serial.");
    case TCtlText::SentWaiting:
        return pick("已发送 %1 个等待的下载，%2 个已在数据库中，%3 个仍在等待",
                    "已傳送 %1 個等待的下載，%2 個已在資料庫中，%3 個仍在等待",
                    "Sent %1 waiting downloads, %2 were archived already, %3 still wait.");
    case TCtlText::StillWaiting:
        return pick("仍在等待：%1：%2", "仍在等待：%1：%2", "Still waiting: %1: %2");
    case TCtlText::SyncRefused:
        return pick("档案库拒绝，不再等待（文件仍保留）：%1：%2", "檔案庫拒絕，不再等待（檔案仍保留）：%1：%2",
                    "Refused by the archive, no longer waiting (the file stays): %1: %2");
    case TCtlText::RefusedWaits:
        return pick("下载已保留并在队列中等待，档案库修复或本程序更新后发送。",
                    "下載已保留並在佇列中等待，檔案庫修復或本程式更新後傳送。",
                    "The download is kept and waits in the queue; it is sent once the archive is repaired or this "
                    "program is updated.");
    case TCtlText::VerifyOk:
        return pick("%1 台记录仪，%2 次下载，核对了 %3 个文件（%4 个已不在）：没有差异",
                    "%1 台記錄器，%2 次下載，核對了 %3 個檔案（%4 個已不在）：沒有差異",
                    "%1 loggers, %2 downloads, %3 files checked (%4 gone): no difference.");
    case TCtlText::VerifyDiffers:
        return pick("差异：%1", "差異：%1", "Difference: %1");
    case TCtlText::NoSuchLogger:
        return pick("数据库中没有记录仪 %1", "資料庫中沒有記錄器 %1", "The archive holds no logger %1.");
    case TCtlText::ResultArchived:
        return pick("已存入数据库（新增 %1 条）", "已存入資料庫（新增 %1 筆）", "archived (%1 new)");
    case TCtlText::ResultQueued:
        return pick("已排队（queued）", "已排隊（queued）", "queued");
    case TCtlText::ResultNotArchived:
        return pick("未存入数据库：%1", "未存入資料庫：%1", "not archived: %1");
    case TCtlText::AuditWhole:
        return pick("审计记录完整：%1 条，最后一条为第 %2 条（%3）", "稽核紀錄完整：%1 筆，最後一筆為第 %2 筆（%3）",
                    "The audit trail is whole: %1 entries, head entry %2 (%3).");
    case TCtlText::AuditWaiting:
        return pick("已发送 %1 条审计记录，仍有 %2 条等待：%3", "已傳送 %1 筆稽核紀錄，仍有 %2 筆等待：%3",
                    "Sent %1 waiting audit entries, %2 still wait: %3");
    case TCtlText::AuditBroken:
        return pick("审计记录在第 %1 条处断开：%2", "稽核紀錄在第 %1 筆處斷開：%2",
                    "The audit trail is broken at entry %1: %2");
    case TCtlText::Watching:
        return pick("等待记录仪接入；历史文件保存到 %1，数据库 %2。按 Ctrl+C 停止。",
                    "等待記錄器接入；歷史檔案儲存到 %1，資料庫 %2。按 Ctrl+C 停止。",
                    "Waiting for loggers; history files go to %1, the archive is %2. Ctrl+C stops.");
    case TCtlText::WatchCounts:
        return pick("%1 条记录，数据库新增 %2 条，冲突 %3 条，用时 %4 秒",
                    "%1 筆記錄，資料庫新增 %2 筆，衝突 %3 筆，用時 %4 秒",
                    "%1 samples, %2 new in the archive, %3 conflicts, %4 s");
    case TCtlText::WatchUnplugged:
        return pick("下载完成前已拔出，未保存任何内容", "下載完成前已拔出，未儲存任何內容",
                    "pulled out before the download was complete; nothing kept");
    case TCtlText::WatchStopped:
        return pick("下载完成前已停止，未保存任何内容", "下載完成前已停止，未儲存任何內容",
                    "stopped before the download was complete; nothing kept");
    case TCtlText::WatchPulledKept:
        return pick("下载已保存，之后被拔出", "下載已儲存，之後被拔出", "pulled out after the download was kept");
    case TCtlText::WatchStoppedKept:
        return pick("下载已保存，之后被停止", "下載已儲存，之後被停止", "stopped after the download was kept");
    case TCtlText::WatchEnded:
        return pick("已停止。", "已停止。", "Stopped.");
    case TCtlText::WatchDeleted:
        return pick("记录仪上的 %1 条记录已删除", "記錄器上的 %1 筆記錄已刪除", "%1 records deleted on the logger");
    case TCtlText::WatchRestarted:
        return pick("参数已写回，时钟已校准", "參數已寫回，時鐘已校準", "settings written back, clock set");
    case TCtlText::WatchAuditFailed:
        return pick("审计记录无法写入：%1", "稽核紀錄無法寫入：%1", "audit entry not written: %1");
    }
    // An id that no case handles gives an empty string, so the caller prints an empty line rather
    // than failing.
    return QString();
}

QString ProgressText(const QString &text)
{
    // Builds one terminal line from a multi-line notice. It splits on any run of CR and LF, trims
    // each piece, drops pieces that were only blanks, and joins the rest with two spaces. For
    // example, "Reading\r\n  52%\n\n" gives "Reading" and "  52%", trimmed to "Reading" and "52%",
    // and joined as "Reading  52%".
    QStringList lines = text.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = line.trimmed();
    // Trimming can leave a piece empty (a line of spaces). SkipEmptyParts alone does not catch it.
    lines.removeAll(QString());
    // Escaping here keeps a tab or escape byte from moving the cursor. Such a byte would spoil a
    // line that ShowProgress rewrites in place with "\r".
    return EscapeControlChars(lines.join(QStringLiteral("  ")));
}

void PrintError(const QString &text)
{
    // The bytes, their newline and the flush go out together. A message then lands whole between
    // progress lines that are written to the same stderr with fwrite.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

QString EscapeControlChars(const QString &text)
{
    // out grows past the reserved size when characters are escaped. Each escape takes two to four
    // characters for one.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The backslash is doubled first so that escapes stay unambiguous. A text holding
        // backslash and "n" prints as "\\n", while a real newline prints as "\n".
        if (u == '\\')
            out += QStringLiteral("\\\\");
        else if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

namespace {

using TField = std::pair<const char *, QString>; // name, value as JSON text

QString JsonString(const QString &text)
{
    // Borrows Qt's JSON escaping. A one-element array serialises compactly as ["…"], and cutting
    // the first and last byte leaves the quoted, escaped string. For example, a"b becomes
    // ["a\"b"], which gives "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// fields and isText are read by the same index, so isText must be at least as long as fields. JSON
// output is one object on one line. Text output is name=value, a line per field.
QByteArray Render(const QList<TField> &fields, const QList<bool> &isText, bool json)
{
    QString out;
    if (json) {
        out += QLatin1Char('{');
        for (int i = 0; i < fields.size(); ++i) {
            if (i)
                out += QLatin1Char(',');
            // Field names are ASCII literals given by this file, so they go in without escaping.
            out += QLatin1Char('"') + QLatin1String(fields[i].first) + QStringLiteral("\":");
            // Numbers are inserted bare because QString::number already yields valid JSON numbers.
            // Only fields marked as text are quoted and escaped.
            out += isText[i] ? JsonString(fields[i].second) : fields[i].second;
        }
        out += QStringLiteral("}\n");
    } else {
        for (const TField &f : fields)
            out += QLatin1String(f.first) + QLatin1Char('=') + EscapeControlChars(f.second) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

} // namespace

QByteArray InfoText(const TInterrupt &info, bool json)
{
    // The order here is the output order. The isText indices below refer to these positions, so
    // adding or moving a field means changing them too.
    const QList<TField> fields = {
        {"UserName", info.UserName},
        {"DevType", QString::number(info.DevType)},
        {"IDSerial", info.IDSerial},
        {"LogInterval", QString::number(info.LogInterval)},
        {"LogCount", QString::number(info.LogCount)},
        {"LogCapacity", QString::number(info.LogCapacity)},
        {"FlashTime", QString::number(info.FlashTime)},
        {"RecModel", QString::number(info.RecModel)},
        {"StartModel", QString::number(info.StartModel)},
        {"DelayTimer", QString::number(info.DelayTimer)},
        {"CurDateTime", info.CurDateTime},
        {"CH1High", QString::number(info.CH1High)},
        {"CH1Low", QString::number(info.CH1Low)},
        {"CH2High", QString::number(info.CH2High)},
        {"CH2Low", QString::number(info.CH2Low)},
    };
    QList<bool> isText(fields.size(), false);
    // Positions 0, 2 and 10 are UserName, IDSerial and CurDateTime, the only fields taken as
    // strings. Every other field is a number.
    isText[0] = isText[2] = isText[10] = true;
    return Render(fields, isText, json);
}

// Every field is a number formatted to one decimal, so the JSON form quotes none of them.
QByteArray CurrentText(const TInterrupt &info, bool json)
{
    // The readings are tenths on the wire; one decimal is their exact meaning.
    const QList<TField> fields = {
        {"CurT", FormatOneDecimal(info.CurT)},
        {"CurH", FormatOneDecimal(info.CurH)},
        {"CurP", FormatOneDecimal(info.CurP)},
        {"TOffset", FormatOneDecimal(info.TOffset)},
        {"HOffset", FormatOneDecimal(info.HOffset)},
        {"POffset", FormatOneDecimal(info.POffset)},
        {"FactTOffset", FormatOneDecimal(info.FactTOffset)},
        {"FactHOffset", FormatOneDecimal(info.FactHOffset)},
        {"FactPOffset", FormatOneDecimal(info.FactPOffset)},
    };
    // All false: each value is inserted into the JSON as it stands.
    return Render(fields, QList<bool>(fields.size(), false), json);
}
