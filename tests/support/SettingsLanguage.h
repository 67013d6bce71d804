// The language the tests' settings name, handed to the windows a test makes the way the main
// window hands its own: the settings' code and the process's language table.
#pragma once

#include "uLangIniObj.h"
#include "uPubShareInfo.h"

inline TLanguage SettingsLanguage()
{
    return {PubShareInfo->LangCode, LangIniObj};
}
