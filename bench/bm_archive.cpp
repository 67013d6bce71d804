// The site archive in SQLite: a full logger (65535 one-minute samples of a kind 2 logger)
// imported into a new file, the same logger imported again, and a year of one-minute samples of
// one logger (525,600) read back; the year's bytes on disk a sample are counted too, and those of
// its day summaries alone (summary_bytes_per_sample; target at most 0.5).
// Targets: import and re-import under 50 ms each, the year read in well under 100 ms, at most
// 8 bytes a sample on disk. The audit trail: a chain of 100,000 entries verified in under 1 s
// (BM_Archive_VerifyAudit, and BM_Archive_Postgres_VerifyAudit on a server).
//
// The same in PostgreSQL (BM_Archive_Postgres_*) when KV615_BENCH_POSTGRES names a server where
// the benchmark may create databases: a libpq URI, or any other text for the server of libpq's
// environment. Each database is set up with docs/archive-admin.sql (psql on the PATH) as a site's
// administrator does. Run them in a throw-away cluster:
//     pg_virtualenv -t env KV615_BENCH_POSTGRES=1 build/bin/kv615bench --benchmark_filter=Archive
// Without it they are skipped, saying so. Targets: a full logger in under 200 ms, re-import under
// 50 ms.
#include "BenchPostgres.h"
#include "uSiteArchive.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cmath>

namespace {

constexpr int FullSamples = 65535;
constexpr int YearSamples = 525600;
const QString Serial = QStringLiteral("0012A3F0");

// Readings a room logger might take: a daily swing, a slow drift and a tenth of jitter either way.
TAnalyRec MinuteSamples(int from, int count, int kind)
{
    TAnalyRec r;
    r.DeviceKind = kind;
    r.LoggerName = QStringLiteral("KV615-01");
    const double start = EncodeDateTime(2025, 1, 1, 0, 0, 0);
    uint32_t noise = 12345;
    r.Values.reserve(count);
    for (int i = from; i < from + count; ++i) {
        noise = noise * 1103515245u + 12345u;
        const int jitter = int((noise >> 16) % 3) - 1;
        TAnalyValueRec s;
        // Whole days and the time of day apart, as a download computes them.
        s.Time = std::floor(start) + i / 1440 + double((i % 1440) * 60000) / 86400000.0;
        s.TempC = (std::round(200 + 30 * std::sin(i * 2 * M_PI / 1440) + 20 * std::sin(i / 40000.0)) + jitter) * 0.1;
        if (kind != KindTemperature) {
            s.Humidity = (std::round(550 - 100 * std::sin(i * 2 * M_PI / 1440)) + jitter) * 0.1;
            s.Pressure = std::round(10132 + 40 * std::cos(i / 3000.0)) * 0.1;
        }
        r.Values.append(s);
    }
    r.Count = count;
    return r;
}

TArchiveDownload DownloadOf(const TAnalyRec &data, int number)
{
    TArchiveDownload d;
    d.Data = data;
    d.Serial = Serial;
    d.FilePath = QStringLiteral("/data/KV615-01_%1.log").arg(number);
    d.FileSha256 = QString(64, QLatin1Char('0' + number % 10));
    d.DownloadedAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addSecs(number * 3600LL);
    d.Computer = QStringLiteral("LAB-PC");
    d.Account = QStringLiteral("tech");
    return d;
}

void BM_Archive_ImportFull_NewFile(benchmark::State &state)
{
    const TArchiveDownload download = DownloadOf(MinuteSamples(0, FullSamples, KindTempHumidityPressure), 1);
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = dir.filePath(QStringLiteral("a%1.sqlite").arg(++n));
        auto archive = std::make_unique<TSiteArchive>();
        if (!archive->OpenFile(path))
            state.SkipWithError("open failed");
        state.ResumeTiming();
        const TArchiveImportResult r = archive->Import(download);
        if (!r.Ok || r.Added != FullSamples)
            state.SkipWithError("import failed");
        state.PauseTiming();
        archive.reset();
        QFile::remove(path);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * FullSamples);
}

