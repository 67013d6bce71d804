// The calibration certificate without its drawing: whether the offsets read back after a write
// confirm it, what the page says, the audit entry's details and the file's name. The calibration
// window fills the input from what it computed and what the logger answered.
#pragma once

#include "uCalibRules.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>

// Offsets of the three channels in the order they travel: temperature, humidity, pressure.
using TChannelOffsets = std::array<double, 3>;

// What was written to the logger's factory offsets.
enum class TCertificateWrite
{
    Group,   // the offsets a calibration group computed
    Custom,  // offsets typed by hand
    Cleared, // zeros
};

// A calibration group as the window held it when the offsets were written.
struct TCertificateGroup
{
    int Number = 1; // 1 … 6
    double StdTime = 0;
    double StdT = 0, StdRH = 0, StdHPa = 0;
    std::optional<TCalibGroupResult> Result; // its computation; nothing when it was not computed
};

struct TCertificateInput
{
    QString LoggerName;
    QString Serial;
    QString KindName; // the logger's kind in the page's language
    QString ProgramVersion;
    QList<TCertificateGroup> Groups;
    TCalibLimits Limits;
    TCertificateWrite Write = TCertificateWrite::Custom;
    int WrittenGroup = 0; // 1 … 6 when Write is Group
    // Per channel the value sent, as typed; nothing for a field left blank, which the logger keeps.
    std::array<std::optional<double>, 3> Sent;
    // As the logger reported them (TComPortCmd::OffsetOfByte): read before the write, and read
    // back after it (nothing when that could not be read).
    std::optional<TChannelOffsets> AsFound;
    std::optional<TChannelOffsets> AsLeft;
    QString Operator; // as printed: the account's name
    QString AtUtc;    // "yyyy-MM-ddTHH:mm:ssZ"
    // The audit trail's head when the page was made, label and value as the reports print it.
    QString AuditHeadLabel, AuditHeadText;
};

// The read-back of a write compared with what the logger should hold: what the request carried
// (TComPortCmd::OffsetToHold of the value sent), or for a blank channel what it held before.
struct TReadBackCheck
{
    std::array<std::optional<double>, 3> Expected; // nothing: not known (blank channel, nothing read before)
    std::array<bool, 3> Matches{};
    bool ReadBack = false;  // the offsets were read after the write
    bool Confirmed = false; // read back, and every channel holds what it should
};
TReadBackCheck CheckReadBack(const TCertificateInput &in);

// The texts of the page, in the given language.
struct TCertificatePage
{
    QString Title;
    QList<std::pair<QString, QString>> Header; // label, value
    QString GroupsHeading;
    QStringList GroupColumns;
    // Three rows per group, the first naming the group and its time, the second whether it was
    // written. Only the group written and the groups computed are listed: none for offsets typed
    // by hand or cleared without a computation.
    QList<QStringList> GroupRows;
    QString LimitsLine;
    QString OffsetsHeading;
    QStringList OffsetColumns;
    QList<QStringList> OffsetRows; // one per channel
    bool Confirmed = false;
    QString Status;              // confirmed, or why not
    QStringList SignatureLabels; // one line each
    QString DateLabel;           // beside each signature line
    QString PdfTitle;            // the document's title property
};
TCertificatePage CertificatePage(const TCertificateInput &in, int langCode);

// The window's message after a write whose read-back did not confirm it.
QString NotConfirmedMessage(const TCertificateInput &in, int langCode);

// The "certificate written" entry's details: serial, file, sha256, asFound, asLeft, sent,
// confirmed and what was written.
QJsonObject CertificateAuditDetails(const TCertificateInput &in, const QString &fileName, const QString &sha256);

// "<serial>_<yyyyMMdd-HHmmss>Z.pdf", the serial (it comes from the logger) made a file name by
// FileNamePart.
QString CertificateFileName(const QString &serial, const QDateTime &utc);
