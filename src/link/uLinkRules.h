// Rules of the link that the user sees: how far a download has come, why a port would not open,
// and the messages about an empty logger and a logger pulled out. No widgets, no port.
#pragma once

#include <QSerialPort>
#include <QString>

// ---- Download progress

// Bytes of the download answer for a logger holding this many records: the 8 bytes of head and
// length, 12 bytes per record and the 2 bytes of the checksum. 0 when there is no record.
qint64 ExpectedDownloadBytes(int records);
// Whole percent of the expected bytes received, 0 to 100; -1 when nothing is expected (no bar).
int DownloadPercent(qint64 received, qint64 expected);
// The line under the byte count, in the language the count is in: "received / expected bytes (p%)";
// empty when nothing is expected.
QString DownloadProgressLine(qint64 received, qint64 expected, int langCode);

// ---- Opening a port

enum class TPortOpenFailure
{
    InUse,        // another program holds the port
    NoPermission, // the user may not use the device (the dialout group)
    Gone,         // the device is not there any more
    Other,
};

// Why opening path failed, from the port's error and what the system says now
// (uLinkRules_linux.cpp: the device file's permissions; uLinkRules_windows.cpp: the port list).
TPortOpenFailure ClassifyOpenFailure(const QString &path, QSerialPort::SerialPortError error);
// The cause in the user's language (English for other codes), with the system's own reason and,
// for a missing permission, how to get it.
QString OpenFailureText(int langCode, TPortOpenFailure failure, const QString &path, const QString &reason);

// ---- Messages

// A download that found no record in the logger.
QString NoRecordsText(int langCode);
// A logger pulled out while connected: the port is closed, and plugging it in again is enough.
QString ReplugRemovalText(int langCode);
// The line under the question before all records are deleted: how many the logger holds by its
// latest information. English for other codes.
QString DeleteCountText(int langCode, int records);
// The line naming the logger under the same question: its name and serial, so the question says
// whose records go. English for other codes.
QString DeleteLoggerText(int langCode, const QString &name, const QString &serial);
// The lines under the question before a factory reset: what the logger sets back and what it
// keeps. English for other codes.
QString FactoryResetDetailText(int langCode);
// An action found the logger's port gone. The port is closed at once and connecting works again
// once a logger port is listed, so the text asks to plug the logger in, never to restart the
// program. Empty for other codes.
QString PortGoneText(int langCode);
// After an offset write, the offsets of that kind the logger reported when they were read back,
// "#0.0". English for other codes.
QString OffsetsHeldText(int langCode, double t, double rh, double p);
// An offset write the logger acknowledged whose read-back did not come. English for other codes.
QString OffsetsNotReadBackText(int langCode);
