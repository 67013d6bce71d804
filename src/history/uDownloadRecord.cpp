// Download records beside history files: JSON in a fixed key order, SHA-256 of the file's bytes,
// written like the history files themselves (temporary file, then a rename that never replaces).
#include "uDownloadRecord.h"

#include "uHistoryFile.h"
#include "uSafeFile.h"
#include "uSysFiles.h"
#include "uSysFunc.h"
#include "uTextTable.h"
#include "uVersion.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QByteArray JsonString(const QString &text)
{
    // QJsonDocument escapes exactly as JSON needs; a one-element array is the cheapest carrier.
    const QByteArray doc = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return doc.mid(1, doc.size() - 2);
}

// A history file a record vouches for: one download, read without waiting (a FIFO, a device or
// a link to one is refused) and never past the bound of one download.
bool ReadWholeFile(const QString &path, QByteArray &bytes, QString *error)
{
    QString why;
    switch (ReadRegularFile(path, MaxDownloadHistoryBytes, bytes, why)) {
    case TFileRead::Read:
        return true;
    case TFileRead::Missing:
        why = QString::fromLocal8Bit(std::strerror(ENOENT));
        break;
    case TFileRead::Refused:
        break;
    }
    SetError(error, QStringLiteral("%1: %2").arg(path, why));
    return false;
}

} // namespace

QString VerificationKeyword(TVerification state)
{
    switch (state) {
    case TVerification::Verified:
        return QStringLiteral("verified");
    case TVerification::Changed:
        return QStringLiteral("changed");
    case TVerification::Damaged:
        return QStringLiteral("damaged");
    case TVerification::NotVerified:
        break;
    }
    return QStringLiteral("not verified");
}

QString DownloadRecordPath(const QString &historyPath)
{
    return historyPath + QStringLiteral(".json");
}

QString Sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString ProgramVersionText()
{
    const auto v = GetFileVersion();
    return QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

TDownloadRecord MakeDownloadRecord(const TInterrupt &info, int count, const QByteArray &historyBytes,
                                   const QDateTime &downloadedAt)
{
    TDownloadRecord r;
    r.UserName = info.UserName;
    r.DevType = info.DevType;
    r.IDSerial = info.IDSerial;
    r.LogInterval = info.LogInterval;
    r.CH1High = info.CH1High;
    r.CH1Low = info.CH1Low;
    r.CH2High = info.CH2High;
    r.CH2Low = info.CH2Low;
    r.Count = count;
    r.DownloadedUtc = downloadedAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    r.UtcOffsetMinutes = downloadedAt.offsetFromUtc() / 60;
    r.ProgramVersion = ProgramVersionText();
    r.Sha256 = Sha256Hex(historyBytes);
    return r;
}

namespace {

// The record's fields in the order of the file: one list for the writer and the reader.
template <class Record, class Text, class Number> void ForEachField(Record &r, Text text, Number number)
{
    text("UserName", r.UserName);
    number("DevType", r.DevType);
    text("IDSerial", r.IDSerial);
    number("LogInterval", r.LogInterval);
    number("CH1High", r.CH1High);
    number("CH1Low", r.CH1Low);
    number("CH2High", r.CH2High);
    number("CH2Low", r.CH2Low);
    number("Count", r.Count);
    text("DownloadedUtc", r.DownloadedUtc);
    number("UtcOffsetMinutes", r.UtcOffsetMinutes);
    text("ProgramVersion", r.ProgramVersion);
    text("Sha256", r.Sha256);
}

// The whole numbers a field can hold: what the logger's information answer can carry (a byte, a
// signed byte, three bytes), a history file's count, a time zone's offset.
std::pair<double, double> NumberRange(const char *key)
{
    static const struct
    {
        const char *Key;
        double Low, High;
    } ranges[] = {
        {"DevType", 0, 255},        {"LogInterval", 0, 16777215},
        {"CH1High", -128, 127},     {"CH1Low", -128, 127},
        {"CH2High", 0, 255},        {"CH2Low", 0, 255},
        {"Count", 0, 2147483647.0}, {"UtcOffsetMinutes", -1440, 1440},
    };
    for (const auto &r : ranges) {
        if (qstrcmp(r.Key, key) == 0)
            return {r.Low, r.High};
    }
    return {-2147483648.0, 2147483647.0};
}

} // namespace

QByteArray DownloadRecordJson(const TDownloadRecord &r)
{
    // Written by hand, not through QJsonObject, so the keys keep the order a reader expects.
    QByteArray out = "{\n";
    ForEachField(
        r,
        [&](const char *key, const QString &value) {
            out += "  \"" + QByteArray(key) + "\": " + JsonString(value) + ",\n";
        },
        [&](const char *key, int value) {
            out += "  \"" + QByteArray(key) + "\": " + QByteArray::number(value) + ",\n";
        });
    out.chop(2); // the last field has no comma
    out += "\n}\n";
    return out;
}

bool ParseDownloadRecord(const QByteArray &json, TDownloadRecord &record, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        SetError(error, parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                     : QStringLiteral("not a JSON object"));
        return false;
    }
    const QJsonObject o = doc.object();
    QString missing;
    auto text = [&](const char *key, QString &out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString())
            missing = QLatin1String(key);
        out = v.toString();
    };
    QString outOfRange;
    auto number = [&](const char *key, int &out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isDouble()) {
            missing = QLatin1String(key);
            return;
        }
        // A whole number in the range the logger's answer can carry: 21.5 or 1e300 is no limit.
        const auto [low, high] = NumberRange(key);
        const double d = v.toDouble();
        if (!(d >= low && d <= high) || d != std::floor(d)) {
            if (outOfRange.isEmpty())
                outOfRange = QStringLiteral("%1 is %2, not a whole number from %3 to %4")
                                 .arg(QLatin1String(key), QString::number(d, 'g', 17))
                                 .arg(qint64(low))
                                 .arg(qint64(high));
            return;
        }
        out = int(d);
    };
    TDownloadRecord r;
    ForEachField(r, text, number);
    if (!missing.isEmpty()) {
        SetError(error, QStringLiteral("missing or wrong field %1").arg(missing));
        return false;
    }
    if (!outOfRange.isEmpty()) {
        SetError(error, outOfRange);
        return false;
    }
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex.match(r.Sha256).hasMatch()) {
        SetError(error, QStringLiteral("Sha256 is not 64 lower-case hex digits"));
        return false;
    }
    record = r;
    return true;
}

