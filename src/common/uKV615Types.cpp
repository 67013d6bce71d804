// Date-time and number rules shared by the decoder, the data view, the exports and the codec.
#include "uKV615Types.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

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

int FormatOneDecimalTo(double value, char *out)
{
    if (!std::isfinite(value)) {
        std::strcpy(out, "0.0");
        return 3;
    }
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
    // Digits at or above the tenths place: the first digit stands at 10^exp10.
    const int keep = exp10 + 2;
    // Build the integer number of tenths as decimal text, then round on the next digit.
    char tenths[400];
    int nt = 0;
    bool roundUp = false;
    if (keep <= 0) {
        roundUp = keep == 0 && digits[0] >= '5';
    } else {
        for (int i = 0; i < keep; ++i)
            tenths[nt++] = i < nd ? digits[i] : '0';
        roundUp = keep < nd && digits[keep] >= '5';
    }
    if (nt == 0)
        tenths[nt++] = '0';
    if (roundUp) {
        int i = nt - 1;
        while (i >= 0 && tenths[i] == '9')
            tenths[i--] = '0';
        if (i >= 0) {
            ++tenths[i];
        } else {
            std::memmove(tenths + 1, tenths, size_t(nt));
            tenths[0] = '1';
            ++nt;
        }
    }
    // Strip leading zeros but keep at least two digits (one integer digit and the tenth).
    int start = 0;
    while (start < nt - 2 && tenths[start] == '0')
        ++start;
    int len = nt - start;
    if (len < 2) {
        tenths[nt] = tenths[nt - 1];
        tenths[nt - 1] = '0';
        ++nt;
        len = 2;
    }
    bool isZero = true;
    for (int i = start; i < nt; ++i)
        isZero = isZero && tenths[i] == '0';
    int n = 0;
    if (value < 0 && !isZero)
        out[n++] = '-';
    std::memcpy(out + n, tenths + start, size_t(len - 1));
    n += len - 1;
    out[n++] = '.';
    out[n++] = tenths[nt - 1];
    out[n] = 0;
    return n;
}

QString FormatOneDecimal(double value)
{
    char buf[400];
    const int n = FormatOneDecimalTo(value, buf);
    return QString::fromLatin1(buf, n);
}

QString FormatPrintf61(double value)
{
    return FormatOneDecimal(value).rightJustified(6, QLatin1Char(' '));
}

double RoundViaOneDecimal(double value)
{
    char buf[400];
    FormatOneDecimalTo(value, buf);
    return std::strtod(buf, nullptr);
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
