// File actions of the main window: history files, export, the chart picture and printing.
#include "uHistoryActions.h"

#include "uDM.h"
#include "uDataChart.h"
#include "uDataRules.h"
#include "uExportWriters.h"
#include "uFileDialogs.h"
#include "uHistoryFile.h"
#include "uLangIniObj.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uSysFunc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <qcustomplot.h>

#include <algorithm>

namespace {

int LangCode()
{
    return PubShareInfo ? PubShareInfo->LangCode : 2052;
}

QString ProgramFolder()
{
    return PubShareInfo ? PubShareInfo->AppDir : QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

// data/ below the program folder; made here so the dialogs can start in it.
QString DataFolder()
{
    const QString folder = PubShareInfo ? PubShareInfo->DataDir() : ProgramFolder() + QStringLiteral("data/");
    QDir().mkpath(folder);
    return folder;
}

QString LoadingFileText()
{
    return LangIniObj ? LangIniObj->loadingFile : QStringLiteral("Loading File...");
}

QString LogFileErrorText()
{
    return LangIniObj ? LangIniObj->logFileError : QStringLiteral("Log File is Error,Unable to load");
}

// The folder the export and picture dialogs were last confirmed in, while it still exists;
// otherwise `fallback` (empty: the folder the dialog used last).
QString LastExportFolder(const QString &fallback)
{
    if (PubShareInfo && !PubShareInfo->ExportDir.isEmpty() && QFileInfo(PubShareInfo->ExportDir).isDir())
        return PubShareInfo->ExportDir;
    return fallback;
}

void RememberExportFolder(const QString &chosenFile)
{
    if (PubShareInfo)
        PubShareInfo->ExportDir = QFileInfo(chosenFile).absolutePath();
}

// A missing file, a folder without read permission: why the file system refused it.
bool OpenForReading(QFile &file, QString &error)
{
    if (file.open(QIODevice::ReadOnly))
        return true;
    error = QStringLiteral("%1\n%2").arg(file.fileName(), file.errorString());
    return false;
}

} // namespace

// ---- Texts written in code

QString FileExistsText(int langCode)
{
    switch (langCode) {
    case 2052:
        return QStringLiteral("文件已存在，请换一个文件名！");
    case 1028:
        return QStringLiteral("檔案已存在，請換一個檔名！");
    default:
        return QStringLiteral("A file of this name already exists. Please choose another name.");
    }
}

QString FileLoadedText(int langCode, const QString &name)
{
    switch (langCode) {
    case 2052:
        return QStringLiteral("文件 %1 已经加载！").arg(name);
    case 1028:
        return QStringLiteral("檔案 %1 已經載入！").arg(name);
    default:
        return QStringLiteral("The file %1 has already been loaded.").arg(name);
    }
}

QString NoDataToExportText(int langCode)
{
    switch (langCode) {
    case 2052:
        return QStringLiteral("没有可导出的数据！");
    case 1028:
        return QStringLiteral("沒有可匯出的資料！");
    default:
        return QStringLiteral("There are no data to export.");
    }
}

QString ExportSucceededText(int langCode)
{
    switch (langCode) {
    case 2052:
        return QStringLiteral("数据已保存！");
    case 1028:
        return QStringLiteral("資料已儲存！");
    default:
        return QStringLiteral("The data have been saved.");
    }
}

QString NoPrinterText(int langCode)
{
    switch (langCode) {
    case 2052:
        return QStringLiteral("没有安装打印机，无法打印！\n可在“打印设置”中选择打印到 PDF 文件。");
    case 1028:
        return QStringLiteral("沒有安裝印表機，無法列印！\n可在「列印設定」中選擇列印至 PDF 檔案。");
    default:
        return QStringLiteral("No printer is installed, so the chart cannot be printed.\nChoose Print Setup to print "
                              "to a PDF file.");
    }
}

QString PrintFailedText(int langCode, const QString &reason)
{
    switch (langCode) {
    case 2052:
        return QStringLiteral("打印失败！\n") + reason;
    case 1028:
        return QStringLiteral("列印失敗！\n") + reason;
    default:
        return QStringLiteral("Printing failed.\n") + reason;
    }
}

QString ChartPreviewCaption(int langCode)
{
    switch (langCode) {
    case 2052:
        return QStringLiteral("图表打印预览");
    case 1028:
        return QStringLiteral("圖表預覽列印");
    default:
        return QStringLiteral("Chart Print Preview");
    }
}

QString LogFileFilter(int langCode)
{
    switch (langCode) {
    case 2052:
        return QStringLiteral("历史文件 (*.log)");
    case 1028:
        return QStringLiteral("歷史檔案 (*.log)");
    default:
        return QStringLiteral("Log File (*.log)");
    }
}

QStringList ExportFilters(int langCode)
{
    switch (langCode) {
    case 2052:
        return {QStringLiteral("CSV 文件 (*.csv)"), QStringLiteral("文本文件 (*.txt)")};
    case 1028:
        return {QStringLiteral("CSV 檔案 (*.csv)"), QStringLiteral("文字檔案 (*.txt)")};
    default:
        return {QStringLiteral("CSV File (*.csv)"), QStringLiteral("Text File (*.txt)")};
    }
}

QString BmpFilter(int langCode)
{
    switch (langCode) {
    case 2052:
        return QStringLiteral("BMP 图片 (*.bmp)");
    case 1028:
        return QStringLiteral("BMP 圖片 (*.bmp)");
    default:
        return QStringLiteral("BMP Picture (*.bmp)");
    }
}

// ---- History files

void actSaveExecute(QWidget *host, TDataChartFrm *frame)
{
    if (!frame || !frame->CurrentRecord())
        return;
    QPointer<TDataChartFrm> view(frame);
    TFileDialogRequest request;
    request.Kind = TFileDialogKind::Save;
    request.StartFolder = DataFolder();
    request.Filters = {LogFileFilter(LangCode())};
    request.ProposedName = frame->CurrentName;
    request.DefaultExtension = QStringLiteral("log");
    const std::optional<TFileChoice> choice = RunFileDialog(request, host);
    if (choice && view && view->CurrentRecord()) {
        const QString path = choice->FileName;
        if (QFileInfo::exists(path)) {
            ShowMessageHint(FileExistsText(LangCode()), false);
        } else {
            QString error;
            if (!WriteHistoryFile(path, *view->CurrentRecord(), &error)) {
                // The name may have been taken between the check and the rename: still no overwrite.
                ShowMessageHint(QFileInfo::exists(path) ? FileExistsText(LangCode()) : error, false);
            }
        }
    }
    RefreshChart(view);
}

QString UnshowableSample(const TAnalyRec &rec)
{
    const qsizetype n = rec.Values.size();
    const TAnalyValueRec *v = rec.Values.constData();
    int32_t t;
    for (qsizetype i = 0; i < n; ++i) {
        if (!TenthsOf(v[i].TempC, t) || !TenthsOf(v[i].Humidity, t) || !TenthsOf(v[i].Pressure, t) ||
            !TenthsOf(v[i].DewPoint, t) || !TenthsOf(v[i].TempF, t))
            return QStringLiteral("Sample %1 holds a value out of range").arg(i + 1);
    }
    return QString();
}

void actOpenExecute(QWidget *host, TDataChartFrm *&frame)
{
    ShowDataView(host, frame, 0);
    TFileDialogRequest request;
    request.Kind = TFileDialogKind::Open;
    request.StartFolder = DataFolder();
    request.Filters = {LogFileFilter(LangCode())};
    request.DefaultExtension = QStringLiteral("log");
    const std::optional<TFileChoice> choice = RunFileDialog(request, host);
    if (!frame)
        return;
    if (!choice) {
        RefreshChart(frame);
        return;
    }
    const QString name = QFileInfo(choice->FileName).fileName();
    if (frame->IsNameLoaded(name)) {
        ShowMessageHint(FileLoadedText(LangCode(), name), false);
        return;
    }

    frame->FilterActive = false;
    ShowProgressWindow(LoadingFileText(), -1);
    ShowBusyCursor();
    TAnalyRec rec;
    QString error;
    QFile file(choice->FileName);
    bool opened = OpenForReading(file, error);
    bool decoded = opened && DecodeHistoryStream(&file, rec, &error);
    file.close();
    // Values without a tenths form would stop the fill half-way: such a file is as bad as a cut one.
    if (decoded && !UnshowableSample(rec).isEmpty())
        decoded = false;
    if (!decoded) {
        if (host)
            host->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        CloseHintWindow();
        RestoreCursor();
        ShowMessageHint(opened ? LogFileErrorText() : error, false);
        return;
    }
    if (PubShareInfo)
        PubShareInfo->DeviceKind = rec.DeviceKind;
    frame->AddDataSet(rec, name);
    RestoreCursor();
    RefreshChart(frame);
}

// ---- Export

void ExportTable(QWidget *host, TDataChartFrm *frame)
{
    if (!frame)
        return;
    if (frame->GridModel->Table().SampleRowCount() == 0) {
        ShowMessageHint(NoDataToExportText(LangCode()), false);
        return;
    }
    QPointer<TDataChartFrm> view(frame);
    TFileDialogRequest request;
    request.Kind = TFileDialogKind::Save;
    request.StartFolder = LastExportFolder(ProgramFolder());
    request.Filters = ExportFilters(LangCode());
    request.FilterExtensions = {ExportExtension(TExportKind::Csv), ExportExtension(TExportKind::Txt)};
    request.ProposedName = ProposedExportName(frame->CurrentName, ExportExtension(TExportKind::Csv));
    const std::optional<TFileChoice> choice = RunFileDialog(request, host);
    if (choice)
        RememberExportFolder(choice->FileName);
    if (choice && view) {
        const TExportKind kind = choice->FilterIndex == 2 ? TExportKind::Txt : TExportKind::Csv;
        ShowBusyCursor();
        const QString path = ApplyExportExtension(choice->FileName, ExportExtension(kind));
        QString error;
        const bool written = ExportFile(path, view->GridModel->Table(), kind, &error);
        RestoreCursor();
        ShowMessageHint(written ? ExportSucceededText(LangCode()) : error, false);
    }
    RefreshChart(view);
}

QImage ChartPicture(QCustomPlot *chart)
{
    const QSize size = chart->size();
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const TChartOutput output(chart);
    QCPPainter painter(&image);
    chart->toPainter(&painter, size.width(), size.height());
    painter.end();
    return image;
}

void actExpBMPExecute(QWidget *host, TDataChartFrm *frame)
{
    if (!frame)
        return;
    QPointer<TDataChartFrm> view(frame);
    TFileDialogRequest request;
    request.Kind = TFileDialogKind::Save;
    request.StartFolder = LastExportFolder(QString());
    request.Filters = {BmpFilter(LangCode())};
    request.ProposedName = ProposedExportName(frame->CurrentName, QStringLiteral("bmp"));
    const std::optional<TFileChoice> choice = RunFileDialog(request, host);
    if (choice)
        RememberExportFolder(choice->FileName);
    if (!choice || !view)
        return;
    const QString path = ApplyExportExtension(choice->FileName, QStringLiteral("bmp"));
    // Written beside the target and renamed over it, so a failed write never leaves half a
    // picture; a failure is not reported.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && ChartPicture(view->Chart1).save(&file, "BMP"))
        file.commit();
    else
        file.cancelWriting();
    view->Chart1->replot();
}

// ---- Printing

QRectF ChartPrintRect(const QRectF &page, const QSize &chartSize)
{
    QRectF r(page.left() + page.width() * TDataChartFrm::PrintMarginLeft / 100.0,
             page.top() + page.height() * TDataChartFrm::PrintMarginTop / 100.0,
             page.width() * (100 - TDataChartFrm::PrintMarginLeft - TDataChartFrm::PrintMarginRight) / 100.0,
             page.height() * (100 - TDataChartFrm::PrintMarginTop - TDataChartFrm::PrintMarginBottom) / 100.0);
    if (chartSize.isEmpty() || r.isEmpty())
        return r;
    // Proportional: the chart keeps its on-screen shape; the spare room widens two opposite margins.
    const double chartAspect = double(chartSize.width()) / chartSize.height();
    if (r.width() / r.height() > chartAspect) {
        const double w = r.height() * chartAspect;
        r.adjust((r.width() - w) / 2, 0, -(r.width() - w) / 2, 0);
    } else {
        const double h = r.width() / chartAspect;
        r.adjust(0, (r.height() - h) / 2, 0, -(r.height() - h) / 2);
    }
    return r;
}

void PaintChartPage(QCustomPlot *chart, QCPPainter *painter, const QRectF &page)
{
    const QSize size = chart->size();
    const QRectF target = ChartPrintRect(page, size);
    if (size.isEmpty() || target.isEmpty())
        return;
    const TChartOutput output(chart);
    painter->save();
    painter->translate(target.topLeft());
    // Drawn at the on-screen size and scaled: the chart's fonts are sized in pixels, so text and
    // lines keep their proportions to the plot on paper.
    painter->scale(target.width() / size.width(), target.height() / size.height());
    chart->toPainter(painter, size.width(), size.height());
    painter->restore();
}

QPrinter *SharedPrinter()
{
    if (DMFrm)
        return DMFrm->Printer();
    static QPrinter *own = new QPrinter(QPrinter::HighResolution);
    return own;
}

bool PrinterReady(const QPrinter *printer)
{
    if (!printer)
        return false;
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
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    painter.setMode(QCPPainter::pmNonCosmetic);
    const QRectF page(0, 0, printer->width(), printer->height());
    // A printer that cannot make copies itself gets the page once per copy.
    const int copies = printer->supportsMultipleCopies() ? 1 : std::max(1, printer->copyCount());
    for (int copy = 0; copy < copies; ++copy) {
        if (copy > 0)
            printer->newPage();
        PaintChartPage(chart, &painter, page);
    }
    if (!painter.end() || printer->printerState() == QPrinter::Error)
        return failed(QStringLiteral("The printer reported an error"));
    return true;
}

namespace {

void PrintOnSharedPrinter(TDataChartFrm *frame)
{
    QPrinter *printer = SharedPrinter();
    if (!PrinterReady(printer)) {
        ShowMessageHint(NoPrinterText(LangCode()), false);
        return;
    }
    printer->setDocName(frame->CurrentName);
    QString error;
    ShowBusyCursor();
    const bool printed = PrintChart(frame->Chart1, printer, &error);
    RestoreCursor();
    if (!printed)
        ShowMessageHint(PrintFailedText(LangCode(), error), false);
    frame->Chart1->replot();
}

} // namespace

void actPrintExecute(QWidget * /*host: printing at once needs no window*/, TDataChartFrm *frame)
{
    if (frame)
        PrintOnSharedPrinter(frame);
}

void actPrintSetupExecute(QWidget *host, TDataChartFrm *frame, const std::function<int(QPrintDialog &)> &runDialog)
{
    if (!frame)
        return;
    QPointer<TDataChartFrm> view(frame);
    QPointer<QPrintDialog> shared = DMFrm ? DMFrm->dlgPnt1() : nullptr;
    std::unique_ptr<QPrintDialog> own;
    if (!shared)
        own = std::make_unique<QPrintDialog>(SharedPrinter(), host);
    QPrintDialog &dialog = shared ? *shared : *own;
    // One chart, one page: page ranges and selection mean nothing here.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    const int result = runDialog ? runDialog(dialog) : dialog.exec();
    if (result == QDialog::Accepted && view)
        PrintOnSharedPrinter(view);
}

void ShowChartPreview(QCustomPlot *chart, const QString &caption, QWidget *owner,
                      const std::function<int(QPrintPreviewDialog &)> &runDialog)
{
    if (!chart)
        return;
    QPointer<QCustomPlot> plot(chart);
    {
        QPrintPreviewDialog preview(SharedPrinter(), owner);
        if (!caption.isEmpty())
            preview.setWindowTitle(caption);
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [plot](QPrinter *printer) {
            if (plot)
                PrintChart(plot, printer);
        });
        if (runDialog)
            runDialog(preview);
        else
            preview.exec();
    }
    if (plot)
        plot->replot();
}

void actPrtViewExecute(QWidget *host, TDataChartFrm *frame, const std::function<int(QPrintPreviewDialog &)> &runDialog)
{
    if (!frame)
        return;
    QPointer<TDataChartFrm> view(frame);
    ShowChartPreview(frame->Chart1, ChartPreviewCaption(LangCode()), host, runDialog);
    RefreshChart(view);
}