bool WriteDownloadRecord(const QString &historyPath, TDownloadRecord record, QString *error)
{
    // Hashed from the disk, not from memory: the record vouches for the file as it was written.
    QByteArray bytes;
    if (!ReadWholeFile(historyPath, bytes, error))
        return false;
    record.Sha256 = Sha256Hex(bytes);
    return WriteNewFile(DownloadRecordPath(historyPath), DownloadRecordJson(record), error);
}

bool WriteDownloadRecord(const QString &historyPath, const TInterrupt &info, int count, const QDateTime &downloadedAt,
                         QString *error)
{
    return WriteDownloadRecord(historyPath, MakeDownloadRecord(info, count, QByteArray(), downloadedAt), error);
}

QString RecordMismatch(const TDownloadRecord &record, const TAnalyRec &history)
{
    if (qint64(record.Count) != qint64(history.Values.size()))
        return QStringLiteral("Count %1 differs from the history file's %2 samples")
            .arg(record.Count)
            .arg(history.Values.size());
    if (record.DevType != history.DeviceKind)
        return QStringLiteral("DevType %1 differs from the history file's kind %2")
            .arg(record.DevType)
            .arg(history.DeviceKind);
    // The name as a download stores it: its first characters, cut to the name's bytes.
    const QString stored = ShortNameText(ShortNameBytes(record.UserName.left(LoggerNameCapacity), LoggerNameCapacity));
    if (stored != history.LoggerName)
        return QStringLiteral("UserName \"%1\" differs from the history file's logger name \"%2\"")
            .arg(record.UserName, history.LoggerName);
    return QString();
}

TVerificationResult VerifyHistoryBytes(const QString &historyPath, const QByteArray &historyBytes)
{
    TVerificationResult result;
    result.ActualSha256 = Sha256Hex(historyBytes);
    const QString recordPath = DownloadRecordPath(historyPath);
    QByteArray json;
    QString why;
    switch (ReadRegularFile(recordPath, MaxDownloadRecordBytes, json, why)) {
    case TFileRead::Missing:
        return result; // not verified
    case TFileRead::Refused:
        // Not a record anyone can read: as if there were none, and said so.
        result.Problem = why;
        return result;
    case TFileRead::Read:
        break;
    }
    TDownloadRecord record;
    // A record that cannot be read, or that describes another file, vouches for nothing: damaged,
    // and none of its fields (limits, interval) is used.
    if (!ParseDownloadRecord(json, record, &why)) {
        result.State = TVerification::Damaged;
        result.Problem = why;
        return result;
    }
    TAnalyRec history;
    if (DecodeHistory(historyBytes, history)) {
        why = RecordMismatch(record, history);
        if (!why.isEmpty()) {
            result.State = TVerification::Damaged;
            result.Problem = why;
            return result;
        }
    }
    result.Record = record;
    result.State = record.Sha256 == result.ActualSha256 ? TVerification::Verified : TVerification::Changed;
    return result;
}

TVerificationResult VerifyHistoryFile(const QString &historyPath)
{
    QByteArray bytes;
    if (!ReadWholeFile(historyPath, bytes, nullptr)) {
        TVerificationResult result;
        result.State =
            PathExists(DownloadRecordPath(historyPath)) ? TVerification::Changed : TVerification::NotVerified;
        return result;
    }
    return VerifyHistoryBytes(historyPath, bytes);
}

QString VerificationProblemText(const QString &historyPath, const TVerificationResult &result, int langCode)
{
    if (result.Problem.isEmpty())
        return QString();
    const QString record = DownloadRecordPath(historyPath);
    const bool damaged = result.State == TVerification::Damaged;
    enum class TId
    {
        Damaged,
        Ignored
    };
    // %1: the record's path, %2: what is wrong with it.
    static const TTextRow<TId> rows[] = {
        {TId::Damaged, "下载记录 %1 已损坏（%2）：该文件未校验，不使用记录中的限值。",
         "下載紀錄 %1 已損毀（%2）：該檔案未驗證，不使用紀錄中的限值。",
         "The download record %1 is damaged (%2): the file is not verified and the record's limits are not used."},
        {TId::Ignored, "已忽略下载记录 %1（%2）：该文件未校验。", "已忽略下載紀錄 %1（%2）：該檔案未驗證。",
         "The download record %1 was ignored (%2): the file is not verified."},
    };
    return PickText(rows, damaged ? TId::Damaged : TId::Ignored, langCode).arg(record, result.Problem);
}
