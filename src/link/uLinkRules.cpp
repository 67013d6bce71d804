// What the link tells the user: download progress, port open failures, empty and removed loggers.
#include "uLinkRules.h"

#include "uKV615Types.h"
#include "uTextTable.h"

#include <algorithm>

namespace {

// Keys into the row table below; the note beside an id tells which placeholders its callers fill
// with arg.
enum class TLinkText
{
    DownloadProgress, // %1 of %2 bytes, %3 percent
    InUse,            // %1: the port
    NoPermission,
    OpenGone,
    NoRecords,
    ReplugRemoval,
    DeleteCount,
    DeleteLogger,       // %1 its name, %2 its serial
    DeleteNoNameLogger, // %1 its serial
    FactoryResetDetail,
    PortGone,
    OffsetsHeld, // %1 temperature, %2 humidity, %3 pressure
    OffsetsNotReadBack,
};

// The link's messages. The messages about a vanished logger stay empty in a language the program
// has no table for.
QString LinkText(TLinkText id, int langCode)
{
    using T = TLinkText;
    // Built once, on the first call; each row gives its id, then the simplified Chinese,
    // traditional Chinese and English texts, and the rows for a vanished logger add a further,
    // empty text.
    static const TTextRow<TLinkText> rows[] = {
        {T::DownloadProgress, "%1 / %2 字节（%3%）", "%1 / %2 位元組（%3%）", "%1 / %2 bytes (%3%)"},
        {T::InUse, "串口 %1 已被其他程序占用，请先关闭该程序。", "序列埠 %1 已被其他程式佔用，請先關閉該程式。",
         "Another program has the port %1 open. Close it first."},
        {T::NoPermission,
         "没有使用串口 %1 的权限。请把用户加入 dialout 组：\nsudo usermod -aG dialout $USER\n然后注销并重新登录。",
         "沒有使用序列埠 %1 的權限。請把使用者加入 dialout 群組：\nsudo usermod -aG dialout "
         "$USER\n然後登出並重新登入。",
         "No permission to use the port %1. Add your user to the dialout group:\nsudo usermod -aG dialout $USER\nthen "
         "log out and log in again."},
        {T::OpenGone, "串口 %1 已不存在，请检查记录仪是否已连接。", "序列埠 %1 已不存在，請檢查記錄器是否已連接。",
         "The port %1 is gone. Check that the logger is plugged in."},
        {T::NoRecords, "记录仪中没有记录数据。", "記錄器中沒有記錄資料。", "The logger holds no records."},
        {T::ReplugRemoval, "设备已断开，串口已关闭。重新插入记录仪后即可再次连接。",
         "裝置已中斷連線，序列埠已關閉。重新插入記錄器後即可再次連線。",
         "The logger has been pulled out; its port is closed. Plug it in again to connect.", ""},
        {T::DeleteCount, "记录仪中现有 %1 条记录。", "記錄器中現有 %1 筆記錄。",
         "The logger holds %1 {1:record|records}."},
        {T::DeleteLogger, "记录仪 %1（序列号 %2）", "記錄器 %1（序號 %2）", "Logger %1 (serial %2)"},
        {T::DeleteNoNameLogger, "记录仪（序列号 %1）", "記錄器（序號 %1）", "Logger (serial %1)"},
        // A reset request sets the logger's settings and user offsets back to what it left the
        // factory with; the records, the clock, the serial number and the factory calibration stay.
        {T::FactoryResetDetail,
         "名称、记录间隔、启动模式与启动延时、循环记录、报警上下限和用户偏移将恢复为出厂值；已存记录、时钟和出厂校准保"
         "持不变。",
         "名稱、記錄間隔、啟動模式與啟動延遲、循環記錄、警報上下限和使用者偏移將恢復為原廠值；已存記錄、時鐘和原廠校準"
         "保持不變。",
         "Name, interval, start mode and delay, loop recording, alarm limits and user offsets are reset; records, "
         "clock and factory calibration stay."},
        {T::PortGone, "串口通讯错误：串口已不存在。请检查记录仪是否已连接，重新插入后再连接。",
         "序列埠通訊錯誤：序列埠已不存在。請檢查記錄器是否已連接，重新插入後再連線。",
         "Serial port communication error: the port is gone. Check that the logger is plugged in, then connect again.",
         ""},
        {T::OffsetsHeld, "记录仪现在的偏移：温度 %1 ℃，湿度 %2 %RH，气压 %3 hPa",
         "記錄器現在的偏移：溫度 %1 ℃，濕度 %2 %RH，氣壓 %3 hPa",
         "The logger now holds: temperature %1 °C, humidity %2 %RH, pressure %3 hPa"},
        {T::OffsetsNotReadBack, "记录仪已确认写入偏移，但无法读回：它现在的偏移未经确认。",
         "記錄器已確認寫入偏移，但無法讀回：它現在的偏移未經確認。",
         "The logger acknowledged the offsets, but they could not be read back: what it holds is not confirmed."},
    };
    return PickText(rows, id, langCode);
}

} // namespace

