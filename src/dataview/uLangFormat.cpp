// Placeholder filling for language texts: a small subset of the classic Format rules that the
// language files rely on, strict about missing or mismatched arguments.
#include "uLangFormat.h"

#include "uKV615Types.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Decimal digits of |value| rounded half away from zero at 10^-decimals, taken from the value's
// 15-significant-digit form. Returns the digits (integer part and decimals, no point).
std::string RoundedDigits(double value, int decimals)
{
    // "%.14e" gives one digit, 14 decimals and a signed exponent, so the 15 significant digits of
    // |value| are copied into digits and the exponent follows the 'e'; the caller adds the sign
    // back.
    char sci[40];
    std::snprintf(sci, sizeof sci, "%.14e", std::fabs(value));
    char digits[16];
    int nd = 0;
    const char *s = sci;
    for (; *s && *s != 'e'; ++s) {
        if (*s >= '0' && *s <= '9')
            digits[nd++] = *s;
    }
    // s stops at the 'e', and atoi reads the signed exponent after it: 12.345 prints with exponent
    // +01, so exp10 is 1.
    const int exp10 = std::atoi(s + 1);
    // The first digit stands at 10^exp10; keep the digits down to 10^-decimals. One spare
    // position in front takes a carry.
    const int keep = exp10 + 1 + decimals;
    // buf[0] is the spare carry digit. The kept digits follow it, padded with '0' past the 15
    // significant ones.
    char buf[400];
    int len = 1;
    buf[0] = '0';
    bool roundUp = false;
    // With keep <= 0 no digit reaches 10^-decimals. Only at keep 0 can the first digit round up to
    // one unit of the last decimal: 0.006 at 2 decimals has exp10 -3, so keep is 0 and '6' rounds
    // up.
    if (keep <= 0) {
        roundUp = keep == 0 && digits[0] >= '5';
    } else {
        for (int i = 0; i < keep; ++i)
            buf[len++] = i < nd ? digits[i] : '0';
        roundUp = keep < nd && digits[keep] >= '5';
    }
    // Take 9.996 at 2 decimals: buf is "0999" and digits[3] is '6', so the nines turn to zeros and
    // the spare digit becomes 1, giving "1000".
    if (roundUp) {
        int i = len - 1;
        // When only the spare digit exists, a '0' is added at 10^-decimals to take the unit, so
        // 0.006 at 2 decimals yields "01".
        if (i == 0)
            buf[len++] = '0', i = 1;
        while (buf[i] == '9')
            buf[i--] = '0';
        ++buf[i];
    }
    std::string out(buf, size_t(len));
    // At least one integer digit in front of the decimals.
    if (int(out.size()) < decimals + 1)
        out = std::string(size_t(decimals + 1) - out.size(), '0') + out;
    // Leading zeros are dropped down to decimals + 1 digits: 12.345 at 2 decimals gives "01235",
    // which becomes "1235", while "001" stays as it is.
    size_t start = 0;
    while (int(out.size() - start) > decimals + 1 && out[start] == '0')
        ++start;
    return out.substr(start);
}

QString FixedText(double value, int decimals, bool thousands)
{
    // NaN and infinities print as zero.
    if (!std::isfinite(value))
        value = 0;
    const std::string digits = RoundedDigits(value, decimals);
    // A value that rounds to all zeros gets no minus sign, so -0.004 at 2 decimals prints "0.00".
    const bool isZero = digits.find_first_not_of('0') == std::string::npos;
    const size_t intLen = digits.size() - size_t(decimals);
    QString out;
    if (value < 0 && !isZero)
        out += QLatin1Char('-');
    for (size_t i = 0; i < intLen; ++i) {
        // A comma goes before each digit that has a multiple of 3 digits to its right, so
        // "1234567" becomes "1,234,567".
        if (thousands && i > 0 && (intLen - i) % 3 == 0)
            out += QLatin1Char(',');
        out += QLatin1Char(digits[i]);
    }
    if (decimals > 0) {
        out += QLatin1Char('.');
        out += QLatin1String(digits.data() + intLen, qsizetype(decimals));
    }
    return out;
}

} // namespace

QString FormatFixedDecimals(double value, int decimals)
{
    // Decimals are clamped to 0..18, so -3 prints a whole number.
    return FixedText(value, qBound(0, decimals, 18), false);
}

// A spec is % [index:] [-] [width] [.precision] type, where type is d, u, x, f, n or s in either
// case, and "%%" prints a percent sign. An unknown type, an argument of the wrong kind or running
// out of arguments returns an empty string with *ok false. Arguments left unused are not an error.
QString FormatLangText(const QString &text, std::initializer_list<TFormatArg> args, bool *ok)
{
    const std::vector<TFormatArg> argv(args);
    auto fail = [ok]() {
        if (ok)
            *ok = false;
        return QString();
    };
    QString out;
    out.reserve(text.size() + 16);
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
                // "*" uses up the next argument, which must be an Int.
                value = int(argv[next++].toInt());
                return true;
            }
            if (i < n && text.at(i).isDigit()) {
                value = 0;
                while (i < n && text.at(i).isDigit()) {
                    // Capped at 2^20 so that a long run of digits cannot overflow int.
                    value = qMin(value * 10 + text.at(i).digitValue(), 1 << 20);
                    ++i;
                }
            }
            return true;
        };
        int first = -1;
        if (!readNumber(first))
            return fail();
        // A number followed by ':' is an argument index. It moves the argument cursor, and later
        // specs continue from there, so "%0:s %0:s" prints the first argument twice.
        if (first >= 0 && i < n && text.at(i) == QLatin1Char(':')) {
            next = size_t(first);
            ++i;
            first = -1;
        }
        bool left = false;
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
            // A '.' with no digits after it means precision 0.
            if (precision < 0)
                precision = 0;
        }
        if (i >= n || next >= argv.size())
            return fail();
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
                piece = QString::number(negative ? -(uint64_t(v)) : uint64_t(v));
            } else {
                // Negative values read as their unsigned two's complement, 32 bits when they fit.
                const uint64_t u = narrow ? uint64_t(uint32_t(int32_t(v))) : uint64_t(v);
                piece = type == 'u' ? QString::number(u) : QString::number(u, 16).toUpper();
            }
            // Precision pads the digits with zeros before the sign is added, so -5 with "%.3d"
            // gives "-005".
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
                piece = FixedText(arg.toFloat(), precision < 0 ? 2 : qMin(precision, 18), type == 'n');
            break;
        case 's':
            if (arg.kind() != TFormatArg::Text)
                return fail();
            // For strings, precision cuts the text to that many characters.
            piece = precision >= 0 ? arg.toText().left(precision) : arg.toText();
            break;
        default:
            return fail();
        }
        // Width only pads, never truncates: "%3d" with 12345 prints all five digits.
        if (width > piece.size())
            piece = left ? piece.leftJustified(width, QLatin1Char(' ')) : piece.rightJustified(width, QLatin1Char(' '));
        out += piece;
    }
    if (ok)
        *ok = true;
    return out;
}
