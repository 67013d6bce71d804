// Validation of the setup fields and of the offsets before anything is sent to the logger.
#include "uSetupRules.h"

#include "uKV615Types.h"
#include "uLangIniObj.h"

#include <QRegularExpression>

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
    // toLongLong fails both for text that is not a number and for digits too large for 64 bits.
    // The code below tells the two apart.
    const qint64 v = t.toLongLong(&ok, 10);
    if (ok)
        return v;
    qsizetype i = 0;
    const bool negative = t.startsWith(QLatin1Char('-'));
    if (negative || t.startsWith(QLatin1Char('+')))
        ++i;
    // A sign with nothing after it is not a number: 0.
    if (i >= t.size())
        return 0;
    for (; i < t.size(); ++i) {
        // isDigit also accepts non-ASCII digits. The > '9' test keeps to 0-9, so such text counts
        // as 0. Example: "99999999999999999999" gives the qint64 maximum, and with a leading "-"
        // the minimum.
        if (!t.at(i).isDigit() || t.at(i).unicode() > '9')
            return 0;
    }
    return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

// A number typed with a decimal point or comma: "8.5", "-0.5", "8.", ".5".
bool HasFraction(const QString &text)
{
    // The lookahead needs a digit just after the optional point or comma. So "8.5", "8." and ".5"
    // match, but ".", "-," and "8" do not.
    static const QRegularExpression re(QStringLiteral("^[+-]?(?=[.,]?[0-9])[0-9]*[.,][0-9]*$"));
    return re.match(text.trimmed()).hasMatch();
}

} // namespace

TSetupCheck ValidateSetup(const TSetupFields &f)
{
    // The first broken rule is returned, so an interval error is reported before any delay or
    // limit error.
    const qint64 interval = FieldNumber(f.LogInterval);
    if (IsEmpty(f.LogInterval) || interval > 86400 || interval == 0)
        return TSetupCheck::LogInterval;
    if (IsEmpty(f.DelayTimer) || FieldNumber(f.DelayTimer) > 604800)
        return TSetupCheck::Delay;
    // The fraction test comes before the range test. FieldNumber reads "8.5" as 0, which could
    // otherwise pass as a low limit.
    if (HasFraction(f.CH1High))
        return TSetupCheck::CH1HighNotWhole;
    if (HasFraction(f.CH1Low))
        return TSetupCheck::CH1LowNotWhole;
    const qint64 tHigh = FieldNumber(f.CH1High), tLow = FieldNumber(f.CH1Low);
    // Example: high "80" with low "-40" passes. A high of "81", a low of "-41", or a high equal to
    // its low is TempRange.
    if (IsEmpty(f.CH1High) || IsEmpty(f.CH1Low) || tHigh > 80 || tLow < -40 || tHigh <= tLow)
        return TSetupCheck::TempRange;
    if (HasFraction(f.CH2High))
        return TSetupCheck::CH2HighNotWhole;
    if (HasFraction(f.CH2Low))
        return TSetupCheck::CH2LowNotWhole;
    const qint64 hHigh = FieldNumber(f.CH2High), hLow = FieldNumber(f.CH2Low);
    if (IsEmpty(f.CH2High) || IsEmpty(f.CH2Low) || hHigh > 100 || hLow < 0 || hHigh <= hLow)
        return TSetupCheck::HumiRange;
    return TSetupCheck::Ok;
}

