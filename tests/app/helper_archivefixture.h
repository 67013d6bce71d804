// A small archive made through the archive's own import, for the Archive view's tests and
// screenshots: a room logger (kind 2) with a two-hour gap and a one-sample spike, a fridge logger
// (kind 0) whose second download disagrees in one reading.
#pragma once

#include "uSiteArchive.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <vector>

namespace {

const QString Room = QStringLiteral("0000AAA1");
const QString Fridge = QStringLiteral("0000BBB2");

int64_t Base()
{
    int64_t s = 0;
    ArchiveSecondsOf(EncodeDateTime(2025, 3, 1, 0, 0, 0), s);
    return s;
}

// Two days of one-minute samples, without 10:00 to 11:59 of the first day, 80.0 °C at 06:00.
std::vector<TArchiveSample> RoomSamples(bool withGap = true)
{
    std::vector<TArchiveSample> out;
    for (int i = 0; i < 2880; ++i) {
        if (withGap && i >= 600 && i < 720)
            continue;
        TArchiveSample s;
        s.Seconds = Base() + i * 60;
        s.TempTenths = int16_t(200 + (i % 30));
        s.HumidityTenths = uint16_t(500 + (i % 50));
        s.PressureTenths = uint16_t(10100 + (i % 7));
        if (i == 360)
            s.TempTenths = 800;
        out.push_back(s);
    }
    return out;
}

// Two days of five-minute samples of a temperature-only logger.
std::vector<TArchiveSample> FridgeSamples()
{
    std::vector<TArchiveSample> out;
    for (int i = 0; i < 576; ++i) {
        TArchiveSample s;
        s.Seconds = Base() + i * 300;
        s.TempTenths = int16_t(40 + (i % 5));
        out.push_back(s);
    }
    return out;
}

TArchiveDownload DownloadOf(const QString &serial, const QString &name, int kind,
                            const std::vector<TArchiveSample> &samples, int number)
{
    TArchiveDownload d;
    d.Serial = serial;
    d.Data.LoggerName = name;
    d.Data.DeviceKind = kind;
    for (const TArchiveSample &s : samples)
        d.Data.Values << ArchiveValueRec(s, kind);
    d.Data.Count = int32_t(samples.size());
    d.FilePath = QStringLiteral("/data/%1_%2.log").arg(name).arg(number);
    d.FileSha256 = QString(64, QLatin1Char("0123456789abcdef"[number % 16]));
    d.DownloadedAt = QDateTime(QDate(2025, 3, 3), QTime(8, number), Qt::UTC);
    d.Computer = QStringLiteral("LAB-PC");
    d.Account = QStringLiteral("tech");
    return d;
}

// The fixture archive in a temporary folder.
struct TFixture
{
    QTemporaryDir Dir;
    QString Path;
    // extra: more room-like loggers (for pictures of an overlay), named ROOM2, ROOM3, ...
    explicit TFixture(int extra = 0)
    {
        Path = Dir.filePath(QStringLiteral("archive.sqlite"));
        TSiteArchive a;
        QVERIFY(a.OpenFile(Path));
        QVERIFY(a.Import(DownloadOf(Room, QStringLiteral("ROOM1"), KindTempHumidityPressure, RoomSamples(), 1)).Ok);
        std::vector<TArchiveSample> fridge = FridgeSamples();
        QVERIFY(a.Import(DownloadOf(Fridge, QStringLiteral("FRIDGE"), KindTemperature, fridge, 2)).Ok);
        // A second download of the fridge whose first day repeats, one reading changed: a conflict.
        fridge[3].TempTenths = 99;
        const TArchiveImportResult r =
            a.Import(DownloadOf(Fridge, QStringLiteral("FRIDGE"), KindTemperature, fridge, 3));
        QVERIFY(r.Ok);
        QCOMPARE(r.Conflicts, 1);
        for (int e = 0; e < extra; ++e) {
            std::vector<TArchiveSample> room = RoomSamples(false);
            room[360].TempTenths = room[359].TempTenths; // no spike
            for (size_t i = 0; i < room.size(); ++i)
                room[i].TempTenths =
                    int16_t(room[i].TempTenths + 25 * (e + 1) + int(15 * std::sin(i / (200.0 + 90 * e))));
            QVERIFY(a.Import(DownloadOf(QStringLiteral("0000CCC%1").arg(e + 1), QStringLiteral("ROOM%1").arg(e + 2),
                                        KindTempHumidityPressure, room, 10 + e))
                        .Ok);
        }
    }
};

} // namespace
