// File actions of the main window: history files, export, the chart picture and printing.
#include "uHistoryActions.h"

#include "uDM.h"
#include "uDataChart.h"
#include "uDataRules.h"
#include "uDownloadRecord.h"
#include "uExportOptions.h"
#include "uExportWriters.h"
#include "uFileDialogs.h"
#include "uHistoryFile.h"
#include "uKeepDownload.h"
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

QString WriteFailedText(int langCode, const QString &path, const QString &reason)
{
    switch (langCode) {
    case 2052:
        return QStringLiteral("无法写入文件 %1：%2").arg(path, reason);
    case 1028:
        return QStringLiteral("無法寫入檔案 %1：%2").arg(path, reason);
    default:
        return QStringLiteral("Cannot write %1: %2").arg(path, reason);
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

namespace {

// Writes the download record of node's data set beside its history file at path.
bool KeepDownloadRecordOf(TDataSetNode *node, const QString &path, QString *error)
{
    if (!node)
        return true;
    const TVerificationResult &v = node->Verification;
    // A fresh download carries its logger's record; an opened file passes its record on only
    // while it still matches it, so a changed file never gets a clean record by being saved again.
    const bool fresh = v.Record && v.ActualSha256.isEmpty();
    if (!v.Record || !(fresh || v.State == TVerification::Verified))
        return true;
    if (!WriteDownloadRecord(path, *v.Record, error))
        return false;
    if (fresh)
        node->Verification = VerifyHistoryFile(path);
    return true;
}

} // namespace

bool KeepDownloadRecord(TDataChartFrm *frame, const QString &path, QString *error)
{
    TDataSetNode *node = frame ? frame->CurrentNode : nullptr;
    if (!KeepDownloadRecordOf(node, path, error))
        return false;
    if (node)
        frame->SetCurrentVerification(node->Verification);
    return true;
}

void actSaveExecute(QWidget *host, TDataChartFrm *frame)
{
    if (!frame || !frame->CurrentRecord())
        return;
    QPointer<TDataChartFrm> view(frame);
    TDataSetNode *node = frame->CurrentNode;
    const QString keptPath = node && QFileInfo::exists(node->FilePath) ? node->FilePath : QString();
    TFileDialogRequest request;
    request.Kind = TFileDialogKind::Save;
    request.StartFolder = DataFolder();
    request.Filters = {LogFileFilter(LangCode())};
    // A name whose history file or download record is there would only meet "already exists" or
    // an old record: offer a free name.
    request.ProposedName = FreeHistoryName(DataFolder(), frame->CurrentName);
    request.DefaultExtension = QStringLiteral("log");
    const std::optional<TFileChoice> choice = RunFileDialog(request, host);
    if (choice && view && view->CurrentRecord()) {
        QString path = choice->FileName;
        // A download record left from an earlier file of that name would judge the new file (or
        // refuse its record): the next free name is taken instead.
        if (!QFileInfo::exists(path) && QFileInfo::exists(DownloadRecordPath(path))) {
            const QFileInfo chosen(path);
            const QString free = FreeHistoryName(chosen.absolutePath(), chosen.fileName());
            if (!free.isEmpty())
                path = chosen.dir().filePath(free);
        }
        if (!keptPath.isEmpty() && QFileInfo(path) == QFileInfo(keptPath)) {
            ShowMessageHint(AlreadyKeptText(LangCode(), keptPath), false);
        } else if (QFileInfo::exists(path)) {
            ShowMessageHint(FileExistsText(LangCode()), false);
        } else {
            QString error;
            if (!WriteHistoryFile(path, *view->CurrentRecord(), &error)) {
                // The name may have been taken between the check and the rename: still no overwrite.
                ShowMessageHint(QFileInfo::exists(path) ? FileExistsText(LangCode())
                                                        : WriteFailedText(LangCode(), path, error),
                                false);
            } else {
                if (view->CurrentNode && !view->CurrentNode->OnDisk())
                    view->CurrentNode->SetFilePath(path);
                if (!KeepDownloadRecord(view, path, &error))
                    ShowMessageHint(WriteFailedText(LangCode(), DownloadRecordPath(path), error), false);
            }
        }
    }
    RefreshChart(view);
}

// ---- Keeping downloads

QString KeepFailedText(int langCode, const QString &name, const QString &reason)
{
    switch (langCode) {
    case 2052:
        return QStringLiteral("下载的数据 %1 无法自动保存到 data 文件夹：\n%2\n请用“保存”另存。").arg(name, reason);
    case 1028:
        return QStringLiteral("下載的資料 %1 無法自動儲存到 data 資料夾：\n%2\n請用「儲存」另存。").arg(name, reason);
    default:
        return QStringLiteral("The download %1 could not be kept in the data folder:\n%2\nUse Save to store it "
                              "elsewhere.")
            .arg(name, reason);
    }
}

QString AlreadyKeptText(int langCode, const QString &path)
{
    const QString where = QDir::toNativeSeparators(path);
    switch (langCode) {
    case 2052:
        return QStringLiteral("此数据已保存在：\n%1").arg(where);
    case 1028:
        return QStringLiteral("此資料已儲存在：\n%1").arg(where);
    default:
        return QStringLiteral("This data set is already saved as:\n%1").arg(where);
    }
}

QString UnsavedDownloadsText(int langCode, const QStringList &names)
{
    const QString list = names.join(QLatin1Char('\n'));
    switch (langCode) {
    case 2052:
        return QStringLiteral("以下下载的数据尚未保存：\n%1\n是否保存到 data 文件夹？").arg(list);
    case 1028:
        return QStringLiteral("以下下載的資料尚未儲存：\n%1\n是否儲存到 data 資料夾？").arg(list);
    default:
        return QStringLiteral("These downloads are not saved yet:\n%1\nSave them in the data folder?").arg(list);
    }
}

QString AutoKeepCaption(int langCode)
{
    switch (langCode) {
    case 2052:
        return QStringLiteral("自动保存下载数据");
    case 1028:
        return QStringLiteral("自動儲存下載資料");
    default:
        return QStringLiteral("Keep Downloads Automatically");
    }
}

namespace {

// Writes one download to data/ and shows where; false with the reason shown when it cannot.
bool KeepNode(TDataSetNode *node, QString *path)
{
    QString error;
    const QString kept = ::KeepDownload(node->Record, DataFolder(), node->text(0), &error);
    if (kept.isEmpty()) {
        ShowMessageHint(KeepFailedText(LangCode(), node->text(0), error), false);
        return false;
    }
    node->SetFilePath(kept);
    if (path)
        *path = kept;
    // The download record goes with every kept file; a failure is said, the history file stays.
    QString recordError;
    if (!KeepDownloadRecordOf(node, kept, &recordError))
        ShowMessageHint(WriteFailedText(LangCode(), DownloadRecordPath(kept), recordError), false);
    return true;
}

} // namespace

QString KeepDownload(TDataChartFrm *frame)
{
    if (!frame || !frame->CurrentNode)
        return QString();
    TDataSetNode *node = frame->CurrentNode;
    node->Downloaded = true;
    node->SetFilePath(QString());
    QString path;
    if (PubShareInfo && PubShareInfo->AutoKeepDownloads && KeepNode(node, &path))
        frame->SetCurrentVerification(node->Verification);
    return path;
}

bool KeepDownloads(const QList<TDataSetNode *> &nodes)
{
    bool all = true;
    for (TDataSetNode *node : nodes)
        all = KeepNode(node, nullptr) && all;
    return all;
}

bool ResolveUnsavedDownloads(const QList<TDataSetNode *> &nodes, bool *asked)
{
    if (asked)
        *asked = false;
    if (nodes.isEmpty())
        return true;
    QStringList names;
    for (const TDataSetNode *node : nodes)
        names << node->text(0);
    if (asked)
        *asked = true;
    switch (ShowSaveQuestion(UnsavedDownloadsText(LangCode(), names))) {
    case SaveAnswerSave:
        return KeepDownloads(nodes);
    case SaveAnswerDiscard:
        return true;
    default:
        return false;
    }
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
    // A sample that cannot be shown would stop the fill half-way: such a file is as bad as a cut one,
    // refused as kv615ctl's convert and report refuse it, naming the sample.
    const QString refusal = decoded ? UnshowableSample(rec) : QString();
    if (!refusal.isEmpty())
        decoded = false;
    if (!decoded) {
        if (host)
            host->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        CloseHintWindow();
        RestoreCursor();
        ShowMessageHint(!opened             ? error
                        : refusal.isEmpty() ? LogFileErrorText()
                                            : LogFileErrorText() + QLatin1Char('\n') + refusal,
                        false);
        return;
    }
    frame->AddDataSet(rec, name);
    if (frame->CurrentNode)
        frame->CurrentNode->SetFilePath(QFileInfo(choice->FileName).absoluteFilePath());
    const TVerificationResult verification = VerifyHistoryFile(choice->FileName);
    frame->SetCurrentVerification(verification);
    RestoreCursor();
    RefreshChart(frame);
    // Said once, when the file is opened; the tree icon keeps saying it. A record that was ignored
    // (not a readable regular file of at most 1 MB) or is damaged is said the same way.
    if (verification.State == TVerification::Changed)
        ShowMessageHint(ReportText(TReportText::ChangedMessage, LangCode()).arg(name), false);
    else if (!verification.Problem.isEmpty())
        ShowMessageHint(VerificationProblemText(choice->FileName, verification, LangCode()), false);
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
    request.OptionsCaption = ExportOptionsCaption(LangCode());
    request.OptionsAction = [](QWidget *dialog) { ShowExportOptions(dialog); };
    const std::optional<TFileChoice> choice = RunFileDialog(request, host);
    if (choice)
        RememberExportFolder(choice->FileName);
    if (choice && view) {
        const TExportKind kind = choice->FilterIndex == 2 ? TExportKind::Txt : TExportKind::Csv;
        ShowBusyCursor();
        const QString path = ApplyExportExtension(choice->FileName, ExportExtension(kind));
        const TExportOptions options = CurrentExportOptions();
        // Captions the chosen encoding cannot hold are refused by name; no file, never a "?".
        const QString missing = UnencodableCharacters(view->GridModel->Table(), options.Encoding);
        if (!missing.isEmpty()) {
            RestoreCursor();
            ShowMessageHint(UnencodableText(missing, options.Encoding, LangCode()), false);
            RefreshChart(view);
            return;
        }
        QString error;
        const bool written = ExportFile(path, view->GridModel->Table(), kind, &error, options);
        RestoreCursor();
        ShowMessageHint(written ? ExportSucceededText(LangCode()) : WriteFailedText(LangCode(), path, error), false);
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
    // picture; a failure is said with the system's reason.
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
    } else if (!ChartPicture(view->Chart1).save(&file, "BMP")) {
        error = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("BMP encoding failed");
        file.cancelWriting();
    } else if (!file.commit()) {
        error = file.errorString();
    }
    // Said either way, as an export is: the name typed may have been given an extension.
    ShowMessageHint(error.isEmpty() ? PictureSavedText(LangCode(), QFileInfo(path).absoluteFilePath())
                                    : PictureFailedText(LangCode(), path, error),
                    false);
    if (view)
        view->Chart1->replot();
}

QString PictureSavedText(int langCode, const QString &path)
{
    const QString where = QDir::toNativeSeparators(path);
    switch (langCode) {
    case 2052:
        return QStringLiteral("图片已保存到：\n%1").arg(where);
    case 1028:
        return QStringLiteral("圖片已儲存到：\n%1").arg(where);
    default:
        return QStringLiteral("The picture has been saved as:\n%1").arg(where);
    }
}

QString PictureFailedText(int langCode, const QString &path, const QString &reason)
{
    const QString where = QDir::toNativeSeparators(path);
    switch (langCode) {
    case 2052:
        return QStringLiteral("图片无法保存：\n%1\n%2").arg(where, reason);
    case 1028:
        return QStringLiteral("圖片無法儲存：\n%1\n%2").arg(where, reason);
    default:
        return QStringLiteral("The picture could not be saved:\n%1\n%2").arg(where, reason);
    }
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
    const double width = widthPoints * ChartTextPixels / PrintTextPoints;
    return {width, width * target.height() / target.width()};
}

void PaintChartPage(QCustomPlot *chart, QCPPainter *painter, const QRectF &page)
{
    const QSize size = chart->size();
    const QRectF target = ChartPrintRect(page, size);
    const QSizeF layout = ChartPrintLayoutSize(target, painter->device()->logicalDpiX());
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