// The day summaries an import of a full logger writes beside its 46 day blocks: each day's
// samples summed up hour by hour and encoded (the share of the import's CPU time they take).
void BM_Archive_SummarizeFull(benchmark::State &state)
{
    const TAnalyRec data = MinuteSamples(0, FullSamples, KindTempHumidityPressure);
    std::vector<TArchiveSample> samples;
    for (const TAnalyValueRec &v : data.Values) {
        TArchiveSample a;
        ArchiveSecondsOf(v.Time, a.Seconds);
        a.TempTenths = int16_t(std::lround(v.TempC * 10));
        a.HumidityTenths = uint16_t(std::lround(v.Humidity * 10));
        a.PressureTenths = uint16_t(std::lround(v.Pressure * 10));
        samples.push_back(a);
    }
    const int channels = ArchiveChannelsOfKind(KindTempHumidityPressure);
    std::vector<TArchiveSlice> slices;
    qint64 bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (size_t first = 0; first < samples.size();) {
            const int64_t day = ArchiveDayOf(samples[first].Seconds);
            size_t end = first;
            while (end < samples.size() && ArchiveDayOf(samples[end].Seconds) == day)
                ++end;
            slices.clear();
            SummarizeArchiveSamples(std::span(samples).subspan(first, end - first), channels, slices);
            bytes += EncodeArchiveSummary(day, channels, slices).size();
            first = end;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * FullSamples);
    state.counters["summary_bytes_per_sample"] = double(bytes) / FullSamples;
}

// The same download again (it is recognised and changes nothing), and the same samples in
// another file (every day block read and merged, none written, a download row added).
void BM_Archive_ReimportFull(benchmark::State &state)
{
    const bool sameFile = state.range(0) == 0;
    const TAnalyRec data = MinuteSamples(0, FullSamples, KindTempHumidityPressure);
    QTemporaryDir dir;
    TSiteArchive archive;
    if (!archive.OpenFile(dir.filePath(QStringLiteral("a.sqlite"))) || !archive.Import(DownloadOf(data, 1)).Ok) {
        state.SkipWithError("setup failed");
        return;
    }
    int n = 1;
    for (auto _ : state) {
        const TArchiveImportResult r = archive.Import(DownloadOf(data, sameFile ? 1 : ++n));
        if (!r.Ok || r.Added != 0 || r.AlreadyArchived != sameFile)
            state.SkipWithError("re-import added samples");
    }
    state.SetItemsProcessed(state.iterations() * FullSamples);
}

// The bytes on disk the day summaries take in an SQLite archive: the file compacted (VACUUM INTO)
// with them and without them; -1 where it keeps none.
qint64 SqliteSummaryBytes(const QString &path, const QString &dir)
{
    const QString name = QStringLiteral("kv615-bench-summaries");
    qint64 bytes = -1;
    {
        const QString with = dir + QStringLiteral("/with-summaries.sqlite");
        const QString without = dir + QStringLiteral("/without-summaries.sqlite");
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        bool copied = false;
        if (db.open()) {
            QSqlQuery q(db);
            copied = q.exec(QStringLiteral("SELECT COUNT(*) FROM sample_summaries")) && q.next() &&
                     q.value(0).toLongLong() > 0 && (q.finish(), q.exec(QStringLiteral("VACUUM INTO '%1'").arg(with)));
        }
        db.close();
        db.setDatabaseName(with); // the copy loses its summaries, the archive keeps them
        if (copied && db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("DELETE FROM sample_summaries")) &&
                q.exec(QStringLiteral("VACUUM INTO '%1'").arg(without)))
                bytes = QFileInfo(with).size() - QFileInfo(without).size();
        }
        db.close();
        QFile::remove(with);
        QFile::remove(without);
    }
    QSqlDatabase::removeDatabase(name);
    return bytes;
}

// A year of one-minute samples of one logger, imported as eight full downloads and a ninth.
struct TYearArchive
{
    QTemporaryDir Dir;
    QString Path;
    double BytesPerSample = 0;
    double SummaryBytesPerSample = -1; // -1: the archive keeps no day summaries
    double From = 0, To = 0;
    bool Ok = false;
};

