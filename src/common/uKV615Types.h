// Records shared by the whole program (logger information, one sample, one data set), the
// date-time form of history files and the "#0.0" display rule. Widget-free.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

class QDateTime;

// Logger kinds as the information answer reports them.
enum : int32_t
{
    KindTemperature = 0,
    KindTempHumidity = 1,
    KindTempHumidityPressure = 2,
};

// Decoded handshake, information and current-value answers. Each parser overwrites only the
// fields it fills, so information fields survive current-value answers and the reverse.
struct TInterrupt
{
    QString Header;
    int32_t FrameLen = 0;
    QString FrameText;
    QString CrcText;
    QString UserName; // at most 10 characters
    int16_t DevType = 0;
    QString IDSerial; // 8 hex digits
    int32_t LogInterval = 0;
    int32_t LogCount = 0;
    int32_t LogCapacity = 0;
    int32_t FlashTime = 0;
    int16_t RecModel = 0;
    int32_t StartModel = 0;
    int32_t DelayTimer = 0;
    QString CurDateTime;
    int32_t CH1High = 0;
    int32_t CH1Low = 0;
    int32_t CH2High = 0;
    int32_t CH2Low = 0;
    double CurT = 0;
    double TOffset = 0;
    double FactTOffset = 0;
    double CurH = 0;
    double POffset = 0;
    double FactPOffset = 0;
    double CurP = 0;
    double HOffset = 0;
    double FactHOffset = 0;
};

// One sample. Exactly 48 bytes of doubles: history files store it as it lies in memory.
struct TAnalyValueRec
{
    double Time = 0; // days since 1899-12-30, logger local time
    double TempC = 0;
    double Humidity = 0;
    double Pressure = 0;
    double DewPoint = 0;
    double TempF = 0;
};
static_assert(sizeof(TAnalyValueRec) == 48, "a sample is 48 bytes in history files");

// Capacities of the two short names of a data set (history file layout).
constexpr int LoggerNameCapacity = 10;
constexpr int DataSetNameCapacity = 30;

// One data set. The statistics describe the samples last shown; Values holds all samples.
// Values is implicitly shared, so copying a record into a tree node does not copy samples.
struct TAnalyRec
{
    double MaxC = 0, MinC = 0, AvgC = 0;
    double MaxRH = 0, MinRH = 0, AvgRH = 0;
    double MaxHPa = 0, MinHPa = 0, AvgHPa = 0;
    double MaxDP = 0, MinDP = 0, AvgDP = 0;
    double MaxF = 0, MinF = 0, AvgF = 0;
    double StartTime = 0;
    double EndTime = 0;
    QList<TAnalyValueRec> Values;
    int32_t DeviceKind = 0;
    int32_t Count = 0;
    QString LoggerName;  // at most LoggerNameCapacity characters
    QString DataSetName; // at most DataSetNameCapacity characters
};

// ---- Date-time: a double counting days since 1899-12-30 00:00, the fraction being the time of day.

// Whole days from the date plus the time of day computed separately, the two added last, so the
// value is bit-identical to what other copies of the program store. Returns false (and 0) for an
// impossible date or time.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec, double &out);
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);

struct TDateTimeParts
{
    int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};
// Splits a date-time into its parts (milliseconds rounded, as the platform does).
TDateTimeParts DecodeDateTime(double value);

double QDateTimeToDateTime(const QDateTime &dt);
QDateTime DateTimeToQDateTime(double value);
double NowDateTime();

// "yyyy-MM-dd hh:mm:ss" (24-hour), the form of the table and of the exports.
QString FormatDateTimeText(double value);
// Appends the same text to a buffer without building a QString (export writers, table).
void AppendDateTimeText(double value, char *out19);

// ---- Numbers
//
// Fixed-decimal text ("#0.0", "%6.1f", "%.2f") rounds the value's 15-significant-digit decimal form
// half away from zero, so 0.15 gives 0.2 and -5.25 gives -5.3 (printf would round the binary value
// and give 0.1). A result of zero carries no sign; a value that is not finite counts as 0.

// Room for any fixed-decimal text below: a sign, up to 310 integer digits, the point, at most
// MaxFixedDecimals decimals and the terminating zero.
constexpr int FixedTextCapacity = 400;
constexpr int MaxFixedDecimals = 18;

// The value with exactly `decimals` decimals (clamped to 0..MaxFixedDecimals; no point for 0),
// digit by digit from the 15-digit form: the reference every quick path must agree with. Writes
// the text into out (FixedTextCapacity bytes) and returns its length.
int FormatDecimalsTo(double value, int decimals, char *out);
// "#0.0": at least one integer digit and exactly one decimal. Writes the text into out
// (FixedTextCapacity bytes) and returns its length. Rounds the binary value directly unless its
// tenths lie near a half, where it takes the digit-by-digit rule: the text is always
// FormatDecimalsTo(value, 1, out).
int FormatOneDecimalTo(double value, char *out);
QString FormatOneDecimal(double value);
// "%6.1f" with the same rounding rule, right-aligned to width 6.
QString FormatPrintf61(double value);
// The value formatted with "#0.0" and read back, to the bit; quick for the values whose text
// FormatOneDecimalTo builds without the digit-by-digit rule.
double RoundViaOneDecimal(double value);
// Text read as a decimal number; text that is not a number counts as 0.
double TextToFloatOrZero(const QString &text, bool *ok = nullptr);
// Text read as a decimal integer; text that is not one counts as def.
int TextToIntOrDefault(const QString &text, int def, bool *ok = nullptr);
