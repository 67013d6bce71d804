// The software's own share of a full download (65535 records, 786,430 bytes) over a real
// pseudo-terminal from an unpaced kv615-sim, through the link and scheduler as the window uses
// them. On a real logger the wire alone takes 68.3 s at 115200 baud (10 bits a byte).
//
// Reported per download: the benchmark time is this process's CPU time (user + system) from the
// request to the data set handed over; wall_ms the elapsed time, which includes the 800 ms of
// silence that ends every answer; receive_ms from the request to the last received burst (the
// emulator's writing and our reading overlap); answer_ms the handling of the complete answer
// (wire text, check, decode, hand-over) after the timer fired.
#include "uKV615Link.h"
#include "uLangIniObj.h"
#include "uPubShareInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#ifdef KV615_HAVE_UI
#include <QApplication>
#endif

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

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
class TTimingView : public IKV615LinkView
{
public:
    QElapsedTimer Clock;
    qint64 LastBurstNs = 0;
    qint64 TickNs = 0; // the last start of the answer handling (it restores the cursor first)
    int Samples = 0;

    int ShowMessageHint(const QString &, bool) override { return 1; }
    void ShowHintWindow(const QString &) override { LastBurstNs = Clock.nsecsElapsed(); }
    void ShowProgressWindow(const QString &, int) override {}
    void CloseHintWindow() override {}
    void ShowBusyCursor() override {}
    void RestoreCursor() override { TickNs = Clock.nsecsElapsed(); }
    void ProcessPendingEvents() override {}
    void PortOpened(const QString &) override {}
    void PortClosed() override {}
    void UpdateActions(bool, bool) override {}
    void SetActionsSuspended(bool) override {}
    std::optional<QString> SelectPort(const QStringList &) override { return std::nullopt; }
    bool SetupDialogOpen() const override { return false; }
    void FillSetupDialog(const TInterrupt &) override {}
    void FillSetupCurrent(const TInterrupt &) override {}
    void PressSetupRead() override {}
    void PressSetupWrite() override {}
    void PressSetupRestore() override {}
    void PressSetupClock() override {}
    QString SetupUserName() const override { return QString(); }
    void CopyProductModelToUserName() override {}
    void CloseSetupDialog() override {}
    void FillCalibrationOffsets(const TInterrupt &) override {}
    void AddDownloadedDataSet(const TAnalyRec &data) override { Samples = int(data.Values.size()); }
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

// Runs the event loop until done() or the timeout; false on timeout.
template <typename F> bool WaitFor(F done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

void BM_Download_Full_OverPty(benchmark::State &state)
{
    EnsureApp();
    static QTemporaryDir appDir;
    if (!PubShareInfo) {
        PubShareInfo = new TPubShareInfo(appDir.path() + QLatin1Char('/'));
        PubShareInfo->LangCode = 1033;
    }
    if (!LangIniObj)
        LangIniObj = new TLangIniObj(QStringLiteral(KV615_BIN_DIR "/SystemIni/lang/1033.ini"));

    QProcess sim;
    sim.start(QStringLiteral(KV615_BIN_DIR "/kv615-sim"), {"--kind", "2", "--records", QString::number(FullLogger)});
    if (!sim.waitForStarted(10000) || !sim.waitForReadyRead(10000)) {
        state.SkipWithError("kv615-sim did not start");
        return;
    }
    const QString port = QString::fromLocal8Bit(sim.readLine()).trimmed();

    TTimingView view;
    view.Clock.start();
    TKV615Link link(&view);
    link.PresenceTest = [](const QString &name) { return QFileInfo::exists(name); };
    int finishedType = 0;
    bool finishedOk = false;
    QObject::connect(&link, &TKV615Link::CommandFinished, [&](int type, bool ok) {
        finishedType = type;
        finishedOk = ok;
    });
    link.PortName = port;
    if (!link.OpenPort() || !WaitFor([&] { return finishedType == Kv615CmdType::ReadInfo; }, 10000) ||
        !finishedOk) {
        state.SkipWithError("no connection to kv615-sim");
        return;
    }

    double wallMs = 0, receiveMs = 0, answerMs = 0;
    for (auto _ : state) {
        finishedType = 0;
        link.RetryCount = 0;
        const double cpu0 = CpuSeconds();
        const qint64 start = view.Clock.nsecsElapsed();
        link.actDownLoadExecute();
        if (!WaitFor([&] { return finishedType == Kv615CmdType::Download; }, 60000) || !finishedOk ||
            view.Samples != FullLogger) {
            state.SkipWithError("download failed");
            break;
        }
        const qint64 end = view.Clock.nsecsElapsed();
        state.SetIterationTime(CpuSeconds() - cpu0);
        wallMs += double(end - start) / 1e6;
        receiveMs += double(view.LastBurstNs - start) / 1e6;
        answerMs += double(end - view.TickNs) / 1e6;
    }
    const double n = double(state.iterations());
    state.counters["wall_ms"] = wallMs / n;
    state.counters["receive_ms"] = receiveMs / n;
    state.counters["answer_ms"] = answerMs / n;
    state.counters["wire_ms"] = WireSeconds * 1000;
    link.ClosePort();
    sim.terminate();
    sim.waitForFinished(5000);
}

} // namespace

BENCHMARK(BM_Download_Full_OverPty)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
