/*
 * Draws a QCustomPlot outside its window, as an exported picture or a printed page. TChartOutput
 * is a scope guard: it marks the chart with PropertyName and hides its "cursor" layer, and on
 * destruction removes the mark and restores the layer's earlier visibility. ChartPicture and
 * PaintChartPage each hold one while the chart paints. For print, ChartPrintRect fits the chart
 * inside the margins with its screen shape, ChartPrintLayoutSize picks the layout size that prints
 * the text at PrintTextPoints, and PaintChartPage scales that layout into the rectangle.
 * PrintChart opens the painter on the printer and paints one page per copy the printer cannot make
 * itself.
 */
#include "uChartPaint.h"

#include "uDM.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <qcustomplot.h>

#include <algorithm>

TChartOutput::TChartOutput(QCustomPlot *chart) : FChart(chart)
{
    if (!FChart)
        return;
    FChart->setProperty(PropertyName, true);
    // The layer's visibility is remembered so the destructor puts back whatever it was, not simply
    // "visible".
    if (QCPLayer *cursor = FChart->layer(QStringLiteral("cursor"))) {
        FCursorWasVisible = cursor->visible();
        cursor->setVisible(false);
    }
}

TChartOutput::~TChartOutput()
{
    // FChart is a QPointer: if the chart was deleted meanwhile, nothing is restored.
    if (!FChart)
        return;
    FChart->setProperty(PropertyName, QVariant());
    if (QCPLayer *cursor = FChart->layer(QStringLiteral("cursor")))
        cursor->setVisible(FCursorWasVisible);
}

QImage ChartPicture(QCustomPlot *chart)
{
    const QSize size = chart->size();
    // RGB32 has no alpha, so the white fill is what shows wherever the chart paints nothing.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const TChartOutput output(chart);
    QCPPainter painter(&image);
    chart->toPainter(&painter, size.width(), size.height());
    painter.end();
    return image;
}

// ---- Printing

QRectF ChartPrintRect(const QRectF &page, const QSize &chartSize)
{
    // Narrow side margins: the chart takes the page's width; what is left goes below it.
    QRectF r(page.left() + page.width() * PrintMarginSide / 100.0, page.top() + page.height() * PrintMarginTop / 100.0,
             page.width() * (100 - 2 * PrintMarginSide) / 100.0,
             page.height() * (100 - PrintMarginTop - PrintMarginBottom) / 100.0);
    if (chartSize.isEmpty() || r.isEmpty())
        return r;
    // Proportional: the chart keeps its on-screen shape; the spare room widens two opposite margins.
    const double chartAspect = double(chartSize.width()) / chartSize.height();
    // Example: margins leave 1000 x 800 and the chart is 400 x 200 (aspect 2); 1.25 is not above
    // 2, so h = 1000 / 2 = 500 and 150 is taken off both top and bottom.
    if (r.width() / r.height() > chartAspect) {
        const double w = r.height() * chartAspect;
        r.adjust((r.width() - w) / 2, 0, -(r.width() - w) / 2, 0);
    } else {
        const double h = r.width() / chartAspect;
        r.adjust(0, (r.height() - h) / 2, 0, -(r.height() - h) / 2);
    }
    return r;
}

QSizeF ChartPrintLayoutSize(const QRectF &target, double dotsPerInch)
{
    if (target.isEmpty() || dotsPerInch <= 0)
        return {};
    // The chart's fonts are sized in pixels (the subtitle 13, the title 16). Laid out at a width
    // where 13 pixels come to PrintTextPoints on paper, the text is as readable as on screen,
    // whatever the chart's size on screen was.
    const double widthPoints = target.width() / dotsPerInch * 72.0;
    // Example: a target 4000 device pixels wide at 600 dpi is 480 points; 480 * 13 / 8.5 gives
    // about 734 layout pixels, scaled by 4000 / 734 to about 70.8 device pixels for 13-pixel text,
    // which is 8.5 points at 600 dpi.
    const double width = widthPoints * ChartTextPixels / PrintTextPoints;
    // The height follows the target's proportions, so the scale in PaintChartPage is the same in x
    // and y.
    return {width, width * target.height() / target.width()};
}

void PaintChartPage(QCustomPlot *chart, QCPPainter *painter, const QRectF &page)
{
    const QSize size = chart->size();
    const QRectF target = ChartPrintRect(page, size);
    const QSizeF layout = ChartPrintLayoutSize(target, painter->device()->logicalDpiX());
    // A chart with no size, or a device reporting no resolution, leaves the page blank.
    if (size.isEmpty() || layout.isEmpty())
        return;
    const TChartOutput output(chart);
    painter->save();
    painter->translate(target.topLeft());
    painter->scale(target.width() / layout.width(), target.height() / layout.height());
    chart->toPainter(painter, qRound(layout.width()), qRound(layout.height()));
    painter->restore();
}

QPrinter *SharedPrinter()
{
    if (DMFrm)
        return DMFrm->Printer();
    // Without a data module, one printer is made on first use and kept for the process.
    static QPrinter *own = new QPrinter(QPrinter::HighResolution);
    return own;
}

bool PrinterReady(const QPrinter *printer)
{
    if (!printer)
        return false;
    // A PDF target needs only a file name; a real printer must be named and installed.
    if (printer->outputFormat() == QPrinter::PdfFormat)
        return !printer->outputFileName().isEmpty();
    return !printer->printerName().isEmpty() && !QPrinterInfo::printerInfo(printer->printerName()).isNull();
}

bool PrintChart(QCustomPlot *chart, QPrinter *printer, QString *error)
{
    auto failed = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QCPPainter painter;
    if (!painter.begin(printer)) {
        const QString target =
            printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName() : printer->printerName();
        return failed(QStringLiteral("Cannot print to %1").arg(target));
    }
    // Each call turns one more mode on; the modes add up rather than replace each other.
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    painter.setMode(QCPPainter::pmNonCosmetic);
    const QRectF page(0, 0, printer->width(), printer->height());
    // A printer that cannot make copies itself gets the page once per copy.
    const int copies = printer->supportsMultipleCopies() ? 1 : std::max(1, printer->copyCount());
    for (int copy = 0; copy < copies; ++copy) {
        // A new page only before the second and later copies, so no blank page is left at the end.
        if (copy > 0)
            printer->newPage();
        PaintChartPage(chart, &painter, page);
    }
    if (!painter.end() || printer->printerState() == QPrinter::Error)
        return failed(QStringLiteral("The printer reported an error"));
    return true;
}
