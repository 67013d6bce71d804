// Placeholder filling for language texts: a small subset of the classic Format rules that the
// language files rely on, strict about missing or mismatched arguments.
#include "uLangFormat.h"

#include "uKV615Types.h"

#include <vector>

namespace {

// The fixed-decimal text of the shared rounding rule, with a comma between each group of three
// integer digits when asked.
QString FixedText(double value, int decimals, bool thousands)
{
    // FormatDecimalsTo writes at most FixedTextCapacity bytes, so this stack buffer holds any
    // result.
    char buf[FixedTextCapacity];
    const int n = FormatDecimalsTo(value, decimals, buf);
    if (!thousands)
        return QString::fromLatin1(buf, n);
    // A leading minus is kept out of the grouping. A zero result carries no sign, so "-0" is never
    // grouped.
    const int sign = buf[0] == '-' ? 1 : 0;
    int intEnd = sign;
    // intEnd stops at the point, or at the end of the text when decimals is 0 and there is no
    // point.
    while (intEnd < n && buf[intEnd] != '.')
        ++intEnd;
    const int intLen = intEnd - sign;
    QString out;
    // Reserves one extra character per three integer digits, the most commas the loop can add.
    out.reserve(n + intLen / 3);
    out += QLatin1String(buf, sign);
    for (int i = 0; i < intLen; ++i) {
        // A comma goes before digit i when the digits still to come (intLen - i) are a multiple of
        // three. For "-1234567.89", intLen is 7, so commas go before i=1 and i=4: "-1,234,567.89".
        if (i > 0 && (intLen - i) % 3 == 0)
            out += QLatin1Char(',');
        out += QLatin1Char(buf[sign + i]);
    }
    // The point and decimals are copied unchanged after the grouped digits.
    out += QLatin1String(buf + intEnd, n - intEnd);
    return out;
}

} // namespace

QString FormatFixedDecimals(double value, int decimals)
{
    return FixedText(value, decimals, false);
}

QString FormatLangText(const QString &text, std::initializer_list<TFormatArg> args, bool *ok)
{
    // The arguments are copied into a vector because an index placeholder can move the cursor back
    // to any argument.
    const std::vector<TFormatArg> argv(args);
    // Every failure returns an empty string, never a partly filled text, and sets *ok false.
    auto fail = [ok]() {
        if (ok)
            *ok = false;
        return QString();
    };
    QString out;
    out.reserve(text.size() + 16);
    // Index of the argument the next placeholder takes. It only grows, except where "n:" resets
    // it.
    size_t next = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        ++i;
        // "%%" writes one percent sign and uses no argument.
        if (i < n && text.at(i) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // Reads a decimal number or "*" (taken from the arguments); -1 when neither is there.
        auto readNumber = [&](int &value) -> bool {
            value = -1;
            if (i < n && text.at(i) == QLatin1Char('*')) {
                ++i;
                if (next >= argv.size() || argv[next].kind() != TFormatArg::Int)
                    return false;
                value = int(argv[next++].toInt());
                return true;
            }
            if (i < n && text.at(i).isDigit()) {
                value = 0;
                while (i < n && text.at(i).isDigit()) {
                    // Long digit runs are clamped at 1 << 20, so the int cannot overflow.
                    value = qMin(value * 10 + text.at(i).digitValue(), 1 << 20);
                    ++i;
                }
            }
            return true;
        };
        int first = -1;
        if (!readNumber(first))
            return fail();
        // A number followed by ':' is a zero-based argument index, not a width. "%1:s" takes the
        // second argument, and later placeholders continue from the third.
        if (first >= 0 && i < n && text.at(i) == QLatin1Char(':')) {
            next = size_t(first);
            ++i;
            first = -1;
        }
        bool left = false;
        // A '-' is only seen before the width: "%-8s" is left-aligned, but "%8-s" fails on the
        // unknown type '-'.
        if (first < 0 && i < n && text.at(i) == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = first;
        if (width < 0 && !readNumber(width))
            return fail();
        int precision = -1;
        if (i < n && text.at(i) == QLatin1Char('.')) {
            ++i;
            if (!readNumber(precision))
                return fail();
            // A point without digits means no decimals, so "%.f" of 2.5 gives "3".
            if (precision < 0)
                precision = 0;
        }
        // Fails when the text ends inside a placeholder, or no argument is left at the cursor
        // (including an index past the last argument).
        if (i >= n || next >= argv.size())
            return fail();
        // The type letter is case-insensitive: "%D" works like "%d".
        const char type = char(text.at(i).toLower().toLatin1());
        ++i;
        const TFormatArg &arg = argv[next++];
        QString piece;
        switch (type) {
        case 'd':
        case 'u':
        case 'x': {
            if (arg.kind() != TFormatArg::Int)
                return fail();
            int64_t v = arg.toInt();
            const bool narrow = v >= INT32_MIN && v <= INT32_MAX;
            bool negative = false;
            if (type == 'd') {
                negative = v < 0;
                // The magnitude is taken as unsigned, so the most negative 64-bit value negates
                // without overflow.
                piece = QString::number(negative ? -(uint64_t(v)) : uint64_t(v));
            } else {
                // Negative values read as their unsigned two's complement, 32 bits when they fit.
                const uint64_t u = narrow ? uint64_t(uint32_t(int32_t(v))) : uint64_t(v);
                piece = type == 'u' ? QString::number(u) : QString::number(u, 16).toUpper();
            }
            // Precision pads integers with zeros before the sign is added: "%.3d" of -5 gives
            // "-005".
            if (precision > piece.size())
                piece = piece.rightJustified(precision, QLatin1Char('0'));
            if (negative)
                piece.prepend(QLatin1Char('-'));
            break;
        }
        case 'f':
        case 'n':
            if (arg.kind() != TFormatArg::Float)
                return fail();
            if (type == 'f' && precision == 1)
                piece = FormatOneDecimal(arg.toFloat()); // the one-decimal rule shared with "#0.0"
            else
                piece = FixedText(arg.toFloat(), precision < 0 ? 2 : qMin(precision, MaxFixedDecimals), type == 'n');
            break;
        case 's':
            if (arg.kind() != TFormatArg::Text)
                return fail();
            // For texts, precision keeps at most that many characters.
            piece = precision >= 0 ? arg.toText().left(precision) : arg.toText();
            break;
        default:
            return fail();
        }
        // Width pads with spaces, on the right when '-' was given. A piece already as wide or
        // wider is left whole.
        if (width > piece.size())
            piece = left ? piece.leftJustified(width, QLatin1Char(' ')) : piece.rightJustified(width, QLatin1Char(' '));
        out += piece;
    }
    if (ok)
        *ok = true;
    return out;
}
