// Message boxes and the shared notice window, with captions in the user's language.
#include "uMessageHint.h"

#include "uTextTable.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

TMessageHintFrm *HintWindow = nullptr;

namespace {

TMessagePresenter &presenter()
{
    static TMessagePresenter p;
    return p;
}

// Set by the window that owns the program's language; messages before that are Simplified Chinese.
int messageLangCode = 2052;

enum class THintText
{
    Caption,
    Ok,
    Cancel,
    DownloadNotice,
    WaitNotice,
    Save,
    Discard
};

// The captions of the message boxes and of the notice window.
QString HintText(THintText id, int langCode)
{
    static const TTextRow<THintText> rows[] = {
        {THintText::Caption, "提示信息", "提示資訊", "Message", "Kelvra Message Hint"},
        {THintText::Ok, "确定", "確定", "OK"},
        {THintText::Cancel, "取消", "取消", "Cancel"},
        {THintText::DownloadNotice, "正在从记录仪下载记录", "正在從記錄器下載記錄",
         "Downloading records from the logger"},
        {THintText::WaitNotice, "请稍候", "請稍候", "Please wait"},
        {THintText::Save, "保存", "儲存", "Save"},
        {THintText::Discard, "不保存", "不儲存", "Discard"},
    };
    return PickText(rows, id, langCode);
}

// The window messages are centred on: the active window unless that is the notice, else the
// program's visible main window.
QWidget *ownerWindow()
{
    QWidget *active = QApplication::activeWindow();
    if (active && active != HintWindow)
        return active;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w != HintWindow && w->isVisible() && w->inherits("QMainWindow"))
            return w;
    }
    return nullptr;
}

void centreOn(QWidget *window, QWidget *owner)
{
    if (owner && owner != window)
        window->move(owner->frameGeometry().center() - window->rect().center());
}

} // namespace

void TMessageHintFrm::CaptionsFor(int langCode, QString &caption, QString &ok, QString &cancel)
{
    caption = HintText(THintText::Caption, langCode);
    ok = HintText(THintText::Ok, langCode);
    cancel = HintText(THintText::Cancel, langCode);
}

QString TMessageHintFrm::NoticeCaptionFor(int langCode, TNoticeKind kind)
{
    return HintText(kind == TNoticeKind::Download ? THintText::DownloadNotice : THintText::WaitNotice, langCode);
}

TMessageHintFrm::TMessageHintFrm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MessageHintFrm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(427, 222);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Panel1 = new QWidget(this);
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(6, 6, 6, 0);
    mmo1 = new QPlainTextEdit(Panel1);
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setReadOnly(true);
    mmo1->setFrameShape(QFrame::NoFrame);
    mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(20);
    mmo1->setFont(font);
    mmo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    panelLayout->addWidget(mmo1);
    cxProgressBar1 = new QProgressBar(Panel1);
    cxProgressBar1->setObjectName(QStringLiteral("cxProgressBar1"));
    cxProgressBar1->setVisible(false);
    panelLayout->addWidget(cxProgressBar1);
    outer->addWidget(Panel1, 1);

    // Buttons are placed by hand (PlaceButtons), as the layout rule depends on which are shown.
    pnl1 = new QWidget(this);
    pnl1->setFixedHeight(41);
    btn1 = new QPushButton(pnl1);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    btn1->setGeometry(0, 8, 75, 25);
    btn1->setDefault(true);
    btn2 = new QPushButton(pnl1);
    btn2->setObjectName(QStringLiteral("btn2"));
    btn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    btn2->setGeometry(0, 8, 75, 25);
    outer->addWidget(pnl1);

    connect(btn1, &QPushButton::clicked, this, [this] {
        if (FCanClose)
            done(1);
    });
    connect(btn2, &QPushButton::clicked, this, [this] {
        if (FCanClose)
            done(2);
    });

    FCanClose = true;
    QString caption, ok, cancel;
    CaptionsFor(messageLangCode, caption, ok, cancel);
    setWindowTitle(caption);
    btn1->setText(ok);
    btn2->setText(cancel);
    mmo1->setAccessibleName(caption);
}

TMessageHintFrm::~TMessageHintFrm()
{
    if (HintWindow == this)
        HintWindow = nullptr;
}

void TMessageHintFrm::SetHintText(const QString &text)
{
    FHintText = text;
    mmo1->setPlainText(FHintText);
}

