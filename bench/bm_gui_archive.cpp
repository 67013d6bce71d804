// The Archive view's chart: a year of one-minute samples (525,600) of one logger, and of eight
// loggers overlaid, from the request to the drawn chart. Each run asks the view's worker thread
// for the series (the SQLite query and the decoding of the day blocks), takes the answer in the
// window's thread, finds the gaps, reduces each curve to about two points a pixel column and
// draws the chart (1000 x 600) on the offscreen platform.
// Targets: one logger under 100 ms, eight under 400 ms.
//
// Ten years (2025-01-01 to 2034-12-31) of eight loggers, imported as full downloads into SQLite,
// and into PostgreSQL when KV615_BENCH_POSTGRES names a server (bm_archive.cpp): a day and a year
// of one logger, the decade of one and of eight, from the request to the drawn chart, with the
// process's peak resident memory over the view's life (BM_GuiArchiveDecade). Targets: a day or a
// year under 25 ms, the decade of one logger under 100 ms, of eight under 300 ms and 200 MB.
// The list of 1,000 loggers with ten years of downloads and day summaries each, read by the
// archive and shown by the view (BM_ArchiveLoggerList, BM_GuiArchiveLoggerList): under 100 ms.
#ifdef KV615_HAVE_UI
#include "BenchPostgres.h"
#include "uArchiveView.h"
#include "uSiteArchive.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <qcustomplot.h>

#include <benchmark/benchmark.h>
#include <cmath>
#ifdef Q_OS_LINUX
#include <ctime>
#include <malloc.h>
#endif

namespace {

constexpr int YearSamples = 525600;
constexpr int FullSamples = 65535;
constexpr int Loggers = 8;
constexpr int DecadeDays = 3652; // 2025-01-01 to 2034-12-31
constexpr int MinutesPerDay = 1440;

bool EnsureApp(benchmark::State &state)
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "kv615bench";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        state.SkipWithError("a QCoreApplication without widgets already exists");
        return false;
    }
    return true;
}

QString SerialOf(int logger)
{
    return QStringLiteral("00A0%1").arg(logger, 4, 10, QLatin1Char('0'));
}

// A room logger's year: a daily swing, a slow drift, a tenth of jitter; each logger a little off.
TAnalyRec MinuteSamples(int logger, int from, int count)
{
    TAnalyRec r;
    r.DeviceKind = KindTempHumidityPressure;
    r.LoggerName = QStringLiteral("ROOM%1").arg(logger);
    const double start = EncodeDateTime(2025, 1, 1, 0, 0, 0);
    uint32_t noise = 12345u + uint32_t(logger);
    r.Values.reserve(count);
    for (int i = from; i < from + count; ++i) {
        noise = noise * 1103515245u + 12345u;
        const int jitter = int((noise >> 16) % 3) - 1;
        TAnalyValueRec s;
        s.Time = std::floor(start) + i / 1440 + double((i % 1440) * 60000) / 86400000.0;
        s.TempC =
            (std::round(200 + 10 * logger + 30 * std::sin(i * 2 * M_PI / 1440) + 20 * std::sin(i / 40000.0)) + jitter) *
            0.1;
        s.Humidity = (std::round(550 - 100 * std::sin(i * 2 * M_PI / 1440)) + jitter) * 0.1;
        s.Pressure = std::round(10132 + 40 * std::cos(i / 3000.0)) * 0.1;
        r.Values.append(s);
    }
    r.Count = count;
    return r;
}

// The n-th full download (from sample `from` on, of `total` samples since 2025-01-01) of a logger.
TArchiveDownload LoggerDownload(int logger, int from, int n, int total)
{
    TArchiveDownload d;
    d.Data = MinuteSamples(logger, from, std::min(FullSamples, total - from));
    d.Serial = SerialOf(logger);
    d.FilePath = QStringLiteral("/data/ROOM%1_%2.log").arg(logger).arg(n);
    d.FileSha256 = QString(64, QLatin1Char('0' + n % 10));
    d.DownloadedAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addSecs(n * 3600LL);
    return d;
}

