// The platform-free parts of TSafeFile that its system-call halves (uSafeFile_linux.cpp,
// uSafeFile_windows.cpp) use: the names of the temporary files (".kv615-<pid>-<8 hex digits>.part"),
// when one counts as left behind, the files this process has open, and the tests' write fault.
// Defined in uSafeFile.cpp.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

inline constexpr const char *TempPrefix = ".kv615-";
inline constexpr const char *TempSuffix = ".part";
// A writer that still runs after a day is not a writer: its pid was reused.
inline constexpr long long StaleAge = 24 * 60 * 60;

// A new temporary file name of this process (no folder).
QByteArray NewTempFileName();
// Whether a temporary file of this program (IsTempFileName) was left behind: a day old, or its
// writer has ended; a file of this process that it no longer has open counts as ended.
bool TempFileLeftBehind(const QString &name, const QByteArray &fullPath, qint64 ageSeconds);

// The temporary files this process has open now, by full path.
QSet<QByteArray> &OwnTempFiles();

// How many of `wanted` bytes the tests' write fault (TSafeFile::SetWriteFault) lets into a
// temporary file that holds `written` already: all of them without a fault; 0 with err set where
// the write fails.
qint64 WriteFaultAllows(qint64 written, qint64 wanted, int &err);

// The system's words for an error code (errno on Linux, a Windows error code on Windows), without
// the file name or a line break. Defined in the platform file.
QString SystemErrorText(int err);
