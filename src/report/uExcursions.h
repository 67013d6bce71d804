// Excursions outside alarm limits and the mean kinetic temperature of the samples shown.
// Window-free: the data view, the report and kv615ctl share these rules.
//
// An excursion is a maximal run of consecutive samples above the high limit (or below the low
// limit); a sample exactly on a limit is in range. Durations come from the sample times: each
// sample counts the time to the next sample, but at most the usual spacing of the samples (the
// median of the gaps between them), and the last sample counts that spacing. An interval changed
// after the samples were logged, or a pause in the logging, therefore changes no duration. The
// time out of range, the longest excursion and the time in range all follow this rule.
#pragma once

#include "uDataRules.h"
#include "uSampleGaps.h"

#include <QList>

#include <cstdint>

// Alarm limits of one channel, whole units as the logger keeps them (°C or %RH).
struct TChannelLimits
{
    int High = 0;
    int Low = 0;
};

struct TExcursionStats
{
    int Samples = 0;    // samples examined
    int AboveCount = 0; // excursions above the high limit
    int BelowCount = 0; // excursions below the low limit
    int OutOfRangeSamples = 0;
    int64_t TimeOutOfRangeSeconds = 0;
    int64_t TimeInRangeSeconds = 0;
    int64_t LongestSeconds = 0; // the longest single excursion, above or below
    bool HasCrossing = false;
    double FirstCrossing = 0; // date-time of the first sample out of range
    // Time in range / (time in range + time out of range) × 100; by the number of samples when
    // the samples count no time (a single sample of unknown spacing); 100 with no sample.
    double InRangePercent = 0;
};

// Compares tenths (value × 10, as the shown lists hold them) with whole-unit limits, so a value
// of exactly 8.0 against a limit of 8 is in range without any rounding doubt. times holds the
// samples' date-times; spacingSeconds is their usual spacing (SampleSpacingSeconds), the most a
// sample counts and what the last one counts. A gap that is not positive (a clock set back, a
// repeated time) counts nothing.
TExcursionStats ComputeExcursions(const QList<int32_t> &tenths, const QList<double> &times, TChannelLimits limits,
                                  int spacingSeconds);

// A sample whose date was impossible: the decoder keeps its place in the file as the all-zero
// sample, dated 0 (1899-12-30 00:00:00), a date no logger records. Such samples are left out of
// excursions, the mean kinetic temperature, the spacing and the report's statistics.
bool HasImpossibleDate(const TAnalyValueRec &sample);
// The shown samples without those of an impossible date; leftOut (when given) their number.
TShownSamples DatedSamples(const TShownSamples &shown, int *leftOut = nullptr);

// Activation energy ΔH in kJ/mol commonly used for mean kinetic temperature, and the gas constant.
constexpr double DefaultActivationEnergy = 83.14472; // kJ/mol
constexpr double GasConstant = 8.3144598;            // J/(mol·K)
constexpr double KelvinOffset = 273.15;

// MKT in °C of temperatures in °C: (ΔH/R) / −ln(mean of e^(−ΔH/(R·T))), T in kelvin.
// NaN with no values or a ΔH that is not positive.
double MeanKineticTemperature(const QList<double> &celsius, double activationEnergyKJ = DefaultActivationEnergy);
// The same over the °C of the shown samples.
double MeanKineticTemperature(const TShownSamples &shown, double activationEnergyKJ = DefaultActivationEnergy);
