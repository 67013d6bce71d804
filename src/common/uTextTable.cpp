// The counted words of the texts written in code.
#include "uTextTable.h"

#include <QList>
#include <QRegularExpression>

QString CountedText(const QString &text, std::initializer_list<qint64> counts)
{
    const QList<qint64> n(counts);
    // Only one digit follows the brace, so only counts 1 to 9 can choose a form, and neither form
    // may hold |, { or }.
    static const QRegularExpression word(QStringLiteral("\\{(\\d):([^|{}]*)\\|([^|{}]*)\\}"));
    QString out;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype k = m.captured(1).toInt();
        out += text.mid(at, m.capturedStart() - at);
        // A k of 0 or beyond the counts takes the second form: with counts {1}, "{2:day|days}"
        // gives "days".
        const bool one = k >= 1 && k <= n.size() && n.at(k - 1) == 1;
        out += m.captured(one ? 2 : 3);
        at = m.capturedEnd();
    }
    out += text.mid(at);
    for (qint64 count : n)
        out = out.arg(count);
    return out;
}
