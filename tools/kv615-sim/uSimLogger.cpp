// The emulated logger's state machine and answer builders.
#include "uSimLogger.h"

#include "uComPortBasic.h"
#include "uSysFunc.h"

#include <QFile>
#include <QJsonArray>
#include <QTimeZone>

#include <cmath>
#include <numbers>

namespace {

// Payload sizes of the requests that carry one; a write with another size is refused.
constexpr int SetupPayload = 23;
// Holds the emulated logger's state and turns each decoded request into its answer. Handle reads
// the command and payload from a frame, then either builds a read answer from the current state or
// checks and stores a write and acknowledges it. All times are zone-less wall times held as UTC
// QDateTime values or as seconds, so no daylight-saving shift ever applies. Records come from
// GenerateRecords, which uses the TSimClimate curves plus seeded noise, or from LoadRecordsCsv.
// StateJson reports the whole state for inspection.
constexpr int ClockPayload = 6;
constexpr int OffsetPayload = 3;
constexpr int PasswordPayload = 12;
// Offsets beyond +-6.0 never come from the program's fields; 10.0 (0x64) is what it sends for a
// channel left blank, which the logger takes as "keep the current value".
constexpr int OffsetLimitTenths = 60;
constexpr int FirstYear = 2000;
constexpr int LastYear = 2255; // year - 2000 travels in one byte

// Appends the low byte first and drops bytes above the count; 0x0003E8 with 3 bytes gives E8 03
// 00.
void PutLe(QByteArray &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// Inverse of PutLe: it reads from the highest byte down, so E8 03 00 gives 0x3E8. The caller must
// ensure pos + bytes lies inside in.
uint32_t GetLe(const QByteArray &in, int pos, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(in.at(pos + i));
    return v;
}

// Six bytes: year minus 2000 clamped to 0..255, then month, day, hour, minute, second.
void PutClock(QByteArray &out, const QDateTime &t)
{
    const QDate d = t.date();
    const QTime c = t.time();
    out.append(char(std::clamp(d.year() - FirstYear, 0, 255)));
    out.append(char(d.month()));
    out.append(char(d.day()));
    out.append(char(c.hour()));
    out.append(char(c.minute()));
    out.append(char(c.second()));
}

// lround rounds halves away from zero: -0.25 becomes -2.5 tenths and then -3.
int Tenths(double v)
{
    return int(std::lround(v * 10.0));
}

// asUnits divides by ten, so -15 tenths shows as -1.5; otherwise the raw tenths are listed.
QJsonArray OffsetsJson(const std::array<int8_t, 3> &tenths, bool asUnits)
{
    QJsonArray a;
    for (int8_t v : tenths) {
        if (asUnits)
            a.append(v / 10.0);
        else
            a.append(int(v));
    }
    return a;
}

// Formatted in UTC, the zone FromSeconds uses, so the stored wall time comes back unchanged.
QString RecordTimeText(qint64 t)
{
    return TSimLogger::FromSeconds(t).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

// The phase is zero at 09:00, so the sine peaks a quarter day later: 26 °C at 15:00 and 18 °C at
// 03:00.
double TSimClimate::TempC(qint64 t)
{
    const double phase = 2.0 * std::numbers::pi * double((t % 86400) - 9 * 3600) / 86400.0;
    return 22.0 + 4.0 * std::sin(phase);
}

// Same phase with the opposite sign: 35 %RH at 15:00 and 65 %RH at 03:00.
double TSimClimate::Humidity(qint64 t)
{
    const double phase = 2.0 * std::numbers::pi * double((t % 86400) - 9 * 3600) / 86400.0;
    return 50.0 - 15.0 * std::sin(phase);
}

// Stays between 1008 and 1018 hPa.
double TSimClimate::Pressure(qint64 t)
{
    // A slow weather drift: one swing over five days.
    return 1013.0 + 5.0 * std::sin(2.0 * std::numbers::pi * double(t) / (5.0 * 86400.0));
}

void TSimLogger::SetNameText(const QString &name)
{
    // Together with the padding below, the result is exactly 10 bytes; "Room" becomes four letters
    // and six zero bytes.
    QByteArray bytes = name.toLatin1().left(10);
    bytes.append(QByteArray(10 - bytes.size(), '\0'));
    Settings.Name = bytes;
}

QString TSimLogger::NameText() const
{
    QString s;
    // Zero bytes are skipped wherever they stand, not only at the end; trimmed() then removes
    // blank padding.
    for (char c : Settings.Name) {
        if (c != '\0')
            s.append(QChar(uint8_t(c)));
    }
    return s.trimmed();
}

QDateTime TSimLogger::HostNow()
{
    // Local date and time are copied field by field, without milliseconds, and relabelled as UTC
    // so later arithmetic on them sees no zone.
    const QDateTime local = QDateTime::currentDateTime();
    return QDateTime(local.date(), QTime(local.time().hour(), local.time().minute(), local.time().second()),
                     QTimeZone::utc());
}

QDateTime TSimLogger::FromSeconds(qint64 t)
{
    return QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc());
}

QDateTime TSimLogger::ParseWallTime(const QString &text)
{
    // Date and time read apart: a wall time inside a daylight-saving gap is still a valid
    // logger time, the logger knows no zones.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // SkipEmptyParts lets several spaces separate date and time, but anything other than exactly
    // two parts is invalid.
    if (parts.size() != 2)
        return {};
    const QDate d = QDate::fromString(parts[0], QStringLiteral("yyyy-MM-dd"));
    const QTime t = QTime::fromString(parts[1], QStringLiteral("hh:mm:ss"));
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t, QTimeZone::utc());
}

QDateTime TSimLogger::ClockNow() const
{
    return HostNow().addSecs(ClockOffsetSeconds);
}

TSimRecord TSimLogger::MaskForKind(TSimRecord r) const
{
    // A temperature-only logger loses humidity and pressure; every kind except the three-channel
    // one loses pressure.
    if (Kind == KindTemperature)
        r.HumidityTenths = 0;
    if (Kind != KindTempHumidityPressure)
        r.PressureTenths = 0;
    return r;
}

void TSimLogger::GenerateRecords(int count, const QDateTime &startTime, const QDateTime &endTime, uint32_t seed)
{
    Records.clear();
    Records.reserve(count);
    std::mt19937 rng(seed);
    std::normal_distribution<double> tNoise(0.0, 0.15), hNoise(0.0, 0.8), pNoise(0.0, 0.2);
    const qint64 step = Settings.Interval;
    // Without a valid start, the series is placed so its last sample falls on endTime: with
    // interval 60 and count 3 ending at 12:00, samples are at 11:58, 11:59 and 12:00.
    const qint64 first = startTime.isValid() ? ToSeconds(startTime) : ToSeconds(endTime) - step * (count - 1);
    for (int i = 0; i < count; ++i) {
        const qint64 t = first + step * i;
        TSimRecord r;
        r.Time = t;
        // Noise is drawn in the fixed order temperature, humidity, pressure for each record, so a
        // seed always yields the same series.
        r.TempTenths = int16_t(Tenths(TSimClimate::TempC(t) + tNoise(rng)));
        r.HumidityTenths = uint16_t(std::clamp(Tenths(TSimClimate::Humidity(t) + hNoise(rng)), 0, 1000));
        r.PressureTenths = uint16_t(Tenths(TSimClimate::Pressure(t) + pNoise(rng)));
        Records.append(MaskForKind(r));
    }
}

// Records is replaced only when the whole file parses; on any error it keeps its old contents and
// *error names path:line.
bool TSimLogger::LoadRecordsCsv(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    QList<TSimRecord> records;
    int lineNo = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Every physical line is counted, blank and comment lines included, so messages point at
        // the real line.
        ++lineNo;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char(','));
        const auto bad = [&](const QString &why) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNo).arg(why);
            return false;
        };
        if (f.size() < 2 || f.size() > 4)
            return bad(QStringLiteral("expected \"yyyy-MM-dd hh:mm:ss,tempC[,rh[,hpa]]\""));
        const QDateTime t = ParseWallTime(f[0].trimmed());
        if (!t.isValid())
            return bad(QStringLiteral("bad time \"%1\"").arg(f[0]));
        if (t.date().year() < FirstYear || t.date().year() > LastYear)
            return bad(QStringLiteral("year outside %1..%2").arg(FirstYear).arg(LastYear));
        // Columns left out stay 0, so a two-column line stores zero humidity and pressure.
        double v[3] = {0, 0, 0};
        for (int i = 1; i < f.size(); ++i) {
            bool ok = false;
            v[i - 1] = f[i].trimmed().toDouble(&ok);
            if (!ok)
                return bad(QStringLiteral("bad number \"%1\"").arg(f[i]));
        }
        // Tenths must fit the record fields: temperature in int16_t (-3276.8 to 3276.7 °C),
        // humidity and pressure in uint16_t.
        if (Tenths(v[0]) < -32768 || Tenths(v[0]) > 32767 || Tenths(v[1]) < 0 || Tenths(v[1]) > 65535 ||
            Tenths(v[2]) < 0 || Tenths(v[2]) > 65535)
            return bad(QStringLiteral("value out of the record's range"));
        // Checked before appending, so at most 65535 records load, the largest count InfoAnswer's
        // two-byte field can carry.
        if (records.size() == 65535)
            return bad(QStringLiteral("more than 65535 records"));
        TSimRecord r;
        r.Time = ToSeconds(t);
        r.TempTenths = int16_t(Tenths(v[0]));
        r.HumidityTenths = uint16_t(Tenths(v[1]));
        r.PressureTenths = uint16_t(Tenths(v[2]));
        records.append(MaskForKind(r));
    }
    Records = records;
    return true;
}

