// The site archive: day blocks byte for byte, importing downloads (new samples only, conflicts kept
// as they were, times running backwards, zero dates), range reads at their edges, the schema
// version rule, names full of SQL characters, failed imports that leave no trace, two importers at
// once, and where an archive lives (file or PostgreSQL URI). Every test of a database runs on
// SQLite and, when a server is given (KV615_TEST_POSTGRES=1, see PostgresWanted), on PostgreSQL:
// no mock, each test in a database of its own.
#include "support/PostgresServer.h"
#include "support/TestPlatform.h"
#include "uArchiveBlock.h"
#include "uArchiveErrorText.h"
#include "uArchiveQueue.h"
#include "uArchiveSql.h"
#include "uArchiveVerify.h"
#include "uComPortBasic.h"
#include "uHistoryFile.h"
#include "uSafeFile.h"
#include "uSiteArchive.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <cstring>
#include <latch>
#include <optional>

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

// A kept download on disk: the history file of data and its download record naming the serial.
QString KeepFile(const QString &folder, const TAnalyRec &data, const QString &serial = QStringLiteral("0012A3F0"))
{
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/kept.log");
    if (!WriteHistoryFile(path, data))
        return {};
    TDownloadRecord r;
    r.UserName = data.LoggerName;
    r.DevType = data.DeviceKind;
    r.IDSerial = serial;
    r.LogInterval = 60;
    r.Count = int(data.Values.size());
    r.DownloadedUtc = QStringLiteral("2024-03-09T10:00:00Z");
    r.ProgramVersion = ProgramVersionText();
    return WriteDownloadRecord(path, r) ? path : QString();
}

// Flips 200 bytes at the start of the page where a table's b-tree begins, as a failing disk or a
// careless copy would: the file still opens (its first page holds the schema), the table does not
// read.
bool DamageTable(const QString &path, const char *table)
{
    int page = 0, pageSize = 0;
    {
        const QString name = QStringLiteral("damage");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            QSqlQuery q(db);
            if (db.open() && q.exec(QStringLiteral("PRAGMA page_size")) && q.next())
                pageSize = q.value(0).toInt();
            if (q.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(table)) && q.next())
                page = q.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(name);
    }
    QFile f(path);
    if (page < 2 || pageSize <= 0 || !f.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = f.readAll();
    const qsizetype at = qsizetype(page - 1) * pageSize;
    if (bytes.size() < at + 200)
        return false;
    for (qsizetype i = at; i < at + 200; ++i)
        bytes[i] = char(bytes[i] ^ 0x5A);
    // The file change counter (bytes 24-27 of the header) tells a connection open on the file that
    // its cached pages are stale, as another program's write would.
    bytes[27] = char(bytes[27] + 1);
    return f.seek(0) && f.write(bytes) == bytes.size();
}

// Skips a PostgreSQL-only test where no server is given, fails it where one is given but cannot
// be reached; why says which.
#define NEED_SERVER(why)                                                                                               \
    do {                                                                                                               \
        switch (NeedServer(why)) {                                                                                     \
        case TReach::Skip:                                                                                             \
            QSKIP(qPrintable(why));                                                                                    \
        case TReach::Fail:                                                                                             \
            QFAIL(qPrintable(why));                                                                                    \
        case TReach::Ok:                                                                                               \
            break;                                                                                                     \
        }                                                                                                              \
    } while (false)

// A connection of the test's own, to look at or prepare a database behind the archive's back.
class TPeek
{
public:
    explicit TPeek(const TArchiveLocation &where) : m_name(QStringLiteral("peek-%1").arg(++s_count))
    {
        const bool sqlite = where.Engine == TArchiveLocation::TEngine::SQLite;
        m_sqlite = sqlite;
        QSqlDatabase db =
            QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), m_name);
        if (sqlite) {
            db.setDatabaseName(where.Path);
        } else {
            db.setHostName(where.HostName);
            db.setPort(where.Port);
            db.setDatabaseName(where.DatabaseName);
            db.setUserName(where.UserName);
            db.setConnectOptions(where.ConnectOptions);
        }
        if (!db.open())
            qWarning() << "peek:" << db.lastError().text();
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
    // The SQLSTATE the statement failed with; empty when it ran.
    QString Refusal(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        return q.exec(sql) ? QString() : q.lastError().nativeErrorCode();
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
    // Everything the database holds: its tables and every row of each, as text in a fixed order.
    QStringList Contents()
    {
        QStringList out;
        const QString tables = m_sqlite ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")
                                        : QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = "
                                                         "current_schema()");
        QStringList names;
        for (const QVariantList &row : Rows(tables))
            names << row[0].toString();
        names.sort();
        for (const QString &table : names) {
            QStringList rows;
            for (const QVariantList &row : Rows(QStringLiteral("SELECT * FROM %1").arg(table))) {
                QStringList cells;
                for (const QVariant &v : row)
                    cells << (v.isNull() ? QStringLiteral("NULL")
                              : v.metaType().id() == QMetaType::QByteArray
                                  ? QString::fromLatin1(v.toByteArray().toHex())
                                  : v.toString());
                rows << cells.join(QLatin1Char('|'));
            }
            rows.sort();
            out << QStringLiteral("table %1, %2 rows").arg(table).arg(rows.size()) << rows;
        }
        return out;
    }

private:
    static inline int s_count = 0;
    QString m_name;
    bool m_sqlite = true;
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

// ---- The engines every database test runs on

const QStringList &Engines()
{
    static const QStringList engines{QStringLiteral("sqlite"), QStringLiteral("postgresql")};
    return engines;
}

template <typename T> const T &Cell(const T &value)
{
    return value;
}
inline QString Cell(const char *text)
{
    return QString::fromUtf8(text);
}

// A row of a database test for each engine named, "sqlite: NAME" and "postgresql: NAME"; the
// test's first column is "engine".
template <typename... T> void EngineRow(const QStringList &engines, const char *name, const T &...values)
{
    for (const QString &engine : engines) {
        QTestData &row = QTest::addRow("%s: %s", qPrintable(engine), name);
        row << engine;
        ((row << Cell(values)), ...);
    }
}

template <typename... T> void Row(const char *name, const T &...values)
{
    EngineRow(Engines(), name, values...);
}

// Where a test's archive lives on an engine: a new file, or a new database on the server.
enum class TReach
{
    Ok,
    Skip,
    Fail
};

// bare: a PostgreSQL database without the administrator's script run on it.
#define NEW_ARCHIVE_OF(where, bare)                                                                                    \
    TArchiveLocation where;                                                                                            \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        switch (NewArchive(engine, where, why_, bare)) {                                                               \
        case TReach::Skip:                                                                                             \
            QSKIP(qPrintable(why_));                                                                                   \
        case TReach::Fail:                                                                                             \
            QFAIL(qPrintable(why_));                                                                                   \
        case TReach::Ok:                                                                                               \
            break;                                                                                                     \
        }                                                                                                              \
    } while (0)
#define NEW_ARCHIVE(where) NEW_ARCHIVE_OF(where, false)

} // namespace

// The child of killedImport: imports download after download of 20,000 samples, each a fortnight
// further on, and names each one on stdout once it is committed, until it is killed.
constexpr int KillSamples = 20000;

