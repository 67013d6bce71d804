// The reference import dialog: loading a KV617 export, picking lines by caret or double-click
// into the target list, deleting target lines, and closing with OK or Cancel.
#include "uLoadKV615Data.h"

#include "uCalibRules.h"
#include "uCalibTexts.h"
#include "uFileDialogs.h"
#include "uMessageHint.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// None of the buttons becomes the dialog's default, so Enter pressed in a list reaches the event
// filter as a key instead of clicking OK or another focused button.
QPushButton *NewButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(caption);
    b->setAutoDefault(false);
    return b;
}

QPlainTextEdit *NewList(QWidget *parent, const char *name, const QString &hint, const QString &accessibleName)
{
    // Read-only and unwrapped, so each text block shows as exactly one row. The block number that
    // SelectCaretLine returns is then the same index as the entry in ListLines.
    auto *list = new QPlainTextEdit(parent);
    list->setObjectName(QLatin1String(name));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setToolTip(hint);
    list->setAccessibleName(accessibleName);
    list->setAccessibleDescription(hint);
    // The caret stays visible in a read-only list, so the selected line can be followed.
    list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return list;
}

// One entry per line of the list as it shows them (a list's text has no line break after its
// last line, so a blank last line shows as a trailing "\n" and is kept).
QStringList ListLines(const QPlainTextEdit *list)
{
    const QString text = list->toPlainText();
    // An empty list yields no entries rather than one empty entry, so index 0 is refused on an
    // empty list. With text, "a\nb\n" gives "a", "b", "".
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

} // namespace

TLoadKV615DataFrm::TLoadKV615DataFrm(int langCode, QWidget *parent) : QDialog(parent), FLangCode(langCode)
{
    setObjectName(QStringLiteral("LoadKV615DataFrm"));
    const int lang = FLangCode;
    // The language code is captured by value, and each text is looked up once while the controls
    // are built.
    const auto text = [lang](TCalibText id) { return CalibText(id, lang); };
    setWindowTitle(text(TCalibText::ImportCaption));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(0);

    grp1 = new QGroupBox(text(TCalibText::SourceData), this);
    grp1->setObjectName(QStringLiteral("grp1"));
    grp1->setFixedWidth(385);
    auto *left = new QVBoxLayout(grp1);
    btn1 = NewButton(grp1, "btn1", text(TCalibText::OpenKv617));
    btn1->setAccessibleName(text(TCalibText::OpenKv617Name));
    mmo1 = NewList(grp1, "mmo1", text(TCalibText::SourceHint), text(TCalibText::SourceData));
    left->addWidget(btn1);
    left->addWidget(mmo1, 1);
    root->addWidget(grp1);

    pnl1 = new QWidget(this);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    pnl1->setFixedWidth(112);
    auto *middle = new QVBoxLayout(pnl1);
    middle->setContentsMargins(2, 24, 2, 24);
    middle->setSpacing(12);
    btn3 = NewButton(pnl1, "btn3", text(TCalibText::AddLine));
    btn4 = NewButton(pnl1, "btn4", text(TCalibText::RemoveLine));
    btn5 = NewButton(pnl1, "btn5", text(TCalibText::RemoveAll));
    btn6 = NewButton(pnl1, "btn6", text(TCalibText::Ok));
    btn7 = NewButton(pnl1, "btn7", text(TCalibText::Cancel));
    // The three editing buttons sit at the top, and the stretch pushes OK and Cancel to the bottom
    // of the column.
    for (QPushButton *b : {btn3, btn4, btn5})
        middle->addWidget(b);
    middle->addStretch(1);
    middle->addWidget(btn6);
    middle->addWidget(btn7);
    root->addWidget(pnl1);

    grp2 = new QGroupBox(text(TCalibText::TargetData), this);
    grp2->setObjectName(QStringLiteral("grp2"));
    grp2->setFixedWidth(313);
    auto *right = new QVBoxLayout(grp2);
    btn2 = NewButton(grp2, "btn2", text(TCalibText::OpenKv615));
    btn2->setAccessibleName(text(TCalibText::OpenKv615Name));
    mmo2 = NewList(grp2, "mmo2", text(TCalibText::TargetHint), text(TCalibText::TargetData));
    right->addWidget(btn2);
    right->addWidget(mmo2, 1);
    root->addWidget(grp2);

    // This matches the three fixed column widths plus the root margins: 385 + 112 + 313 + 4 + 4 =
    // 818.
    setFixedSize(818, 415);

    connect(btn1, &QPushButton::clicked, this, &TLoadKV615DataFrm::btn1Click);
    connect(btn3, &QPushButton::clicked, this, &TLoadKV615DataFrm::btn3Click);
    connect(btn4, &QPushButton::clicked, this, &TLoadKV615DataFrm::btn4Click);
    connect(btn5, &QPushButton::clicked, this, &TLoadKV615DataFrm::btn5Click);
    connect(btn6, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn7, &QPushButton::clicked, this, &QDialog::reject);
    // Any change to the target list, whether an add, a removal or a clear, recomputes FTargetIndex
    // from the caret's line as it then stands.
    connect(mmo2, &QPlainTextEdit::textChanged, this, &TLoadKV615DataFrm::mmo2Change);
    for (QPlainTextEdit *list : {mmo1, mmo2}) {
        // Mouse presses arrive at the viewport and keys at the list itself, so both must be
        // filtered.
        list->viewport()->installEventFilter(this);
        list->installEventFilter(this);
    }
}

