// The site archive: day blocks byte for byte, importing downloads (new samples only, conflicts kept
// as they were, times running backwards, zero dates), range reads at their edges, the schema
// version rule, names full of SQL characters, and failed imports that leave no trace.
#include "uArchiveBlock.h"
#include "uComPortBasic.h"
#include "uSiteArchive.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstring>

namespace {

// 2024-03-05 00:00 on the logger's clock, the start of every fixture.
const QDateTime Origin(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC);

int64_t OriginSeconds()
{
    int64_t s = 0;
    ArchiveSecondsOf(QDateTimeToDateTime(Origin), s);
    return s;
}

// count one-minute samples from minute `from` after the origin; the temperature follows the
// minute from `temp` on, so two runs with the same temp agree wherever they overlap.
QList<TArchiveSample> Run(int from, int count, int temp, int humidity = 455, int pressure = 10132)
{
    QList<TArchiveSample> out;
    for (int m = from; m < from + count; ++m)
        out << TArchiveSample{OriginSeconds() + m * 60LL, int16_t(temp + m % 7), uint16_t(humidity + m % 3),
                              uint16_t(pressure)};
    return out;
}

// A data set as a download decodes it: date-times from the calendar, readings from the tenths,
// Fahrenheit and dew point by the download's rules. Zero-date samples (all zero) go in the middle.
TAnalyRec DataOf(int kind, const QList<TArchiveSample> &samples, int zeroDates = 0,
                 const QString &name = QStringLiteral("ROOM1"))
{
    TAnalyRec r;
    r.DeviceKind = kind;
    r.LoggerName = name;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (i == samples.size() / 2)
            for (int z = 0; z < zeroDates; ++z)
                r.Values << TAnalyValueRec{};
        const TArchiveSample &s = samples[i];
        TAnalyValueRec v;
        v.Time = QDateTimeToDateTime(Origin.addSecs(s.Seconds - OriginSeconds()));
        v.TempC = s.TempTenths * 0.1;
        v.TempF = RoundViaOneDecimal(v.TempC * 9 / 5 + 32);
        if (kind != KindTemperature) {
            v.Humidity = s.HumidityTenths * 0.1;
            v.Pressure = s.PressureTenths * 0.1;
            v.DewPoint = DewPointOf(v.TempC, v.Humidity);
        }
        r.Values << v;
    }
    if (samples.isEmpty())
        for (int z = 0; z < zeroDates; ++z)
            r.Values << TAnalyValueRec{};
    r.Count = int(r.Values.size());
    return r;
}

TArchiveDownload DownloadOf(const TAnalyRec &data, char sha,
                            const QString &utc = QStringLiteral("2024-03-06T10:00:00Z"),
                            const QString &serial = QStringLiteral("0012A3F0"))
{
    TArchiveDownload d;
    d.Data = data;
    d.Serial = serial;
    d.FilePath = QStringLiteral("/data/ROOM1_%1.log").arg(QLatin1Char(sha));
    d.FileSha256 = QString(64, QLatin1Char(sha));
    d.DownloadedAt = QDateTime::fromString(utc, Qt::ISODate);
    d.Computer = QStringLiteral("LAB-PC");
    d.Account = QStringLiteral("tech");
    return d;
}

// The samples with humidity and pressure cleared, as a temperature-only logger keeps them.
QList<TArchiveSample> TemperatureOnly(QList<TArchiveSample> s)
{
    for (TArchiveSample &x : s)
        x.HumidityTenths = x.PressureTenths = 0;
    return s;
}

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A connection of the test's own, to look at or prepare a database behind the archive's back.
class TPeek
{
public:
    explicit TPeek(const QString &path) : m_name(QStringLiteral("peek-%1").arg(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~TPeek()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool Exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        if (!q.exec(sql))
            qWarning() << sql << q.lastError().text();
        return q.isActive();
    }
    QList<QVariantList> Rows(const QString &sql)
    {
        QList<QVariantList> out;
        QSqlQuery q(QSqlDatabase::database(m_name));
        if (!q.exec(sql))
            qWarning() << sql << q.lastError().text();
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
        return out;
    }

private:
    static inline int s_count = 0;
    QString m_name;
};

struct TDl
{
    QList<TArchiveSample> Samples;
    char Sha = 'a';
    QString Utc = QStringLiteral("2024-03-06T10:00:00Z");
    int ZeroDates = 0;
};

struct TExpect
{
    bool Already = false;
    int Added = 0;
    int Conflicts = 0;
    int Skipped = 0;
    bool Backwards = false;
};

std::vector<TArchiveSample> AllOf(TSiteArchive &a, const QString &serial = QStringLiteral("0012A3F0"))
{
    std::vector<TArchiveSample> out;
    QString error;
    if (!a.ReadSamples(serial, 0, INT64_MAX / 2, out, &error))
        qWarning() << error;
    return out;
}

bool SameSamples(const std::vector<TArchiveSample> &a, const QList<TArchiveSample> &b)
{
    if (a.size() != size_t(b.size()))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Seconds != b[qsizetype(i)].Seconds || !a[i].SameReadings(b[qsizetype(i)]))
            return false;
    return true;
}

} // namespace

