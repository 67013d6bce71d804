// The software's own share of a full download (65535 records, 786,430 bytes) over a real
// pseudo-terminal from an unpaced kv615-sim, through the link and scheduler as the window uses
// them. On a real logger the wire alone takes 68.3 s at 115200 baud (10 bits a byte).
//
// Reported per download: the benchmark time is this process's CPU time (user + system) from the
// request to the data set handed over; wall_ms the elapsed time, which includes the 800 ms of
// silence that ends every answer; receive_ms from the request to the last received burst (the
// emulator's writing and our reading overlap); answer_ms the handling of the complete answer
// (wire text, check, decode, hand-over) after the timer fired.
//
// With KV615_BENCH_PACED=1 a second run lets the emulator send at the wire's pace (68 s), so the
// bytes arrive in many small bursts as from a real bridge and the receive handler's share shows.
#include "uBusyCursor.h"
#include "uKV615Link.h"
#include "uLangIniObj.h"
#include "uPubShareInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#ifdef KV615_HAVE_UI
#include <QApplication>
#endif

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr int FullLogger = 65535;
constexpr double WireSeconds = 786430.0 * 10 / 115200;

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A view that only notes the moments the measurement needs.
class TTimingView : public TQuietLinkView
{
public:
    QElapsedTimer Clock;
    qint64 LastBurstNs = 0;
    qint64 TickNs = 0; // the last start of the answer handling (it restores the cursor first)
    int Samples = 0;
    int Bursts = 0;

    // A download's bursts are shown as a byte count, or as a progress bar once the number of
    // records is known; the notices before and after the answer carry no percentage.
    void ShowHintWindow(const QString &) override { NoteBurst(); }
    void ShowProgressWindow(const QString &, int percent) override
    {
        if (percent >= 0)
            NoteBurst();
    }
    void RestoreCursor() override { TickNs = Clock.nsecsElapsed(); }
    void AddDownloadedDataSet(const TAnalyRec &data) override { Samples = int(data.Values.size()); }

private:
    void NoteBurst()
    {
        LastBurstNs = Clock.nsecsElapsed();
        ++Bursts;
    }
};

bool EnsureApp()
{
    if (QCoreApplication::instance())
        return true;
    static int argc = 1;
    static char name[] = "kv615bench";
    static char *argv[] = {name, nullptr};
#ifdef KV615_HAVE_UI
    // The window benchmarks of this binary need a widget application; one serves all.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
#else
    new QCoreApplication(argc, argv);
#endif
    return true;
}

