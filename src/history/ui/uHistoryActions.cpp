// File actions of the main window: history files, export, the chart picture and printing.
#include "uHistoryActions.h"

#include "uChartPaint.h"
#include "uDM.h"
#include "uDataChart.h"
#include "uDataRules.h"
#include "uDownloadRecord.h"
#include "uExportOptions.h"
#include "uExportWriters.h"
#include "uFileDialogs.h"
#include "uFileNamePart.h"
#include "uHistoryFile.h"
#include "uKeepDownload.h"
#include "uLangIniObj.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uSysFunc.h"
#include "uTextTable.h"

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

QString LoadingFileText(const TLanguage &language)
{
    return language.Table ? language.Table->loadingFile : QStringLiteral("Loading File...");
}

QString LogFileErrorText(const TLanguage &language)
{
    return language.Table ? language.Table->logFileError : QStringLiteral("Log File is Error,Unable to load");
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

namespace {

enum class THistoryText
{
    FileExists,
    FileLoaded, // %1: the file's name
    ExportSucceeded,
    NoPrinter,
    PrintFailed,  // followed by the reason
    ReplacePrint, // %1: the file a print to a file would replace
    PrintedTo,    // %1: the file the print went to
    WriteFailed,  // %1: the path, %2: the reason
    ChartPreview,
    LogFileFilter,
    CsvFilter,
    TxtFilter,
    BmpFilter,
    KeepFailed,       // %1: the data set, %2: the reason
    AlreadyKept,      // %1: where it is
    UnsavedDownloads, // %1: the data sets, one a line
    AutoKeep,
    PictureSaved,  // %1: where
    PictureFailed, // %1: where, %2: the reason
};

// The file actions' messages, captions and file type filters.
QString HistoryText(THistoryText id, int langCode)
{
    using T = THistoryText;
    static const TTextRow<THistoryText> rows[] = {
        {T::FileExists, "文件已存在，请换一个文件名！", "檔案已存在，請換一個檔名！",
         "A file of this name already exists. Please choose another name."},
        {T::FileLoaded, "文件 %1 已经加载！", "檔案 %1 已經載入！", "The file %1 has already been loaded."},
        {T::ExportSucceeded, "数据已保存！", "資料已儲存！", "The data have been saved."},
        {T::NoPrinter, "没有安装打印机，无法打印！\n可在“打印设置”中选择打印到 PDF 文件。",
         "沒有安裝印表機，無法列印！\n可在「列印設定」中選擇列印至 PDF 檔案。",
         "No printer is installed, so the chart cannot be printed.\nChoose Print Setup to print to a PDF file."},
        {T::PrintFailed, "打印失败！\n", "列印失敗！\n", "Printing failed.\n"},
        {T::ReplacePrint, "文件 %1 已存在。要用这次打印替换它吗？", "檔案 %1 已存在。要用這次列印取代它嗎？",
         "The file %1 already exists. Replace it with this print?"},
        {T::PrintedTo, "已打印到文件：%1", "已列印至檔案：%1", "Printed to the file %1"},
        {T::WriteFailed, "无法写入文件 %1：%2", "無法寫入檔案 %1：%2", "Cannot write %1: %2"},
        {T::ChartPreview, "图表打印预览", "圖表預覽列印", "Chart Print Preview"},
        {T::LogFileFilter, "历史文件 (*.log)", "歷史檔案 (*.log)", "Log File (*.log)"},
        {T::CsvFilter, "CSV 文件 (*.csv)", "CSV 檔案 (*.csv)", "CSV File (*.csv)"},
        {T::TxtFilter, "文本文件 (*.txt)", "文字檔案 (*.txt)", "Text File (*.txt)"},
        {T::BmpFilter, "BMP 图片 (*.bmp)", "BMP 圖片 (*.bmp)", "BMP Picture (*.bmp)"},
        {T::KeepFailed, "下载的数据 %1 无法自动保存到 data 文件夹：\n%2\n请用“保存”另存。",
         "下載的資料 %1 無法自動儲存到 data 資料夾：\n%2\n請用「儲存」另存。",
         "The download %1 could not be kept in the data folder:\n%2\nUse Save to store it elsewhere."},
        {T::AlreadyKept, "此数据已保存在：\n%1", "此資料已儲存在：\n%1", "This data set is already saved as:\n%1"},
        {T::UnsavedDownloads, "以下下载的数据尚未保存：\n%1\n是否保存到 data 文件夹？",
         "以下下載的資料尚未儲存：\n%1\n是否儲存到 data 資料夾？",
         "These downloads are not saved yet:\n%1\nSave them in the data folder?"},
        {T::AutoKeep, "自动保存下载数据", "自動儲存下載資料", "Keep Downloads Automatically"},
        {T::PictureSaved, "图片已保存到：\n%1", "圖片已儲存到：\n%1", "The picture has been saved as:\n%1"},
        {T::PictureFailed, "图片无法保存：\n%1\n%2", "圖片無法儲存：\n%1\n%2",
         "The picture could not be saved:\n%1\n%2"},
    };
    return PickText(rows, id, langCode);
}

} // namespace

QString FileExistsText(int langCode)
{
    return HistoryText(THistoryText::FileExists, langCode);
}

QString FileLoadedText(int langCode, const QString &name)
{
    return HistoryText(THistoryText::FileLoaded, langCode).arg(name);
}

QString ExportSucceededText(int langCode)
{
    return HistoryText(THistoryText::ExportSucceeded, langCode);
}

QString NoPrinterText(int langCode)
{
    return HistoryText(THistoryText::NoPrinter, langCode);
}

QString PrintFailedText(int langCode, const QString &reason)
{
    return HistoryText(THistoryText::PrintFailed, langCode) + reason;
}

QString ReplacePrintText(int langCode, const QString &path)
{
    return HistoryText(THistoryText::ReplacePrint, langCode).arg(QDir::toNativeSeparators(path));
}

QString PrintedToText(int langCode, const QString &path)
{
    return HistoryText(THistoryText::PrintedTo, langCode).arg(QDir::toNativeSeparators(path));
}

QString WriteFailedText(int langCode, const QString &path, const QString &reason)
{
    return HistoryText(THistoryText::WriteFailed, langCode).arg(path, reason);
}

QString ChartPreviewCaption(int langCode)
{
    return HistoryText(THistoryText::ChartPreview, langCode);
}

QString LogFileFilter(int langCode)
{
    return HistoryText(THistoryText::LogFileFilter, langCode);
}

QStringList ExportFilters(int langCode)
{
    return {HistoryText(THistoryText::CsvFilter, langCode), HistoryText(THistoryText::TxtFilter, langCode)};
}

QString BmpFilter(int langCode)
{
    return HistoryText(THistoryText::BmpFilter, langCode);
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
    request.LangCode = frame->Language().Code;
    request.Kind = TFileDialogKind::Save;
    request.StartFolder = DataFolder();
    request.Filters = {LogFileFilter(frame->Language().Code)};
    // A name whose history file or download record is there would only meet "already exists" or
    // an old record: offer a free name. A download's name holds the logger's name: made a file
    // name by the one rule for that.
    request.ProposedName = FreeHistoryName(DataFolder(), FileNamePart(frame->CurrentName));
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
            ShowMessageHint(AlreadyKeptText(frame->Language().Code, keptPath), false);
        } else if (QFileInfo::exists(path)) {
            ShowMessageHint(FileExistsText(frame->Language().Code), false);
        } else {
            QString error;
            if (!WriteHistoryFile(path, *view->CurrentRecord(), &error)) {
                // The name may have been taken between the check and the rename: still no overwrite.
                ShowMessageHint(QFileInfo::exists(path) ? FileExistsText(frame->Language().Code)
                                                        : WriteFailedText(frame->Language().Code, path, error),
                                false);
            } else {
                if (view->CurrentNode && !view->CurrentNode->OnDisk())
                    view->CurrentNode->SetFilePath(path);
                if (!KeepDownloadRecord(view, path, &error))
                    ShowMessageHint(WriteFailedText(frame->Language().Code, DownloadRecordPath(path), error), false);
            }
        }
    }
    RefreshChart(view);
}

