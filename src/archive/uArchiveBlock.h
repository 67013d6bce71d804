// The archive's compact form of samples and the day block that stores them: one logger's
// samples of one day of its own clock, packed as differences so that slowly changing readings
// cost about a byte a channel. docs/archive.md describes the bytes. Widget-free and SQL-free.
#pragma once

#include "uKV615Types.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

// Seconds of a day and the length of the seconds count's day, for the logger's own clock.
constexpr int64_t ArchiveSecondsPerDay = 86400;

// One sample as the logger sent it: its own time in whole seconds since 1899-12-30 00:00 (the
// program's date-time origin, on the logger's clock) and the raw tenths of its channels.
// Humidity and pressure are 0 on a temperature-only logger.
struct TArchiveSample
{
    int64_t Seconds = 0;
    int16_t TempTenths = 0;
    uint16_t HumidityTenths = 0;
    uint16_t PressureTenths = 0;

    bool SameReadings(const TArchiveSample &o) const
    {
        return TempTenths == o.TempTenths && HumidityTenths == o.HumidityTenths && PressureTenths == o.PressureTenths;
    }
};

// Seconds of a date-time (days since 1899-12-30) that is a whole second on or after that day;
// false for any other value (the zero date of an impossible sample included).
bool ArchiveSecondsOf(double time, int64_t &seconds);
// The date-time of a sample time, bit for bit as the download decoded it.
double ArchiveTimeOf(int64_t seconds);
// A sample as the download gave it: readings from the tenths, Fahrenheit and (with humidity) the
// dew point computed as the download computes them.
TAnalyValueRec ArchiveValueRec(const TArchiveSample &sample, int kind);

// ArchiveValueRec for many samples of one logger: Fahrenheit and dew point are computed once for
// each temperature and each pair of temperature and humidity met, which a long series repeats
// over and over.
class TArchiveValueMaker
{
public:
    explicit TArchiveValueMaker(int kind);
    TAnalyValueRec operator()(const TArchiveSample &sample);

private:
    int m_kind;
    std::vector<double> m_tempF;                     // by temperature tenths + 32768; NaN until computed
    std::unordered_map<uint32_t, double> m_dewPoint; // by temperature and humidity tenths
};

// The first byte of every block; a block of another format is refused, not guessed at.
constexpr uint8_t ArchiveBlockFormat = 1;

// Channels a block of a logger kind holds: 1 (temperature) for kind 0, else 3.
int ArchiveChannelsOfKind(int kind);

// Day number of a sample time (days since 1899-12-30 on the logger's clock).
inline int64_t ArchiveDayOf(int64_t seconds)
{
    return seconds / ArchiveSecondsPerDay;
}

// The bytes of a block of `day` holding samples (strictly increasing times, all within that day)
// with `channels` channels (1 or 3; a single channel drops humidity and pressure).
QByteArray EncodeArchiveBlock(int64_t day, int channels, std::span<const TArchiveSample> samples);

// Appends the samples of a block of `day` to out, in time order. A block that is cut short, has
// another format, more bytes than its samples, or times outside the day or not increasing is
// refused (false, reason in error) and out is left as it was.
bool DecodeArchiveBlock(int64_t day, const QByteArray &bytes, std::vector<TArchiveSample> &out,
                        QString *error = nullptr);

// What merging a download's samples into a block changed.
struct TArchiveMerge
{
    int Added = 0;     // samples whose time was not there before
    int Conflicts = 0; // samples whose time was there with other readings: the old ones stay
};

// One conflict: the readings kept at a time and the other readings that came for it later.
struct TArchiveConflictPair
{
    TArchiveSample Kept;
    TArchiveSample Later;
};

// Merges incoming (strictly increasing times) into existing (strictly increasing times): the
// result holds every time of either, in order, with the existing readings wherever a time is in
// both. Each conflict counted is appended to conflicts when it is given.
TArchiveMerge MergeArchiveSamples(const std::vector<TArchiveSample> &existing, std::span<const TArchiveSample> incoming,
                                  std::vector<TArchiveSample> &merged,
                                  std::vector<TArchiveConflictPair> *conflicts = nullptr);
