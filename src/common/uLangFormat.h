// Filling the placeholders of language texts ("%s", "%d", "%6.1f") the way the texts were written
// for: in order, one argument each, and a text without placeholders stays as it is.
#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>

// One argument of FormatLangText: an integer, a floating-point number or a text.
class TFormatArg
{
public:
    enum Kind
    {
        Int,
        Float,
        Text
    };

    TFormatArg(int v) : FKind(Int), FInt(v) {}
    TFormatArg(long v) : FKind(Int), FInt(v) {}
    TFormatArg(long long v) : FKind(Int), FInt(v) {}
    TFormatArg(unsigned v) : FKind(Int), FInt(v) {}
    TFormatArg(double v) : FKind(Float), FFloat(v) {}
    TFormatArg(const QString &v) : FKind(Text), FText(v) {}
    TFormatArg(const char *v) : FKind(Text), FText(QString::fromUtf8(v)) {}

    Kind kind() const { return FKind; }
    int64_t toInt() const { return FInt; }
    double toFloat() const { return FFloat; }
    const QString &toText() const { return FText; }

private:
    Kind FKind;
    int64_t FInt = 0;
    double FFloat = 0;
    QString FText;
};

// Fills "%" [index ":"] ["-"] [width] ["." precision] type placeholders, type one of d, u, x
// (integers), f, n (numbers; n with thousands separators) and s (texts); "%%" is a percent sign.
// A placeholder takes the next argument (or the one its index names); surplus arguments are
// ignored. Numbers round their 15-significant-digit decimal form half away from zero, so
// "%6.1f" of 23.45 is "  23.5". A placeholder without an argument, an argument of the wrong kind
// or an unknown type makes the whole text invalid: the result is empty and *ok false, so callers
// can fall back as a failed format would.
QString FormatLangText(const QString &text, std::initializer_list<TFormatArg> args, bool *ok = nullptr);

// A number with exactly `decimals` decimals (0..18) under the same rounding rule.
QString FormatFixedDecimals(double value, int decimals);