const TYearArchive &YearArchive(int kind)
{
    static TYearArchive years[3];
    TYearArchive &y = years[kind];
    if (y.Ok)
        return y;
    y.Path = y.Dir.filePath(QStringLiteral("year.sqlite"));
    {
        TSiteArchive archive;
        if (!archive.OpenFile(y.Path))
            return y;
        for (int from = 0, n = 1; from < YearSamples; from += FullSamples, ++n) {
            const TAnalyRec data = MinuteSamples(from, std::min(FullSamples, YearSamples - from), kind);
            if (n == 1)
                y.From = data.Values.front().Time;
            y.To = data.Values.back().Time;
            if (!archive.Import(DownloadOf(data, n)).Ok)
                return y;
        }
    }
    y.BytesPerSample = double(QFileInfo(y.Path).size()) / YearSamples;
    const qint64 summaryBytes = SqliteSummaryBytes(y.Path, y.Dir.path());
    if (summaryBytes >= 0)
        y.SummaryBytesPerSample = double(summaryBytes) / YearSamples;
    y.Ok = true;
    return y;
}

void BM_Archive_ReadYear_Compact(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const TYearArchive &y = YearArchive(kind);
    TSiteArchive archive;
    if (!y.Ok || !archive.OpenFile(y.Path)) {
        state.SkipWithError("setup failed");
        return;
    }
    int64_t from = 0, to = 0;
    ArchiveSecondsOf(y.From, from);
    ArchiveSecondsOf(y.To, to);
    for (auto _ : state) {
        // A new vector each time, as a caller reading once has.
        std::vector<TArchiveSample> samples;
        if (!archive.ReadSamples(Serial, from, to, samples) || samples.size() != size_t(YearSamples))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * YearSamples);
    state.counters["bytes_per_sample"] = y.BytesPerSample;
    state.counters["summary_bytes_per_sample"] = y.SummaryBytesPerSample;
}

void BM_Archive_ReadYear_Values(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const TYearArchive &y = YearArchive(kind);
    TSiteArchive archive;
    if (!y.Ok || !archive.OpenFile(y.Path)) {
        state.SkipWithError("setup failed");
        return;
    }
    QList<TAnalyValueRec> values;
    for (auto _ : state) {
        if (!archive.ReadValues(Serial, y.From, y.To, values) || values.size() != YearSamples)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * YearSamples);
}

// ---- PostgreSQL

