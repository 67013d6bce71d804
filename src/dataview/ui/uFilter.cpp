// The query dialog: two date-and-time edits and the filter and cancel buttons.
#include "uFilter.h"

#include "uAccessible.h"
#include "uDM.h"
#include "uKV615Types.h"
#include "uLangIniObj.h"
#include "uTextTable.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

namespace {

// The edits hold the logger's wall-clock time as it is: kept in UTC so that no local
// daylight-saving gap can move or refuse a time.
QDateTime EditValue(double value)
{
    const TDateTimeParts p = DecodeDateTime(value);
    return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second), Qt::UTC);
}

// The bounds are whole seconds, as the edits show them: milliseconds an edit took from the clock
// when it was filled are not seen by the user and must not move a bound past a sample.
double WholeSeconds(const QDateTime &edited)
{
    const QDate d = edited.date();
    const QTime t = edited.time();
    double value = 0;
    if (!TryEncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), 0, value))
        return QDateTimeToDateTime(edited);
    return value;
}

// A date-and-time edit that takes typing the way people type a date. A click into a field selects
// the field, so digits replace its value instead of being pushed into the two digits already
// there (which turned "11" into "1"). A separator typed right after a field filled itself and
// moved on ("2024" then "-") is the one already passed and does not skip the next field.
class TTypedDateTimeEdit : public QDateTimeEdit
{
public:
    explicit TTypedDateTimeEdit(QWidget *parent) : QDateTimeEdit(parent) { lineEdit()->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // After the line edit has placed the cursor; a dragged selection is left as it is.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!lineEdit()->hasSelectedText())
                        setSelectedSection(currentSection());
                },
                Qt::QueuedConnection);
        }
        return QDateTimeEdit::eventFilter(watched, event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        const QString typed = event->text();
        if (typed.size() == 1 && !typed.at(0).isDigit() && WholeSectionSelected()) {
            const int start = lineEdit()->selectionStart();
            if (start > 0 && lineEdit()->text().at(start - 1) == typed.at(0)) {
                event->accept();
                return;
            }
        }
        QDateTimeEdit::keyPressEvent(event);
    }

private:
    bool WholeSectionSelected() const
    {
        const Section section = currentSection();
        return section != NoSection && lineEdit()->hasSelectedText() &&
               lineEdit()->selectedText() == sectionText(section);
    }
};

QDateTimeEdit *MakeEdit(QWidget *parent, const char *name, int x, int y)
{
    auto *edit = new TTypedDateTimeEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    edit->setCalendarPopup(true);
    edit->setGeometry(x, y, 179, 24);
    return edit;
}

} // namespace

TFilterFrm::TFilterFrm(const TLanguage &language, QWidget *parent) : QDialog(parent), FLanguage(language)
{
    setObjectName(QStringLiteral("FilterFrm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(362, 224);
    setWindowTitle(QStringLiteral("Filter..."));

    pnlQuery = new QWidget(this);
    pnlQuery->setObjectName(QStringLiteral("pnlQuery"));
    pnlQuery->setGeometry(0, 0, 362, 224);

    Label1 = new QLabel(pnlQuery);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(40, 5);
    dtp1 = MakeEdit(pnlQuery, "dtp1", 40, 21);
    Label2 = new QLabel(pnlQuery);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(40, 51);
    dtp2 = MakeEdit(pnlQuery, "dtp2", 40, 67);

    btnFilter = new QPushButton(pnlQuery);
    btnFilter->setObjectName(QStringLiteral("btnFilter"));
    btnFilter->setGeometry(40, 151, 75, 25);
    btnFilter->setDefault(true);
    QIcon glyph = DMFrm ? DMFrm->Image(8) : QIcon();
    if (glyph.isNull())
        glyph = QIcon(QCoreApplication::applicationDirPath() + QStringLiteral("/icons/08-query.png"));
    btnFilter->setIcon(glyph);
    btnCancel = new QPushButton(pnlQuery);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(136, 151, 75, 25);
    btnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(btnFilter, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The last day until the caller offers the shown data set's span.
    const double now = NowDateTime();
    SetRange(now - 1, now);
    ApplyLanguageTexts();
}

void TFilterFrm::SetRange(double start, double end)
{
    dtp1->setDateTime(EditValue(start));
    dtp2->setDateTime(EditValue(end));
}

double TFilterFrm::RangeStart() const
{
    return WholeSeconds(dtp1->dateTime());
}

double TFilterFrm::RangeEnd() const
{
    return WholeSeconds(dtp2->dateTime());
}

void TFilterFrm::TextsFor(int langCode, QString &caption, QString &filter, QString &cancel)
{
    enum class TId
    {
        Caption,
        Filter,
        Cancel
    };
    static const TTextRow<TId> rows[] = {
        {TId::Caption, "过滤选项...", "篩選選項...", "Filter..."},
        {TId::Filter, "过滤", "篩選", "Filter"},
        {TId::Cancel, "取消", "取消", "Cancel", ""},
    };
    caption = PickText(rows, TId::Caption, langCode);
    filter = PickText(rows, TId::Filter, langCode);
    cancel = PickText(rows, TId::Cancel, langCode);
    // A language the program has no text for: the platform's own caption of a cancel button.
    if (cancel.isEmpty())
        cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
}

void TFilterFrm::ApplyLanguageTexts()
{
    QString caption, filter, cancel;
    TextsFor(FLanguage.Code, caption, filter, cancel);
    setWindowTitle(caption);
    btnFilter->setText(filter);
    btnCancel->setText(cancel);
    Label1->setText(FLanguage.Texts().lblStartDate);
    Label2->setText(FLanguage.Texts().lblEndDate);
    Label1->adjustSize();
    Label2->adjustSize();
    NameAfter(Label1, dtp1);
    NameAfter(Label2, dtp2);
}

void TFilterFrm::showEvent(QShowEvent *event)
{
    ApplyLanguageTexts();
    // Centred on the desktop, not on the main window.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
}
