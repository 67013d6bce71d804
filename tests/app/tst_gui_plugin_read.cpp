// The window's download on plug-in against emulated loggers: an emulator started with --link at a
// KV615_PORTS path is a logger plugged in. With the option on, its data set reaches the tree, data/
// and the archive without a click; off, nothing is sent to it. A lost answer is tried once more
// from the handshake. A logger plugged in while the window works with another one waits for its
// turn; one pulled out mid-download leaves nothing and is read when it comes back. The option lives in sys.ini. The
// desktop notice goes to a notification service on a bus of the test's own, and without a service or a bus nothing is
// said.
#include "helper_appfolder.h"
#include "support/LinkRoundTrip.h"
#include "support/SimProcess.h"
#include "support/TreeDataSets.h"
#include "uDataChart.h"
#include "uDesktopNotice.h"
#include "uDownloadRecord.h"
#include "uLangIniObj.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uPlugInReader.h"
#include "uPubShareInfo.h"
#include "uSiteArchive.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// The archive's samples of a logger; -1 when the archive cannot be read or lacks it.
qint64 ArchivedSamples(const QString &archive, const QString &serial)
{
    if (!QFileInfo::exists(archive))
        return -1;
    TSiteArchive a;
    QList<TArchiveLogger> loggers;
    if (!a.OpenFile(archive) || !a.Loggers(loggers))
        return -1;
    for (const TArchiveLogger &l : loggers) {
        if (l.Serial == serial)
            return l.Samples;
    }
    return -1;
}

int Requests(const SimProcess &sim, const char *cmd = "cmd=")
{
    return int(sim.logLines().filter(QLatin1String(cmd)).size());
}

QStringList KeptFiles(const TestAppFolder &folder)
{
    return QDir(folder.path() + QStringLiteral("data")).entryList({QStringLiteral("*.log")}, QDir::Files);
}

// A notification service for the test's own bus: it records every Notify.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList Summaries, Bodies, Apps;

public slots:
    uint Notify(const QString &app, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        Apps << app;
        Summaries << summary;
        Bodies << body;
        return uint(Summaries.size());
    }
};

// Everything Qt says while a test step runs.
QStringList &Said()
{
    static QStringList said;
    return said;
}

void Listen(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        Said() << text;
}

} // namespace