// What the archive's tables take on the server: rows, indexes and TOAST, in bytes.
qint64 PostgresTablesBytes(TSiteArchive &archive)
{
    QSqlQuery q(QSqlDatabase::database(archive.ConnectionName(), false));
    if (!q.exec(QStringLiteral("SELECT SUM(pg_total_relation_size(c.oid)) FROM pg_class c JOIN pg_namespace n"
                               " ON n.oid = c.relnamespace WHERE n.nspname = current_schema() AND c.relkind = 'r'")) ||
        !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// The day blocks' own bytes, and what the server stores of them (after TOAST's compression).
std::pair<qint64, qint64> PostgresBlockBytes(TSiteArchive &archive)
{
    QSqlQuery q(QSqlDatabase::database(archive.ConnectionName(), false));
    if (!q.exec(QStringLiteral("SELECT SUM(octet_length(data)), SUM(pg_column_size(data)) FROM sample_blocks")) ||
        !q.next())
        return {-1, -1};
    return {q.value(0).toLongLong(), q.value(1).toLongLong()};
}

// What the day summaries take on the server (rows, index and TOAST); -1 where there are none.
qint64 PostgresSummaryBytes(TSiteArchive &archive)
{
    QSqlQuery q(QSqlDatabase::database(archive.ConnectionName(), false));
    if (!q.exec(QStringLiteral("SELECT pg_total_relation_size(to_regclass('sample_summaries'))")) || !q.next() ||
        q.value(0).isNull())
        return -1;
    return q.value(0).toLongLong();
}

// A full logger into an open PostgreSQL archive, each time as a new logger (a new serial): the
// logger's row, 46 day blocks and the download's row in one transaction.
void BM_Archive_Postgres_ImportFull_NewLogger(benchmark::State &state)
{
    TBenchDatabase db;
    TSiteArchive archive;
    QString why = db.Why;
    if (!db.Ok || !archive.Open(db.Where, &why)) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    TArchiveDownload download = DownloadOf(MinuteSamples(0, FullSamples, KindTempHumidityPressure), 1);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        download.Serial = QStringLiteral("B%1").arg(++n, 7, 10, QLatin1Char('0'));
        state.ResumeTiming();
        const TArchiveImportResult r = archive.Import(download);
        if (!r.Ok || r.Added != FullSamples) {
            state.SkipWithError(qPrintable(r.Error));
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * FullSamples);
}

// The same download again, and the same samples in another file, as BM_Archive_ReimportFull.
void BM_Archive_Postgres_ReimportFull(benchmark::State &state)
{
    const bool sameFile = state.range(0) == 0;
    const TAnalyRec data = MinuteSamples(0, FullSamples, KindTempHumidityPressure);
    TBenchDatabase db;
    TSiteArchive archive;
    QString why = db.Why;
    if (!db.Ok || !archive.Open(db.Where, &why) || !archive.Import(DownloadOf(data, 1)).Ok) {
        state.SkipWithError(qPrintable(why.isEmpty() ? QStringLiteral("setup failed") : why));
        return;
    }
    int n = 1;
    for (auto _ : state) {
        const TArchiveImportResult r = archive.Import(DownloadOf(data, sameFile ? 1 : ++n));
        if (!r.Ok || r.Added != 0 || r.AlreadyArchived != sameFile) {
            state.SkipWithError("re-import added samples");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * FullSamples);
}

// A year of one-minute samples of one logger in PostgreSQL, read back; the tables' bytes on the
// server a sample are counted.
void BM_Archive_Postgres_ReadYear_Compact(benchmark::State &state)
{
    const int kind = int(state.range(0));
    TBenchDatabase db;
    TSiteArchive archive;
    QString why = db.Why;
    if (!db.Ok || !archive.Open(db.Where, &why)) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    double from = 0, to = 0;
    for (int start = 0, n = 1; start < YearSamples; start += FullSamples, ++n) {
        const TAnalyRec data = MinuteSamples(start, std::min(FullSamples, YearSamples - start), kind);
        if (n == 1)
            from = data.Values.front().Time;
        to = data.Values.back().Time;
        const TArchiveImportResult r = archive.Import(DownloadOf(data, n));
        if (!r.Ok) {
            state.SkipWithError(qPrintable(r.Error));
            return;
        }
    }
    const qint64 bytes = PostgresTablesBytes(archive);
    const auto [blockBytes, storedBytes] = PostgresBlockBytes(archive);
    const qint64 summaryBytes = PostgresSummaryBytes(archive);
    int64_t fromSeconds = 0, toSeconds = 0;
    ArchiveSecondsOf(from, fromSeconds);
    ArchiveSecondsOf(to, toSeconds);
    for (auto _ : state) {
        std::vector<TArchiveSample> samples;
        if (!archive.ReadSamples(Serial, fromSeconds, toSeconds, samples) || samples.size() != size_t(YearSamples)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * YearSamples);
    state.counters["bytes_per_sample"] = double(bytes) / YearSamples;
    state.counters["block_bytes_per_sample"] = double(blockBytes) / YearSamples;
    state.counters["stored_block_bytes_per_sample"] = double(storedBytes) / YearSamples;
    state.counters["summary_bytes_per_sample"] = summaryBytes >= 0 ? double(summaryBytes) / YearSamples : -1.0;
}

// ---- The audit trail

constexpr int AuditEntries = 100000;

// A chain of count entries, hashed as the program hashes them and written behind the archive's
// back in one transaction, 50 rows a statement: appending them one by one would time the disk's
// flushes, not the walk.
bool FillAuditChain(const TArchiveLocation &where, int count, QString &why)
{
    const QString name = QStringLiteral("kv615-bench-audit");
    bool ok = false;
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
            db.setConnectOptions(where.ConnectOptions);
        }
        QSqlQuery q(db);
        auto failed = [&](const QSqlQuery &f) {
            why = f.lastError().text().simplified();
            return false;
        };
        auto fill = [&]() -> bool {
            if (!db.open()) {
                why = db.lastError().text();
                return false;
            }
            if (!q.exec(QStringLiteral("BEGIN")))
                return failed(q);
            constexpr int Rows = 50;
            QString rows;
            for (int i = 0; i < Rows; ++i)
                rows += (i ? QStringLiteral(", ") : QString()) + QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            const QString sql = QStringLiteral("INSERT INTO audit_entries (seq, token, at_utc, computer, account,"
                                               " program_version, serial, action, details, prev_hash, hash) VALUES ") +
                                rows;
            QString previous = AuditGenesisHash();
            const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
            for (int first = 1; first <= count; first += Rows) {
                if (!q.prepare(sql))
                    return failed(q);
                for (int n = first; n < first + Rows; ++n) {
                    TAuditEntry e;
                    e.Number = n;
                    e.Token = QStringLiteral("bench-%1").arg(n);
                    e.AtUtc = start.addSecs(n * 60LL).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
                    e.Computer = QStringLiteral("LAB-PC");
                    e.Account = QStringLiteral("tech");
                    e.ProgramVersion = QStringLiteral("1.0");
                    e.Serial = Serial;
                    e.Action = AuditActionName(n % 2 ? TAuditAction::DownloadKept : TAuditAction::ArchiveImport);
                    e.Details = AuditDetails(QJsonObject{{"file", QStringLiteral("/data/KV615-01_%1.log").arg(n)},
                                                         {"sha256", QString(64, QLatin1Char('a' + n % 6))}});
                    e.PreviousHash = previous;
                    e.Hash = AuditHashOf(e);
                    previous = e.Hash;
                    q.addBindValue(e.Number);
                    for (const QString *v : {&e.Token, &e.AtUtc, &e.Computer, &e.Account, &e.ProgramVersion, &e.Serial,
                                             &e.Action, &e.Details, &e.PreviousHash, &e.Hash})
                        q.addBindValue(*v);
                }
                if (!q.exec())
                    return failed(q);
            }
            return q.exec(QStringLiteral("COMMIT")) || failed(q);
        };
        ok = fill();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

void VerifyAuditChain(benchmark::State &state, TSiteArchive &archive)
{
    for (auto _ : state) {
        const TAuditVerifyResult r = archive.VerifyAudit();
        if (!r.Whole || r.Entries != AuditEntries) {
            state.SkipWithError(qPrintable(QStringLiteral("verify: %1 %2").arg(r.What, r.Error)));
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * AuditEntries);
}

void BM_Archive_VerifyAudit(benchmark::State &state)
{
    QTemporaryDir dir;
    TArchiveLocation where;
    QString why;
    TSiteArchive archive;
    if (!ParseArchiveLocation(dir.filePath(QStringLiteral("audit.sqlite")), where, &why) ||
        !archive.Open(where, &why) || !FillAuditChain(where, AuditEntries, why)) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    VerifyAuditChain(state, archive);
}

void BM_Archive_Postgres_VerifyAudit(benchmark::State &state)
{
    TBenchDatabase db;
    TSiteArchive archive;
    QString why = db.Why;
    if (!db.Ok || !archive.Open(db.Where, &why) || !FillAuditChain(db.Where, AuditEntries, why)) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    VerifyAuditChain(state, archive);
}

} // namespace

BENCHMARK(BM_Archive_VerifyAudit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Archive_Postgres_VerifyAudit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Archive_ImportFull_NewFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Archive_SummarizeFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Archive_ReimportFull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Archive_ReadYear_Compact)
    ->Arg(KindTempHumidityPressure)
    ->Arg(KindTemperature)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Archive_ReadYear_Values)
    ->Arg(KindTempHumidityPressure)
    ->Arg(KindTemperature)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Archive_Postgres_ImportFull_NewLogger)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Archive_Postgres_ReimportFull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Archive_Postgres_ReadYear_Compact)
    ->Arg(KindTempHumidityPressure)
    ->Arg(KindTemperature)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
