// History files (*.log): one data set (TAnalyRec) encoded by TQDDynamic, 196 + 48 × samples bytes.
//
// Layout: header 01 09 01 00 (format 1, flags 0x01 | 0x08 code pages, type version 1); the 136
// bytes of statistics and times; the sample count (i32) and the samples (48 bytes each); then
// DeviceKind, Count, the two short names (length byte + capacity bytes) and 2 bytes of padding.
#pragma once

#include "uKV615Types.h"
#include "uQDDynamic.h"

#include <QByteArray>
#include <QString>

class QIODevice;

constexpr uint16_t HistoryTypeVersion = 1;
constexpr int HistoryRecordSize = 192; // TAnalyRec in the reference layout
constexpr int HistoryValuesOffset = 136;
constexpr int HistoryDeviceKindOffset = 140;
constexpr int HistoryCountOffset = 144;
constexpr int HistoryLoggerNameOffset = 148;
constexpr int HistoryDataSetNameOffset = 159;
// The bytes of a history file of no samples; each sample adds HistorySampleSize.
constexpr qint64 HistoryEmptyFileBytes = 196;
constexpr qint64 HistorySampleSize = 48;
// The largest history file of one download: a logger's whole memory (65535 samples, 3,145,876
// bytes) with room to spare. What the archive reads as a kept download is never larger; a file
// that is, is no download.
constexpr qint64 MaxDownloadHistoryBytes = 4 * 1024 * 1024;

// The serializer's description of TAnalyRec: 192 bytes whose one listed field is Values at 136,
// a dynamic array of plain 48-byte samples.
const TQDType &AnalyRecType();

// TAnalyRec in the reference layout and back. The names are UTF-8 cut at a character boundary to
// their capacity; on the way back a name is read as UTF-8 when valid, else as Latin-1. Encoding
// lends the samples' memory to the value, so rec must outlive it.
TQDValue AnalyRecToValue(const TAnalyRec &rec);
TAnalyRec ValueToAnalyRec(const TQDValue &value);

// A short name as stored: at most capacity bytes of UTF-8, never cutting a character.
QByteArray ShortNameBytes(const QString &name, int capacity);
QString ShortNameText(const QByteArray &bytes);

// The file's bytes for rec.
QByteArray EncodeHistory(const TAnalyRec &rec);
// Decodes a whole file. A file that is too short, has another format or type version, or
// announces more samples than it holds is refused before anything is allocated for its samples;
// rec is changed only on success. Bytes after the record are ignored.
bool DecodeHistory(const QByteArray &data, TAnalyRec &rec, QString *error = nullptr);

// The same for a stream positioned at the start of a file (memory or file; random access).
bool DecodeHistoryStream(QIODevice *stream, TAnalyRec &rec, QString *error = nullptr);

// Creates path with rec's encoding. An existing file is never replaced: the bytes go to a
// temporary file in the same folder (TSafeFile), which takes the name only if the name is still
// free at that moment; on any failure no file is left behind. The folder must exist. On failure
// error holds the system's reason ("No space left on device"), or "File already exists: <path>".
bool WriteHistoryFile(const QString &path, const TAnalyRec &rec, QString *error = nullptr);
// Creates path with the given bytes the same way: a temporary file beside it, flushed, then given
// the name only while the name is free. Never replaces a file, never leaves a partial one.
bool WriteNewFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// Reads and decodes path (its exact bytes, see PathToBytes).
bool ReadHistoryFile(const QString &path, TAnalyRec &rec, QString *error = nullptr);