TArchiveDownload YearDownload(int logger, int from, int n)
{
    return LoggerDownload(logger, from, n, YearSamples);
}

// Imports `days` days of one-minute samples from 2025-01-01 on of `loggers` loggers (serials 0
// on) as full downloads. importSeconds: the time spent in Import (making the samples is not
// counted); samples: those added.
bool ImportDays(TSiteArchive &archive, int loggers, int days, double &importSeconds, qint64 &samples, QString &why)
{
    const int total = days * MinutesPerDay;
    QElapsedTimer timer;
    for (int logger = 0; logger < loggers; ++logger) {
        for (int from = 0, n = 1; from < total; from += FullSamples, ++n) {
            const TArchiveDownload d = LoggerDownload(logger, from, n, total);
            timer.start();
            const TArchiveImportResult r = archive.Import(d);
            importSeconds += double(timer.nsecsElapsed()) / 1e9;
            if (!r.Ok) {
                why = r.Error;
                return false;
            }
            samples += r.Added;
        }
    }
    return true;
}

int64_t FirstSecond()
{
    int64_t seconds = 0;
    ArchiveSecondsOf(EncodeDateTime(2025, 1, 1, 0, 0, 0), seconds);
    return seconds;
}

// What the Archive view is given to open a location: the file, or a PostgreSQL URI whose host,
// port and user libpq's environment gives when the location has none.
QString ArchiveNameOf(const TArchiveLocation &where)
{
    if (where.Engine == TArchiveLocation::TEngine::SQLite)
        return where.Path;
    QString uri = QStringLiteral("postgresql://");
    if (!where.HostName.isEmpty() && !where.HostName.startsWith(QLatin1Char('/')))
        uri += where.HostName;
    if (where.Port > 0)
        uri += QLatin1Char(':') + QString::number(where.Port);
    return uri + QLatin1Char('/') + where.DatabaseName;
}

// The process's resident memory now and at its peak since the peak was last reset, in bytes
// (Linux: /proc/self/status); -1 where it cannot be read.
struct TResident
{
    qint64 Now = -1;
    qint64 Peak = -1;
};

TResident ReadResident()
{
    TResident r;
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return r;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0] == "VmRSS:")
            r.Now = parts[1].toLongLong() * 1024;
        else if (parts[0] == "VmHWM:")
            r.Peak = parts[1].toLongLong() * 1024;
    }
    return r;
}

// The CPU time of the whole process (every thread: the window's, the archive worker's) in seconds.
double ProcessCpuSeconds()
{
#ifdef Q_OS_LINUX
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
#else
    return 0;
#endif
}

#ifdef Q_OS_LINUX
constexpr bool ProcessCpuCounted = true;
#else
constexpr bool ProcessCpuCounted = false; // the counter is left out
#endif

