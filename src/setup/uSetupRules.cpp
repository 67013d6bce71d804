// Validation of the setup fields and of the offsets before anything is sent to the logger.
#include "uSetupRules.h"

#include "uKV615Types.h"
#include "uLangIniObj.h"

#include <limits>

namespace {

// An empty field: nothing but blanks.
bool IsEmpty(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Decimal integer; not a number counts 0; a run of digits beyond 64 bits saturates.
qint64 FieldNumber(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, 10);
    if (ok)
        return v;
    qsizetype i = 0;
    const bool negative = t.startsWith(QLatin1Char('-'));
    if (negative || t.startsWith(QLatin1Char('+')))
        ++i;
    if (i >= t.size())
        return 0;
    for (; i < t.size(); ++i) {
        if (!t.at(i).isDigit() || t.at(i).unicode() > '9')
            return 0;
    }
    return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

} // namespace

TSetupCheck ValidateSetup(const TSetupFields &f)
{
    const qint64 interval = FieldNumber(f.LogInterval);
    if (IsEmpty(f.LogInterval) || interval > 86400 || interval == 0)
        return TSetupCheck::LogInterval;
    if (IsEmpty(f.DelayTimer) || FieldNumber(f.DelayTimer) > 604800)
        return TSetupCheck::Delay;
    const qint64 tHigh = FieldNumber(f.CH1High), tLow = FieldNumber(f.CH1Low);
    if (IsEmpty(f.CH1High) || IsEmpty(f.CH1Low) || tHigh > 80 || tLow < -40 || tHigh <= tLow)
        return TSetupCheck::TempRange;
    const qint64 hHigh = FieldNumber(f.CH2High), hLow = FieldNumber(f.CH2Low);
    if (IsEmpty(f.CH2High) || IsEmpty(f.CH2Low) || hHigh > 100 || hLow < 0 || hHigh <= hLow)
        return TSetupCheck::HumiRange;
    return TSetupCheck::Ok;
}

QString SetupCheckKey(TSetupCheck check)
{
    switch (check) {
    case TSetupCheck::LogInterval:
        return QStringLiteral("logIntervalHint");
    case TSetupCheck::Delay:
        return QStringLiteral("delayHint");
    case TSetupCheck::TempRange:
        return QStringLiteral("tempRang");
    case TSetupCheck::HumiRange:
        return QStringLiteral("humiRang");
    case TSetupCheck::Ok:
        break;
    }
    return QString();
}

QString SetupCheckText(TSetupCheck check, const TLangIniObj &lang)
{
    switch (check) {
    case TSetupCheck::LogInterval:
        return lang.logIntervalHint;
    case TSetupCheck::Delay:
        return lang.delayHint;
    case TSetupCheck::TempRange:
        return lang.tempRang;
    case TSetupCheck::HumiRange:
        return lang.humiRang;
    case TSetupCheck::Ok:
        break;
    }
    return QString();
}

TOffsetCheck ValidateOffsets(const QString &t, const QString &rh, const QString &hpa)
{
    TOffsetCheck r;
    const QString *texts[] = {&t, &rh, &hpa};
    double *values[] = {&r.T, &r.RH, &r.HPa};
    for (int i = 0; i < 3; ++i) {
        const double v = TextToFloatOrZero(*texts[i]);
        // Compared in tenths, as they travel: 6.0 passes, 6.1 does not.
        if (v * 10 < -OffsetLimitTenths || v * 10 > OffsetLimitTenths)
            return TOffsetCheck{};
        *values[i] = v;
    }
    // Only now: an empty field passed the check as 0 and goes out as the out-of-range marker.
    for (int i = 0; i < 3; ++i) {
        if (IsEmpty(*texts[i]))
            *values[i] = EmptyOffsetValue;
    }
    r.Ok = true;
    return r;
}
