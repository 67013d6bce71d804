// The shared open and save dialogs, or the presenter that stands in for them.
#include "uFileDialogs.h"

#include "uDM.h"
#include "uExportWriters.h"
#include "uPubShareInfo.h"
#include "uTextTable.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

#include <memory>

namespace {

// The type and date columns of Qt's file list come from the desktop's language (the system
// locale and the MIME database), not the program's: this model restates them in the language of
// the request.
class TLocalFileModel : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    int LangCode = 2052;

    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (!files || role != Qt::DisplayRole || (index.column() != 2 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        if (index.column() == 3)
            return QLocale().toString(info.lastModified(), QStringLiteral("yyyy-MM-dd HH:mm"));
        return FileTypeText(LangCode, info);
    }
};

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
    if (!dialog) {
        dialog = new QFileDialog(owner);
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    }
    return dialog;
}

} // namespace

void SetFileDialogPresenter(TFileDialogPresenter presenter)
{
    Presenter() = std::move(presenter);
}

QString FileTypeText(int langCode, const QFileInfo &info)
{
    const QString suffix = info.suffix().toUpper();
    enum class TId
    {
        Folder,
        File,
        Typed
    };
    static const TTextRow<TId> rows[] = {
        {TId::Folder, "文件夹", "資料夾", "Folder"},
        {TId::File, "文件", "檔案", "File"},
        {TId::Typed, "%1 文件", "%1 檔案", "%1 File"}, // %1: the suffix in capitals
    };
    if (info.isDir())
        return PickText(rows, TId::Folder, langCode);
    return suffix.isEmpty() ? PickText(rows, TId::File, langCode) : PickText(rows, TId::Typed, langCode).arg(suffix);
}

QString ExportStartFolder(const QString &fallback)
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
        auto *model = dynamic_cast<TLocalFileModel *>(dialog->proxyModel());
        if (!model) {
            model = new TLocalFileModel(dialog);
            dialog->setProxyModel(model);
        }
        model->LangCode = request.LangCode;
        // Room for the whole date in the detail view, so it is not cut to "2026-1...".
        if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
            const QFontMetrics fm(details->font());
            details->setColumnWidth(3, fm.horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 24);
        }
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
        // The name follows the chosen type: report.csv becomes report.txt with the text filter.
        QMetaObject::Connection follow;
        if (!request.FilterExtensions.isEmpty()) {
            const QStringList filters = request.Filters;
            const QStringList extensions = request.FilterExtensions;
            follow = QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [=](const QString &filter) {
                const QString ext = extensions.value(filters.indexOf(filter));
                auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                if (ext.isEmpty() || !edit || edit->text().trimmed().isEmpty())
                    return;
                edit->setText(ProposedExportName(edit->text().trimmed(), ext));
            });
        }
        const int result = dialog->exec();
        QObject::disconnect(follow);
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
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
