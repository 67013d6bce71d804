// actReport and actSignReport: the data view's commands that write the PDF report of the shown
// data set, plainly or signed.
#pragma once

#include "uReportData.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;
class TDataChartFrm;

// What became of a report's entries in the audit trail.
enum class TReportRecording
{
    Recorded, // appended to the trail (or no trail to record in)
    Waiting,  // the archive cannot be reached now: they wait in the local queue, to be appended
    Failed,   // neither: whoever recorded them has said so and removed the report
};

// What the report commands need of the audit trail, which the main window reaches and this room
// does not. Empty hooks: the report says it has no audit trail, and nothing is recorded.
struct TReportAuditHooks
{
    // The trail's head now, printed on the report.
    std::function<TReportAuditHead()> Head;
    // Called once the report is written: records it (the file, the SHA-256 of its bytes, and the
    // figures it was written with: the head printed, the signature, the logger).
    // Says what became of the entries; the report's message depends on it.
    std::function<TReportRecording(const QString &path, const QString &sha256, const TReportFigures &figures)> Written;
    QString Account;       // the operating-system account a signature is recorded under
    QString DefaultSigner; // the name the signing dialog offers: the account's full name
};

// Asks for a file name (in the program's data folder) and writes the report of the shown data
// set; an existing file is refused, never overwritten. With a signature, the report carries it.
void actReportExecute(QWidget *host, TDataChartFrm *frame, const TReportAuditHooks &hooks = {},
                      const std::optional<TReportSignature> &signature = std::nullopt);

// Asks who signs and what the signature means, then writes the report signed as actReport does.
void actSignReportExecute(QWidget *host, TDataChartFrm *frame, const TReportAuditHooks &hooks);

// The signing dialog: what is signed (the subject's file, logger and range), the name (starting
// as defaultName) and the meaning; nothing when cancelled or when the name is left empty. The
// signature's account and time are filled in by the caller.
std::optional<TReportSignature> AskReportSignature(QWidget *host, int langCode, const QString &defaultName,
                                                   const TReportFigures &subject);
