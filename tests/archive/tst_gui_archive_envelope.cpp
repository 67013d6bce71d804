// The Archive view's curve over long ranges, drawn from the day summaries the archive keeps: it
// must show what the samples themselves would show at the same width (the lowest and the highest
// reading, every gap as a break, the first and the last sample), on both engines, for summaries
// written by imports and for those an older archive gets on its first open.
#include "support/PostgresServer.h"
#include "uArchiveCurve.h"
#include "uArchiveSummary.h"
#include "uArchiveVerify.h"
#include "uSiteArchive.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// 2024-03-05 00:00 on the logger's clock.
constexpr int64_t Origin = int64_t(45356) * ArchiveSecondsPerDay;
const QString Serial = QStringLiteral("0615E001");

// One-minute samples from minute `from` for `count` minutes, with readings that change every few
// minutes; humidity and pressure 0 for a temperature-only logger.
std::vector<TArchiveSample> Minutes(int from, int count, int kind)
{
    std::vector<TArchiveSample> out;
    for (int m = from; m < from + count; ++m) {
        TArchiveSample s{Origin + m * 60LL, int16_t(40 + (m % 97) - (m % 13)), 0, 0};
        if (kind != KindTemperature) {
            s.HumidityTenths = uint16_t(500 + (m % 31));
            s.PressureTenths = uint16_t(10100 + (m % 57));
        }
        out.push_back(s);
    }
    return out;
}

