// What a long stretch of samples sums up to, slice by slice: for each fixed hour of the logger's
// clock that holds samples, their count, first and last time, the longest step between them, and
// each channel's lowest, highest and summed reading. A view of years draws its
// curve's envelope from these (a one-sample spike is a slice's lowest or highest reading, a gap a
// step between slices or a slice's longest step) instead of decoding every sample. The archive
// keeps a day's slices beside its block, written in the same transaction (docs/archive.md
// describes the bytes). Widget-free and SQL-free.
#pragma once

#include "uArchiveBlock.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

// The length of a slice; slices start at whole hours of the logger's clock.
constexpr int64_t ArchiveSliceSeconds = 3600;
constexpr int ArchiveSlicesPerDay = int(ArchiveSecondsPerDay / ArchiveSliceSeconds);

// The first byte of every day summary; a summary of another format is refused, not guessed at.
constexpr uint8_t ArchiveSummaryFormat = 1;

// One channel's readings over a slice, in the raw tenths of the samples.
struct TArchiveChannelSummary
{
    int32_t Min = 0;
    int32_t Max = 0;
    int64_t Sum = 0;

    bool operator==(const TArchiveChannelSummary &) const = default;
};

// The samples of one slice (or of the part of it inside a range). Times are seconds on the
// logger's clock since 1899-12-30, as a sample's.
struct TArchiveSlice
{
    int64_t First = 0; // the first sample's time
    int64_t Last = 0;  // the last sample's time
    int32_t Count = 0;
    int32_t LongestStep = 0;            // the longest step between two of its samples; 0 with one sample
    TArchiveChannelSummary Channels[3]; // temperature, humidity, pressure; only the first for kind 0

    int64_t Index() const { return First / ArchiveSliceSeconds; }
    bool operator==(const TArchiveSlice &) const = default;
};

// Appends the slices of samples (times strictly increasing) to out: one for each hour that holds
// any of them, in order. channels is 1 (temperature only) or 3.
void SummarizeArchiveSamples(std::span<const TArchiveSample> samples, int channels, std::vector<TArchiveSlice> &out);

// The bytes of the summary of day `day` made of its slices (all within that day, in order).
QByteArray EncodeArchiveSummary(int64_t day, int channels, std::span<const TArchiveSlice> slices);

// Appends the slices of a day summary to out, in order. A summary that is cut short, has another
// format, more bytes than its slices, or slices outside the day or out of order is refused (false,
// reason in error) and out is left as it was.
bool DecodeArchiveSummary(int64_t day, const QByteArray &bytes, std::vector<TArchiveSlice> &out,
                          QString *error = nullptr);

// Whether a chart of `columns` pixel columns over [from, to] (seconds) gives each column at least
// a slice: it then draws from slices rather than from samples.
bool ArchiveDrawsSlices(int64_t fromSeconds, int64_t toSeconds, int columns);
