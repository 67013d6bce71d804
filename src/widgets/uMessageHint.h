// Message boxes and the shared "please wait" notice of the whole program.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

// What the shared notice is showing the progress of; it names the notice's window.
enum class TNoticeKind
{
    Work,     // a long step of the program: loading a file, filling the chart
    Download, // records coming from the logger
};

class TMessageHintFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TMessageHintFrm(QWidget *parent = nullptr);
    ~TMessageHintFrm() override;

    QWidget *Panel1 = nullptr;
    QPlainTextEdit *mmo1 = nullptr;
    QProgressBar *cxProgressBar1 = nullptr;
    QWidget *pnl1 = nullptr;
    QPushButton *btn1 = nullptr;
    QPushButton *btn2 = nullptr;

    QString FHintText;
    bool FCanClose = true;

    void SetHintText(const QString &text);
    // Places the buttons: OK alone centred, or OK ending at the middle and Cancel 10 px right of it.
    void PlaceButtons();

    // Captions by language code: window, OK button, Cancel button.
    static void CaptionsFor(int langCode, QString &caption, QString &ok, QString &cancel);
    // The notice's window caption by language code: what the program is busy with.
    static QString NoticeCaptionFor(int langCode, TNoticeKind kind);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

public Q_SLOTS:
    void reject() override;
};

// Keeps the one warning of a platform without window stacking (offscreen, minimal, as under a
// test or a virtual display) off standard error: "This plugin does not support raise()", which
// every raise of the notice and the calibration window would print. Every other message goes on
// to the handler installed before. Installed once; a second call does nothing.
void FilterRaiseWarning();

// The shared notice; null until first used. It lives until the program ends.
extern TMessageHintFrm *HintWindow;

// The language (2052, 1028, 1033) of the captions and buttons of every message, question and
// notice from here on; until set, 2052. The window that owns the program's language sets it.
void SetMessageLanguage(int langCode);

// Modal message: 1 for OK, 2 for Cancel or the close box.
int ShowMessageHint(const QString &text, bool showCancel);
// A question before something that cannot be undone, with Cancel as the default button: Enter
// keeps everything. True only for OK.
bool ConfirmIrreversible(const QString &text);
// The notice has no buttons: it cannot be closed by the user, so a button would do nothing.
void ShowHintWindow(const QString &text, TNoticeKind kind = TNoticeKind::Work);
void ShowProgressWindow(const QString &text, int position, TNoticeKind kind = TNoticeKind::Work);
void CloseHintWindow();

// Tests replace the modal message with a function that records the text and answers at once,
// so no nested event loop is needed. Pass an empty function to restore the real window.
using TMessagePresenter = std::function<int(const QString &text, bool showCancel)>;
void SetMessagePresenter(TMessagePresenter presenter);

// A question with three answers about data that is not saved yet: Save (1), Cancel (2) or
// Discard (3). Buttons in the user's language; Esc and the close box count as Cancel. A given
// saveCaption names the first button instead of Save (for example Write, for a logger), a given
// discardCaption the third instead of Discard.
enum TSaveAnswer
{
    SaveAnswerSave = 1,
    SaveAnswerCancel = 2,
    SaveAnswerDiscard = 3
};
int ShowSaveQuestion(const QString &text, const QString &saveCaption = QString(),
                     const QString &discardCaption = QString());
// Tests answer the three-way question without a window; an empty function restores it.
using TSaveQuestionPresenter = std::function<int(const QString &text)>;
void SetSaveQuestionPresenter(TSaveQuestionPresenter presenter);
// The button captions by language code: Save, Discard, Cancel.
void SaveQuestionCaptions(int langCode, QString &save, QString &discard, QString &cancel);
