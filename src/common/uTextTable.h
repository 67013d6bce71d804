// Texts written in code in three variants, one row per text: Simplified Chinese (2052),
// Traditional Chinese (1028) and English, which any other language code also gets.
#pragma once

#include <QString>

#include <cstddef>

template <typename Id> struct TTextRow
{
    Id Key;
    const char *Sc, *Tc, *En;
};

// The text of id in the language; empty when the table has no row for it.
template <typename Id, std::size_t N> QString PickText(const TTextRow<Id> (&rows)[N], Id id, int langCode)
{
    for (const TTextRow<Id> &r : rows) {
        if (r.Key == id)
            return QString::fromUtf8(langCode == 2052 ? r.Sc : langCode == 1028 ? r.Tc : r.En);
    }
    return QString();
}
