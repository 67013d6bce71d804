// One rule for a name from outside as part of a file name.
#include "uFileNamePart.h"

namespace {

bool Unsafe(char32_t c)
{
    switch (c) {
    case '/':
    case '\\':
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
        return true;
    default:
        return c < 0x20 || (c >= 0x7F && c <= 0x9F);
    }
}

// Step 1 over code points: a surrogate pair is one character, a lone surrogate none.
QString ReplaceUnsafe(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            out += c;
            out += name.at(++i);
        } else if (c.isSurrogate() || Unsafe(c.unicode())) {
            out += QLatin1Char('_');
        } else {
            out += c;
        }
    }
    return out;
}

// The length of the device name the text starts with, or 0. Windows opens the device for the
// name followed by nothing, by blanks or by an extension.
qsizetype ReservedLength(const QString &text)
{
    qsizetype end = text.indexOf(QLatin1Char('.'));
    if (end < 0)
        end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    const QString base = text.left(end).toUpper();
    for (const char *device : {"CON", "PRN", "AUX", "NUL"}) {
        if (base == QLatin1String(device))
            return end;
    }
    if (end == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))) {
        const QChar digit = base.at(3);
        // ¹ ² ³: Windows counts the superscript digits of its code pages as digits here.
        if ((digit >= QLatin1Char('0') && digit <= QLatin1Char('9')) || digit == QChar(0x00B9) ||
            digit == QChar(0x00B2) || digit == QChar(0x00B3))
            return end;
    }
    return 0;
}

// The longest start of text of at most maxBytes bytes of UTF-8, ending between characters.
QString CutToBytes(const QString &text, int maxBytes)
{
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char16_t u = text.at(i).unicode();
        const int size = pair ? 4 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

} // namespace

QString FileNamePart(const QString &name)
{
    QString part = ReplaceUnsafe(name);
    for (qsizetype i = 0; i < part.size() && (part.at(i) == QLatin1Char('.') || part.at(i) == QLatin1Char('-')); ++i)
        part[i] = QLatin1Char('_');
    if (const qsizetype device = ReservedLength(part))
        part.insert(device, QLatin1Char('_'));
    part = CutToBytes(part, FileNamePartBytes);
    for (qsizetype i = part.size() - 1; i >= 0 && (part.at(i) == QLatin1Char('.') || part.at(i) == QLatin1Char(' '));
         --i)
        part[i] = QLatin1Char('_');
    return part.isEmpty() ? QStringLiteral("unknown") : part;
}