// Makes the peak resident memory start again from what is resident now.
bool ResetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// The chart of `serials` over [from, to] (every minute held) in a new Archive view on archiveName,
// from the request to the drawn chart at 1000 x 600, each iteration. Counters: samples and points
// drawn; the growth of the process's peak resident memory from just before the view was made to
// the end of the iterations (peak_rss_growth_MB) and what the view still holds then (rss_held_MB);
// the CPU time of all the process's threads an iteration (process_cpu_ms: the benchmark's CPU
// column counts only the window's thread, the wall time also waits for a busy machine).
void ChartFromRequestToDrawn(benchmark::State &state, const QString &archiveName, const QStringList &serials,
                             int64_t from, int64_t to)
{
    const qint64 expected = qint64(serials.size()) * ((to - from) / 60 + 1);
    // The heap freed by earlier work (making the archive) goes back to the system first, so that
    // the view's memory shows as growth rather than filling pages already resident.
#ifdef Q_OS_LINUX
    malloc_trim(0);
#endif
    const bool peakReset = ResetPeakResident();
    const TResident start = ReadResident();
    TResident end;
    qint64 points = 0, shown = 0;
    int graphs = 0;
    double cpu = 0;
    {
        TArchiveViewFrm view(TLanguage{1033, nullptr}, archiveName);
        view.Chart->setFixedSize(1000, 600);
        view.resize(1100, 900);
        view.show();
        QEventLoop loop;
        QObject::connect(&view, &TArchiveViewFrm::listShown, &loop, &QEventLoop::quit);
        QObject::connect(&view, &TArchiveViewFrm::seriesShown, &loop, &QEventLoop::quit);
        QObject::connect(&view, &TArchiveViewFrm::failedShown, &loop, &QEventLoop::quit);
        view.Refresh();
        loop.exec();
        view.SelectSerials(serials);
        view.SetRange(from, to);
        QCoreApplication::processEvents();
        const double cpuStart = ProcessCpuSeconds();
        double checkCpu = 0;
        for (auto _ : state) {
            view.ReadSeries();
            loop.exec(); // the answer arrives, is reduced and drawn
            QCoreApplication::processEvents();
            // Counting the samples walks every slice: the benchmark's check, not the view's work.
            state.PauseTiming();
            const double checkStart = ProcessCpuSeconds();
            const bool arrived = view.ErrorText().isEmpty() && view.ShownSamples() == expected;
            checkCpu += ProcessCpuSeconds() - checkStart;
            state.ResumeTiming();
            if (!arrived) {
                state.SkipWithError(qPrintable(QStringLiteral("the series did not arrive (%1 of %2 samples) %3")
                                                   .arg(view.ShownSamples())
                                                   .arg(expected)
                                                   .arg(view.ErrorText())));
                break;
            }
        }
        cpu = ProcessCpuSeconds() - cpuStart - checkCpu;
        for (int i = 0; i < view.Chart->graphCount(); ++i)
            points += view.Chart->graph(i)->dataCount();
        shown = view.ShownSamples();
        graphs = view.Chart->graphCount();
        end = ReadResident();
    }
    state.counters["samples"] = double(shown);
    state.counters["points"] = double(points);
    state.counters["graphs"] = graphs;
    if (ProcessCpuCounted && state.iterations() > 0)
        state.counters["process_cpu_ms"] = cpu * 1e3 / double(state.iterations());
    if (peakReset && start.Now > 0 && end.Peak > 0) {
        state.counters["peak_rss_growth_MB"] = double(end.Peak - start.Now) / 1e6;
        state.counters["rss_held_MB"] = double(end.Now - start.Now) / 1e6;
    }
}

// The chart of the latest `days` of `storedDays` days from 2025-01-01 on, of loggers 0 to n - 1.
void ChartLatestDays(benchmark::State &state, const QString &archiveName, int loggers, int storedDays, int days)
{
    QStringList serials;
    for (int i = 0; i < loggers; ++i)
        serials << SerialOf(i);
    const int64_t from = FirstSecond() + int64_t(storedDays - days) * 86400;
    ChartFromRequestToDrawn(state, archiveName, serials, from, from + int64_t(days) * 86400 - 60);
}

// Eight loggers, a year each, in one SQLite archive made once for the run.
struct TYears
{
    QTemporaryDir Dir;
    QString Path;
    int64_t From = 0, To = 0;
    bool Ok = false;
};

const TYears &Years()
{
    static TYears y;
    if (y.Ok)
        return y;
    y.Path = y.Dir.filePath(QStringLiteral("years.sqlite"));
    TSiteArchive archive;
    if (!archive.OpenFile(y.Path))
        return y;
    for (int logger = 0; logger < Loggers; ++logger) {
        for (int from = 0, n = 1; from < YearSamples; from += FullSamples, ++n) {
            if (!archive.Import(YearDownload(logger, from, n)).Ok)
                return y;
        }
    }
    ArchiveSecondsOf(EncodeDateTime(2025, 1, 1, 0, 0, 0), y.From);
    y.To = y.From + int64_t(YearSamples) * 60 - 60;
    y.Ok = true;
    return y;
}

