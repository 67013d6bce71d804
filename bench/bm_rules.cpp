// The window-free part of showing and exporting a full logger (65535 samples): shown lists and
// table rows, statistics, titles, and the CSV and TXT exports to memory and to a file.
#include "uDataRules.h"
#include "uExportWriters.h"
#include "uKV615Types.h"
#include "uLangIniObj.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cmath>
#include <malloc.h>

namespace {

// Sample count of a full logger.
constexpr int FullLogger = 65535;

// A full kind-2 download: values as the decoder makes them (raw tenths x 0.1), a computed dew
// point with all its digits, one sample a minute.
const TAnalyRec &FullRecord()
{
    // Built once and shared by every benchmark; making it is never timed.
    static const TAnalyRec rec = [] {
        TAnalyRec r;
        r.LoggerName = QStringLiteral("ROOM1");
        r.DeviceKind = 2;
        r.Values.reserve(FullLogger);
        const double start = EncodeDateTime(2024, 3, 5, 14, 7, 9);
        for (int i = 0; i < FullLogger; ++i) {
            // c walks 15.0 to 34.9 °C and rh 30.0 to 79.9 % in tenths; i = 1 gives 15.7 °C and
            // 31.3 %. Pressure cycles from 1000.0 to 1029.9.
            const int c = 150 + (i * 7) % 200;
            const int rh = 300 + (i * 13) % 500;
            const double t = c * 0.1, h = rh * 0.1;
            // g is the Magnus term; 243.12 · g / (17.62 − g) keeps every digit, e.g. 20 °C at 50 %
            // gives about 9.25. Fahrenheit stays unrounded too.
            const double g = std::log(h / 100) + 17.62 * t / (243.12 + t);
            r.Values.append(
                {start + i / 1440.0, t, h, (10000 + i % 300) * 0.1, 243.12 * g / (17.62 - g), t * 1.8 + 32});
        }
        r.Count = FullLogger;
        return r;
    }();
    return rec;
}

const TLangIniObj &EnglishLang()
{
    // Made once from an empty path and empty INI text, and kept for the whole process.
    static const TLangIniObj *lang = [] {
        auto *l = new TLangIniObj(QString());
        l->ReadFromIniText(QByteArray());
        return l;
    }();
    return *lang;
}

const TSampleTable &FullTable()
{
    // One table for language 1033, shared by both export benchmarks, so building it is not timed.
    static const TSampleTable table(SampleTableHeader(1033, EnglishLang()), FillShownSamples(FullRecord()));
    return table;
}

void BM_FillShownSamplesAndRows(benchmark::State &state)
{
    const TAnalyRec &rec = FullRecord();
    const QStringList header = SampleTableHeader(1033, EnglishLang());
    // Heap growth while the shown lists and the table are both alive; the counter keeps the last
    // iteration's value.
    size_t retained = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        TShownSamples shown = FillShownSamples(rec);
        TSampleTable table(header, shown);
        retained = mallinfo2().uordblks - before;
        benchmark::DoNotOptimize(table.RowCount());
    }
    state.counters["retained_MB"] = double(retained) / (1024 * 1024);
}
BENCHMARK(BM_FillShownSamplesAndRows)->Unit(benchmark::kMillisecond);

void BM_ComputeStatistics(benchmark::State &state)
{
    // A copy, because ComputeStatistics writes its results into the record that is then read.
    TAnalyRec rec = FullRecord();
    const TShownSamples shown = FillShownSamples(rec);
    for (auto _ : state) {
        ComputeStatistics(rec, shown);
        benchmark::DoNotOptimize(rec.AvgHPa);
    }
}
BENCHMARK(BM_ComputeStatistics)->Unit(benchmark::kMillisecond);

void BM_Titles(benchmark::State &state)
{
    TAnalyRec rec = FullRecord();
    // The titles are built from a record whose statistics are already filled in.
    ComputeStatistics(rec, FillShownSamples(rec));
    for (auto _ : state) {
        TChartTitles t = ChartTitles(EnglishLang(), 1033, rec, QStringLiteral("ROOM1_20240305_140709.log"));
        benchmark::DoNotOptimize(t.Subtitle.size());
    }
}
BENCHMARK(BM_Titles)->Unit(benchmark::kMicrosecond);

// Everything the data view computes without widgets when a full download is added.
void BM_AddDataSetRules(benchmark::State &state)
{
    const QStringList header = SampleTableHeader(1033, EnglishLang());
    for (auto _ : state) {
        // The record copy is inside the loop, so its cost is part of the measurement.
        TAnalyRec rec = FullRecord();
        const TShownSamples shown = FillShownSamples(rec);
        TSampleTable table(header, shown);
        ComputeStatistics(rec, shown);
        TChartTitles t = ChartTitles(EnglishLang(), 1033, rec, DataSetNameFor(rec.LoggerName, QDateTime()));
        benchmark::DoNotOptimize(t.Title.size());
        benchmark::DoNotOptimize(table.RowCount());
    }
}
BENCHMARK(BM_AddDataSetRules)->Unit(benchmark::kMillisecond);

void BM_ExportToMemory(benchmark::State &state)
{
    // The export kind comes from Arg(), so each registration runs once for CSV and once for TXT.
    const TExportKind kind = TExportKind(state.range(0));
    const TSampleTable &table = FullTable();
    qint64 bytes = 0;
    for (auto _ : state) {
        // A new buffer each iteration; the reported size is that of the last export.
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        WriteExport(buf, table, kind);
        bytes = buf.size();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_ExportToMemory)->Arg(int(TExportKind::Csv))->Arg(int(TExportKind::Txt))->Unit(benchmark::kMillisecond);

void BM_ExportFile(benchmark::State &state)
{
    const TExportKind kind = TExportKind(state.range(0));
    const TSampleTable &table = FullTable();
    QTemporaryDir dir;
    // The same path for every iteration, with the extension taken from the kind.
    const QString path = dir.filePath(QStringLiteral("full.") + ExportExtension(kind));
    for (auto _ : state) {
        if (!ExportFile(path, table, kind))
            state.SkipWithError("export failed");
    }
}
BENCHMARK(BM_ExportFile)->Arg(int(TExportKind::Csv))->Arg(int(TExportKind::Txt))->Unit(benchmark::kMillisecond);

} // namespace
