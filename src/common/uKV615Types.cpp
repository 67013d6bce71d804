// Date-time and number rules shared by the decoder, the data view, the exports and the codec.
#include "uKV615Types.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Julian day of 1899-12-30, the zero of the date-time form.
constexpr qint64 DateDeltaJulian = 2415019;
constexpr qint64 MSecsPerDay = 86400000;

} // namespace

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec, double &out)
{
    out = 0;
    const QDate date(year, month, day);
    if (!date.isValid() || year < 1 || year > 9999)
        return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    const double days = double(date.toJulianDay() - DateDeltaJulian);
    const double time = double(hour * 3600000 + minute * 60000 + second * 1000 + msec) / double(MSecsPerDay);
    // Before the zero date the fraction counts backwards from the (negative) day, as the platform does.
    out = days >= 0 ? days + time : days - time;
    return true;
}

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    double v = 0;
    TryEncodeDateTime(year, month, day, hour, minute, second, msec, v);
    return v;
}

TDateTimeParts DecodeDateTime(double value)
{
    TDateTimeParts p;
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return p;
    // Round to milliseconds first, then split: a time of 23:59:59.9996 becomes the next day.
    const qint64 ms = qint64(std::llround(value * double(MSecsPerDay)));
    qint64 days = ms / MSecsPerDay;
    qint64 rest = ms % MSecsPerDay;
    if (rest < 0)
        rest = -rest;
    const QDate date = QDate::fromJulianDay(days + DateDeltaJulian);
    p.Year = date.year();
    p.Month = date.month();
    p.Day = date.day();
    p.Hour = int(rest / 3600000);
    p.Minute = int(rest / 60000 % 60);
    p.Second = int(rest / 1000 % 60);
    p.MSec = int(rest % 1000);
    return p;
}

double QDateTimeToDateTime(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

QDateTime DateTimeToQDateTime(double value)
{
    const TDateTimeParts p = DecodeDateTime(value);
    return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second, p.MSec));
}

