#include "uArchiveErrorText.h"

#include "uArchiveLocation.h"
#include "uTextTable.h"

#include <QRegularExpression>

namespace {

bool HasAny(const QString &text, std::initializer_list<const char *> marks)
{
    for (const char *m : marks)
        if (text.contains(QLatin1String(m), Qt::CaseInsensitive))
            return true;
    return false;
}

// SQLite's words for a damaged file (SQLITE_CORRUPT, SQLITE_NOTADB), the integrity check's and a
// day block's that does not decode.
bool IsDamage(const QString &error)
{
    return HasAny(error, {"database disk image is malformed", "file is not a database", " is damaged"});
}

// libpq's and SQLite's words for each kind of trouble. A refusal is looked for first: a failed
// log-in also reads "Unable to connect" in Qt's driver.
TArchiveTrouble TroubleOf(const QString &error)
{
    if (error.contains(QLatin1String("did not answer within")))
        return TArchiveTrouble::TimedOut;
    if (IsDamage(error))
        return TArchiveTrouble::Damaged;
    if (HasAny(error, {"authentication failed", "pg_hba.conf", "does not exist", "permission denied", "password",
                       "(42501)", "(28000)", "(28P01)", "(3D000)"}))
        return TArchiveTrouble::Refused;
    // 57P01-57P03: the administrator or a crash ended the session; 08xxx: the link broke.
    if (HasAny(error, {"server closed the connection", "terminating connection", "(57P0", "(08006)", "(08003)",
                       "no connection to the server", "connection to server was lost", "could not receive data",
                       "could not send data", "ssl connection has been closed", "connection not open"}))
        return TArchiveTrouble::Ended;
    if (HasAny(error, {"connection refused", "could not connect", "could not translate host name", "timeout expired",
                       "no route to host", "network is unreachable", "is the server running", "unable to connect",
                       "unable to open database file", "(08001)"}))
        return TArchiveTrouble::Unreachable;
    return TArchiveTrouble::Refused;
}

// The reason without the program's own lead-in, which the sentence says in its words.
QString ReasonOf(const QString &error)
{
    static const QRegularExpression leadIn(
        QStringLiteral("^(?:.*?: )?Cannot open the archive .*?: |^the download was not archived: |^the audit entry was "
                       "not appended: "));
    // The sentence names the damaged file already.
    static const QRegularExpression damaged(QStringLiteral("^the archive file .*? is damaged: "));
    return QString(error).remove(leadIn).remove(damaged).simplified();
}

enum class TId
{
    Unreachable,
    Ended,
    TimedOut,
    Refused,
    Damaged,
};

} // namespace

TArchiveRetry ArchiveRetryOf(const QString &error)
{
    // What the archive itself lacks, a repair, a newer program, the administrator's script or a
    // link taken away from its name, comes back with it: what waits then goes in.
    if (IsDamage(error) || error.contains(QLatin1String("made by a newer program")) ||
        error.contains(QLatin1String("its audit trail is not set up for this program")) ||
        error.contains(QLatin1String("an archive is never opened through one")))
        return TArchiveRetry::AfterRepair;
    switch (TroubleOf(error)) {
    case TArchiveTrouble::Unreachable:
    case TArchiveTrouble::Ended:
    case TArchiveTrouble::TimedOut:
        return TArchiveRetry::Later;
    case TArchiveTrouble::Damaged:
        return TArchiveRetry::AfterRepair;
    case TArchiveTrouble::Refused:
        break;
    }
    // Waits that end: SQLite's busy file (SQLITE_BUSY, SQLITE_LOCKED), a full disk or an I/O error;
    // PostgreSQL's serialization failure and deadlock (40001, 40P01), a lock or statement time-out
    // (55P03, 57014, 25P03), a server short of resources (53xxx), a broken link (08xxx) or a
    // failing disk (58xxx). The connection of this program was not the problem there, nor the data.
    if (HasAny(error,
               {"database is locked", "database table is locked", "database or disk is full", "disk i/o error",
                "(40001)", "(40P01)", "(55P03)", "(57014)", "(25P03)", "(53", "(08", "(58", "the archive is not open"}))
        return TArchiveRetry::Later;
    return TArchiveRetry::Never;
}

QString ArchivePlace(const QString &archiveName)
{
    TArchiveLocation location;
    if (!ParseArchiveLocation(archiveName, location))
        return ArchiveShownName(archiveName);
    if (location.Engine == TArchiveLocation::TEngine::SQLite)
        return location.Path;
    if (location.HostName.isEmpty())
        return location.Display;
    return location.Port > 0 ? QStringLiteral("%1:%2").arg(location.HostName).arg(location.Port) : location.HostName;
}

TArchiveErrorText ArchiveErrorText(const QString &error, const QString &archiveName, int langCode)
{
    static const TTextRow<TId> rows[] = {
        {TId::Unreachable, "无法连接位于 %1 的档案库", "無法連線位於 %1 的檔案庫", "cannot reach the archive at %1"},
        {TId::Ended, "位于 %1 的档案库服务器中断了连接", "位於 %1 的檔案庫伺服器中斷了連線",
         "the server ended the connection to the archive at %1"},
        {TId::TimedOut, "位于 %1 的档案库没有及时应答，连接已断开", "位於 %1 的檔案庫沒有及時回應，連線已中斷",
         "the archive at %1 did not answer in time; its connection was dropped"},
        {TId::Refused, "位于 %1 的档案库拒绝了：%2", "位於 %1 的檔案庫拒絕了：%2", "the archive at %1 refused: %2"},
        {TId::Damaged, "档案库 %1 已损坏：%2", "檔案庫 %1 已損毀：%2", "the archive %1 is damaged: %2"},
    };
    TArchiveErrorText out;
    out.Trouble = TroubleOf(error);
    out.Detail = error.simplified();
    const QString place = ArchivePlace(archiveName);
    switch (out.Trouble) {
    case TArchiveTrouble::Unreachable:
        out.Text = PickText(rows, TId::Unreachable, langCode).arg(place);
        break;
    case TArchiveTrouble::Ended:
        out.Text = PickText(rows, TId::Ended, langCode).arg(place);
        break;
    case TArchiveTrouble::TimedOut:
        out.Text = PickText(rows, TId::TimedOut, langCode).arg(place);
        break;
    case TArchiveTrouble::Refused:
        out.Text = PickText(rows, TId::Refused, langCode).arg(place, ReasonOf(error));
        break;
    case TArchiveTrouble::Damaged:
        out.Text = PickText(rows, TId::Damaged, langCode).arg(place, ReasonOf(error));
        break;
    }
    return out;
}

QString ArchiveUpgradeText(qint64 done, qint64 total, const QString &archiveName, int langCode)
{
    enum class TUp
    {
        Progress
    };
    static const TTextRow<TUp> rows[] = {
        {TUp::Progress, "正在为长时段视图汇总档案库 %1 的每日数据：记录器 %2/%3",
         "正在為長時段檢視彙總檔案庫 %1 的每日資料：記錄器 %2/%3",
         "Summing up the days of the archive at %1 for long views: logger %2 of %3"},
    };
    return PickText(rows, TUp::Progress, langCode).arg(ArchivePlace(archiveName)).arg(done).arg(total);
}
