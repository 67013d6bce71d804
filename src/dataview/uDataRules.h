// Window-free rules of the data view: which samples are shown and the lists kept for them, the
// table of samples cell by cell, data-set names, the minute lookup of calibration, the statistics
// and the chart title texts. The windows and the command-line tool both build on these.
#pragma once

#include "uKV615Types.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class TLangIniObj;

// ---- Shown samples

// The samples of a data set that pass the filter, and the per-channel lists the statistics and
// the cursor readout work on. All lists have the same length.
struct TShownSamples
{
    QList<TAnalyValueRec> Values; // the data set's samples (shared, not copied)
    QList<int> Indexes;           // index in Values of each shown sample, in order
    QList<double> SampleTimes;
    // Value x 10, rounded to double and truncated toward zero: 23.4 gives 234, -5.3 gives -53.
    QList<int32_t> TenthsC, TenthsRH, TenthsHPa, TenthsDP, TenthsF;
    // False when the fill stopped early at a sample that cannot be shown (a value without a tenths
    // form, a date-time out of range); the samples before it stay, Error names the sample.
    bool Complete = true;
    QString Error;

    qsizetype Count() const { return Indexes.size(); }
    const TAnalyValueRec &Sample(qsizetype shownRow) const { return Values.at(Indexes.at(shownRow)); }
};

// Value x 10 as the lists hold it; false when it cannot be held in 32 bits.
bool TenthsOf(double value, int32_t &out);
// True when the date-time has a "yyyy-MM-dd hh:mm:ss" form: a number within the years 1 to 9999.
bool DateTimeShowable(double value);
// The message naming the first sample that cannot be shown (a value without a tenths form, a
// date-time that is not a number or lies beyond the years 1 to 9999); empty when all can. The
// window's Open and the command line's convert refuse such a file whole.
QString UnshowableSample(const TAnalyRec &rec);

// Every sample when filterActive is false; otherwise those with filterStart <= Time <= filterEnd.
TShownSamples FillShownSamples(const TAnalyRec &record, bool filterActive = false, double filterStart = 0,
                               double filterEnd = 0);

// ---- Table of samples

constexpr int SampleTableColumns = 7;

// Column 0 caption by language code: "序号", "序號", "  NO." or none for other codes.
QString RowNumberCaption(int langCode);
// The seven header captions: the row-number caption, then Datecol, Ccol, RHcol, mpacol, DPcol, Fcol.
QStringList SampleTableHeader(int langCode, const TLangIniObj &lang);

// The captions of a summary export's own columns (one row per hour of samples: its first and last
// sample's time, their count, each channel's lowest, highest and mean reading) by language code;
// English for other codes. The channels' units come from the sample table's captions.
enum class TSummaryCaption
{
    From,
    To,
    Count,
    Min,
    Max,
    Mean,
};
QString SummaryCaption(TSummaryCaption id, int langCode);

// The table exactly as it is shown and exported: row 0 the header, rows 1..n the shown samples,
// and a final empty row (n + 2 rows). Sample cells are formatted when asked for, from the shared
// sample list, so filling a table of 65535 rows costs only the index list.
class TSampleTable
{
public:
    TSampleTable();
    TSampleTable(const QStringList &header, const TShownSamples &shown);

    void SetHeader(const QStringList &header); // missing captions are empty
    void SetSamples(const TShownSamples &shown);
    void Clear(); // no sample rows; the header stays

    int RowCount() const { return int(FIndexes.size()) + 2; }
    int ColumnCount() const { return SampleTableColumns; }
    int SampleRowCount() const { return int(FIndexes.size()); }
    // Index in the data set of the sample in a row; -1 for the header and the final row.
    int SampleIndex(int row) const;

    // Row 0: the header; rows 1..n: "  k", "yyyy-MM-dd hh:mm:ss" and the five values with "#0.0"
    // (°C, %RH, hPa, dew point, °F); the final row and columns out of range: empty.
    QString Cell(int row, int col) const;
    const QStringList &Header() const { return FHeader; }
    // A sample row's cell as ASCII bytes into out (FixedTextCapacity bytes); returns its length.
    // Rows outside the sample rows give 0. Used by the export writers.
    int SampleCellTo(int row, int col, char *out) const;

private:
    QStringList FHeader;
    QList<TAnalyValueRec> FValues;
    QList<int> FIndexes;
};

// ---- Names and lookups

// (logger name + "_") cut to 11 characters, then "yyyyMMdd_hhmmss" of now, then ".log":
// ROOM1 at 2024-03-05 14:07:09 gives ROOM1_20240305_140709.log.
QString DataSetNameFor(const QString &loggerName, const QDateTime &now);

// The first sample whose time lies strictly between second 00 and second 59 of the minute that
// holds `time`. Samples stamped exactly on second 00 or 59 are not found.
bool FindSampleInMinute(const QList<TAnalyValueRec> &values, double time, TAnalyValueRec *out = nullptr);

// ---- Channels a logger measures

// Kind 0 measures temperature only, kind 1 adds humidity and dew point, kind 2 adds pressure.
// A kind outside 0..2 counts as measuring everything. Temperature (°C and °F) is always measured.
struct TMeasuredChannels
{
    bool Humidity = true; // %RH and dew point
    bool Pressure = true;
};
TMeasuredChannels MeasuredChannels(int deviceKind);

// ---- Statistics and titles

// Fills the fifteen statistics fields, StartTime, EndTime and Count of the record from the shown
// lists. With no sample shown the fields and Count are 0 and the times keep their values. Sums
// are accumulated in 64 bits: 65535 values near the 16-bit limit overflow a 32-bit sum.
void ComputeStatistics(TAnalyRec &record, const TShownSamples &shown);

// Label and value widths of the subtitle: 20/15 for 2052 and 1028, 30/20 for 1033 and any other code.
struct TSubtitleWidths
{
    int Label;
    int Value;
};
TSubtitleWidths SubtitleWidths(int langCode);

// ChartCap filled with the logger name, then "(" currentName ")". Empty optional when the
// language text cannot be filled.
std::optional<QString> TitleText(const TLangIniObj &lang, const QString &loggerName, const QString &currentName);
// The count-and-span line and the five channel lines (°C, %RH, pressure, dew point, °F) joined
// by CR LF; the lines of channels the record's kind does not measure are left out (no invented
// zeros). Times are empty when either year is 1899 (an unset time).
std::optional<QString> SubtitleText(const TLangIniObj &lang, int langCode, const TAnalyRec &record);

struct TChartTitles
{
    QString Title;
    QString Subtitle;
};
// Both texts; when either cannot be built, both are empty.
TChartTitles ChartTitles(const TLangIniObj &lang, int langCode, const TAnalyRec &record, const QString &currentName);
