// The report's chart, drawn from the report's figures alone: their samples, the limits their
// tables use, their statistics, in the report's language and at one fixed size. No window is
// behind it, so nothing done to a window (its cursor line, a zoom, curves switched off, its size)
// reaches a report: the same figures give the same picture wherever the report is written.
#pragma once

#include "uLangIniObj.h"
#include "uReportData.h"

#include <QImage>
#include <QRect>
#include <QRectF>

class QCPPainter;

// The size the chart is laid out at, in its own pixels; a page scales it into its room.
constexpr int ReportChartWidth = 1000;
constexpr int ReportChartHeight = 640;
// The plot area in those pixels: fixed, whatever the fonts, so a value's row and a sample's column
// follow from the axes' ranges alone (the title's row takes the top 30 pixels, the statistics the
// next 104).
inline constexpr QRect ReportPlotRect(80, 150, 840, 440);

// Paints the chart into target, scaled to fit with its proportions kept, centred across the width.
// Every curve the logger measures is drawn; dashed limit lines where figures.Limits are.
void PaintReportChart(QCPPainter *painter, const QRectF &target, const TReportFigures &figures,
                      const TLanguage &language);
// The chart as a picture of ReportChartWidth x ReportChartHeight pixels times scale, on white.
QImage ReportChartImage(const TReportFigures &figures, const TLanguage &language, double scale = 1.0);
