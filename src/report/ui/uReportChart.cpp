#include "uReportChart.h"

#include "uChartLook.h"
#include "uExcursionView.h"

#include <qcustomplot.h>

#include <algorithm>

namespace {

constexpr int TitleHeight = 30;
constexpr int SubtitleHeight = ReportPlotRect.top() - TitleHeight - 16;

// Lays a chart that is never shown out at the fixed size with the figures' samples and limits.
void Fill(QCustomPlot &plot, const TReportFigures &f, const TLanguage &language)
{
    const TChartParts parts = SetUpChart(&plot, language.Code);
    // Drawn as a picture: without the screen's frame.
    plot.setProperty(TChartOutput::PropertyName, true);
    // Fixed rows and margins instead of those the fonts would ask for: the plot area stays where
    // ReportPlotRect says.
    plot.plotLayout()->setMargins(QMargins());
    plot.plotLayout()->setRowSpacing(0);
    parts.Title->setSizeConstraintRect(QCPLayoutElement::scrOuterRect);
    parts.Subtitle->setSizeConstraintRect(QCPLayoutElement::scrOuterRect);
    parts.Title->setMinimumSize(0, TitleHeight);
    parts.Title->setMaximumSize(QWIDGETSIZE_MAX, TitleHeight);
    parts.Subtitle->setMinimumSize(0, SubtitleHeight);
    parts.Subtitle->setMaximumSize(QWIDGETSIZE_MAX, SubtitleHeight);
    QCPAxisRect *rect = plot.axisRect();
    rect->setAutoMargins(QCP::msNone);
    rect->setMargins(QMargins(ReportPlotRect.left(), ReportPlotRect.top() - TitleHeight - SubtitleHeight,
                              ReportChartWidth - ReportPlotRect.left() - ReportPlotRect.width(),
                              ReportChartHeight - ReportPlotRect.top() - ReportPlotRect.height()));

    // A time axis: a gap in the recording takes the room of its length, and the curves break there.
    const TCurveKeys keys = TimeKeys(f.Samples, f.Gaps);
    FillCurves(parts, f.Samples, keys);
    FitTimeAxis(&plot, keys.Keys);
    // Channels the logger does not measure hold zeros, not readings.
    const TMeasuredChannels measured = MeasuredChannels(f.Record.DeviceKind);
    parts.RH->setVisible(measured.Humidity);
    parts.DP->setVisible(measured.Humidity);
    parts.HPa->setVisible(measured.Pressure);

    const TChartTitles titles = ChartTitles(language.Texts(), language.Code, f.Record, f.FileName);
    parts.Title->setText(titles.Title);
    parts.Subtitle->SetText(titles.Subtitle, SubtitleWidths(language.Code));

    // The lines' items belong to the chart; their holder is only needed to place them.
    TLimitLines lines(&plot);
    lines.Show(f.Limits, HasHumidity(f.Record.DeviceKind), true);
}

} // namespace

void PaintReportChart(QCPPainter *painter, const QRectF &target, const TReportFigures &figures,
                      const TLanguage &language)
{
    if (target.isEmpty())
        return;
    QCustomPlot plot;
    plot.resize(ReportChartWidth, ReportChartHeight);
    Fill(plot, figures, language);
    const double scale = std::min(target.width() / ReportChartWidth, target.height() / ReportChartHeight);
    painter->save();
    painter->translate(target.left() + (target.width() - ReportChartWidth * scale) / 2, target.top());
    painter->scale(scale, scale);
    plot.toPainter(painter, ReportChartWidth, ReportChartHeight);
    painter->restore();
}

QImage ReportChartImage(const TReportFigures &figures, const TLanguage &language, double scale)
{
    QImage image(qRound(ReportChartWidth * scale), qRound(ReportChartHeight * scale), QImage::Format_RGB32);
    image.fill(Qt::white);
    QCPPainter painter(&image);
    PaintReportChart(&painter, QRectF(0, 0, image.width(), image.height()), figures, language);
    painter.end();
    return image;
}
