// The reference import dialog: a KV617 text export loaded into a source list, up to six of its
// lines picked into a target list that gives calibration groups 1 to 6. Modal, made for one use
// by the calibration window's "载入KV617数据".
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class TLoadKV615DataFrm : public QDialog
{
    Q_OBJECT
public:
    // langCode: the language of the dialog's texts and messages, the opening window's.
    explicit TLoadKV615DataFrm(int langCode, QWidget *parent = nullptr);

    // Files above this size are refused as unreadable: a reference export is a few thousand lines.
    static constexpr qint64 MaxFileBytes = 32 * 1024 * 1024;

    // Replaces the source list with the file's lines. False when the file cannot be read: the
    // reason is shown and the list is kept.
    bool LoadSourceFile(const QString &fileName);
    // The message of a file that cannot be read, by language code (English for other codes, so
    // a failure is never silent).
    static QString ReadErrorText(int langCode, const QString &fileName, const QString &reason);
    static QString TooLargeText(int langCode);
    // The reason given for a FIFO, a device or a folder: opening one could wait for ever.
    static QString NotRegularText(int langCode);
    // The target list's lines, one per line of the list: a blank last line is a line too (a
    // short line that stops the import, and one that can be selected and deleted).
    QStringList TargetLines() const;

    // Selects the whole line holding the caret and returns its index.
    static int SelectCaretLine(QPlainTextEdit *list);

    // ---- Event handlers
    void FormShow();
    void btn1Click();
    void btn3Click();
    void btn4Click();
    void btn5Click();
    void mmo1Click();
    void mmo1DblClick();
    void mmo2Click();
    void mmo2Change();

    int SourceIndex() const { return FSourceIndex; }
    int TargetIndex() const { return FTargetIndex; }

    // ---- Controls
    QGroupBox *grp1 = nullptr;   // "KV617源数据"
    QPushButton *btn1 = nullptr; // "Open KV617 Data(.txt)"
    QPlainTextEdit *mmo1 = nullptr;
    QWidget *pnl1 = nullptr;
    QPushButton *btn3 = nullptr; // "选中源记录>>"
    QPushButton *btn4 = nullptr; // "清除目标记录"
    QPushButton *btn5 = nullptr; // "清除目标记录All"
    QPushButton *btn6 = nullptr; // "确定"
    QPushButton *btn7 = nullptr; // "取消"
    QGroupBox *grp2 = nullptr;   // "目标数据"
    QPushButton *btn2 = nullptr; // "Open KV615 Data": no action
    QPlainTextEdit *mmo2 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int FLangCode;
    int FSourceIndex = 0;
    int FTargetIndex = 0;
};