double NowDateTime()
{
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

void AppendDateTimeText(double value, char *out19)
{
    const TDateTimeParts p = DecodeDateTime(value);
    auto put = [](char *at, int v, int width) {
        for (int i = width - 1; i >= 0; --i, v /= 10)
            at[i] = char('0' + v % 10);
    };
    put(out19, p.Year % 10000, 4);
    out19[4] = '-';
    put(out19 + 5, p.Month, 2);
    out19[7] = '-';
    put(out19 + 8, p.Day, 2);
    out19[10] = ' ';
    put(out19 + 11, p.Hour, 2);
    out19[13] = ':';
    put(out19 + 14, p.Minute, 2);
    out19[16] = ':';
    put(out19 + 17, p.Second, 2);
    out19[19] = 0;
}

QString FormatDateTimeText(double value)
{
    char buf[24];
    AppendDateTimeText(value, buf);
    return QString::fromLatin1(buf, 19);
}

int FormatDecimalsTo(double value, int decimals, char *out)
{
    decimals = std::clamp(decimals, 0, MaxFixedDecimals);
    if (!std::isfinite(value))
        value = 0;
    // 15 significant digits, as the platform's float-to-text conversion produces them.
    char sci[40];
    std::snprintf(sci, sizeof sci, "%.14e", std::fabs(value));
    char digits[16];
    int nd = 0;
    const char *s = sci;
    for (; *s && *s != 'e'; ++s) {
        if (*s >= '0' && *s <= '9')
            digits[nd++] = *s;
    }
    const int exp10 = std::atoi(s + 1);
    // The integer number of units of 10^-decimals as decimal text, rounded on the next digit. The
    // first digit stands at 10^exp10; a spare 0 in front takes a carry.
    const int keep = exp10 + 1 + decimals;
    char units[FixedTextCapacity];
    int nu = 0;
    units[nu++] = '0';
    bool roundUp = false;
    if (keep <= 0) {
        roundUp = keep == 0 && digits[0] >= '5';
    } else {
        for (int i = 0; i < keep; ++i)
            units[nu++] = i < nd ? digits[i] : '0';
        roundUp = keep < nd && digits[keep] >= '5';
    }
    if (roundUp) {
        int i = nu - 1;
        while (units[i] == '9')
            units[i--] = '0';
        ++units[i];
    }
    // Strip leading zeros but keep one integer digit in front of the decimals, padding if short.
    int start = 0;
    while (nu - start > decimals + 1 && units[start] == '0')
        ++start;
    bool isZero = true;
    for (int i = start; i < nu; ++i)
        isZero = isZero && units[i] == '0';
    const int pad = std::max(0, decimals + 1 - (nu - start));
    const int total = pad + nu - start;
    const int intLen = total - decimals;
    int n = 0;
    if (value < 0 && !isZero)
        out[n++] = '-';
    for (int k = 0; k < total; ++k) {
        if (k == intLen)
            out[n++] = '.';
        out[n++] = k < pad ? '0' : units[start + k - pad];
    }
    out[n] = 0;
    return n;
}

namespace {

// Whole tenths of |value| from rounding the binary value, when that gives the same as the decimal
// rule. Below 1e8 the 15-digit decimal form lies within 5e-7 tenths of value x 10, so only values
// whose tenths fraction is that close to a half need the digit-by-digit rule; they, larger values
// and non-finite ones return false.
inline bool QuickTenths(double value, uint32_t &tenths)
{
    const double a = std::fabs(value);
    if (!(a < 1e8)) // also true for NaN
        return false;
    const double t = a * 10.0;
    const uint32_t whole = uint32_t(t); // t < 1e9: fits, and truncation is floor here
    const double frac = t - double(whole);
    if (!(std::fabs(frac - 0.5) > 1e-6))
        return false;
    tenths = whole + (frac > 0.5 ? 1 : 0);
    return true;
}

} // namespace

int FormatOneDecimalTo(double value, char *out)
{
    uint32_t tenths = 0;
    if (!QuickTenths(value, tenths))
        return FormatDecimalsTo(value, 1, out);
    char tmp[16];
    int n = 0;
    tmp[n++] = char('0' + tenths % 10);
    tmp[n++] = '.';
    const bool isZero = tenths == 0;
    tenths /= 10;
    do {
        tmp[n++] = char('0' + tenths % 10);
        tenths /= 10;
    } while (tenths > 0);
    int len = 0;
    if (value < 0 && !isZero)
        out[len++] = '-';
    while (n > 0)
        out[len++] = tmp[--n];
    out[len] = 0;
    return len;
}

QString FormatOneDecimal(double value)
{
    char buf[FixedTextCapacity];
    const int n = FormatOneDecimalTo(value, buf);
    return QString::fromLatin1(buf, n);
}

QString FormatPrintf61(double value)
{
    return FormatOneDecimal(value).rightJustified(6, QLatin1Char(' '));
}

double RoundViaOneDecimal(double value)
{
    uint32_t tenths = 0;
    if (!QuickTenths(value, tenths)) {
        char buf[FixedTextCapacity];
        FormatDecimalsTo(value, 1, buf);
        return std::strtod(buf, nullptr);
    }
    // tenths is a whole number below 1e9, so tenths / 10.0 is the correctly rounded double of the
    // text "tenths/10", the very bits reading the text back gives.
    if (tenths == 0)
        return 0.0; // "0.0" carries no sign
    const double v = double(tenths) / 10;
    return value < 0 ? -v : v;
}

double TextToFloatOrZero(const QString &text, bool *ok)
{
    bool good = false;
    const double v = text.trimmed().toDouble(&good);
    if (ok)
        *ok = good && std::isfinite(v);
    return good && std::isfinite(v) ? v : 0.0;
}

int TextToIntOrDefault(const QString &text, int def, bool *ok)
{
    bool good = false;
    const int v = text.trimmed().toInt(&good, 10);
    if (ok)
        *ok = good;
    return good ? v : def;
}
