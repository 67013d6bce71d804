// The link and scheduler class over a real pseudo-terminal with kv615-sim: the window's connect
// path (port list, presence rule, QSerialPort), downloads, wire faults and the logger vanishing.
#include "helper_linkrecords.h"
#include "support/RecordingLinkView.h"
#include "support/SimProcess.h"
#include "uKV615Link.h"
#include "uLangIniObj.h"
#include "uPubShareInfo.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

// Each test starts its own kv615-sim and points the link at its port through KV615_PORTS. init and
// cleanup build a fresh link, view and spy around every test, so no link state carries from one
// test to the next.
class TestLinkE2e : public QObject
{
    Q_OBJECT

private:
    // Holds the SystemIni folder that PubShareInfo is built on for the whole test case;
    // QTemporaryDir removes it when the test object is destroyed.
    QTemporaryDir m_dir;
    // Passed to the link as its view and attached in init; the tests read what the link showed
    // from its connected, suspended, messages, dataSets and events.
    RecordingLinkView m_view;
    std::unique_ptr<TKV615Link> m_link;
    // Spy on CommandFinished; waitFinished consumes its entries one at a time, so finishes of
    // other kinds stay queued for later waits.
    std::unique_ptr<QSignalSpy> m_finished;

    // Waits for the end of the next request of this kind; false on timeout or failure.
    bool waitFinished(int cmdType, bool ok = true, int timeoutMs = 20000)
    {
        // Stays empty if no matching finish arrives before the timeout; an empty optional compares
        // unequal to both true and false, so a timeout never passes.
        std::optional<bool> got;
        (void)QTest::qWaitFor(
            [&] {
                // Scans from the oldest entry, so of two finishes of one kind the earlier is
                // taken; argument 0 is the command kind, argument 1 its success.
                for (qsizetype i = 0; i < m_finished->size(); ++i) {
                    if (m_finished->at(i).at(0).toInt() == cmdType) {
                        got = m_finished->at(i).at(1).toBool();
                        // Removing the consumed entry makes a second wait for the same kind need a
                        // new finish.
                        m_finished->removeAt(i);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return got == ok;
    }

    bool connectTo(const SimProcess &sim)
    {
        // Set before actConnExecute so the connect path sees the simulator's port; cleanup unsets
        // it so no later test inherits it.
        qputenv("KV615_PORTS", sim.portName().toLocal8Bit());
        m_link->actConnExecute();
        // A connect counts as done only when ReadInfo finishes with success, after the handshake.
        return waitFinished(Kv615CmdType::ReadInfo);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The folder must exist before TPubShareInfo is built on this path.
        QDir(m_dir.path()).mkpath(QStringLiteral("SystemIni"));
        PubShareInfo = new TPubShareInfo(m_dir.path());
        // 1033 matches the language file loaded next and the removal text the tests compare with.
        PubShareInfo->LangCode = 1033;
        LangIniObj = new TLangIniObj(QStringLiteral(KV615_BIN_DIR "/SystemIni/lang/1033.ini"));
        // The silent-logger test compares the view's message against CmdFail, so that text must
        // have loaded.
        QVERIFY(!LangIniObj->CmdFail.isEmpty());
    }
    void cleanupTestCase()
    {
        // The globals are freed in reverse order of their creation in initTestCase.
        delete LangIniObj;
        LangIniObj = nullptr;
        delete PubShareInfo;
        PubShareInfo = nullptr;
    }
    void init()
    {
        // The view is reset before the new link attaches to it.
        m_view = RecordingLinkView();
        m_link = std::make_unique<TKV615Link>(&m_view, TLanguage{PubShareInfo->LangCode, LangIniObj});
        m_view.attach(m_link.get());
        // Created after the link exists because it watches the link's signal.
        m_finished = std::make_unique<QSignalSpy>(m_link.get(), &TKV615Link::CommandFinished);
    }
    void cleanup()
    {
        // The spy goes first so it never outlives the link it watches.
        m_finished.reset();
        m_link.reset();
        qunsetenv("KV615_PORTS");
    }

    void download_decodesEveryKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("records");
        // Three kinds times 1, 500 and 65535 records give nine rows.
        for (int kind : {0, 1, 2}) {
            for (int n : {1, 500, 65535})
                QTest::newRow(qPrintable(QStringLiteral("kind %1, %2 records").arg(kind).arg(n))) << kind << n;
        }
    }
    void download_decodesEveryKind()
    {
        QFETCH(int, kind);
        QFETCH(int, records);
        SimProcess sim;
        const QList<TLinkRecord> recs = MakeLinkRecords(records);
        const QString recordsFile = sim.tempPath(QStringLiteral("records.csv"));
        QVERIFY(WriteLinkRecordsFile(recordsFile, recs));
        QVERIFY2(sim.start({"--kind", QString::number(kind), "--name", "ROOM7", "--records-file", recordsFile}),
                 qPrintable(sim.errorString()));
        QVERIFY(connectTo(sim));
        QCOMPARE(m_link->PortName, sim.portName());
        QVERIFY(m_view.connected);
        QCOMPARE(m_link->LoggerKind(), kind);
        m_link->actDownLoadExecute();
        // The view is suspended while the download runs; it must be released again once the
        // download ends.
        QVERIFY(m_view.suspended);
        QVERIFY(waitFinished(Kv615CmdType::Download));
        QCOMPARE(m_view.dataSets.size(), 1);
        const TAnalyRec &d = m_view.dataSets.first();
        const QString diff = CompareSamples(d.Values, recs, kind);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        QCOMPARE(d.DeviceKind, kind);
        QCOMPARE(d.LoggerName, QStringLiteral("ROOM7"));
        // The notice counted every byte of the answer: header, records and checksum.
        QCOMPARE(m_link->RecvTotal, 8 + 12 * records + 2);
        QVERIFY(!m_view.suspended);
        QVERIFY(m_view.messages().isEmpty());
    }

    void silentLogger_twoHandshakesThenOneCmdFail()
    {
        SimProcess sim;
        // Request 0x51 is never answered; the test expects the handshake to fail after two
        // attempts with a single CmdFail message.
        QVERIFY2(sim.start({"--fault", "0x51:silent"}), qPrintable(sim.errorString()));
        qputenv("KV615_PORTS", sim.portName().toLocal8Bit());
        m_link->actConnExecute();
        QVERIFY(waitFinished(Kv615CmdType::Handshake, false));
        QCOMPARE(LoggedRequests(sim.logLines(), "0x51"), 2);
        QCOMPARE(m_view.messages(), QStringList{LangIniObj->CmdFail});
        // Nothing more is sent: two requests went out and none is awaited.
        QCOMPARE(m_link->RequestsSent(), quint64(2));
        QVERIFY(!m_link->AwaitingAnswer());
        // The simulator logged exactly those two requests and nothing after them.
        QCOMPARE(sim.logLines().size(), 2);
        QVERIFY(!m_link->DevConnected());
    }

    void splitAnswer_retriedAndSucceeds()
    {
        SimProcess sim;
        // The first answer to 0x51 arrives split, so the first attempt fails and the retry
        // succeeds: two requests, no message.
        QVERIFY2(sim.start({"--fault", "0x51:split=1000:1"}), qPrintable(sim.errorString()));
        QVERIFY(connectTo(sim));
        QCOMPARE(LoggedRequests(sim.logLines(), "0x51"), 2);
        QVERIFY(m_view.messages().isEmpty());
    }

    void goodHandshakeBadInformation_cmdFailAtOnce()
    {
        SimProcess sim;
        // The handshake succeeds but the 0x11 answer has a bad header: ReadInfo fails on its one
        // attempt while DevConnected stays true.
        QVERIFY2(sim.start({"--fault", "0x11:badheader"}), qPrintable(sim.errorString()));
        qputenv("KV615_PORTS", sim.portName().toLocal8Bit());
        m_link->actConnExecute();
        QVERIFY(waitFinished(Kv615CmdType::ReadInfo, false));
        QCOMPARE(LoggedRequests(sim.logLines(), "0x11"), 1);
        QVERIFY(m_link->DevConnected());
        QCOMPARE(m_view.updateActionsCalls, 0);
    }

    void unplugDuringDownload_closesThePortOnce()
    {
        SimProcess sim;
        // The unplug happens partway through the 5000-record answer to 0x19.
        QVERIFY2(sim.start({"--records", "5000", "--fault", "0x19:unplug=3000"}), qPrintable(sim.errorString()));
        QVERIFY(connectTo(sim));
        QSignalSpy lost(m_link.get(), &TKV615Link::DeviceLost);
        m_link->actDownLoadExecute();
        QVERIFY(lost.wait(10000));
        QVERIFY(!m_link->ComPort1.isOpen());
        QVERIFY(!m_link->DevConnected());
        QVERIFY(!m_link->ConnEnabled());
        QCOMPARE(m_view.messages(), QStringList{TKV615Link::RemovalText(1033)});
        QVERIFY(!m_view.suspended);
        QVERIFY(!m_view.hintShown);
        QVERIFY(m_view.dataSets.isEmpty());
        // The port is closed and nothing is awaited, so the answer's remains cannot come in; the
        // other of the port's error and the presence check finds the removal handled.
        QVERIFY(!m_link->AwaitingAnswer());
        QVERIFY(!m_link->DownloadRunning());
        // Calls the removal handler again, as the second detector would; the signal and message
        // counts below must stay at one.
        m_link->DeviceRemoved();
        QCOMPARE(lost.size(), 1);
        QCOMPARE(m_view.messages().size(), 1);
        QVERIFY(m_view.dataSets.isEmpty());
    }

    void loggerGoneWhileIdle_foundByThePresenceCheck()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QVERIFY(connectTo(sim));
        QSignalSpy lost(m_link.get(), &TKV615Link::DeviceLost);
        // With the link idle, only the presence check can notice the simulator is gone.
        sim.stop();
        QVERIFY(lost.wait(5000));
        QVERIFY(!m_link->ComPort1.isOpen());
        QCOMPARE(m_view.messages(), QStringList{TKV615Link::RemovalText(1033)});
        QVERIFY(m_view.events.contains(QStringLiteral("closed")));
    }

    void disconnect_acknowledgedClosesThePort()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QVERIFY(connectTo(sim));
        m_link->actDisConnExecute();
        // Only an acknowledged disconnect closes the port; 0x54 must be sent once.
        QVERIFY(waitFinished(Kv615CmdType::Disconnect));
        QVERIFY(!m_link->ComPort1.isOpen());
        QVERIFY(!m_view.connected);
        QCOMPARE(LoggedRequests(sim.logLines(), "0x54"), 1);
    }
};

QTEST_GUILESS_MAIN(TestLinkE2e)
#include "tst_link_e2e.moc"
