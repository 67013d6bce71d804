// The site archive's hourly summaries of a range (TSiteArchive::ReadSlices) as a table the export
// writers take (uExportWriters.h): one row per slice with its first and last sample's time, their
// count, and the lowest, highest and mean reading of each channel the logger measures, in the
// channel's unit. `kv615ctl archive series --summary` writes it; a window hands the same table to
// ExportFile.
#pragma once

#include "uArchiveSummary.h"
#include "uExportWriters.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The channels (indexes into TArchiveSlice::Channels: 0 temperature, 1 humidity, 2 pressure) a
// logger of the kind measures, in that order (MeasuredChannels of uDataRules.h).
std::vector<int> SummaryChannels(int deviceKind);

// A channel's mean over a slice in hundredths of its unit: Sum / Count of its tenths, rounded half
// away from zero; 0 for a slice without samples.
int64_t SliceMeanHundredths(const TArchiveChannelSummary &channel, int32_t count);

// The captions: From, To, Count, then Min(unit), Max(unit) and Mean(unit) of each channel of
// SummaryChannels, in the language of langCode; the unit is the sample table's caption of the
// channel (sampleHeader as SampleTableHeader gives it: the temperature's at 2, the humidity's at 3,
// the pressure's at 4).
QStringList SummaryTableHeader(int langCode, const QStringList &sampleHeader, int deviceKind);

class TSummaryTable final : public TExportTable
{
public:
    TSummaryTable(int langCode, const QStringList &sampleHeader, int deviceKind, std::vector<TArchiveSlice> slices);

    int ColumnCount() const override { return int(FHeader.size()); }
    QString Caption(int col) const override { return FHeader.value(col); }
    // A row for each slice; no final empty row.
    int RowCount() const override { return int(FSlices.size()); }
    // Times "yyyy-MM-dd hh:mm:ss", the count, the lowest and highest reading with one decimal
    // ("#0.0", as the samples' cells) and the mean with two.
    int CellTo(int row, int col, char *out) const override;
    bool DecimalColumn(int col) const override { return col >= 3; }
    // The times as wide as the samples' date column, the numbers as their value columns.
    int TxtWidth(int col) const override { return TxtColumnWidth(col < 2 ? 1 : 2); }

    const QStringList &Header() const { return FHeader; }

private:
    QStringList FHeader;
    std::vector<int> FChannels;
    std::vector<TArchiveSlice> FSlices;
};