TSetupCheck ValidateTypedSetup(const TSetupFields &f)
{
    const TSetupCheck checked = ValidateSetup(f);
    // The step a refusal belongs to: a limit that is not whole is its group's.
    TSetupCheck failedStep = checked;
    // Maps the not-whole results onto the step of their group, so the loop below knows when
    // ValidateSetup's answer is due.
    switch (checked) {
    case TSetupCheck::CH1HighNotWhole:
    case TSetupCheck::CH1LowNotWhole:
        failedStep = TSetupCheck::TempRange;
        break;
    case TSetupCheck::CH2HighNotWhole:
    case TSetupCheck::CH2LowNotWhole:
        failedStep = TSetupCheck::HumiRange;
        break;
    default:
        break;
    }
    const struct
    {
        TSetupCheck Step;
        bool Typed;
    } steps[] = {
        {TSetupCheck::LogInterval, FieldAccepts(TFieldRule::Interval, f.LogInterval)},
        {TSetupCheck::Delay, FieldAccepts(TFieldRule::WholeNumber, f.DelayTimer)},
        {TSetupCheck::TempRange,
         FieldAccepts(TFieldRule::TempLimit, f.CH1High) && FieldAccepts(TFieldRule::TempLimit, f.CH1Low)},
        {TSetupCheck::HumiRange,
         FieldAccepts(TFieldRule::HumiLimit, f.CH2High) && FieldAccepts(TFieldRule::HumiLimit, f.CH2Low)},
    };
    // Walks the steps in ValidateSetup's order. A field its filter would refuse fails its own step
    // first. At the step ValidateSetup failed, its own answer is returned. Example: a delay of
    // "-5" passes ValidateSetup (-5 is not above 604800), but WholeNumber takes no minus, so the
    // result is Delay.
    for (const auto &step : steps) {
        if (!step.Typed)
            return step.Step;
        if (failedStep == step.Step)
            return checked;
    }
    // Reached only when every step was typed correctly and none failed, so checked is Ok here.
    return checked;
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
    case TSetupCheck::CH1HighNotWhole:
        return QStringLiteral("lblCH1high");
    case TSetupCheck::CH1LowNotWhole:
        return QStringLiteral("lblCH1low");
    case TSetupCheck::CH2HighNotWhole:
        return QStringLiteral("lblCH2High");
    case TSetupCheck::CH2LowNotWhole:
        return QStringLiteral("lblCH2low");
    case TSetupCheck::Ok:
        break;
    }
    return QString();
}