// Runs the event loop until done() or the timeout; false on timeout. Sleeps between events, so
// the waiting costs no CPU time.
template <typename F> bool WaitFor(F done, int timeoutMs)
{
    QTimer wakeUp; // also bounds each wait, so the timeout is noticed
    wakeUp.start(100);
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A kv615-sim for the benchmarks; empty port when it did not start.
QString StartSim(QProcess &sim, const QStringList &args)
{
    sim.start(QStringLiteral(KV615_BIN_DIR "/kv615-sim"), args);
    if (!sim.waitForStarted(10000) || !sim.waitForReadyRead(10000))
        return QString();
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}

void EnsureSettings()
{
    static QTemporaryDir appDir;
    if (!PubShareInfo) {
        PubShareInfo = new TPubShareInfo(appDir.path() + QLatin1Char('/'));
        PubShareInfo->LangCode = 1033;
    }
    if (!LangIniObj)
        LangIniObj = new TLangIniObj(QStringLiteral(KV615_BIN_DIR "/SystemIni/lang/1033.ini"));
}

// Starts a download on a connected link and waits for its data set: nullptr when a full logger
// came and the view saw its bursts, otherwise the error to report.
const char *DownloadFull(TKV615Link &link, TTimingView &view, const int &finishedType, const bool &finishedOk)
{
    view.Bursts = 0;
    link.actDownLoadExecute();
    if (!WaitFor([&] { return finishedType == Kv615CmdType::Download; }, 120000) || !finishedOk ||
        view.Samples != FullLogger)
        return "download failed";
    if (view.Bursts == 0)
        return "the view saw no burst of the answer";
    return nullptr;
}

void BM_Download_Full_OverPty(benchmark::State &state, bool paced)
{
    EnsureApp();
    EnsureSettings();
    QProcess sim;
    QStringList args{"--kind", "2", "--records", QString::number(FullLogger)};
    if (paced)
        args << "--pace";
    const QString port = StartSim(sim, args);
    if (port.isEmpty()) {
        state.SkipWithError("kv615-sim did not start");
        return;
    }

    TTimingView view;
    view.Clock.start();
    TKV615Link link(&view, TLanguage{2052, LangIniObj});
    link.PresenceTest = [](const QString &name) { return QFileInfo::exists(name); };
    int finishedType = 0;
    bool finishedOk = false;
    QObject::connect(&link, &TKV615Link::CommandFinished, [&](int type, bool ok) {
        finishedType = type;
        finishedOk = ok;
    });
    link.PortName = port;
    if (!link.OpenPort() || !WaitFor([&] { return finishedType == Kv615CmdType::ReadInfo; }, 10000) || !finishedOk) {
        state.SkipWithError("no connection to kv615-sim");
        return;
    }

    double wallMs = 0, receiveMs = 0, answerMs = 0;
    int bursts = 0;
    for (auto _ : state) {
        finishedType = 0;
        link.RetryCount = 0;
        const double cpu0 = CpuSeconds();
        const qint64 start = view.Clock.nsecsElapsed();
        if (const char *error = DownloadFull(link, view, finishedType, finishedOk)) {
            state.SkipWithError(error);
            break;
        }
        const qint64 end = view.Clock.nsecsElapsed();
        state.SetIterationTime(CpuSeconds() - cpu0);
        wallMs += double(end - start) / 1e6;
        receiveMs += double(view.LastBurstNs - start) / 1e6;
        answerMs += double(end - view.TickNs) / 1e6;
        bursts += view.Bursts;
    }
    const double n = double(state.iterations());
    state.counters["wall_ms"] = wallMs / n;
    state.counters["receive_ms"] = receiveMs / n;
    state.counters["answer_ms"] = answerMs / n;
    state.counters["wire_ms"] = WireSeconds * 1000;
    state.counters["bursts"] = bursts / n;
    link.ClosePort();
    sim.terminate();
    sim.waitForFinished(5000);
}

class TNullPort : public IKV615Port
{
public:
    void DiscardInput() override {}
    void DiscardOutput() override {}
    bool WriteByte(uint8_t) override { return true; }
};

// The receive handler alone (append, byte count, progress text, timer restart) for a full
// answer arriving in 32-byte bursts, the pace of the paced run: what of the paced run's CPU time
// is the program's own code rather than the serial port and the kernel.
void BM_ReceiveHandler_FullAnswerIn32ByteBursts(benchmark::State &state)
{
    EnsureApp();
    TTimingView view;
    view.Clock.start();
    TNullPort port;
    TKV615Link link(&view, TLanguage{2052, LangIniObj});
    link.SetTestPort(&port);
    link.PresenceTest = [](const QString &) { return true; };
    link.PortName = QStringLiteral("null");
    link.OpenPort();
    link.SetConnected(true);
    const QByteArray burst(32, '\x5A');
    // Just within the longest download answer: one byte more would be a bad answer at once.
    constexpr int Bursts = 786430 / 32;
    for (auto _ : state) {
        link.DoDownload();
        for (int i = 0; i < Bursts; ++i)
            link.ComPort1RxChar(burst);
        benchmark::DoNotOptimize(link.RecvBuf.size());
    }
    link.tmr1.stop();
    state.counters["per_burst"] = benchmark::Counter(double(Bursts) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Connect to ready: the port opened, the handshake and the information answered, against an
// unpaced emulator. Early: each answer handled at its last byte; silence: 800 ms after it.
void BM_ConnectToReady(benchmark::State &state, bool early)
{
    EnsureApp();
    EnsureSettings();
    QProcess sim;
    const QString port = StartSim(sim, {"--kind", "2"});
    if (port.isEmpty()) {
        state.SkipWithError("kv615-sim did not start");
        return;
    }
    TTimingView view;
    view.Clock.start();
    TKV615Link link(&view, TLanguage{2052, LangIniObj});
    link.SetEarlyAnswer(early);
    link.PresenceTest = [](const QString &name) { return QFileInfo::exists(name); };
    link.PortName = port;
    int finishedType = 0;
    bool finishedOk = false;
    QObject::connect(&link, &TKV615Link::CommandFinished, [&](int type, bool ok) {
        finishedType = type;
        finishedOk = ok;
    });
    for (auto _ : state) {
        finishedType = 0;
        link.RetryCount = 0;
        QElapsedTimer t;
        t.start();
        if (!link.OpenPort() || !WaitFor([&] { return finishedType == Kv615CmdType::ReadInfo; }, 10000) ||
            !finishedOk) {
            state.SkipWithError("no connection to kv615-sim");
            break;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        link.ClosePort();
        link.SetConnected(false);
    }
    sim.terminate();
    sim.waitForFinished(5000);
}

// A full download (65535 records, unpaced emulator): from its last received byte to the data set
// handed over. Early: the answer is checked and decoded at its last byte; silence: 800 ms later.
void BM_DownloadEnd_AfterLastByte(benchmark::State &state, bool early)
{
    EnsureApp();
    EnsureSettings();
    QProcess sim;
    const QString port = StartSim(sim, {"--kind", "2", "--records", QString::number(FullLogger)});
    if (port.isEmpty()) {
        state.SkipWithError("kv615-sim did not start");
        return;
    }
    TTimingView view;
    view.Clock.start();
    TKV615Link link(&view, TLanguage{2052, LangIniObj});
    link.SetEarlyAnswer(early);
    link.PresenceTest = [](const QString &name) { return QFileInfo::exists(name); };
    link.PortName = port;
    int finishedType = 0;
    bool finishedOk = false;
    qint64 finishedNs = 0;
    QObject::connect(&link, &TKV615Link::CommandFinished, [&](int type, bool ok) {
        finishedType = type;
        finishedOk = ok;
        finishedNs = view.Clock.nsecsElapsed();
    });
    if (!link.OpenPort() || !WaitFor([&] { return finishedType == Kv615CmdType::ReadInfo; }, 10000) || !finishedOk) {
        state.SkipWithError("no connection to kv615-sim");
        return;
    }
    double wallMs = 0;
    for (auto _ : state) {
        finishedType = 0;
        link.RetryCount = 0;
        const qint64 start = view.Clock.nsecsElapsed();
        if (const char *error = DownloadFull(link, view, finishedType, finishedOk)) {
            state.SkipWithError(error);
            break;
        }
        state.SetIterationTime(double(finishedNs - view.LastBurstNs) / 1e9);
        wallMs += double(finishedNs - start) / 1e6;
    }
    state.counters["wall_ms"] = wallMs / double(state.iterations());
    link.ClosePort();
    sim.terminate();
    sim.waitForFinished(5000);
}

// kv615ctl download-all of `count` full loggers (65535 records each) served by one kv615-sim at
// the wire's pace, each on its own pseudo-terminal: the wall time of the whole run.
void BM_DownloadAll_Paced(benchmark::State &state)
{
    const int count = int(state.range(0));
    QTemporaryDir work;
    QProcess sim;
    const QString prefix = work.filePath(QStringLiteral("logger"));
    sim.start(QStringLiteral(KV615_BIN_DIR "/kv615-sim"), {"--count", QString::number(count), "--pace", "--kind", "2",
                                                           "--records", QString::number(FullLogger), "--link", prefix});
    QStringList ports;
    for (int i = 1; i <= count; ++i)
        ports << prefix + QString::number(i);
    QElapsedTimer ready;
    ready.start();
    while (ready.elapsed() < 10000 &&
           !std::all_of(ports.begin(), ports.end(), [](const QString &p) { return QFileInfo::exists(p); }))
        QThread::msleep(20);
    for (auto _ : state) {
        const QString out = work.filePath(QStringLiteral("out%1").arg(state.iterations()));
        QDir().mkpath(out);
        QProcess ctl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KV615_PORTS"), ports.join(QLatin1Char(':')));
        ctl.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        ctl.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), {"download-all", "--dir", out});
        if (!ctl.waitForFinished(300000) || ctl.exitCode() != 0 ||
            QDir(out).entryList({QStringLiteral("*.log")}, QDir::Files).size() != count) {
            const QByteArray why = "download-all failed: " + ctl.readAllStandardError() + ctl.readAllStandardOutput();
            state.SkipWithError(why.constData());
            break;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["wire_s"] = WireSeconds;
    sim.terminate();
    sim.waitForFinished(5000);
}

} // namespace

BENCHMARK_CAPTURE(BM_ConnectToReady, early, true)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectToReady, silence, false)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DownloadEnd_AfterLastByte, early, true)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DownloadEnd_AfterLastByte, silence, false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ReceiveHandler_FullAnswerIn32ByteBursts)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Download_Full_OverPty, unpaced, false)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The paced run takes over a minute, so it runs only when asked for.
[[maybe_unused]] static const bool PacedRegistered = [] {
    if (qEnvironmentVariableIntValue("KV615_BENCH_PACED") == 1) {
        benchmark::RegisterBenchmark("BM_Download_Full_OverPty/paced",
                                     [](benchmark::State &s) { BM_Download_Full_OverPty(s, true); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        // One logger against eight at once, each about 70 s.
        benchmark::RegisterBenchmark("BM_DownloadAll_Paced", BM_DownloadAll_Paced)
            ->Arg(1)
            ->Arg(8)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();