class TestPlugInRead : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    int m_case = 0;
    QString m_archive;
    QStringList m_messages;
    QByteArray m_savedArchive;

    // A per-test archive and two port paths, listed in KV615_PORTS.
    QStringList Fresh()
    {
        const QString base = m_tmp.filePath(QString::number(++m_case));
        QDir().mkpath(base);
        m_archive = base + QStringLiteral("/archive.sqlite");
        qputenv("KV615_ARCHIVE", m_archive.toLocal8Bit());
        const QStringList ports{base + QStringLiteral("/port1"), base + QStringLiteral("/port2")};
        qputenv("KV615_PORTS", ports.join(QLatin1Char(':')).toLocal8Bit());
        m_messages.clear();
        return ports;
    }

    static bool PlugIn(SimProcess &sim, const QString &port, const QStringList &args)
    {
        return sim.start(args + QStringList{QStringLiteral("--link"), port}, SimProcess::Log);
    }

    static void SetSysIni(TestAppFolder &folder, bool plugIn, bool autoKeep)
    {
        folder.WriteSysIni(QStringLiteral("[sys]\nLangCode=1033\nInterFaceCode=2\nAutoKeepDownloads=%1\n"
                                          "DownloadOnPlugIn=%2\n")
                               .arg(autoKeep ? 1 : 0)
                               .arg(plugIn ? 1 : 0));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(SimProcess::program()), "kv615-sim is not built");
        QVERIFY(m_tmp.isValid());
        m_savedArchive = qgetenv("KV615_ARCHIVE");
        SetMessagePresenter([this](const QString &text, bool) {
            m_messages << text;
            return 1;
        });
    }

    void cleanupTestCase()
    {
        SetMessagePresenter({});
        qputenv("KV615_ARCHIVE", m_savedArchive);
        qunsetenv("KV615_PORTS");
    }

    // A logger plugged in: with the option on it is connected, downloaded, kept with its record,
    // archived and let go without a click (kept even with keeping off: nobody is there to save
    // it); the status bar names it. Off, the logger hears nothing, and still nothing once the
    // option is turned on: only a logger plugged in after that is read.
    void pluggedIn_readWithoutAClick_data()
    {
        QTest::addColumn<bool>("plugIn");
        QTest::addColumn<bool>("autoKeep");
        QTest::newRow("on") << true << true;
        QTest::newRow("on, keeping off") << true << false;
        QTest::newRow("off") << false << true;
    }
    void pluggedIn_readWithoutAClick()
    {
        QFETCH(bool, plugIn);
        QFETCH(bool, autoKeep);
        const QStringList ports = Fresh();
        TestAppFolder folder(1033);
        SetSysIni(folder, plugIn, autoKeep);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QStringList notices;
        frm.DesktopNotice = [&notices](const QString &summary, const QString &body) {
            notices << summary + QStringLiteral(": ") + body;
        };
        frm.show();
        QCOMPARE(frm.memPlugInRead->isChecked(), plugIn);
        QVERIFY(frm.PlugInReader);
        QCOMPARE(frm.PlugInReader->On(), plugIn);

        SimProcess sim;
        QVERIFY2(PlugIn(sim, ports[1], {"--serial", "0615C003", "--name", "DESK1", "--records", "35"}),
                 qPrintable(sim.errorString()));
        if (!plugIn) {
            QVERIFY(frm.PlugInReader->Waiting().isEmpty());
            QVERIFY(!frm.staPlugInHint->isVisible());
            // Turned on now, it reads a logger plugged in after that, one at a time in the order
            // they came: one it had noticed while off would be read first. The logger that was
            // there as it came on is left alone.
            frm.memPlugInRead->trigger();
            QVERIFY(frm.PlugInReader->On());
            SimProcess later;
            QVERIFY2(PlugIn(later, ports[0], {"--serial", "0615C004", "--name", "DESK2", "--records", "5"}),
                     qPrintable(later.errorString()));
            QTRY_COMPARE_WITH_TIMEOUT(DataSets(frm).size(), 1, 20000);
            QCOMPARE(int(DataSets(frm).first()->Record.Values.size()), 5);
            QTRY_VERIFY_WITH_TIMEOUT(frm.PlugInReader->Current().isEmpty() && !frm.Link->IsPortOpen(), 5000);
            QCOMPARE(Requests(sim), 0);
            QCOMPARE(KeptFiles(folder).size(), 1);
            QVERIFY(frm.PlugInReader->Waiting().isEmpty());
            QVERIFY2(frm.staPlugInHint->text().contains(QStringLiteral("DESK2 (0615C004), 5 samples")),
                     qPrintable(frm.staPlugInHint->text()));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(DataSets(frm).size(), 1, 20000);
        TDataSetNode *node = DataSets(frm).first();
        QCOMPARE(int(node->Record.Values.size()), 35);
        QCOMPARE(Requests(sim, "cmd=0x19"), 1);
        // Let go again: the window is free for the next logger or the user.
        QTRY_VERIFY_WITH_TIMEOUT(frm.actConn->isVisible() && !frm.Link->IsPortOpen(), 5000);
        QVERIFY(frm.PlugInReader->Current().isEmpty());
        QVERIFY(!frm.Link->DevConnected());
        // Kept with its record, whatever the keeping setting.
        QVERIFY(node->OnDisk());
        QCOMPARE(KeptFiles(folder).size(), 1);
        QVERIFY(QFileInfo::exists(node->FilePath));
        QVERIFY(QFileInfo::exists(DownloadRecordPath(node->FilePath)));
        QTRY_COMPARE_WITH_TIMEOUT(ArchivedSamples(m_archive, QStringLiteral("0615C003")), qint64(35), 10000);
        QVERIFY(frm.staPlugInHint->isVisible());
        QVERIFY2(frm.staPlugInHint->text().contains(QStringLiteral("DESK1 (0615C003), 35 samples")),
                 qPrintable(frm.staPlugInHint->text()));
        // The desktop is told only while the window is not the active one.
        QCOMPARE(notices.size(), frm.isActiveWindow() ? 0 : 1);
        if (!notices.isEmpty())
            QVERIFY2(notices.first().contains(QStringLiteral("DESK1 (0615C003): 35 samples")),
                     qPrintable(notices.first()));
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n')));
    }

    // After the handshake the link sends nothing twice: a read whose answer was lost starts once
    // more from the handshake, and a second loss ends it, said in the status line and in one
    // message. Nothing of a read that failed is shown or kept.
    void pluggedIn_lostAnswerTriedOnceMore_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("handshakes");
        QTest::addColumn<int>("informations");
        QTest::addColumn<int>("downloads");
        QTest::newRow("one silent download") << "0x19:silent:1" << true << 2 << 2 << 2;
        QTest::newRow("one silent information") << "0x11:silent:1" << true << 2 << 2 << 1;
        QTest::newRow("two silent downloads: not read") << "0x19:silent:2" << false << 2 << 2 << 2;
    }
    void pluggedIn_lostAnswerTriedOnceMore()
    {
        QFETCH(QString, fault);
        QFETCH(bool, read);
        QFETCH(int, handshakes);
        QFETCH(int, informations);
        QFETCH(int, downloads);
        const QStringList ports = Fresh();
        TestAppFolder folder(1033);
        SetSysIni(folder, true, true);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.DesktopNotice = [](const QString &, const QString &) {};
        frm.show();
        QList<bool> ended;
        connect(frm.PlugInReader, &TPlugInReader::readEnded, this,
                [&ended](const TPlugInRead &, bool ok) { ended << ok; });

        SimProcess sim;
        QVERIFY2(
            PlugIn(sim, ports[0], {"--serial", "0615A00B", "--name", "AGAIN", "--records", "30", "--fault", fault}),
            qPrintable(sim.errorString()));
        QVERIFY(QTest::qWaitFor([&] { return !ended.isEmpty(); }, 60000));
        QTRY_VERIFY_WITH_TIMEOUT(frm.PlugInReader->Current().isEmpty() && !frm.Link->IsPortOpen(), 10000);
        QCOMPARE(ended, QList<bool>{read});
        QCOMPARE(Requests(sim, "cmd=0x51"), handshakes);
        QCOMPARE(Requests(sim, "cmd=0x11"), informations);
        QCOMPARE(Requests(sim, "cmd=0x19"), downloads);
        QCOMPARE(DataSets(frm).size(), read ? 1 : 0);
        QCOMPARE(KeptFiles(folder).size(), read ? 1 : 0);
        const QString line = frm.staPlugInHint->text();
        if (read) {
            QCOMPARE(int(DataSets(frm).first()->Record.Values.size()), 30);
            QVERIFY2(line.contains(QStringLiteral("AGAIN (0615A00B), 30 samples")), qPrintable(line));
        } else {
            QVERIFY2(line.startsWith(QStringLiteral("Not read on plug-in: ") + ports[0]), qPrintable(line));
        }
        // Only the failure that ended the read is said.
        QCOMPARE(m_messages, read ? QStringList() : QStringList{LangIniObj->CmdFail});
    }

    // While the user has another logger connected, a logger plugged in waits; it is read once the
    // user disconnects. The logger plugged in before the window started is left to the user.
    void pluggedInWhileBusy_readWhenFree()
    {
        const QStringList ports = Fresh();
        TestAppFolder folder(1033);
        SetSysIni(folder, true, true);
        SimProcess first;
        QVERIFY2(PlugIn(first, ports[0], {"--serial", "0615D004", "--name", "BENCH", "--records", "20"}),
                 qPrintable(first.errorString()));
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.DesktopNotice = [](const QString &, const QString &) {};
        frm.show();
        // Not taken into the line as the window started (it would be read before the one plugged
        // in below, whose read comes after the user lets go of this one).
        QVERIFY(frm.PlugInReader->Waiting().isEmpty());
        QVERIFY(frm.PlugInReader->Current().isEmpty());

        frm.actConn->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(frm.actDisConn->isVisible() && frm.actDownLoad->isEnabled(), 6000);
        SimProcess second;
        QVERIFY2(PlugIn(second, ports[1], {"--serial", "0615E005", "--name", "RETURN", "--records", "25"}),
                 qPrintable(second.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(frm.PlugInReader->Waiting(), QStringList{ports[1]}, 5000);
        QVERIFY2(frm.staPlugInHint->text().contains(QStringLiteral("1 waiting")),
                 qPrintable(frm.staPlugInHint->text()));
        // The reader has looked at its line again by the time the logger answered the user's
        // request: it still waits, nothing was sent to it.
        QVERIFY(LinkRoundTrip(*frm.Link));
        QCOMPARE(frm.PlugInReader->Waiting(), QStringList{ports[1]});
        QVERIFY(frm.PlugInReader->Current().isEmpty());
        QCOMPARE(frm.Link->PortName, ports[0]);
        QCOMPARE(Requests(second), 0);

        frm.actDisConn->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(DataSets(frm).size(), 1, 20000);
        QCOMPARE(int(DataSets(frm).first()->Record.Values.size()), 25);
        QCOMPARE(Requests(first, "cmd=0x19"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ArchivedSamples(m_archive, QStringLiteral("0615E005")), qint64(25), 10000);
        QVERIFY(frm.PlugInReader->Waiting().isEmpty());
        QVERIFY2(!frm.staPlugInHint->text().contains(QStringLiteral("waiting")), qPrintable(frm.staPlugInHint->text()));
    }

    // Pulled out in the middle of its download: nothing of it is shown or kept; plugged in again,
    // it is read whole.
    void pulledOutMidDownload_nothingKeptReadWhenBack()
    {
        const QStringList ports = Fresh();
        TestAppFolder folder(1033);
        SetSysIni(folder, true, true);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.DesktopNotice = [](const QString &, const QString &) {};
        frm.show();
        SimProcess sim;
        QVERIFY2(PlugIn(sim, ports[0],
                        {"--serial", "0615F006", "--name", "TRUCK", "--records", "400", "--fault", "0x19:unplug=2000:1",
                         "--replug-after", "1500"}),
                 qPrintable(sim.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(DataSets(frm).size(), 1, 30000);
        QCOMPARE(int(DataSets(frm).first()->Record.Values.size()), 400);
        QCOMPARE(Requests(sim, "cmd=0x19"), 2);
        QCOMPARE(KeptFiles(folder).size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(ArchivedSamples(m_archive, QStringLiteral("0615F006")), qint64(400), 10000);
        QVERIFY2(frm.staPlugInHint->text().contains(QStringLiteral("TRUCK (0615F006), 400 samples")),
                 qPrintable(frm.staPlugInHint->text()));
    }

    // The option is the window's setting: written to sys.ini as the window closes, read at the
    // next start.
    void option_rememberedAcrossRestart()
    {
        Fresh();
        TestAppFolder folder(1033);
        for (const bool want : {true, false}) {
            {
                TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
                QCOMPARE(frm.memPlugInRead->isChecked(), !want);
                frm.memPlugInRead->trigger();
                QCOMPARE(frm.memPlugInRead->isChecked(), want);
                QCOMPARE(frm.PlugInReader->On(), want);
            }
            QVERIFY2(folder.SysIniText().contains(QStringLiteral("DownloadOnPlugIn=%1").arg(want ? 1 : 0)),
                     qPrintable(folder.SysIniText()));
            TMainFrm again(QStringLiteral("KV615ABC"), folder.path());
            QCOMPARE(again.memPlugInRead->isChecked(), want);
            QCOMPARE(again.PlugInReader->On(), want);
        }
    }

    // The desktop notice: a service on the bus gets it; a bus without the service, or no bus at
    // all, means nothing happens and nothing is printed.
    void desktopNotice_data()
    {
        QTest::addColumn<QString>("bus"); // service, no service, none
        QTest::newRow("service") << "service";
        QTest::newRow("no service") << "no service";
        QTest::newRow("no bus") << "none";
    }
    void desktopNotice()
    {
        QFETCH(QString, bus);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        QProcess daemon;
        QString address = QStringLiteral("unix:path=") + m_tmp.filePath(QStringLiteral("no-such-bus"));
        if (bus != QLatin1String("none")) {
            daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
            if (!daemon.waitForStarted(5000))
                QSKIP("dbus-daemon cannot be started here");
            QVERIFY(daemon.waitForReadyRead(5000));
            address = QString::fromUtf8(daemon.readLine()).trimmed();
            QVERIFY(!address.isEmpty());
        }
        FakeNotifications service;
        QDBusConnection serviceBus = QDBusConnection::connectToBus(address, QStringLiteral("svc-") + tag);
        if (bus == QLatin1String("service")) {
            QVERIFY(serviceBus.isConnected());
            QVERIFY(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                              QDBusConnection::ExportAllSlots));
            QVERIFY(serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        }
        Said().clear();
        const QtMessageHandler previous = qInstallMessageHandler(Listen);
        bool sent = false;
        {
            const QDBusConnection sender = QDBusConnection::connectToBus(address, QStringLiteral("snd-") + tag);
            TDesktopNotice notice(sender);
            sent = notice.Show(QStringLiteral("Logger read"), QStringLiteral("DESK1 (0615C003): 35 samples"));
            if (bus == QLatin1String("service")) {
                QTRY_COMPARE_WITH_TIMEOUT(service.Summaries.size(), 1, 5000);
            } else {
                // The bus answers in order: once it answered a call sent after the notice, what
                // it had to say about the notice has come (no answer at all without a bus).
                const QDBusMessage ping =
                    sender.call(QDBusMessage::createMethodCall(
                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
                                QDBus::Block, 5000);
                QCOMPARE(ping.type() == QDBusMessage::ReplyMessage, bus != QLatin1String("none"));
            }
        }
        qInstallMessageHandler(previous);
        QDBusConnection::disconnectFromBus(QStringLiteral("snd-") + tag);
        QDBusConnection::disconnectFromBus(QStringLiteral("svc-") + tag);
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(5000);
        }
        QVERIFY2(Said().isEmpty(), qPrintable(Said().join('\n')));
        QCOMPARE(sent, bus != QLatin1String("none"));
        if (bus == QLatin1String("service")) {
            QCOMPARE(service.Apps, QStringList{QStringLiteral("KV615 Analyzer")});
            QCOMPARE(service.Summaries, QStringList{QStringLiteral("Logger read")});
            QCOMPARE(service.Bodies, QStringList{QStringLiteral("DESK1 (0615C003): 35 samples")});
        } else {
            QVERIFY(service.Summaries.isEmpty());
        }
    }
};

QTEST_MAIN(TestPlugInRead)
#include "tst_gui_plugin_read.moc"
