// The export options dialog (text encoding, field separator, decimal separator), reached from the
// export dialog; the choice is remembered in the settings.
#pragma once

#include "uExportWriters.h"

#include <QDialog>

class QComboBox;

// The options the settings hold now (the defaults write the export's usual bytes).
TExportOptions CurrentExportOptions();
// "Options..." in the three languages.
QString ExportOptionsCaption(int langCode);

class TExportOptionsDlg : public QDialog
{
    Q_OBJECT
public:
    TExportOptionsDlg(int langCode, QWidget *parent = nullptr);
    QComboBox *cbbEncoding = nullptr;
    QComboBox *cbbFieldSeparator = nullptr;
    QComboBox *cbbDecimalSeparator = nullptr;
    // Writes the chosen options into the settings.
    void Apply() const;
};

// Shows the dialog over parent; on OK the settings take the choice.
void ShowExportOptions(int langCode, QWidget *parent);
