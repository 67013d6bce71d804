// QDateTimeEdit edits one section at a time: a digit typed where the cursor stands in a full
// section is refused, and a section completed by its last digit moves on by itself, so the
// separator typed after it moves on once more. "2026-12-12 13:15:00" typed into a field showing
// 1899-12-30 then gave 1899-12-30 13:00:15. Here the first digit of a section replaces the whole
// section, and a separator right after a move only confirms it.
#include "uDateTimeEdit.h"

#include <QCalendarWidget>
#include <QDate>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

bool IsSeparator(const QString &text)
{
    return text.size() == 1 && QStringLiteral("-/:. ").contains(text.at(0));
}

} // namespace

TDateTimeEdit::TDateTimeEdit(QWidget *parent) : QDateTimeEdit(parent)
{
    setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    setCalendarPopup(true);
    lineEdit()->installEventFilter(this); // a click starts a section afresh
}

void TDateTimeEdit::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    const bool digit =
        text.size() == 1 && text.at(0).isDigit() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (digit) {
        if (!FSectionStarted) {
            QLineEdit *line = lineEdit();
            // Everything selected: typing starts at the year.
            if (line->hasSelectedText() && line->selectedText().size() > sectionText(currentSection()).size())
                setCurrentSectionIndex(0);
            setSelectedSection(currentSection());
        }
        const int before = currentSectionIndex();
        QDateTimeEdit::keyPressEvent(event);
        FMovedOn = currentSectionIndex() != before;
        FSectionStarted = !FMovedOn;
        return;
    }
    if (IsSeparator(text) && FMovedOn) {
        FMovedOn = false;
        event->accept();
        return;
    }
    FMovedOn = false;
    FSectionStarted = false;
    QDateTimeEdit::keyPressEvent(event);
}

void TDateTimeEdit::mousePressEvent(QMouseEvent *event)
{
    // The pop-up opens on a press of its arrow; its calendar is made on first use, and watched
    // from then on.
    if (!FCalendar) {
        FCalendar = calendarWidget();
        if (FCalendar)
            FCalendar->installEventFilter(this);
    }
    QDateTimeEdit::mousePressEvent(event);
}

void TDateTimeEdit::focusInEvent(QFocusEvent *event)
{
    FSectionStarted = FMovedOn = false;
    QDateTimeEdit::focusInEvent(event);
}

bool TDateTimeEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress)
        FSectionStarted = FMovedOn = false;
    // What is entered here was read just now, mostly today: the calendar shows today's month,
    // whatever the field holds (often nothing set yet, the earliest date, 1899-12-30).
    if (watched == FCalendar && event->type() == QEvent::Show) {
        const QDate today = QDate::currentDate();
        FCalendar->setCurrentPage(today.year(), today.month());
    }
    return QDateTimeEdit::eventFilter(watched, event);
}
