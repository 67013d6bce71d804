// Cost of turning a full logger's download answer (65535 records, 786,430 bytes) into samples:
// the wire text, the check and the decode. Target: check + decode within 10 ms.
#include "uComPortBasic.h"
#include "uSysFunc.h"

#include <QDate>

#include <benchmark/benchmark.h>
#include <cmath>

namespace {

constexpr int FullRecords = 65535;

// A plausible full logger: one sample a minute from 2025-06-01, temperature swinging with the
// day, humidity against it, pressure drifting; small wobbles so neighbouring values differ.
const QByteArray &fullDownloadAnswer()
{
    static const QByteArray answer = [] {
        QByteArray a("\xAB\xCD\x00\x19", 4);
        const uint32_t n = FullRecords * 12 + 2;
        for (int i = 0; i < 4; ++i)
            a.append(char((n >> (8 * i)) & 0xFF));
        const QDate first(2025, 6, 1);
        for (int r = 0; r < FullRecords; ++r) {
            const int minutes = r;
            const QDate d = first.addDays(minutes / 1440);
            const int h = minutes / 60 % 24, m = minutes % 60;
            const double phase = 2 * M_PI * (minutes % 1440) / 1440.0;
            const int t = int(std::lround(200 + 80 * std::sin(phase) + (r * 37 % 11) - 5));
            const int rh = int(std::lround(550 - 150 * std::sin(phase) + (r * 53 % 13) - 6));
            const int p = int(std::lround(10132 + 40 * std::sin(r / 5000.0) + (r * 7 % 5) - 2));
            for (int v : {d.year() - 2000, d.month(), d.day(), h, m, 0})
                a.append(char(v));
            for (int v : {t, rh, p}) {
                a.append(char(v & 0xFF));
                a.append(char((v >> 8) & 0xFF));
            }
        }
        uint32_t sum = 0;
        for (char c : a)
            sum += uint8_t(c);
        a.append(char(sum & 0xFF));
        a.append(char((sum >> 8) & 0xFF));
        return a;
    }();
    return answer;
}

void BM_BytesToHexText_Full(benchmark::State &state)
{
    const QByteArray &answer = fullDownloadAnswer();
    for (auto _ : state) {
        QString text = BytesToHexText(answer);
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * answer.size());
}
BENCHMARK(BM_BytesToHexText_Full)->Unit(benchmark::kMillisecond);

void BM_ParseDownload_DecodeRecords_Full(benchmark::State &state)
{
    const QString text = BytesToHexText(fullDownloadAnswer());
    TComPortCmd cmd;
    for (auto _ : state) {
        cmd.RecvText = text;
        if (!cmd.ParseDownload() || cmd.RecCount != FullRecords) {
            state.SkipWithError("download answer rejected");
            break;
        }
        cmd.DecodeRecords(KindTempHumidityPressure);
        benchmark::DoNotOptimize(cmd.DownData.Values.constData());
    }
}
BENCHMARK(BM_ParseDownload_DecodeRecords_Full)->Unit(benchmark::kMillisecond);

// The two halves on their own, to see where the time goes.
void BM_ParseDownload_Full(benchmark::State &state)
{
    const QString text = BytesToHexText(fullDownloadAnswer());
    TComPortCmd cmd;
    for (auto _ : state) {
        cmd.RecvText = text;
        benchmark::DoNotOptimize(cmd.ParseDownload());
    }
}
BENCHMARK(BM_ParseDownload_Full)->Unit(benchmark::kMillisecond);

void BM_DecodeRecords_Full(benchmark::State &state)
{
    TComPortCmd cmd;
    cmd.RecvText = BytesToHexText(fullDownloadAnswer());
    if (!cmd.ParseDownload()) {
        state.SkipWithError("download answer rejected");
        return;
    }
    for (auto _ : state) {
        cmd.DecodeRecords(KindTempHumidityPressure);
        benchmark::DoNotOptimize(cmd.DownData.Values.constData());
    }
}
BENCHMARK(BM_DecodeRecords_Full)->Unit(benchmark::kMillisecond);

// What the link does when the answer is complete: wire text, check, decode.
void BM_Download_HexText_Parse_Decode_Full(benchmark::State &state)
{
    const QByteArray &answer = fullDownloadAnswer();
    TComPortCmd cmd;
    for (auto _ : state) {
        cmd.RecvText = BytesToHexText(answer);
        if (!cmd.ParseDownload()) {
            state.SkipWithError("download answer rejected");
            break;
        }
        cmd.DecodeRecords(KindTempHumidityPressure);
        benchmark::DoNotOptimize(cmd.DownData.Values.constData());
    }
}
BENCHMARK(BM_Download_HexText_Parse_Decode_Full)->Unit(benchmark::kMillisecond);

} // namespace