void BM_GuiArchiveYearChart(benchmark::State &state)
{
    if (!EnsureApp(state))
        return;
    const TYears &years = Years();
    if (!years.Ok) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    ChartLatestDays(state, years.Path, int(state.range(0)), YearSamples / MinutesPerDay, YearSamples / MinutesPerDay);
}
BENCHMARK(BM_GuiArchiveYearChart)
    ->Arg(1)
    ->Arg(Loggers)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Eight loggers, ten years each, imported as full downloads (81 a logger) into an SQLite file or a
// PostgreSQL database, made once for the run.
struct TDecade
{
    QTemporaryDir Dir;
    QString Name; // what the view opens
    QString Why;
    double ImportSeconds = 0;
    qint64 Samples = 0;
    qint64 Bytes = -1;
    bool Tried = false;
    bool Ok = false;
};

// The bytes the archive takes: the PostgreSQL database's size, or the SQLite file's.
qint64 ArchiveBytes(TSiteArchive &archive, const TArchiveLocation &location)
{
    if (location.Engine == TArchiveLocation::TEngine::SQLite)
        return QFileInfo(location.Path).size();
    QSqlQuery q(QSqlDatabase::database(archive.ConnectionName()));
    if (!q.exec(QStringLiteral("SELECT pg_database_size(current_database())")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// A new archive of the run: an SQLite file in dir, or a PostgreSQL database kept to the run's end.
bool NewArchive(bool postgres, const QTemporaryDir &dir, const QString &file, TArchiveLocation &where, QString &why)
{
    if (postgres)
        return TBenchServer::Instance().KeptDatabase(where, why);
    return ParseArchiveLocation(dir.filePath(file), where, &why);
}

const TDecade &Decade(bool postgres)
{
    static TDecade decades[2];
    TDecade &d = decades[postgres ? 1 : 0];
    if (d.Tried)
        return d;
    d.Tried = true;
    TArchiveLocation where;
    TSiteArchive archive;
    if (!NewArchive(postgres, d.Dir, QStringLiteral("decade.sqlite"), where, d.Why) || !archive.Open(where, &d.Why) ||
        !ImportDays(archive, Loggers, DecadeDays, d.ImportSeconds, d.Samples, d.Why))
        return d;
    archive.Close();
    TSiteArchive reopened;
    if (reopened.Open(where, &d.Why))
        d.Bytes = ArchiveBytes(reopened, where);
    d.Name = ArchiveNameOf(where);
    d.Ok = true;
    return d;
}

// Arguments: loggers, days (the decade's latest), engine (0 SQLite, 1 PostgreSQL).
void BM_GuiArchiveDecade(benchmark::State &state)
{
    if (!EnsureApp(state))
        return;
    const TDecade &d = Decade(state.range(2) == 1);
    if (!d.Ok) {
        state.SkipWithError(qPrintable(d.Why));
        return;
    }
    ChartLatestDays(state, d.Name, int(state.range(0)), DecadeDays, int(state.range(1)));
    state.counters["fixture_import_s"] = d.ImportSeconds;
    state.counters["fixture_samples"] = double(d.Samples);
    state.counters["fixture_MB"] = double(d.Bytes) / 1e6;
}
BENCHMARK(BM_GuiArchiveDecade)
    ->ArgNames({"loggers", "days", "pg"})
    ->Args({1, 1, 0})
    ->Args({1, 365, 0})
    ->Args({1, DecadeDays, 0})
    ->Args({Loggers, DecadeDays, 0})
    ->Args({1, 1, 1})
    ->Args({1, 365, 1})
    ->Args({1, DecadeDays, 1})
    ->Args({Loggers, DecadeDays, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The list of 1,000 loggers, each with ten years of downloads (81) and day summaries (3,652): one
// logger imported as full downloads, its rows of loggers, downloads and sample_summaries copied
// by SQL to 999 more serials (their day blocks are not copied: the list does not read them).
constexpr int ListLoggers = 1000;

struct TLoggerList
{
    QTemporaryDir Dir;
    TArchiveLocation Where;
    QString Why;
    double FillSeconds = 0;
    qint64 Downloads = 0, Summaries = 0, Bytes = -1;
    bool Tried = false;
    bool Ok = false;
};

// Copies the rows of `serial` in loggers, downloads and sample_summaries to `copies` new serials,
// every column but the row number of a download as it is.
bool CopyLoggerRows(const TArchiveLocation &where, const QString &serial, int copies, QString &why)
{
    const QString name = QStringLiteral("kv615-bench-copy");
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
        auto copy = [&]() -> bool {
            if (!db.open()) {
                why = db.lastError().text();
                return false;
            }
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("BEGIN"))) {
                why = q.lastError().text();
                return false;
            }
            for (const QString &table :
                 {QStringLiteral("loggers"), QStringLiteral("downloads"), QStringLiteral("sample_summaries")}) {
                const QSqlRecord record = db.record(table);
                QStringList columns;
                for (int i = 0; i < record.count(); ++i) {
                    if (record.fieldName(i) != QLatin1String("serial") && record.fieldName(i) != QLatin1String("id"))
                        columns << record.fieldName(i);
                }
                const QString list = columns.join(QStringLiteral(", "));
                const QString sql =
                    QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                                   " INSERT INTO %2 (serial, %3) SELECT 'S' || (10000 + n.i), %3 FROM %2, n"
                                   " WHERE serial = '%4'")
                        .arg(copies)
                        .arg(table, list, serial);
                if (columns.isEmpty() || !q.exec(sql)) {
                    why = QStringLiteral("%1: %2").arg(table, q.lastError().text());
                    q.exec(QStringLiteral("ROLLBACK"));
                    return false;
                }
            }
            if (!q.exec(QStringLiteral("COMMIT"))) {
                why = q.lastError().text();
                return false;
            }
            return true;
        };
        ok = copy();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

const TLoggerList &LoggerList(bool postgres)
{
    static TLoggerList lists[2];
    TLoggerList &l = lists[postgres ? 1 : 0];
    if (l.Tried)
        return l;
    l.Tried = true;
    double importSeconds = 0;
    qint64 samples = 0;
    {
        TSiteArchive archive;
        if (!NewArchive(postgres, l.Dir, QStringLiteral("list.sqlite"), l.Where, l.Why) ||
            !archive.Open(l.Where, &l.Why) || !ImportDays(archive, 1, DecadeDays, importSeconds, samples, l.Why))
            return l;
    }
    QElapsedTimer timer;
    timer.start();
    if (!CopyLoggerRows(l.Where, SerialOf(0), ListLoggers - 1, l.Why))
        return l;
    l.FillSeconds = double(timer.nsecsElapsed()) / 1e9;
    TSiteArchive archive;
    if (!archive.Open(l.Where, &l.Why))
        return l;
    QSqlQuery q(QSqlDatabase::database(archive.ConnectionName()));
    if (q.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM downloads), (SELECT COUNT(*) FROM sample_summaries)")) &&
        q.next()) {
        l.Downloads = q.value(0).toLongLong();
        l.Summaries = q.value(1).toLongLong();
    }
    q.finish();
    l.Bytes = ArchiveBytes(archive, l.Where);
    l.Ok = true;
    return l;
}

void ListCounters(benchmark::State &state, const TLoggerList &l, qsizetype shown, double cpuSeconds)
{
    if (ProcessCpuCounted && state.iterations() > 0)
        state.counters["process_cpu_ms"] = cpuSeconds * 1e3 / double(state.iterations());
    state.counters["loggers"] = double(shown);
    state.counters["downloads"] = double(l.Downloads);
    state.counters["summaries"] = double(l.Summaries);
    state.counters["fixture_copy_s"] = l.FillSeconds;
    state.counters["fixture_MB"] = double(l.Bytes) / 1e6;
}

// TSiteArchive::Loggers on an open archive. Argument: engine (0 SQLite, 1 PostgreSQL).
void BM_ArchiveLoggerList(benchmark::State &state)
{
    const TLoggerList &l = LoggerList(state.range(0) == 1);
    TSiteArchive archive;
    QString why = l.Why;
    if (!l.Ok || !archive.Open(l.Where, &why)) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    QList<TArchiveLogger> loggers;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        loggers.clear();
        if (!archive.Loggers(loggers, &why) || loggers.size() != ListLoggers) {
            state.SkipWithError(qPrintable(QStringLiteral("%1 loggers listed %2").arg(loggers.size()).arg(why)));
            break;
        }
    }
    ListCounters(state, l, loggers.size(), ProcessCpuSeconds() - cpuStart);
}
BENCHMARK(BM_ArchiveLoggerList)
    ->ArgName("pg")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The Archive view's list: the request (Refresh) to the list shown, the view open on the archive.
void BM_GuiArchiveLoggerList(benchmark::State &state)
{
    if (!EnsureApp(state))
        return;
    const TLoggerList &l = LoggerList(state.range(0) == 1);
    if (!l.Ok) {
        state.SkipWithError(qPrintable(l.Why));
        return;
    }
    TArchiveViewFrm view(TLanguage{1033, nullptr}, ArchiveNameOf(l.Where));
    view.resize(1100, 900);
    view.show();
    QEventLoop loop;
    QObject::connect(&view, &TArchiveViewFrm::listShown, &loop, &QEventLoop::quit);
    QObject::connect(&view, &TArchiveViewFrm::failedShown, &loop, &QEventLoop::quit);
    view.Refresh();
    loop.exec();
    QCoreApplication::processEvents();
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        view.Refresh();
        loop.exec();
        QCoreApplication::processEvents(); // the list painted
        if (!view.ErrorText().isEmpty() || view.LoggerModel->rowCount() != ListLoggers) {
            state.SkipWithError(qPrintable(
                QStringLiteral("%1 loggers shown %2").arg(view.LoggerModel->rowCount()).arg(view.ErrorText())));
            break;
        }
    }
    ListCounters(state, l, view.LoggerModel->rowCount(), ProcessCpuSeconds() - cpuStart);
}
BENCHMARK(BM_GuiArchiveLoggerList)
    ->ArgName("pg")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A site's archive, by hand and not in CI: N loggers with Y years of one-minute samples each, put
