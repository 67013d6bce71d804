// The usual spacing of samples and the gaps in them.
#include "uSampleGaps.h"

#include "uExcursions.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Takes the steps by value because nth_element reorders them. For example, steps {60, 60, -5, 60,
// 600} become {60, 60, 60, 600} after the filter; with four left, the middle is at position (4 -
// 1) / 2 = 1, which is 60, so the one long pause does not move the result.
int UsualStepSeconds(std::vector<int64_t> stepsSeconds)
{
    // A step of zero or less (a repeated time, or a clock set back) never counts toward the usual
    // step.
    std::erase_if(stepsSeconds, [](int64_t step) { return step <= 0; });
    if (stepsSeconds.empty())
        return 0;
    const auto middle = stepsSeconds.begin() + qsizetype(stepsSeconds.size() - 1) / 2; // the lower middle one
    std::nth_element(stepsSeconds.begin(), middle, stepsSeconds.end());
    // A median above the int range is clamped to the largest int rather than wrapping.
    return int(std::min<int64_t>(*middle, std::numeric_limits<int>::max()));
}

int SampleSpacingSeconds(const QList<double> &times)
{
    std::vector<int64_t> steps;
    steps.reserve(size_t(std::max<qsizetype>(times.size() - 1, 0)));
    for (qsizetype i = 1; i < times.size(); ++i)
        steps.push_back(GapSeconds(times.at(i - 1), times.at(i)));
    return UsualStepSeconds(std::move(steps));
}

int64_t GapSeconds(double from, double to)
{
    // Times are in days, so each day becomes 86400 s: a step of 1/1440 day is 60 s. A NaN fails
    // both comparisons below and comes back as the low saturated value.
    const double seconds = (to - from) * 86400.0;
    // Far-apart or broken times saturate rather than overflow.
    if (!(seconds > -9.0e15))
        return std::numeric_limits<int64_t>::min() / 2;
    if (!(seconds < 9.0e15))
        return std::numeric_limits<int64_t>::max() / 2;
    return int64_t(std::llround(seconds));
}

bool IsGap(int64_t stepSeconds, int spacingSeconds)
{
    // With a spacing of 60, a step of 180 s is still no gap and 181 s is one. The product is taken
    // in int64, so a large spacing cannot overflow.
    return spacingSeconds > 0 && stepSeconds > int64_t(GapIntervals) * spacingSeconds;
}

QList<TSampleGap> FindGaps(const QList<double> &times, int spacingSeconds)
{
    QList<TSampleGap> gaps;
    if (spacingSeconds <= 0)
        return gaps;
    for (qsizetype i = 1; i < times.size(); ++i) {
        const int64_t step = GapSeconds(times.at(i - 1), times.at(i));
        if (IsGap(step, spacingSeconds))
            gaps << TSampleGap{i - 1, i, times.at(i - 1), times.at(i), step};
    }
    return gaps;
}

QList<TSampleGap> FindGaps(const TShownSamples &shown)
{
    // The rows of the dated samples, and their times.
    QList<qsizetype> rows;
    QList<double> times;
    rows.reserve(shown.Count());
    times.reserve(shown.Count());
    for (qsizetype r = 0; r < shown.Count(); ++r) {
        if (HasImpossibleDate(shown.Sample(r)))
            continue;
        rows << r;
        times << shown.Sample(r).Time;
    }
    // Gaps are first found by position among the dated samples only. If row 1 has no date, rows is
    // {0, 2}, so a gap at positions 0 to 1 is mapped back to shown rows 0 and 2.
    QList<TSampleGap> gaps = FindGaps(times, SampleSpacingSeconds(times));
    for (TSampleGap &g : gaps) {
        g.FromRow = rows.at(g.FromRow);
        g.ToRow = rows.at(g.ToRow);
    }
    return gaps;
}
