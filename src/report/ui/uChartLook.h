// The chart's look, shared by the data view and the report's chart so that both draw the same
// picture: colours and fonts, the time labels of the bottom axis, the statistics subtitle, the
// stacked axis captions, and the axes and curves as both set them up.
#pragma once

#include "uChartPaint.h"
#include "uDataRules.h"
#include "uKV615Types.h"
#include "uSampleGaps.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

inline const QColor ColourC(255, 0, 0);
inline const QColor ColourRH(0, 128, 0);
inline const QColor ColourDP(0, 0, 0);
inline const QColor ColourHPa(0, 0, 255);
inline const QColor ColourF(43, 64, 107);
inline const QColor FrameColour(0, 128, 255);

inline const QString DegreeC = QStringLiteral("\u00B0C");
inline const QString DegreeF = QStringLiteral("\u00B0F");

// The fixed ranges of the value axes: the left one (°C, %RH, dew point, °F) and the right one (hPa).
constexpr double ChartLeftLow = -60, ChartLeftHigh = 220;
constexpr double ChartRightLow = 700, ChartRightHigh = 1400;

// Times New Roman, else its metric twin or the usual Linux serif. Chinese captions come from a
// named CJK font, not from whatever fallback the machine's font set picks: the same glyphs on every
// machine, and a chart drawn into a PDF report keeps the characters in its text layer (WenQuanYi
// Micro Hei maps no character to another's glyph; Noto Sans CJK gives 一, 大, 日 and some 270
// other ideographs the glyphs of Kangxi radicals, which the PDF writer then names).
QFont ChartFont(int pixelSize, bool bold = false);

// The axis captions drawn beside the plot (left stack, right stack) in a language; none in a
// language the program has no texts for.
void ChartAxisCaptions(int langCode, QStringList &left, QStringList &right);

// Labels of the bottom axis: the time and date of the sample whose index in the data set is the
// tick, or on a time axis (KeySeconds above 0) the time at the tick's place. Ticks stay on whole
// keys; one sub tick halfway between them carries the grid line, so the grid runs between the
// labels.
class TIndexTimeTicker : public QCPAxisTicker
{
public:
    QList<TAnalyValueRec> Values;
    QCPAxisRect *Rect = nullptr;
    // A time axis: the key OriginKey is the date-time OriginTime, and one key stands for
    // KeySeconds seconds.
    double OriginKey = 0;
    double OriginTime = 0;
    int KeySeconds = 0;

protected:
    double getTickStep(const QCPRange &range) override;
    int getSubTickCount(double) override { return 1; }
    QString getTickLabel(double tick, const QLocale &, QChar, int) override;
};

// The subtitle: a count-and-span line, then five channel lines of four columns each (caption,
// maximum, minimum, average). The columns are placed by pixel, not by padding blanks, so they
// line up in any font and with double-width Chinese captions.
class TSubtitleElement : public QCPLayoutElement
{
public:
    explicit TSubtitleElement(QCustomPlot *plot);

    // The floating cursor label sits over the left of the subtitle area; the subtitle starts to
    // its right so neither hides the other.
    void SetReservedLeft(int width) { FReservedLeft = width; }

    void SetText(const QString &text, TSubtitleWidths widths);
    const QString &Text() const { return FText; }

    // Whether the statistics fit right of the cursor label; when they do not, the label goes
    // into the plot area instead of over them.
    bool LeavesRoomForLabel() const;

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override
    {
        applyAntialiasingHint(painter, mAntialiased, QCP::aeOther);
    }
    QSize minimumOuterSizeHint() const override;
    QSize maximumOuterSizeHint() const override;
    void draw(QCPPainter *painter) override;

private:
    // Column widths (each column as wide as its widest cell) and the width of the widest line.
    int Measure(QList<int> &widths) const;

    QFont FFont;
    QString FText;
    QList<QStringList> FLines;
    int FReservedLeft = 0;
};

// Drawn over the chart after every repaint: the outer frame and the stacked axis captions.
class TChartDecor : public QCPLayerable
{
public:
    TChartDecor(QCustomPlot *plot, const QString &layerName, int langCode)
        : QCPLayerable(plot, layerName), FLangCode(langCode)
    {
    }

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override
    {
        applyAntialiasingHint(painter, false, QCP::aeOther);
    }
    void draw(QCPPainter *painter) override;

private:
    void DrawAxisCaptions(QCPPainter *painter);

    int FLangCode;
};

// Drawn over the bottom axis: where the recording has a gap, a break mark (two slashes with the
// axis cut between them). On an axis of sample numbers nothing else shows that time went by.
class TGapMarks : public QCPLayerable
{
public:
    TGapMarks(QCustomPlot *plot, const QString &layerName) : QCPLayerable(plot, layerName) {}

    QList<double> Keys; // where the gaps fall

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override
    {
        applyAntialiasingHint(painter, true, QCP::aeOther);
    }
    void draw(QCPPainter *painter) override;
};

// What SetUpChart makes; the chart owns all of it.
struct TChartParts
{
    QCPTextElement *Title = nullptr;
    TSubtitleElement *Subtitle = nullptr;
    TIndexTimeTicker *Ticker = nullptr; // owned by the bottom axis through a shared pointer
    QCPGraph *C = nullptr, *RH = nullptr, *DP = nullptr, *HPa = nullptr, *F = nullptr;
    TChartDecor *Decor = nullptr;
    TGapMarks *GapMarks = nullptr;
};

// Where the shown samples go on the bottom axis, and where their curves break.
struct TCurveKeys
{
    QList<double> Keys;   // one a shown sample, in order
    QList<double> Breaks; // one a gap, halfway between the keys of the samples either side
    // For the ticker (TIndexTimeTicker): a time axis when KeySeconds is above 0.
    double OriginKey = 0;
    double OriginTime = 0;
    int KeySeconds = 0;
};
// The data view's axis: each sample at its index in the data set, as the data view has always
// drawn it; a gap takes no room and has a break mark.
TCurveKeys IndexKeys(const TShownSamples &shown, const QList<TSampleGap> &gaps);
// The report's time axis: each sample at its time, one key a usual spacing of the samples and
// counting from the first sample's index, so samples without gaps sit on their indexes as on the
// data view's axis, and a gap takes the room of its length. A time set back keeps its sample at
// the place of the one before it. Without a usual spacing (fewer than two samples), the indexes.
TCurveKeys TimeKeys(const TShownSamples &shown, const QList<TSampleGap> &gaps);

// Sets up an empty chart as the data view shows it: white, the title and subtitle above the
// plot, the fixed value axes with their grid, the time axis, the five curves (hPa on the right
// axis), and the frame and axis captions in the language.
TChartParts SetUpChart(QCustomPlot *chart, int langCode);
// The value axes back on their fixed ranges.
void ResetValueAxes(QCustomPlot *chart);
// The bottom axis over the shown samples' keys (one either side of a single sample; 0 to 1 when
// there is none).
void FitTimeAxis(QCustomPlot *chart, const QList<double> &keys);
// The curves' points: each shown sample at its key, and a point without a value (which the chart
// does not join across) at each break; the ticker and the gap marks follow the keys.
void FillCurves(const TChartParts &parts, const TShownSamples &shown, const TCurveKeys &keys);