// The child of killedImport: imports download after download of 20,000 samples, each a fortnight
// further on, and names each one on stdout once it is committed, until it is killed.
constexpr int KillSamples = 20000;

int RunImportChild(const QString &path)
{
    TSiteArchive a;
    if (!a.OpenFile(path))
        return 2;
    const TAnalyRec first = DataOf(2, Run(0, KillSamples, 200));
    for (int n = 1; n <= 1000; ++n) {
        TArchiveDownload d = DownloadOf(first, 'a', QStringLiteral("2024-03-06T10:00:00Z"));
        d.DownloadedAt = d.DownloadedAt.addSecs(n * 60);
        for (TAnalyValueRec &v : d.Data.Values)
            v.Time += 14 * (n - 1);
        if (!a.Import(d).Ok)
            return 3;
        printf("%d\n", n);
        fflush(stdout);
    }
    return 0;
}

Q_DECLARE_METATYPE(TArchiveSample)
Q_DECLARE_METATYPE(TDl)
Q_DECLARE_METATYPE(TExpect)
Q_DECLARE_METATYPE(TArchiveDownload)

class TstArchive : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;
    // Every test its own database file: tests run two at a time, each in a folder of its own.
    QString NewPath() { return m_dir.filePath(QStringLiteral("archive%1.sqlite").arg(++m_files)); }

