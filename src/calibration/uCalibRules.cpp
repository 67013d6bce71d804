// Offset rounding and verdicts of the fast calibration, and the reading of KV617 reference lines.
#include "uCalibRules.h"

#include "uDataRules.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>

double RoundOneDecimal(double v)
{
    // Zero, including -0.0, returns +0; a NaN or an infinity returns unchanged.
    if (v == 0 || !std::isfinite(v))
        return v == 0 ? 0.0 : v;
    // The value in hundredths, sign aside; digits below the hundredth are cut by trunc. Trace for
    // 1.249: a = 124.9, n = 124.
    const double a = std::fabs(v) * 100;
    double n = std::trunc(a);
    // a just below an integer (all fraction bits set) is that integer: 2.05 x 100 is
    // 204.99999999999997, the largest double below 205.
    const double up = std::nextafter(a, INFINITY);
    // Only a value that is not already whole is moved up, and only when the next double is an
    // integer.
    if (a != n && up == std::trunc(up))
        n = up;
    const double d = std::fmod(n, 10.0);
    // Rounds on the last digit of n: 125 gives 130 (1.3), 124 gives 120 (1.2), 96 gives 100 (1.0).
    n = d >= 5 ? n - d + 10 : n - d;
    // A value that rounds to zero returns +0, so a small negative such as -0.04 never gives -0.0.
    if (n == 0)
        return 0.0;
    const double r = n / 100;
    return v < 0 ? -r : r;
}

bool RoundsToOneDecimal(double v)
{
    // A hundredfold that overflows becomes infinite, and fmod of it is not a number, so the result
    // is not finite.
    return std::isfinite(RoundOneDecimal(v));
}

bool OffsetPasses(double offset, double min, double max)
{
    // Both the offset and the limits are compared tenfold, with both ends included.
    const double o = offset * 10;
    return min * 10 <= o && o <= max * 10;
}

TCalibGroupResult ComputeCalibGroup(const QList<TAnalyValueRec> &values, double stdTime, double stdT, double stdRH,
                                    double stdHPa, const TCalibLimits &limits)
{
    TCalibGroupResult r;
    // Without a sample in the minute, Found stays false and the offsets and verdicts keep their
    // zero and false defaults.
    if (!FindSampleInMinute(values, stdTime, &r.Sample))
        return r;
    r.Found = true;
    // Each offset is taken from the unrounded sample value and rounded before its own verdict.
    r.OffsetT = RoundOneDecimal(stdT - r.Sample.TempC);
    r.OffsetRH = RoundOneDecimal(stdRH - r.Sample.Humidity);
    r.OffsetHPa = RoundOneDecimal(stdHPa - r.Sample.Pressure);
    r.PassT = OffsetPasses(r.OffsetT, limits.MinT, limits.MaxT);
    r.PassRH = OffsetPasses(r.OffsetRH, limits.MinRH, limits.MaxRH);
    r.PassHPa = OffsetPasses(r.OffsetHPa, limits.MinHPa, limits.MaxHPa);
    return r;
}

// ---- KV617 reference lines

namespace {

bool IsBlank(QChar c)
{
    // Codes 1 to 32; NUL is left out because SplitKv617Line treats it as the end of the text.
    return c.unicode() >= 1 && c.unicode() <= ' ';
}

} // namespace

QString DecodeKv617Text(const QByteArray &bytes)
{
    // The UTF-8 mark is tested first; each mark is cut off before decoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    const bool le = bytes.startsWith("\xFF\xFE");
    if (le || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return decoder(bytes.mid(2));
    }
    return QString::fromLocal8Bit(bytes);
}

QStringList TextLines(const QString &text)
{
    // CR LF comes first in the alternation, so it is one break, not two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(breaks);
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    // Empty text, or text that is a single break, gives no lines at all rather than one empty
    // line.
    if (lines.size() == 1 && lines.first().isEmpty())
        lines.clear();
    return lines;
}

QStringList SplitKv617Line(const QString &line)
{
    QStringList fields;
    // A NUL character ends the text, as it ends a C string.
    const qsizetype end = line.indexOf(QChar(0)) >= 0 ? line.indexOf(QChar(0)) : line.size();
    qsizetype p = 0;
    while (p < end && IsBlank(line.at(p)))
        ++p;
    while (p < end) {
        QString field;
        if (line.at(p) == QLatin1Char('"')) {
            // Quoted field: "" stands for one quote; an unclosed quote runs to the end.
            ++p;
            while (p < end) {
                if (line.at(p) == QLatin1Char('"')) {
                    if (p + 1 < end && line.at(p + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                field += line.at(p++);
            }
        } else {
            const qsizetype start = p;
            // An unquoted field ends at any blank, control character or comma. Text right after a
            // closing quote therefore starts a new field.
            while (p < end && line.at(p).unicode() > ' ' && line.at(p) != QLatin1Char(','))
                ++p;
            field = line.mid(start, p - start);
        }
        fields.append(field);
        while (p < end && IsBlank(line.at(p)))
            ++p;
        // Example: 12, "a""b" ,x, gives 12, a"b, x and an empty field; a,,b gives a, an empty
        // field and b.
        if (p < end && line.at(p) == QLatin1Char(',')) {
            if (p + 1 == end)
                fields.append(QString()); // a trailing comma leaves an empty last field
            do {
                ++p;
            } while (p < end && IsBlank(line.at(p)));
        }
    }
    return fields;
}

std::optional<TKv617Reading> ReadKv617Line(const QString &line)
{
    const QStringList f = SplitKv617Line(line);
    if (f.size() < 4)
        return std::nullopt;
    // Field 0 is not used; the rest are taken by position.
    return TKv617Reading{f.at(1), f.at(2), f.at(3).left(4)};
}

double Kv617StandardTime(const QString &timeText, const QDateTime &now)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.(\\d{1,3}))?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(timeText);
    if (m.hasMatch()) {
        const int h = m.captured(1).toInt();
        const int mi = m.captured(2).toInt();
        const int s = m.hasCaptured(3) ? m.captured(3).toInt() : 0;
        // Milliseconds are padded on the right: .5 is 500 ms and .05 is 50 ms.
        const int ms = m.hasCaptured(4) ? m.captured(4).leftJustified(3, QLatin1Char('0')).toInt() : 0;
        const QDate d = now.date();
        double out = 0;
        if (TryEncodeDateTime(d.year(), d.month(), d.day(), h, mi, s, ms, out))
            return out;
    }
    // The fallback both when the text does not match and when TryEncodeDateTime refuses the parts.
    return QDateTimeToDateTime(now);
}

TKv617Import ImportKv617Lines(const QStringList &lines, const QDateTime &now)
{
    TKv617Import r;
    // At most six lines are read, one per group.
    const qsizetype n = qMin<qsizetype>(lines.size(), 6);
    for (qsizetype k = 0; k < n; ++k) {
        const std::optional<TKv617Reading> reading = ReadKv617Line(lines.at(k));
        if (!reading) {
            r.ShortLine = int(k); // the groups read so far stay, nothing is saved
            return r;
        }
        r.Groups.append({Kv617StandardTime(reading->TimeText, now), reading->TempText, reading->HumiText});
    }
    // An empty list gives no groups, Save false and ShortLine -1.
    r.Save = n > 0;
    return r;
}