void TLoadKV615DataFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows, such as a restore from minimised, keep the lists. Only a show requested
    // by the program clears them and recentres the window.
    if (event->spontaneous())
        return;
    FormShow();
    // Centred on the desktop.
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TLoadKV615DataFrm::FormShow()
{
    mmo1->clear();
    mmo2->clear();
}

bool TLoadKV615DataFrm::eventFilter(QObject *watched, QEvent *event)
{
    QPlainTextEdit *list = nullptr;
    // This finds which list, if any, owns the watched object, whether that is the widget or its
    // viewport.
    for (QPlainTextEdit *l : {mmo1, mmo2}) {
        if (watched == l || watched == l->viewport())
            list = l;
    }
    if (!list)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Only left presses on the viewport are taken. Other buttons and other objects fall
        // through to the default handling.
        if (watched == list->viewport() && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // A click picks the line under the pointer; dragging a selection means nothing here.
            list->setFocus(Qt::MouseFocusReason);
            list->setTextCursor(list->cursorForPosition(static_cast<QMouseEvent *>(event)->position().toPoint()));
            if (list == mmo1)
                mmo1Click();
            else
                mmo2Click();
            // The press is consumed, so the text edit never starts a drag selection.
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == list->viewport() && list == mmo1) {
            // The line under the pointer, not the word a text field would select.
            mmo1->setTextCursor(mmo1->cursorForPosition(static_cast<QMouseEvent *>(event)->position().toPoint()));
            // The line is recorded as the source index first, so the add that follows copies the
            // line under the pointer.
            mmo1Click();
            mmo1DblClick();
            return true;
        }
        break;
    // On release, the key press has already moved the caret, so the line it now sits on is
    // selected. The event is not consumed.
    case QEvent::KeyRelease:
        // The keyboard moves the selection as a click would, and Enter adds the source line.
        if (watched == list) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
                key == Qt::Key_Home || key == Qt::Key_End) {
                if (list == mmo1)
                    mmo1Click();
                else
                    mmo2Click();
            } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && list == mmo1) {
                // Enter adds the line recorded by the last click or navigation, which is the same
                // as a double-click.
                mmo1DblClick();
            }
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

int TLoadKV615DataFrm::SelectCaretLine(QPlainTextEdit *list)
{
    // The selection runs from the block's start to one before its end, because a block's length
    // counts its separator. For "abc" this is positions 0 to 3 of a length of 4. The zero-based
    // block number is returned, so the third line gives 2.
    QTextCursor c = list->textCursor();
    const QTextBlock block = c.block();
    c.setPosition(block.position());
    c.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    list->setTextCursor(c);
    return block.blockNumber();
}

