// The shared open and save dialogs, or the presenter that stands in for them.
#include "uFileDialogs.h"

#include "uDM.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace {

TFileDialogPresenter &Presenter()
{
    static TFileDialogPresenter p;
    return p;
}

// Without a data module (tools, some tests) each kind gets a dialog of its own, kept so that it
// remembers its folder like the shared ones do.
QFileDialog *OwnDialog(TFileDialogKind kind, QWidget *owner)
{
    static QPointer<QFileDialog> open, save;
    QPointer<QFileDialog> &dialog = kind == TFileDialogKind::Open ? open : save;
    if (!dialog)
        dialog = new QFileDialog(owner);
    return dialog;
}

} // namespace

void SetFileDialogPresenter(TFileDialogPresenter presenter)
{
    Presenter() = std::move(presenter);
}

QString ApplyDefaultExtension(const QString &name, const QString &ext)
{
    if (ext.isEmpty() || name.isEmpty())
        return name;
    const QFileInfo info(name);
    if (info.fileName().isEmpty() || info.fileName().contains(QLatin1Char('.')))
        return name;
    return name + QLatin1Char('.') + ext;
}

std::optional<TFileChoice> RunFileDialog(const TFileDialogRequest &request, QWidget *owner)
{
    std::optional<TFileChoice> choice;
    if (Presenter()) {
        choice = Presenter()(request);
    } else {
        QFileDialog *dialog = nullptr;
        if (DMFrm)
            dialog = request.Kind == TFileDialogKind::Open ? DMFrm->dlgOpen1() : DMFrm->dlgSave1();
        else
            dialog = OwnDialog(request.Kind, owner);
        const bool save = request.Kind == TFileDialogKind::Save;
        dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // The actions decide about an existing file themselves: saving a history file refuses it
        // with a message, an export replaces it.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog->setNameFilters(request.Filters);
        if (!request.Filters.isEmpty())
            dialog->selectNameFilter(request.Filters.first());
        // The open dialog would add the extension even to an existing file that has none.
        dialog->setDefaultSuffix(save ? request.DefaultExtension : QString());
        if (!request.StartFolder.isEmpty())
            dialog->setDirectory(request.StartFolder);
        dialog->selectFile(request.ProposedName);
        // The options button lives only for this showing: the dialog is shared with other actions.
        std::unique_ptr<QPushButton> options;
        if (request.OptionsAction) {
            dialog->setOption(QFileDialog::DontUseNativeDialog, true);
            if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
                options = std::make_unique<QPushButton>(request.OptionsCaption, dialog);
                options->setObjectName(QStringLiteral("btnExportOptions"));
                options->setAccessibleName(request.OptionsCaption);
                grid->addWidget(options.get(), grid->rowCount(), 0, 1, grid->columnCount());
                const auto action = request.OptionsAction;
                QObject::connect(options.get(), &QPushButton::clicked, dialog, [action, dialog] { action(dialog); });
            }
        }
        if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
            TFileChoice c;
            c.FileName = dialog->selectedFiles().constFirst();
            c.FilterIndex = std::max(1, int(dialog->nameFilters().indexOf(dialog->selectedNameFilter())) + 1);
            choice = c;
        }
    }
    // A typed name without extension means the file with the default one, unless a file of that
    // very name is to be opened.
    if (choice && !(request.Kind == TFileDialogKind::Open && QFileInfo::exists(choice->FileName)))
        choice->FileName = ApplyDefaultExtension(choice->FileName, request.DefaultExtension);
    return choice;
}
