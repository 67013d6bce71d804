// Qt's own texts (file, print and preview dialogs, standard buttons) in the language of LangCode:
// the catalogue Qt ships for that language is installed for the whole program.
#pragma once

#include <QString>

// 2052, 1028 or 1033 for a locale name such as zh_TW.UTF-8, zh-Hant or en_GB; 0 for a language
// the program has no texts for.
int LangCodeOfLocale(const QString &locale);

// The catalogue base name for a language code ("qtbase_zh_CN" for 2052, "qtbase_zh_TW" for 1028);
// empty where Qt's own English texts serve (1033 and any other code).
QString QtCatalogName(int langCode);

// Replaces the catalogue installed by an earlier call with the one of `langCode`, looked up in
// `folder` (empty: the folder Qt was installed with), and makes the language's locale the default
// so that calendars and dates follow it too. A missing or unreadable catalogue is no error: Qt's
// English texts stay. Returns whether a catalogue was installed.
bool InstallQtCatalog(int langCode, const QString &folder = QString());
