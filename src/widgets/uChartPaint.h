// Drawing a chart outside its window: the picture the BMP export writes and the printed page.
// Pictures and print share these, so the chart looks the same wherever it goes. (The PDF report
// draws a chart of its own, from its figures: uReportChart.h.)
#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

class QCPPainter;
class QCustomPlot;
class QPrinter;

// While it lives, the chart draws itself as a picture or a printed page: without the screen's
// outer frame and without the cursor line. The BMP export, printing and the preview use it; a
// chart that is only ever a picture (the report's) sets PropertyName itself.
class TChartOutput
{
public:
    explicit TChartOutput(QCustomPlot *chart);
    ~TChartOutput();
    TChartOutput(const TChartOutput &) = delete;
    TChartOutput &operator=(const TChartOutput &) = delete;

    static constexpr const char *PropertyName = "kv615ChartOutput";

private:
    QPointer<QCustomPlot> FChart;
    bool FCursorWasVisible = true;
};

// The chart as the BMP export writes it: at its on-screen size, on white.
QImage ChartPicture(QCustomPlot *chart);

// The printed chart: margins in percent of the page (the chart takes the page's width) and the
// size on paper of the chart's 13-pixel text.
constexpr int PrintMarginSide = 4, PrintMarginTop = 6, PrintMarginBottom = 6;
constexpr int ChartTextPixels = 13;
constexpr double PrintTextPoints = 8.5;
// Where the chart goes on a page whose paintable area is `page`: inside the print margins,
// keeping the chart's on-screen proportions (which widens two opposite margins), centred.
QRectF ChartPrintRect(const QRectF &page, const QSize &chartSize);
// The size at which the chart is laid out for `target` (device pixels at `dotsPerInch`) so that
// its text prints at PrintTextPoints; it is then scaled into `target`.
QSizeF ChartPrintLayoutSize(const QRectF &target, double dotsPerInch);
// Paints the chart into `page` of a painter's device as ChartPrintRect places it, laid out at
// ChartPrintLayoutSize and scaled, so its text is readable on paper.
void PaintChartPage(QCustomPlot *chart, QCPPainter *painter, const QRectF &page);
// Prints the chart on one page per copy. False, with the reason, when the printer cannot print.
bool PrintChart(QCustomPlot *chart, QPrinter *printer, QString *error = nullptr);
// True when the printer can take a job: a PDF file name, or an installed printer.
bool PrinterReady(const QPrinter *printer);
// The printer the print actions and dialogs share (the data module's when there is one).
QPrinter *SharedPrinter();