QByteArray TSimLogger::Ack(uint8_t cmd, uint8_t status)
{
    return BuildFrame(cmd, QByteArray(1, char(status)));
}

QByteArray TSimLogger::HandshakeAnswer() const
{
    // name(10), kind, serial(4): the program reads only the name, the rest is for a human eye.
    QByteArray p = Settings.Name;
    p.append(char(Kind));
    for (uint8_t b : Serial)
        p.append(char(b));
    return BuildFrame(Kv615Cmd::Handshake, p);
}

QByteArray TSimLogger::InfoAnswer() const
{
    // The numbers are positions in the whole frame (AB CD LEN cmd come first). The 40 payload
    // bytes plus 4 header and 2 checksum bytes make 46.
    QByteArray p = Settings.Name; // 4-13
    p.append('\0');               // 14, not used
    p.append(char(Kind));         // 15
    for (uint8_t b : Serial)      // 16-19
        p.append(char(b));
    PutLe(p, Settings.Interval, 3);           // 20-22
    PutLe(p, uint32_t(Records.size()), 2);    // 23-24
    PutLe(p, Capacity, 2);                    // 25-26
    p.append(char(Settings.FlashTime));       // 27
    p.append(char(Settings.RecModel));        // 28
    p.append(char(Settings.StartModel));      // 29
    PutLe(p, Settings.Delay, 4);              // 30-33
    p.append(char(Settings.CH1High));         // 34
    p.append(char(Settings.CH1Low));          // 35
    p.append(char(Settings.CH2High));         // 36
    p.append(char(Settings.CH2Low));          // 37
    PutClock(p, ClockNow());                  // 38-43
    return BuildFrame(Kv615Cmd::ReadInfo, p); // 46 bytes
}

