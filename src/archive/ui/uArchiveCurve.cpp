#include "uArchiveCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

double ArchiveChannelValue(const TArchiveSample &sample, TArchiveChannel channel)
{
    switch (channel) {
    case TArchiveChannel::Temperature:
        return sample.TempTenths * 0.1;
    case TArchiveChannel::Humidity:
        return sample.HumidityTenths * 0.1;
    case TArchiveChannel::Pressure:
        return sample.PressureTenths * 0.1;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

int64_t MedianStepSeconds(std::span<const TArchiveSample> samples)
{
    if (samples.size() < 2)
        return 0;
    std::vector<int64_t> steps;
    steps.reserve(samples.size() - 1);
    for (size_t i = 1; i < samples.size(); ++i)
        steps.push_back(samples[i].Seconds - samples[i - 1].Seconds);
    auto middle = steps.begin() + steps.size() / 2;
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle;
}

double GapSeconds(int64_t medianStep)
{
    return medianStep > 0 ? 1.5 * double(medianStep) : 0;
}

void DecimateCurve(std::span<const TArchiveSample> samples, TArchiveChannel channel, double lo, double hi, int columns,
                   double gapSeconds, QVector<double> &keys, QVector<double> &values)
{
    keys.clear();
    values.clear();
    if (samples.empty() || !(hi >= lo))
        return;
    const auto before = [](const TArchiveSample &s, double key) { return ArchiveKeyOf(s.Seconds) < key; };
    const auto after = [](double key, const TArchiveSample &s) { return key < ArchiveKeyOf(s.Seconds); };
    size_t first = size_t(std::lower_bound(samples.begin(), samples.end(), lo, before) - samples.begin());
    size_t last = size_t(std::upper_bound(samples.begin(), samples.end(), hi, after) - samples.begin());
    if (first > 0)
        --first;
    if (last < samples.size())
        ++last;
    const size_t count = last - first;
    if (count == 0)
        return;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const bool breaks = gapSeconds > 0;
    const auto addBreak = [&](size_t i) {
        keys.push_back((ArchiveKeyOf(samples[i - 1].Seconds) + ArchiveKeyOf(samples[i].Seconds)) / 2);
        values.push_back(nan);
    };

    if (columns <= 0 || count <= size_t(columns) * 2) {
        keys.reserve(int(count) + 8);
        values.reserve(int(count) + 8);
        for (size_t i = first; i < last; ++i) {
            if (breaks && i > first && double(samples[i].Seconds - samples[i - 1].Seconds) > gapSeconds)
                addBreak(i);
            keys.push_back(ArchiveKeyOf(samples[i].Seconds));
            values.push_back(ArchiveChannelValue(samples[i], channel));
        }
        return;
    }

    keys.reserve(columns * 2 + 16);
    values.reserve(columns * 2 + 16);
    const double width = (hi - lo) / columns;
    const auto columnOf = [&](const TArchiveSample &s) {
        return width > 0 ? int64_t(std::floor((ArchiveKeyOf(s.Seconds) - lo) / width)) : 0;
    };
    size_t minAt = first, maxAt = first;
    double minValue = ArchiveChannelValue(samples[first], channel), maxValue = minValue;
    int64_t column = columnOf(samples[first]);
    const auto flush = [&] {
        const size_t a = std::min(minAt, maxAt), b = std::max(minAt, maxAt);
        keys.push_back(ArchiveKeyOf(samples[a].Seconds));
        values.push_back(ArchiveChannelValue(samples[a], channel));
        if (b != a) {
            keys.push_back(ArchiveKeyOf(samples[b].Seconds));
            values.push_back(ArchiveChannelValue(samples[b], channel));
        }
    };
    for (size_t i = first + 1; i < last; ++i) {
        const double v = ArchiveChannelValue(samples[i], channel);
        const bool gap = breaks && double(samples[i].Seconds - samples[i - 1].Seconds) > gapSeconds;
        const int64_t c = columnOf(samples[i]);
        if (gap || c != column) {
            flush();
            if (gap)
                addBreak(i);
            column = c;
            minAt = maxAt = i;
            minValue = maxValue = v;
            continue;
        }
        if (v < minValue) {
            minValue = v;
            minAt = i;
        }
        if (v > maxValue) {
            maxValue = v;
            maxAt = i;
        }
    }
    flush();
}
