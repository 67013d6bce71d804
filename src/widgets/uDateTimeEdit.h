// A date-and-time edit that takes a whole date and time typed in one go, and whose calendar opens
// at today.
#pragma once

#include <QDateTimeEdit>

class QCalendarWidget;

class TDateTimeEdit : public QDateTimeEdit
{
    Q_OBJECT
public:
    // "yyyy-MM-dd HH:mm:ss" with a calendar pop-up.
    explicit TDateTimeEdit(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The section the typed digits go into has been started: further digits complete it.
    bool FSectionStarted = false;
    // The last digit completed its section and the edit moved on by itself: a separator typed
    // next only confirms that move.
    bool FMovedOn = false;
    QCalendarWidget *FCalendar = nullptr;
};