void TMessageHintFrm::PlaceButtons()
{
    if (property("ThreeButtons").toBool())
        return; // placed by ShowSaveQuestion
    // The outer width of the window, frame included, as the rule is written for.
    const int w = frameGeometry().width();
    if (btn2->isVisibleTo(this)) {
        btn1->move(w / 2 - btn2->width(), btn1->y());
        btn2->move(btn1->x() + btn1->width() + 10, btn2->y());
    } else {
        btn1->move(w / 2 - btn1->width() / 2, btn1->y());
    }
}

void TMessageHintFrm::showEvent(QShowEvent *event)
{
    mmo1->clear();
    mmo1->setPlainText(FHintText);
    PlaceButtons();
    QDialog::showEvent(event);
}

void TMessageHintFrm::closeEvent(QCloseEvent *event)
{
    if (!FCanClose) {
        event->ignore();
        return;
    }
    // The close box of a modal message counts as Cancel.
    setResult(2);
    QDialog::closeEvent(event);
}

void TMessageHintFrm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !btn2->isVisibleTo(this)) {
        event->accept(); // Esc belongs to the Cancel button; without it, nothing happens
        return;
    }
    QDialog::keyPressEvent(event);
}

void TMessageHintFrm::reject()
{
    if (!FCanClose)
        return;
    done(2);
}

void SetMessageLanguage(int langCode)
{
    messageLangCode = langCode;
}

void SetMessagePresenter(TMessagePresenter p)
{
    presenter() = std::move(p);
}

namespace {

int showModal(const QString &text, bool showCancel, bool cancelIsDefault)
{
    if (presenter())
        return presenter()(text, showCancel);
    // On the heap and guarded: the owner may go away while the message waits in its own loop.
    QPointer<TMessageHintFrm> frm = new TMessageHintFrm(ownerWindow());
    frm->SetHintText(text);
    frm->cxProgressBar1->setVisible(false);
    frm->btn2->setVisible(showCancel);
    if (cancelIsDefault) {
        frm->btn1->setDefault(false);
        frm->btn2->setDefault(true);
        frm->btn2->setFocus();
    }
    // The notice stays on top; a message shown while it is up must not end up beneath it.
    if (HintWindow && HintWindow->isVisible())
        frm->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const int result = frm->exec();
    delete frm.data();
    return result == 1 ? 1 : 2;
}

} // namespace

int ShowMessageHint(const QString &text, bool showCancel)
{
    return showModal(text, showCancel, false);
}

bool ConfirmIrreversible(const QString &text)
{
    return showModal(text, true, true) == 1;
}

namespace {

TSaveQuestionPresenter &savePresenter()
{
    static TSaveQuestionPresenter p;
    return p;
}

// A question is read whole, not scrolled: the window grows (up to twice its height) when its
// text needs more lines than it has room for. The lines are laid out as the edit lays them out
// (each with its leading, the edit's font and width), since the heights of other layouts differ
// from its own by an amount that depends on the font.
void FitTextHeight(TMessageHintFrm *frm)
{
    QPlainTextEdit *edit = frm->mmo1;
    const qreal margin = edit->document()->documentMargin();
    // The room beside and above the text: the panel's margins, the buttons' strip.
    const QMargins around = frm->Panel1->layout()->contentsMargins();
    const int frame = 2 * edit->frameWidth();
    // As wide as beside a scroll bar: the edit may have shown one before the window grew, and
    // lines wrapped to that width keep it there.
    const int bar = edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, edit->verticalScrollBar());
    const qreal width = frm->width() - around.left() - around.right() - frame - bar - 2 * margin;
    const int room = frm->height() - frm->pnl1->height() - around.top() - around.bottom() - frame;
    // The edit scrolls once its lines and the margin below them pass its height less the margin
    // above and a pixel.
    qreal height = 2 * margin + 1;
    for (const QString &paragraph : edit->toPlainText().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, edit->font());
        layout.setTextOption(edit->document()->defaultTextOption());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            height += line.height();
        }
        layout.endLayout();
    }
    const int needed = int(std::ceil(height));
    if (needed > room)
        frm->setFixedSize(frm->width(), std::min(frm->height() + needed - room, 2 * frm->height()));
}

} // namespace

void SetSaveQuestionPresenter(TSaveQuestionPresenter p)
{
    savePresenter() = std::move(p);
}

