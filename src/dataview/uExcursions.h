// Excursions outside alarm limits and the mean kinetic temperature of the samples shown.
// Window-free: the data view, the report and kv615ctl share these rules.
//
// An excursion is a maximal run of consecutive samples above the high limit (or below the low
// limit); a sample exactly on a limit is in range. An excursion lasts its number of samples times
// the logging interval: the logger cannot tell when, between two samples, a limit was crossed.
#pragma once

#include "uDataRules.h"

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
    int64_t LongestSeconds = 0; // the longest single excursion, above or below
    bool HasCrossing = false;
    double FirstCrossing = 0;  // date-time of the first sample out of range
    double InRangePercent = 0; // samples in range / samples × 100; 100 with no sample
};

// Compares tenths (value × 10, as the shown lists hold them) with whole-unit limits, so a value
// of exactly 8.0 against a limit of 8 is in range without any rounding doubt.
TExcursionStats ComputeExcursions(const QList<int32_t> &tenths, const QList<double> &times, TChannelLimits limits,
                                  int intervalSeconds);

// The logging interval read from sample times when no record says it: the most frequent gap
// between consecutive samples, in whole seconds; 0 with fewer than two samples.
int InferIntervalSeconds(const QList<double> &times);

// Activation energy ΔH in kJ/mol commonly used for mean kinetic temperature, and the gas constant.
constexpr double DefaultActivationEnergy = 83.14472; // kJ/mol
constexpr double GasConstant = 8.3144598;            // J/(mol·K)
constexpr double KelvinOffset = 273.15;

// MKT in °C of temperatures in °C: (ΔH/R) / −ln(mean of e^(−ΔH/(R·T))), T in kelvin.
// NaN with no values or a ΔH that is not positive.
double MeanKineticTemperature(const QList<double> &celsius, double activationEnergyKJ = DefaultActivationEnergy);
// The same over the °C of the shown samples.
double MeanKineticTemperature(const TShownSamples &shown, double activationEnergyKJ = DefaultActivationEnergy);
