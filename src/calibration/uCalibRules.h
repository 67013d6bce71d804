// Rules of the fast calibration without windows: rounding of offsets, the offset and verdict of a
// calibration group against the logged samples, and the reading of KV617 reference lines.
#pragma once

#include "uKV615Types.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Rounds to one decimal on the second decimal digit of |v| alone (5..9 up, 0..4 down), halves
// away from zero: 1.25 gives 1.3, -1.25 gives -1.3, 1.249 gives 1.2, 0.96 gives 1.0. A value whose
// hundredfold is the largest double below an integer counts as that integer, so 2.05 gives 2.1
// and 25.0 - 24.6 gives 0.4.
double RoundOneDecimal(double v);
// Whether RoundOneDecimal gives a number for v: not for an infinity, and not for a value whose
// hundredfold overflows (1e307 would be stored as NaN).
bool RoundsToOneDecimal(double v);

// Acceptance limits of the offsets (°C, %RH, hPa).
struct TCalibLimits
{
    double MinT = 0, MaxT = 0;
    double MinRH = 0, MaxRH = 0;
    double MinHPa = 0, MaxHPa = 0;
};

// Passes when min x 10 <= offset x 10 <= max x 10, both ends included.
bool OffsetPasses(double offset, double min, double max);

// One calibration group compared with the logger's samples.
struct TCalibGroupResult
{
    bool Found = false;    // a sample lies in the standard time's minute; nothing else is valid otherwise
    TAnalyValueRec Sample; // the logged values shown as measured
    double OffsetT = 0, OffsetRH = 0, OffsetHPa = 0; // standard - measured, rounded
    bool PassT = false, PassRH = false, PassHPa = false;
};

// Looks up the sample of the standard time's minute (FindSampleInMinute) and computes the three
// offsets from the unrounded sample values and their verdicts. All three channels are computed
// whatever the logger's kind.
TCalibGroupResult ComputeCalibGroup(const QList<TAnalyValueRec> &values, double stdTime, double stdT, double stdRH,
                                    double stdHPa, const TCalibLimits &limits);

// ---- KV617 reference lines

// The text of a reference file: a UTF-8 or UTF-16 (either byte order) byte-order mark decides the
// encoding and is dropped; without one the bytes are in the local 8-bit code page.
QString DecodeKv617Text(const QByteArray &bytes);

// The lines of a text, split at CR LF, LF or CR. A line break at the very end ends the last line
// rather than starting an empty one, so "a\nb\n" holds the two lines a and b.
QStringList TextLines(const QString &text);

// Splits a line into fields: separated by a comma or by a run of blanks and control characters,
// blanks around a comma belong to the separator, a field may be in double quotes ("" inside stands
// for one), and a trailing comma leaves an empty last field.
QStringList SplitKv617Line(const QString &line);

// The fields used from one reference line.
struct TKv617Reading
{
    QString TimeText; // field 2, hh:mm:ss
    QString TempText; // field 3 as it stands
    QString HumiText; // the first four characters of field 4
};

// Empty optional when the line has fewer than 4 fields.
std::optional<TKv617Reading> ReadKv617Line(const QString &line);

// Today's date (of now) at the time of day of timeText ("hh:mm:ss", "hh:mm" or with
// milliseconds); now itself when the text is not a valid time of day.
double Kv617StandardTime(const QString &timeText, const QDateTime &now);

// The import of the target lines: the first six lines give groups 1..6 in order. A line among
// them with fewer than 4 fields stops the import: the groups read before it are still applied
// but nothing is saved. Lines after the sixth are not examined.
struct TKv617Group
{
    double StdTime = 0;
    QString TempText;
    QString HumiText;
};
struct TKv617Import
{
    QList<TKv617Group> Groups; // groups 1.. in order
    bool Save = false;         // every examined line was complete (and there was at least one)
    int ShortLine = -1;        // the index of the line with fewer than 4 fields that stopped it
};
TKv617Import ImportKv617Lines(const QStringList &lines, const QDateTime &now);
