// Port selection dialog: the names can only be picked, never typed.
#include "uSelectPort.h"

#include "uTextTable.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the widgets with the designed English texts; showEvent replaces every text by the
// language code before each showing.
TSelectPortFrm::TSelectPortFrm(int langCode, QWidget *parent) : QDialog(parent), FLangCode(langCode)
{
    setObjectName(QStringLiteral("SelectPortFrm"));
    setWindowTitle(QStringLiteral("Select CommPort..."));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    lbl1 = new QLabel(QStringLiteral("Please Select CommPort"), this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    cbb1 = new QComboBox(this);
    cbb1->setObjectName(QStringLiteral("cbb1"));
    cbb1->setEditable(false);
    cbb1->setMinimumWidth(220);
    // Typing would pick an entry by its first letters; only the mouse or the arrow keys choose.
    cbb1->installEventFilter(this);

    btn1 = new QPushButton(QStringLiteral("OK"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setDefault(true);
    btn2 = new QPushButton(QStringLiteral("Cancel"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn2, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbl1);
    layout->addWidget(cbb1);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // Together with the fixed-size window hint, the dialog takes the size its layout needs and
    // cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

namespace {

enum class TPortText
{
    Prompt,
    Caption,
    Ok,
    Cancel
};

QString PortText(TPortText id, int langCode)
{
    // The Prompt and Caption rows carry a fourth text equal to the label and title set in the
    // constructor; Ok and Cancel have three.
    static const TTextRow<TPortText> rows[] = {
        {TPortText::Prompt, "请选择串口：", "請選擇序列埠：",
         "Please select the serial port:", "Please Select CommPort"},
        {TPortText::Caption, "选择串口...", "選擇序列埠...", "Select Serial Port...", "Select CommPort..."},
        {TPortText::Ok, "确定", "確定", "OK"},
        {TPortText::Cancel, "取消", "取消", "Cancel"},
    };
    return PickText(rows, id, langCode);
}

} // namespace

QString TSelectPortFrm::PromptFor(int langCode)
{
    return PortText(TPortText::Prompt, langCode);
}

void TSelectPortFrm::TextsFor(int langCode, QString &caption, QString &ok, QString &cancel)
{
    caption = PortText(TPortText::Caption, langCode);
    ok = PortText(TPortText::Ok, langCode);
    cancel = PortText(TPortText::Cancel, langCode);
}

void TSelectPortFrm::SetLangCode(int langCode)
{
    FLangCode = langCode;
}

void TSelectPortFrm::ClearPorts()
{
    cbb1->clear();
    cbb1->setCurrentIndex(-1);
}

void TSelectPortFrm::AddPort(const QString &name)
{
    cbb1->addItem(name);
    // A non-editable combo box selects its first entry by itself; the choice must stay open.
    cbb1->setCurrentIndex(-1);
}

QStringList TSelectPortFrm::Ports() const
{
    QStringList names;
    // Names come back in list order, empty ones included.
    for (int i = 0; i < cbb1->count(); ++i)
        names << cbb1->itemText(i);
    return names;
}

QString TSelectPortFrm::SelectedText() const
{
    // An entry with an empty name also yields an empty string, so a caller cannot tell it apart
    // from no selection.
    return cbb1->currentIndex() < 0 ? QString() : cbb1->currentText();
}

void TSelectPortFrm::showEvent(QShowEvent *event)
{
    // The texts are set on each showing, so a SetLangCode between uses takes effect the next time
    // the dialog opens.
    const int code = FLangCode;
    lbl1->setText(PromptFor(code));
    QString caption, ok, cancel;
    TextsFor(code, caption, ok, cancel);
    setWindowTitle(caption);
    btn1->setText(ok);
    btn2->setText(cancel);
    // Keeps the combo box's accessible name equal to the prompt in the current language.
    cbb1->setAccessibleName(lbl1->text());
    if (parentWidget()) {
        // adjustSize comes first so rect() already has the size of the new texts. For example,
        // with the parent window's centre at (500,400) and the dialog's centre at (130,60), the
        // dialog moves to (370,340).
        adjustSize();
        move(parentWidget()->window()->geometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

bool TSelectPortFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cbb1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Printable keys are swallowed. Arrow keys and other keys with empty or non-printable text
        // still reach the combo box.
        if (!text.isEmpty() && text.at(0).isPrint())
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
