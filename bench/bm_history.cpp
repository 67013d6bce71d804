// Saving and opening the history file of a full logger (65535 samples, 3,145,876 bytes), in memory
// and through a file in a temporary folder. Target: 10 ms or less each way.
#include "uHistoryFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cmath>

namespace {

// Sample count of a full logger; the byte counts below use it as 196 + 48 × 65535 = 3,145,876.
constexpr int FullSamples = 65535;

const TAnalyRec &fullDataSet()
{
    // Built once, on the first call, and shared by all four benchmarks, so making the samples is
    // never timed.
    static const TAnalyRec rec = [] {
        TAnalyRec r;
        const double start = EncodeDateTime(2025, 6, 1, 0, 0, 0);
        r.Values.reserve(FullSamples);
        for (int i = 0; i < FullSamples; ++i) {
            TAnalyValueRec s;
            // Times are in days, so i / 1440.0 steps one minute; 65535 samples span about 45.5
            // days.
            s.Time = start + i / 1440.0;
            // Whole tenths times 0.1 swing between 12.0 and 28.0 °C; i = 0 gives 20.0. Humidity
            // moves the other way, between 40.0 and 70.0 %.
            s.TempC = std::round(200 + 80 * std::sin(i / 229.0)) * 0.1;
            s.Humidity = std::round(550 - 150 * std::sin(i / 229.0)) * 0.1;
            s.Pressure = std::round(10132 + 40 * std::cos(i / 3000.0)) * 0.1;
            // Dew point and Fahrenheit come from the already rounded Celsius, so 20.0 °C gives
            // 12.0 and 68.0.
            s.DewPoint = RoundViaOneDecimal(s.TempC - 8);
            s.TempF = RoundViaOneDecimal(s.TempC * 9 / 5 + 32);
            r.Values.append(s);
        }
        r.DeviceKind = KindTempHumidityPressure;
        r.Count = FullSamples;
        r.LoggerName = QStringLiteral("KV615-01");
        r.DataSetName = QStringLiteral("KV615-01_20250601_000000.log");
        return r;
    }();
    return rec;
}

void BM_History_EncodeToMemory(benchmark::State &state)
{
    const TAnalyRec &rec = fullDataSet();
    for (auto _ : state) {
        QByteArray bytes = EncodeHistory(rec);
        benchmark::DoNotOptimize(bytes.data());
    }
    // The bytes counted are the size a full data set should encode to, not the measured array
    // size.
    state.SetBytesProcessed(state.iterations() * (196 + 48 * qint64(FullSamples)));
}

void BM_History_DecodeFromMemory(benchmark::State &state)
{
    // Encoded once, outside the timing; only decoding is measured.
    const QByteArray bytes = EncodeHistory(fullDataSet());
    for (auto _ : state) {
        // A fresh record each time, so every decode starts from an empty one.
        TAnalyRec rec;
        if (!DecodeHistory(bytes, rec))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(rec.Values.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Encode and save as a new file (temporary file, flush to disk, no-replace rename). The removal
// of the previous file is outside the measurement.
void BM_History_SaveFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("full.log");
    const TAnalyRec &rec = fullDataSet();
    for (auto _ : state) {
        // Removal runs with the clock paused, so each save writes a new file and only that write
        // is timed.
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
        if (!WriteHistoryFile(path, rec))
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * (196 + 48 * qint64(FullSamples)));
}

void BM_History_OpenFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("full.log");
    // The file is written once, before timing; if that fails, the loop never runs.
    if (!WriteHistoryFile(path, fullDataSet())) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        TAnalyRec rec;
        if (!ReadHistoryFile(path, rec))
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(rec.Values.data());
    }
    state.SetBytesProcessed(state.iterations() * (196 + 48 * qint64(FullSamples)));
}

} // namespace

// Each runs five times, and only mean, median and spread are reported.
BENCHMARK(BM_History_EncodeToMemory)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_History_DecodeFromMemory)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_History_SaveFile)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_History_OpenFile)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
