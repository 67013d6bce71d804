// The download record kept beside a history file (NAME.log.json): what the logger said about
// itself when it was read out, when that happened, and the SHA-256 of the history file's bytes.
// Opening a history file compares its bytes with the record. This catches accidental or casual
// changes of either file; someone who rewrites both files consistently is not caught.
#pragma once

#include "uKV615Types.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

struct TDownloadRecord
{
    // The logger's information fields, named as `kv615ctl info --json` prints them.
    QString UserName;
    int DevType = 0;
    QString IDSerial;
    int LogInterval = 0;
    int CH1High = 0;
    int CH1Low = 0;
    int CH2High = 0;
    int CH2Low = 0;
    // Samples in the history file.
    int Count = 0;
    // Time of the download: UTC as "yyyy-MM-ddTHH:mm:ssZ" and the local offset then.
    QString DownloadedUtc;
    int UtcOffsetMinutes = 0;
    QString ProgramVersion;
    QString Sha256; // lower-case hex of the history file's bytes
};

enum class TVerification
{
    Verified,    // the history file's bytes match its record
    Changed,     // a record exists but the bytes differ, or the record itself cannot be read
    NotVerified, // no record beside the file
};

// "verified", "changed", "not verified".
QString VerificationKeyword(TVerification state);

struct TVerificationResult
{
    TVerification State = TVerification::NotVerified;
    std::optional<TDownloadRecord> Record; // the record as read, when it could be read
    QString ActualSha256;                  // of the history file as it is now (empty when unreadable)
};

// The record's file name for a history file: the history file's name followed by ".json".
QString DownloadRecordPath(const QString &historyPath);

// Lower-case hex SHA-256 of bytes.
QString Sha256Hex(const QByteArray &bytes);
// The program's version as "major.minor.release.build".
QString ProgramVersionText();

// A record from the logger's information, the number of samples and the history file's bytes,
// downloaded at `downloadedAt` (its offset from UTC is kept too).
TDownloadRecord MakeDownloadRecord(const TInterrupt &info, int count, const QByteArray &historyBytes,
                                   const QDateTime &downloadedAt);

// One JSON object, numbers as numbers, keys in a fixed order, ending with a line feed.
QByteArray DownloadRecordJson(const TDownloadRecord &record);
// Reads a record; false (and the reason) when the text is not a record.
bool ParseDownloadRecord(const QByteArray &json, TDownloadRecord &record, QString *error = nullptr);

// Writes the record of the history file at historyPath (which must already be written): hashes
// the file as it lies on disk and creates DownloadRecordPath(historyPath) beside it, through a
// temporary file, never over an existing file. False with the reason on failure.
bool WriteDownloadRecord(const QString &historyPath, const TInterrupt &info, int count, const QDateTime &downloadedAt,
                         QString *error = nullptr);
// The same with a record already made (a copy of a verified file keeps its logger's record).
bool WriteDownloadRecord(const QString &historyPath, TDownloadRecord record, QString *error = nullptr);

// Compares a history file with its record.
TVerificationResult VerifyHistoryFile(const QString &historyPath);
// The same for bytes already read (the file as it was opened).
TVerificationResult VerifyHistoryBytes(const QString &historyPath, const QByteArray &historyBytes);