// ---- Keeping downloads

QString KeepFailedText(int langCode, const QString &name, const QString &reason)
{
    return HistoryText(THistoryText::KeepFailed, langCode).arg(name, reason);
}

QString AlreadyKeptText(int langCode, const QString &path)
{
    return HistoryText(THistoryText::AlreadyKept, langCode).arg(QDir::toNativeSeparators(path));
}

QString UnsavedDownloadsText(int langCode, const QStringList &names)
{
    return HistoryText(THistoryText::UnsavedDownloads, langCode).arg(names.join(QLatin1Char('\n')));
}

QString AutoKeepCaption(int langCode)
{
    return HistoryText(THistoryText::AutoKeep, langCode);
}

namespace {

// Keeps one download in data/ and shows where; false with the reason shown when it cannot.
bool KeepNode(TDataSetNode *node, const TDownloadKeeping &keeping, QString *path)
{
    TKeepRequest request;
    request.Data = node->Record;
    // A fresh download carries its logger's record (its hash is the file's, once written).
    const TVerificationResult &v = node->Verification;
    if (v.Record && v.ActualSha256.isEmpty())
        request.Record = v.Record;
    request.Folder = DataFolder();
    request.Name = node->text(0);
    request.Archive = keeping.Archive;
    const TKeepResult kept = KeepLoggerDownload(request);
    if (!kept.Kept()) {
        ShowMessageHint(KeepFailedText(node->LangCode(), node->text(0), kept.Error), false);
        return false;
    }
    node->SetFilePath(kept.HistoryFile);
    if (request.Record)
        node->Verification = VerifyHistoryFile(kept.HistoryFile);
    if (path)
        *path = kept.HistoryFile;
    if (kept.Archive == TKeptArchive::Failed && keeping.NotArchived)
        keeping.NotArchived(kept);
    return true;
}

} // namespace

