// The one-page PDF report of a data set: header with the logger, the times, the program version,
// the history file's SHA-256 and its verification; the statistics; the excursions; the mean
// kinetic temperature; the chart; a line for the reviewer's signature and the date. A4 portrait,
// in the given language. The window and kv615ctl both write it here.
#pragma once

#include "uReportData.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <functional>

class QCPPainter;
class QWidget;
class TDataChartFrm;

// Paints the chart into a rectangle of the page.
using TChartPainter = std::function<void(QCPPainter *painter, const QRectF &target)>;

// The PDF's bytes.
QByteArray ReportPdfBytes(const TReportFigures &figures, int langCode, const TChartPainter &chart);
// Writes the report as a new file (temporary file, then a rename that never replaces a file).
bool WriteReportPdf(const QString &path, const TReportFigures &figures, int langCode, const TChartPainter &chart,
                    QString *error = nullptr);

// The data view's chart as the window shows it, scaled into the target.
TChartPainter ChartPainterOf(TDataChartFrm *frame);

// The report's file name offered for a data set: its name without ".log", then ".pdf".
QString ReportFileNameFor(const QString &dataSetName);

// actReport: asks for a file name (in the program's data folder) and writes the report of the
// shown data set; an existing file is refused, never overwritten.
void actReportExecute(QWidget *host, TDataChartFrm *frame);
