// The work behind the main window's file actions: saving and opening history files, exporting the
// table as CSV or fixed-width text, the chart as a BMP picture, and printing the chart with its
// print preview. Each action does nothing while the data view does not exist.
#pragma once

#include "uDownloadKeeping.h"
#include "uKV615Types.h"
#include "uLangIniObj.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QCustomPlot;
class QPrintDialog;
class QPrintPreviewDialog;
class QPrinter;
class QWidget;
class TDataChartFrm;

// ---- Texts written in code

// The "already exists" message of saving, by language code (English for codes without a text of
// their own, so the refusal is never a blank message).
QString FileExistsText(int langCode);
// Texts by language code; codes without texts of their own get the English ones.
QString FileLoadedText(int langCode, const QString &name); // the file is already in the tree
QString ExportSucceededText(int langCode);
QString NoPrinterText(int langCode);
QString PrintFailedText(int langCode, const QString &reason);
// The question before a print to a file replaces one, and what is said after it.
QString ReplacePrintText(int langCode, const QString &path);
QString PrintedToText(int langCode, const QString &path);
// A save or export that failed: the file once, then the system's reason ("No space left on device").
QString WriteFailedText(int langCode, const QString &path, const QString &reason);
QString ChartPreviewCaption(int langCode);
// Name filters of the file dialogs, in the window's language.
QString LogFileFilter(int langCode);
QStringList ExportFilters(int langCode); // CSV first, then TXT
QString BmpFilter(int langCode);

// ---- History files

// actSave: offers the shown data set under its tree name in the program's data/ folder (created
// when missing) and writes it as a new file. An existing file is refused with FileExistsText and
// left alone; the file appears whole or not at all. A data set already kept on disk is offered
// under the next free name, and choosing its own file says where it is kept.
void actSaveExecute(QWidget *host, TDataChartFrm *frame);
// After a data set was saved at path: writes its download record beside it when it has one (a
// fresh download, or a history file that still matched its record). True when there was nothing
// to write or it was written; a fresh download then counts as verified.
bool KeepDownloadRecord(TDataChartFrm *frame, const QString &path, QString *error = nullptr);
// actOpen: shows the tree (making the view when needed), asks for a file in data/ and adds it
// under its file name. A name already in the tree is refused unread; a file that cannot be
// decoded, or holds a sample the view cannot show (UnshowableSample), gives the logFileError message and leaves the
// tree unchanged. The kind of the current data follows the file.
void actOpenExecute(QWidget *host, TDataChartFrm *&frame, const TLanguage &language);

// ---- Keeping downloads

class TDataSetNode;

// Texts of keeping, by language code (English for other codes).
QString KeepFailedText(int langCode, const QString &name, const QString &reason);
QString AlreadyKeptText(int langCode, const QString &path);
QString UnsavedDownloadsText(int langCode, const QStringList &names);
QString AutoKeepCaption(int langCode); // the View menu item

// How the window keeps its downloads: the archive each one goes to after data/ (none: data/
// only), and who tells the user when it could be neither handed to the archive nor queued.
struct TDownloadKeeping
{
    std::optional<TKeepArchive> Archive;
    std::function<void(const TKeepResult &result)> NotArchived;
};

// A data set the data view has just added from a download (its current node): marks it as a
// download and, while AutoKeepDownloads is on, keeps it at once in data/ (KeepLoggerDownload:
// the name Save proposes or the next free one, its download record, the archive) and shows the
// node as kept there. Returns the path of the file written, empty when none was (setting off, or
// a failure, which is shown).
QString KeepDownload(TDataChartFrm *frame, const TDownloadKeeping &keeping);
// Keeps the given downloads as KeepDownload does, whatever the setting. False when one could not
// be written (the reason was shown); the others are kept.
bool KeepDownloads(const QList<TDataSetNode *> &nodes, const TDownloadKeeping &keeping);
// Before something would drop downloads that are in no file (quitting, closing the view,
// replacing, deleting the logger's records): asks Save / Discard / Cancel about them. True when
// the caller may go on (nothing unsaved, Discard, or Save succeeded); false on Cancel or a
// failed Save. `asked` tells whether the question was shown.
bool ResolveUnsavedDownloads(const QList<TDataSetNode *> &nodes, const TDownloadKeeping &keeping,
                             bool *asked = nullptr);

// ---- Export

// actExport: the table as shown (a query limits it) as CSV (filter 1) or text (filter 2) in the
// program folder, the extension appended when the name lacks it. An existing file is replaced
// only by the final rename of a complete file.
void ExportTable(QWidget *host, TDataChartFrm *frame);
// actExpBMP: the chart as shown, at its on-screen size on white, as a BMP file; ".bmp" appended
// when the name lacks it. Says where the picture went, or why it could not be written.
void actExpBMPExecute(QWidget *host, TDataChartFrm *frame);
QString PictureSavedText(int langCode, const QString &path);
QString PictureFailedText(int langCode, const QString &path, const QString &reason);

// ---- Printing

// actPrint: prints at once on the current printer; with no printer a clear message instead.
void actPrintExecute(QWidget *host, TDataChartFrm *frame);
// actPrintSetup: the print dialog (printer, PDF file, copies); on OK prints as actPrint does.
// `runDialog` shows the dialog and returns its result (QDialog::Accepted for OK); empty: exec().
void actPrintSetupExecute(QWidget *host, TDataChartFrm *frame,
                          const std::function<int(QPrintDialog &)> &runDialog = {});
// actPrtView: the print preview of the chart, then RefreshChart.
void actPrtViewExecute(QWidget *host, TDataChartFrm *frame,
                       const std::function<int(QPrintPreviewDialog &)> &runDialog = {});
// The print preview window of a chart, owned by `owner`, with the given caption when not empty;
// modal; released when it closes, and the chart repainted.
void ShowChartPreview(QCustomPlot *chart, const QString &caption, QWidget *owner = nullptr,
                      const std::function<int(QPrintPreviewDialog &)> &runDialog = {});
