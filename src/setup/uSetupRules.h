// Input rules of the device setup: which settings may be written and which offsets may be sent.
// Shared by the setup dialog, the fast calibration window and the command-line tool.
#pragma once

#include "uComPortBasic.h"

#include <QString>

#include <array>

class TLangIniObj;

// The texts of the setup fields as typed.
struct TSetupFields
{
    QString LogInterval;
    QString DelayTimer;
    QString CH1High, CH1Low; // temperature alarm limits
    QString CH2High, CH2Low; // humidity alarm limits
};

// The first rule a set of fields breaks, tested in this order.
enum class TSetupCheck
{
    Ok,
    LogInterval, // empty, 0 or above 86400: message logIntervalHint
    Delay,       // empty or above 604800: message delayHint
    TempRange,   // a limit empty, high above 80, low below -40 or high not above low: tempRang
    HumiRange,   // a limit empty, high above 100, low below 0 or high not above low: humiRang
    // An alarm limit typed with a decimal point ("8.5"): the logger holds whole degrees and whole
    // %RH, and reading such a text as a number would write a limit nobody typed.
    CH1HighNotWhole,
    CH1LowNotWhole,
    CH2HighNotWhole,
    CH2LowNotWhole,
};

// Numbers are decimal integers; a text that is not one counts as 0, but a run of digits too long
// for an integer counts as the huge number it is (so it is refused rather than read as 0). An
// alarm limit holding a decimal point is refused as not whole before its range is tested. The
// humidity limits are tested for every kind of logger.
TSetupCheck ValidateSetup(const TSetupFields &fields);
// Fields that did not come through the dialog's key filters (the command line): a field holding a
// character its filter would not take refuses its group's step (LogInterval, Delay, TempRange,
// HumiRange), in ValidateSetup's order, so a refusal reads as it would in the dialog.
TSetupCheck ValidateTypedSetup(const TSetupFields &fields);
// The language key of the refusal message ("logIntervalHint", "delayHint", "tempRang",
// "humiRang"); for a limit that is not whole, the key of that field's label ("lblCH1high" ...).
// Empty for Ok.
QString SetupCheckKey(TSetupCheck check);
// The refusal message, empty for Ok: the language table's text, or for a limit that is not whole
// the field's label and its rule ("Ch1 High: whole degrees only ...") in the language langCode.
QString SetupCheckText(TSetupCheck check, const TLangIniObj &lang, int langCode);

// Offsets accepted on the user interface, in tenths: -6.0 .. +6.0.
constexpr double OffsetLimitTenths = 60;
// What an empty offset field sends: the marker that leaves the logger's offset alone.
constexpr double EmptyOffsetValue = KeepOffset;

struct TOffsetCheck
{
    bool Ok = false;               // false: show offSetValueError and send nothing
    double T = 0, RH = 0, HPa = 0; // the values to send (valid when Ok)
    // The fields refused, temperature, humidity, pressure: a refusal can name them.
    std::array<bool, 3> OutOfRange{};
};

// Reads the three offset texts (text that is not a number counts as 0), refuses any whose value
// times 10 lies outside -60 .. 60, then replaces each empty text by EmptyOffsetValue.
TOffsetCheck ValidateOffsets(const QString &t, const QString &rh, const QString &hpa);

// What a field accepts, said to the user when a typed character is refused (the status bar), so
// "-2.5" in a whole-number field does not silently become "-25".
enum class TFieldRule
{
    Name,        // letters and digits, at most 10
    WholeNumber, // digits only
    Interval,    // digits only, at most 8
    TempLimit,   // whole degrees, a leading minus sign allowed (a typed point is kept, then refused)
    HumiLimit,   // whole %RH (a typed point is kept, then refused)
    Offset,      // a number with at most one decimal
    // Digits, "-" and "." wherever they stand: the fast calibration window's fields and kv615ctl
    // write-offsets; ValidateOffsets reads and bounds the value, the logger keeps tenths.
    OffsetChars,
};
QString FieldRuleText(TFieldRule rule, int langCode);
// The validator pattern of a field of this rule (an offset: an optional minus, digits, at most
// one decimal).
QString FieldRulePattern(TFieldRule rule);
// Whether a field of this rule takes the whole text as typed (its pattern, anchored).
bool FieldAccepts(TFieldRule rule, const QString &text);