QString KeepDownload(TDataChartFrm *frame, const TDownloadKeeping &keeping)
{
    if (!frame || !frame->CurrentNode)
        return QString();
    TDataSetNode *node = frame->CurrentNode;
    node->Downloaded = true;
    node->SetFilePath(QString());
    QString path;
    if (PubShareInfo && PubShareInfo->AutoKeepDownloads && KeepNode(node, keeping, &path))
        frame->SetCurrentVerification(node->Verification);
    return path;
}

bool KeepDownloads(const QList<TDataSetNode *> &nodes, const TDownloadKeeping &keeping)
{
    bool all = true;
    for (TDataSetNode *node : nodes)
        all = KeepNode(node, keeping, nullptr) && all;
    return all;
}

bool ResolveUnsavedDownloads(const QList<TDataSetNode *> &nodes, const TDownloadKeeping &keeping, bool *asked)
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
    switch (ShowSaveQuestion(UnsavedDownloadsText(nodes.first()->LangCode(), names))) {
    case SaveAnswerSave:
        return KeepDownloads(nodes, keeping);
    case SaveAnswerDiscard:
        return true;
    default:
        return false;
    }
}

void actOpenExecute(QWidget *host, TDataChartFrm *&frame, const TLanguage &language)
{
    ShowDataView(host, frame, 0, language);
    TFileDialogRequest request;
    request.LangCode = language.Code;
    request.Kind = TFileDialogKind::Open;
    request.StartFolder = DataFolder();
    request.Filters = {LogFileFilter(language.Code)};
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
        ShowMessageHint(FileLoadedText(language.Code, name), false);
        return;
    }

    frame->FilterActive = false;
    ShowProgressWindow(LoadingFileText(language), -1);
    const TBusyCursor busy = frame->BusyCursor();
    busy.On();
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
        busy.Off();
        ShowMessageHint(!opened             ? error
                        : refusal.isEmpty() ? LogFileErrorText(language)
                                            : LogFileErrorText(language) + QLatin1Char('\n') + refusal,
                        false);
        return;
    }
    frame->AddDataSet(rec, name);
    if (frame->CurrentNode)
        frame->CurrentNode->SetFilePath(QFileInfo(choice->FileName).absoluteFilePath());
    const TVerificationResult verification = VerifyHistoryFile(choice->FileName);
    frame->SetCurrentVerification(verification);
    busy.Off();
    RefreshChart(frame);
    // Said once, when the file is opened; the tree icon keeps saying it. A record that was ignored
    // (not a readable regular file of at most 1 MB) or is damaged is said the same way.
    if (verification.State == TVerification::Changed)
        ShowMessageHint(ReportText(TReportText::ChangedMessage, language.Code).arg(name), false);
    else if (!verification.Problem.isEmpty())
        ShowMessageHint(VerificationProblemText(choice->FileName, verification, language.Code), false);
}

// ---- Export