private slots:
    // ---- Day blocks

    void blockRoundTrip_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QList<TArchiveSample>>("samples");
        QTest::addColumn<int>("maxBytes"); // the block's size must not exceed this

        const int64_t day = ArchiveDayOf(OriginSeconds());
        const int64_t start = day * ArchiveSecondsPerDay;
        QTest::newRow("no samples") << 3 << QList<TArchiveSample>{} << 3;
        QTest::newRow("first and last second of the day")
            << 3 << QList<TArchiveSample>{{start, 0, 0, 0}, {start + 86399, -1, 1, 1}} << 16;
        QTest::newRow("extremes of every field") << 3
                                                 << QList<TArchiveSample>{{start + 1, INT16_MIN, 0, UINT16_MAX},
                                                                          {start + 2, INT16_MAX, UINT16_MAX, 0},
                                                                          {start + 3, INT16_MIN, 0, UINT16_MAX}}
                                                 << 3 + 3 * 10;
        // A day of one-minute samples of slowly changing readings: a byte of time and a byte a
        // channel after the first sample, whatever the logger.
        QTest::newRow("a day of minutes, three channels") << 3 << Run(0, 1440, 200) << 16 + 1440 * 4;
        QTest::newRow("a day of minutes, temperature only")
            << 1 << TemperatureOnly(Run(0, 1440, -150)) << 16 + 1440 * 2;
    }

    void blockRoundTrip()
    {
        QFETCH(int, channels);
        QFETCH(QList<TArchiveSample>, samples);
        QFETCH(int, maxBytes);
        const int64_t day = ArchiveDayOf(OriginSeconds());
        const std::vector<TArchiveSample> in(samples.begin(), samples.end());
        const QByteArray bytes = EncodeArchiveBlock(day, channels, in);
        QCOMPARE(uint8_t(bytes[0]), ArchiveBlockFormat);
        QCOMPARE(int(bytes[1]), channels);
        QVERIFY2(bytes.size() <= maxBytes, qPrintable(QString::number(bytes.size())));
        std::vector<TArchiveSample> out;
        QString error;
        QVERIFY2(DecodeArchiveBlock(day, bytes, out, &error), qPrintable(error));
        QVERIFY(SameSamples(out, samples));
    }

    // The bytes are the archive's file format: a change here makes older archives unreadable.
    void blockBytes()
    {
        const int64_t day = ArchiveDayOf(OriginSeconds());
        const int64_t start = day * ArchiveSecondsPerDay;
        // 00:01:00 21.5 °C 45.5 % 1013.2 hPa, then 00:02:00 one tenth warmer.
        const std::vector<TArchiveSample> two{{start + 60, 215, 455, 10132}, {start + 120, 216, 455, 10132}};
        QCOMPARE(EncodeArchiveBlock(day, 3, two).toHex(' '),
                 QByteArray("01 03 02 3c ae 03 8e 07 a8 9e 01 3c 02 00 00"));
        QCOMPARE(EncodeArchiveBlock(day, 1, two).toHex(' '), QByteArray("01 01 02 3c ae 03 3c 02"));
    }

    void blockDamaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Sample 0 at 00:00:00, temperature +1: 00 02 (zigzag), humidity and pressure 0.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("another format") << QByteArray::fromHex("020100");
        QTest::newRow("two channels") << QByteArray::fromHex("020200");
        QTest::newRow("count beyond the bytes") << QByteArray::fromHex("010305") + QByteArray::fromHex("00020000");
        QTest::newRow("cut inside a sample") << QByteArray::fromHex("0103010002");
        QTest::newRow("a byte after the samples") << QByteArray::fromHex("01030100020000ff");
        QTest::newRow("a time repeated") << QByteArray::fromHex("010302000200000000000000");
        QTest::newRow("a time in the next day") << QByteArray::fromHex("01030180a3050000000000"); // 86400 s
        QTest::newRow("a varint of six bytes") << QByteArray::fromHex("010301ffffffffff7f000000");
        QTest::newRow("temperature beyond 16 bits")
            << QByteArray::fromHex("010301008080040000"); // zigzag 65536: +32768
        QTest::newRow("negative humidity") << QByteArray::fromHex("010301000001"
                                                                  "00");
    }

    void blockDamaged()
    {
        QFETCH(QByteArray, bytes);
        const int64_t day = ArchiveDayOf(OriginSeconds());
        std::vector<TArchiveSample> out{{1, 2, 3, 4}};
        QString error;
        QVERIFY(!DecodeArchiveBlock(day, bytes, out, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(out.size(), size_t(1));
        QCOMPARE(out[0].Seconds, int64_t(1));
    }

    // ---- Importing downloads

    void import_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<TDl>>("downloads");
        QTest::addColumn<QList<TExpect>>("expected");
        QTest::addColumn<QList<TArchiveSample>>("archived");

        const QString later = QStringLiteral("2024-03-07T10:00:00Z");
        QTest::newRow("one download") << 2 << QList<TDl>{{Run(0, 100, 200)}} << QList<TExpect>{{false, 100}}
                                      << Run(0, 100, 200);
        QTest::newRow("the same download again adds nothing")
            << 2 << QList<TDl>{{Run(0, 100, 200)}, {Run(0, 100, 200)}} << QList<TExpect>{{false, 100}, {true, 0}}
            << Run(0, 100, 200);
        QTest::newRow("the same samples in another file add nothing")
            << 2 << QList<TDl>{{Run(0, 100, 200)}, {Run(0, 100, 200), 'b', later}}
            << QList<TExpect>{{false, 100}, {false, 0}} << Run(0, 100, 200);
        QTest::newRow("overlapping downloads add the new end")
            << 1 << QList<TDl>{{Run(0, 100, 200)}, {Run(50, 100, 200), 'b', later}}
            << QList<TExpect>{{false, 100}, {false, 50}} << Run(0, 150, 200);
        QTest::newRow("a clock set back: times again with other readings")
            << 2 << QList<TDl>{{Run(0, 100, 200)}, {Run(50, 100, 300), 'b', later}}
            << QList<TExpect>{{false, 100}, {false, 50, 50}} << Run(0, 100, 200) + Run(100, 50, 300);
        QTest::newRow("times running backwards, readings the same")
            << 2 << QList<TDl>{{Run(0, 50, 200) + Run(20, 50, 200)}} << QList<TExpect>{{false, 70, 0, 0, true}}
            << Run(0, 70, 200);
        QTest::newRow("times running backwards with other readings")
            << 2 << QList<TDl>{{Run(0, 50, 200) + Run(20, 50, 300)}} << QList<TExpect>{{false, 70, 30, 0, true}}
            << Run(0, 50, 200) + Run(50, 20, 300);
        QTest::newRow("a gap in a day block filled later")
            << 2 << QList<TDl>{{Run(0, 10, 200) + Run(20, 10, 200)}, {Run(5, 20, 200), 'b', later}}
            << QList<TExpect>{{false, 20}, {false, 10}} << Run(0, 30, 200);
        QTest::newRow("a download across midnight, extended across it again")
            << 2 << QList<TDl>{{Run(1400, 100, 200)}, {Run(1300, 300, 200), 'b', later}}
            << QList<TExpect>{{false, 100}, {false, 200}} << Run(1300, 300, 200);
        QTest::newRow("zero dates are skipped and counted")
            << 2 << QList<TDl>{{Run(0, 10, 200), 'a', "2024-03-06T10:00:00Z", 3}} << QList<TExpect>{{false, 10, 0, 3}}
            << Run(0, 10, 200);
        QTest::newRow("only zero dates") << 2 << QList<TDl>{{{}, 'a', "2024-03-06T10:00:00Z", 4}}
                                         << QList<TExpect>{{false, 0, 0, 4}} << QList<TArchiveSample>{};
        QTest::newRow("a temperature-only logger keeps no humidity")
            << 0 << QList<TDl>{{Run(0, 100, -50)}, {Run(50, 100, -50), 'b', later}}
            << QList<TExpect>{{false, 100}, {false, 50}} << TemperatureOnly(Run(0, 150, -50));
    }

    void import()
    {
        QFETCH(int, kind);
        QFETCH(QList<TDl>, downloads);
        QFETCH(QList<TExpect>, expected);
        QFETCH(QList<TArchiveSample>, archived);
        const QString path = NewPath();
        TSiteArchive a;
        QString error;
        QVERIFY2(a.OpenFile(path, &error), qPrintable(error));
        QList<TExpect> stored;
        int conflicts = 0;
        for (qsizetype i = 0; i < downloads.size(); ++i) {
            const TDl &d = downloads[i];
            const TArchiveImportResult r = a.Import(DownloadOf(DataOf(kind, d.Samples, d.ZeroDates), d.Sha, d.Utc));
            QVERIFY2(r.Ok, qPrintable(r.Error));
            const TExpect &e = expected[i];
            QCOMPARE(r.AlreadyArchived, e.Already);
            QCOMPARE(r.Added, e.Added);
            QCOMPARE(r.Conflicts, e.Conflicts);
            QCOMPARE(r.Skipped, e.Skipped);
            QCOMPARE(r.Backwards, e.Backwards);
            if (!e.Already) {
                stored << e;
                conflicts += e.Conflicts;
            }
        }
        const std::vector<TArchiveSample> all = AllOf(a);
        QVERIFY(SameSamples(all, archived));

        QList<TArchiveLogger> loggers;
        QVERIFY(a.Loggers(loggers, &error));
        QCOMPARE(loggers.size(), 1);
        QCOMPARE(loggers[0].Kind, kind);
        QCOMPARE(loggers[0].Samples, qint64(archived.size()));
        QCOMPARE(loggers[0].Downloads, int(stored.size()));
        QCOMPARE(loggers[0].Conflicts, qint64(conflicts));
        QCOMPARE(loggers[0].First, archived.isEmpty() ? 0.0 : ArchiveTimeOf(archived.front().Seconds));
        QCOMPARE(loggers[0].Last, archived.isEmpty() ? 0.0 : ArchiveTimeOf(archived.back().Seconds));

        // What each download row keeps about itself.
        a.Close();
        TPeek peek(path);
        const auto rows = peek.Rows(QStringLiteral("SELECT added, conflicts, zero_dates, backwards FROM downloads"
                                                   " ORDER BY id"));
        QCOMPARE(rows.size(), stored.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i][0].toInt(), stored[i].Added);
            QCOMPARE(rows[i][1].toInt(), stored[i].Conflicts);
            QCOMPARE(rows[i][2].toInt(), stored[i].Skipped);
            QCOMPARE(rows[i][3].toInt(), stored[i].Backwards ? 1 : 0);
        }
    }

    // Read back as the download gave them, bit for bit, Fahrenheit and dew point included.
    void valuesAsDownloaded_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("temperature only") << 0;
        QTest::newRow("temperature and humidity") << 1;
        QTest::newRow("with pressure") << 2;
    }

    void valuesAsDownloaded()
    {
        QFETCH(int, kind);
        TSiteArchive a;
        QVERIFY(a.OpenFile(NewPath()));
        QList<TArchiveSample> s = Run(1430, 20, -3, 0) + Run(1450, 20, 251, 998);
        const TAnalyRec data = DataOf(kind, s);
        QVERIFY(a.Import(DownloadOf(data, 'a')).Ok);
        QList<TAnalyValueRec> back;
        QVERIFY(a.ReadValues(QStringLiteral("0012A3F0"), data.Values.front().Time, data.Values.back().Time, back));
        QCOMPARE(back.size(), data.Values.size());
        QVERIFY(std::memcmp(back.constData(), data.Values.constData(), sizeof(TAnalyValueRec) * back.size()) == 0);
    }

    void recordGivesSerialAndTime()
    {
        const QString path = NewPath();
        TSiteArchive a;
        QVERIFY(a.OpenFile(path));
        TArchiveDownload d = DownloadOf(DataOf(1, Run(0, 10, 200)), 'a', QString(), QString());
        TDownloadRecord record;
        record.IDSerial = QStringLiteral("00ABCDEF");
        record.DownloadedUtc = QStringLiteral("2024-03-06T09:15:00Z");
        record.UtcOffsetMinutes = 60;
        record.ProgramVersion = QStringLiteral("1.0.0.1");
        d.Record = record;
        QVERIFY(a.Import(d).Ok);
        // The same logger named by hand, with spaces around its serial: the same series.
        TArchiveDownload byHand = DownloadOf(DataOf(1, Run(5, 10, 200)), 'b', "2024-03-07T00:00:00Z", " 00ABCDEF ");
        const TArchiveImportResult r = a.Import(byHand);
        QVERIFY2(r.Ok, qPrintable(r.Error));
        QCOMPARE(r.Added, 5);
        a.Close();
        TPeek peek(path);
        const auto rows = peek.Rows(
            QStringLiteral("SELECT serial, downloaded_utc, utc_offset_minutes, program_version, computer, account,"
                           " sha256, sample_count, file_path FROM downloads ORDER BY id"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0], (QVariantList{"00ABCDEF", "2024-03-06T09:15:00Z", 60, "1.0.0.1", "LAB-PC", "tech",
                                        QString(64, QLatin1Char('a')), 10, "/data/ROOM1_a.log"}));
    }

    // The name shown is that of the latest download by its time, not the one imported last.
    void loggersList()
    {
        TSiteArchive a;
        QVERIFY(a.OpenFile(NewPath()));
        const QString fridge = QStringLiteral("0000F00D");
        QVERIFY(a.Import(DownloadOf(DataOf(1, Run(0, 10, 200), 0, "NEW"), 'a', "2024-03-08T00:00:00Z", fridge)).Ok);
        QVERIFY(a.Import(DownloadOf(DataOf(1, Run(0, 20, 201), 0, "OLD"), 'b', "2024-03-01T00:00:00Z", fridge)).Ok);
        QVERIFY(a.Import(DownloadOf(DataOf(0, Run(100, 5, 50), 0, "ROOM"), 'c')).Ok);
        QList<TArchiveLogger> l;
        QVERIFY(a.Loggers(l));
        QCOMPARE(l.size(), 2);
        QCOMPARE(l[0].Serial, fridge);
        QCOMPARE(l[0].Name, QStringLiteral("NEW"));
        QCOMPARE(l[0].Samples, qint64(20));
        QCOMPARE(l[0].Downloads, 2);
        QCOMPARE(l[0].Conflicts, qint64(10)); // minutes 0..9 differ by one tenth
        QCOMPARE(l[0].LastDownloadUtc, QStringLiteral("2024-03-08T00:00:00Z"));
        QCOMPARE(l[1].Serial, QStringLiteral("0012A3F0"));
        QCOMPARE(l[1].Kind, 0);
        QCOMPARE(l[1].First, ArchiveTimeOf(OriginSeconds() + 100 * 60));
        QCOMPARE(l[1].Last, ArchiveTimeOf(OriginSeconds() + 104 * 60));
    }

    void namesFullOfSqlCharacters()
    {
        TSiteArchive a;
        QVERIFY(a.OpenFile(NewPath()));
        const QString name = QStringLiteral("a';\"--;)");
        const QString serial = QStringLiteral("'; DROP TABLE loggers; --");
        QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 3, 200), 0, name), 'a', "2024-03-06T10:00:00Z", serial)).Ok);
        QList<TArchiveLogger> l;
        QVERIFY(a.Loggers(l));
        QCOMPARE(l.size(), 1);
        QCOMPARE(l[0].Name, name);
        QCOMPARE(l[0].Serial, serial);
        QCOMPARE(AllOf(a, serial).size(), size_t(3));
    }

    // ---- Reading a range

    void readRange_data()
    {
        QTest::addColumn<int64_t>("from"); // seconds after the origin
        QTest::addColumn<int64_t>("to");
        const int64_t m = 60;
        // Samples every minute from 23:00 of the origin's day to 01:00 two days later.
        QTest::newRow("exactly first to last") << 1380 * m << 2940 * m;
        QTest::newRow("one sample, both edges on it") << 1500 * m << 1500 * m;
        QTest::newRow("edges between samples") << 1500 * m + 1 << 1502 * m - 1;
        QTest::newRow("inside one day block") << 1500 * m << 1600 * m;
        QTest::newRow("across a day's end") << 1439 * m << 1441 * m;
        QTest::newRow("across two days' ends") << 1438 * m << 2881 * m;
        QTest::newRow("before the first sample") << int64_t(0) << 1380 * m - 1;
        QTest::newRow("after the last sample") << 2940 * m + 1 << 4000 * m;
        QTest::newRow("between two samples") << 1500 * m + 1 << 1500 * m + 59;
        QTest::newRow("reversed") << 1600 * m << 1500 * m;
        QTest::newRow("everything and more") << -1000 * m << 10000 * m;
    }

    void readRange()
    {
        QFETCH(int64_t, from);
        QFETCH(int64_t, to);
        TSiteArchive a;
        QVERIFY(a.OpenFile(NewPath()));
        const QList<TArchiveSample> all = Run(1380, 1561, 200);
        QVERIFY(a.Import(DownloadOf(DataOf(2, all), 'a')).Ok);
        QList<TArchiveSample> expected;
        for (const TArchiveSample &s : all)
            if (s.Seconds >= OriginSeconds() + from && s.Seconds <= OriginSeconds() + to)
                expected << s;
        std::vector<TArchiveSample> got;
        QString error;
        QVERIFY2(a.ReadSamples("0012A3F0", OriginSeconds() + from, OriginSeconds() + to, got, &error),
                 qPrintable(error));
        QVERIFY(SameSamples(got, expected));
        // The same range as date-times, edges included.
        QList<TAnalyValueRec> values;
        QVERIFY(a.ReadValues("0012A3F0", ArchiveTimeOf(OriginSeconds() + from), ArchiveTimeOf(OriginSeconds() + to),
                             values));
        QCOMPARE(values.size(), expected.size());
    }

    // ---- Refusals and failures

    void refusedDatabases_data()
    {
        QTest::addColumn<QStringList>("prepare"); // statements run on a fresh archive; empty: see below
        QTest::addColumn<QByteArray>("plainBytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a newer schema") << QStringList{"UPDATE archive_meta SET value = '2' WHERE name = "
                                                       "'schema_version'"}
                                        << QByteArray() << "newer program (schema version 2";
        QTest::newRow("a schema version that is no number")
            << QStringList{"UPDATE archive_meta SET value = 'x' WHERE name = 'schema_version'"} << QByteArray()
            << "is not one";
        QTest::newRow("a database of something else")
            << QStringList{"DROP TABLE archive_meta"} << QByteArray() << "no archive";
        QTest::newRow("a file that is no database")
            << QStringList{} << QByteArray("date;temp\n2024-03-05;21.5\n") << "not a database";
    }

    void refusedDatabases()
    {
        QFETCH(QStringList, prepare);
        QFETCH(QByteArray, plainBytes);
        QFETCH(QString, reason);
        const QString path = NewPath();
        if (plainBytes.isEmpty()) {
            {
                TSiteArchive a;
                QVERIFY(a.OpenFile(path));
                QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 10, 200)), 'a')).Ok);
            }
            TPeek peek(path);
            for (const QString &sql : prepare)
                QVERIFY(peek.Exec(sql));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(plainBytes);
        }
        const QByteArray before = FileBytes(path);
        QVERIFY(!before.isEmpty());
        TSiteArchive a;
        QString error;
        QVERIFY(!a.OpenFile(path, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(!a.IsOpen());
        QCOMPARE(FileBytes(path), before);
        QVERIFY(!QFile::exists(path + "-journal"));
    }

    void refusedDownloads_data()
    {
        QTest::addColumn<TArchiveDownload>("download");
        QTest::addColumn<QString>("reason");
        TArchiveDownload noSerial = DownloadOf(DataOf(2, Run(0, 10, 200)), 'b', "2024-03-07T00:00:00Z", QString());
        QTest::newRow("no serial, no record") << noSerial << "no logger serial";
        TArchiveDownload badSha = DownloadOf(DataOf(2, Run(0, 10, 200)), 'B');
        QTest::newRow("a hash in capitals") << badSha << "SHA-256";
        TArchiveDownload noTime = DownloadOf(DataOf(2, Run(0, 10, 200)), 'b');
        noTime.DownloadedAt = QDateTime();
        QTest::newRow("no download time") << noTime << "no time";
        QTest::newRow("another kind than the archive's") << DownloadOf(DataOf(1, Run(200, 10, 200)), 'b') << "kind 2";
        QTest::newRow("an unknown kind") << DownloadOf(DataOf(7, Run(200, 10, 200)), 'b') << "kind 7";
        TArchiveDownload hundredths = DownloadOf(DataOf(2, Run(200, 10, 200)), 'b');
        hundredths.Data.Values[3].TempC = 21.25;
        QTest::newRow("a reading no logger sends") << hundredths << "sample 4";
        TArchiveDownload halfSecond = DownloadOf(DataOf(2, Run(200, 10, 200)), 'b');
        halfSecond.Data.Values[9].Time += 0.5 / 86400;
        QTest::newRow("a time between seconds") << halfSecond << "sample 10";
    }

    // A download refused for what it is, or failing at any statement, leaves every byte as it was.
    void refusedDownloads()
    {
        QFETCH(TArchiveDownload, download);
        QFETCH(QString, reason);
        const QString path = NewPath();
        TSiteArchive a;
        QVERIFY(a.OpenFile(path));
        QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 100, 200)), 'a')).Ok);
        const QByteArray before = FileBytes(path);
        const TArchiveImportResult r = a.Import(download);
        QVERIFY(!r.Ok);
        QVERIFY2(r.Error.contains(reason), qPrintable(r.Error));
        QCOMPARE(r.Added, 0);
        a.Close();
        QCOMPARE(FileBytes(path), before);
    }

    void failedStatementLeavesArchive_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("the last statement: the download's row")
            << "CREATE TRIGGER fail BEFORE INSERT ON downloads BEGIN SELECT RAISE(ABORT, 'disk gone'); END";
        QTest::newRow("extending a day block")
            << "CREATE TRIGGER fail BEFORE UPDATE ON sample_blocks BEGIN SELECT RAISE(ABORT, 'disk gone'); END";
        QTest::newRow("a new day block")
            << "CREATE TRIGGER fail BEFORE INSERT ON sample_blocks WHEN NEW.day > (SELECT MIN(day) FROM "
               "sample_blocks) BEGIN SELECT RAISE(ABORT, 'disk gone'); END";
        QTest::newRow("the logger's name")
            << "CREATE TRIGGER fail BEFORE UPDATE ON loggers BEGIN SELECT RAISE(ABORT, 'disk gone'); END";
    }

    void failedStatementLeavesArchive()
    {
        QFETCH(QString, trigger);
        const QString path = NewPath();
        {
            TSiteArchive a;
            QVERIFY(a.OpenFile(path));
            QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 1000, 200)), 'a')).Ok);
        }
        {
            TPeek peek(path);
            QVERIFY(peek.Exec(trigger));
        }
        const QByteArray before = FileBytes(path);
        TSiteArchive a;
        QVERIFY(a.OpenFile(path));
        // Extends the first day's block, adds two more days and renames the logger.
        const TArchiveImportResult r =
            a.Import(DownloadOf(DataOf(2, Run(500, 3000, 200), 0, "RENAMED"), 'b', "2024-03-09T00:00:00Z"));
        QVERIFY(!r.Ok);
        QVERIFY2(r.Error.contains("disk gone"), qPrintable(r.Error));
        QCOMPARE(AllOf(a).size(), size_t(1000));
        QList<TArchiveLogger> l;
        QVERIFY(a.Loggers(l));
        QCOMPARE(l[0].Name, QStringLiteral("ROOM1"));
        QCOMPARE(l[0].Downloads, 1);
        a.Close();
        QCOMPARE(FileBytes(path), before);
    }

    // A process killed in the middle of an import leaves the archive as it was before that
    // download: every download row has all its samples, and no samples are there without one.
    void killedImport()
    {
        bool journalLeft = false;
        int rounds = 0, journals = 0;
        for (int round = 0; round < 30 && !(journalLeft && round >= 6); ++round) {
            ++rounds;
            const QString path = NewPath();
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KV615_ARCHIVE_CHILD"), path);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted());
            // Killed at a different moment of an import each round, after a first one is in.
            QTRY_VERIFY_WITH_TIMEOUT(child.bytesAvailable() > 0 || child.state() != QProcess::Running, 20000);
            QVERIFY(child.state() == QProcess::Running);
            QElapsedTimer t;
            t.start();
            while (t.nsecsElapsed() < round * 1300000LL) {
            }
            child.kill();
            QVERIFY(child.waitForFinished(10000));
            const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
            const int committed = lines.last().toInt();
            QVERIFY(committed >= 1);
            if (QFile::exists(path + "-journal")) {
                journalLeft = true;
                ++journals;
            }

            TSiteArchive a;
            QString error;
            QVERIFY2(a.OpenFile(path, &error), qPrintable(error));
            QList<TArchiveLogger> l;
            QVERIFY(a.Loggers(l));
            QCOMPARE(l.size(), 1);
            // The one after the last named may have been committed just before the kill.
            QVERIFY2(l[0].Downloads == committed || l[0].Downloads == committed + 1,
                     qPrintable(QStringLiteral("%1 downloads, %2 named").arg(l[0].Downloads).arg(committed)));
            QCOMPARE(l[0].Samples, qint64(l[0].Downloads) * KillSamples);
            QCOMPARE(AllOf(a).size(), size_t(l[0].Downloads) * KillSamples);
            QCOMPARE(l[0].Conflicts, qint64(0));
        }
        qInfo("%d kills, %d inside a transaction", rounds, journals);
        // At least one kill fell inside a transaction (its journal was left for the next open).
        QVERIFY(journalLeft);
    }

    // ---- Connections

    // Each instance its own connection, so an import on a worker thread and a reader elsewhere
    // work on the same file side by side.
    void workerThreadImport()
    {
        const QString path = NewPath();
        TSiteArchive reader;
        QVERIFY(reader.OpenFile(path));
        TArchiveImportResult result;
        QString workerConnection;
        QThread *worker = QThread::create([&] {
            TSiteArchive a;
            workerConnection = a.ConnectionName();
            if (a.OpenFile(path))
                result = a.Import(DownloadOf(DataOf(2, Run(0, 2000, 200)), 'a'));
        });
        worker->start();
        QVERIFY(worker->wait(30000));
        delete worker;
        QVERIFY(result.Ok);
        QCOMPARE(result.Added, 2000);
        QVERIFY(workerConnection != reader.ConnectionName());
        QCOMPARE(AllOf(reader).size(), size_t(2000));
    }

    void cleanupTestCase() { QVERIFY(QSqlDatabase::connectionNames().isEmpty()); }
};

int main(int argc, char *argv[])
{
    const QString child = qEnvironmentVariable("KV615_ARCHIVE_CHILD");
    if (!child.isEmpty())
        return RunImportChild(child);
    QCoreApplication app(argc, argv);
    TstArchive test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_archive.moc"
