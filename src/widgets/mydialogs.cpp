// The access-code prompt, built in code each time and laid out from its font's character size.
#include "mydialogs.h"

#include "uMessageHint.h"
#include "uTextTable.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>

#include <cmath>

namespace {

TPasswordPresenter &Presenter()
{
    static TPasswordPresenter presenter;
    return presenter;
}

// QLineEdit draws its mask with the style's password character; this style supplies the caller's.
class TPasswordCharStyle : public QProxyStyle
{
public:
    explicit TPasswordCharStyle(QChar passwordChar) : m_char(passwordChar) {}

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return m_char.unicode();
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0; // never show a typed character, not even for a moment
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar m_char;
};

int Round(double v)
{
    return int(std::lround(v));
}

enum class TPromptText
{
    Prompt,
    Ok,
    Cancel,
    WrongCode
};

QString PromptText(TPromptText id, int langCode)
{
    static const TTextRow<TPromptText> rows[] = {
        {TPromptText::Prompt, "请输入密码", "請輸入密碼", "Enter the access code"},
        {TPromptText::Ok, "确定", "確定", "OK"},
        {TPromptText::Cancel, "取消", "取消", "Cancel"},
        {TPromptText::WrongCode, "密码错误！", "密碼錯誤！", "Wrong access code."},
    };
    return PickText(rows, id, langCode);
}

} // namespace

QString AccessCodePromptText(int langCode)
{
    return PromptText(TPromptText::Prompt, langCode);
}

// Written here rather than taken from Qt's catalogue, which a machine may lack: the prompt would
// then mix a Chinese line with English buttons.
QString PromptOkText(int langCode)
{
    return PromptText(TPromptText::Ok, langCode);
}

QString PromptCancelText(int langCode)
{
    return PromptText(TPromptText::Cancel, langCode);
}

void SetPasswordPresenter(TPasswordPresenter presenter)
{
    Presenter() = std::move(presenter);
}

bool PasswordQuery(const QString &caption, const QString &prompt, const QString &initial, QString &value,
                   QChar passwordChar, int langCode)
{
    value = initial;
    if (Presenter()) {
        QString entry = initial;
        if (!Presenter()(caption, prompt, entry, passwordChar))
            return false;
        value = entry;
        return true;
    }

    // Declared before the dialog so it outlives the field that draws with it.
    TPasswordCharStyle style(passwordChar);
    QDialog form;
    form.setWindowTitle(caption);
    form.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);

    // Average character size: the 52 letters measured once, width divided by 52.
    const QFontMetrics fm(form.font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int w = fm.horizontalAdvance(letters) / 52;
    const int h = fm.height();
    auto qw = [w](int n) { return Round(n * w / 4.0); };
    auto eh = [h](int n) { return Round(n * h / 8.0); };

    auto *label = new QLabel(prompt, &form);
    label->setWordWrap(true);
    label->setFixedWidth(qw(164));
    label->setFixedHeight(label->heightForWidth(qw(164)) > 0 ? label->heightForWidth(qw(164))
                                                             : label->sizeHint().height());
    label->move(qw(8), eh(8));

    auto *edit = new QLineEdit(&form);
    edit->setObjectName(QStringLiteral("Edit"));
    edit->setStyle(&style);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(255);
    edit->setText(initial);
    edit->selectAll();
    edit->setGeometry(label->x(), label->geometry().bottom() + 1 + 5, qw(164), edit->sizeHint().height());
    // The prompt names the field for screen readers.
    label->setBuddy(edit);
    edit->setAccessibleName(prompt);

    const int buttonTop = edit->geometry().bottom() + 1 + 15;
    auto *ok = new QPushButton(PromptOkText(langCode), &form);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    ok->setGeometry(qw(38), buttonTop, qw(50), eh(14));
    auto *cancel = new QPushButton(PromptCancelText(langCode), &form);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setGeometry(qw(92), buttonTop, qw(50), eh(14));
    QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
    // Esc and the close box reject the dialog as well.
    QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);

    form.setFixedSize(qw(180), ok->geometry().bottom() + 1 + 13);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - form.rect().center());
    edit->setFocus();

    if (form.exec() != QDialog::Accepted)
        return false;
    value = edit->text();
    return true;
}

QString WrongAccessCodeText(int langCode)
{
    return PromptText(TPromptText::WrongCode, langCode);
}

bool AskAccessCode(const QString &caption, int langCode)
{
    static const QString accessCode = QStringLiteral("zelk");
    QString entry;
    PasswordQuery(caption, AccessCodePromptText(langCode), QString(), entry, QLatin1Char('*'), langCode);
    if (entry.isEmpty())
        return false;
    if (entry.compare(accessCode, Qt::CaseInsensitive) != 0) {
        ::ShowMessageHint(WrongAccessCodeText(langCode), false);
        return false;
    }
    return true;
}