// Widened to qint64 before multiplying, so a large count cannot overflow int. For example, 100
// records expect 8 + 1200 + 2 = 1210 bytes. No records, or a negative count, gives 0, which
// DownloadPercent turns into -1.
qint64 ExpectedDownloadBytes(int records)
{
    if (records <= 0)
        return 0;
    return 8 + 12 * qint64(records) + 2;
}

// Returns -1 when nothing is expected; otherwise a whole percent, rounded down. For example, 605
// of 1210 bytes gives 50, and 1209 of 1210 gives 99 rather than 100.
int DownloadPercent(qint64 received, qint64 expected)
{
    if (expected <= 0)
        return -1;
    if (received <= 0)
        return 0;
    // More than announced (the logger logged meanwhile) stays at 100.
    return int(std::min<qint64>(100, received * 100 / expected));
}

// An unknown total gives an empty line rather than a misleading figure. Each chained arg fills the
// lowest remaining placeholder, so received, expected and percent land in %1, %2 and %3.
QString DownloadProgressLine(qint64 received, qint64 expected, int langCode)
{
    const int percent = DownloadPercent(received, expected);
    if (percent < 0)
        return QString();
    const QString line = LinkText(TLinkText::DownloadProgress, langCode);
    return line.arg(received).arg(expected).arg(percent);
}

// Builds the cause from the failure kind, puts the port path into it, then adds the system's
// reason, if any, on its own line in parentheses.
QString OpenFailureText(int langCode, TPortOpenFailure failure, const QString &path, const QString &reason)
{
    QString cause;
    switch (failure) {
    case TPortOpenFailure::InUse:
        cause = LinkText(TLinkText::InUse, langCode);
        break;
    case TPortOpenFailure::NoPermission:
        cause = LinkText(TLinkText::NoPermission, langCode);
        break;
    case TPortOpenFailure::Gone:
        cause = LinkText(TLinkText::OpenGone, langCode);
        break;
    // With no text of its own, the cause is the path alone. For example, Other with the reason
    // "Timeout" gives the path, a newline, then "(Timeout)".
    case TPortOpenFailure::Other:
        cause = QStringLiteral("%1");
        break;
    }
    // The permission text also holds $USER, which arg leaves untouched because only %-numbers are
    // replaced.
    cause = cause.arg(path);
    if (!reason.isEmpty())
        cause += QStringLiteral("\n(") + reason + QLatin1Char(')');
    return cause;
}

QString NoRecordsText(int langCode)
{
    return LinkText(TLinkText::NoRecords, langCode);
}

QString ReplugRemovalText(int langCode)
{
    return LinkText(TLinkText::ReplugRemoval, langCode);
}

// The English row's {1:record|records} form is passed to CountedText together with the count.
QString DeleteCountText(int langCode, int records)
{
    return CountedText(LinkText(TLinkText::DeleteCount, langCode), {records});
}

// Leading and trailing blanks are trimmed from both values. A blank serial shows as a dash, and a
// blank name picks the row that names the serial alone.
QString DeleteLoggerText(int langCode, const QString &name, const QString &serial)
{
    const QString shownSerial = serial.trimmed().isEmpty() ? QStringLiteral("—") : serial.trimmed();
    if (name.trimmed().isEmpty())
        return LinkText(TLinkText::DeleteNoNameLogger, langCode).arg(shownSerial);
    // The two-argument arg fills %1 and %2 in one pass, so a name that itself contains "%2" is not
    // filled a second time.
    return LinkText(TLinkText::DeleteLogger, langCode).arg(name.trimmed(), shownSerial);
}

QString FactoryResetDetailText(int langCode)
{
    return LinkText(TLinkText::FactoryResetDetail, langCode);
}

QString PortGoneText(int langCode)
{
    return LinkText(TLinkText::PortGone, langCode);
}

// The three values are formatted by FormatOneDecimal and filled in one pass, in the order
// temperature, humidity, pressure.
QString OffsetsHeldText(int langCode, double t, double rh, double p)
{
    return LinkText(TLinkText::OffsetsHeld, langCode)
        .arg(FormatOneDecimal(t), FormatOneDecimal(rh), FormatOneDecimal(p));
}

QString OffsetsNotReadBackText(int langCode)
{
    return LinkText(TLinkText::OffsetsNotReadBack, langCode);
}
