// The Archive view's chart: a year of one-minute samples (525,600) of one logger, and of eight
// loggers overlaid, from the request to the drawn chart. Each run asks the view's worker thread
// for the series (the SQLite query and the decoding of the day blocks), takes the answer in the
// window's thread, finds the gaps, reduces each curve to about two points a pixel column and
// draws the chart (1000 x 600) on the offscreen platform.
// Targets: one logger under 100 ms, eight under 400 ms.
#ifdef KV615_HAVE_UI
#include "uArchiveView.h"
#include "uSiteArchive.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <qcustomplot.h>

#include <benchmark/benchmark.h>
#include <cmath>

namespace {

constexpr int YearSamples = 525600;
constexpr int FullSamples = 65535;
constexpr int Loggers = 8;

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

// The n-th full download (from the year's sample `from` on) of a logger.
TArchiveDownload YearDownload(int logger, int from, int n)
{
    TArchiveDownload d;
    d.Data = MinuteSamples(logger, from, std::min(FullSamples, YearSamples - from));
    d.Serial = SerialOf(logger);
    d.FilePath = QStringLiteral("/data/ROOM%1_%2.log").arg(logger).arg(n);
    d.FileSha256 = QString(64, QLatin1Char('0' + n % 10));
    d.DownloadedAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addSecs(n * 3600LL);
    return d;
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
    const int loggers = int(state.range(0));
    TArchiveViewFrm view(TLanguage{1033, nullptr}, years.Path);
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
    for (int i = 0; i < loggers; ++i)
        serials << SerialOf(i);
    view.SelectSerials(serials);
    view.SetRange(years.From, years.To);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        view.ReadSeries();
        loop.exec(); // the answer arrives, is reduced and drawn
        QCoreApplication::processEvents();
        if (!view.ErrorText().isEmpty() || view.ShownSamples() != qint64(loggers) * YearSamples) {
            state.SkipWithError("the series did not arrive");
            break;
        }
    }
    qint64 points = 0;
    for (int i = 0; i < view.Chart->graphCount(); ++i)
        points += view.Chart->graph(i)->dataCount();
    state.counters["samples"] = double(view.ShownSamples());
    state.counters["points"] = double(points);
    state.counters["graphs"] = view.Chart->graphCount();
}
BENCHMARK(BM_GuiArchiveYearChart)
    ->Arg(1)
    ->Arg(Loggers)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A site's archive, by hand and not in CI: N loggers with a year of one-minute samples each, put
// in as full downloads (65,535 samples), then a month of ten loggers charted. Registered only when
// KV615_SITE_ARCHIVE names the archive to fill (a PostgreSQL URI or an SQLite file; it should be
// empty); KV615_SITE_LOGGERS sets N (default 100). Several GB of disk for 100 loggers: check first.
//
//     KV615_SITE_ARCHIVE=postgresql:///site build/bin/kv615bench --benchmark_filter=SiteScale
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
    const qint64 before = ArchiveBytes(archive, location);
    qint64 samples = 0;
    for (auto _ : state) {
        for (int logger = 0; logger < loggers; ++logger) {
            for (int from = 0, n = 1; from < YearSamples; from += FullSamples, ++n) {
                state.PauseTiming(); // making the samples is not the archive's work
                const TArchiveDownload d = YearDownload(logger, from, n);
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
    return true;
}();

} // namespace
#endif
