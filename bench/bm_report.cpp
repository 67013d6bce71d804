// Excursions and mean kinetic temperature of a full logger (65535 samples), target 5 ms or less
// together; the PDF report of a full logger written to a file, target 1 s or less.
#include "uDataRules.h"
#include "uExcursions.h"
#include "uReportData.h"

#ifdef KV615_HAVE_UI
#include "uLangIniObj.h"
#include "uPubShareInfo.h"
#include "uReportPdf.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#endif

#include <benchmark/benchmark.h>
#include <cmath>

namespace {

constexpr int FullSamples = 65535;

// A full fridge logger: a sample a minute, swinging across both limits now and then.
const TAnalyRec &FullFridge()
{
    static const TAnalyRec rec = [] {
        TAnalyRec r;
        const double start = EncodeDateTime(2025, 6, 1, 0, 0, 0);
        r.Values.reserve(FullSamples);
        for (int i = 0; i < FullSamples; ++i) {
            TAnalyValueRec s;
            s.Time = start + i / 1440.0;
            s.TempC = std::round(50 + 35 * std::sin(i / 229.0)) * 0.1;
            s.Humidity = std::round(550 - 200 * std::sin(i / 311.0)) * 0.1;
            s.Pressure = 1013.2;
            s.DewPoint = RoundViaOneDecimal(s.TempC - 8);
            s.TempF = RoundViaOneDecimal(s.TempC * 9 / 5 + 32);
            r.Values.append(s);
        }
        r.DeviceKind = KindTempHumidity;
        r.Count = FullSamples;
        r.LoggerName = QStringLiteral("FRIDGE1");
        return r;
    }();
    return rec;
}

void BM_ExcursionsAndMkt_Full(benchmark::State &state)
{
    const TShownSamples shown = FillShownSamples(FullFridge());
    for (auto _ : state) {
        const TExcursionStats t = ComputeExcursions(shown.TenthsC, shown.SampleTimes, {8, 2}, 60);
        const TExcursionStats h = ComputeExcursions(shown.TenthsRH, shown.SampleTimes, {70, 20}, 60);
        const double mkt = MeanKineticTemperature(shown);
        benchmark::DoNotOptimize(t.AboveCount + h.BelowCount);
        benchmark::DoNotOptimize(mkt);
    }
}
BENCHMARK(BM_ExcursionsAndMkt_Full)->Unit(benchmark::kMillisecond);

// All report figures, as `kv615ctl report --json` computes them (statistics included).
void BM_ReportFigures_Full(benchmark::State &state)
{
    const TShownSamples shown = FillShownSamples(FullFridge());
    TVerificationResult v;
    v.Record = TDownloadRecord{};
    v.Record->LogInterval = 60;
    const TReportLimits limits = ChooseLimits(std::nullopt, TChannelLimits{8, 2}, TChannelLimits{70, 20});
    for (auto _ : state) {
        const TReportFigures f = BuildReportFigures(FullFridge(), shown, QStringLiteral("full.log"), v, limits);
        benchmark::DoNotOptimize(ReportJson(f).size());
    }
}
BENCHMARK(BM_ReportFigures_Full)->Unit(benchmark::kMillisecond);

#ifdef KV615_HAVE_UI
// The Report action's work for a full logger: figures, the page laid out, the chart drawn into it
// from the figures, the PDF written as a new file.
void BM_ReportPdf_Full(benchmark::State &state)
{
    // The benchmarks share one process: the first GUI benchmark makes the application object.
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "kv615bench";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        state.SkipWithError("a QCoreApplication without widgets already exists");
        return;
    }
    static QTemporaryDir appDir;
    if (!PubShareInfo)
        PubShareInfo = new TPubShareInfo(appDir.path() + QLatin1Char('/'));
    if (!LangIniObj) {
        LangIniObj = new TLangIniObj(QString());
        LangIniObj->ReadFromIniText(QByteArray());
    }
    QTemporaryDir dir;
    const TShownSamples shown = FillShownSamples(FullFridge());
    const TReportLimits limits = ChooseLimits(std::nullopt, TChannelLimits{8, 2}, TChannelLimits{70, 20});
    int n = 0;
    for (auto _ : state) {
        const QString path = dir.filePath(QStringLiteral("r%1.pdf").arg(n++));
        QString error;
        const TReportFigures figures =
            BuildReportFigures(FullFridge(), shown, QStringLiteral("FRIDGE1_20250601_000000.log"), {}, limits);
        if (!WriteReportPdf(path, figures, TLanguage{1033, LangIniObj}, &error))
            state.SkipWithError(qPrintable(error));
        state.PauseTiming();
        state.counters["bytes"] = double(QFile(path).size());
        QFile::remove(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReportPdf_Full)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

} // namespace
