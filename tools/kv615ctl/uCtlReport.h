// kv615ctl report: the figures of a history file as JSON, or its PDF report.
#pragma once

#include "uArchiveQueue.h"
#include "uReportData.h"

#include <QString>

#include <optional>

// What the audit trail gets of a PDF report, and the signature asked for.
struct TCtlReportAudit
{
    TArchiveTarget Target;
    QString Serial; // the logger's, for the entries; empty when none is known
    QString SignAs; // the signer's name; empty: not signed
    TSignMeaning Meaning = TSignMeaning::Reviewed;
};

// --sign-as NAME and --meaning reviewed|approved: both or neither, a name without control
// characters, a known meaning, and a PDF to sign. The usage error, or empty when they are right.
QString CtlSignOptionsError(const QString *signAs, const QString *meaning, bool pdf, TCtlReportAudit &out);

struct TCtlReportOptions
{
    TCtlReportAudit Audit;
    QString Input;
    QString Pdf; // write the PDF here; empty: no PDF
    bool Json = false;
    int LangCode = 2052;        // of the report and its chart
    int MessageLangCode = 2052; // of what is said on the terminal
    double ActivationEnergy = DefaultActivationEnergy;
    // Limits given on the command line; used when the download record gives none (no record, a
    // damaged one, or limits never set: high not above low).
    std::optional<TChannelLimits> Temperature, Humidity;
};

// Reads a history file for convert and report alike: 0, or the exit status (4) with the message
// shown. A file holding a sample that cannot be shown (a value or date-time that is not a finite
// number in range) is refused whole, naming the sample, as the window's Open refuses it: no
// command works on the samples before it and reports success.
int CtlReadHistory(const QString &path, TAnalyRec &rec, int langCode);

// Whether this build can write the PDF (it needs Qt's widgets and the chart library).
bool CtlCanWritePdf();
// Writes the PDF report of figures, its chart drawn from them as the window's report draws it,
// with the audit trail's head read just before, and the signature when one is asked for; then
// records it in the audit trail (appended, or queued when the archive cannot be reached). Returns
// the exit status: 4 when the file exists or cannot be written; 5, the file removed again, when
// its entries can be neither appended nor queued.
int CtlReportPdf(const QString &pdf, TReportFigures figures, int reportLangCode, int messageLangCode,
                 const TCtlReportAudit &audit);
// Runs the command; returns the exit status.
int RunCtlReport(const TCtlReportOptions &options);