QByteArray TSimLogger::CurrentAnswer()
{
    const qint64 t = ToSeconds(ClockNow());
    // Not const because each call draws from m_noise; SeedCurrentNoise makes the sequence
    // repeatable.
    std::normal_distribution<double> tNoise(0.0, 0.1), hNoise(0.0, 0.5), pNoise(0.0, 0.1);
    int temp = Tenths(TSimClimate::TempC(t) + tNoise(m_noise));
    int hum = Tenths(TSimClimate::Humidity(t) + hNoise(m_noise));
    int pres = Tenths(TSimClimate::Pressure(t) + pNoise(m_noise));
    // The logger reports its readings with both offsets applied.
    temp += UserOffsets[0] + FactoryOffsets[0];
    hum = std::clamp(hum + UserOffsets[1] + FactoryOffsets[1], 0, 1000);
    pres += UserOffsets[2] + FactoryOffsets[2];
    if (Kind == KindTemperature)
        hum = 0;
    if (Kind != KindTempHumidityPressure)
        pres = 0;
    QByteArray p;
    PutLe(p, uint16_t(int16_t(temp)), 2);        // 4-5
    // The offset bytes carry the raw stored offsets, while the readings above already include
    // them.
    p.append(char(UserOffsets[0]));              // 6
    PutLe(p, uint16_t(hum), 2);                  // 7-8
    p.append(char(UserOffsets[1]));              // 9
    PutLe(p, uint16_t(int16_t(pres)), 2);        // 10-11
    p.append(char(UserOffsets[2]));              // 12
    p.append(char(FactoryOffsets[0]));           // 13
    p.append(char(FactoryOffsets[1]));           // 14
    p.append(char(FactoryOffsets[2]));           // 15
    return BuildFrame(Kv615Cmd::ReadCurrent, p); // 18 bytes
}

