// Sweeps over the moments a fault can strike: kill -9 at random moments of a history save and of
// an export, and the logger pulled out at many offsets of a full download. Each run must end with
// no crash, no partial or torn file under a final name, never a false "saved", and the program
// gone or idle. The counts are small here; the documented full counts come from the environment:
//
//     KV615_SWEEP_KILLS=1000 KV615_SWEEP_UNPLUGS=320 ctest --test-dir build -R tst_sweeps
#include "support/SimProcess.h"
#include "uDataRules.h"
#include "uExportWriters.h"
#include "uHistoryFile.h"
#include "uLangIniObj.h"
#include "uSafeFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int FullDownloadRecords = 65535;
constexpr int FullDownloadBytes = 8 + 12 * FullDownloadRecords + 2;

int Count(const char *variable, int ciDefault)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(variable, &ok);
    return ok && n > 0 ? n : ciDefault;
}

TAnalyRec BigRecord()
{
    TAnalyRec rec;
    rec.Values.reserve(FullDownloadRecords);
    for (int i = 0; i < FullDownloadRecords; ++i)
        rec.Values.append(TAnalyValueRec{EncodeDateTime(2026, 1, 1, 0, 0, 0) + i / 1440.0, 20.0 + (i % 100) * 0.1, 50.0,
                                         1013.2, 9.3, 68.0});
    rec.Count = FullDownloadRecords;
    rec.DeviceKind = 2;
    rec.LoggerName = QStringLiteral("SWEEP");
    return rec;
}

// One save ("history") or TXT export of a full logger's data set into path.
bool WriteFull(const QString &kind, const QString &path, QString *error = nullptr)
{
    const TAnalyRec rec = BigRecord();
    if (kind == QLatin1String("history"))
        return WriteHistoryFile(path, rec, error);
    const TLangIniObj lang(QStringLiteral("/nonexistent/lang.ini"));
    const TSampleTable table(SampleTableHeader(1033, lang), FillShownSamples(rec));
    return ExportFile(path, table, TExportKind::Txt, error);
}

