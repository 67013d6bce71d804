// Export options dialog.
#include "uExportOptions.h"

#include "uPubShareInfo.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>

namespace {

// Chooses the text by language code: 2052 takes the first, 1028 the second, and any other code
// takes English.
QString Text(int lang, const char *sc, const char *tc, const char *en)
{
    return QString::fromUtf8(lang == 2052 ? sc : lang == 1028 ? tc : en);
}

} // namespace

TExportOptions CurrentExportOptions()
{
    // Without a settings object the dialog shows the default options, and Apply later stores
    // nothing.
    if (!PubShareInfo)
        return {};
    return ExportOptionsFrom(PubShareInfo->ExportEncoding, PubShareInfo->ExportFieldSeparator,
                             PubShareInfo->ExportDecimalSeparator);
}

QString ExportOptionsCaption(int lang)
{
    return Text(lang, "选项...", "選項...", "Options...");
}

TExportOptionsDlg::TExportOptionsDlg(int lang, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ExportOptionsDlg"));
    setWindowTitle(Text(lang, "导出选项", "匯出選項", "Export options"));
    auto *form = new QFormLayout(this);
    cbbEncoding = new QComboBox(this);
    cbbEncoding->setObjectName(QStringLiteral("cbbEncoding"));
    // The order of the items is what the stored number means: Apply saves the chosen index itself,
    // and the constructor selects int(Encoding), so inserting or reordering an item changes how
    // the saved settings are read.
    cbbEncoding->addItems(
        {QStringLiteral("UTF-8"),
         Text(lang, "UTF-8 带 BOM（Excel 可正确显示中文和℃）", "UTF-8 含 BOM（Excel 可正確顯示中文和℃）",
              "UTF-8 with BOM (spreadsheets show Chinese and ℃ right)"),
         QStringLiteral("GB18030"), QStringLiteral("Big5")});
    cbbFieldSeparator = new QComboBox(this);
    cbbFieldSeparator->setObjectName(QStringLiteral("cbbFieldSeparator"));
    cbbFieldSeparator->addItems(
        {Text(lang, "逗号 ,", "逗號 ,", "Comma ,"), Text(lang, "分号 ;", "分號 ;", "Semicolon ;")});
    cbbDecimalSeparator = new QComboBox(this);
    cbbDecimalSeparator->setObjectName(QStringLiteral("cbbDecimalSeparator"));
    cbbDecimalSeparator->addItems(
        {Text(lang, "小数点 .", "小數點 .", "Point ."), Text(lang, "逗号 ,", "逗號 ,", "Comma ,")});
    const TExportOptions now = CurrentExportOptions();
    cbbEncoding->setCurrentIndex(int(now.Encoding));
    // Only ';' selects the semicolon and only ',' selects the decimal comma; any other stored
    // character falls back to the first item.
    cbbFieldSeparator->setCurrentIndex(now.FieldSeparator == ';' ? 1 : 0);
    cbbDecimalSeparator->setCurrentIndex(now.DecimalSeparator == ',' ? 1 : 0);
    const QString enc = Text(lang, "文本编码", "文字編碼", "Text encoding");
    const QString field = Text(lang, "字段分隔符 (CSV)", "欄位分隔符號 (CSV)", "Field separator (CSV)");
    const QString dec = Text(lang, "小数分隔符", "小數分隔符號", "Decimal separator");
    form->addRow(enc, cbbEncoding);
    form->addRow(field, cbbFieldSeparator);
    form->addRow(dec, cbbDecimalSeparator);
    // The accessible names repeat the row labels, so screen readers announce each combo box by its
    // caption.
    cbbEncoding->setAccessibleName(enc);
    cbbFieldSeparator->setAccessibleName(field);
    cbbDecimalSeparator->setAccessibleName(dec);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TExportOptionsDlg::Apply() const
{
    if (!PubShareInfo)
        return;
    // The three indices are written unchecked; CurrentExportOptions turns them back into an
    // encoding and characters through ExportOptionsFrom.
    PubShareInfo->ExportEncoding = cbbEncoding->currentIndex();
    PubShareInfo->ExportFieldSeparator = cbbFieldSeparator->currentIndex();
    PubShareInfo->ExportDecimalSeparator = cbbDecimalSeparator->currentIndex();
}

void ShowExportOptions(int langCode, QWidget *parent)
{
    TExportOptionsDlg dialog(langCode, parent);
    // Cancel or closing the window leaves the settings untouched; only OK runs Apply.
    if (dialog.exec() == QDialog::Accepted)
        dialog.Apply();
}