QByteArray TSimLogger::DownloadAnswer() const
{
    const qsizetype r = Records.size();
    QByteArray a;
    // Not a BuildFrame frame: AB CD, two zero bytes and N, then 12 bytes per record (clock 6,
    // three values 2 each) and a two-byte sum. Example: 2 records give N = 26 and 34 bytes in all.
    a.reserve(8 + 12 * r + 2);
    a.append(char(0xAB));
    a.append(char(0xCD));
    a.append('\0');
    a.append('\0');
    PutLe(a, uint32_t(12 * r + 2), 4);
    for (const TSimRecord &rec : Records) {
        PutClock(a, FromSeconds(rec.Time));
        PutLe(a, uint16_t(rec.TempTenths), 2);
        PutLe(a, rec.HumidityTenths, 2);
        PutLe(a, rec.PressureTenths, 2);
    }
    // The sum covers every byte before it, header and N included; only its low 16 bits are sent.
    uint32_t sum = 0;
    for (char c : a)
        sum += uint8_t(c);
    a.append(char(sum & 0xFF));
    a.append(char((sum >> 8) & 0xFF));
    return a;
}

uint8_t TSimLogger::ApplyOffsets(std::array<int8_t, 3> &target, const QByteArray &payload)
{
    if (payload.size() != OffsetPayload)
        return AckRefused;
    for (int i = 0; i < 3; ++i) {
        // Each byte is signed tenths. A channel outside ±60 is left unchanged while the request is
        // still acknowledged: payload 05 F6 64 sets +0.5 and -1.0 and keeps the third channel.
        const int v = int8_t(payload.at(i));
        if (v >= -OffsetLimitTenths && v <= OffsetLimitTenths)
            target[i] = int8_t(v);
    }
    return AckOk;
}

