// The link's texts from the language table, shared by its two source files.
#pragma once

#include "uLangFormat.h"
#include "uLangIniObj.h"

#include <QString>

// A text of the language table; empty before the table is loaded.
inline QString LinkLangText(QString TLangIniObj::*member)
{
    return LangIniObj ? LangIniObj->*member : QString();
}

// A language text with its placeholder filled; a text that cannot be filled is shown as it is.
inline QString LinkFilledText(QString TLangIniObj::*member, const TFormatArg &arg)
{
    const QString text = LinkLangText(member);
    bool ok = false;
    const QString filled = FormatLangText(text, {arg}, &ok);
    return ok ? filled : text;
}