QString SetupCheckText(TSetupCheck check, const TLangIniObj &lang, int langCode)
{
    // The field as its label names it, then what it holds.
    const auto notWhole = [langCode](const QString &label, TFieldRule rule) {
        // Example: a label "Ch1 High " with TempLimit in English gives "Ch1 High: Whole degrees
        // only ...". trimmed removes blanks the label carries.
        return (langCode == 2052 || langCode == 1028 ? QStringLiteral("%1：%2") : QStringLiteral("%1: %2"))
            .arg(label.trimmed(), FieldRuleText(rule, langCode));
    };
    switch (check) {
    case TSetupCheck::CH1HighNotWhole:
        return notWhole(lang.lblCH1high, TFieldRule::TempLimit);
    case TSetupCheck::CH1LowNotWhole:
        return notWhole(lang.lblCH1low, TFieldRule::TempLimit);
    case TSetupCheck::CH2HighNotWhole:
        return notWhole(lang.lblCH2High, TFieldRule::HumiLimit);
    case TSetupCheck::CH2LowNotWhole:
        return notWhole(lang.lblCH2low, TFieldRule::HumiLimit);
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
    bool refused = false;
    for (int i = 0; i < 3; ++i) {
        // Text that is not a number counts as 0 and passes the range test.
        const double v = TextToFloatOrZero(*texts[i]);
        // Compared in tenths, as they travel: 6.0 passes, 6.1 does not.
        r.OutOfRange[i] = v * 10 < -OffsetLimitTenths || v * 10 > OffsetLimitTenths;
        // Every field is tested even after a refusal, so OutOfRange names all the bad fields and
        // not only the first.
        refused = refused || r.OutOfRange[i];
        *values[i] = v;
    }
    if (refused) {
        // A refusal returns a fresh check: Ok is false and the values are zero, and only the flags
        // are copied. No parsed value goes out with it.
        TOffsetCheck none;
        none.OutOfRange = r.OutOfRange;
        return none;
    }
    // Only now: an empty field passed the check as 0 and goes out as the out-of-range marker.
    for (int i = 0; i < 3; ++i) {
        if (IsEmpty(*texts[i]))
            *values[i] = EmptyOffsetValue;
    }
    // Ok is set only after the empty fields have been replaced, so the values in an accepted check
    // are the ones to send.
    r.Ok = true;
    return r;
}

QString FieldRuleText(TFieldRule rule, int langCode)
{
    // Any code other than these two gets the English text.
    const bool sc = langCode == 2052, tc = langCode == 1028;
    switch (rule) {
    case TFieldRule::Name:
        return sc   ? QStringLiteral("只能输入字母和数字，最多 10 个")
               : tc ? QStringLiteral("只能輸入字母和數字，最多 10 個")
                    : QStringLiteral("Letters and digits only, at most 10");
    case TFieldRule::WholeNumber:
    case TFieldRule::Interval:
        return sc   ? QStringLiteral("只能输入整数")
               : tc ? QStringLiteral("只能輸入整數")
                    : QStringLiteral("Whole numbers only");
    case TFieldRule::TempLimit:
        return sc   ? QStringLiteral("只能输入整数度（可带负号），不能有小数")
               : tc ? QStringLiteral("只能輸入整數度（可帶負號），不能有小數")
                    : QStringLiteral("Whole degrees only (a minus sign is allowed), no decimals");
    case TFieldRule::HumiLimit:
        return sc   ? QStringLiteral("只能输入整数 %RH，不能有小数")
               : tc ? QStringLiteral("只能輸入整數 %RH，不能有小數")
                    : QStringLiteral("Whole %RH only, no decimals");
    case TFieldRule::Offset:
        return sc   ? QStringLiteral("-6.0 到 6.0 的数值，最多一位小数")
               : tc ? QStringLiteral("-6.0 到 6.0 的數值，最多一位小數")
                    : QStringLiteral("A number from -6.0 to 6.0 with at most one decimal");
    case TFieldRule::OffsetChars:
        return sc   ? QStringLiteral("-6.0 到 6.0 的数值")
               : tc ? QStringLiteral("-6.0 到 6.0 的數值")
                    : QStringLiteral("A number from -6.0 to 6.0");
    }
    return QString();
}

QString FieldRulePattern(TFieldRule rule)
{
    switch (rule) {
    case TFieldRule::Name:
        return QStringLiteral("[0-9A-Za-z]{0,10}");
    case TFieldRule::WholeNumber:
        // No sign is allowed, so a minus typed in the delay field is refused.
        return QStringLiteral("[0-9]*");
    case TFieldRule::Interval:
        return QStringLiteral("[0-9]{0,8}");
    // The limits take a point too, so "8.5" stays "8.5" on screen and is refused by name at
    // Write, instead of silently becoming "85".
    case TFieldRule::TempLimit:
        // A point is allowed here even though limits must be whole. ValidateSetup then refuses it
        // by name.
        return QStringLiteral("-?[0-9]*\\.?[0-9]*");
    case TFieldRule::HumiLimit:
        return QStringLiteral("[0-9]*\\.?[0-9]*");
    case TFieldRule::Offset:
        // Every part is optional, so "", "-" and "-." also match, as well as "2.5". A second
        // decimal does not.
        return QStringLiteral("-?[0-9]*(\\.[0-9]?)?");
    case TFieldRule::OffsetChars:
        // Any order of these characters matches, even "--..". Only ValidateOffsets bounds the
        // value.
        return QStringLiteral("[-.0-9]*");
    }
    return QString();
}

bool FieldAccepts(TFieldRule rule, const QString &text)
{
    // anchoredPattern makes the whole text match, not just a part of it. The expression is built
    // again on each call.
    return QRegularExpression(QRegularExpression::anchoredPattern(FieldRulePattern(rule))).match(text).hasMatch();
}