// The bytes a complete write of kind gives; a history file's come from the encoder itself.
QByteArray Expected(const QString &kind)
{
    if (kind == QLatin1String("history"))
        return EncodeHistory(BigRecord());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ref"));
    WriteFull(kind, path);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The child of the kill sweep: one save or export of a full logger's data set, then exit 0.
int RunChild(const QByteArray &job)
{
    const qsizetype colon = job.indexOf(':');
    const QString kind = QString::fromLatin1(job.left(colon));
    const QString path = QString::fromLocal8Bit(job.mid(colon + 1));
    QString error;
    const bool ok = WriteFull(kind, path, &error);
    if (!ok)
        std::fprintf(stderr, "%s\n", qPrintable(error));
    // Say how the write ended, then wait for the test to close our input before exiting. So a kill
    // lands within the save or while we wait, never in the process's own exit, where a sanitizer's
    // leak check would be cut off half-way and leave a report of its own.
    std::fputs(ok ? "saved\n" : "failed\n", stdout);
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    return ok ? 0 : 1;
}

double ChildCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

class TstSweeps : public QObject
{
    Q_OBJECT

private slots:
    void killDuringSave_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("history save") << "history";
        QTest::newRow("export") << "export";
    }
    void killDuringSave()
    {
        QFETCH(QString, kind);
        const int kills = Count("KV615_SWEEP_KILLS", 40);
        QTemporaryDir dir;
        const QByteArray expected = Expected(kind);
        auto start = [&](const QString &target) {
            auto *p = new QProcess;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KV615_SWEEP_CHILD"), kind + QLatin1Char(':') + target);
            p->setProcessEnvironment(env);
            p->start(QCoreApplication::applicationFilePath(), QStringList{});
            return p;
        };
        // How long one whole write takes from the start of the process, the middle of three runs.
        // The kills fall within one and a half times that: a writer under the sweep is slower than
        // alone (its flush to disk waits for the data the killed writers left), and a kill after the
        // write is over must find the whole file.
        QList<qint64> writeUs;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer t;
            t.start();
            const QString target = dir.filePath(QStringLiteral("whole"));
            std::unique_ptr<QProcess> p(start(target));
            while (!p->canReadLine())
                QVERIFY2(p->waitForReadyRead(60000), "the writer did not say how its write ended");
            writeUs << t.nsecsElapsed() / 1000;
            QCOMPARE(p->readLine(), QByteArray("saved\n"));
            p->closeWriteChannel();
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
            QFile whole(target);
            QVERIFY(whole.open(QIODevice::ReadOnly));
            QCOMPARE(whole.readAll(), expected);
            whole.remove();
        }
        std::sort(writeUs.begin(), writeUs.end());
        const qint64 windowUs = writeUs[1] * 3 / 2;

        int complete = 0, absent = 0, afterSaved = 0;
        for (int i = 0; i < kills; ++i) {
            const QString target = dir.filePath(QStringLiteral("t%1").arg(i));
            std::unique_ptr<QProcess> p(start(target));
            QVERIFY(p->waitForStarted(10000));
            QThread::usleep(QRandomGenerator::global()->bounded(quint32(windowUs + 1)));
            ::kill(pid_t(p->processId()), SIGKILL);
            QVERIFY(p->waitForFinished(60000));
            const bool saidSaved = p->readAllStandardOutput().contains("saved");
            afterSaved += saidSaved;
            // The final name holds the whole file or does not exist, and a save that said it was
            // done left it.
            QFile f(target);
            QVERIFY2(f.exists() || !saidSaved, qPrintable(QStringLiteral("false \"saved\" at kill %1").arg(i)));
            if (f.exists()) {
                QVERIFY(f.open(QIODevice::ReadOnly));
                QVERIFY2(f.readAll() == expected, qPrintable(QStringLiteral("torn file after kill %1").arg(i)));
                ++complete;
            } else {
                ++absent;
            }
        }
        // What the killed writers left is only their temporary files, and those go as stale.
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
            if (!name.startsWith(QLatin1Char('t')))
                QVERIFY2(IsTempFileName(name), qPrintable(name));
        }
        RemoveStaleTempFiles(dir.path());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), complete);
        qInfo("%s: %d kills within %lld us, %d complete files (%d killed after the write was over), %d not "
              "written, 0 torn",
              qPrintable(kind), kills, windowUs, complete, afterSaved, absent);
    }

    void unplugDuringDownload()
    {
        const int runs = Count("KV615_SWEEP_UNPLUGS", 12);
        // The start, every 4 KiB of the answer, then random offsets; a small count spreads over all.
        QList<int> offsets;
        QList<int> grid{0};
        for (int at = 4096; at < FullDownloadBytes; at += 4096)
            grid << at;
        grid << FullDownloadBytes - 1;
        if (runs >= grid.size()) {
            offsets = grid;
            while (offsets.size() < runs)
                offsets << int(QRandomGenerator::global()->bounded(FullDownloadBytes));
        } else {
            for (int i = 0; i < runs; ++i)
                offsets << grid[qsizetype(i) * grid.size() / runs];
        }
        QTemporaryDir dir;
        double cpuTotal = 0, cpuMax = 0;
        int failures = 0, endedOnTimer = 0, endedOnVanishedPort = 0;
        for (int i = 0; i < offsets.size(); ++i) {
            SimProcess sim;
            QVERIFY2(sim.start({"--kind", "2", "--records", QString::number(FullDownloadRecords), "--fault",
                                QStringLiteral("0x19:unplug=%1").arg(offsets[i]), "--exit-after-unplug"},
                               SimProcess::Link),
                     qPrintable(sim.errorString()));
            const QString out = dir.filePath(QStringLiteral("d%1.log").arg(i));
            const double cpuBefore = ChildCpuSeconds();
            QProcess ctl;
            ctl.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"),
                      {"download", "--port", sim.linkPath(), "--out", out, "--csv", out + ".csv"});
            QVERIFY(ctl.waitForStarted(10000));
            const bool ended = ctl.waitForFinished(60000);
            if (!ended) {
                ctl.kill();
                ctl.waitForFinished();
            }
            const double cpu = ChildCpuSeconds() - cpuBefore;
            cpuTotal += cpu;
            cpuMax = std::max(cpuMax, cpu);
            const int exit = ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1;
            const QString err = QString::fromUtf8(ctl.readAllStandardError());
            // The run ends, reports a failure and writes nothing. Which failure depends on what notices
            // first: the vanished port (3) or the answer timer on a cut answer (1).
            const bool ok =
                ended && (exit == 3 || exit == 1) && QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty();
            if (ok)
                ++(exit == 3 ? endedOnVanishedPort : endedOnTimer);
            if (!ok) {
                ++failures;
                qWarning("unplug at %d: ended %d exit %d files %s: %s", offsets[i], int(ended), exit,
                         qPrintable(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(',')), qPrintable(err));
                for (const QString &f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
                    QFile::remove(dir.filePath(f));
            }
        }
        qInfo("unplug: %lld offsets, %d failures (%d ended on the vanished port, %d on the answer timer), kv615ctl "
              "CPU %.3f s average, %.3f s at most",
              qint64(offsets.size()), failures, endedOnVanishedPort, endedOnTimer, cpuTotal / offsets.size(), cpuMax);
        QCOMPARE(failures, 0);
    }
};

int main(int argc, char *argv[])
{
    const QByteArray child = qgetenv("KV615_SWEEP_CHILD");
    if (!child.isEmpty())
        return RunChild(child);
    // The full counts run for many minutes; QtTest's watchdog would end them at five.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "7200000");
    QCoreApplication app(argc, argv);
    TstSweeps test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sweeps.moc"
