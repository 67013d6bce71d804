// The chart's look, shared by the data view and the report's chart so that both draw the same
// picture: colours and fonts, the time labels of the bottom axis, the statistics subtitle, the
// stacked axis captions, and the axes and curves as both set them up.
#pragma once

#include "uChartPaint.h"
#include "uDataRules.h"
#include "uKV615Types.h"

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
// tick. Ticks stay on whole indices; one sub tick halfway between them carries the grid line,
// so the grid runs between the labels.
class TIndexTimeTicker : public QCPAxisTicker
{
public:
    QList<TAnalyValueRec> Values;
    QCPAxisRect *Rect = nullptr;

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

// What SetUpChart makes; the chart owns all of it.
struct TChartParts
{
    QCPTextElement *Title = nullptr;
    TSubtitleElement *Subtitle = nullptr;
    TIndexTimeTicker *Ticker = nullptr; // owned by the bottom axis through a shared pointer
    QCPGraph *C = nullptr, *RH = nullptr, *DP = nullptr, *HPa = nullptr, *F = nullptr;
    TChartDecor *Decor = nullptr;
};

// Sets up an empty chart as the data view shows it: white, the title and subtitle above the
// plot, the fixed value axes with their grid, the time axis, the five curves (hPa on the right
// axis), and the frame and axis captions in the language.
TChartParts SetUpChart(QCustomPlot *chart, int langCode);
// The value axes back on their fixed ranges.
void ResetValueAxes(QCustomPlot *chart);
// The bottom axis over the shown samples' indexes (one index either side of a single sample; 0 to
// 1 when there is none).
void FitTimeAxis(QCustomPlot *chart, const QList<int> &shownIndexes);
// The curves' points: each shown sample at its index in the data set.
void FillCurves(const TChartParts &parts, const TShownSamples &shown);
