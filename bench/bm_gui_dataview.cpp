// The data view with a full logger (65535 samples): adding the data set (fill, statistics,
// titles, chart data), one chart replot at 1000 x 600, one cursor snap with its readout, a page
// of the table, and the memory one data set adds. Runs on the offscreen platform.
#include "uDataChart.h"
#include "uKV615Types.h"
#include "uLangIniObj.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <qcustomplot.h>

#include <benchmark/benchmark.h>
#include <cmath>
#include <malloc.h>
#include <memory>

namespace {

constexpr int FullLogger = 65535;

// The benchmarks share one process: the first GUI benchmark makes the application object.
bool EnsureGuiApp(benchmark::State &state)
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
    static QTemporaryDir appDir;
    if (!PubShareInfo) {
        PubShareInfo = new TPubShareInfo(appDir.path() + QLatin1Char('/'));
        PubShareInfo->LangCode = 1033;
    }
    if (!LangIniObj) {
        LangIniObj = new TLangIniObj(QString());
        LangIniObj->ReadFromIniText(QByteArray());
    }
    return true;
}

// A full kind-2 download, one sample every two seconds, values as the decoder makes them.
TAnalyRec FullRecord(const QString &logger)
{
    TAnalyRec r;
    r.LoggerName = logger;
    r.DeviceKind = 2;
    r.Values.reserve(FullLogger);
    for (int i = 0; i < FullLogger; ++i) {
        TAnalyValueRec v;
        v.Time = EncodeDateTime(2024, 3, 5, 0, 0, 0) + i * 2 / 86400.0;
        v.TempC = (200 + int(40 * std::sin(i / 900.0)) + i % 7) * 0.1;
        v.Humidity = (500 + int(120 * std::cos(i / 1300.0))) * 0.1;
        v.Pressure = (10100 + i % 97) * 0.1;
        v.DewPoint = (90 + i % 31) * 0.1;
        v.TempF = std::round((v.TempC * 9 / 5 + 32) * 10) / 10;
        r.Values.append(v);
    }
    r.Count = FullLogger;
    return r;
}

const TAnalyRec &SharedFullRecord()
{
    static const TAnalyRec rec = FullRecord(QStringLiteral("ROOM1"));
    return rec;
}

// A shown frame whose chart is 1000 x 600 pixels.
std::unique_ptr<TDataChartFrm> MakeFrame()
{
    auto frame = std::make_unique<TDataChartFrm>(TLanguage{PubShareInfo->LangCode, LangIniObj});
    frame->Chart1->setFixedSize(1000, 600);
    frame->resize(310 + 8 + 1000, 640);
    frame->ShowListPanel(0);
    frame->show();
    QCoreApplication::processEvents();
    return frame;
}

size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_GuiAddDataSet_Full(benchmark::State &state)
{
    if (!EnsureGuiApp(state))
        return;
    auto frame = MakeFrame();
    const TAnalyRec &rec = SharedFullRecord();
    for (auto _ : state) {
        // The same name each time: the new data set replaces the node of the last one.
        frame->AddDataSet(rec, QStringLiteral("ROOM1_20240305_000000.log"));
        benchmark::DoNotOptimize(frame->CurrentRecord()->AvgC);
    }
    state.counters["rows"] = frame->GridRowCount();
}
BENCHMARK(BM_GuiAddDataSet_Full)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The replot that follows: five curves of 65535 points, axes, titles, subtitle and captions.
void BM_GuiChartReplot_1000x600(benchmark::State &state)
{
    if (!EnsureGuiApp(state))
        return;
    auto frame = MakeFrame();
    frame->AddDataSet(SharedFullRecord(), QStringLiteral("ROOM1_20240305_000000.log"));
    QCoreApplication::processEvents();
    for (auto _ : state)
        frame->Chart1->replot(QCustomPlot::rpImmediateRefresh);
    state.counters["width"] = frame->Chart1->width();
    state.counters["height"] = frame->Chart1->height();
}
BENCHMARK(BM_GuiChartReplot_1000x600)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The mouse moves to the next point: the cursor line moves (its own layer is repainted), the
// readout is built and the status bar labels and the floating label take it.
void BM_GuiCursorSnap(benchmark::State &state)
{
    if (!EnsureGuiApp(state))
        return;
    auto frame = MakeFrame();
    frame->AddDataSet(SharedFullRecord(), QStringLiteral("ROOM1_20240305_000000.log"));
    frame->Chart1->replot(QCustomPlot::rpImmediateRefresh);
    QLabel date, data;
    QObject::connect(frame.get(), &TDataChartFrm::cursorReadout, &date, [&](const QString &d, const QString &v) {
        date.setText(d);
        data.setText(v);
    });
    const QRect plot = frame->Chart1->axisRect()->rect();
    int x = plot.left() + plot.width() / 3;
    int snaps = 0;
    for (auto _ : state) {
        x = x == plot.left() + plot.width() / 3 ? x + 40 : plot.left() + plot.width() / 3;
        const int before = frame->CursorIndex;
        frame->MoveCursorTo(x);
        snaps += frame->CursorIndex != before;
        QCoreApplication::processEvents(); // the label and the repaint of the cursor layer
    }
    state.counters["snaps"] = snaps;
}
BENCHMARK(BM_GuiCursorSnap)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Scrolling the table by one page and painting it.
void BM_GuiTablePageScroll(benchmark::State &state)
{
    if (!EnsureGuiApp(state))
        return;
    auto frame = MakeFrame();
    frame->AddDataSet(SharedFullRecord(), QStringLiteral("ROOM1_20240305_000000.log"));
    frame->ShowListPanel(1);
    QCoreApplication::processEvents();
    QScrollBar *bar = frame->StringGrid1->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
        frame->StringGrid1->viewport()->repaint();
    }
}
BENCHMARK(BM_GuiTablePageScroll)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Heap that one downloaded data set takes in the view: its samples, the node and record, the
// shown lists, the table index and the chart points. "first" is the first data set in an empty
// view; "next" a further one, whose view lists replace those of the data set shown before.
void BM_GuiAddDataSet_Memory(benchmark::State &state)
{
    if (!EnsureGuiApp(state))
        return;
    double firstMb = 0, nextMb = 0;
    for (auto _ : state) {
        auto frame = MakeFrame();
        QCoreApplication::processEvents();
        malloc_trim(0);
        size_t before = HeapInUse();
        {
            TAnalyRec rec = FullRecord(QStringLiteral("ROOM1")); // the samples die with the node only
            frame->AddDataSet(rec, QStringLiteral("first.log"));
        }
        QCoreApplication::processEvents();
        firstMb = double(HeapInUse() - before) / (1024.0 * 1024.0);
        before = HeapInUse();
        {
            TAnalyRec rec = FullRecord(QStringLiteral("ROOM2"));
            frame->AddDataSet(rec, QStringLiteral("next.log"));
        }
        QCoreApplication::processEvents();
        nextMb = double(HeapInUse() - before) / (1024.0 * 1024.0);
    }
    state.counters["first_MB"] = firstMb;
    state.counters["next_MB"] = nextMb;
}
BENCHMARK(BM_GuiAddDataSet_Memory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
