// The samples' usual spacing and the gaps in them: the one rule by which the Archive view, the data
// view, the report and an archive range tell a stretch without samples from the logging going on.
//
// A gap is a step from one sample to the next longer than three usual steps (GapIntervals). The
// usual step is the median of the positive steps, so a pause, a changed interval or a clock step
// here and there does not move it; a step that is not positive (a clock set back, a repeated time)
// is never a gap. One or two missing samples (a step of up to three usual steps) are no gap: the
// report lists stretches of time without samples, not each reading lost.
#pragma once

#include "uDataRules.h"

#include <QList>

#include <cstdint>
#include <vector>

// A step longer than this many usual steps is a gap.
constexpr int GapIntervals = 3;

// The usual step of these steps (seconds): the median of the positive ones (of an even number the
// lower middle one); 0 when none is positive.
int UsualStepSeconds(std::vector<int64_t> stepsSeconds);

// The usual spacing of the samples: UsualStepSeconds of the steps between consecutive sample
// times (date-times, rounded to whole seconds); 0 with fewer than two samples.
int SampleSpacingSeconds(const QList<double> &times);

// The seconds of the step from one sample time to the next, rounded to whole seconds.
int64_t GapSeconds(double from, double to);

// Whether a step of stepSeconds between two samples of this usual spacing is a gap; never without
// a usual spacing (spacingSeconds 0).
bool IsGap(int64_t stepSeconds, int spacingSeconds);

// A stretch without samples between two samples of a list.
struct TSampleGap
{
    qsizetype FromRow = 0; // the sample before it (its position in the list)
    qsizetype ToRow = 0;   // the sample after it
    double From = 0;       // their date-times
    double To = 0;
    int64_t Seconds = 0; // To - From
};

// The gaps between consecutive times of a list by its usual spacing, in order.
QList<TSampleGap> FindGaps(const QList<double> &times, int spacingSeconds);
// The gaps between the shown samples that have a date (HasImpossibleDate), by their usual
// spacing; rows are shown rows. A sample without a date neither makes nor hides a gap.
QList<TSampleGap> FindGaps(const TShownSamples &shown);
