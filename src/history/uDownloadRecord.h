// The download record kept beside a history file (NAME.log.json): what the logger said about
// itself when it was read out, when that happened, and the SHA-256 of the history file's bytes.
// Opening a history file compares its bytes with the record. This catches accidental or casual
// changes of either file; someone who rewrites both files consistently is not caught.
//
// The record is read defensively: only a regular file of at most 1 MB is read at all (a FIFO, a
// device or a link to one counts as no record, with a message), and a record whose fields do not
// fit its history file, or hold a value of the wrong type or out of range, is "damaged": it
// vouches for nothing and its limits and interval are not used.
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
    Changed,     // a sound record of this file exists but the bytes differ
    NotVerified, // no record beside the file, or one that is not a readable regular file of at most 1 MB
    Damaged,     // a record that is not JSON, lacks a field, holds a value of the wrong type or out of
                 // range, or whose count, kind or logger name differ from the history file's own
};

// "verified", "changed", "not verified", "damaged".
QString VerificationKeyword(TVerification state);

struct TVerificationResult
{
    TVerification State = TVerification::NotVerified;
    std::optional<TDownloadRecord> Record; // the record as read, when it is sound (never when damaged)
    QString ActualSha256;                  // of the history file as it is now (empty when unreadable)
    // Why a record beside the file was ignored (NotVerified) or is damaged (Damaged), in English;
    // empty otherwise.
    QString Problem;
};

// The largest record that is read; a larger file is ignored, as the settings files are.
constexpr qint64 MaxDownloadRecordBytes = 1024 * 1024;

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
// Reads a record; false (and the reason) when the text is not a record: not a JSON object, a
// field missing or of the wrong type, a number that is not a whole number in the range the logger
// can hold (DevType 0..255, LogInterval 0..16777215, CH1High and CH1Low -128..127, CH2High and
// CH2Low 0..255, Count 0..2147483647, UtcOffsetMinutes -1440..1440), or a Sha256 that is not 64
// lower-case hex digits.
bool ParseDownloadRecord(const QByteArray &json, TDownloadRecord &record, QString *error = nullptr);
// Empty when the record fits the history file it lies beside (its Count, DevType and UserName
// are the file's number of samples, kind and logger name as a history file stores it); else
// what differs.
QString RecordMismatch(const TDownloadRecord &record, const TAnalyRec &history);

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

// The message for a record that was ignored or is damaged (result.Problem set), in the language
// of langCode (English for other codes); empty when there is nothing to say.
QString VerificationProblemText(const QString &historyPath, const TVerificationResult &result, int langCode);
