// kv615ctl against an archive server that accepts connections and then never answers (a listener
// in this test that accepts and never writes): each command ends within its limits, a download is
// kept and queued after one connection attempt, and SIGINT/SIGTERM end a command waiting on the
// server within 2 s with 130/143 (the watch with 0).
#include "support/SilentServer.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The documented limits: a connection is given 5 s (the URI's default connect_timeout); a command
// that may open its archive once ends well before twice that. The bound is generous on purpose: it
// catches a second connect or a wait without an end, not a slow machine.
constexpr int ConnectLimitMs = 5000;
constexpr int CommandBoundMs = ConnectLimitMs + 20000;
// A signal ends any command within this.
constexpr int SignalBoundMs = 2000;

QProcessEnvironment CtlEnvironment(const QString &archive, const QString &ports = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("KV615_ARCHIVE"), archive);
    if (!ports.isEmpty())
        env.insert(QStringLiteral("KV615_PORTS"), ports);
    return env;
}

int ExitOf(const QProcess &p)
{
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestArchiveStall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_case = 0;

    QString Fresh()
    {
        const QString base = m_dir.filePath(QString::number(++m_case));
        return QDir().mkpath(base) ? base : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(QStringLiteral(KV615_BIN_DIR "/kv615ctl")), "kv615ctl is not built");
        QVERIFY2(QFileInfo::exists(SimProcess::program()), "kv615-sim is not built");
        QVERIFY(m_dir.isValid());
    }

    // A download is kept and queued after a single connection attempt: the later steps (the
    // import after "download kept") know the archive is away and do not wait for it again.
    void download_keptAndQueuedAfterOneConnect()
    {
        const QString base = Fresh();
        TSilentServer server;
        QVERIFY(server.Listen());
        SimProcess sim;
        QVERIFY2(sim.start({"--records", "40"}), qPrintable(sim.errorString()));
        const QString out = base + QStringLiteral("/stalled.log");
        QProcess p;
        p.setProcessEnvironment(CtlEnvironment(server.Uri()));
        p.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), {"download", "--port", sim.portName(), "--out", out});
        QVERIFY(p.waitForStarted(10000));
        QVERIFY2(p.waitForFinished(CommandBoundMs), "kv615ctl download did not end within its limit");
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(ExitOf(p), 0);
        QVERIFY2(err.contains(QLatin1String("queued")), qPrintable(err));
        QVERIFY(QFileInfo::exists(out));
        QVERIFY(QFileInfo::exists(out + QStringLiteral(".json")));
        QCOMPARE(server.Connections(), 1);
    }

    // archive import fails at the connect limit with the archive's exit status.
    void import_endsAtTheConnectLimit()
    {
        TSilentServer server;
        QVERIFY(server.Listen());
        QProcess p;
        p.setProcessEnvironment(CtlEnvironment(server.Uri()));
        p.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"),
                {"archive", "import", "--serial", "0615A001", QStringLiteral(KV615_TEST_DATA "/history_fixture.log")});
        QVERIFY(p.waitForStarted(10000));
        QVERIFY2(p.waitForFinished(CommandBoundMs), "kv615ctl archive import did not end within its limit");
        QCOMPARE(ExitOf(p), 5);
        QCOMPARE(server.Connections(), 1);
    }

    // The watch reads a logger, keeps and queues its download, and stops on SIGTERM with 0.
    void watch_keptQueuedThenStops()
    {
        const QString base = Fresh();
        TSilentServer server;
        QVERIFY(server.Listen());
        const QString link = base + QStringLiteral("/port1");
        const QString kept = base + QStringLiteral("/kept");
        QProcess watch;
        watch.setProcessEnvironment(CtlEnvironment(server.Uri(), link));
        watch.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), {"watch", "--dir", kept});
        QVERIFY(watch.waitForStarted(10000));
        SimProcess sim;
        QVERIFY2(sim.start({"--records", "30", "--link", link}, SimProcess::Log | SimProcess::State),
                 qPrintable(sim.errorString()));
        QByteArray out;
        while (!out.contains('\n') && watch.state() == QProcess::Running && watch.waitForReadyRead(CommandBoundMs))
            out += watch.readAllStandardOutput();
        QVERIFY2(out.contains("queued"), out.constData());
        QCOMPARE(QDir(kept).entryList({QStringLiteral("*.log")}, QDir::Files).size(), 1);
        ::kill(pid_t(watch.processId()), SIGTERM);
        QVERIFY2(watch.waitForFinished(SignalBoundMs), "the watch did not end within 2 s of SIGTERM");
        QCOMPARE(ExitOf(watch), 0);
    }

    // A signal while a command waits on the archive ends it within 2 s: 130 for SIGINT, 143 for
    // SIGTERM, 0 for the watch. The listener's connection says the command is waiting on it.
    void signalWhileWaiting_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        QTest::newRow("download, SIGINT") << "download" << int(SIGINT) << 130;
        QTest::newRow("download, SIGTERM") << "download" << int(SIGTERM) << 143;
        QTest::newRow("archive import, SIGINT") << "import" << int(SIGINT) << 130;
        QTest::newRow("archive import, SIGTERM") << "import" << int(SIGTERM) << 143;
        QTest::newRow("watch, SIGTERM") << "watch" << int(SIGTERM) << 0;
        QTest::newRow("watch, SIGINT") << "watch" << int(SIGINT) << 0;
    }
    void signalWhileWaiting()
    {
        QFETCH(QString, command);
        QFETCH(int, signal);
        QFETCH(int, status);
        const QString base = Fresh();
        TSilentServer server;
        QVERIFY(server.Listen());
        SimProcess sim;
        const QString link = base + QStringLiteral("/port1");
        QVERIFY2(sim.start({"--records", "30", "--link", link}, SimProcess::Log | SimProcess::State),
                 qPrintable(sim.errorString()));
        QStringList args;
        if (command == QLatin1String("download"))
            args = QStringList{"download", "--port", sim.portName(), "--out", base + QStringLiteral("/d.log")};
        else if (command == QLatin1String("import"))
            args = QStringList{"archive", "import", "--serial", "0615A001",
                               QStringLiteral(KV615_TEST_DATA "/history_fixture.log")};
        else
            args = QStringList{"watch", "--dir", base + QStringLiteral("/kept")};
        QProcess p;
        p.setProcessEnvironment(CtlEnvironment(server.Uri(), link));
        p.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), args);
        QVERIFY(p.waitForStarted(10000));
        QVERIFY2(server.WaitForConnection(CommandBoundMs), "the command never reached for the archive");
        QCOMPARE(p.state(), QProcess::Running);
        ::kill(pid_t(p.processId()), signal);
        QVERIFY2(p.waitForFinished(SignalBoundMs), "the command did not end within 2 s of the signal");
        QCOMPARE(ExitOf(p), status);
    }
};

QTEST_GUILESS_MAIN(TestArchiveStall)
#include "tst_archive_stall.moc"