int RunImportChild(const QString &name)
{
    TArchiveLocation where;
    TSiteArchive a;
    if (!ParseArchiveLocation(name, where) || !a.Open(where))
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

    // A new, empty archive on an engine: a file, or a database of its own on the server.
    TReach NewArchive(const QString &engine, TArchiveLocation &out, QString &why, bool bare = false)
    {
        if (engine == QLatin1String("sqlite"))
            return ParseArchiveLocation(NewPath(), out, &why) ? TReach::Ok : TReach::Fail;
        if (!PostgresWanted()) {
            why = QString::fromLatin1(PostgresSkip);
            return TReach::Skip;
        }
        return Server().NewDatabase(out, why, QStringLiteral("kv615_test"), bare) ? TReach::Ok : TReach::Fail;
    }

    // A test of the server alone (no engine column).
    TReach NeedServer(QString &why)
    {
        if (!PostgresWanted()) {
            why = QString::fromLatin1(PostgresSkip);
            return TReach::Skip;
        }
        return Server().Reach(why) ? TReach::Ok : TReach::Fail;
    }

    static bool IsSqlite(const TArchiveLocation &where) { return where.Engine == TArchiveLocation::TEngine::SQLite; }

    // A password file of the test's own, 0600 as libpq wants it; lines "host:port:db:user:password".
    QString WritePassFile(const QString &name, const QStringList &lines)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A password given in PGPASSWORD (pg_virtualenv gives one) outranks any password file, also
        // one named in an archive's URI: it moves into a password file of the test's own, so that
        // the roles of adminScript log in with theirs.
        if (PostgresWanted() && qEnvironmentVariableIsSet("PGPASSWORD")) {
            QString password = qEnvironmentVariable("PGPASSWORD");
            password.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                .replace(QLatin1Char(':'), QStringLiteral("\\:"));
            const QString file = WritePassFile(QStringLiteral("pgpass"), {QStringLiteral("*:*:*:*:") + password});
            QVERIFY(!file.isEmpty());
            qputenv("PGPASSFILE", file.toLocal8Bit());
            qunsetenv("PGPASSWORD");
        }
    }

    // Each test's databases go when it ends.
    void cleanup() { Server().DropMade(); }

    // ---- Day blocks (no database)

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
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<TDl>>("downloads");
        QTest::addColumn<QList<TExpect>>("expected");
        QTest::addColumn<QList<TArchiveSample>>("archived");

        const QString later = QStringLiteral("2024-03-07T10:00:00Z");
        Row("one download", 2, QList<TDl>{{Run(0, 100, 200)}}, QList<TExpect>{{false, 100}}, Run(0, 100, 200));
        Row("the same download again adds nothing", 2, QList<TDl>{{Run(0, 100, 200)}, {Run(0, 100, 200)}},
            QList<TExpect>{{false, 100}, {true, 0}}, Run(0, 100, 200));
        Row("the same samples in another file add nothing", 2,
            QList<TDl>{{Run(0, 100, 200)}, {Run(0, 100, 200), 'b', later}}, QList<TExpect>{{false, 100}, {false, 0}},
            Run(0, 100, 200));
        Row("overlapping downloads add the new end", 1, QList<TDl>{{Run(0, 100, 200)}, {Run(50, 100, 200), 'b', later}},
            QList<TExpect>{{false, 100}, {false, 50}}, Run(0, 150, 200));
        Row("a clock set back: times again with other readings", 2,
            QList<TDl>{{Run(0, 100, 200)}, {Run(50, 100, 300), 'b', later}},
            QList<TExpect>{{false, 100}, {false, 50, 50}}, Run(0, 100, 200) + Run(100, 50, 300));
        Row("times running backwards, readings the same", 2, QList<TDl>{{Run(0, 50, 200) + Run(20, 50, 200)}},
            QList<TExpect>{{false, 70, 0, 0, true}}, Run(0, 70, 200));
        Row("times running backwards with other readings", 2, QList<TDl>{{Run(0, 50, 200) + Run(20, 50, 300)}},
            QList<TExpect>{{false, 70, 30, 0, true}}, Run(0, 50, 200) + Run(50, 20, 300));
        Row("a gap in a day block filled later", 2,
            QList<TDl>{{Run(0, 10, 200) + Run(20, 10, 200)}, {Run(5, 20, 200), 'b', later}},
            QList<TExpect>{{false, 20}, {false, 10}}, Run(0, 30, 200));
        Row("a download across midnight, extended across it again", 2,
            QList<TDl>{{Run(1400, 100, 200)}, {Run(1300, 300, 200), 'b', later}},
            QList<TExpect>{{false, 100}, {false, 200}}, Run(1300, 300, 200));
        Row("zero dates are skipped and counted", 2, QList<TDl>{{Run(0, 10, 200), 'a', "2024-03-06T10:00:00Z", 3}},
            QList<TExpect>{{false, 10, 0, 3}}, Run(0, 10, 200));
        Row("only zero dates", 2, QList<TDl>{{{}, 'a', "2024-03-06T10:00:00Z", 4}}, QList<TExpect>{{false, 0, 0, 4}},
            QList<TArchiveSample>{});
        Row("a temperature-only logger keeps no humidity", 0,
            QList<TDl>{{Run(0, 100, -50)}, {Run(50, 100, -50), 'b', later}}, QList<TExpect>{{false, 100}, {false, 50}},
            TemperatureOnly(Run(0, 150, -50)));
    }

    void import()
    {
        QFETCH(QString, engine);
        QFETCH(int, kind);
        QFETCH(QList<TDl>, downloads);
        QFETCH(QList<TExpect>, expected);
        QFETCH(QList<TArchiveSample>, archived);
        NEW_ARCHIVE(where);
        TSiteArchive a;
        QString error;
        QVERIFY2(a.Open(where, &error), qPrintable(error));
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

        // Every conflict counted is listed, beside the readings the archive keeps at its time.
        std::vector<TArchiveConflict> listed;
        QVERIFY2(a.Conflicts(QStringLiteral("0012A3F0"), listed, &error), qPrintable(error));
        QCOMPARE(qsizetype(listed.size()), qsizetype(conflicts));
        for (const TArchiveConflict &c : listed) {
            QVERIFY(!c.Kept.SameReadings(c.Later));
            const auto at = std::find_if(all.begin(), all.end(),
                                         [&](const TArchiveSample &x) { return x.Seconds == c.Kept.Seconds; });
            QVERIFY(at != all.end() && at->SameReadings(c.Kept));
        }

        // What each download row keeps about itself.
        a.Close();
        TPeek peek(where);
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
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("kind");
        Row("temperature only", 0);
        Row("temperature and humidity", 1);
        Row("with pressure", 2);
    }

    void valuesAsDownloaded()
    {
        QFETCH(QString, engine);
        QFETCH(int, kind);
        NEW_ARCHIVE(where);
        TSiteArchive a;
        QVERIFY(a.Open(where));
        QList<TArchiveSample> s = Run(1430, 20, -3, 0) + Run(1450, 20, 251, 998);
        const TAnalyRec data = DataOf(kind, s);
        QVERIFY(a.Import(DownloadOf(data, 'a')).Ok);
        QList<TAnalyValueRec> back;
        QVERIFY(a.ReadValues(QStringLiteral("0012A3F0"), data.Values.front().Time, data.Values.back().Time, back));
        QCOMPARE(back.size(), data.Values.size());
        QVERIFY(std::memcmp(back.constData(), data.Values.constData(), sizeof(TAnalyValueRec) * back.size()) == 0);
    }

    // The Fahrenheit and dew point read back follow the download's rules; the archive works them
    // out again from the tenths it stores, so they are written out here, not computed.
    void valuesReadBack_convertedByTheDownloadsRules_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("tempTenths");
        QTest::addColumn<int>("humidityTenths");
        QTest::addColumn<double>("fahrenheit");
        QTest::addColumn<double>("dewPoint");
        Row("room", 251, 600, 77.2, 16.8);
        Row("just below freezing", -3, 455, 31.5, -10.6);
        Row("freezer", -205, 800, -4.9, -23.0);
        Row("saturated", 100, 1000, 50.0, 10.0);
    }
    void valuesReadBack_convertedByTheDownloadsRules()
    {
        QFETCH(QString, engine);
        QFETCH(int, tempTenths);
        QFETCH(int, humidityTenths);
        QFETCH(double, fahrenheit);
        QFETCH(double, dewPoint);
        NEW_ARCHIVE(where);
        TSiteArchive a;
        QVERIFY(a.Open(where));
        const TAnalyRec data = DataOf(1, Run(0, 1, tempTenths, humidityTenths));
        QVERIFY(a.Import(DownloadOf(data, 'a')).Ok);
        QList<TAnalyValueRec> back;
        QVERIFY(a.ReadValues(QStringLiteral("0012A3F0"), data.Values.front().Time, data.Values.back().Time, back));
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].TempF, fahrenheit);
        QCOMPARE(back[0].DewPoint, dewPoint);
    }

    // The tests that need only an engine.
    void engines_data()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &engine : Engines())
            QTest::newRow(qPrintable(engine)) << engine;
    }
    void recordGivesSerialAndTime_data() { engines_data(); }
    void loggersList_data() { engines_data(); }
    void namesFullOfSqlCharacters_data() { engines_data(); }
    void workerThreadImport_data() { engines_data(); }
    void killedImport_data() { engines_data(); }
    void twoProgramsCreateTheTables_data() { engines_data(); }
    void fileNamesOfBytes_data() { engines_data(); }
    void verifyNamesDamagedDays_data() { engines_data(); }

    void recordGivesSerialAndTime()
    {
        QFETCH(QString, engine);
        NEW_ARCHIVE(where);
        TSiteArchive a;
        QVERIFY(a.Open(where));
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
        TPeek peek(where);
        const auto rows = peek.Rows(
            QStringLiteral("SELECT serial, downloaded_utc, utc_offset_minutes, program_version, computer, account,"
                           " sha256, sample_count, file_path FROM downloads ORDER BY id"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0], (QVariantList{"00ABCDEF", "2024-03-06T09:15:00Z", 60, "1.0.0.1", "LAB-PC", "tech",
                                        QString(64, QLatin1Char('a')), 10, "/data/ROOM1_a.log"}));
    }

    // A conflict's list names its time, the readings kept, those of the later download and that
    // download; a repeated time of the download itself keeps its first readings.
    void conflictsListed_data() { engines_data(); }
    void conflictsListed()
    {
        QFETCH(QString, engine);
        NEW_ARCHIVE(where);
        TSiteArchive a;
        QString error;
        QVERIFY2(a.Open(where, &error), qPrintable(error));
        QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 10, 200)), 'a')).Ok);
        // Minutes 8 and 9 again one degree warmer, then minute 12 twice with other humidities.
        const QList<TArchiveSample> later = Run(8, 5, 210) + Run(12, 1, 210, 600);
        const TArchiveImportResult r = a.Import(DownloadOf(DataOf(2, later), 'b', "2024-03-07T10:00:00Z"));
        QVERIFY2(r.Ok, qPrintable(r.Error));
        QCOMPARE(r.Conflicts, 3);
        // Another logger's conflict is not this one's.
        QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 2, 200)), 'c', "2024-03-06T10:00:00Z", "OTHER")).Ok);
        QCOMPARE(a.Import(DownloadOf(DataOf(2, Run(0, 2, 300)), 'd', "2024-03-07T10:00:00Z", "OTHER")).Conflicts, 2);

        std::vector<TArchiveConflict> listed;
        QVERIFY2(a.Conflicts(QStringLiteral("0012A3F0"), listed, &error), qPrintable(error));
        QCOMPARE(listed.size(), size_t(3));
        const auto minute = [](int m) { return OriginSeconds() + m * 60LL; };
        QCOMPARE(listed[0].Kept.Seconds, minute(8));
        QCOMPARE(listed[0].Kept.TempTenths, int16_t(200 + 8 % 7));
        QCOMPARE(listed[0].Later.TempTenths, int16_t(210 + 8 % 7));
        QCOMPARE(listed[0].Later.HumidityTenths, listed[0].Kept.HumidityTenths);
        QCOMPARE(listed[1].Kept.Seconds, minute(9));
        QCOMPARE(listed[2].Kept.Seconds, minute(12));
        QCOMPARE(listed[2].Kept.HumidityTenths, uint16_t(455 + 12 % 3));
        QCOMPARE(listed[2].Later.HumidityTenths, uint16_t(600 + 12 % 3));
        for (const TArchiveConflict &c : listed) {
            QCOMPARE(c.DownloadedUtc, QStringLiteral("2024-03-07T10:00:00Z"));
            QCOMPARE(c.FilePath, QStringLiteral("/data/ROOM1_b.log"));
            QCOMPARE(c.Later.PressureTenths, uint16_t(10132));
        }
        QVERIFY(a.Conflicts(QStringLiteral("NOBODY"), listed));
        QVERIFY(listed.empty());
    }

    // The name shown is that of the latest download by its time, not the one imported last.
    void loggersList()
    {
        QFETCH(QString, engine);
        NEW_ARCHIVE(where);
        TSiteArchive a;
        QVERIFY(a.Open(where));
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
        QFETCH(QString, engine);
        NEW_ARCHIVE(where);
        TSiteArchive a;
        QVERIFY(a.Open(where));
        const QString name = QStringLiteral("a';\"--;)\\x' 冷库一号");
        const QString serial = QStringLiteral("'; DROP TABLE loggers; --");
        QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 3, 200), 0, name), 'a', "2024-03-06T10:00:00Z", serial)).Ok);
        QList<TArchiveLogger> l;
        QVERIFY(a.Loggers(l));
        QCOMPARE(l.size(), 1);
        QCOMPARE(l[0].Name, name);
        QCOMPARE(l[0].Serial, serial);
        QCOMPARE(AllOf(a, serial).size(), size_t(3));
    }

    // A kept file's name with bytes that are not UTF-8 is stored as text every engine keeps (a
    // file URI of its bytes) and read back as those bytes; a name in Unicode is stored as it is.
    void fileNamesOfBytes()
    {
        QFETCH(QString, engine);
        NEW_ARCHIVE(where);
        TSiteArchive a;
        QVERIFY(a.Open(where));
        TArchiveDownload bytes = DownloadOf(DataOf(1, Run(0, 5, 200)), 'a');
        bytes.FilePath = PathFromBytes(QByteArrayLiteral("/data/caf\xe9 \xff.log"));
        TArchiveDownload unicode = DownloadOf(DataOf(1, Run(5, 5, 200)), 'b', "2024-03-07T10:00:00Z");
        unicode.FilePath = QStringLiteral("/data/冷库 file:.log");
        for (const TArchiveDownload &d : {bytes, unicode}) {
            const TArchiveImportResult r = a.Import(d);
            QVERIFY2(r.Ok, qPrintable(r.Error));
        }
        std::vector<TArchiveDownloadRow> rows;
        QVERIFY(a.Downloads(bytes.Serial, rows));
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(PathToBytes(rows[0].FilePath), QByteArrayLiteral("/data/caf\xe9 \xff.log"));
        QCOMPARE(rows[1].FilePath, unicode.FilePath);
        a.Close();
        TPeek peek(where);
        const auto stored = peek.Rows(QStringLiteral("SELECT file_path FROM downloads ORDER BY id"));
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0], QVariantList{"file:///data/caf%E9%20%FF.log"});
        QCOMPARE(stored[1], QVariantList{unicode.FilePath});
    }

    // ---- Reading a range

    void readRange_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int64_t>("from"); // seconds after the origin
        QTest::addColumn<int64_t>("to");
        const int64_t m = 60;
        // Samples every minute from 23:00 of the origin's day to 01:00 two days later.
        Row("exactly first to last", 1380 * m, 2940 * m);
        Row("one sample, both edges on it", 1500 * m, 1500 * m);
        Row("edges between samples", 1500 * m + 1, 1502 * m - 1);
        Row("inside one day block", 1500 * m, 1600 * m);
        Row("across a day's end", 1439 * m, 1441 * m);
        Row("across two days' ends", 1438 * m, 2881 * m);
        Row("before the first sample", int64_t(0), 1380 * m - 1);
        Row("after the last sample", 2940 * m + 1, 4000 * m);
        Row("between two samples", 1500 * m + 1, 1500 * m + 59);
        Row("reversed", 1600 * m, 1500 * m);
        Row("everything and more", -1000 * m, 10000 * m);
    }

    void readRange()
    {
        QFETCH(QString, engine);
        QFETCH(int64_t, from);
        QFETCH(int64_t, to);
        NEW_ARCHIVE(where);
        TSiteArchive a;
        QVERIFY(a.Open(where));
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
        // Counted as the check before a delete counts: whole days by their rows, the edges read.
        TArchiveSampleSpan span;
        QVERIFY2(a.CountSamples("0012A3F0", OriginSeconds() + from, OriginSeconds() + to, span, &error),
                 qPrintable(error));
        QCOMPARE(span.Count, qint64(expected.size()));
        QCOMPARE(span.Newest, expected.isEmpty() ? std::optional<int64_t>() : expected.last().Seconds);
        QCOMPARE(span.Latest, std::optional<int64_t>(all.last().Seconds));
        QVERIFY(a.CountSamples("0012A3F1", OriginSeconds() + from, OriginSeconds() + to, span));
        QCOMPARE(span.Count, qint64(0));
        QVERIFY(!span.Latest && !span.Newest);
    }

    // ---- Refusals and failures

    void refusedDatabases_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("prepare"); // statements run on a fresh archive; empty: see below
        QTest::addColumn<QByteArray>("plainBytes");
        QTest::addColumn<QString>("reason");
        Row("a newer schema",
            QStringList{QStringLiteral("UPDATE archive_meta SET value = '%1' WHERE name = 'schema_version'")
                            .arg(ArchiveSchemaVersion + 1)},
            QByteArray(), QStringLiteral("newer program (schema version %1").arg(ArchiveSchemaVersion + 1));
        Row("a schema version that is no number",
            QStringList{"UPDATE archive_meta SET value = 'x' WHERE name = 'schema_version'"}, QByteArray(),
            "is not one");
        Row("no schema version", QStringList{"DELETE FROM archive_meta"}, QByteArray(), "no schema version");
        Row("a database of something else", QStringList{"DROP TABLE archive_meta"}, QByteArray(), "no archive");
        Row("a database of another program only",
            QStringList{"DROP TABLE archive_meta", "DROP TABLE sample_conflicts", "DROP TABLE downloads",
                        "DROP TABLE sample_blocks", "DROP TABLE sample_summaries", "DROP TABLE loggers",
                        "CREATE TABLE orders (id INTEGER PRIMARY KEY, what TEXT)",
                        "INSERT INTO orders VALUES (1, 'coffee')"},
            QByteArray(), "no archive");
        EngineRow({QStringLiteral("sqlite")}, "a file that is no database", QStringList{},
                  QByteArray("date;temp\n2024-03-05;21.5\n"), "not a database");
    }

    // Refused with the reason, and nothing written: every row of every table as it was (and on
    // SQLite every byte of the file, no journal left).
    void refusedDatabases()
    {
        QFETCH(QString, engine);
        QFETCH(QStringList, prepare);
        QFETCH(QByteArray, plainBytes);
        QFETCH(QString, reason);
        NEW_ARCHIVE(where);
        if (plainBytes.isEmpty()) {
            {
                TSiteArchive a;
                QVERIFY(a.Open(where));
                QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 10, 200)), 'a')).Ok);
            }
            TPeek peek(where);
            for (const QString &sql : prepare)
                QVERIFY(peek.Exec(sql));
        } else {
            QFile f(where.Path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(plainBytes);
        }
        const QByteArray before = IsSqlite(where) ? FileBytes(where.Path) : QByteArray();
        QStringList contents;
        if (plainBytes.isEmpty())
            contents = TPeek(where).Contents();
        TSiteArchive a;
        QString error;
        QVERIFY(!a.Open(where, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY2(error.contains(where.Display), qPrintable(error));
        QVERIFY(!a.IsOpen());
        if (IsSqlite(where)) {
            QCOMPARE(FileBytes(where.Path), before);
            QVERIFY(!QFile::exists(where.Path + "-journal"));
        }
        if (plainBytes.isEmpty())
            QCOMPARE(TPeek(where).Contents(), contents);
    }

    void refusedDownloads_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<TArchiveDownload>("download");
        QTest::addColumn<QString>("reason");
        TArchiveDownload noSerial = DownloadOf(DataOf(2, Run(0, 10, 200)), 'b', "2024-03-07T00:00:00Z", QString());
        Row("no serial, no record", noSerial, "no logger serial");
        TArchiveDownload badSha = DownloadOf(DataOf(2, Run(0, 10, 200)), 'B');
        Row("a hash in capitals", badSha, "SHA-256");
        TArchiveDownload noTime = DownloadOf(DataOf(2, Run(0, 10, 200)), 'b');
        noTime.DownloadedAt = QDateTime();
        Row("no download time", noTime, "no time");
        Row("another kind than the archive's", DownloadOf(DataOf(1, Run(200, 10, 200)), 'b'), "kind 2");
        Row("an unknown kind", DownloadOf(DataOf(7, Run(200, 10, 200)), 'b'), "kind 7");
        TArchiveDownload hundredths = DownloadOf(DataOf(2, Run(200, 10, 200)), 'b');
        hundredths.Data.Values[3].TempC = 21.25;
        Row("a reading no logger sends", hundredths, "sample 4");
        TArchiveDownload halfSecond = DownloadOf(DataOf(2, Run(200, 10, 200)), 'b');
        halfSecond.Data.Values[9].Time += 0.5 / 86400;
        Row("a time between seconds", halfSecond, "sample 10");
    }

    // A download refused for what it is, or failing at any statement, leaves every byte as it was.
    void refusedDownloads()
    {
        QFETCH(QString, engine);
        QFETCH(TArchiveDownload, download);
        QFETCH(QString, reason);
        NEW_ARCHIVE(where);
        TSiteArchive a;
        QVERIFY(a.Open(where));
        QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 100, 200)), 'a')).Ok);
        const QByteArray before = IsSqlite(where) ? FileBytes(where.Path) : QByteArray();
        const QStringList contents = TPeek(where).Contents();
        const TArchiveImportResult r = a.Import(download);
        QVERIFY(!r.Ok);
        QVERIFY2(r.Error.contains(reason), qPrintable(r.Error));
        QCOMPARE(r.Added, 0);
        QVERIFY(!r.Unwritable);
        a.Close();
        if (IsSqlite(where))
            QCOMPARE(FileBytes(where.Path), before);
        QCOMPARE(TPeek(where).Contents(), contents);
    }

    // What a later attempt can change is decided from the reason alone, as the drivers and this
    // program word it: only waits that end are queued.
    void retryDecidedByTheReason_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("retry");
        const int later = int(TArchiveRetry::Later), never = int(TArchiveRetry::Never),
                  repair = int(TArchiveRetry::AfterRepair);
        QTest::newRow("server down") << "Cannot open the archive postgresql://db/kv: Unable to connect connection to "
                                        "server at \"10.0.0.5\", port 5432 failed: Connection refused"
                                     << later;
        QTest::newRow("connection cut by this program")
            << "the download was not archived: the archive did not answer within 30 s; its connection was dropped"
            << later;
        QTest::newRow("server ended the session")
            << "FATAL: terminating connection due to administrator command QPSQL: Unable to create query (57P01)"
            << later;
        QTest::newRow("SQLite busy past its time-out")
            << "cannot start writing to the archive: database is locked Unable to begin transaction" << later;
        QTest::newRow("a full disk") << "database or disk is full Unable to fetch row" << later;
        QTest::newRow("lock time-out")
            << "ERROR: canceling statement due to lock timeout QPSQL: Unable to create query "
               "(55P03)"
            << later;
        QTest::newRow("deadlock") << "ERROR: deadlock detected QPSQL: Unable to create query (40P01)" << later;
        QTest::newRow("too many connections") << "FATAL: sorry, too many clients already (53300)" << later;
        QTest::newRow("another kind") << "the download was not archived: logger 0012A3F0 is of kind 2 in the archive, "
                                         "the download says kind 1"
                                      << never;
        QTest::newRow("a role that may not write")
            << "the download was not archived: the archive's account may not write to it (ERROR: permission denied "
               "for table loggers QPSQL: Unable to create query (42501))"
            << never;
        QTest::newRow("a URI with a password")
            << "it holds a password. Passwords come only from libpq's password file" << never;
        QTest::newRow("wrong password") << "Unable to connect connection to server failed: FATAL: password "
                                           "authentication failed for user \"kv\""
                                        << never;
        QTest::newRow("a reading no logger sends")
            << "sample 4 cannot have come from a logger (its time or readings)" << never;
        QTest::newRow("another program's database")
            << "Cannot open the archive /srv/a.sqlite: it is a database but no archive" << never;
        QTest::newRow("a newer program's archive")
            << "Cannot open the archive /srv/a.sqlite: it was made by a newer program (schema version 9)" << repair;
        QTest::newRow("the administrator's script not run yet")
            << "Cannot open the archive postgresql://db/kv: its audit trail is not set up for this program: on a "
               "PostgreSQL server entries are appended only through the function that the administrator's script "
               "makes. An administrator must run docs/archive-admin.sql on this database"
            << repair;
        QTest::newRow("a link at the archive's name") << "Cannot open the archive /srv/a.sqlite: it is a symbolic "
                                                         "link, and an archive is never opened through one"
                                                      << repair;
        QTest::newRow("a damaged file") << "the archive file /srv/a.sqlite is damaged: SQLite's quick check says "
                                           "Page 8: btreeInitPage() returns error code 11"
                                        << repair;
        QTest::newRow("SQLite's own word for it") << "database disk image is malformed Unable to fetch row" << repair;
        QTest::newRow("a damaged day block")
            << "the archive's block of day 45356 of logger 0012A3F0 is damaged: a varint is cut off" << repair;
    }
    void retryDecidedByTheReason()
    {
        QFETCH(QString, error);
        QFETCH(int, retry);
        QCOMPARE(int(ArchiveRetryOf(error)), retry);
    }

    // A kept download on its way in: only an archive out of reach queues it; a refusal is said as
    // one and nothing waits (a download an older program queued goes out of the queue at the next
    // sync); a damaged file refuses and keeps it queued for the repair. The file stays kept.
    void keptDownloadRefusedOrQueued_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("waitingAfterSync");
        const int queued = int(TSendOutcome::Queued), refused = int(TSendOutcome::Refused);
        Row("archive out of reach: queued", "away", queued, true, "", 1);
        Row("another kind than the logger's: refused", "kind", refused, false, "kind 2", 0);
        EngineRow({"postgresql"}, "a viewer's role: refused", "viewer", refused, false, "may not write", 0);
        // It cannot be opened at all: what an older program queued for it stays.
        EngineRow({"postgresql"}, "a URI holding a password: refused", "password", refused, false, "password", 1);
        EngineRow({"sqlite"}, "a damaged file: refused, queued for the repair", "damaged", refused, true, "is damaged",
                  1);
    }
    void keptDownloadRefusedOrQueued()
    {
        QFETCH(QString, engine);
        QFETCH(QString, setup);
        QFETCH(int, outcome);
        QFETCH(bool, queued);
        QFETCH(QString, reason);
        QFETCH(int, waitingAfterSync);
        NEW_ARCHIVE(where);
        {
            TSiteArchive a;
            QVERIFY(a.Open(where));
            QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 3000, 200)), 'a')).Ok);
        }
        QString name = IsSqlite(where) ? where.Path : where.Display;
        if (setup == QLatin1String("away")) {
            name = IsSqlite(where) ? m_dir.filePath(QStringLiteral("nowhere/archive.sqlite"))
                                   : QStringLiteral("postgresql://127.0.0.1:1/kv615?connect_timeout=2");
        } else if (setup == QLatin1String("password")) {
            name = QStringLiteral("postgresql://kv615:secret@127.0.0.1/kv615");
        } else if (setup == QLatin1String("viewer")) {
            const QString viewer = QStringLiteral("kv615_reader_%1").arg(QCoreApplication::applicationPid());
            Server().RoleMade(viewer);
            QVERIFY(Server().Exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'reader-pw'").arg(viewer)));
            QVERIFY(
                Server().Exec(QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(where.DatabaseName, viewer)));
            QVERIFY(TPeek(where).Exec(QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(viewer)));
            QVERIFY(TPeek(where).Exec(QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1").arg(viewer)));
            const QString passfile = WritePassFile(QStringLiteral("pgpass-reader"), {"*:*:*:" + viewer + ":reader-pw"});
            name = QStringLiteral("postgresql://%1@/%2?passfile=%3").arg(viewer, where.DatabaseName, passfile);
        } else if (setup == QLatin1String("damaged")) {
            QVERIFY(DamageTable(where.Path, "sample_blocks"));
        }
        const QByteArray before = IsSqlite(where) ? FileBytes(where.Path) : QByteArray();
        const QString data = m_dir.filePath(QStringLiteral("kept%1/data").arg(++m_files));
        const QString file = KeepFile(data, DataOf(setup == QLatin1String("kind") ? 1 : 2, Run(2000, 2000, 200)));
        QVERIFY(!file.isEmpty());
        const TArchiveTarget target = MakeArchiveTarget(name, data);

        const TSendResult sent = ArchiveKeptDownload(target, file);
        QCOMPARE(int(sent.Outcome), outcome);
        QCOMPARE(sent.Queued, queued);
        QVERIFY2(sent.Error.contains(reason), qPrintable(sent.Error));
        QCOMPARE(WaitingCount(target), queued ? 1 : 0);
        QVERIFY(QFileInfo::exists(file));
        if (IsSqlite(where) && setup != QLatin1String("away"))
            QCOMPARE(FileBytes(where.Path), before);

        // What an older program queued for good reasons or not is sent again: a refusal ends its wait.
        if (!queued)
            QVERIFY(
                QueueDownload(target, file, QString(), Sha256Hex(FileBytes(file)), QStringLiteral("queued before")));
        const TSyncResult sync = SendQueuedDownloads(target);
        QCOMPARE(WaitingCount(target), waitingAfterSync);
        QCOMPARE(sync.Refused.size(), qsizetype(sync.Reached ? 1 - waitingAfterSync : 0));
        if (!sync.Refused.isEmpty())
            QVERIFY2(sync.Refused[0].LastError.contains(reason), qPrintable(sync.Refused[0].LastError));
        QVERIFY(QFileInfo::exists(file));
    }

    // A damaged SQLite file refuses imports, with a message naming the file, whether the damage was
    // there when it was opened or came while it was open (a statement then fails, and the check
    // after it tells why); no byte of it is written.
    void damagedFileRefusesImports_data()
    {
        QTest::addColumn<bool>("whileOpen");
        QTest::newRow("damaged before it was opened") << false;
        QTest::newRow("damaged while it was open") << true;
    }
    void damagedFileRefusesImports()
    {
        QFETCH(bool, whileOpen);
        const QString fixture = NewPath();
        {
            TSiteArchive a;
            QVERIFY(a.OpenFile(fixture));
            QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 3000, 200)), 'a')).Ok);
        }
        const QString path = NewPath();
        QVERIFY(QFile::copy(fixture, path));
        TSiteArchive a;
        if (whileOpen) {
            QVERIFY(a.OpenFile(path));
            QVERIFY(a.Import(DownloadOf(DataOf(2, Run(3000, 10, 200)), 'b', "2024-03-07T10:00:00Z")).Ok);
        }
        QVERIFY(DamageTable(path, "sample_blocks"));
        const QByteArray before = FileBytes(path);
        QString error;
        QVERIFY2(whileOpen || a.OpenFile(path, &error), qPrintable(error));
        const TArchiveImportResult r =
            a.Import(DownloadOf(DataOf(2, Run(2000, 2000, 200)), 'c', "2024-03-08T10:00:00Z"));
        QVERIFY(!r.Ok);
        QVERIFY2(r.Error.contains(QStringLiteral("the archive file %1 is damaged").arg(path)), qPrintable(r.Error));
        QVERIFY(!r.Unwritable);
        a.Close();
        QCOMPARE(FileBytes(path), before);
        // The copy it came from is whole: it takes the same download.
        QVERIFY(a.OpenFile(fixture));
        QVERIFY(a.Import(DownloadOf(DataOf(2, Run(2000, 2000, 200)), 'c', "2024-03-08T10:00:00Z")).Ok);
    }

    // Verify decodes every block, also where no kept file is on this computer (every other
    // computer of a shared server), and names each damaged day.
    void verifyNamesDamagedDays()
    {
        QFETCH(QString, engine);
        NEW_ARCHIVE(where);
        TSiteArchive a;
        QVERIFY(a.Open(where));
        QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 4 * 1440, 200)), 'a')).Ok);
        TArchiveVerifyResult r = VerifyArchive(a);
        QVERIFY2(r.Ok && r.Differences.isEmpty(), qPrintable(r.Error));
        QCOMPARE(r.FilesGone, 1);
        a.Close();
        // Cut short: the second and the fourth day.
        QVERIFY(
            TPeek(where).Exec(QStringLiteral("UPDATE sample_blocks SET data = substr(data, 1, 3) WHERE day IN (%1, %2)")
                                  .arg(ArchiveDayOf(OriginSeconds()) + 1)
                                  .arg(ArchiveDayOf(OriginSeconds()) + 3)));
        QVERIFY(a.Open(where));
        r = VerifyArchive(a);
        QVERIFY2(r.Ok, qPrintable(r.Error));
        QStringList said;
        for (const TArchiveDifference &d : std::as_const(r.Differences))
            said << d.What;
        QCOMPARE(said.size(), 2);
        QVERIFY2(said[0].contains("block of 2024-03-06") && said[0].contains("is damaged"), qPrintable(said[0]));
        QVERIFY2(said[1].contains("block of 2024-03-08") && said[1].contains("is damaged"), qPrintable(said[1]));
    }

    void failedStatementLeavesArchive_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("sqlite");     // the trigger that makes a statement fail, in SQLite
        QTest::addColumn<QStringList>("postgresql"); // and in PostgreSQL
        const QString fail = QStringLiteral(
            "CREATE FUNCTION fail() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'disk gone'; END$$");
        Row("the last statement: the download's row",
            QStringList{"CREATE TRIGGER fail BEFORE INSERT ON downloads BEGIN SELECT RAISE(ABORT, 'disk gone'); END"},
            QStringList{fail, "CREATE TRIGGER fail BEFORE INSERT ON downloads FOR EACH ROW EXECUTE FUNCTION fail()"});
        Row("extending a day block",
            QStringList{
                "CREATE TRIGGER fail BEFORE UPDATE ON sample_blocks BEGIN SELECT RAISE(ABORT, 'disk gone'); END"},
            QStringList{fail,
                        "CREATE TRIGGER fail BEFORE UPDATE ON sample_blocks FOR EACH ROW EXECUTE FUNCTION fail()"});
        Row("a new day block",
            QStringList{"CREATE TRIGGER fail BEFORE INSERT ON sample_blocks WHEN NEW.day > (SELECT MIN(day) FROM "
                        "sample_blocks) BEGIN SELECT RAISE(ABORT, 'disk gone'); END"},
            QStringList{"CREATE FUNCTION fail() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF NEW.day > (SELECT "
                        "MIN(day) FROM sample_blocks) THEN RAISE EXCEPTION 'disk gone'; END IF; RETURN NEW; END$$",
                        "CREATE TRIGGER fail BEFORE INSERT ON sample_blocks FOR EACH ROW EXECUTE FUNCTION fail()"});
        Row("the logger's name",
            QStringList{"CREATE TRIGGER fail BEFORE UPDATE ON loggers BEGIN SELECT RAISE(ABORT, 'disk gone'); END"},
            QStringList{fail, "CREATE TRIGGER fail BEFORE UPDATE ON loggers FOR EACH ROW EXECUTE FUNCTION fail()"});
        // The fifth statement of the 500 conflicts: the download's row and 400 of them went in before.
        Row("the conflicts' readings",
            QStringList{"CREATE TRIGGER fail BEFORE INSERT ON sample_conflicts WHEN (SELECT COUNT(*) FROM "
                        "sample_conflicts) >= 400 BEGIN SELECT RAISE(ABORT, 'disk gone'); END"},
            QStringList{"CREATE FUNCTION fail() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF (SELECT COUNT(*) FROM "
                        "sample_conflicts) >= 400 THEN RAISE EXCEPTION 'disk gone'; END IF; RETURN NEW; END$$",
                        "CREATE TRIGGER fail BEFORE INSERT ON sample_conflicts FOR EACH ROW EXECUTE FUNCTION fail()"});
    }

    void failedStatementLeavesArchive()
    {
        QFETCH(QString, engine);
        QFETCH(QStringList, sqlite);
        QFETCH(QStringList, postgresql);
        NEW_ARCHIVE(where);
        {
            TSiteArchive a;
            QVERIFY(a.Open(where));
            QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 1000, 200)), 'a')).Ok);
        }
        {
            TPeek peek(where);
            for (const QString &sql : IsSqlite(where) ? sqlite : postgresql)
                QVERIFY(peek.Exec(sql));
        }
        const QByteArray before = IsSqlite(where) ? FileBytes(where.Path) : QByteArray();
        const QStringList contents = TPeek(where).Contents();
        TSiteArchive a;
        QVERIFY(a.Open(where));
        // Extends the first day's block, adds two more days, renames the logger and holds 500 times
        // of the archive with other readings.
        const TArchiveImportResult r =
            a.Import(DownloadOf(DataOf(2, Run(500, 3000, 201), 0, "RENAMED"), 'b', "2024-03-09T00:00:00Z"));
        QVERIFY(!r.Ok);
        QVERIFY2(r.Error.contains("disk gone"), qPrintable(r.Error));
        QCOMPARE(AllOf(a).size(), size_t(1000));
        QList<TArchiveLogger> l;
        QVERIFY(a.Loggers(l));
        QCOMPARE(l[0].Name, QStringLiteral("ROOM1"));
        QCOMPARE(l[0].Downloads, 1);
        a.Close();
        if (IsSqlite(where))
            QCOMPARE(FileBytes(where.Path), before);
        QCOMPARE(TPeek(where).Contents(), contents);
    }

    // A process killed in the middle of an import leaves the archive as it was before that
    // download: every download row has all its samples, and no samples are there without one.
    // SQLite: the journal left by a kill inside a transaction is rolled back at the next open;
    // PostgreSQL: the server rolls back the transaction of a session whose program is gone.
    void killedImport()
    {
        QFETCH(QString, engine);
        const bool sqlite = engine == QLatin1String("sqlite");
        bool journalLeft = false;
        int rounds = 0, journals = 0;
        for (int round = 0; round < 30 && !((journalLeft || !sqlite) && round >= 6); ++round) {
            ++rounds;
            NEW_ARCHIVE(where);
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KV615_ARCHIVE_CHILD"), sqlite ? where.Path : where.Display);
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
            if (sqlite && QFile::exists(where.Path + "-journal")) {
                journalLeft = true;
                ++journals;
            }
            // The killed program's session is over (a COMMIT it sent is done or never will be).
            if (!sqlite)
                QVERIFY(Server().Quiet(where.DatabaseName));

            TSiteArchive a;
            QString error;
            QVERIFY2(a.Open(where, &error), qPrintable(error));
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
        qInfo("%d kills, %d inside a transaction (SQLite's journal left)", rounds, journals);
        // At least one kill fell inside a transaction (its journal was left for the next open).
        if (sqlite)
            QVERIFY(journalLeft);
    }

    // ---- Connections

    // Each instance its own connection, so an import on a worker thread and a reader elsewhere
    // work on the same archive side by side.
    void workerThreadImport()
    {
        QFETCH(QString, engine);
        NEW_ARCHIVE(where);
        TSiteArchive reader;
        QVERIFY(reader.Open(where));
        TArchiveImportResult result;
        QString workerConnection;
        QThread *worker = QThread::create([&] {
            TSiteArchive a;
            workerConnection = a.ConnectionName();
            if (a.Open(where))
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

    // Two programs opening an empty database at the same moment: one makes the tables, the other
    // waits and finds them; both open.
    void twoProgramsCreateTheTables()
    {
        QFETCH(QString, engine);
        for (int round = 0; round < 5; ++round) {
            NEW_ARCHIVE(where);
            std::latch start(2);
            QString errors[2];
            bool opened[2] = {false, false};
            QList<QThread *> threads;
            for (int i = 0; i < 2; ++i) {
                threads << QThread::create([&, i] {
                    TSiteArchive a;
                    start.arrive_and_wait();
                    opened[i] = a.Open(where, &errors[i]);
                });
                threads.last()->start();
            }
            for (QThread *t : threads) {
                QVERIFY(t->wait(30000));
                delete t;
            }
            QVERIFY2(opened[0], qPrintable(errors[0]));
            QVERIFY2(opened[1], qPrintable(errors[1]));
            TPeek peek(where);
            QCOMPARE(peek.Rows(QStringLiteral("SELECT value FROM archive_meta")),
                     (QList<QVariantList>{{QString::number(ArchiveSchemaVersion)}}));
        }
    }

    // Two programs importing overlapping downloads of the same logger at the same moment: both
    // succeed, every sample is there once and is counted as added once. SQLite's BEGIN IMMEDIATE
    // makes the second wait for the whole file; PostgreSQL's lock of the logger's row for it.
    void concurrentImporters_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QList<TArchiveSample>>("before"); // imported first, alone; empty: none
        QTest::addColumn<QList<TArchiveSample>>("first");
        QTest::addColumn<QList<TArchiveSample>>("second");
        QTest::addColumn<bool>("sameDownload");
        QTest::addColumn<QString>("utc"); // of the two downloads; the one imported first is of 2024-03-06
        const QString later = QStringLiteral("2024-03-07T10:00:00Z");
        Row("overlapping downloads of a new logger", QList<TArchiveSample>{}, Run(0, 20000, 200),
            Run(10000, 20000, 200), false, later);
        Row("overlapping downloads of a known logger", Run(0, 100, 200), Run(0, 20000, 200), Run(10000, 20000, 200),
            false, later);
        // Older than the logger's latest download: neither renames the logger (an UPDATE of its
        // row would make the second wait as well).
        Row("overlapping downloads older than the latest", Run(0, 100, 200), Run(0, 20000, 200), Run(10000, 20000, 200),
            false, QStringLiteral("2024-03-05T10:00:00Z"));
        Row("the same download twice", QList<TArchiveSample>{}, Run(0, 20000, 200), Run(0, 20000, 200), true, later);
        Row("one logger's samples in two files at once", QList<TArchiveSample>{}, Run(0, 5000, 200), Run(0, 5000, 200),
            false, later);
    }

    void concurrentImporters()
    {
        QFETCH(QString, engine);
        QFETCH(QList<TArchiveSample>, before);
        QFETCH(QList<TArchiveSample>, first);
        QFETCH(QList<TArchiveSample>, second);
        QFETCH(bool, sameDownload);
        QFETCH(QString, utc);
        QMap<int64_t, TArchiveSample> unionOf;
        for (const QList<TArchiveSample> *list : {&before, &first, &second})
            for (const TArchiveSample &s : *list)
                unionOf.insert(s.Seconds, s);
        const QList<TArchiveSample> expected = unionOf.values();
        for (int round = 0; round < 4; ++round) {
            NEW_ARCHIVE(where);
            int beforeAdded = 0;
            if (!before.isEmpty()) {
                TSiteArchive a;
                QVERIFY(a.Open(where));
                const TArchiveImportResult r = a.Import(DownloadOf(DataOf(2, before), 'c'));
                QVERIFY2(r.Ok, qPrintable(r.Error));
                beforeAdded = r.Added;
            }
            const TArchiveDownload downloads[2] = {DownloadOf(DataOf(2, first), 'a', utc),
                                                   DownloadOf(DataOf(2, second), sameDownload ? 'a' : 'b', utc)};
            std::latch opened(2);
            TArchiveImportResult results[2];
            QString errors[2];
            QList<QThread *> threads;
            for (int i = 0; i < 2; ++i) {
                threads << QThread::create([&, i] {
                    TSiteArchive a;
                    const bool open = a.Open(where, &errors[i]);
                    opened.arrive_and_wait();
                    if (open)
                        results[i] = a.Import(downloads[i]);
                });
                threads.last()->start();
            }
            for (QThread *t : threads) {
                QVERIFY(t->wait(60000));
                delete t;
            }
            for (int i = 0; i < 2; ++i)
                QVERIFY2(results[i].Ok, qPrintable(errors[i] + results[i].Error));
            QCOMPARE(results[0].Conflicts + results[1].Conflicts, 0);
            QCOMPARE(beforeAdded + results[0].Added + results[1].Added, int(expected.size()));
            QCOMPARE(int(results[0].AlreadyArchived) + int(results[1].AlreadyArchived), sameDownload ? 1 : 0);

            TSiteArchive a;
            QVERIFY(a.Open(where));
            QVERIFY(SameSamples(AllOf(a), expected));
            QList<TArchiveLogger> l;
            QVERIFY(a.Loggers(l));
            QCOMPARE(l.size(), 1);
            QCOMPARE(l[0].Samples, qint64(expected.size()));
            QCOMPARE(l[0].Downloads, (before.isEmpty() ? 0 : 1) + (sameDownload ? 1 : 2));
        }
    }

    // ---- The audit trail

    // Five entries appended and verified; then one change behind the program's back, and the walk
    // names the first entry that no longer fits (or, for a cut tail, only a shorter head shows it).
    void auditChain_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("tamper"); // statements run on the chain of five
        QTest::addColumn<qint64>("rehashed");    // this entry's details edited and its own hash recomputed
        QTest::addColumn<qint64>("brokenAt");    // 0: the chain still verifies
        QTest::addColumn<QString>("what");
        QTest::addColumn<qint64>("head");
        Row("untouched", QStringList{}, qint64(0), qint64(0), "", qint64(5));
        Row("details edited", QStringList{"UPDATE audit_entries SET details = '{\"added\":0}' WHERE seq = 3"},
            qint64(0), qint64(3), "entry 3 was changed", qint64(0));
        Row("time edited", QStringList{"UPDATE audit_entries SET at_utc = '2020-01-01T00:00:00Z' WHERE seq = 2"},
            qint64(0), qint64(2), "entry 2 was changed", qint64(0));
        Row("last entry's serial edited", QStringList{"UPDATE audit_entries SET serial = 'OTHER' WHERE seq = 5"},
            qint64(0), qint64(5), "entry 5 was changed", qint64(0));
        Row("edited with its own hash recomputed", QStringList{}, qint64(3), qint64(4),
            "entry 4 does not follow entry 3", qint64(0));
        Row("middle entry removed", QStringList{"DELETE FROM audit_entries WHERE seq = 3"}, qint64(0), qint64(3),
            "entry 3 is missing", qint64(0));
        Row("first entry removed", QStringList{"DELETE FROM audit_entries WHERE seq = 1"}, qint64(0), qint64(1),
            "entry 1 is missing", qint64(0));
        Row("two entries swapped",
            QStringList{"UPDATE audit_entries SET seq = -1 WHERE seq = 3",
                        "UPDATE audit_entries SET seq = 3 WHERE seq = 4",
                        "UPDATE audit_entries SET seq = 4 WHERE seq = -1"},
            qint64(0), qint64(3), "entry 3 does not follow entry 2", qint64(0));
        Row("previous hash changed", QStringList{"UPDATE audit_entries SET prev_hash = hash WHERE seq = 2"}, qint64(0),
            qint64(2), "entry 2 does not follow entry 1", qint64(0));
        Row("first entry's previous hash changed",
            QStringList{"UPDATE audit_entries SET prev_hash = hash WHERE seq = 1"}, qint64(0), qint64(1),
            "entry 1 does not start the chain", qint64(0));
        Row("server time edited",
            QStringList{"UPDATE audit_entries SET server_utc = '2020-01-01T00:00:00Z' WHERE seq = 2"}, qint64(0),
            qint64(2), "entry 2 was changed", qint64(0));
        Row("database role edited", QStringList{"UPDATE audit_entries SET db_role = 'boss' WHERE seq = 4"}, qint64(0),
            qint64(4), "entry 4 was changed", qint64(0));
        // Made to look like an entry from before the archive kept them.
        Row("server time and role blanked",
            QStringList{"UPDATE audit_entries SET server_utc = '', db_role = '' WHERE seq = 3"}, qint64(0), qint64(3),
            "entry 3 was changed", qint64(0));
        // What the chain alone cannot tell: the head printed on a page before does.
        Row("tail removed (not detected)", QStringList{"DELETE FROM audit_entries WHERE seq = 5"}, qint64(0), qint64(0),
            "", qint64(4));
    }
    void auditChain()
    {
        QFETCH(QString, engine);
        QFETCH(QStringList, tamper);
        QFETCH(qint64, rehashed);
        QFETCH(qint64, brokenAt);
        QFETCH(QString, what);
        QFETCH(qint64, head);
        NEW_ARCHIVE(where);
        QList<TAuditEntry> appended;
        {
            TSiteArchive a;
            QVERIFY(a.Open(where));
            TAuditVerifyResult empty = a.VerifyAudit();
            QVERIFY(empty.Whole);
            QCOMPARE(empty.Head.Number, qint64(0));
            QCOMPARE(empty.Head.Hash, AuditGenesisHash());
            // Entry 1 is the import's own, in the import's transaction.
            const TArchiveImportResult r = a.Import(DownloadOf(DataOf(2, Run(0, 10, 200)), 'a'));
            QVERIFY2(r.Ok, qPrintable(r.Error));
            // Importing it again changes nothing, and records nothing.
            QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 10, 200)), 'a')).AlreadyArchived);
            const TAuditAction actions[] = {TAuditAction::SetupWritten, TAuditAction::ClockSet,
                                            TAuditAction::RecordsDeleted, TAuditAction::ReportWritten};
            for (TAuditAction action : actions) {
                TAuditEntry e;
                QString error;
                TAuditRecord record = MakeAuditRecord(
                    action, QStringLiteral("0012A3F0"),
                    QJsonObject{{"before", QJsonObject{{"name", "ROOM1"}, {"interval", 60}}}, {"after", "ROOM2 ü"}});
                QVERIFY2(a.AppendAudit(record, &e, &error), qPrintable(error));
                appended << e;
            }
            QList<TAuditEntry> all;
            QVERIFY(a.AuditEntries(TAuditFilter{}, all));
            QCOMPARE(all.size(), 5);
            QCOMPARE(all[0].Action, QStringLiteral("archive import"));
            QCOMPARE(all[0].Serial, QStringLiteral("0012A3F0"));
            QCOMPARE(all[0].Computer, QStringLiteral("LAB-PC"));
            QVERIFY2(all[0].Details.contains(QString(64, QLatin1Char('a'))) && all[0].Details.contains("\"added\":10"),
                     qPrintable(all[0].Details));
            // Canonical details: compact, keys sorted at every level.
            QCOMPARE(all[1].Details,
                     QStringLiteral("{\"after\":\"ROOM2 ü\",\"before\":{\"interval\":60,\"name\":\"ROOM1\"}}"));
            for (int i = 1; i < 5; ++i) {
                QCOMPARE(all[i].Number, qint64(i + 1));
                QCOMPARE(all[i].Hash, appended[i - 1].Hash);
                QCOMPARE(all[i].PreviousHash, all[i - 1].Hash);
                QCOMPARE(all[i].Action, AuditActionName(actions[i - 1]));
            }
            TAuditHead h;
            QVERIFY(a.AuditHead(h));
            QCOMPARE(h.Number, qint64(5));
            QCOMPARE(h.Hash, appended.last().Hash);
        }
        {
            TPeek peek(where);
            for (const QString &sql : tamper)
                QVERIFY(peek.Exec(sql));
        }
        if (rehashed > 0) {
            TSiteArchive a;
            QVERIFY(a.Open(where));
            QList<TAuditEntry> all;
            QVERIFY(a.AuditEntries(TAuditFilter{}, all));
            TAuditEntry e = all[rehashed - 1];
            e.Details = QStringLiteral("{\"after\":\"FORGED\"}");
            e.Hash = AuditHashOf(e);
            TPeek peek(where);
            QVERIFY(peek.Exec(QStringLiteral("UPDATE audit_entries SET details = '%1', hash = '%2' WHERE seq = %3")
                                  .arg(e.Details, e.Hash)
                                  .arg(rehashed)));
        }
        TSiteArchive a;
        QVERIFY(a.Open(where));
        const TAuditVerifyResult v = a.VerifyAudit();
        QVERIFY2(v.Read, qPrintable(v.Error));
        QCOMPARE(v.Whole, brokenAt == 0);
        QCOMPARE(v.BrokenAt, brokenAt);
        QVERIFY2(v.What.contains(what), qPrintable(v.What));
        if (brokenAt == 0)
            QCOMPARE(v.Head.Number, head);
    }

    void auditConcurrentAppenders_data() { engines_data(); }
    // Two programs appending at once: one chain, numbers 1..N without a hole, each entry once.
    void auditConcurrentAppenders()
    {
        QFETCH(QString, engine);
        NEW_ARCHIVE(where);
        {
            TSiteArchive a; // the tables, made before the race
            QVERIFY(a.Open(where));
        }
        constexpr int Each = 60;
        std::latch opened(2);
        QString errors[2];
        QList<QThread *> threads;
        for (int i = 0; i < 2; ++i) {
            threads << QThread::create([&, i] {
                TSiteArchive a;
                const bool open = a.Open(where, &errors[i]);
                opened.arrive_and_wait();
                for (int n = 0; open && n < Each && errors[i].isEmpty(); ++n)
                    a.AppendAudit(MakeAuditRecord(TAuditAction::DownloadKept, QStringLiteral("T%1").arg(i),
                                                  QJsonObject{{"n", n}}),
                                  nullptr, &errors[i]);
            });
            threads.last()->start();
        }
        for (QThread *t : threads) {
            QVERIFY(t->wait(120000));
            delete t;
        }
        QVERIFY2(errors[0].isEmpty() && errors[1].isEmpty(), qPrintable(errors[0] + errors[1]));
        TSiteArchive a;
        QVERIFY(a.Open(where));
        const TAuditVerifyResult v = a.VerifyAudit();
        QVERIFY2(v.Whole, qPrintable(v.What + v.Error));
        QCOMPARE(v.Entries, qint64(2 * Each));
        QCOMPARE(v.Head.Number, qint64(2 * Each));
        for (int i = 0; i < 2; ++i) {
            QList<TAuditEntry> mine;
            QVERIFY(a.AuditEntries(TAuditFilter{QStringLiteral("T%1").arg(i), {}, {}}, mine));
            QCOMPARE(mine.size(), Each);
            // Each program's own entries keep its order.
            for (int n = 0; n < Each; ++n)
                QCOMPARE(mine[n].Details, QStringLiteral("{\"n\":%1}").arg(n));
        }
    }

    // The list's filters: serial, times (both edges included) and pages; a token appended twice is one
    // entry.
    void auditListAndToken_data() { engines_data(); }
    void auditListAndToken()
    {
        QFETCH(QString, engine);
        NEW_ARCHIVE(where);
        TSiteArchive a;
        QVERIFY(a.Open(where));
        const QStringList times{"2024-05-01T08:00:00Z", "2024-05-02T08:00:00Z", "2024-05-03T08:00:00Z"};
        for (int i = 0; i < times.size(); ++i) {
            TAuditRecord r = MakeAuditRecord(TAuditAction::ClockSet, i == 1 ? "B" : "A", QJsonObject{});
            r.AtUtc = times[i];
            QVERIFY(a.AppendAudit(r));
            if (i == 2) {
                TAuditEntry again;
                QVERIFY(a.AppendAudit(r, &again));
                QCOMPARE(again.Number, qint64(3));
            }
        }
        QList<TAuditEntry> out;
        QVERIFY(a.AuditEntries(TAuditFilter{"A", {}, {}}, out));
        QCOMPARE(out.size(), 2);
        QVERIFY(a.AuditEntries(TAuditFilter{{}, "2024-05-02T08:00:00Z", "2024-05-03T08:00:00Z"}, out));
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[0].Number, qint64(2));
        QVERIFY(a.AuditEntries(TAuditFilter{"A", "2024-05-02T00:00:00Z", {}}, out));
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].AtUtc, times[2]);
        QCOMPARE(out[0].Details, QStringLiteral("{}"));
        // Pages: the entries after a number, at most so many, the filter still applied.
        TAuditFilter page{"A", {}, {}};
        page.Limit = 1;
        QVERIFY(a.AuditEntries(page, out));
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].Number, qint64(1));
        page.After = out[0].Number;
        QVERIFY(a.AuditEntries(page, out));
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].Number, qint64(3));
        page.After = 3;
        QVERIFY(a.AuditEntries(page, out));
        QCOMPARE(out.size(), 0);
        page = TAuditFilter{};
        page.After = 1;
        QVERIFY(a.AuditEntries(page, out));
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[0].Number, qint64(2));
        QVERIFY(a.VerifyAudit().Whole);
    }

    // An entry keeps the time the program gives (an action queued, or back-dated) beside the time
    // the database appended it, and on PostgreSQL the role that appended it; the text is hashed as
    // given, byte for byte the way verify hashes it, whatever it holds.
    void auditTimesAndRole_data() { engines_data(); }
    void auditTimesAndRole()
    {
        QFETCH(QString, engine);
        NEW_ARCHIVE(where);
        TSiteArchive a;
        QVERIFY(a.Open(where));
        const QString format = QStringLiteral("yyyy-MM-ddTHH:mm:ssZ");
        const QString before = QDateTime::currentDateTimeUtc().toString(format);
        TAuditRecord r = MakeAuditRecord(TAuditAction::ReportSigned, QString(),
                                         QJsonObject{{"signer", "张三; 審核:1"}, {"meaning", "approved"}});
        r.AtUtc = QStringLiteral("2020-01-01T00:00:00Z");
        r.Account = QStringLiteral("boss");
        TAuditEntry e;
        QString error;
        QVERIFY2(a.AppendAudit(r, &e, &error), qPrintable(error));
        const QString after = QDateTime::currentDateTimeUtc().addSecs(1).toString(format);
        QCOMPARE(e.AtUtc, r.AtUtc);
        QCOMPARE(e.Account, QStringLiteral("boss"));
        QCOMPARE(e.Details, r.Details);
        QCOMPARE(e.Serial, QString());
        QVERIFY2(e.ServerUtc >= before && e.ServerUtc <= after, qPrintable(e.ServerUtc));
        if (IsSqlite(where))
            QCOMPARE(e.DbRole, QString());
        else
            QCOMPARE(e.DbRole, Server().Value("SELECT session_user").toString());
        QCOMPARE(AuditHashOf(e), e.Hash);
        QList<TAuditEntry> all;
        QVERIFY(a.AuditEntries(TAuditFilter{}, all));
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0].ServerUtc, e.ServerUtc);
        QCOMPARE(all[0].DbRole, e.DbRole);
        QCOMPARE(all[0].Hash, e.Hash);
        QVERIFY(a.VerifyAudit().Whole);
    }

    // An append function that hashes other bytes than this program verifies (another version of
    // the administrator's script): its entry is rolled back, with or without an import around it,
    // and the message names the script.
    void auditFunctionHashingOtherwise()
    {
        const QString engine = QStringLiteral("postgresql");
        NEW_ARCHIVE(where);
        {
            TSiteArchive a;
            QVERIFY(a.Open(where));
            QVERIFY(a.AppendAudit(MakeAuditRecord(TAuditAction::ClockSet, "0012A3F0", {})));
        }
        {
            TPeek peek(where);
            const QString args = "text, text, text, text, text, text, text, text";
            QVERIFY(peek.Exec("ALTER FUNCTION audit_append(" + args + ") RENAME TO audit_append_kept"));
            QVERIFY(peek.Exec("CREATE FUNCTION audit_append(" + args +
                              ") RETURNS SETOF audit_entries LANGUAGE sql AS 'SELECT seq, token, at_utc, computer,"
                              " account, program_version, serial, action, details, prev_hash, md5(hash) || md5(hash),"
                              " server_utc, db_role FROM audit_append_kept($1, $2, $3, $4, $5, $6, $7, $8)'"));
        }
        TSiteArchive a;
        QVERIFY(a.Open(where));
        QString error;
        QVERIFY(!a.AppendAudit(MakeAuditRecord(TAuditAction::ClockSet, "0012A3F0", {}), nullptr, &error));
        QVERIFY2(error.contains("does not hash entries as this program does") &&
                     error.contains("docs/archive-admin.sql"),
                 qPrintable(error));
        const TArchiveImportResult r = a.Import(DownloadOf(DataOf(2, Run(0, 10, 200)), 'a'));
        QVERIFY(!r.Ok);
        QVERIFY2(r.Error.contains("does not hash entries as this program does"), qPrintable(r.Error));
        QCOMPARE(AllOf(a).size(), size_t(0));
        const TAuditVerifyResult v = a.VerifyAudit();
        QVERIFY(v.Whole);
        QCOMPARE(v.Entries, qint64(1));
    }

    // An archive made by an older program: upgraded when opened, its content kept, the trail and
    // the conflicts' list then usable; opened again, nothing more changes. Conflicts counted before
    // the list was kept stay counted and are not listed. On PostgreSQL the trail is the
    // administrator's: until the script has run, the program refuses the archive and writes nothing.
    void upgradeFromOlderVersions_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("version");
        for (const QString &engine : Engines())
            for (int version : {1, 2})
                QTest::newRow(qPrintable(QStringLiteral("%1: version %2").arg(engine).arg(version)))
                    << engine << version;
    }
    void upgradeFromOlderVersions()
    {
        QFETCH(QString, engine);
        QFETCH(int, version);
        NEW_ARCHIVE_OF(where, true);
        {
            TPeek peek(where);
            const TArchiveDialect d = IsSqlite(where) ? SqliteDialect() : PostgresDialect();
            for (const QString &sql : ArchiveSchemaStatements(d, version))
                QVERIFY(peek.Exec(sql));
            QVERIFY(peek.Exec("INSERT INTO loggers (serial, kind, name) VALUES ('OLD1', 2, 'FREEZER')"));
            QVERIFY(peek.Exec("INSERT INTO downloads (serial, downloaded_utc, utc_offset_minutes, computer, account,"
                              " program_version, sha256, sample_count, file_path, added, conflicts, zero_dates,"
                              " backwards) VALUES ('OLD1', '2024-03-01T10:00:00Z', 0, 'PC', 'tech', '1.0', '" +
                              QString(64, QLatin1Char('e')) + "', 0, '/data/old.log', 0, 4, 0, 0)"));
            // The older programs made the trail themselves on SQLite; on PostgreSQL it is the
            // administrator's script's, run below.
            if (IsSqlite(where))
                QCOMPARE(peek.Contents().join(' ').contains("audit_entries"), version >= 2);
            QVERIFY(!peek.Contents().join(' ').contains("sample_conflicts"));
        }
        if (!IsSqlite(where)) {
            const QStringList before = TPeek(where).Contents();
            TSiteArchive a;
            QString error;
            QVERIFY(!a.Open(where, &error));
            QVERIFY2(error.contains("administrator must run docs/archive-admin.sql"), qPrintable(error));
            QCOMPARE(TPeek(where).Contents(), before);
            const QString role = Server().Value("SELECT current_user").toString();
            QVERIFY2(TPostgresServer::RunAdminScript(
                         {"database=" + where.DatabaseName, "program_role=" + role, "viewer_role=" + role}, error),
                     qPrintable(error));
        }
        {
            TSiteArchive a;
            QString error;
            QVERIFY2(a.Open(where, &error), qPrintable(error));
            QList<TArchiveLogger> l;
            QVERIFY(a.Loggers(l));
            QCOMPARE(l.size(), 1);
            QCOMPARE(l[0].Name, QStringLiteral("FREEZER"));
            QVERIFY2(a.AppendAudit(MakeAuditRecord(TAuditAction::PasswordChanged, "OLD1", {}), nullptr, &error),
                     qPrintable(error));
            QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 5, 200)), 'a', "2024-03-06T10:00:00Z", "OLD1")).Ok);
            QCOMPARE(a.Import(DownloadOf(DataOf(2, Run(0, 5, 300)), 'b', "2024-03-07T10:00:00Z", "OLD1")).Conflicts, 5);
            QCOMPARE(a.VerifyAudit().Entries, qint64(3));
            QVERIFY(a.Loggers(l));
            QCOMPARE(l[0].Conflicts, qint64(4 + 5));
            std::vector<TArchiveConflict> listed;
            QVERIFY2(a.Conflicts(QStringLiteral("OLD1"), listed, &error), qPrintable(error));
            QCOMPARE(listed.size(), size_t(5));
        }
        TPeek peek(where);
        QCOMPARE(peek.Rows("SELECT value FROM archive_meta WHERE name = 'schema_version'").value(0).value(0).toString(),
                 QString::number(ArchiveSchemaVersion));
        const QStringList after = peek.Contents();
        TSiteArchive again;
        QVERIFY(again.Open(where));
        again.Close();
        QCOMPARE(peek.Contents(), after);
    }

    // ---- Where an archive lives

    void location_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("options"); // what precedes the time limits the program adds
        QTest::addColumn<QString>("shown");   // Display, or a part of the error
        const QString limits = QStringLiteral(
            "keepalives_idle='10' keepalives_interval='5' keepalives_count='3' tcp_user_timeout='30000'");
        const QString t5 = QStringLiteral("connect_timeout='5' ") + limits;
        QTest::newRow("host and database") << "postgresql://db.lab/kv615" << true << "db.lab" << -1 << "kv615"
                                           << "" << t5 << "postgresql://db.lab/kv615";
        QTest::newRow("postgres:// is the same") << "postgres://db.lab/kv615" << true << "db.lab" << -1 << "kv615"
                                                 << "" << t5 << "postgres://db.lab/kv615";
        QTest::newRow("the scheme in capitals") << "PostgreSQL://db.lab/kv615" << true << "db.lab" << -1 << "kv615"
                                                << "" << t5 << "postgresql://db.lab/kv615";
        QTest::newRow("user, host, port, database")
            << "postgresql://kv615@db.lab:5433/archive" << true << "db.lab" << 5433 << "archive"
            << "kv615" << t5 << "postgresql://kv615@db.lab:5433/archive";
        QTest::newRow("a service, everything else from its file")
            << "postgresql:///?service=site" << true << "" << -1 << ""
            << ""
            << "service='site' " + t5 << "postgresql:///?service=site";
        QTest::newRow("a database and a service") << "postgresql:///kv615?service=site" << true << "" << -1 << "kv615"
                                                  << ""
                                                  << "service='site' " + t5 << "postgresql:///kv615?service=site";
        QTest::newRow("bare: all from libpq's environment") << "postgresql://" << true << "" << -1 << ""
                                                            << "" << t5 << "postgresql://";
        QTest::newRow("spaces around") << "  postgresql://  " << true << "" << -1 << ""
                                       << "" << t5 << "postgresql://";
        QTest::newRow("query settings, a time limit of the URI's own")
            << "postgresql://h/d?sslmode=require&connect_timeout=2&application_name=kv615&passfile=/etc/kv615/pgpass"
            << true << "h" << -1 << "d"
            << ""
            << "passfile='/etc/kv615/pgpass' connect_timeout='2' application_name='kv615' sslmode='require' " + limits
            << "postgresql://h/d?sslmode=require&connect_timeout=2&application_name=kv615&passfile=/etc/kv615/pgpass";
        QTest::newRow("an IPv6 address") << "postgresql://[::1]:5432/d" << true << "::1" << 5432 << "d"
                                         << "" << t5 << "postgresql://[::1]:5432/d";
        QTest::newRow("a socket folder as host")
            << "postgresql://%2Fvar%2Frun%2Fpostgresql/d" << true << "/var/run/postgresql" << -1 << "d"
            << "" << t5 << "postgresql://%2Fvar%2Frun%2Fpostgresql/d";
        QTest::newRow("two hosts, two ports") << "postgresql://a:5432,b:5433/d" << true << "a,b" << -1 << "d"
                                              << ""
                                              << "port='5432,5433' " + t5 << "postgresql://a:5432,b:5433/d";
        QTest::newRow("hostaddr and options")
            << "postgresql:///d?hostaddr=127.0.0.1&options=-c%20search_path%3Dkv615" << true << "" << -1 << "d"
            << ""
            << "hostaddr='127.0.0.1' options='-c search_path=kv615' " + t5
            << "postgresql:///d?hostaddr=127.0.0.1&options=-c%20search_path%3Dkv615";
        // Quotes and backslashes reach libpq quoted; a ';' in the host, database or user is fine,
        // since the driver quotes those fields itself.
        QTest::newRow("odd characters") << "postgresql://o'brien%20x%3B@h/my%20'db%3B?application_name=it%27s%5C"
                                        << true << "h" << -1 << "my 'db;"
                                        << "o'brien x;"
                                        << "application_name='it\\'s\\\\' " + t5
                                        << "postgresql://o'brien%20x%3B@h/my%20'db%3B?application_name=it%27s%5C";
        QTest::newRow("a password in the authority")
            << "postgresql://kv615:s3cret@db.lab/kv615" << false << "" << -1 << ""
            << ""
            << ""
            << "holds a password";
        QTest::newRow("a password in the query")
            << "postgresql://db.lab/kv615?sslmode=require&password=s3cret" << false << "" << -1 << ""
            << ""
            << ""
            << "holds a password";
        QTest::newRow("a ';' in a connect option")
            << "postgresql://h/d?application_name=a%3Bb" << false << "" << -1 << ""
            << ""
            << ""
            << "the value of application_name holds a ';'";
        QTest::newRow("an unknown setting") << "postgresql://h/d?colour=blue" << false << "" << -1 << ""
                                            << ""
                                            << ""
                                            << "invalid URI query parameter: \"colour\"";
        QTest::newRow("a port that is none") << "postgresql://h:99999/d" << false << "" << -1 << ""
                                             << ""
                                             << ""
                                             << "\"99999\" is not a port";
        QTest::newRow("an unterminated IPv6 address") << "postgresql://[::1/d" << false << "" << -1 << ""
                                                      << ""
                                                      << ""
                                                      << "no PostgreSQL connection URI";
    }

    void location()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, options);
        QFETCH(QString, shown);
        TArchiveLocation where;
        QString error;
        QCOMPARE(ParseArchiveLocation(text, where, &error), ok);
        if (!ok) {
            QVERIFY2(error.contains(shown), qPrintable(error));
            // The refusal never repeats the password.
            QVERIFY2(!error.contains("s3cret"), qPrintable(error));
            QCOMPARE(where.Engine, TArchiveLocation::TEngine::SQLite);
            return;
        }
        QVERIFY(IsPostgresArchiveName(text));
        QCOMPARE(where.Engine, TArchiveLocation::TEngine::PostgreSQL);
        QCOMPARE(where.HostName, host);
        QCOMPARE(where.Port, port);
        QCOMPARE(where.DatabaseName, database);
        QCOMPARE(where.UserName, user);
        QCOMPARE(where.ConnectOptions, options);
        QCOMPARE(where.Display, shown);
    }

    void uriWithoutPassword_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << "postgresql://u@h/d"
                              << "postgresql://u@h/d";
        QTest::newRow("in the authority") << "postgresql://u:pw@h/d"
                                          << "postgresql://u@h/d";
        QTest::newRow("holding an @") << "postgresql://u:p@ss@h:5433/d"
                                      << "postgresql://u@h:5433/d";
        QTest::newRow("alone in the query") << "postgresql://h/d?password=pw"
                                            << "postgresql://h/d";
        QTest::newRow("first in the query") << "postgresql://h/d?password=pw&sslmode=require"
                                            << "postgresql://h/d?sslmode=require";
        QTest::newRow("last in the query") << "postgresql://h/d?sslmode=require&password=pw"
                                           << "postgresql://h/d?sslmode=require";
    }

    void uriWithoutPassword()
    {
        QFETCH(QString, uri);
        QFETCH(QString, shown);
        QCOMPARE(ArchiveUriWithoutPassword(uri), shown);
        // Messages and the queue name an archive only so, whether it can be used or not.
        QCOMPARE(ArchiveShownName(uri), shown);
    }

    void sqliteLocation()
    {
        TArchiveLocation where;
        QVERIFY(ParseArchiveLocation(QStringLiteral("  relative/archive.sqlite "), where));
        QCOMPARE(where.Engine, TArchiveLocation::TEngine::SQLite);
        QCOMPARE(where.Path, QDir::current().absoluteFilePath(QStringLiteral("relative/archive.sqlite")));
        QCOMPARE(where.Display, where.Path);
        QString error;
        QVERIFY(!ParseArchiveLocation(QStringLiteral("  "), where, &error));
        QVERIFY(!error.isEmpty());
    }

    // A server that cannot be reached fails within the URI's connect_timeout with libpq's reason,
    // never hangs: nothing listening (refused at once), and a port that takes the connection but
    // never answers (the timeout).
    void unreachableServer_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("atLeastMs");
        QTest::newRow("nothing listens") << false << "refused" << 0;
        QTest::newRow("a port that never answers") << true << "timeout expired" << 1500;
    }

    void unreachableServer()
    {
        QFETCH(bool, silent);
        QFETCH(QString, reason);
        QFETCH(int, atLeastMs);
        int port = 1;
        std::optional<TSilentListener> listener;
        if (silent) {
            // Listens and never accepts: the kernel completes the connection, no server speaks.
            listener.emplace();
            QVERIFY(listener->Port() > 0);
            port = listener->Port();
        }
        TArchiveLocation where;
        QVERIFY(ParseArchiveLocation(QStringLiteral("postgresql://127.0.0.1:%1/x?connect_timeout=2").arg(port), where));
        TSiteArchive a;
        QString error;
        QElapsedTimer t;
        t.start();
        const bool opened = a.Open(where, &error);
        const qint64 took = t.elapsed();
        listener.reset();
        QVERIFY(!opened);
        QVERIFY(!a.IsOpen());
        QVERIFY2(error.startsWith(QStringLiteral("Cannot open the archive ") + where.Display), qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY2(took >= atLeastMs && took < 4500, qPrintable(QString::number(took)));
    }

    // Names that need quoting all the way to the server: a role and a database with a space, a
    // quote, a backslash and a ';', and a connect option with a quote and a backslash, through
    // the URI (percent-coded) and the driver.
    void oddNamesOnTheServer()
    {
        QString why;
        NEED_SERVER(why);
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QString role = QStringLiteral("kv615 o'dd\\;role ") + pid;
        const QString database = QStringLiteral("kv615 o'dd\\;db ") + pid;
        auto quoted = [](QString name) { return QLatin1Char('"') + name.replace(QLatin1Char('"'), "\"\"") + '"'; };
        QVERIFY(Server().Exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'odd'").arg(quoted(role))));
        Server().RoleMade(quoted(role));
        QVERIFY(Server().Exec(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(quoted(database), quoted(role))));
        Server().Made(quoted(database));
        // The administrator's script takes the same names.
        QVERIFY2(TPostgresServer::RunAdminScript(
                     {"database=" + database, "program_role=" + role, "viewer_role=" + role}, why),
                 qPrintable(why));
        // In a password file a '\' and a ':' of a field are written with a '\' before them.
        QString passRole = role;
        passRole.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        const QString passfile = WritePassFile(QStringLiteral("pgpass-odd"), {"*:*:*:" + passRole + ":odd"});
        const QString uri = QStringLiteral("postgresql://%1@/%2?passfile=%3&application_name=it%27s%5Cx")
                                .arg(QString::fromLatin1(QUrl::toPercentEncoding(role)),
                                     QString::fromLatin1(QUrl::toPercentEncoding(database)),
                                     QString::fromLatin1(QUrl::toPercentEncoding(passfile)));
        TArchiveLocation where;
        QString error;
        QVERIFY2(ParseArchiveLocation(uri, where, &error), qPrintable(error));
        QCOMPARE(where.UserName, role);
        QCOMPARE(where.DatabaseName, database);
        TSiteArchive a;
        QVERIFY2(a.Open(where, &error), qPrintable(error));
        QVERIFY(a.Import(DownloadOf(DataOf(2, Run(0, 10, 200)), 'a')).Ok);
        QCOMPARE(AllOf(a).size(), size_t(10));
        QSqlQuery q(QSqlDatabase::database(a.ConnectionName(), false));
        QVERIFY(q.exec(QStringLiteral("SELECT current_user, current_database(), current_setting('application_name'),"
                                      " current_setting('statement_timeout'), current_setting('lock_timeout')")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), role);
        QCOMPARE(q.value(1).toString(), database);
        QCOMPARE(q.value(2).toString(), QStringLiteral("it's\\x"));
        // The session's time limits, as none was set by the server or the role.
        QCOMPARE(q.value(3).toString(), QStringLiteral("1min"));
        QCOMPARE(q.value(4).toString(), QStringLiteral("30s"));
    }

    // What a URI leaves out comes from libpq's environment and service file: "postgresql://"
    // alone opens the database PGDATABASE names, and a service names a database and settings.
    void environmentAndServiceFile()
    {
        QString why;
        NEED_SERVER(why);
        TArchiveLocation made;
        QVERIFY2(Server().NewDatabase(made, why), qPrintable(why));
        const QString service =
            WritePassFile(QStringLiteral("pg_service.conf"),
                          {"[kv615site]", "dbname=" + made.DatabaseName, "application_name=from the service file"});
        struct TRestore
        {
            QByteArray Database = qgetenv("PGDATABASE");
            bool HadDatabase = qEnvironmentVariableIsSet("PGDATABASE");
            ~TRestore()
            {
                if (HadDatabase)
                    qputenv("PGDATABASE", Database);
                else
                    qunsetenv("PGDATABASE");
                qunsetenv("PGSERVICEFILE");
            }
        } restore;
        auto opened = [](const QString &uri, QString &database, QString &application) {
            TArchiveLocation where;
            TSiteArchive a;
            QString error;
            if (!ParseArchiveLocation(uri, where, &error) || !a.Open(where, &error)) {
                qWarning() << error;
                return false;
            }
            QSqlQuery q(QSqlDatabase::database(a.ConnectionName(), false));
            if (!q.exec(QStringLiteral("SELECT current_database(), current_setting('application_name')")) || !q.next())
                return false;
            database = q.value(0).toString();
            application = q.value(1).toString();
            return true;
        };
        QString database, application;
        qputenv("PGDATABASE", made.DatabaseName.toUtf8());
        QVERIFY(opened(QStringLiteral("postgresql://"), database, application));
        QCOMPARE(database, made.DatabaseName);
        qunsetenv("PGDATABASE");
        qputenv("PGSERVICEFILE", service.toLocal8Bit());
        QVERIFY(opened(QStringLiteral("postgresql:///?service=kv615site"), database, application));
        QCOMPARE(database, made.DatabaseName);
        QCOMPARE(application, QStringLiteral("from the service file"));
    }

    // docs/archive-admin.sql as a site administrator runs it, then the program's role and a
    // viewer's role through the program's own code: the program makes the tables and imports, a
    // viewer reads and is told clearly that it may not write, a role without a grant is kept out.
    void adminScript()
    {
        QString why;
        NEED_SERVER(why);
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QString database = QStringLiteral("kv615_admin_") + pid;
        const QString program = QStringLiteral("kv615_program_") + pid;
        const QString viewer = QStringLiteral("kv615_viewer_") + pid;
        const QString stranger = QStringLiteral("kv615_stranger_") + pid;
        // Dropped when the test ends, the database before its roles.
        Server().Made(database);
        Server().RoleMade(program);
        Server().RoleMade(viewer);
        Server().RoleMade(stranger);
        QProcess psql;
        psql.start(QStringLiteral("psql"),
                   {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-v", "database=" + database, "-v", "program_role=" + program,
                    "-v", "viewer_role=" + viewer, "-f", QStringLiteral(KV615_SOURCE_DIR "/docs/archive-admin.sql")});
        QVERIFY2(psql.waitForFinished(60000), "psql did not end");
        const QByteArray said = psql.readAllStandardError();
        QVERIFY2(psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0, said.constData());
        // The passwords, as the administrator sets them (\password); each computer keeps its own in
        // a password file.
        QVERIFY(Server().Exec(QStringLiteral("ALTER ROLE %1 PASSWORD 'program-pw'").arg(program)));
        QVERIFY(Server().Exec(QStringLiteral("ALTER ROLE %1 PASSWORD 'viewer-pw'").arg(viewer)));
        QVERIFY(Server().Exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'stranger-pw'").arg(stranger)));
        const QString passfile = WritePassFile(QStringLiteral("pgpass-admin"),
                                               {"*:*:*:" + program + ":program-pw", "*:*:*:" + viewer + ":viewer-pw",
                                                "*:*:*:" + stranger + ":stranger-pw"});
        auto as = [&](const QString &role) {
            TArchiveLocation where;
            ParseArchiveLocation(QStringLiteral("postgresql://%1@/%2?passfile=%3").arg(role, database, passfile),
                                 where);
            return where;
        };
        QString error;
        {
            // A viewer cannot make the tables of the empty database.
            TSiteArchive v;
            QVERIFY(!v.Open(as(viewer), &error));
            QVERIFY2(error.contains("could not be made") && error.contains("permission denied"), qPrintable(error));
        }
        {
            TSiteArchive p;
            QVERIFY2(p.Open(as(program), &error), qPrintable(error));
            const TArchiveImportResult r = p.Import(DownloadOf(DataOf(2, Run(0, 100, 200)), 'a'));
            QVERIFY2(r.Ok, qPrintable(r.Error));
            QCOMPARE(r.Added, 100);
            // A second download extends the series: the program's role may update its blocks.
            QCOMPARE(
                p.Import(DownloadOf(DataOf(2, Run(50, 100, 200), 0, "RENAMED"), 'b', "2024-03-07T10:00:00Z")).Added,
                50);
        }
        {
            // A viewer opens the archive (nothing to make or upgrade), reads it, and may not write.
            TSiteArchive v;
            QVERIFY2(v.Open(as(viewer), &error), qPrintable(error));
            QList<TArchiveLogger> l;
            QVERIFY2(v.Loggers(l, &error), qPrintable(error));
            QCOMPARE(l.size(), 1);
            QCOMPARE(l[0].Samples, qint64(150));
            QCOMPARE(l[0].Name, QStringLiteral("RENAMED"));
            QCOMPARE(AllOf(v).size(), size_t(150));
            const TArchiveImportResult r = v.Import(DownloadOf(DataOf(2, Run(100, 100, 200)), 'c'));
            QVERIFY(!r.Ok);
            QVERIFY(r.Unwritable);
            QVERIFY2(r.Error.contains("may not write") && r.Error.contains("permission denied"), qPrintable(r.Error));
            QCOMPARE(AllOf(v).size(), size_t(150));
        }
        {
            // The audit trail is append-only for the program's role: both imports have their entry,
            // and no statement of that role changes, removes or drops one.
            TPeek peek(as(program));
            QCOMPARE(peek.Rows("SELECT COUNT(*) FROM audit_entries").value(0).value(0).toInt(), 2);
            const QString signature = "audit_append(text, text, text, text, text, text, text, text)";
            const QStringList refused{
                // An entry numbered out of turn would break the chain for everyone.
                "INSERT INTO audit_entries (seq, token, at_utc, computer, account, program_version, serial, action,"
                " details, prev_hash, hash) VALUES (1005, 'forged', '2020-01-01T00:00:00Z', 'PC', 'boss', '1',"
                " '', 'report signed', '{}', repeat('0', 64), repeat('0', 64))",
                "UPDATE audit_entries SET details = '{}' WHERE seq = 1",
                "DELETE FROM audit_entries WHERE seq = 2",
                "TRUNCATE audit_entries",
                "DROP TABLE audit_entries",
                "ALTER TABLE audit_entries DISABLE TRIGGER ALL",
                "ALTER TABLE audit_entries OWNER TO " + program,
                "DO $$BEGIN LOCK TABLE audit_entries IN EXCLUSIVE MODE; END$$",
                // The head row: only the function may lock or move it.
                "SELECT * FROM audit_head FOR UPDATE",
                "SELECT * FROM audit_head FOR KEY SHARE",
                "UPDATE audit_head SET seq = 1005",
                // The function stays the administrator's.
                "CREATE OR REPLACE FUNCTION " + signature +
                    " RETURNS SETOF audit_entries LANGUAGE sql AS 'SELECT * FROM audit_entries WHERE false'",
                "ALTER FUNCTION " + signature + " SECURITY INVOKER",
                "DROP FUNCTION " + signature,
            };
            // Refused for want of the right (42501), not for anything else.
            for (const QString &sql : refused)
                QVERIFY2(peek.Refusal(sql) == QLatin1String("42501"), qPrintable(sql));
            QCOMPARE(peek.Rows("SELECT COUNT(*) FROM audit_entries").value(0).value(0).toInt(), 2);
            // Called by hand, back-dated and in another account's name: the entry is numbered after
            // the last, and says when the server appended it and which role did.
            const QString serverNow =
                "SELECT to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')";
            const QString before = peek.Rows(serverNow).value(0).value(0).toString();
            const QList<QVariantList> forged =
                peek.Rows("SELECT seq, at_utc, account, server_utc, db_role FROM audit_append('back-dated',"
                          " '2020-01-01T00:00:00Z', 'BOSS-PC', 'boss', '1.0', '0012A3F0', 'report signed', '{}')");
            const QString after = peek.Rows(serverNow).value(0).value(0).toString();
            QCOMPARE(forged.size(), 1);
            QCOMPARE(forged[0][0].toLongLong(), qint64(3));
            QCOMPARE(forged[0][1].toString(), QStringLiteral("2020-01-01T00:00:00Z"));
            QCOMPARE(forged[0][2].toString(), QStringLiteral("boss"));
            QVERIFY2(forged[0][3].toString() >= before && forged[0][3].toString() <= after,
                     qPrintable(forged[0][3].toString()));
            QCOMPARE(forged[0][4].toString(), program);
            TSiteArchive p;
            QVERIFY(p.Open(as(program)));
            QVERIFY2(p.AppendAudit(MakeAuditRecord(TAuditAction::ClockSet, "0012A3F0", {}), nullptr, &error),
                     qPrintable(error));
        }
        {
            // A viewer takes every lock it may, and holds them in an open transaction: appends and
            // imports go on (a lock timeout of their own ends the test rather than a hang).
            TPeek viewerSession(as(viewer));
            const QStringList viewerRefused{"SELECT * FROM audit_append('v', '', '', '', '', '', 'clock set', '{}')",
                                            "SELECT * FROM audit_head FOR UPDATE",
                                            "SELECT * FROM audit_entries FOR KEY SHARE",
                                            "DO $$BEGIN LOCK TABLE audit_entries IN SHARE MODE; END$$"};
            for (const QString &sql : viewerRefused)
                QVERIFY2(viewerSession.Refusal(sql) == QLatin1String("42501"), qPrintable(sql));
            QVERIFY(viewerSession.Exec("BEGIN"));
            // The key appends once waited on.
            QVERIFY(viewerSession.Exec("SELECT pg_advisory_xact_lock(323568939318)"));
            QVERIFY(viewerSession.Exec("SELECT pg_advisory_xact_lock(323568939317)"));
            QVERIFY(viewerSession.Exec("LOCK TABLE audit_entries IN ACCESS SHARE MODE"));
            QCOMPARE(viewerSession.Rows("SELECT COUNT(*) FROM audit_entries").value(0).value(0).toInt(), 4);
            TArchiveLocation quick;
            QVERIFY(ParseArchiveLocation(
                QStringLiteral("postgresql://%1@/%2?passfile=%3").arg(program, database, passfile) +
                    QStringLiteral("&options=-c%20lock_timeout%3D5s"),
                quick));
            TSiteArchive p;
            QVERIFY2(p.Open(quick, &error), qPrintable(error));
            QVERIFY2(p.AppendAudit(MakeAuditRecord(TAuditAction::ClockSet, "0012A3F0", {}), nullptr, &error),
                     qPrintable(error));
            const TArchiveImportResult r =
                p.Import(DownloadOf(DataOf(2, Run(150, 10, 200)), 'd', "2024-03-08T10:00:00Z"));
            QVERIFY2(r.Ok, qPrintable(r.Error));
            QVERIFY(viewerSession.Exec("ROLLBACK"));
        }
        {
            // A viewer reads and verifies the trail, and may not append to it.
            TSiteArchive v;
            QVERIFY2(v.Open(as(viewer), &error), qPrintable(error));
            const TAuditVerifyResult r = v.VerifyAudit();
            QVERIFY2(r.Whole, qPrintable(r.What + r.Error));
            QCOMPARE(r.Entries, qint64(6));
            bool unwritable = false;
            QVERIFY(
                !v.AppendAudit(MakeAuditRecord(TAuditAction::ClockSet, "0012A3F0", {}), nullptr, &error, &unwritable));
            QVERIFY2(unwritable && error.contains("permission denied"), qPrintable(error));
            QCOMPARE(v.VerifyAudit().Entries, qint64(6));
        }
        {
            // A role the administrator granted nothing may not even connect.
            TSiteArchive s;
            QVERIFY(!s.Open(as(stranger), &error));
            QVERIFY2(error.contains("permission denied for database"), qPrintable(error));
        }
    }

    // An archive whose trail an older program made and owns, with entries it hashed itself: the new
    // program refuses it and writes nothing, the administrator's script takes the trail over and
    // upgrades it, and the chain then goes on from the old entries, whole. Run again, the script
    // changes nothing.
    void adminScriptUpgradesOlderTrail()
    {
        QString why;
        NEED_SERVER(why);
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QString database = QStringLiteral("kv615_older_") + pid;
        const QString program = QStringLiteral("kv615_older_program_") + pid;
        Server().Made(database);
        Server().RoleMade(program);
        QVERIFY(Server().Exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'older-pw'").arg(program)));
        QVERIFY(Server().Exec(QStringLiteral("CREATE DATABASE %1").arg(database)));
        const QString passfile = WritePassFile(QStringLiteral("pgpass-older"), {"*:*:*:" + program + ":older-pw"});
        TArchiveLocation asProgram, asAdministrator;
        QVERIFY(ParseArchiveLocation(QStringLiteral("postgresql://%1@/%2?passfile=%3").arg(program, database, passfile),
                                     asProgram));
        QVERIFY(ParseArchiveLocation(QStringLiteral("postgresql:///") + database, asAdministrator));
        QVERIFY(TPeek(asAdministrator).Exec(QStringLiteral("GRANT CREATE ON SCHEMA public TO %1").arg(program)));
        // Version 2 as the older program left it: its tables, its trail, three entries it numbered
        // and hashed itself (without the server's time and role).
        QList<TAuditEntry> old;
        {
            TPeek peek(asProgram);
            for (const QString &sql : ArchiveSchemaStatements(PostgresDialect(), 1))
                QVERIFY(peek.Exec(sql));
            QVERIFY(peek.Exec(QString(ArchiveSql::AuditEntries::Create).arg(QLatin1String(AuditTable))));
            QVERIFY(peek.Exec(QString(ArchiveSql::ArchiveMeta::SetVersion).arg(2)));
            QString previous = AuditGenesisHash();
            for (int n = 1; n <= 3; ++n) {
                TAuditEntry e;
                e.Number = n;
                e.Token = QStringLiteral("older-%1").arg(n);
                e.AtUtc = QStringLiteral("2024-01-0%1T08:00:00Z").arg(n);
                e.Computer = QStringLiteral("OLD-PC");
                e.Account = QStringLiteral("tech");
                e.ProgramVersion = QStringLiteral("0.9");
                e.Serial = QStringLiteral("0012A3F0");
                e.Action = AuditActionName(TAuditAction::ClockSet);
                e.Details = QStringLiteral("{\"n\":%1}").arg(n);
                e.PreviousHash = previous;
                e.Hash = AuditHashOf(e);
                previous = e.Hash;
                old << e;
                QVERIFY(peek.Exec(
                    QStringLiteral("INSERT INTO audit_entries VALUES (%1, '%2', '%3', '%4', '%5', '%6',"
                                   " '%7', '%8', '%9', '%10', '%11')")
                        .arg(e.Number)
                        .arg(e.Token, e.AtUtc, e.Computer, e.Account, e.ProgramVersion, e.Serial, e.Action, e.Details)
                        .arg(e.PreviousHash, e.Hash)));
            }
        }
        const QStringList before = TPeek(asAdministrator).Contents();
        QString error;
        {
            TSiteArchive a;
            QVERIFY(!a.Open(asProgram, &error));
            QVERIFY2(error.contains("administrator must run docs/archive-admin.sql"), qPrintable(error));
        }
        QCOMPARE(TPeek(asAdministrator).Contents(), before);

        const QStringList names{"database=" + database, "program_role=" + program, "viewer_role=" + program};
        QVERIFY2(TPostgresServer::RunAdminScript(names, why), qPrintable(why));
        {
            // The trail is no longer the program role's.
            TPeek peek(asProgram);
            for (const QString &sql :
                 {QStringLiteral("DELETE FROM audit_entries WHERE seq = 3"), QStringLiteral("DROP TABLE audit_entries"),
                  QStringLiteral("INSERT INTO audit_entries SELECT seq + 10, token || 'x', at_utc,"
                                 " computer, account, program_version, serial, action, details,"
                                 " prev_hash, hash FROM audit_entries WHERE seq = 3")})
                QVERIFY2(peek.Refusal(sql) == QLatin1String("42501"), qPrintable(sql));
        }
        auto appendAndVerify = [&](qint64 number) {
            TSiteArchive a;
            QVERIFY2(a.Open(asProgram, &error), qPrintable(error));
            TAuditEntry e;
            QVERIFY2(a.AppendAudit(MakeAuditRecord(TAuditAction::ClockSet, "0012A3F0", {}), &e, &error),
                     qPrintable(error));
            QCOMPARE(e.Number, number);
            QCOMPARE(e.DbRole, program);
            QVERIFY(!e.ServerUtc.isEmpty());
            const TAuditVerifyResult v = a.VerifyAudit();
            QVERIFY2(v.Whole, qPrintable(v.What + v.Error));
            QCOMPARE(v.Head.Number, number);
            QList<TAuditEntry> all;
            QVERIFY(a.AuditEntries(TAuditFilter{}, all));
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(all[i].Hash, old[i].Hash);
                QCOMPARE(all[i].ServerUtc, QString());
            }
            QCOMPARE(all[3].PreviousHash, old[2].Hash);
        };
        appendAndVerify(4);
        QCOMPARE(TPeek(asAdministrator)
                     .Rows("SELECT value FROM archive_meta WHERE name = 'schema_version'")
                     .value(0)
                     .value(0)
                     .toString(),
                 QString::number(ArchiveSchemaVersion));
        QVERIFY2(TPostgresServer::RunAdminScript(names, why), qPrintable(why));
        appendAndVerify(5);
    }

    void cleanupTestCase()
    {
        Server().Close();
        QVERIFY(QSqlDatabase::connectionNames().isEmpty());
    }
};

int main(int argc, char *argv[])
{
    const QString child = qEnvironmentVariable("KV615_ARCHIVE_CHILD");
    QCoreApplication app(argc, argv); // Qt for Windows finds the SQL drivers beside the program
    if (!child.isEmpty())
        return RunImportChild(child);
    TstArchive test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_archive.moc"