void SaveQuestionCaptions(int langCode, QString &save, QString &discard, QString &cancel)
{
    save = HintText(THintText::Save, langCode);
    discard = HintText(THintText::Discard, langCode);
    cancel = HintText(THintText::Cancel, langCode);
}

int ShowSaveQuestion(const QString &text, const QString &saveCaption, const QString &discardCaption)
{
    if (savePresenter())
        return savePresenter()(text);
    QPointer<TMessageHintFrm> frm = new TMessageHintFrm(ownerWindow());
    frm->SetHintText(text);
    frm->cxProgressBar1->setVisible(false);
    QString save, discard, cancel;
    SaveQuestionCaptions(messageLangCode, save, discard, cancel);
    frm->btn1->setText(saveCaption.isEmpty() ? save : saveCaption);
    frm->btn2->setText(cancel);
    auto *btn3 = new QPushButton(discardCaption.isEmpty() ? discard : discardCaption, frm->pnl1);
    btn3->setObjectName(QStringLiteral("btn3"));
    btn3->setIcon(frm->style()->standardIcon(QStyle::SP_DialogDiscardButton));
    QObject::connect(btn3, &QPushButton::clicked, frm, [f = frm.data()] { f->done(SaveAnswerDiscard); });
    // Three buttons side by side in the middle: Save, Discard, Cancel, 10 pixels apart, each at
    // least 90 pixels and as wide as the longest caption (a given one may be longer than Save).
    int w = 90;
    for (const QPushButton *b : {frm->btn1, btn3, frm->btn2})
        w = std::max(w, b->sizeHint().width());
    const int gap = 10, left = (frm->width() - 3 * w - 2 * gap) / 2;
    frm->btn1->setGeometry(left, 8, w, 25);
    btn3->setGeometry(left + w + gap, 8, w, 25);
    frm->btn2->setGeometry(left + 2 * (w + gap), 8, w, 25);
    frm->setProperty("ThreeButtons", true);
    FitTextHeight(frm);
    if (HintWindow && HintWindow->isVisible())
        frm->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const int result = frm->exec();
    delete frm.data();
    return result == SaveAnswerSave || result == SaveAnswerDiscard ? result : SaveAnswerCancel;
}

namespace {

QtMessageHandler previousMessageHandler = nullptr;

void dropRaiseWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message == QLatin1String("This plugin does not support raise()"))
        return;
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
}

} // namespace

void FilterRaiseWarning()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    previousMessageHandler = qInstallMessageHandler(dropRaiseWarning);
}

namespace {

void ensureHintWindow()
{
    if (!HintWindow) {
        // No owner: the notice outlives any window that shows it.
        HintWindow = new TMessageHintFrm(nullptr);
        HintWindow->setObjectName(QStringLiteral("HintWindow"));
        HintWindow->setModal(false);
        // Nobody can close the notice, so its buttons would do nothing.
        HintWindow->pnl1->setVisible(false);
    }
}

void showNotice(TNoticeKind kind)
{
    const QString caption = TMessageHintFrm::NoticeCaptionFor(messageLangCode, kind);
    HintWindow->setWindowTitle(caption);
    HintWindow->mmo1->setAccessibleName(caption);
    // Changing window flags re-creates the window, so set the stay-on-top flag only once.
    if (!(HintWindow->windowFlags() & Qt::WindowStaysOnTopHint))
        HintWindow->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    HintWindow->FCanClose = false;
    if (!HintWindow->isVisible())
        centreOn(HintWindow, ownerWindow());
    HintWindow->show();
    HintWindow->raise();
}

} // namespace

void ShowHintWindow(const QString &text, TNoticeKind kind)
{
    ensureHintWindow();
    HintWindow->cxProgressBar1->setVisible(false);
    HintWindow->btn2->setVisible(false);
    if (!text.isEmpty())
        HintWindow->SetHintText(text);
    showNotice(kind);
}

void ShowProgressWindow(const QString &text, int position, TNoticeKind kind)
{
    ensureHintWindow();
    if (!text.isEmpty())
        HintWindow->SetHintText(text);
    if (position != -1) {
        HintWindow->cxProgressBar1->setValue(position);
        HintWindow->cxProgressBar1->setVisible(true);
    } else {
        HintWindow->cxProgressBar1->setVisible(false);
    }
    showNotice(kind);
}

void CloseHintWindow()
{
    if (!HintWindow)
        return;
    HintWindow->FCanClose = true;
    HintWindow->close();
}
