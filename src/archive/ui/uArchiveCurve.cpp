/*
 * Turns a logger's samples, or its per-slice summaries, into the key and value arrays of one chart
 * curve for the visible key range and a given number of pixel columns. DecimateCurve
 * binary-searches the samples in view. If there are few enough, TCurvePoints takes all of them;
 * otherwise it takes each column's extremes. EnvelopeCurve does the same over slices: each
 * column's slices merge into one TStroke, which DrawStroke writes out. In both paths a step that
 * IsGap by the spacing adds a NaN key between its two neighbours, and the spacing itself comes
 * from the two spacing functions here.
 */
#include "uArchiveCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// Temperature is reported for every kind, humidity for every kind except KindTemperature, and
// pressure only for KindTempHumidityPressure.
bool ArchiveKindHas(int kind, TArchiveChannel channel)
{
    if (channel == TArchiveChannel::Temperature)
        return true;
    if (channel == TArchiveChannel::Humidity)
        return kind != KindTemperature;
    return kind == KindTempHumidityPressure;
}

// Readings are stored in tenths, so a TempTenths of 253 gives 25.3; a channel value outside the
// three cases gives NaN.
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

// With n samples there are n-1 steps between neighbours, so fewer than two samples hand
// UsualStepSeconds an empty list.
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
    // The fields are expected sorted by Seconds, as DecimateCurve's binary search needs.
    std::span<const TArchiveSample> Samples;
    TArchiveChannel Channel;
    int SpacingSeconds;
    // Keys and Values refer to the caller's vectors, so Add and AddBreak write straight into the
    // result.
    QVector<double> &Keys;
    QVector<double> &Values;

    // Requires i >= 1, since it compares sample i with the one before it.
    bool GapBefore(size_t i) const { return IsGap(Samples[i].Seconds - Samples[i - 1].Seconds, SpacingSeconds); }
    void Add(size_t i)
    {
        Keys.push_back(ArchiveKeyOf(Samples[i].Seconds));
        Values.push_back(ArchiveChannelValue(Samples[i], Channel));
    }
    // A NaN halfway between sample i and the one before it.
    void AddBreak(size_t i)
    {
        // The break key is the midpoint, so neighbours at keys 0 and 600 get a NaN at 300; keys
        // stay ascending for setData's sorted flag.
        Keys.push_back((ArchiveKeyOf(Samples[i - 1].Seconds) + ArchiveKeyOf(Samples[i].Seconds)) / 2);
        Values.push_back(std::numeric_limits<double>::quiet_NaN());
    }
};

// The first sample in range is never tested for a gap, because the sample before it lies outside
// what was chosen.
void TakeEverySample(TCurvePoints &out, size_t first, size_t last)
{
    const size_t count = last - first;
    // The 8 extra slots leave room for a few breaks before the vectors must grow.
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
    // When hi equals lo the width is 0 and columnOf puts every sample in column 0; samples before
    // lo, taken in as the margin sample, get a negative column.
    const double width = (hi - lo) / columns;
    const auto columnOf = [&](const TArchiveSample &s) {
        return width > 0 ? int64_t(std::floor((ArchiveKeyOf(s.Seconds) - lo) / width)) : 0;
    };
    const std::span<const TArchiveSample> samples = out.Samples;
    size_t minAt = first, maxAt = first;
    double minValue = ArchiveChannelValue(samples[first], out.Channel), maxValue = minValue;
    int64_t column = columnOf(samples[first]);
    // Emits the column's low and high sample in time order, and only one point if both are the
    // same sample: values 5, 2, 9 at indices 10, 11, 12 give indices 11 then 12.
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
        // A gap or a new column closes the current column before the break is written, so the NaN
        // falls between the two columns' points.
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
    // The negated test also returns on a NaN bound, since any comparison with NaN is false.
    if (samples.empty() || !(hi >= lo))
        return;
    const auto before = [](const TArchiveSample &s, double key) { return ArchiveKeyOf(s.Seconds) < key; };
    const auto after = [](double key, const TArchiveSample &s) { return key < ArchiveKeyOf(s.Seconds); };
    // first is the first sample with key >= lo and last is one past the last sample with key <=
    // hi; each is then widened by one sample so the line runs off both chart edges.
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
    // With 800 columns, up to 1600 samples in range are taken one by one, while 1601 or more are
    // reduced to at most two points a column plus breaks.
    if (columns <= 0 || count <= size_t(columns) * 2)
        TakeEverySample(out, first, last);
    else
        TakeColumnExtremes(out, first, last, lo, hi, columns);
}

