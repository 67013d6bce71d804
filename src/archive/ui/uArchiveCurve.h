// The points an archive chart draws of a long series: every sample when they fit, else the lowest
// and the highest sample of each pixel column (so a one-sample spike survives a year on screen),
// and a break (a NaN, which the chart does not join across) wherever samples are missing.
#pragma once

#include "uArchiveBlock.h"
#include "uArchiveSummary.h"
#include "uSampleGaps.h"

#include <QVector>

#include <cstdint>
#include <span>

enum class TArchiveChannel
{
    Temperature,
    Humidity,
    Pressure
};

// Whether a logger of this kind measures the channel.
bool ArchiveKindHas(int kind, TArchiveChannel channel);

// The reading of a channel in its unit (°C, %RH, hPa).
double ArchiveChannelValue(const TArchiveSample &sample, TArchiveChannel channel);

// A chart's keys are seconds since 1970-01-01 on the logger's clock (what a date-time axis in UTC
// labels without shifting); sample times count from 1899-12-30.
constexpr int64_t ArchiveUnixOffsetSeconds = int64_t(25569) * 86400;
inline double ArchiveKeyOf(int64_t seconds)
{
    return double(seconds - ArchiveUnixOffsetSeconds);
}
inline int64_t ArchiveSecondsOfKey(double key)
{
    return int64_t(key) + ArchiveUnixOffsetSeconds;
}

// The usual step between the samples (UsualStepSeconds; 0 with fewer than two samples): a step
// that IsGap by it breaks the curve.
int ArchiveSpacingSeconds(std::span<const TArchiveSample> samples);

// The points of one channel between the keys lo and hi (one sample beyond each end included, so
// the curve reaches the edges), for `columns` pixel columns. Up to about two points a column the
// samples are taken as they are; beyond, each column gives its lowest and highest sample in time
// order. A gap (IsGap by spacingSeconds) puts a NaN between its two samples.
void DecimateCurve(std::span<const TArchiveSample> samples, TArchiveChannel channel, double lo, double hi, int columns,
                   int spacingSeconds, QVector<double> &keys, QVector<double> &values);

// The usual step of a series summed up in slices: UsualStepSeconds of each slice's mean step and of
// the steps from one slice to the next; the samples' own usual step wherever the interval is the
// same throughout. 0 without any step.
int ArchiveSlicesSpacingSeconds(std::span<const TArchiveSlice> slices);

// The gaps (IsGap by spacingSeconds) of a series summed up in slices: each step from one slice to
// the next that is one, and each slice whose longest step is one (counted once however many it
// holds).
int ArchiveSliceGaps(std::span<const TArchiveSlice> slices, int spacingSeconds);

// The envelope of one channel drawn from slices between the keys lo and hi (one slice beyond each
// end included), for `columns` pixel columns: the slices whose first sample falls in a column are
// one stroke from their lowest to their highest reading (a single sample is one point), and a gap
// between slices or inside one (IsGap by spacingSeconds) puts a NaN where it falls.
void EnvelopeCurve(std::span<const TArchiveSlice> slices, TArchiveChannel channel, double lo, double hi, int columns,
                   int spacingSeconds, QVector<double> &keys, QVector<double> &values);
