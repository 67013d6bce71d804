// The emulated logger: its settings, clock, offsets and stored records, the request handlers
// that change them and the answers it builds. No I/O here; the server moves the bytes.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <random>

// One stored sample as the logger keeps it: a wall-clock time without a zone and tenths.
struct TSimRecord
{
    qint64 Time = 0; // seconds since 1970-01-01 00:00 of the logger's own (zone-less) calendar
    int16_t TempTenths = 0;
    uint16_t HumidityTenths = 0;
    uint16_t PressureTenths = 0;
};

// Settings that a factory reset brings back; the start-up options fill them.
struct TSimSettings
{
    QByteArray Name;        // exactly 10 bytes as they travel (00 or blank padded)
    uint32_t Interval = 60; // seconds, 24 bits on the wire
    uint8_t FlashTime = 10; // 0..100, shown as a bar by the program
    uint8_t RecModel = 0;   // 1 loop recording
    uint8_t StartModel = 0; // 1 delayed start
    uint32_t Delay = 0;     // seconds
    int8_t CH1High = 60;    // °C
    int8_t CH1Low = -20;    // °C
    uint8_t CH2High = 80;   // %RH
    uint8_t CH2Low = 20;    // %RH
};

// Signal shapes of the record and current-value generator.
struct TSimClimate
{
    // Temperature peaks at 15:00 and humidity falls while it rises.
    static double TempC(qint64 t);
    static double Humidity(qint64 t);
    static double Pressure(qint64 t);
};

class TSimLogger
{
public:
    // Status byte of an acknowledgement.
    static constexpr uint8_t AckOk = 0x00;
    static constexpr uint8_t AckRefused = 0x01;

    int Kind = 2;
    std::array<uint8_t, 4> Serial{0x06, 0x15, 0xA0, 0x01};
    uint16_t Capacity = 65535;
    TSimSettings Settings;
    TSimSettings Defaults;                         // what 0x20 restores
    qint64 ClockOffsetSeconds = 0;                 // logger clock = host local time + this
    std::array<int8_t, 3> UserOffsets{0, 0, 0};    // tenths: °C, %RH, hPa
    std::array<int8_t, 3> FactoryOffsets{0, 0, 0}; // tenths
    QByteArray Password = QByteArrayLiteral("000000");
    QList<TSimRecord> Records;

    // Sets the name from command-line text: Latin-1, cut to 10 bytes, padded with 00.
    void SetNameText(const QString &name);
    // The name as the program shows it: 00 bytes skipped, trimmed.
    QString NameText() const;

    // The logger's clock now: host local wall time plus the offset, zone-less.
    QDateTime ClockNow() const;
    static QDateTime HostNow(); // host local wall time as a zone-less value held as UTC
    static qint64 ToSeconds(const QDateTime &naive) { return naive.toSecsSinceEpoch(); }
    static QDateTime FromSeconds(qint64 t);
    // "yyyy-MM-dd hh:mm:ss" as a zone-less wall time; invalid on bad text.
    static QDateTime ParseWallTime(const QString &text);

    // count samples at the current interval, the last at endTime (or the first at startTime
    // when it is valid); noise from seed, so equal arguments give equal records.
    void GenerateRecords(int count, const QDateTime &startTime, const QDateTime &endTime, uint32_t seed);
    // "yyyy-MM-dd hh:mm:ss,tempC,rh,hpa" lines; humidity and pressure may be left out.
    bool LoadRecordsCsv(const QString &path, QString *error);

    // Handles one good request frame. Returns the answer (empty: the logger stays silent)
    // and tells whether the state changed.
    QByteArray Handle(const QByteArray &frame, bool *stateChanged);

    // The answers, also used by the fault modes to rebuild a damaged copy.
    QByteArray HandshakeAnswer() const;
    QByteArray InfoAnswer() const;
    QByteArray CurrentAnswer();
    QByteArray DownloadAnswer() const;
    static QByteArray Ack(uint8_t cmd, uint8_t status);

    // AB CD LEN cmd payload + CRC-16/MODBUS low byte first, LEN = count - 3.

    QJsonObject StateJson() const;

    void SeedCurrentNoise(uint32_t seed) { m_noise.seed(seed); }

private:
    // A channel the kind of logger lacks travels as 0.
    TSimRecord MaskForKind(TSimRecord r) const;
    uint8_t ApplyOffsets(std::array<int8_t, 3> &target, const QByteArray &payload);

    std::mt19937 m_noise{1};
};
