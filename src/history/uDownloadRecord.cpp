// Download records beside history files: JSON in a fixed key order, SHA-256 of the file's bytes,
// written like the history files themselves (temporary file, then a rename that never replaces).
#include "uDownloadRecord.h"

#include "uHistoryFile.h"
#include "uSafeFile.h"
#include "uSysFunc.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

bool ReadWholeFile(const QString &path, QByteArray &bytes, QString *error)
{
    // Opened by its exact bytes: a name that is not UTF-8 is read from where it is.
    QFile file;
    const int fd = ::open(PathToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        SetError(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    bytes = file.readAll();
    if (file.error() != QFile::NoError) {
        SetError(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace

QString VerificationKeyword(TVerification state)
{
    switch (state) {
    case TVerification::Verified:
        return QStringLiteral("verified");
    case TVerification::Changed:
        return QStringLiteral("changed");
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
    auto number = [&](const char *key, int &out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isDouble())
            missing = QLatin1String(key);
        out = v.toInt();
    };
    TDownloadRecord r;
    ForEachField(r, text, number);
    if (!missing.isEmpty()) {
        SetError(error, QStringLiteral("missing or wrong field %1").arg(missing));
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

TVerificationResult VerifyHistoryBytes(const QString &historyPath, const QByteArray &historyBytes)
{
    TVerificationResult result;
    result.ActualSha256 = Sha256Hex(historyBytes);
    const QString recordPath = DownloadRecordPath(historyPath);
    if (!PathExists(recordPath))
        return result; // not verified
    QByteArray json;
    TDownloadRecord record;
    // A record that is there but cannot be read has been damaged: it vouches for nothing.
    if (!ReadWholeFile(recordPath, json, nullptr) || !ParseDownloadRecord(json, record)) {
        result.State = TVerification::Changed;
        return result;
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
