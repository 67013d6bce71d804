// Excursion runs over tenths and the mean kinetic temperature.
#include "uExcursions.h"

#include <algorithm>
#include <cmath>
#include <limits>

TExcursionStats ComputeExcursions(const QList<int32_t> &tenths, const QList<double> &times, TChannelLimits limits,
                                  int spacingSeconds)
{
    TExcursionStats s;
    const qsizetype n = tenths.size();
    s.Samples = int(n);
    if (n == 0) {
        s.InRangePercent = 100.0;
        return s;
    }
    const int64_t spacing = std::max(0, spacingSeconds);
    const int64_t high = int64_t(limits.High) * 10;
    const int64_t low = int64_t(limits.Low) * 10;
    const int32_t *v = tenths.constData();
    int64_t run = 0; // seconds of the current run
    int side = 0;    // +1 above, -1 below, 0 in range
    int64_t longest = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // The time this sample stands for: up to the next sample, at most the usual spacing.
        const int64_t counts = i + 1 < n && i + 1 < times.size()
                                   ? std::clamp<int64_t>(GapSeconds(times.at(i), times.at(i + 1)), 0, spacing)
                                   : spacing;
        const int now = v[i] > high ? 1 : (v[i] < low ? -1 : 0);
        if (now != 0) {
            ++s.OutOfRangeSamples;
            s.TimeOutOfRangeSeconds += counts;
            if (!s.HasCrossing && i < times.size()) {
                s.HasCrossing = true;
                s.FirstCrossing = times.at(i);
            }
        } else {
            s.TimeInRangeSeconds += counts;
        }
        if (now != side) {
            // A run ends; a new excursion starts when the new side is out of range (a jump from
            // above straight to below is two excursions).
            if (now > 0)
                ++s.AboveCount;
            else if (now < 0)
                ++s.BelowCount;
            run = 0;
            side = now;
        }
        if (now != 0) {
            run += counts;
            longest = std::max(longest, run);
        }
    }
    s.LongestSeconds = longest;
    const int64_t total = s.TimeInRangeSeconds + s.TimeOutOfRangeSeconds;
    s.InRangePercent = total > 0 ? 100.0 * double(s.TimeInRangeSeconds) / double(total)
                                 : 100.0 * double(n - s.OutOfRangeSamples) / double(n);
    return s;
}

bool HasImpossibleDate(const TAnalyValueRec &sample)
{
    return sample.Time == 0;
}

TShownSamples DatedSamples(const TShownSamples &shown, int *leftOut)
{
    int dropped = 0;
    for (qsizetype i = 0; i < shown.Count(); ++i)
        dropped += HasImpossibleDate(shown.Sample(i)) ? 1 : 0;
    if (leftOut)
        *leftOut = dropped;
    if (dropped == 0)
        return shown;
    TShownSamples d;
    d.Values = shown.Values;
    d.Complete = shown.Complete;
    d.Error = shown.Error;
    const qsizetype kept = shown.Count() - dropped;
    d.Indexes.reserve(kept);
    d.SampleTimes.reserve(kept);
    for (QList<int32_t> *l : {&d.TenthsC, &d.TenthsRH, &d.TenthsHPa, &d.TenthsDP, &d.TenthsF})
        l->reserve(kept);
    for (qsizetype i = 0; i < shown.Count(); ++i) {
        if (HasImpossibleDate(shown.Sample(i)))
            continue;
        d.Indexes.append(shown.Indexes.at(i));
        d.SampleTimes.append(shown.SampleTimes.value(i));
        d.TenthsC.append(shown.TenthsC.value(i));
        d.TenthsRH.append(shown.TenthsRH.value(i));
        d.TenthsHPa.append(shown.TenthsHPa.value(i));
        d.TenthsDP.append(shown.TenthsDP.value(i));
        d.TenthsF.append(shown.TenthsF.value(i));
    }
    return d;
}

double MeanKineticTemperature(const QList<double> &celsius, double activationEnergyKJ)
{
    if (celsius.isEmpty() || !(activationEnergyKJ > 0))
        return std::numeric_limits<double>::quiet_NaN();
    const double ratio = activationEnergyKJ * 1000.0 / GasConstant; // ΔH/R in kelvin
    // The terms are tiny (about e^-33 near room temperature) but well inside the range of a
    // double; summing them straight keeps the formula as written.
    double sum = 0;
    for (const double c : celsius)
        sum += std::exp(-ratio / (c + KelvinOffset));
    const double mean = sum / double(celsius.size());
    return ratio / -std::log(mean) - KelvinOffset;
}

double MeanKineticTemperature(const TShownSamples &shown, double activationEnergyKJ)
{
    QList<double> celsius;
    celsius.reserve(shown.Count());
    for (qsizetype i = 0; i < shown.Count(); ++i)
        celsius.append(shown.Sample(i).TempC);
    return MeanKineticTemperature(celsius, activationEnergyKJ);
}