std::vector<TArchiveSample> Joined(std::initializer_list<std::vector<TArchiveSample>> parts)
{
    std::vector<TArchiveSample> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct TCase
{
    int Kind = 2;
    std::vector<TArchiveSample> Samples;
    int64_t From = 0, To = 0; // the range shown, seconds
    int Columns = 0;
};

TCase Spike(int kind)
{
    TCase c{kind, Minutes(0, 3 * 1440, kind), Origin, Origin + 3 * ArchiveSecondsPerDay - 1, 60};
    c.Samples[2000].TempTenths = 950;  // one minute at 95.0 °C
    c.Samples[3100].TempTenths = -300; // and one at -30.0 °C
    if (kind != KindTemperature)
        c.Samples[2500].HumidityTenths = 999;
    return c;
}

// The drawn points' lowest and highest reading, the breaks, and the first and last key.
struct TDrawn
{
    double Min = 0, Max = 0;
    qsizetype Breaks = 0;
    double FirstKey = 0, LastKey = 0;
};

TDrawn DrawnOf(const QVector<double> &keys, const QVector<double> &values)
{
    TDrawn d;
    d.Min = INFINITY;
    d.Max = -INFINITY;
    for (double v : values) {
        if (std::isnan(v)) {
            ++d.Breaks;
            continue;
        }
        d.Min = std::min(d.Min, v);
        d.Max = std::max(d.Max, v);
    }
    if (!keys.isEmpty()) {
        d.FirstKey = keys.first();
        d.LastKey = keys.last();
    }
    return d;
}

TArchiveDownload DownloadOf(const std::vector<TArchiveSample> &samples, int kind, int number)
{
    TArchiveDownload d;
    d.Data.DeviceKind = kind;
    d.Data.LoggerName = QStringLiteral("FREEZER");
    for (const TArchiveSample &s : samples)
        d.Data.Values << ArchiveValueRec(s, kind);
    d.Data.Count = int(d.Data.Values.size());
    d.Serial = Serial;
    d.FilePath = QStringLiteral("/data/FREEZER_%1.log").arg(number);
    d.FileSha256 = QString(64, QLatin1Char(char('a' + number)));
    d.DownloadedAt = QDateTime(QDate(2024, 4, 1), QTime(10, number), Qt::UTC);
    d.Computer = QStringLiteral("LAB-PC");
    d.Account = QStringLiteral("tech");
    return d;
}

// Statements run on an archive behind the program's back, as an older program would leave it.
bool RunSql(const TArchiveLocation &where, const QStringList &statements, QString &why)
{
    const QString name = QStringLiteral("behind-the-back");
    bool ok = true;
    {
        const bool sqlite = where.Engine == TArchiveLocation::TEngine::SQLite;
        QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
        if (sqlite) {
            db.setDatabaseName(where.Path);
        } else {
            db.setHostName(where.HostName);
            db.setPort(where.Port);
            db.setDatabaseName(where.DatabaseName);
            db.setUserName(where.UserName);
        }
        ok = db.open();
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            if (ok && !q.exec(sql)) {
                why = sql + QStringLiteral(": ") + q.lastError().text();
                ok = false;
            }
        }
        if (!db.isOpen())
            why = db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

Q_DECLARE_METATYPE(TCase)

class TstArchiveEnvelope : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    // A new archive on the engine, or a skip or failure said.
    bool NewArchive(const QString &engine, TArchiveLocation &where, QString &why, bool &skip)
    {
        skip = false;
        if (engine == QLatin1String("sqlite"))
            return ParseArchiveLocation(m_dir.filePath(QStringLiteral("a%1.sqlite").arg(++m_files)), where, &why);
        if (!PostgresWanted()) {
            why = QString::fromLatin1(PostgresSkip);
            skip = true;
            return false;
        }
        return Server().NewDatabase(where, why, QStringLiteral("kv615_envelope"));
    }

    // Imports the case's samples as two downloads that overlap by a day (the second one merges into
    // the blocks and summaries the first wrote).
    bool ImportCase(TSiteArchive &a, const TCase &c, QString &why)
    {
        const size_t half = c.Samples.size() / 2, day = 1440;
        const size_t overlap = std::min(half, day);
        const std::vector<TArchiveSample> first(c.Samples.begin(), c.Samples.begin() + qsizetype(half + overlap / 2));
        const std::vector<TArchiveSample> second(c.Samples.begin() + qsizetype(half - overlap / 2), c.Samples.end());
        for (const auto &[part, number] : {std::pair{&first, 1}, std::pair{&second, 2}}) {
            if (part->empty())
                continue;
            const TArchiveImportResult r = a.Import(DownloadOf(*part, c.Kind, number));
            if (!r.Ok) {
                why = r.Error;
                return false;
            }
        }
        return true;
    }

    // The slices the archive gives equal the samples' own, and so does every curve drawn of them.
    void CompareWithSamples(TSiteArchive &a, const TCase &c)
    {
        std::vector<TArchiveSlice> stored;
        QString why;
        QVERIFY2(a.ReadSlices(Serial, c.From, c.To, stored, &why), qPrintable(why));
        std::vector<TArchiveSample> inRange;
        std::copy_if(c.Samples.begin(), c.Samples.end(), std::back_inserter(inRange),
                     [&](const TArchiveSample &s) { return s.Seconds >= c.From && s.Seconds <= c.To; });
        std::vector<TArchiveSlice> expected;
        SummarizeArchiveSamples(inRange, 3, expected);
        QCOMPARE(stored.size(), expected.size());
        for (size_t i = 0; i < stored.size(); ++i) {
            if (!(stored[i] == expected[i]))
                QFAIL(qPrintable(QStringLiteral("slice %1 (first sample %2) differs").arg(i).arg(stored[i].First)));
        }

        QVERIFY(ArchiveDrawsSlices(c.From, c.To, c.Columns));
        const int spacing = ArchiveSpacingSeconds(inRange);
        QCOMPARE(ArchiveSlicesSpacingSeconds(stored), spacing);
        int gaps = 0;
        for (size_t i = 1; i < inRange.size(); ++i)
            gaps += IsGap(inRange[i].Seconds - inRange[i - 1].Seconds, spacing);
        QCOMPARE(ArchiveSliceGaps(stored, spacing), gaps);

        const double lo = ArchiveKeyOf(c.From), hi = ArchiveKeyOf(c.To);
        for (TArchiveChannel channel :
             {TArchiveChannel::Temperature, TArchiveChannel::Humidity, TArchiveChannel::Pressure}) {
            if (!ArchiveKindHas(c.Kind, channel))
                continue;
            QVector<double> keys, values, sampleKeys, sampleValues;
            EnvelopeCurve(stored, channel, lo, hi, c.Columns, spacing, keys, values);
            DecimateCurve(inRange, channel, lo, hi, c.Columns, spacing, sampleKeys, sampleValues);
            const TDrawn fromSlices = DrawnOf(keys, values), fromSamples = DrawnOf(sampleKeys, sampleValues);
            QCOMPARE(fromSlices.Min, fromSamples.Min);
            QCOMPARE(fromSlices.Max, fromSamples.Max);
            QCOMPARE(fromSlices.Breaks, fromSamples.Breaks);
            // The curve reaches the first and the last sample of the range.
            QCOMPARE(fromSlices.FirstKey, ArchiveKeyOf(inRange.front().Seconds));
            QCOMPARE(fromSlices.LastKey, ArchiveKeyOf(inRange.back().Seconds));
            QVERIFY(fromSamples.FirstKey >= fromSlices.FirstKey && fromSamples.LastKey <= fromSlices.LastKey);
            QVERIFY(std::is_sorted(keys.begin(), keys.end()));
            // About two points a column at most, as the samples' curve.
            QVERIFY2(keys.size() <= 3 * c.Columns + 2 * gaps + 4, qPrintable(QString::number(keys.size())));
        }
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void envelopeEqualsTheSamples_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<TCase>("fixture");
        std::vector<std::pair<const char *, TCase>> cases;
        cases.push_back({"a spike of one sample", Spike(KindTempHumidityPressure)});
        {
            // Five hours missing between days, and twenty minutes inside one hour.
            TCase c{2, Joined({Minutes(0, 1500, 2), Minutes(1800, 35, 2), Minutes(1855, 2465, 2)}), Origin,
                    Origin + 3 * ArchiveSecondsPerDay - 1, 60};
            cases.push_back({"a gap between slices and one inside a slice", c});
        }
        {
            TCase c = Spike(KindTempHumidityPressure);
            c.From = Origin + 5 * 3600 + 17 * 60 + 30;
            c.To = Origin + 2 * ArchiveSecondsPerDay + 19 * 3600 + 42 * 60 + 10;
            c.Columns = 40;
            cases.push_back({"a range that starts and ends inside slices", c});
        }
        {
            // The middle day holds a single sample at noon.
            TCase c{2, Joined({Minutes(0, 1440, 2), Minutes(1440 + 720, 1, 2), Minutes(2880, 1440, 2)}), Origin,
                    Origin + 3 * ArchiveSecondsPerDay - 1, 70};
            c.Samples[1440].TempTenths = 777;
            cases.push_back({"a day with one sample", c});
        }
        cases.push_back({"a kind 0 logger", Spike(KindTemperature)});
        for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgresql")})
            for (const auto &[name, c] : cases)
                QTest::addRow("%s: %s", qPrintable(engine), name) << engine << c;
    }
    void envelopeEqualsTheSamples()
    {
        QFETCH(QString, engine);
        QFETCH(TCase, fixture);
        TArchiveLocation where;
        QString why;
        bool skip = false;
        if (!NewArchive(engine, where, why, skip)) {
            if (skip)
                QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
        TSiteArchive a;
        QVERIFY2(a.Open(where, &why), qPrintable(why));
        QVERIFY2(ImportCase(a, fixture, why), qPrintable(why));
        CompareWithSamples(a, fixture);
        if (QTest::currentTestFailed())
            return;

        // The totals the list of loggers shows are the samples'.
        QList<TArchiveLogger> loggers;
        QVERIFY(a.Loggers(loggers, &why));
        QCOMPARE(loggers.size(), 1);
        QCOMPARE(loggers[0].Samples, qint64(fixture.Samples.size()));
        QCOMPARE(loggers[0].First, ArchiveTimeOf(fixture.Samples.front().Seconds));
        QCOMPARE(loggers[0].Last, ArchiveTimeOf(fixture.Samples.back().Seconds));
        QCOMPARE(loggers[0].Downloads, 2);
        QVERIFY(loggers[0].Summarized);
    }

    // An archive of a program from before the summaries (its summaries and totals gone, its
    // version 3) gets them on its first open, a logger at a time with progress told; until then
    // its slices come from its samples. An older program meets the newer version and is refused.
    void olderArchiveIsSummedUpOnItsFirstOpen_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }
    void olderArchiveIsSummedUpOnItsFirstOpen()
    {
        QFETCH(QString, engine);
        TArchiveLocation where;
        QString why;
        bool skip = false;
        if (!NewArchive(engine, where, why, skip)) {
            if (skip)
                QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
        const TCase c = Spike(KindTempHumidityPressure);
        {
            TSiteArchive a;
            QVERIFY2(a.Open(where, &why), qPrintable(why));
            QVERIFY2(ImportCase(a, c, why), qPrintable(why));
        }
        // What version 3 had: no summaries, no totals.
        QVERIFY2(RunSql(where,
                        {QStringLiteral("DROP TABLE sample_summaries"),
                         QStringLiteral("ALTER TABLE loggers DROP COLUMN sample_count"),
                         QStringLiteral("ALTER TABLE loggers DROP COLUMN first_sample"),
                         QStringLiteral("ALTER TABLE loggers DROP COLUMN last_sample"),
                         QStringLiteral("ALTER TABLE loggers DROP COLUMN download_count"),
                         QStringLiteral("ALTER TABLE loggers DROP COLUMN last_download"),
                         QStringLiteral("ALTER TABLE loggers DROP COLUMN conflict_count"),
                         QStringLiteral("ALTER TABLE loggers DROP COLUMN summarized"),
                         QStringLiteral("UPDATE archive_meta SET value = '3' WHERE name = 'schema_version'")},
                        why),
                 qPrintable(why));
        QList<std::pair<qint64, qint64>> progress;
        TSiteArchive a;
        a.SetUpgradeProgress([&](qint64 done, qint64 total) { progress.append({done, total}); });
        QVERIFY2(a.Open(where, &why), qPrintable(why));
        QCOMPARE(progress, (QList<std::pair<qint64, qint64>>{{0, 1}, {1, 1}}));
        CompareWithSamples(a, c);
        QList<TArchiveLogger> loggers;
        QVERIFY(a.Loggers(loggers, &why));
        QCOMPARE(loggers.size(), 1);
        QCOMPARE(loggers[0].Samples, qint64(c.Samples.size()));
        QCOMPARE(loggers[0].Downloads, 2);
        QVERIFY(loggers[0].Summarized);

        // Opened again: nothing left to sum up.
        progress.clear();
        TSiteArchive again;
        again.SetUpgradeProgress([&](qint64 done, qint64 total) { progress.append({done, total}); });
        QVERIFY2(again.Open(where, &why), qPrintable(why));
        QVERIFY(progress.isEmpty());
    }

    // Verify holds each day's summary against its block: one that sums up another day's samples,
    // one that is gone and one left without its block are each named by their day.
    void verifyNamesSummariesThatDoNotMatch_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }
    void verifyNamesSummariesThatDoNotMatch()
    {
        QFETCH(QString, engine);
        TArchiveLocation where;
        QString why;
        bool skip = false;
        if (!NewArchive(engine, where, why, skip)) {
            if (skip)
                QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
        const TCase c = Spike(KindTempHumidityPressure);
        {
            TSiteArchive a;
            QVERIFY2(a.Open(where, &why), qPrintable(why));
            QVERIFY2(ImportCase(a, c, why), qPrintable(why));
            const TArchiveVerifyResult whole = VerifyArchive(a);
            QVERIFY2(whole.Ok, qPrintable(whole.Error));
            QVERIFY(whole.Differences.isEmpty());
        }
        const qint64 day0 = ArchiveDayOf(Origin);
        QVERIFY2(RunSql(where,
                        {QStringLiteral("UPDATE sample_summaries SET data = (SELECT data FROM sample_summaries"
                                        " WHERE day = %1) WHERE day = %2")
                             .arg(day0 + 2)
                             .arg(day0 + 1),
                         QStringLiteral("DELETE FROM sample_summaries WHERE day = %1").arg(day0 + 2),
                         QStringLiteral("INSERT INTO sample_summaries (serial, day, data) SELECT serial, %1, data"
                                        " FROM sample_summaries WHERE day = %2")
                             .arg(day0 + 9)
                             .arg(day0)},
                        why),
                 qPrintable(why));
        TSiteArchive a;
        QVERIFY2(a.Open(where, &why), qPrintable(why));
        const TArchiveVerifyResult r = VerifyArchive(a);
        QVERIFY2(r.Ok, qPrintable(r.Error));
        QStringList named;
        for (const TArchiveDifference &d : std::as_const(r.Differences))
            named << d.What;
        QCOMPARE(named.size(), 3);
        for (const auto &[at, day] : {std::pair{0, day0 + 1}, std::pair{1, day0 + 2}, std::pair{2, day0 + 9}}) {
            QVERIFY2(named[at].contains(QStringLiteral("the summary of %1 (day %2) of logger %3 does not match")
                                            .arg(ArchiveTimeText(day * ArchiveSecondsPerDay).left(10))
                                            .arg(day)
                                            .arg(Serial)),
                     qPrintable(named[at]));
        }
    }

    // A damaged summary is refused with the day named, never drawn.
    void damagedSummaryIsRefused()
    {
        std::vector<TArchiveSlice> slices;
        SummarizeArchiveSamples(Minutes(0, 1440, 2), 3, slices);
        const QByteArray whole = EncodeArchiveSummary(ArchiveDayOf(Origin), 3, slices);
        std::vector<TArchiveSlice> back;
        QVERIFY(DecodeArchiveSummary(ArchiveDayOf(Origin), whole, back));
        QCOMPARE(back.size(), slices.size());
        QVERIFY(std::equal(back.begin(), back.end(), slices.begin()));
        // Under half a byte a one-minute sample.
        QVERIFY2(whole.size() * 2 <= 1440, qPrintable(QString::number(whole.size())));
        QString why;
        back.clear();
        QVERIFY(!DecodeArchiveSummary(ArchiveDayOf(Origin), whole.left(whole.size() - 3), back, &why));
        QVERIFY(back.empty());
        QByteArray wrongFormat = whole;
        wrongFormat[0] = char(9);
        QVERIFY(!DecodeArchiveSummary(ArchiveDayOf(Origin), wrongFormat, back, &why));
        QVERIFY(why.contains(QStringLiteral("format 9")));
    }
};

QTEST_GUILESS_MAIN(TstArchiveEnvelope)
#include "tst_gui_archive_envelope.moc"
