// Finds English left in a Chinese text: every Latin-script word except the names, units and codes
// that Chinese texts of this program use as they are.
#pragma once

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

inline QStringList LatinWords(const QString &text)
{
    static const QSet<QString> kept = {
        // product and program names
        QStringLiteral("R7052"), QStringLiteral("KV615"), QStringLiteral("KV617"), QStringLiteral("Analyzer"),
        QStringLiteral("KV615ABC"), QStringLiteral("Office"), QStringLiteral("XP"),
        // units and channel codes
        QStringLiteral("RH"), QStringLiteral("DP"), QStringLiteral("Dp"), QStringLiteral("hPa"),
        // the time scale the archive's download times are in, as Chinese texts name it too
        QStringLiteral("UTC"),
        // file types, keys and interfaces
        QStringLiteral("BMP"), QStringLiteral("PDF"), QStringLiteral("CSV"), QStringLiteral("TXT"),
        QStringLiteral("txt"), QStringLiteral("csv"), QStringLiteral("bmp"), QStringLiteral("log"),
        QStringLiteral("USB"), QStringLiteral("F1")};
    // Placeholders ("%s", "%6.1f") and file patterns are no words.
    static const QRegularExpression placeholder(QStringLiteral("%[-+ #0]*\\d*(?:\\.\\d+)?[sdfxXuc]"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z][A-Za-z0-9]*"));
    QString t = text;
    t.remove(placeholder);
    QStringList found;
    for (const QRegularExpressionMatch &m : word.globalMatch(t)) {
        const QString w = m.captured();
        // Single letters are menu accelerators ("(&F)") and unit letters.
        if (w.size() > 1 && !kept.contains(w))
            found << w;
    }
    return found;
}
