// The small masked input dialog that asks for the service access code before offsets are written.
#pragma once

#include <QChar>
#include <QString>

#include <functional>

// Builds a modal dialog with the caption, a prompt line, one masked field holding initial and
// OK / Cancel in the language of langCode. OK: value := the field's text, true. Cancel, Esc or
// the close box: value stays initial, false. The layout follows the average character size of
// the dialog font.
bool PasswordQuery(const QString &caption, const QString &prompt, const QString &initial, QString &value,
                   QChar passwordChar, int langCode);

// The prompt's texts in a language (2052, 1028, any other code English): the line asking for the
// code ("请输入密码") and the two buttons.
QString AccessCodePromptText(int langCode);
QString PromptOkText(int langCode);
QString PromptCancelText(int langCode);

// The service access code guarding every offset write to the logger: asks with the caption, the
// prompt in the language of langCode (the asking window's) and "*" as mask. An empty entry (also
// after Cancel) is no entry and returns false silently; a wrong one (letter case does not count)
// shows WrongAccessCodeText in that language and returns false.
bool AskAccessCode(const QString &caption, int langCode);
// The message for a wrong access code by language code: "密码错误！", "密碼錯誤！", or English for
// other codes.
QString WrongAccessCodeText(int langCode);

// Tests replace the dialog with a function that answers at once (value in, value out; true for
// OK), so no nested event loop is needed. Pass an empty function to restore the real dialog.
using TPasswordPresenter =
    std::function<bool(const QString &caption, const QString &prompt, QString &value, QChar passwordChar)>;
void SetPasswordPresenter(TPasswordPresenter presenter);
