// The query dialog: picks the time span the data view narrows its samples to.
#pragma once

#include "uLangIniObj.h"

#include <QDialog>

class QDateTimeEdit;
class QLabel;
class QPushButton;

class TFilterFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TFilterFrm(const TLanguage &language, QWidget *parent = nullptr);

    QWidget *pnlQuery = nullptr;
    QLabel *Label1 = nullptr;
    QDateTimeEdit *dtp1 = nullptr;
    QLabel *Label2 = nullptr;
    QDateTimeEdit *dtp2 = nullptr;
    QPushButton *btnFilter = nullptr;
    QPushButton *btnCancel = nullptr;

    // Start and end of the span as date-times (days since 1899-12-30), both inclusive.
    void SetRange(double start, double end);
    double RangeStart() const;
    double RangeEnd() const;

    // Captions by language code: window, filter button, cancel button.
    static void TextsFor(int langCode, QString &caption, QString &filter, QString &cancel);
    // Sets the texts of the dialog's language; runs each time the dialog is shown.
    void ApplyLanguageTexts();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TLanguage FLanguage;
};
