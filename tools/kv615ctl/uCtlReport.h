// kv615ctl report: the figures of a history file as JSON, or its PDF report.
#pragma once

#include "uReportData.h"

#include <QString>

#include <optional>

struct TCtlReportOptions
{
    QString Input;
    QString Pdf; // write the PDF here; empty: no PDF
    bool Json = false;
    int LangCode = 2052;
    double ActivationEnergy = DefaultActivationEnergy;
    // Limits given on the command line; used only when the file has no download record.
    std::optional<TChannelLimits> Temperature, Humidity;
};

// Whether this build can write the PDF (it needs the windows' chart).
bool CtlCanWritePdf();
// Runs the command; returns the exit status.
int RunCtlReport(const TCtlReportOptions &options);
