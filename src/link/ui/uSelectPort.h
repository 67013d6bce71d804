// The port choice offered when several loggers are attached: a list of port names to pick from.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;

class TSelectPortFrm : public QDialog
{
    Q_OBJECT
public:
    // langCode: the language of the texts, applied each time the dialog is shown.
    explicit TSelectPortFrm(int langCode, QWidget *parent = nullptr);

    QLabel *lbl1 = nullptr;
    QComboBox *cbb1 = nullptr;
    QPushButton *btn1 = nullptr; // OK
    QPushButton *btn2 = nullptr; // Cancel

    // The language for the next showing: the dialog is kept between uses while the opener's
    // language may change.
    void SetLangCode(int langCode);

    // Empties the list and selects nothing.
    void ClearPorts();
    // Adds a name at the end; empty names are listed too, so the list matches the device order.
    void AddPort(const QString &name);
    QStringList Ports() const;
    // The chosen name; empty while nothing is selected.
    QString SelectedText() const;

    // lbl1 by language code; other codes keep the designed text.
    static QString PromptFor(int langCode);
    // Window caption and button captions by language code.
    static void TextsFor(int langCode, QString &caption, QString &ok, QString &cancel);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int FLangCode;
};