namespace {

// The indices 0, 1 and 2 select the entry of TArchiveSlice::Channels for temperature, humidity and
// pressure.
int ChannelIndex(TArchiveChannel channel)
{
    return channel == TArchiveChannel::Temperature ? 0 : channel == TArchiveChannel::Humidity ? 1 : 2;
}

// A run of slices in one column with no gap between them, as it is being drawn.
struct TStroke
{
    // First and Last are sample seconds, and Min and Max are readings in tenths; Count is the
    // number of samples merged into the stroke.
    int64_t First = 0, Last = 0;
    int32_t Min = 0, Max = 0;
    int64_t Count = 0;
    bool InnerGap = false; // a slice of it holds a gap
};

// A stroke becomes its minimum at First and its maximum at Last, whatever their order in time;
// tenths of 201 and 215 give 20.1 and 21.5. When an inner gap is flagged, a NaN goes between those
// two points.
void DrawStroke(const TStroke &s, QVector<double> &keys, QVector<double> &values)
{
    const double min = s.Min * 0.1, max = s.Max * 0.1;
    keys.push_back(ArchiveKeyOf(s.First));
    values.push_back(min);
    if (s.Count == 1)
        return;
    if (s.InnerGap) {
        keys.push_back((ArchiveKeyOf(s.First) + ArchiveKeyOf(s.Last)) / 2);
        values.push_back(std::numeric_limits<double>::quiet_NaN());
    }
    keys.push_back(ArchiveKeyOf(s.Last));
    values.push_back(max);
}

} // namespace

int ArchiveSlicesSpacingSeconds(std::span<const TArchiveSlice> slices)
{
    std::vector<int64_t> steps;
    steps.reserve(slices.size() * 2);
    for (size_t i = 0; i < slices.size(); ++i) {
        const TArchiveSlice &s = slices[i];
        if (s.Count > 1)
            steps.push_back(int64_t(std::llround(double(s.Last - s.First) / (s.Count - 1))));
        if (i > 0)
            steps.push_back(s.First - slices[i - 1].Last);
    }
    return UsualStepSeconds(std::move(steps));
}

int ArchiveSliceGaps(std::span<const TArchiveSlice> slices, int spacingSeconds)
{
    int gaps = 0;
    for (size_t i = 0; i < slices.size(); ++i) {
        // A slice adds at most 1, however many long steps it holds, because only its LongestStep
        // is tested; the bool adds as 0 or 1.
        gaps += IsGap(slices[i].LongestStep, spacingSeconds);
        if (i > 0)
            gaps += IsGap(slices[i].First - slices[i - 1].Last, spacingSeconds);
    }
    return gaps;
}

void EnvelopeCurve(std::span<const TArchiveSlice> slices, TArchiveChannel channel, double lo, double hi, int columns,
                   int spacingSeconds, QVector<double> &keys, QVector<double> &values)
{
    keys.clear();
    values.clear();
    if (slices.empty() || !(hi >= lo))
        return;
    // Slices are found by overlap: first is the first slice ending at or after lo, and last is one
    // past the last slice starting at or before hi.
    const auto before = [](const TArchiveSlice &s, double key) { return ArchiveKeyOf(s.Last) < key; };
    const auto after = [](double key, const TArchiveSlice &s) { return key < ArchiveKeyOf(s.First); };
    size_t first = size_t(std::lower_bound(slices.begin(), slices.end(), lo, before) - slices.begin());
    size_t last = size_t(std::upper_bound(slices.begin(), slices.end(), hi, after) - slices.begin());
    if (first > 0)
        --first;
    if (last < slices.size())
        ++last;
    if (first >= last)
        return;
    keys.reserve(std::max(columns, 1) * 2 + 16);
    values.reserve(std::max(columns, 1) * 2 + 16);
    const int c = ChannelIndex(channel);
    // Zero or negative columns give width 0, so every slice falls into one column and one stroke.
    const double width = columns > 0 ? (hi - lo) / columns : 0;
    const auto columnOf = [&](const TArchiveSlice &s) {
        return width > 0 ? int64_t(std::floor((ArchiveKeyOf(s.First) - lo) / width)) : 0;
    };
    TStroke stroke;
    int64_t column = 0;
    for (size_t i = first; i < last; ++i) {
        const TArchiveSlice &s = slices[i];
        const bool gap = i > first && IsGap(s.First - slices[i - 1].Last, spacingSeconds);
        const int64_t col = columnOf(s);
        // A stroke ends on the first slice, at a gap between slices, or where a slice starts in
        // another column; the finished stroke is drawn before the break and the new stroke.
        if (i == first || gap || col != column) {
            if (i > first)
                DrawStroke(stroke, keys, values);
            if (gap) {
                keys.push_back((ArchiveKeyOf(slices[i - 1].Last) + ArchiveKeyOf(s.First)) / 2);
                values.push_back(std::numeric_limits<double>::quiet_NaN());
            }
            stroke = TStroke{s.First, s.Last, s.Channels[c].Min, s.Channels[c].Max, s.Count, false};
            column = col;
        } else {
            stroke.Last = s.Last;
            stroke.Min = std::min(stroke.Min, s.Channels[c].Min);
            stroke.Max = std::max(stroke.Max, s.Channels[c].Max);
            stroke.Count += s.Count;
        }
        // Set for both a new stroke and an extended one, so one slice with a long inner step marks
        // the whole stroke.
        stroke.InnerGap = stroke.InnerGap || IsGap(s.LongestStep, spacingSeconds);
    }
    // The last stroke is never closed inside the loop, so it is drawn here.
    DrawStroke(stroke, keys, values);
}