// in as full downloads (65,535 samples), then a month of ten loggers charted, and a day, a year
// and the whole stretch of one logger and of eight. Registered only when KV615_SITE_ARCHIVE names
// the archive to fill (a PostgreSQL URI or an SQLite file; it should be empty);
// KV615_SITE_LOGGERS sets N (default 100), KV615_SITE_YEARS sets Y (default 1; a year is 365.25
// days, whole days kept: 10 years are 3,652 days). Several GB of disk for 100 loggers: check first.
//
//     KV615_SITE_ARCHIVE=postgresql:///site KV615_SITE_YEARS=10 build/bin/kv615bench
//         --benchmark_filter=SiteScale          (one line)
QString SiteArchive()
{
    return qEnvironmentVariable("KV615_SITE_ARCHIVE");
}

int SiteLoggers()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KV615_SITE_LOGGERS", &ok);
    return ok && n > 0 ? n : 100;
}

int SiteDays()
{
    bool ok = false;
    const int years = qEnvironmentVariableIntValue("KV615_SITE_YEARS", &ok);
    return ok && years > 0 ? int(years * 365.25) : YearSamples / MinutesPerDay;
}

void BM_SiteScaleImport(benchmark::State &state)
{
    TArchiveLocation location;
    QString error;
    TSiteArchive archive;
    if (!ParseArchiveLocation(SiteArchive(), location, &error) || !archive.Open(location, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const int loggers = SiteLoggers();
    const int total = SiteDays() * MinutesPerDay;
    const qint64 before = ArchiveBytes(archive, location);
    qint64 samples = 0;
    for (auto _ : state) {
        for (int logger = 0; logger < loggers; ++logger) {
            for (int from = 0, n = 1; from < total; from += FullSamples, ++n) {
                state.PauseTiming(); // making the samples is not the archive's work
                const TArchiveDownload d = LoggerDownload(logger, from, n, total);
                state.ResumeTiming();
                const TArchiveImportResult r = archive.Import(d);
                if (!r.Ok) {
                    state.SkipWithError(qPrintable(r.Error));
                    return;
                }
                samples += r.Added;
            }
        }
    }
    const qint64 after = ArchiveBytes(archive, location);
    state.counters["loggers"] = loggers;
    state.counters["days"] = SiteDays();
    state.counters["samples"] = double(samples);
    state.counters["samples_per_s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
    state.counters["bytes"] = double(after);
    state.counters["bytes_per_sample"] = samples > 0 ? double(after - before) / double(samples) : 0;
}

void BM_SiteScaleMonthOfTen(benchmark::State &state)
{
    if (!EnsureApp(state))
        return;
    TArchiveViewFrm view(TLanguage{1033, nullptr}, SiteArchive());
    view.Chart->setFixedSize(1000, 600);
    view.resize(1100, 900);
    view.show();
    QEventLoop loop;
    QObject::connect(&view, &TArchiveViewFrm::listShown, &loop, &QEventLoop::quit);
    QObject::connect(&view, &TArchiveViewFrm::seriesShown, &loop, &QEventLoop::quit);
    QObject::connect(&view, &TArchiveViewFrm::failedShown, &loop, &QEventLoop::quit);
    view.Refresh();
    loop.exec();
    QStringList serials;
    for (int i = 0; i < std::min(10, SiteLoggers()); ++i)
        serials << SerialOf(i);
    view.SelectSerials(serials);
    int64_t from = 0;
    ArchiveSecondsOf(EncodeDateTime(2025, 6, 1, 0, 0, 0), from);
    view.SetRange(from, from + 30LL * 86400 - 60);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        view.ReadSeries();
        loop.exec();
        QCoreApplication::processEvents();
        if (!view.ErrorText().isEmpty() || view.ShownSamples() != qint64(serials.size()) * 30 * 1440) {
            state.SkipWithError("the series did not arrive");
            break;
        }
    }
    state.counters["samples"] = double(view.ShownSamples());
    state.counters["graphs"] = view.Chart->graphCount();
}

// Arguments: loggers, days (the latest of the site's).
void BM_SiteScaleChart(benchmark::State &state)
{
    if (!EnsureApp(state))
        return;
    ChartLatestDays(state, SiteArchive(), int(state.range(0)), SiteDays(), int(state.range(1)));
}

[[maybe_unused]] const bool SiteScaleRegistered = [] {
    if (SiteArchive().isEmpty())
        return false;
    benchmark::RegisterBenchmark("BM_SiteScaleImport", BM_SiteScaleImport)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_SiteScaleMonthOfTen", BM_SiteScaleMonthOfTen)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    auto *chart = benchmark::RegisterBenchmark("BM_SiteScaleChart", BM_SiteScaleChart)->ArgNames({"loggers", "days"});
    const int eight = std::min(Loggers, SiteLoggers());
    chart->Args({1, 1});
    if (SiteDays() > 365)
        chart->Args({1, 365});
    chart->Args({1, SiteDays()});
    chart->Args({eight, SiteDays()})->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    return true;
}();

} // namespace
#endif
