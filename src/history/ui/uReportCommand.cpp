// actReport: the PDF report of the data view's shown data set, written where the user chooses.
#include "uReportCommand.h"

#include "uBusyCursor.h"
#include "uChartPaint.h"
#include "uDataChart.h"
#include "uExportWriters.h"
#include "uFileDialogs.h"
#include "uHistoryActions.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uReportPdf.h"
#include "uSysFunc.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

void actReportExecute(QWidget *host, TDataChartFrm *frame)
{
    if (!frame || !frame->CurrentRecord())
        return;
    QPointer<TDataChartFrm> view(frame);
    const int lang = frame->Language().Code;
    TFileDialogRequest request;
    request.LangCode = lang;
    request.Kind = TFileDialogKind::Save;
    const QString folder = PubShareInfo ? PubShareInfo->DataDir() : QDir::currentPath() + QLatin1Char('/');
    QDir().mkpath(folder);
    request.StartFolder = folder;
    request.Filters = {QStringLiteral("PDF (*.pdf)")};
    request.ProposedName = ReportFileNameFor(frame->CurrentName);
    request.DefaultExtension = QStringLiteral("pdf");
    const std::optional<TFileChoice> choice = RunFileDialog(request, host);
    if (!choice || !view || !view->CurrentRecord())
        return;
    const QString path = ApplyExportExtension(choice->FileName, QStringLiteral("pdf"));
    if (QFileInfo::exists(path)) {
        ShowMessageHint(FileExistsText(lang), false);
        return;
    }
    ShowBusyCursor();
    QString error;
    const bool written = WriteReportPdf(path, view->CurrentFigures(), lang, ChartPainterOf(view->Chart1), &error);
    RestoreCursor();
    if (!written)
        ShowMessageHint(QFileInfo::exists(path) ? FileExistsText(lang) : error, false);
    else
        ShowMessageHint(ReportText(TReportText::ReportWritten, lang).arg(path), false);
    RefreshChart(view);
}