void ExportTable(QWidget *host, TDataChartFrm *frame)
{
    if (!frame)
        return;
    if (frame->GridModel->Table().SampleRowCount() == 0) {
        ShowMessageHint(NoDataToExportText(frame->Language().Code), false);
        return;
    }
    QPointer<TDataChartFrm> view(frame);
    TFileDialogRequest request;
    request.LangCode = frame->Language().Code;
    request.Kind = TFileDialogKind::Save;
    request.StartFolder = ExportStartFolder(ProgramFolder());
    request.Filters = ExportFilters(frame->Language().Code);
    request.FilterExtensions = {ExportExtension(TExportKind::Csv), ExportExtension(TExportKind::Txt)};
    request.ProposedName = ProposedExportName(FileNamePart(frame->CurrentName), ExportExtension(TExportKind::Csv));
    request.OptionsCaption = ExportOptionsCaption(frame->Language().Code);
    request.OptionsAction = [lang = frame->Language().Code](QWidget *dialog) { ShowExportOptions(lang, dialog); };
    const std::optional<TFileChoice> choice = RunFileDialog(request, host);
    if (choice)
        RememberExportFolder(choice->FileName);
    if (choice && view) {
        const TExportKind kind = choice->FilterIndex == 2 ? TExportKind::Txt : TExportKind::Csv;
        const TBusyCursor busy = view->BusyCursor();
        busy.On();
        const QString path = ApplyExportExtension(choice->FileName, ExportExtension(kind));
        const TExportOptions options = CurrentExportOptions();
        // Captions the chosen encoding cannot hold are refused by name; no file, never a "?".
        const QString missing = UnencodableCharacters(view->GridModel->Table(), options.Encoding);
        if (!missing.isEmpty()) {
            busy.Off();
            ShowMessageHint(UnencodableText(missing, options.Encoding, frame->Language().Code), false);
            RefreshChart(view);
            return;
        }
        QString error;
        const bool written = ExportFile(path, view->GridModel->Table(), kind, &error, options);
        busy.Off();
        ShowMessageHint(written ? ExportSucceededText(frame->Language().Code)
                                : WriteFailedText(frame->Language().Code, path, error),
                        false);
    }
    RefreshChart(view);
}

void actExpBMPExecute(QWidget *host, TDataChartFrm *frame)
{
    if (!frame)
        return;
    QPointer<TDataChartFrm> view(frame);
    TFileDialogRequest request;
    request.LangCode = frame->Language().Code;
    request.Kind = TFileDialogKind::Save;
    request.StartFolder = ExportStartFolder(QString());
    request.Filters = {BmpFilter(frame->Language().Code)};
    request.ProposedName = ProposedExportName(FileNamePart(frame->CurrentName), QStringLiteral("bmp"));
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
    ShowMessageHint(error.isEmpty() ? PictureSavedText(frame->Language().Code, QFileInfo(path).absoluteFilePath())
                                    : PictureFailedText(frame->Language().Code, path, error),
                    false);
    if (view)
        view->Chart1->replot();
}

QString PictureSavedText(int langCode, const QString &path)
{
    return HistoryText(THistoryText::PictureSaved, langCode).arg(QDir::toNativeSeparators(path));
}

QString PictureFailedText(int langCode, const QString &path, const QString &reason)
{
    return HistoryText(THistoryText::PictureFailed, langCode).arg(QDir::toNativeSeparators(path), reason);
}

// ---- Printing

namespace {

void PrintOnSharedPrinter(TDataChartFrm *frame)
{
    QPrinter *printer = SharedPrinter();
    if (!PrinterReady(printer)) {
        ShowMessageHint(NoPrinterText(frame->Language().Code), false);
        return;
    }
    const int lang = frame->Language().Code;
    // A print to a file goes where the print setup said, which may be the last print's file: it
    // is replaced only when the user says so, and the user is told where the page went.
    const bool toFile = printer->outputFormat() == QPrinter::PdfFormat;
    const QString file = QFileInfo(printer->outputFileName()).absoluteFilePath();
    if (toFile && QFileInfo::exists(file) && !ConfirmIrreversible(ReplacePrintText(lang, file)))
        return;
    printer->setDocName(frame->CurrentName);
    QString error;
    frame->BusyCursor().On();
    const bool printed = PrintChart(frame->Chart1, printer, &error);
    frame->BusyCursor().Off();
    if (!printed)
        ShowMessageHint(PrintFailedText(lang, error), false);
    else if (toFile)
        ShowMessageHint(PrintedToText(lang, file), false);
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
    ShowChartPreview(frame->Chart1, ChartPreviewCaption(frame->Language().Code), host, runDialog);
    RefreshChart(view);
}
