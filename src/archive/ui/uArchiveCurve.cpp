#include "uArchiveCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

bool ArchiveKindHas(int kind, TArchiveChannel channel)
{
    if (channel == TArchiveChannel::Temperature)
        return true;
    if (channel == TArchiveChannel::Humidity)
        return kind != KindTemperature;
    return kind == KindTempHumidityPressure;
}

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

int ArchiveSpacingSeconds(std::span<const TArchiveSample> samples)
{
    std::vector<int64_t> steps;
    steps.reserve(samples.size());
    for (size_t i = 1; i < samples.size(); ++i)
        steps.push_back(samples[i].Seconds - samples[i - 1].Seconds);
    return UsualStepSeconds(std::move(steps));
}

namespace {

// Where a curve's points go, from which samples and channel, and where its breaks fall.
struct TCurvePoints
{
    std::span<const TArchiveSample> Samples;
    TArchiveChannel Channel;
    int SpacingSeconds;
    QVector<double> &Keys;
    QVector<double> &Values;

    bool GapBefore(size_t i) const { return IsGap(Samples[i].Seconds - Samples[i - 1].Seconds, SpacingSeconds); }
    void Add(size_t i)
    {
        Keys.push_back(ArchiveKeyOf(Samples[i].Seconds));
        Values.push_back(ArchiveChannelValue(Samples[i], Channel));
    }
    // A NaN halfway between sample i and the one before it.
    void AddBreak(size_t i)
    {
        Keys.push_back((ArchiveKeyOf(Samples[i - 1].Seconds) + ArchiveKeyOf(Samples[i].Seconds)) / 2);
        Values.push_back(std::numeric_limits<double>::quiet_NaN());
    }
};

void TakeEverySample(TCurvePoints &out, size_t first, size_t last)
{
    const size_t count = last - first;
    out.Keys.reserve(int(count) + 8);
    out.Values.reserve(int(count) + 8);
    for (size_t i = first; i < last; ++i) {
        if (i > first && out.GapBefore(i))
            out.AddBreak(i);
        out.Add(i);
    }
}

// The lowest and the highest sample of each column, in time order; a gap ends a column too.
void TakeColumnExtremes(TCurvePoints &out, size_t first, size_t last, double lo, double hi, int columns)
{
    out.Keys.reserve(columns * 2 + 16);
    out.Values.reserve(columns * 2 + 16);
    const double width = (hi - lo) / columns;
    const auto columnOf = [&](const TArchiveSample &s) {
        return width > 0 ? int64_t(std::floor((ArchiveKeyOf(s.Seconds) - lo) / width)) : 0;
    };
    const std::span<const TArchiveSample> samples = out.Samples;
    size_t minAt = first, maxAt = first;
    double minValue = ArchiveChannelValue(samples[first], out.Channel), maxValue = minValue;
    int64_t column = columnOf(samples[first]);
    const auto flush = [&] {
        const size_t a = std::min(minAt, maxAt), b = std::max(minAt, maxAt);
        out.Add(a);
        if (b != a)
            out.Add(b);
    };
    for (size_t i = first + 1; i < last; ++i) {
        const double v = ArchiveChannelValue(samples[i], out.Channel);
        const bool gap = out.GapBefore(i);
        const int64_t c = columnOf(samples[i]);
        if (gap || c != column) {
            flush();
            if (gap)
                out.AddBreak(i);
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

} // namespace

void DecimateCurve(std::span<const TArchiveSample> samples, TArchiveChannel channel, double lo, double hi, int columns,
                   int spacingSeconds, QVector<double> &keys, QVector<double> &values)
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
    TCurvePoints out{samples, channel, spacingSeconds, keys, values};
    if (columns <= 0 || count <= size_t(columns) * 2)
        TakeEverySample(out, first, last);
    else
        TakeColumnExtremes(out, first, last, lo, hi, columns);
}
