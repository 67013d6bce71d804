// The shared open and save dialogs behind one call, so that the actions can be driven without a
// modal dialog: a test installs a presenter that chooses the file the way a user would.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileInfo;
class QWidget;

enum class TFileDialogKind
{
    Open,
    Save,
};

struct TFileDialogRequest
{
    TFileDialogKind Kind = TFileDialogKind::Open;
    // Folder the dialog starts in; empty means the folder the dialog used last.
    QString StartFolder;
    // Name filters as the dialog lists them ("CSV File(*.CSV)"); FilterIndex 1 is the first.
    QStringList Filters;
    // Name offered in the name field (without folder).
    QString ProposedName;
    // Appended, after a dot, to a chosen name that has no extension; empty appends nothing.
    QString DefaultExtension;
    // When set, the dialog shows a button with this caption that runs OptionsAction (the export
    // dialog's encoding and separator options).
    QString OptionsCaption;
    std::function<void(QWidget *dialog)> OptionsAction;
    // The extension of each filter, in the order of Filters: choosing another filter puts its
    // extension on the name in the name field. Empty leaves the name alone.
    QStringList FilterExtensions;
    // The language of the list's type column (FileTypeText).
    int LangCode = 2052;
};

struct TFileChoice
{
    QString FileName; // as chosen, with its folder
    int FilterIndex = 1;
};

// Returns the choice, or nothing when the user cancels.
using TFileDialogPresenter = std::function<std::optional<TFileChoice>(const TFileDialogRequest &request)>;

// Tests replace the dialogs; pass an empty function to restore them.
void SetFileDialogPresenter(TFileDialogPresenter presenter);

// Shows the shared dialog of the data module (a dialog of its own when there is none) or asks the
// presenter. The default extension is applied to the choice in either case, as the dialog does for
// a typed name; an existing file chosen for opening keeps its name.
std::optional<TFileChoice> RunFileDialog(const TFileDialogRequest &request, QWidget *owner = nullptr);

// The type column of the file dialog's list, by language code: "CSV 文件", "資料夾", "TXT File".
QString FileTypeText(int langCode, const QFileInfo &info);

// The folder every export dialog (a table, a picture, the audit trail as CSV) starts in: the one an
// export was last confirmed in, while it still exists; otherwise fallback (empty: the folder the
// dialog used last). RememberExportFolder keeps the folder of a confirmed choice in the settings.
QString ExportStartFolder(const QString &fallback);
void RememberExportFolder(const QString &chosenFile);

// "name" + "." + ext when name has no extension; otherwise name unchanged.
QString ApplyDefaultExtension(const QString &name, const QString &ext);
