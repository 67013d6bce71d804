// Texts written in code in three variants, one row per text: Simplified Chinese (2052),
// Traditional Chinese (1028) and English (1033). A code without a language of its own gets the
// row's Other text when the row has one, else the English one.
#pragma once

#include <QString>

#include <cstddef>
#include <initializer_list>

// Whether the program has texts of its own in the language: Simplified Chinese (2052), Traditional
// Chinese (1028) or English (1033).
inline bool HasOwnTexts(int langCode)
{
    return langCode == 2052 || langCode == 1028 || langCode == 1033;
}

template <typename Id> struct TTextRow
{
    Id Key;
    const char *Sc, *Tc, *En;
    // For codes other than the three; null: the English text. "" gives an empty text, for the
    // captions that stay blank in a language the program does not have.
    const char *Other = nullptr;
};

// The text of id in the language; empty when the table has no row for it.
template <typename Id, std::size_t N> QString PickText(const TTextRow<Id> (&rows)[N], Id id, int langCode)
{
    for (const TTextRow<Id> &r : rows) {
        if (r.Key != id)
            continue;
        const char *text = !HasOwnTexts(langCode) ? r.Other : langCode == 2052 ? r.Sc : langCode == 1028 ? r.Tc : r.En;
        if (!text)
            text = r.En;
        return *text ? QString::fromUtf8(text) : QString();
    }
    return QString();
}

// The counts of a text filled in: %1 … %N get the counts in order, and each counted word
// "{k:one|many}" becomes its first form when the count of %k is 1, its second otherwise ("%1
// {1:entry|entries}" reads "1 entry", "2 entries"). Places after %N stay for arg(). Only English
// texts carry such words: a Chinese noun has one form for every count.
QString CountedText(const QString &text, std::initializer_list<qint64> counts);