QString TLoadKV615DataFrm::ReadErrorText(int langCode, const QString &fileName, const QString &reason)
{
    return CalibText(TCalibText::ReadError, langCode).arg(fileName, reason);
}

QString TLoadKV615DataFrm::TooLargeText(int langCode)
{
    // The limit is shown in whole mebibytes, rounded down by integer division.
    return CalibText(TCalibText::TooLarge, langCode).arg(int(MaxFileBytes / (1024 * 1024)));
}

QString TLoadKV615DataFrm::NotRegularText(int langCode)
{
    return CalibText(TCalibText::NotRegular, langCode);
}

QStringList TLoadKV615DataFrm::TargetLines() const
{
    return ListLines(mmo2);
}

bool TLoadKV615DataFrm::LoadSourceFile(const QString &fileName)
{
    QFile file(fileName);
    QString reason;
    QByteArray bytes;
    // Looked at before opening: opening a FIFO waits for a writer, a device may never end.
    const QFileInfo info(fileName);
    // A missing file passes this check, so open() fails on it and supplies the reason.
    if (info.exists() && !info.isFile()) {
        reason = NotRegularText(FLangCode);
    } else if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
    } else if (file.size() > MaxFileBytes) {
        reason = TooLargeText(FLangCode);
    } else {
        bytes = file.readAll();
        // readAll() can stop part way, so a read error is checked for afterwards. A partial read
        // is never shown.
        if (file.error() != QFileDevice::NoError)
            reason = file.errorString();
    }
    if (!reason.isEmpty()) {
        ::ShowMessageHint(ReadErrorText(FLangCode, QFileInfo(fileName).fileName(), reason), false);
        return false;
    }
    // One list line per file line; the file's final line break starts no empty line.
    mmo1->setPlainText(TextLines(DecodeKv617Text(bytes)).join(QLatin1Char('\n')));
    return true;
}

void TLoadKV615DataFrm::btn1Click()
{
    TFileDialogRequest request;
    request.Kind = TFileDialogKind::Open;
    request.DefaultExtension = QStringLiteral("txt");
    // When the file dialog is cancelled, nothing happens and the source list keeps its contents.
    const std::optional<TFileChoice> choice = RunFileDialog(request, this);
    if (choice)
        LoadSourceFile(choice->FileName); // FSourceIndex stays as it was
}

void TLoadKV615DataFrm::mmo1Click()
{
    FSourceIndex = SelectCaretLine(mmo1);
}

void TLoadKV615DataFrm::mmo1DblClick()
{
    btn3Click();
}

void TLoadKV615DataFrm::btn3Click()
{
    // With nothing loaded, no line can be added, whatever index a former click recorded.
    if (mmo1->toPlainText().isEmpty())
        return;
    const QStringList lines = ListLines(mmo1);
    // A shorter file may have been loaded after the click: no line to add then.
    if (FSourceIndex < 0 || FSourceIndex >= lines.size())
        return;
    // Duplicates are allowed: adding the same source line twice appends it twice. The append
    // triggers mmo2Change.
    mmo2->appendPlainText(lines.at(FSourceIndex));
}

void TLoadKV615DataFrm::mmo2Click()
{
    FTargetIndex = SelectCaretLine(mmo2);
}

void TLoadKV615DataFrm::mmo2Change()
{
    FTargetIndex = SelectCaretLine(mmo2);
}

void TLoadKV615DataFrm::btn4Click()
{
    QStringList lines = ListLines(mmo2);
    // A target index that is past the end, or still -1 before any click, removes nothing.
    if (FTargetIndex < 0 || FTargetIndex >= lines.size())
        return;
    lines.removeAt(FTargetIndex);
    // Rebuilding the text fires textChanged, so FTargetIndex is reset from the caret rather than
    // left pointing at the removed line.
    mmo2->setPlainText(lines.join(QLatin1Char('\n')));
}

void TLoadKV615DataFrm::btn5Click()
{
    // Clearing also fires textChanged, and FTargetIndex then becomes 0, the single empty block.
    // Because ListLines returns no entries for an empty list, a later removal does nothing.
    mmo2->clear();
}