QByteArray TSimLogger::Handle(const QByteArray &frame, bool *stateChanged)
{
    *stateChanged = false;
    // The frame is taken as already checked. LEN = payload + 3, so a SyncTime frame of 12 bytes
    // has LEN 9 and a 6-byte payload starting at byte 4.
    const uint8_t cmd = uint8_t(frame.at(3));
    const QByteArray payload = frame.mid(4, uint8_t(frame.at(2)) - 3);
    switch (cmd) {
    case Kv615Cmd::Handshake:
        return HandshakeAnswer();
    case Kv615Cmd::ReadInfo:
        return InfoAnswer();
    case Kv615Cmd::ReadCurrent:
        return CurrentAnswer();
    case Kv615Cmd::Download:
        return DownloadAnswer();
    case Kv615Cmd::SyncTime: {
        if (payload.size() != ClockPayload)
            return Ack(cmd, AckRefused);
        // The year byte spans 2000 to 2255; a date such as 30 February is invalid and refused.
        const QDate d(FirstYear + uint8_t(payload.at(0)), uint8_t(payload.at(1)), uint8_t(payload.at(2)));
        const QTime t(uint8_t(payload.at(3)), uint8_t(payload.at(4)), uint8_t(payload.at(5)));
        if (!d.isValid() || !t.isValid())
            return Ack(cmd, AckRefused);
        // Only the difference from host time is stored, so the logger's clock keeps running after
        // the sync.
        ClockOffsetSeconds = HostNow().secsTo(QDateTime(d, t, QTimeZone::utc()));
        *stateChanged = true;
        return Ack(cmd, AckOk);
    }
    case Kv615Cmd::WriteSetup: {
        if (payload.size() != SetupPayload)
            return Ack(cmd, AckRefused);
        // Payload layout: name 0-9, interval 10-12, RecModel 13, StartModel 14, Delay 15-18, alarm
        // limits 19-22. FlashTime is not written by this request.
        const uint32_t interval = GetLe(payload, 10, 3);
        if (interval == 0)
            return Ack(cmd, AckRefused); // a logger cannot sample at no interval
        Settings.Name = payload.left(10);
        Settings.Interval = interval;
        Settings.RecModel = uint8_t(payload.at(13));
        Settings.StartModel = uint8_t(payload.at(14));
        Settings.Delay = GetLe(payload, 15, 4);
        Settings.CH1High = int8_t(payload.at(19));
        Settings.CH1Low = int8_t(payload.at(20));
        Settings.CH2High = uint8_t(payload.at(21));
        Settings.CH2Low = uint8_t(payload.at(22));
        *stateChanged = true;
        return Ack(cmd, AckOk);
    }
    case Kv615Cmd::WriteUserOffset: {
        const uint8_t status = ApplyOffsets(UserOffsets, payload);
        *stateChanged = status == AckOk;
        return Ack(cmd, status);
    }
    case Kv615Cmd::WriteFactoryOffset: {
        const uint8_t status = ApplyOffsets(FactoryOffsets, payload);
        *stateChanged = status == AckOk;
        return Ack(cmd, status);
    }
    case Kv615Cmd::DeleteRecords:
        // Only the records go; settings, offsets and clock stay.
        Records.clear();
        *stateChanged = true;
        return Ack(cmd, AckOk);
    case Kv615Cmd::RestoreFactory:
        // Settings and user offsets go back to the factory state. Stored records, the clock, the
        // serial number and the factory calibration stay: the production set-up deletes the
        // records with a request of its own after the reset.
        Settings = Defaults;
        UserOffsets = {0, 0, 0};
        *stateChanged = true;
        return Ack(cmd, AckOk);
    case Kv615Cmd::ChangePassword:
        if (payload.size() != PasswordPayload)
            return Ack(cmd, AckRefused);
        // Of the 12 bytes, only the last six become the new password; the first six are not
        // compared with the stored one here.
        Password = payload.mid(6, 6);
        *stateChanged = true;
        return Ack(cmd, AckOk);
    case Kv615Cmd::Disconnect:
        // Acknowledged without any state change.
        return Ack(cmd, AckOk);
    default:
        return {}; // unknown command: a logger ignores it
    }
}

QJsonObject TSimLogger::StateJson() const
{
    QJsonObject o;
    o[QStringLiteral("kind")] = Kind;
    o[QStringLiteral("name")] = NameText();
    // The name also goes out as hex, so padding and zero bytes that NameText hides remain visible.
    o[QStringLiteral("nameHex")] = QString::fromLatin1(Settings.Name.toHex(' ').toUpper());
    o[QStringLiteral("serial")] =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(Serial.data()), 4).toHex().toUpper());
    o[QStringLiteral("interval")] = qint64(Settings.Interval);
    o[QStringLiteral("capacity")] = Capacity;
    o[QStringLiteral("flashTime")] = Settings.FlashTime;
    o[QStringLiteral("recModel")] = Settings.RecModel;
    o[QStringLiteral("startModel")] = Settings.StartModel;
    o[QStringLiteral("delay")] = qint64(Settings.Delay);
    o[QStringLiteral("ch1High")] = Settings.CH1High;
    o[QStringLiteral("ch1Low")] = Settings.CH1Low;
    o[QStringLiteral("ch2High")] = Settings.CH2High;
    o[QStringLiteral("ch2Low")] = Settings.CH2Low;
    o[QStringLiteral("clockOffsetSeconds")] = ClockOffsetSeconds;
    o[QStringLiteral("userOffsets")] = OffsetsJson(UserOffsets, true);
    o[QStringLiteral("userOffsetsTenths")] = OffsetsJson(UserOffsets, false);
    o[QStringLiteral("factoryOffsets")] = OffsetsJson(FactoryOffsets, true);
    o[QStringLiteral("factoryOffsetsTenths")] = OffsetsJson(FactoryOffsets, false);
    o[QStringLiteral("password")] = QString::fromLatin1(Password);
    o[QStringLiteral("recordCount")] = int(Records.size());
    // With no records, both record times are empty strings.
    o[QStringLiteral("firstRecordTime")] = Records.isEmpty() ? QString() : RecordTimeText(Records.first().Time);
    o[QStringLiteral("lastRecordTime")] = Records.isEmpty() ? QString() : RecordTimeText(Records.last().Time);
    return o;
}
