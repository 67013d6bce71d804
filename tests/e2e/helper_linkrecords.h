// Records for the emulator (a --records-file with known tenths) and the samples a download of
// them must decode to, for the end-to-end tests of the link and of kv615ctl.
#pragma once

#include "uComPortBasic.h"
#include "uKV615Types.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QTextStream>
#include <QTimeZone>

#include <cstdint>

struct TLinkRecord
{
    int Year, Month, Day, Hour, Minute, Second;
    int TempTenths;     // -40.0 .. 80.0 °C
    int HumidityTenths; // 0 .. 100.0 %RH, some exactly 0
    int PressureTenths; // 300.0 .. 1100.0 hPa
};

// count records a minute apart from 2024-02-28 23:58:00 (over a leap day), values spread over
// their ranges with negative temperatures and humidity 0 among them.
inline QList<TLinkRecord> MakeLinkRecords(int count)
{
    QList<TLinkRecord> out;
    out.reserve(count);
    const QDateTime start(QDate(2024, 2, 28), QTime(23, 58, 0), QTimeZone::utc());
    for (int i = 0; i < count; ++i) {
        const QDateTime t = start.addSecs(qint64(i) * 60);
        TLinkRecord r;
        r.Year = t.date().year();
        r.Month = t.date().month();
        r.Day = t.date().day();
        r.Hour = t.time().hour();
        r.Minute = t.time().minute();
        r.Second = t.time().second();
        r.TempTenths = (i * 37) % 1201 - 400;
        r.HumidityTenths = (i * 53) % 1001;
        r.PressureTenths = 3000 + (i * 71) % 8001;
        out.append(r);
    }
    return out;
}

inline bool WriteLinkRecordsFile(const QString &path, const QList<TLinkRecord> &records)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream s(&f);
    for (const TLinkRecord &r : records) {
        s << QStringLiteral("%1-%2-%3 %4:%5:%6,")
                 .arg(r.Year, 4, 10, QLatin1Char('0'))
                 .arg(r.Month, 2, 10, QLatin1Char('0'))
                 .arg(r.Day, 2, 10, QLatin1Char('0'))
                 .arg(r.Hour, 2, 10, QLatin1Char('0'))
                 .arg(r.Minute, 2, 10, QLatin1Char('0'))
                 .arg(r.Second, 2, 10, QLatin1Char('0'))
          << QString::number(r.TempTenths / 10.0, 'f', 1) << ',' << QString::number(r.HumidityTenths / 10.0, 'f', 1)
          << ',' << QString::number(r.PressureTenths / 10.0, 'f', 1) << '\n';
    }
    return s.status() == QTextStream::Ok;
}

// The sample a logger of this kind sends for the record, as the decoder must build it: raw
// tenths times 0.1, channels the kind lacks 0, no dew point without humidity.
inline TAnalyValueRec ExpectedSample(const TLinkRecord &r, int kind)
{
    TAnalyValueRec v;
    v.Time = EncodeDateTime(r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second);
    v.TempC = r.TempTenths * 0.1;
    v.TempF = RoundViaOneDecimal(v.TempC * 9 / 5 + 32);
    if (kind >= 1)
        v.Humidity = r.HumidityTenths * 0.1;
    if (kind == 2)
        v.Pressure = r.PressureTenths * 0.1;
    if (kind >= 1 && r.HumidityTenths > 0)
        v.DewPoint = DewPointOf(v.TempC, v.Humidity);
    return v;
}

// Empty when every sample equals its expectation, else the first difference.
inline QString CompareSamples(const QList<TAnalyValueRec> &got, const QList<TLinkRecord> &records, int kind)
{
    if (got.size() != records.size())
        return QStringLiteral("%1 samples instead of %2").arg(got.size()).arg(records.size());
    for (int i = 0; i < records.size(); ++i) {
        const TAnalyValueRec e = ExpectedSample(records[i], kind);
        const TAnalyValueRec &g = got[i];
        if (g.Time != e.Time || g.TempC != e.TempC || g.Humidity != e.Humidity || g.Pressure != e.Pressure ||
            g.DewPoint != e.DewPoint || g.TempF != e.TempF) {
            return QStringLiteral("sample %1: got %2 %3 %4 %5 %6 %7, expected %8 %9 %10 %11 %12 %13")
                .arg(i)
                .arg(g.Time, 0, 'g', 17)
                .arg(g.TempC)
                .arg(g.Humidity)
                .arg(g.Pressure)
                .arg(g.DewPoint)
                .arg(g.TempF)
                .arg(e.Time, 0, 'g', 17)
                .arg(e.TempC)
                .arg(e.Humidity)
                .arg(e.Pressure)
                .arg(e.DewPoint)
                .arg(e.TempF);
        }
    }
    return QString();
}

// Request log lines of the emulator for one command code ("0x51").
inline int LoggedRequests(const QStringList &logLines, const QString &cmd)
{
    int n = 0;
    for (const QString &line : logLines) {
        if (line.contains(QStringLiteral("\tcmd=") + cmd + QLatin1Char('\t')))
            ++n;
    }
    return n;
}

// The request frame of a log line (its bytes), empty when the line has none.
inline QByteArray LoggedFrame(const QString &line)
{
    for (const QString &field : line.split(QLatin1Char('\t'))) {
        if (field.startsWith(QLatin1String("frame=")))
            return QByteArray::fromHex(field.mid(6).remove(QLatin1Char(' ')).toLatin1());
    }
    return QByteArray();
}
