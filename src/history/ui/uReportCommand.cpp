// actReport: the PDF report of the data view's shown data set, written where the user chooses.
#include "uReportCommand.h"

#include "uDataChart.h"
#include "uExportWriters.h"
#include "uFileDialogs.h"
#include "uHistoryActions.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uReportPdf.h"
#include "uSysFunc.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

// Writes the shown data set's report as a new PDF and never replaces an existing file. A given
// signature is stamped with the hooks' account and the current UTC time before writing. Without a
// Written hook the report counts as recorded.
void actReportExecute(QWidget *host, TDataChartFrm *frame, const TReportAuditHooks &hooks,
                      const std::optional<TReportSignature> &signature)
{
    // Without a view or a shown data set there is nothing to report.
    if (!frame || !frame->CurrentRecord())
        return;
    // The file dialog runs its own event loop, and the view may be destroyed meanwhile; the
    // guarded pointer becomes null then and is checked after the dialog.
    QPointer<TDataChartFrm> view(frame);
    const int lang = frame->Language().Code;
    TFileDialogRequest request;
    request.LangCode = lang;
    request.Kind = TFileDialogKind::Save;
    // The dialog starts in the data folder, or in the working folder when no shared info exists;
    // mkpath creates the folder if it is missing.
    const QString folder = PubShareInfo ? PubShareInfo->DataDir() : QDir::currentPath() + QLatin1Char('/');
    QDir().mkpath(folder);
    request.StartFolder = folder;
    request.Filters = {QStringLiteral("PDF (*.pdf)")};
    request.ProposedName = ReportFileNameFor(frame->CurrentName);
    request.DefaultExtension = QStringLiteral("pdf");
    const std::optional<TFileChoice> choice = RunFileDialog(request, host);
    // Cancel, a view closed during the dialog, or a view that no longer shows a data set all end
    // the command here.
    if (!choice || !view || !view->CurrentRecord())
        return;
    const QString path = ApplyExportExtension(choice->FileName, QStringLiteral("pdf"));
    // The same refusal as saving: an existing file is left untouched and nothing is written.
    if (QFileInfo::exists(path)) {
        ShowMessageHint(FileExistsText(lang), false);
        return;
    }
    const TBusyCursor busy = view->BusyCursor();
    // The busy cursor covers only the write; it is switched off before any message is shown.
    busy.On();
    TReportFigures figures = view->CurrentFigures();
    // The head before this report's own entries: the page pins the trail as it was.
    if (hooks.Head)
        figures.AuditHead = hooks.Head();
    if (signature) {
        figures.Signature = *signature;
        figures.Signature->Account = hooks.Account;
        // The time is kept to the second, in UTC, with a trailing Z.
        figures.Signature->AtUtc = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    }
    QString error, sha256;
    // Drawn from the figures, in the view's language: nothing of the window's chart (its cursor
    // line, a zoom, curves switched off) reaches the page.
    const bool written = WriteReportPdf(path, figures, view->Language(), &error, &sha256);
    busy.Off();
    if (!written) {
        // A file found at the path after a failed write is reported with the existing-file text;
        // otherwise the writer's own reason is shown.
        ShowMessageHint(QFileInfo::exists(path) ? FileExistsText(lang) : error, false);
    } else {
        const TReportRecording recording =
            hooks.Written ? hooks.Written(path, sha256, figures) : TReportRecording::Recorded;
        const QString shown = QDir::toNativeSeparators(path);
        // Recorded shows the signed or written message, and Waiting adds a pending note. Any other
        // recording result shows nothing, though the PDF stays written.
        if (recording == TReportRecording::Recorded)
            ShowMessageHint(
                ReportText(signature ? TReportText::ReportSigned : TReportText::ReportWritten, lang).arg(shown), false);
        else if (recording == TReportRecording::Waiting)
            // Not "signed": a signature is one once the trail holds it.
            ShowMessageHint(
                ReportText(TReportText::ReportWritten, lang).arg(shown) + QLatin1Char('\n') +
                    ReportText(signature ? TReportText::SignatureWaiting : TReportText::EntriesWaiting, lang),
                false);
    }
    // Runs whether or not the write succeeded.
    RefreshChart(view);
}

// Asks for a signer name and a meaning below the lines that describe what is signed. Cancel or a
// blank name gives no signature. The account and time are left for actReportExecute to fill.
std::optional<TReportSignature> AskReportSignature(QWidget *host, int langCode, const QString &defaultName,
                                                   const TReportFigures &subject)
{
    QDialog dialog(host);
    dialog.setObjectName(QStringLiteral("SignReportDialog"));
    dialog.setWindowTitle(ReportText(TReportText::SignDialogTitle, langCode));
    auto *form = new QFormLayout(&dialog);
    // What the signature will stand under: the signer reads it before giving a name.
    auto *what = new QLabel(&dialog);
    what->setObjectName(QStringLiteral("lblSigned"));
    what->setWordWrap(true);
    what->setTextInteractionFlags(Qt::TextSelectableByMouse);
    what->setText(SignSubjectLines(subject, langCode).join(QLatin1Char('\n')));
    form->addRow(what);
    auto *name = new QLineEdit(defaultName, &dialog);
    name->setObjectName(QStringLiteral("edtSigner"));
    name->setMaxLength(200);
    auto *meaning = new QComboBox(&dialog);
    meaning->setObjectName(QStringLiteral("cmbMeaning"));
    // Each meaning is stored as its int value in the item data, and read back when the dialog is
    // accepted.
    for (const TSignMeaning m : {TSignMeaning::Reviewed, TSignMeaning::Approved})
        meaning->addItem(SignMeaningText(m, langCode), int(m));
    auto *note = new QLabel(ReportText(TReportText::SignatureNote, langCode), &dialog);
    note->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(ReportText(TReportText::SignName, langCode), name);
    form->addRow(ReportText(TReportText::Meaning, langCode), meaning);
    form->addRow(note);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A signature without a name records nothing worth having.
    auto enable = [&] { buttons->button(QDialogButtonBox::Ok)->setEnabled(!name->text().trimmed().isEmpty()); };
    QObject::connect(name, &QLineEdit::textChanged, &dialog, enable);
    enable();
    // The blank name is checked again after exec, so an accepted dialog with an empty name still
    // returns nothing.
    if (dialog.exec() != QDialog::Accepted || name->text().trimmed().isEmpty())
        return std::nullopt;
    TReportSignature s;
    // Line breaks and other control characters would forge lines on the page and in the trail.
    QString clean;
    // Drops control and format characters from the trimmed name; for example "A\nB" becomes "AB",
    // and zero-width marks vanish too.
    for (const QChar c : name->text().trimmed()) {
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            clean += c;
    }
    s.Name = clean;
    s.Meaning = TSignMeaning(meaning->currentData().toInt());
    return s;
}

// Signing asks for the signature first, then writes the report with it. Cancelling the dialog
// writes nothing.
void actSignReportExecute(QWidget *host, TDataChartFrm *frame, const TReportAuditHooks &hooks)
{
    if (!frame || !frame->CurrentRecord())
        return;
    QPointer<TDataChartFrm> view(frame);
    const std::optional<TReportSignature> signature =
        AskReportSignature(host, frame->Language().Code, hooks.DefaultSigner, frame->CurrentFigures());
    // The view may have closed while the signature dialog was open.
    if (!signature || !view)
        return;
    actReportExecute(host, view, hooks, signature);
}
