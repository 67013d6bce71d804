// Excursion runs over tenths and the mean kinetic temperature.
#include "uExcursions.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

TExcursionStats ComputeExcursions(const QList<int32_t> &tenths, const QList<double> &times, TChannelLimits limits,
                                  int intervalSeconds)
{
    TExcursionStats s;
    const qsizetype n = tenths.size();
    s.Samples = int(n);
    if (n == 0) {
        s.InRangePercent = 100.0;
        return s;
    }
    const int64_t high = int64_t(limits.High) * 10;
    const int64_t low = int64_t(limits.Low) * 10;
    const int32_t *v = tenths.constData();
    int run = 0;  // length of the current run
    int side = 0; // +1 above, -1 below, 0 in range
    int longest = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const int now = v[i] > high ? 1 : (v[i] < low ? -1 : 0);
        if (now != 0) {
            ++s.OutOfRangeSamples;
            if (!s.HasCrossing && i < times.size()) {
                s.HasCrossing = true;
                s.FirstCrossing = times.at(i);
            }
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
            ++run;
            longest = std::max(longest, run);
        }
    }
    s.TimeOutOfRangeSeconds = int64_t(s.OutOfRangeSamples) * intervalSeconds;
    s.LongestSeconds = int64_t(longest) * intervalSeconds;
    s.InRangePercent = 100.0 * double(n - s.OutOfRangeSamples) / double(n);
    return s;
}

int InferIntervalSeconds(const QList<double> &times)
{
    if (times.size() < 2)
        return 0;
    // A few hundred gaps are plenty to find the interval; a gap or a clock step here and there
    // does not win the count.
    const qsizetype n = std::min<qsizetype>(times.size(), 513);
    QHash<qint64, int> counts;
    qint64 best = 0;
    int bestCount = 0;
    for (qsizetype i = 1; i < n; ++i) {
        const qint64 gap = qint64(std::llround((times.at(i) - times.at(i - 1)) * 86400.0));
        if (gap <= 0)
            continue;
        const int c = ++counts[gap];
        if (c > bestCount || (c == bestCount && gap < best)) {
            best = gap;
            bestCount = c;
        }
    }
    return int(std::min<qint64>(best, std::numeric_limits<int>::max()));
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
