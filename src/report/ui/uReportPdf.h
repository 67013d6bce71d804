// The one-page PDF report of a data set: header with the logger, the times, the program version,
// the history file's SHA-256 and its verification; the statistics; the excursions; the mean
// kinetic temperature; the chart; the audit trail's head; a line for the reviewer's signature and
// the date, with the recorded signature above it when the report is signed. A4 portrait,
// in the given language. The window and kv615ctl both write it here.
#pragma once

#include "uLangIniObj.h"
#include "uReportData.h"

#include <QByteArray>
#include <QString>

// The PDF's bytes, in the language (its code for the page's texts, its table for the chart's
// title and statistics). The chart is drawn from the figures (uReportChart.h).
QByteArray ReportPdfBytes(const TReportFigures &figures, const TLanguage &language);
// Writes the report as a new file (temporary file, then a rename that never replaces a file), and
// gives the SHA-256 of the bytes written (64 lower-case hex digits) for the audit trail.
bool WriteReportPdf(const QString &path, const TReportFigures &figures, const TLanguage &language,
                    QString *error = nullptr, QString *sha256 = nullptr);

// The report's file name offered for a data set: its name without ".log" made a file name by
// FileNamePart, then ".pdf".
QString ReportFileNameFor(const QString &dataSetName);
