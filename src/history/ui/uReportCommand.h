// actReport: the data view's command that writes the PDF report of the shown data set.
#pragma once

class QWidget;
class TDataChartFrm;

// Asks for a file name (in the program's data folder) and writes the report of the shown data
// set; an existing file is refused, never overwritten.
void actReportExecute(QWidget *host, TDataChartFrm *frame);
