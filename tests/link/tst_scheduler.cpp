// The command scheduler against a fake port: answers are fed as received bytes and the response
// timer is fired by calling tmr1Timer, so no test waits for 800 ms of silence.
#include "support/FakePort.h"
#include "support/RecordingLinkView.h"
#include "support/TestFrame.h"
#include "uCP210xFunc.h"
#include "uKV615Link.h"
#include "uLangFormat.h"
#include "uLangIniObj.h"
#include "uLinkRules.h"
#include "uPubShareInfo.h"
#include "uSysFunc.h"

#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>

namespace {

QByteArray NameBytes(const QByteArray &name)
{
    QByteArray b = name.left(10);
    b.append(QByteArray(10 - b.size(), '\0'));
    return b;
}

QByteArray HandshakeAnswer(const QByteArray &name = "ROOM1")
{
    return TestFrame(0x51, NameBytes(name));
}

QByteArray InfoAnswer(int kind, const QByteArray &name = "ROOM1")
{
    QByteArray p = NameBytes(name);
    p.append(char(0));    // unused
    p.append(char(kind)); // DevType
    p.append(QByteArray::fromHex("0615A001"));
    p.append(QByteArray::fromHex("3C0000")); // 60 s
    p.append(QByteArray::fromHex("0300"));   // 3 records
    p.append(QByteArray::fromHex("FFFF"));   // capacity
    p.append(char(10));                      // flash time
    p.append(char(0));                       // loop recording
    p.append(char(0));                       // start mode
    p.append(QByteArray::fromHex("00000000"));
    p.append(char(60));
    p.append(char(-20));
    p.append(char(80));
    p.append(char(20));
    p.append(QByteArray::fromHex("1A030F0E0509"));
    return TestFrame(0x11, p);
}

QByteArray CurrentAnswer()
{
    return TestFrame(0x17, QByteArray::fromHex("EA00"
                                               "03"
                                               "F401"
                                               "00"
                                               "9427"
                                               "00"
                                               "FE"
                                               "00"
                                               "00"));
}

// A current-values answer whose user and factory offsets are these three bytes each (tenths).
QByteArray CurrentWithOffsets(const char *user, const char *factory)
{
    const QByteArray u = QByteArray::fromHex(user), f = QByteArray::fromHex(factory);
    return TestFrame(0x17, QByteArray::fromHex("EA00") + u.mid(0, 1) + QByteArray::fromHex("F401") + u.mid(1, 1) +
                               QByteArray::fromHex("9427") + u.mid(2, 1) + f);
}

QByteArray Ack(uint8_t cmd, uint8_t status = 0)
{
    return TestFrame(cmd, QByteArray(1, char(status)));
}

// Download answer: AB CD, two unexamined bytes, N, the records and the byte-sum checksum.
// The question before a factory reset: the language file's question and what a reset sets back.
QString RestoreQuestion()
{
    return LangIniObj->restoryfact + QLatin1Char('\n') + FactoryResetDetailText(PubShareInfo->LangCode);
}

QByteArray DownloadAnswer(const QList<QByteArray> &records)
{
    QByteArray body;
    for (const QByteArray &r : records)
        body.append(r);
    const uint32_t n = uint32_t(body.size() + 2);
    QByteArray a = QByteArray::fromHex("ABCD0019");
    for (int i = 0; i < 4; ++i)
        a.append(char((n >> (8 * i)) & 0xFF));
    a.append(body);
    uint32_t sum = 0;
    for (char c : a)
        sum += uint8_t(c);
    a.append(char(sum & 0xFF));
    a.append(char((sum >> 8) & 0xFF));
    return a;
}

// The command codes of the request frames written, in order.
QList<int> Commands(const QByteArray &written)
{
    QList<int> cmds;
    int i = 0;
    while (i + 3 < written.size()) {
        if (uint8_t(written[i]) != 0xAB || uint8_t(written[i + 1]) != 0xCD) {
            ++i;
            continue;
        }
        cmds << uint8_t(written[i + 3]);
        i += 3 + uint8_t(written[i + 2]);
    }
    return cmds;
}

int CountOf(const QList<int> &cmds, int cmd)
{
    return int(cmds.count(cmd));
}

struct Rig
{
    FakePort port;
    RecordingLinkView view;
    TKV615Link link{&view, TLanguage{1033, LangIniObj}}; // the language the tests run in
    bool present = true;
    qint64 now = 0; // the link's clock, in ms, moved by hand

    Rig()
    {
        link.Clock = [this] { return now; };
        view.attach(&link);
        link.SetTestPort(&port);
        link.PresenceTest = [this](const QString &) { return present; };
        link.PortName = QStringLiteral("/dev/ttyFAKE0");
    }

    // 800 ms without a byte: tmr1 fires, if it is running (an answer handled at its last byte
    // stopped it).
    void silence()
    {
        if (link.tmr1.isActive())
            link.tmr1Timer();
    }

    // The logger sends these bytes, then nothing. An answer handled at its last byte is not
    // followed by a tick: the timer then runs for the next request, whose answer is still to come.
    void answer(const QByteArray &bytes)
    {
        const quint64 before = link.AnswersJudged();
        link.ComPort1RxChar(bytes);
        if (link.AnswersJudged() == before)
            silence();
    }

    // Open, handshake and information: the state after a good connect.
    void connect(int kind = 2)
    {
        QVERIFY(link.OpenPort());
        answer(HandshakeAnswer());
        answer(InfoAnswer(kind));
        QVERIFY(link.DevConnected());
        QVERIFY(view.connected);
        port.clearLog();
        view.events.clear();
    }

    QList<int> sent() const { return Commands(port.written); }
};

} // namespace

class TestScheduler : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Rig> r;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("SystemIni"));
        PubShareInfo = new TPubShareInfo(m_dir.path());
        PubShareInfo->LangCode = 1033;
        LangIniObj = new TLangIniObj(QStringLiteral(KV615_SOURCE_DIR "/resources/SystemIni/lang/1033.ini"));
        QVERIFY(!LangIniObj->CmdFail.isEmpty());
    }
    void cleanupTestCase()
    {
        delete LangIniObj;
        LangIniObj = nullptr;
        delete PubShareInfo;
        PubShareInfo = nullptr;
    }
    // Every test runs with complete answers handled at their last byte and with the silence rule
    // alone: the retry and timing rules must not notice the difference.
    void initTestCase_data()
    {
        QTest::addColumn<bool>("earlyAnswer");
        QTest::newRow("early answers") << true;
        QTest::newRow("silence only") << false;
    }
    void init()
    {
        r = std::make_unique<Rig>();
        QFETCH_GLOBAL(bool, earlyAnswer);
        r->link.SetEarlyAnswer(earlyAnswer);
        qunsetenv("KV615_PORTS");
    }
    void cleanup() { r.reset(); }

    void burstsOfOneAnswer_areCollectedUntilTheTimerFires()
    {
        QVERIFY(r->link.OpenPort());
        QCOMPARE(r->sent(), QList<int>{0x51});
        const QByteArray hs = HandshakeAnswer();
        r->link.ComPort1RxChar(hs.left(3));
        QVERIFY(r->link.tmr1.isActive());
        r->link.ComPort1RxChar(hs.mid(3, 5));
        QVERIFY(r->link.tmr1.isActive());
        QCOMPARE(r->link.AnswersJudged(), quint64(0));
        r->link.ComPort1RxChar(hs.mid(8));
        if (r->link.EarlyAnswer()) {
            // Its last byte completed it: handled at once, the information request is out.
            QCOMPARE(r->link.AnswersJudged(), quint64(1));
        } else {
            QVERIFY(r->link.tmr1.isActive());
            QCOMPARE(r->link.RecvBuf, hs);
            r->silence();
        }
        QVERIFY(r->link.DevConnected());
        QCOMPARE(r->sent(), (QList<int>{0x51, 0x11}));
        QVERIFY(r->link.RecvBuf.isEmpty());
    }

    void silentLogger_handshakeTwiceThenOneCmdFail()
    {
        QVERIFY(r->link.OpenPort());
        r->silence();
        QCOMPARE(r->sent(), (QList<int>{0x51, 0x51}));
        QVERIFY(r->view.messages().isEmpty());
        r->silence();
        QCOMPARE(r->sent(), (QList<int>{0x51, 0x51}));
        QCOMPARE(r->view.messages(), QStringList{LangIniObj->CmdFail});
        QCOMPARE(r->link.RetryCount, 0);
        QVERIFY(!r->link.tmr1.isActive());
        QVERIFY(!r->link.DevConnected());
        QVERIFY(r->link.IsPortOpen()); // open, not connected
    }

    void goodHandshakeBadInfo_failsAtOnceWithoutResend()
    {
        QVERIFY(r->link.OpenPort());
        r->answer(HandshakeAnswer());
        QByteArray info = InfoAnswer(2);
        info[20] = char(info[20] ^ 0x01); // one bit: the CRC no longer matches
        r->answer(info);
        QCOMPARE(r->sent(), (QList<int>{0x51, 0x11}));
        QCOMPARE(r->view.messages(), QStringList{LangIniObj->CmdFail});
        QVERIFY(r->link.DevConnected());
        QCOMPARE(r->view.updateActionsCalls, 0); // the actions still show the disconnected set
        QVERIFY(!r->view.busy);
    }

    void answerSplitByPause_firstPartRejectedAndRetried()
    {
        QVERIFY(r->link.OpenPort());
        const QByteArray hs = HandshakeAnswer();
        r->answer(hs.left(7));
        QCOMPARE(r->sent(), (QList<int>{0x51, 0x51}));
        QVERIFY(r->view.messages().isEmpty());
        QVERIFY(r->link.RecvBuf.isEmpty()); // the resend starts a fresh answer
        r->answer(hs);
        QVERIFY(r->link.DevConnected());
        QCOMPARE(r->sent(), (QList<int>{0x51, 0x51, 0x11}));
    }

    void resendAfterPartialAnswer_skipsTheLeftoverTail_data()
    {
        QTest::addColumn<bool>("firstPartial");
        QTest::addColumn<bool>("connected");
        QTest::newRow("tail of the split answer, then the new answer") << true << true;
        QTest::newRow("stray bytes after silence are not skipped") << false << false;
    }
    void resendAfterPartialAnswer_skipsTheLeftoverTail()
    {
        QFETCH(bool, firstPartial);
        QFETCH(bool, connected);
        QVERIFY(r->link.OpenPort());
        const QByteArray hs = HandshakeAnswer();
        r->answer(firstPartial ? hs.left(7) : QByteArray());
        QCOMPARE(r->sent(), (QList<int>{0x51, 0x51}));
        // The logger finishes its first answer after the resend went out, then answers again.
        r->answer(hs.mid(7) + hs);
        QCOMPARE(r->link.DevConnected(), connected);
        QCOMPARE(r->view.messages(), connected ? QStringList{} : QStringList{LangIniObj->CmdFail});
    }

    // Sends the request of this command code on a connected link (the setup dialog open).
    void sendRequest(int cmd)
    {
        switch (cmd) {
        case 0x11:
            QVERIFY(r->link.DoReadInfo());
            break;
        case 0x12:
            QVERIFY(r->link.DoSyncTime());
            break;
        case 0x17:
            QVERIFY(r->link.DoReadCurrent());
            break;
        case 0x18:
            r->link.actDeleteExecute();
            break;
        case 0x19:
            r->link.actDownLoadExecute();
            break;
        case 0x20:
            r->link.actRestoryFactExecute();
            break;
        case 0x10:
            r->view.PressSetupWrite();
            break;
        case 0x54:
            r->link.actDisConnExecute();
            break;
        case 0x16:
            QVERIFY(r->link.DoWriteUserOffset(1.2, -0.5, 0));
            break;
        case 0x22:
            QVERIFY(r->link.DoWriteFactoryOffset(1.2, -0.5, 0));
            break;
        }
        QCOMPARE(r->sent(), QList<int>{cmd});
    }

    void completeAnswer_handledAtItsLastByte_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray rec = QByteArray::fromHex("1A030F0E050902FFF4019427");
        QTest::newRow("information") << 0x11 << InfoAnswer(1);
        QTest::newRow("current values") << 0x17 << CurrentAnswer();
        QTest::newRow("clock") << 0x12 << Ack(0x12);
        QTest::newRow("write setup") << 0x10 << Ack(0x10);
        QTest::newRow("user offsets") << 0x16 << Ack(0x16);
        QTest::newRow("factory offsets") << 0x22 << Ack(0x22);
        QTest::newRow("delete") << 0x18 << Ack(0x18);
        QTest::newRow("restore factory") << 0x20 << Ack(0x20);
        QTest::newRow("disconnect") << 0x54 << Ack(0x54);
        QTest::newRow("download of two records") << 0x19 << DownloadAnswer({rec, rec});
        QTest::newRow("download of an empty logger") << 0x19 << DownloadAnswer({});
    }
    void completeAnswer_handledAtItsLastByte()
    {
        QFETCH(int, cmd);
        QFETCH(QByteArray, answer);
        r->link.SetFactoryMode(true); // a restore keeps the port, so nothing more is sent
        r->connect();
        r->link.SetSetupSession(true);
        QSignalSpy finished(&r->link, &TKV615Link::CommandFinished);
        sendRequest(cmd);
        const quint64 before = r->link.AnswersJudged();
        r->link.ComPort1RxChar(answer.left(answer.size() - 1));
        QCOMPARE(r->link.AnswersJudged(), before); // one byte short: still collecting
        QVERIFY(r->link.tmr1.isActive());
        r->link.ComPort1RxChar(answer.right(1));
        // An offset write's acknowledgement sends the read-back at once; its answer ends the write.
        const bool readBack = cmd == 0x16 || cmd == 0x22;
        if (r->link.EarlyAnswer()) {
            QCOMPARE(r->link.AnswersJudged(), before + 1);
            QCOMPARE(r->link.tmr1.isActive(), readBack);
            QCOMPARE(r->link.tmrAnswerDeadline.isActive(), readBack);
        } else {
            QCOMPARE(r->link.AnswersJudged(), before);
            QVERIFY(r->link.tmr1.isActive());
            r->silence();
        }
        if (readBack) {
            QCOMPARE(finished.size(), 0);
            QCOMPARE(r->sent(), (QList<int>{cmd, 0x17}));
            r->answer(CurrentAnswer());
            QCOMPARE(r->sent(), (QList<int>{cmd, 0x17})); // nothing resent
        } else {
            QCOMPARE(r->sent(), QList<int>{cmd}); // nothing resent
        }
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(1).toBool(), true);
        QVERIFY(r->view.messages().filter(LangIniObj->CmdFail).isEmpty());
        if (cmd == 0x19)
            QCOMPARE(r->view.dataSets.size(), answer.size() > 10 ? 1 : 0);
    }

    void damagedAnswerOfCompleteLength_waitsForTheSilence_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("good"); // how the answer is judged at the silence, as always
        QByteArray info = InfoAnswer(2);
        info[20] = char(info[20] ^ 0x01);
        QTest::newRow("information, one bit off") << 0x11 << info << false;
        QByteArray infoLen = InfoAnswer(2);
        infoLen[2] = char(infoLen[2] + 1); // LEN says one more byte; the CRC still matches the 46
        infoLen = infoLen.left(44);
        AppendFrameCrc(infoLen);
        QTest::newRow("information whose LEN says more") << 0x11 << infoLen << true;
        QByteArray current = CurrentAnswer();
        current[current.size() - 1] = char(current[current.size() - 1] ^ 0x40);
        QTest::newRow("current values, bad CRC") << 0x17 << current << false;
        QTest::newRow("acknowledgement refused") << 0x18 << Ack(0x18, 0x01) << false;
        QByteArray ackCrc = Ack(0x18);
        ackCrc[6] = char(ackCrc[6] ^ 0x01);
        QTest::newRow("acknowledgement with a bad CRC") << 0x18 << ackCrc << true;
        const QByteArray rec = QByteArray::fromHex("1A030F0E050902FFF4019427");
        QByteArray download = DownloadAnswer({rec});
        download[10] = char(download[10] + 1);
        QTest::newRow("download, byte sum off") << 0x19 << download << false;
        // The empty answer is good whatever its checksum; one byte more is no empty answer.
        QTest::newRow("empty download, one byte more") << 0x19 << DownloadAnswer({}) + QByteArray(1, '\0') << false;
    }
    void damagedAnswerOfCompleteLength_waitsForTheSilence()
    {
        QFETCH(int, cmd);
        QFETCH(QByteArray, answer);
        QFETCH(bool, good);
        r->connect();
        r->link.SetSetupSession(true);
        r->link.RetryCount = 0; // so that a bad answer is resent once
        sendRequest(cmd);
        const quint64 before = r->link.AnswersJudged();
        r->link.ComPort1RxChar(answer);
        QCOMPARE(r->link.AnswersJudged(), before);
        QVERIFY(r->link.tmr1.isActive());
        r->silence();
        QCOMPARE(r->link.AnswersJudged(), before + 1);
        QCOMPARE(CountOf(r->sent(), cmd), good ? 1 : 2);
        QVERIFY(r->view.messages().filter(LangIniObj->CmdFail).isEmpty());
    }

    void deadline_judgesAnAnswerThatNeverPauses_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<int>("deadlineMs");
        // The longest answer at 115200 baud, a tenth more, and 2 s.
        QTest::newRow("information: a frame of 258 bytes") << 0x11 << 23 + 2 + 2000;
        QTest::newRow("download: 786,430 bytes") << 0x19 << 68267 + 6826 + 2000;
    }
    void deadline_judgesAnAnswerThatNeverPauses()
    {
        QFETCH(int, cmd);
        QFETCH(int, deadlineMs);
        r->connect();
        r->link.RetryCount = 0;
        sendRequest(cmd);
        QVERIFY(r->link.tmrAnswerDeadline.isActive());
        QCOMPARE(r->link.tmrAnswerDeadline.interval(), deadlineMs);
        // A byte now and then (no header): tmr1 never fires.
        for (int i = 0; i < 20; ++i)
            r->link.ComPort1RxChar(QByteArray(1, char(0x55)));
        QVERIFY(r->link.tmr1.isActive());
        QVERIFY(r->link.AwaitingAnswer());
        // A timer that fires early only waits for the rest.
        r->now += deadlineMs - 1;
        r->link.tmrAnswerDeadlineTimer();
        QVERIFY(r->link.AwaitingAnswer());
        QCOMPARE(r->link.tmrAnswerDeadline.interval(), 1);
        r->now += 1;
        r->link.tmrAnswerDeadlineTimer();
        // Judged as it stands: a bad answer, resent under the retry rule.
        QCOMPARE(CountOf(r->sent(), cmd), 2);
        QVERIFY(r->link.RecvBuf.isEmpty());
        r->link.ComPort1RxChar(QByteArray(5, char(0x55)));
        r->now += deadlineMs;
        r->link.tmrAnswerDeadlineTimer();
        QCOMPARE(CountOf(r->sent(), cmd), 2);
        QCOMPARE(r->view.messages().filter(LangIniObj->CmdFail).size(), 1);
        QVERIFY(!r->link.AwaitingAnswer());
        QVERIFY(!r->link.tmrAnswerDeadline.isActive());
        // A deadline tick after the answer was judged does nothing.
        r->link.tmrAnswerDeadlineTimer();
        QCOMPARE(r->view.messages().filter(LangIniObj->CmdFail).size(), 1);
    }

    // Once the header is in, the deadline is three times the announced answer's wire time plus
    // 2 s, counted from the request: an answer that keeps dribbling still ends, when its length
    // says it should.
    void deadline_followsTheAnnouncedLength_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("judgedAfterMs");
        // 786,430 bytes: 3 x 68,266.5 ms, rounded up, and 2 s.
        QTest::newRow("download announcing a full logger")
            << 0x19 << QByteArray::fromHex("ABCD0019F6FF0B00") << 204800 + 2000;
        QTest::newRow("download announcing 10 records (130 bytes)")
            << 0x19 << QByteArray::fromHex("ABCD00197A000000") << 34 + 2000;
        QTest::newRow("download announcing more than a logger holds: the longest answer")
            << 0x19 << QByteArray::fromHex("ABCD0019F0FFFFFF") << 204800 + 2000;
        QTest::newRow("download without a header: the longest answer, a tenth more")
            << 0x19 << QByteArray() << 68267 + 6826 + 2000;
        QTest::newRow("download whose header is not AB CD")
            << 0x19 << QByteArray::fromHex("BACD00197A000000") << 68267 + 6826 + 2000;
        QTest::newRow("information frame of 46 bytes") << 0x11 << QByteArray::fromHex("ABCD2B") << 12 + 2000;
    }
    void deadline_followsTheAnnouncedLength()
    {
        QFETCH(int, cmd);
        QFETCH(QByteArray, head);
        QFETCH(int, judgedAfterMs);
        r->connect();
        r->now = 5000;
        sendRequest(cmd);
        const qint64 sentAt = r->now;
        const quint64 before = r->link.AnswersJudged();
        if (!head.isEmpty())
            r->link.ComPort1RxChar(head);
        // One filler byte every 100 ms, with the deadline timer fired by hand after each.
        constexpr int StepMs = 100;
        while (r->link.AnswersJudged() == before && r->now - sentAt < 300000) {
            r->now += StepMs;
            r->link.ComPort1RxChar(QByteArray(1, char(0x5A)));
            QCOMPARE(r->link.AnswersJudged(), before); // bytes alone never end it
            r->link.tmrAnswerDeadlineTimer();
        }
        QCOMPARE(r->link.AnswersJudged(), before + 1);
        QCOMPARE(r->link.AnswerDeadlineAt(), sentAt + judgedAfterMs);
        QVERIFY2(r->now - sentAt >= judgedAfterMs && r->now - sentAt < judgedAfterMs + StepMs,
                 qPrintable(QString::number(r->now - sentAt)));
        QVERIFY(!r->link.AwaitingAnswer());
    }

    // A logger whose firmware pauses between pages sends a full download at a fraction of the line
    // rate. The deadline of the longest answer (77 s) cut such a download at 40 %; the announced
    // length's deadline (207 s) lets it through, and still ends one that is slower still.
    void deadline_slowFullDownload_data()
    {
        QTest::addColumn<int>("percentOfLineRate");
        QTest::addColumn<bool>("kept");
        QTest::newRow("line rate") << 100 << true;
        QTest::newRow("60 %") << 60 << true;
        QTest::newRow("40 %") << 40 << true;
        QTest::newRow("25 %: past three times the wire time") << 25 << false;
    }
    void deadline_slowFullDownload()
    {
        QFETCH(int, percentOfLineRate);
        QFETCH(bool, kept);
        r->connect();
        const QByteArray rec = QByteArray::fromHex("1A030F0E050902FFF4019427");
        const QByteArray a = DownloadAnswer(QList<QByteArray>(Kv615Answer::MaxRecords, rec));
        QCOMPARE(a.size(), Kv615Answer::LongestDownload);
        r->link.actDownLoadExecute();
        const qint64 sentAt = r->now;
        constexpr qsizetype Chunk = 4096;
        for (qsizetype at = 0; at < a.size() && r->link.AwaitingAnswer(); at += Chunk) {
            const qsizetype end = std::min(a.size(), at + Chunk);
            // The clock when the last byte of this chunk is in, at this share of 115200 baud.
            r->now = sentAt + end * 10 * 1000 * 100 / (115200 * percentOfLineRate);
            r->link.tmrAnswerDeadlineTimer();
            if (!r->link.AwaitingAnswer())
                break;
            r->link.ComPort1RxChar(a.mid(at, end - at));
        }
        if (r->link.AwaitingAnswer())
            r->silence();
        QCOMPARE(CountOf(r->sent(), 0x19), 1);
        if (kept) {
            QCOMPARE(r->view.dataSets.size(), 1);
            QCOMPARE(r->view.dataSets.first().Values.size(), Kv615Answer::MaxRecords);
            QVERIFY(r->view.messages().isEmpty());
            if (percentOfLineRate <= 60) // the deadline of the longest answer would have cut it
                QVERIFY(r->now - sentAt > Kv615Answer::DeadlineMs(Kv615CmdType::Download));
        } else {
            QVERIFY(r->view.dataSets.isEmpty());
            QCOMPARE(r->view.messages(), QStringList{LangIniObj->CmdFail});
            // Judged at the first tick past the deadline, before the last byte came.
            QVERIFY(r->now - sentAt >= Kv615Answer::AnnouncedDeadlineMs(Kv615Answer::LongestDownload));
            QVERIFY(r->link.RecvTotal < a.size());
        }
    }

    void moreBytesThanTheLongestAnswer_badAtOnce_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<qsizetype>("longest");
        QTest::newRow("handshake") << 0x51 << qsizetype(258);
        QTest::newRow("information") << 0x11 << qsizetype(258);
        QTest::newRow("acknowledgement") << 0x18 << qsizetype(258);
        QTest::newRow("download") << 0x19 << qsizetype(8 + 12 * 65535 + 2);
    }
    void moreBytesThanTheLongestAnswer_badAtOnce()
    {
        QFETCH(int, cmd);
        QFETCH(qsizetype, longest);
        if (cmd == 0x51) {
            QVERIFY(r->link.OpenPort());
        } else {
            r->connect();
            r->link.RetryCount = 0;
            sendRequest(cmd);
        }
        // A flood in 4 KiB bursts.
        const QByteArray burst(4096, char(0xAB));
        const quint64 before = r->link.AnswersJudged();
        qsizetype fed = 0;
        while (r->link.AnswersJudged() == before && fed <= longest) {
            r->link.ComPort1RxChar(burst);
            fed += burst.size();
        }
        QCOMPARE(r->link.AnswersJudged(), before + 1);
        QVERIFY(fed > longest);
        QVERIFY(fed - burst.size() <= longest); // at the first burst beyond it, not later
        QCOMPARE(CountOf(r->sent(), cmd), 2);   // resent as any bad answer
        // The flood goes on after the final failure: it is dropped, never collected without bound.
        for (qsizetype more = 0; more < 3 * longest; more += burst.size())
            r->link.ComPort1RxChar(burst);
        QCOMPARE(r->view.messages().filter(LangIniObj->CmdFail).size(), 1);
        QVERIFY(r->link.RecvBuf.size() <= 2 * longest);
        QCOMPARE(CountOf(r->sent(), cmd), 2);
    }

    void staleBytesBeforeAFrameHead_onlyAWholeCheckedFrameCounts_data()
    {
        QTest::addColumn<QByteArray>("leftover");
        QTest::addColumn<QByteArray>("then");
        QTest::addColumn<bool>("ok");
        // The tail of an earlier answer ends in AB CD 04 18 00 and two bytes that are no CRC.
        QByteArray stray = QByteArray::fromHex("11223344ABCD04180000");
        stray.append(char(0x00));
        QTest::newRow("stray AB CD with a bad CRC is no acknowledgement") << stray << QByteArray() << false;
        QTest::newRow("the real acknowledgement after the tail counts")
            << QByteArray::fromHex("112233") << Ack(0x18) << true;
        QTest::newRow("a frame followed by more bytes does not")
            << QByteArray::fromHex("112233") << Ack(0x18) + QByteArray::fromHex("00") << false;
    }
    void staleBytesBeforeAFrameHead_onlyAWholeCheckedFrameCounts()
    {
        QFETCH(QByteArray, leftover);
        QFETCH(QByteArray, then);
        QFETCH(bool, ok);
        r->connect();
        r->link.RetryCount = 0;
        QSignalSpy finished(&r->link, &TKV615Link::CommandFinished);
        QVERIFY(r->link.DoDeleteRecords());
        r->answer(QByteArray::fromHex("ABCD04")); // a partial answer: resent
        QCOMPARE(CountOf(r->sent(), 0x18), 2);
        r->answer(leftover + then);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(1).toBool(), ok);
    }

    void badAnswer_resentOnceOrReportedAtOnce_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<bool>("resent");
        QTest::newRow("information is resent") << 0x11 << true;
        QTest::newRow("clock is resent") << 0x12 << true;
        QTest::newRow("current values are resent") << 0x17 << true;
        QTest::newRow("delete is resent") << 0x18 << true;
        QTest::newRow("download is resent") << 0x19 << true;
        QTest::newRow("restore factory is resent") << 0x20 << true;
        QTest::newRow("write setup presses write again") << 0x10 << true;
        QTest::newRow("disconnect is resent") << 0x54 << true;
        QTest::newRow("user offsets are never resent") << 0x16 << false;
        QTest::newRow("factory offsets are never resent") << 0x22 << false;
    }
    void badAnswer_resentOnceOrReportedAtOnce()
    {
        QFETCH(int, cmd);
        QFETCH(bool, resent);
        r->connect();
        r->link.SetSetupSession(true);
        // A reported failure resets the count: the next request may go out twice.
        r->link.RetryCount = 0;
        switch (cmd) {
        case 0x11:
            QVERIFY(r->link.DoReadInfo());
            break;
        case 0x12:
            QVERIFY(r->link.DoSyncTime());
            break;
        case 0x17:
            QVERIFY(r->link.DoReadCurrent());
            break;
        case 0x18:
            r->link.actDeleteExecute();
            break;
        case 0x19:
            r->link.actDownLoadExecute();
            break;
        case 0x20:
            r->link.actRestoryFactExecute();
            break;
        case 0x10:
            r->view.PressSetupWrite();
            break;
        case 0x54:
            r->link.actDisConnExecute();
            break;
        case 0x16:
            QVERIFY(r->link.DoWriteUserOffset(1.2, -0.5, 0));
            break;
        case 0x22:
            QVERIFY(r->link.DoWriteFactoryOffset(1.2, -0.5, 0));
            break;
        }
        QCOMPARE(r->sent(), QList<int>{cmd});
        r->silence(); // silence
        QCOMPARE(CountOf(r->sent(), cmd), resent ? 2 : 1);
        if (resent) {
            QVERIFY(r->view.messages().filter(LangIniObj->CmdFail).isEmpty());
            r->silence();
            QCOMPARE(CountOf(r->sent(), cmd), 2);
        }
        QCOMPARE(r->view.messages().filter(LangIniObj->CmdFail).size(), 1);
        QVERIFY(!r->link.tmr1.isActive());
        if (cmd == 0x19) {
            QVERIFY(r->view.events.contains(QStringLiteral("progress:%1:-1").arg(LangIniObj->CmdRestart)));
            QVERIFY(!r->view.suspended);
            QVERIFY(!r->view.hintShown);
        }
        if (resent)
            QCOMPARE(r->link.RetryCount, 0);
    }

    void afterConnect_firstBadAnswerIsReportedWithoutResend()
    {
        // Handshake and information already count two requests.
        r->connect();
        QVERIFY(r->link.DoReadCurrent());
        r->silence();
        QCOMPARE(r->sent(), QList<int>{0x17});
        QCOMPARE(r->view.messages(), QStringList{LangIniObj->CmdFail});
        // The report reset the count, so the next request may be resent once.
        QVERIFY(r->link.DoReadCurrent());
        r->silence();
        QCOMPARE(r->sent(), (QList<int>{0x17, 0x17, 0x17}));
    }

    void offsetWrite_badAckReportsCmdFailAndKeepsTheCount()
    {
        r->connect();
        QVERIFY(r->link.DoWriteUserOffset(1, 1, 1));
        r->answer(Ack(0x16, 0x01));
        QCOMPARE(r->view.messages(), QStringList{LangIniObj->CmdFail});
        QCOMPARE(r->sent(), QList<int>{0x16});
        QVERIFY(r->link.ReplyDone());
        QCOMPARE(r->link.RetryCount, 3); // no reset here: the next request is reported at once too
    }

    void emptyDownload_showsAnalysisZeroAndAddsNoDataSet_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // N = 2 and nothing else; a real logger may send any two bytes as its checksum.
        QTest::newRow("byte sum right") << QByteArray::fromHex("ABCD0000020000007A01");
        QTest::newRow("checksum 00 00") << QByteArray::fromHex("ABCD0000020000000000");
        QTest::newRow("checksum FF FF") << QByteArray::fromHex("ABCD000002000000FFFF");
    }
    void emptyDownload_showsAnalysisZeroAndAddsNoDataSet()
    {
        QFETCH(QByteArray, answer);
        r->connect();
        LangIniObj->Analysis = QStringLiteral("Records: %s");
        r->link.actDownLoadExecute();
        QVERIFY(r->view.suspended);
        QVERIFY(r->view.busy);
        QVERIFY(r->view.events.contains(QStringLiteral("progress:%1:-1").arg(LangIniObj->DownLoadStartHint)));
        r->answer(answer);
        QCOMPARE(CountOf(r->sent(), 0x19), 1); // good at once, not resent
        // Not the "please wait" text with a 0 in it: the logger simply holds nothing.
        QCOMPARE(r->view.messages(), QStringList{NoRecordsText(PubShareInfo ? PubShareInfo->LangCode : 2052)});
        QVERIFY(r->view.dataSets.isEmpty());
        QVERIFY(!r->view.suspended);
        QVERIFY(!r->view.hintShown);
        QVERIFY(!r->view.busy);
        LangIniObj->Analysis = QStringLiteral("Current Analysis data,please wait...");
    }

    void download_countsBytesDecodesWithTheLoggersKindAndHandsOver()
    {
        r->connect(1); // a humidity logger: the link's kind follows its information
        r->link.actDownLoadExecute();
        QCOMPARE(r->link.LoggerKind(), 1);
        const QByteArray rec = QByteArray::fromHex("1A030F0E0509"
                                                   "02FF"
                                                   "F401"
                                                   "9427");
        const QByteArray a = DownloadAnswer({rec, rec});
        r->link.ComPort1RxChar(a.left(10));
        r->link.ComPort1RxChar(a.mid(10));
        QCOMPARE(r->link.RecvTotal, int(a.size()));
        // The count, and under it how far the answer has come of the length its header announces
        // (2 records; the information said 3).
        const qint64 expected = a.size();
        QVERIFY(expected != ExpectedDownloadBytes(r->link.ComCmd.Info.LogCount));
        // The last byte count notice (a complete answer may be handled at once, and the analysis
        // notice shown after it).
        QString lastProgress;
        for (const QString &e : std::as_const(r->view.events))
            if (e.startsWith(QLatin1String("progress:")) && e.contains(QLatin1Char('\n')))
                lastProgress = e;
        QCOMPARE(lastProgress, QStringLiteral("progress:%1\n%2:%3")
                                   .arg(FormatLangText(LangIniObj->DownLoadCount, {int(a.size())}))
                                   .arg(DownloadProgressLine(a.size(), expected, PubShareInfo->LangCode))
                                   .arg(DownloadPercent(a.size(), expected)));
        r->silence();
        QCOMPARE(r->view.dataSets.size(), 1);
        // Decoded under the view's busy cursor, which is gone before the data set is handed over.
        const qsizetype handed = r->view.events.indexOf(QStringLiteral("dataset:2"));
        QVERIFY(handed > 1);
        QCOMPARE(r->view.events.mid(handed - 2, 2), (QStringList{QStringLiteral("busy"), QStringLiteral("cursor")}));
        QVERIFY(!r->view.busy);
        const TAnalyRec &d = r->view.dataSets.first();
        QCOMPARE(d.Values.size(), 2);
        QCOMPARE(d.DeviceKind, 1);
        QCOMPARE(d.LoggerName, QStringLiteral("ROOM1"));
        QCOMPARE(d.Values[0].TempC, -25.4);
        QCOMPARE(d.Values[0].Humidity, 50.0);
        QVERIFY(!r->view.suspended);
        QVERIFY(r->view.messages().isEmpty());
    }

    // The share shown is of the answer the logger sends now: its header announces the length.
    // Before the header is in, a Delete since the connect means there is nothing to expect.
    void download_progressFollowsTheCountTheLoggerHoldsNow_data()
    {
        QTest::addColumn<bool>("deleteFirst");
        QTest::addColumn<int>("records"); // in the answer; the information said 3
        QTest::newRow("after a Delete, two logged since") << true << 2;
        QTest::newRow("logged more since the connect") << false << 5;
        QTest::newRow("no Delete, as many as announced") << false << 3;
    }
    void download_progressFollowsTheCountTheLoggerHoldsNow()
    {
        QFETCH(bool, deleteFirst);
        QFETCH(int, records);
        r->connect();
        QCOMPARE(r->link.ComCmd.Info.LogCount, 3);
        if (deleteFirst) {
            r->link.actDeleteExecute();
            r->answer(Ack(0x18));
            QCOMPARE(CountOf(r->sent(), 0x18), 1);
        }
        r->view.events.clear();
        r->link.actDownLoadExecute();
        const QByteArray rec = QByteArray::fromHex("1A030F0E050902FFF4019427");
        const QByteArray a = DownloadAnswer(QList<QByteArray>(records, rec));
        // Part of the header: only the count read at the connect (none after a Delete) is known.
        r->link.ComPort1RxChar(a.left(5));
        const QString count5 = FormatLangText(LangIniObj->DownLoadCount, {5});
        if (deleteFirst)
            QCOMPARE(r->view.events.last(), QStringLiteral("hint:") + count5);
        else
            QCOMPARE(r->view.events.last(),
                     QStringLiteral("progress:%1\n%2:%3")
                         .arg(count5, DownloadProgressLine(5, ExpectedDownloadBytes(3), PubShareInfo->LangCode))
                         .arg(DownloadPercent(5, ExpectedDownloadBytes(3))));
        // The header is in: the share is of the announced length.
        r->link.ComPort1RxChar(a.mid(5, 15));
        QCOMPARE(r->view.events.last(), QStringLiteral("progress:%1\n%2:%3")
                                            .arg(FormatLangText(LangIniObj->DownLoadCount, {20}),
                                                 DownloadProgressLine(20, a.size(), PubShareInfo->LangCode))
                                            .arg(DownloadPercent(20, a.size())));
        QCOMPARE(r->link.ExpectedDownloadAnswer(), a.size());
        r->answer(a.mid(20));
        QCOMPARE(r->view.dataSets.size(), 1);
        QCOMPARE(r->view.dataSets.first().Values.size(), records);
    }

    void showResultFalse_suppressesSuccessButNotCmdFail_data()
    {
        QTest::addColumn<bool>("good");
        QTest::addColumn<bool>("showResult");
        QTest::addColumn<int>("messages");
        QTest::newRow("success shown") << true << true << 1;
        QTest::newRow("success hidden") << true << false << 0;
        QTest::newRow("failure shown") << false << true << 1;
        QTest::newRow("failure shown while results hidden") << false << false << 1;
    }
    void showResultFalse_suppressesSuccessButNotCmdFail()
    {
        QFETCH(bool, good);
        QFETCH(bool, showResult);
        QFETCH(int, messages);
        r->connect();
        r->link.SetShowResult(showResult);
        QVERIFY(r->link.DoWriteUserOffset(0, 0, 0));
        r->answer(Ack(0x16, good ? 0x00 : 0x01));
        if (good)
            r->answer(CurrentAnswer()); // the read-back: user offsets 0.3, 0, 0
        QCOMPARE(r->view.messages().size(), messages);
        if (messages)
            QCOMPARE(r->view.messages().first(),
                     good ? LangIniObj->offSetOk +
                                "\nThe logger now holds: temperature 0.3 °C, humidity 0.0 %RH, pressure 0.0 hPa"
                          : LangIniObj->CmdFail);
    }

    // An offset write is recorded with what the logger reports when it is read back after the
    // acknowledgement: the wire cuts 1.25 to 1.2, and a blank channel is what the logger kept.
    // Without that answer the change is still recorded, with "after" null, and the link's copy
    // is no longer trusted for the next write's "before".
    void offsetWrite_recordedAsReadBack_data()
    {
        QTest::addColumn<bool>("factory");
        QTest::addColumn<bool>("readFirst"); // the offsets were read before the write
        QTest::addColumn<QList<double>>("typed");
        QTest::addColumn<QString>("end"); // the read-back's answer, or how it fails
        QTest::addColumn<QString>("details");
        QTest::addColumn<QList<double>>("readBack"); // empty: not read back
        QTest::addColumn<QString>("message");
        const QString held = LangIniObj->offSetOk + "\nThe logger now holds: ";
        const QString notRead = QStringLiteral("The logger acknowledged the offsets, but they could not be read back: "
                                               "what it holds is not confirmed.");
        QTest::newRow("two decimals are cut by the wire")
            << false << true << QList<double>{1.25, -0.05, 2.35} << "0C0017"
            << R"({"before": {"t": 0.3, "rh": 0, "p": 0}, "after": {"t": 1.2, "rh": 0, "p": 2.3},
                   "sent": {"t": 1.2, "rh": 0, "p": 2.3}})"
            << QList<double>{1.2, 0, 2.3} << held + "temperature 1.2 °C, humidity 0.0 %RH, pressure 2.3 hPa";
        QTest::newRow("a blank temperature is what the logger kept; the limits")
            << false << true << QList<double>{10.0, 6.0, -6.0} << "030AC4"
            << R"({"before": {"t": 0.3, "rh": 0, "p": 0}, "after": {"t": 0.3, "rh": 1, "p": -6},
                   "sent": {"t": null, "rh": 6, "p": -6}})"
            << QList<double>{0.3, 1.0, -6.0} << held + "temperature 0.3 °C, humidity 1.0 %RH, pressure -6.0 hPa";
        QTest::newRow("factory offsets, nothing read before")
            << true << false << QList<double>{0.05, -1.0, 10.0} << "00F605"
            << R"({"before": null, "after": {"t": 0, "rh": -1, "p": 0.5}, "sent": {"t": 0, "rh": -1, "p": null}})"
            << QList<double>{0, -1.0, 0.5} << held + "temperature 0.0 °C, humidity -1.0 %RH, pressure 0.5 hPa";
        QTest::newRow("no read-back answer")
            << false << true << QList<double>{1.25, 10.0, 0} << "silence"
            << R"({"before": {"t": 0.3, "rh": 0, "p": 0}, "after": null, "sent": {"t": 1.2, "rh": null, "p": 0}})"
            << QList<double>{} << notRead;
        QTest::newRow("the port fails during the read-back")
            << true << true << QList<double>{1.0, 1.0, 1.0} << "port error"
            << R"({"before": {"t": -0.2, "rh": 0, "p": 0}, "after": null, "sent": {"t": 1, "rh": 1, "p": 1}})"
            << QList<double>{} << notRead;
        QTest::newRow("another request takes the line")
            << false << false << QList<double>{-2.5, 0, 0} << "information"
            << R"({"before": null, "after": null, "sent": {"t": -2.5, "rh": 0, "p": 0}})" << QList<double>{} << notRead;
    }
    void offsetWrite_recordedAsReadBack()
    {
        QFETCH(bool, factory);
        QFETCH(bool, readFirst);
        QFETCH(QList<double>, typed);
        QFETCH(QString, end);
        QFETCH(QString, details);
        QFETCH(QList<double>, readBack);
        QFETCH(QString, message);
        r->connect();
        QList<TLoggerChange> announced, acknowledged;
        r->link.ChangeAboutToBeSent = [&](const TLoggerChange &c) {
            announced << c;
            return true;
        };
        r->link.ChangeAcknowledged = [&](const TLoggerChange &c) {
            acknowledged << c;
            return true;
        };
        QSignalSpy finished(&r->link, &TKV615Link::CommandFinished);
        if (readFirst) {
            QVERIFY(r->link.DoReadCurrent());
            r->answer(CurrentAnswer()); // user 0.3, 0, 0; factory -0.2, 0, 0
        }
        const int cmdType = factory ? Kv615CmdType::WriteFactoryOffset : Kv615CmdType::WriteUserOffset;
        const uint8_t cmd = factory ? 0x22 : 0x16;
        QVERIFY(factory ? r->link.DoWriteFactoryOffset(typed[0], typed[1], typed[2])
                        : r->link.DoWriteUserOffset(typed[0], typed[1], typed[2]));
        QCOMPARE(announced.size(), 1);
        QVERIFY(announced.first().Details.value("after").isNull()); // nothing read yet
        r->answer(Ack(cmd));
        QCOMPARE(r->sent().last(), 0x17);
        QVERIFY(acknowledged.isEmpty()); // not before the read-back ended
        QCOMPARE(finished.size(), readFirst ? 1 : 0);
        r->view.events.clear();
        if (end == QLatin1String("silence")) {
            r->silence();
        } else if (end == QLatin1String("port error")) {
            r->link.ComPort1Exception(QStringLiteral("I/O error"));
        } else if (end == QLatin1String("information")) {
            QVERIFY(r->link.DoReadInfo());
        } else {
            const QByteArray bytes = end.toLatin1();
            r->answer(factory ? CurrentWithOffsets("000000", bytes) : CurrentWithOffsets(bytes, "000000"));
        }
        QCOMPARE(acknowledged.size(), 1);
        QCOMPARE(acknowledged.first().CmdType, cmdType);
        QCOMPARE(acknowledged.first().Details, QJsonDocument::fromJson(details.toUtf8()).object());
        QCOMPARE(finished.size(), (readFirst ? 1 : 0) + 1);
        QCOMPARE(finished.last().at(0).toInt(), cmdType);
        QCOMPARE(finished.last().at(1).toBool(), true); // the logger took it
        const std::optional<std::array<double, 3>> got = r->link.OffsetsReadBack();
        QCOMPARE(got.has_value(), !readBack.isEmpty());
        if (got)
            QCOMPARE((QList<double>{(*got)[0], (*got)[1], (*got)[2]}), readBack);
        QCOMPARE(r->view.messages(), QStringList{message});
        QVERIFY(r->view.messages().filter(LangIniObj->CmdFail).isEmpty());

        // The next write's "before" is the read-back, or unknown: never what was typed.
        if (end == QLatin1String("information"))
            r->answer(InfoAnswer(2));
        if (end == QLatin1String("port error"))
            return;
        QVERIFY(factory ? r->link.DoWriteFactoryOffset(0, 0, 0) : r->link.DoWriteUserOffset(0, 0, 0));
        QCOMPARE(announced.size(), 2);
        const QJsonValue before = announced.last().Details.value("before");
        if (readBack.isEmpty()) {
            QVERIFY(before.isNull());
        } else {
            QCOMPARE(before, acknowledged.first().Details.value("after"));
        }
    }

    void restoreFactory_outsideFactoryMode_closesAndConnectsAgain()
    {
        QTemporaryFile emulated;
        QVERIFY(emulated.open());
        qputenv("KV615_PORTS", emulated.fileName().toLocal8Bit());
        r->connect();
        r->link.SetSetupSession(true);
        r->link.actRestoryFactExecute();
        QVERIFY(r->view.events.contains(QStringLiteral("msg:") + RestoreQuestion()));
        QCOMPARE(r->sent(), QList<int>{0x20});
        r->answer(Ack(0x20));
        QVERIFY(r->view.messages().contains(LangIniObj->CmdOk));
        QVERIFY(r->view.events.contains(QStringLiteral("actions:0:1")));
        QVERIFY(r->view.events.contains(QStringLiteral("closed")));
        QVERIFY(!r->link.SetupSession());
        // The connect action found the one logger port and opened it with a handshake.
        QCOMPARE(r->link.PortName, emulated.fileName());
        QCOMPARE(r->sent(), (QList<int>{0x20, 0x51}));
        QVERIFY(r->link.IsPortOpen());
        QVERIFY(!r->link.DevConnected());
    }

    void restoreFactory_inFactoryMode_keepsThePortAndDialog()
    {
        r->link.SetFactoryMode(true);
        r->connect();
        r->link.SetSetupSession(true);
        r->link.actRestoryFactExecute();
        r->answer(Ack(0x20));
        QVERIFY(!r->link.DevConnected());
        QVERIFY(r->link.IsPortOpen());
        QVERIFY(r->link.SetupSession());
        QVERIFY(!r->view.events.contains(QStringLiteral("closed")));
        QCOMPARE(r->sent(), QList<int>{0x20});
    }

    void restoreFactory_cancelledQuestionSendsNothing()
    {
        r->connect();
        r->view.messageAnswer = 2;
        r->link.actRestoryFactExecute();
        QVERIFY(r->sent().isEmpty());
        QVERIFY(!r->view.busy);
    }

    void productionChain_runsEveryStepWithoutSuccessMessages()
    {
        r->connect();
        r->link.SetSetupSession(true);
        QVERIFY(r->view.PressFactoryReset());
        QVERIFY(!r->link.ShowResult());
        QVERIFY(r->link.tmr2.isActive());
        r->link.tmr2Timer();
        QCOMPARE(r->sent(), QList<int>{0x20});
        r->link.tmr3Timer(); // no acknowledgement yet: waits
        QCOMPARE(r->sent(), QList<int>{0x20});
        r->answer(Ack(0x20));
        // The chain keeps the link for its next steps.
        QVERIFY(r->link.DevConnected());
        QVERIFY(r->link.IsPortOpen());
        QVERIFY(r->link.SetupSession());
        r->link.tmr3Timer();
        r->answer(Ack(0x18));
        r->link.tmr4Timer();
        r->answer(InfoAnswer(2, "OLDNAME"));
        r->link.tmr5Timer();
        QCOMPARE(r->view.userName, QStringLiteral("R7052"));
        r->answer(Ack(0x10));
        r->link.tmr6Timer();
        r->answer(Ack(0x12));
        r->link.tmr7Timer();
        QCOMPARE(r->sent(), (QList<int>{0x20, 0x18, 0x11, 0x10, 0x12, 0x11}));
        QStringList questionsAndMessages = r->view.messages();
        QCOMPARE(questionsAndMessages, (QStringList{RestoreQuestion(), LangIniObj->CmdOk}));
        QVERIFY(r->link.ShowResult());
        QVERIFY(!r->link.ChainRunning());
        for (QTimer *t : {&r->link.tmr2, &r->link.tmr3, &r->link.tmr4, &r->link.tmr5, &r->link.tmr6, &r->link.tmr7})
            QVERIFY(!t->isActive());
        QCOMPARE(r->link.ComCmd.Info.UserName, QStringLiteral("R7052"));
    }

    void productionChain_endsOnCmdFail()
    {
        r->connect();
        r->link.SetSetupSession(true);
        QVERIFY(r->view.PressFactoryReset());
        r->link.tmr2Timer();
        r->answer(Ack(0x20));
        r->link.tmr3Timer();
        QVERIFY(r->link.tmr4.isActive());
        r->answer(Ack(0x18, 0x01)); // refused delete: reported at once
        QCOMPARE(r->view.messages().last(), LangIniObj->CmdFail);
        QVERIFY(!r->link.ChainRunning());
        QVERIFY(r->link.ShowResult());
        QVERIFY(!r->view.busy);
        for (QTimer *t : {&r->link.tmr2, &r->link.tmr3, &r->link.tmr4, &r->link.tmr5, &r->link.tmr6, &r->link.tmr7})
            QVERIFY(!t->isActive());
    }

    void productionChain_endsWhenTheRestoreQuestionIsCancelled()
    {
        r->connect();
        r->link.SetSetupSession(true);
        QVERIFY(r->view.PressFactoryReset());
        r->view.messageAnswer = 2;
        r->link.tmr2Timer();
        QVERIFY(r->sent().isEmpty());
        QVERIFY(!r->link.ChainRunning());
        QVERIFY(r->link.ShowResult());
        QVERIFY(!r->link.tmr3.isActive());
        QVERIFY(!r->view.busy);
    }

    // The dialog that started the chain goes before the settings step, while another one holds
    // the setup session: the chain ends with its dialog and never runs the step that reads it.
    void productionChain_endsWithTheDialogThatStartedIt()
    {
        r->connect();
        r->link.SetSetupSession(true);
        QVERIFY(r->view.PressFactoryReset());
        r->link.tmr2Timer();
        r->answer(Ack(0x20));
        r->link.tmr3Timer();
        r->answer(Ack(0x18));
        r->link.tmr4Timer();
        r->answer(InfoAnswer(2, "OLDNAME"));
        r->view.setupDialog.reset();
        QVERIFY(r->link.SetupSession());
        QVERIFY(!r->link.ChainRunning());
        QVERIFY(r->link.ShowResult());
        QVERIFY(!r->view.busy);
        for (QTimer *t : {&r->link.tmr2, &r->link.tmr3, &r->link.tmr4, &r->link.tmr5, &r->link.tmr6, &r->link.tmr7})
            QVERIFY(!t->isActive());
        r->link.tmr5Timer();
        r->link.tmr6Timer();
        QCOMPARE(r->sent(), (QList<int>{0x20, 0x18, 0x11}));
        QCOMPARE(r->view.userName, QStringLiteral("OLDNAME"));
    }

    void portException_dropsTheRequestAndResetsTheCount()
    {
        r->connect();
        r->link.actDownLoadExecute();
        QSignalSpy abandoned(&r->link, &TKV615Link::RequestAbandoned);
        r->link.ComPort1Exception(QStringLiteral("Input/output error"));
        QCOMPARE(r->link.RetryCount, 0);
        QVERIFY(!r->link.tmr1.isActive());
        QVERIFY(!r->view.busy);
        QVERIFY(r->view.messages().isEmpty());
        QVERIFY(!r->view.suspended);
        QCOMPARE(abandoned.size(), 1);
        QCOMPARE(abandoned.first().at(1).toString(), QStringLiteral("Input/output error"));
        // The next request starts cleanly: a bad answer is resent once.
        QVERIFY(r->link.DoReadCurrent());
        r->silence();
        QCOMPARE(CountOf(r->sent(), 0x17), 2);
    }

    void removalWhileConnected_messageOnceAndConnectDisabled()
    {
        r->connect();
        QVERIFY(r->link.DoReadCurrent());
        QSignalSpy lost(&r->link, &TKV615Link::DeviceLost);
        r->link.DeviceRemoved();
        r->link.DeviceRemoved();
        QCOMPARE(r->view.messages(), QStringList{TKV615Link::RemovalText(1033)});
        // A notice: nothing is left that a Cancel could keep.
        QVERIFY(!r->view.events.contains(QStringLiteral("question")));
        QVERIFY(!r->link.DevConnected());
        QVERIFY(!r->link.ConnEnabled());
        QCOMPARE(r->view.events.filter(QStringLiteral("actions:")).last(), QStringLiteral("actions:0:0"));
        QVERIFY(!r->link.tmr1.isActive());
        QVERIFY(!r->link.IsPortOpen());
        QVERIFY(!r->view.busy);
        QCOMPARE(lost.size(), 1);
    }

    void removalWhileNotConnected_showsNothing()
    {
        QVERIFY(r->link.OpenPort());
        r->link.DeviceRemoved();
        QVERIFY(r->view.messages().isEmpty());
        QVERIFY(r->link.ConnEnabled());
        QVERIFY(!r->link.IsPortOpen());
    }

    void removalDuringDownload_unlocksTheWindow()
    {
        r->connect();
        r->link.actDownLoadExecute();
        r->link.ComPort1RxChar(QByteArray::fromHex("ABCD0019"));
        r->link.DeviceRemoved();
        QVERIFY(!r->view.suspended);
        QVERIFY(!r->view.hintShown);
        QVERIFY(!r->link.DownloadRunning());
        QVERIFY(r->view.dataSets.isEmpty());
    }

    void presenceCheck_removesAPortThatVanished()
    {
        r->connect();
        QVERIFY(r->link.tmrPresence.isActive());
        r->present = false;
        QTRY_VERIFY_WITH_TIMEOUT(!r->link.IsPortOpen(), 3000);
        QCOMPARE(r->view.messages(), QStringList{TKV615Link::RemovalText(1033)});
    }

    void portGone_hotPlugMessageAndNothingWritten_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("message");
        QTest::newRow("open") << "open" << true;
        QTest::newRow("read information") << "info" << true;
        QTest::newRow("download") << "download" << true;
        QTest::newRow("delete action") << "delete" << true;
        QTest::newRow("delete sender is silent") << "deleteSender" << false;
        QTest::newRow("disconnect action") << "disconnect" << true;
        QTest::newRow("factory offsets") << "factoryOffsets" << true;
    }
    void portGone_hotPlugMessageAndNothingWritten()
    {
        QFETCH(QString, action);
        QFETCH(bool, message);
        if (action != QLatin1String("open"))
            r->connect();
        r->present = false;
        if (action == QLatin1String("open")) {
            QVERIFY(!r->link.OpenPort());
            QVERIFY(!r->link.IsPortOpen());
        } else if (action == QLatin1String("info")) {
            QVERIFY(!r->link.DoReadInfo());
        } else if (action == QLatin1String("download")) {
            r->link.actDownLoadExecute();
            QVERIFY(!r->view.suspended);
        } else if (action == QLatin1String("delete")) {
            r->link.actDeleteExecute();
        } else if (action == QLatin1String("deleteSender")) {
            QVERIFY(!r->link.DoDeleteRecords());
        } else if (action == QLatin1String("disconnect")) {
            r->link.actDisConnExecute();
        } else if (action == QLatin1String("factoryOffsets")) {
            QVERIFY(!r->link.DoWriteFactoryOffset(0, 0, 0));
        }
        QVERIFY(r->port.written.isEmpty());
        QCOMPARE(r->view.messages(), message ? QStringList{TKV615Link::HotPlugText(1033)} : QStringList{});
    }

    // Each Do* sender by name, as the precondition table below calls it; true when it sent.
    bool CallSender(const QString &sender)
    {
        TKV615Link &l = r->link;
        if (sender == QLatin1String("info"))
            return l.DoReadInfo();
        if (sender == QLatin1String("clock"))
            return l.DoSyncTime();
        if (sender == QLatin1String("settings"))
            return r->view.PressSetupWrite();
        if (sender == QLatin1String("current"))
            return l.DoReadCurrent();
        if (sender == QLatin1String("userOffsets"))
            return l.DoWriteUserOffset(0, 0, 0);
        if (sender == QLatin1String("factoryOffsets"))
            return l.DoWriteFactoryOffset(0, 0, 0);
        if (sender == QLatin1String("delete"))
            return l.DoDeleteRecords();
        if (sender == QLatin1String("download"))
            return l.DoDownload();
        if (sender == QLatin1String("restore"))
            return l.DoRestoreFactory();
        if (sender == QLatin1String("disconnect"))
            return l.DoDisconnect();
        if (sender == QLatin1String("chain"))
            return r->view.PressFactoryReset();
        qFatal("unknown sender");
    }

    // One check before every send. Rows: the sender; whether a gone port is said with the hot-plug
    // message; whether it needs the handshake; whether an unanswered clock request holds it back.
    void sendPrecondition_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("saysPortGone");
        QTest::addColumn<bool>("needsConnected");
        QTest::addColumn<bool>("waitsForClock");
        QTest::newRow("information") << "info" << true << true << false;
        QTest::newRow("clock") << "clock" << true << true << false;
        QTest::newRow("settings") << "settings" << true << true << false;
        QTest::newRow("current readings") << "current" << true << true << false;
        QTest::newRow("user offsets") << "userOffsets" << true << true << false;
        QTest::newRow("factory offsets") << "factoryOffsets" << true << true << true;
        // Its action (or the production chain) has checked the port and said it already.
        QTest::newRow("delete is silent") << "delete" << false << true << false;
        QTest::newRow("download") << "download" << true << true << false;
        QTest::newRow("restore") << "restore" << true << true << true;
        // The way out of a logger that may be gone; it needs no handshake either.
        QTest::newRow("disconnect is silent") << "disconnect" << false << false << true;
        QTest::newRow("production chain") << "chain" << true << true << true;
    }
    void sendPrecondition()
    {
        QFETCH(QString, sender);
        QFETCH(bool, saysPortGone);
        QFETCH(bool, needsConnected);
        QFETCH(bool, waitsForClock);
        const QStringList hotPlug{TKV615Link::HotPlugText(1033)};
        r->link.SetSetupSession(true);

        // Not connected (open, no handshake answer): refused without a word where it is needed.
        QVERIFY(r->link.OpenPort());
        r->link.ClearReplyWait();
        r->port.clearLog();
        r->view.events.clear();
        if (needsConnected) {
            QVERIFY(!CallSender(sender));
            QVERIFY(r->port.written.isEmpty());
            QVERIFY(r->view.messages().isEmpty());
        }

        // Connected, the port gone: refused, said or silent by the row.
        r->link.SetConnected(true);
        r->present = false;
        QVERIFY(!CallSender(sender));
        QVERIFY(r->port.written.isEmpty());
        QCOMPARE(r->view.messages(), saysPortGone ? hotPlug : QStringList());
        r->present = true;
        r->view.events.clear();

        // An unanswered clock request holds back the senders that wait for it, silently.
        QVERIFY(r->link.DoSyncTime());
        r->port.clearLog();
        QCOMPARE(CallSender(sender), !waitsForClock);
        QCOMPARE(r->port.written.isEmpty(), waitsForClock);
        QVERIFY(r->view.messages().filter(hotPlug.first()).isEmpty());
    }

    // Until an information answer says otherwise the logger counts as kind 2 (all three channels);
    // a bad information answer changes nothing.
    void loggerKind_isTwoUntilTheInformationSaysOtherwise()
    {
        QCOMPARE(r->link.LoggerKind(), 2);
        QVERIFY(r->link.OpenPort());
        r->answer(HandshakeAnswer());
        r->answer(QByteArray::fromHex("ABCD0311")); // cut short: reported as failed
        QCOMPARE(r->view.messages(), QStringList{LangIniObj->CmdFail});
        QCOMPARE(r->link.LoggerKind(), 2);
        QVERIFY(r->link.DoReadInfo());
        r->answer(InfoAnswer(0));
        QCOMPARE(r->link.LoggerKind(), 0);
    }

    void notConnected_sendersDoNothingSilently()
    {
        QVERIFY(r->link.OpenPort()); // open, but no handshake answer
        r->port.clearLog();
        QVERIFY(!r->link.DoReadCurrent());
        QVERIFY(!r->link.DoWriteUserOffset(0, 0, 0));
        QVERIFY(!r->link.DoWriteFactoryOffset(0, 0, 0));
        QVERIFY(!r->view.PressFactoryReset());
        QVERIFY(r->port.written.isEmpty());
        QVERIFY(r->view.messages().isEmpty());
    }

    void clockUnanswered_blocksFactoryOffsetsUntilTheTick()
    {
        r->connect();
        r->link.SetSetupSession(true);
        QVERIFY(r->link.DoSyncTime());
        QVERIFY(!r->link.ReplyDone());
        QVERIFY(!r->link.DoWriteFactoryOffset(0, 0, 0));
        r->answer(Ack(0x12));
        QCOMPARE(r->view.messages(), QStringList{LangIniObj->SynChroTime});
        QVERIFY(r->link.DoWriteFactoryOffset(0, 0, 0));
        QCOMPARE(r->sent(), (QList<int>{0x12, 0x22}));
    }

    void answersFillTheOpenDialogAndCalibrationWindow()
    {
        r->connect();
        r->link.SetSetupSession(true);
        QVERIFY(r->link.DoReadInfo());
        r->answer(InfoAnswer(0, "LAB"));
        QCOMPARE(r->view.setupFills, 1);
        QCOMPARE(r->view.userName, QStringLiteral("LAB"));
        QCOMPARE(r->link.LoggerKind(), 0);
        QVERIFY(r->link.DoReadCurrent());
        r->answer(CurrentAnswer());
        QCOMPARE(r->view.currentFills, 1);
        QCOMPARE(r->view.calibrationFills, 1);
        QCOMPARE(r->link.ComCmd.Info.CurT, 23.400000000000002);
        QCOMPARE(r->link.ComCmd.Info.FactTOffset, -0.2);
    }

    void disconnect_ackClosesThePort()
    {
        r->connect();
        r->link.actDisConnExecute();
        r->answer(Ack(0x54));
        QVERIFY(!r->link.DevConnected());
        QVERIFY(!r->link.IsPortOpen());
        QCOMPARE(r->view.events.filter(QStringLiteral("actions:")).last(), QStringLiteral("actions:0:1"));
    }

    void connectAction_choosesByNumberOfPorts_data()
    {
        QTest::addColumn<int>("ports");
        QTest::addColumn<QString>("choice"); // "cancel", "none" (OK without selection) or "first"
        QTest::addColumn<QString>("outcome");
        QTest::newRow("no port: devNotExist") << 0 << ""
                                              << "devNotExist";
        QTest::newRow("one port opens at once") << 1 << ""
                                                << "opened";
        QTest::newRow("two ports, cancel") << 2 << "cancel"
                                           << "nothing";
        QTest::newRow("two ports, OK without selection") << 2 << "none"
                                                         << "hotplug";
        QTest::newRow("two ports, second chosen") << 2 << "second"
                                                  << "opened";
    }
    void connectAction_choosesByNumberOfPorts()
    {
        QFETCH(int, ports);
        QFETCH(QString, choice);
        QFETCH(QString, outcome);
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < ports; ++i) {
            paths << dir.filePath(QStringLiteral("tty%1").arg(i));
            QFile f(paths.last());
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        qputenv("KV615_PORTS", paths.join(Kv615PortsSeparator()).toLocal8Bit());
        r->link.PresenceTest = [](const QString &name) { return PortPresent(name); };
        if (choice == QLatin1String("none"))
            r->view.portChoice = QString();
        else if (choice == QLatin1String("second"))
            r->view.portChoice = paths.value(1);
        r->link.actConnExecute();
        if (ports >= 2)
            QCOMPARE(r->view.portDialogNames, paths);
        else
            QVERIFY(!r->view.events.contains(QStringLiteral("select-port")));
        if (outcome == QLatin1String("devNotExist")) {
            QCOMPARE(r->view.messages(), QStringList{LangIniObj->devNotExist});
        } else if (outcome == QLatin1String("opened")) {
            QCOMPARE(r->link.PortName, ports == 1 ? paths[0] : paths[1]);
            QVERIFY(r->link.IsPortOpen());
            QCOMPARE(r->sent(), QList<int>{0x51});
        } else if (outcome == QLatin1String("nothing")) {
            QVERIFY(r->link.PortName.isEmpty());
            QVERIFY(!r->link.IsPortOpen());
            QVERIFY(r->view.messages().isEmpty());
        } else if (outcome == QLatin1String("hotplug")) {
            QVERIFY(r->link.PortName.isEmpty());
            QCOMPARE(r->view.messages(), QStringList{TKV615Link::HotPlugText(1033)});
        }
    }

    // A change whose recorder refuses it before it goes out is not written to the port, and the
    // link can go on; one the logger took but the recorder could not record is finished as taken,
    // without its success message.
    void changeHooks_withheldOrUnrecorded_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<bool>("mayGo");    // what ChangeAboutToBeSent answers
        QTest::addColumn<bool>("recorded"); // what ChangeAcknowledged answers
        QTest::addColumn<QString>("success");
        QTest::newRow("delete withheld") << 0x18 << false << true << QString();
        QTest::newRow("clock withheld") << 0x12 << false << true << QString();
        QTest::newRow("delete taken, not recorded") << 0x18 << true << false << QString();
        QTest::newRow("clock taken, not recorded") << 0x12 << true << false << QString();
        QTest::newRow("delete taken and recorded") << 0x18 << true << true << LangIniObj->DeleteDataOk;
        QTest::newRow("clock taken and recorded") << 0x12 << true << true << LangIniObj->SynChroTime;
    }
    void changeHooks_withheldOrUnrecorded()
    {
        QFETCH(int, cmd);
        QFETCH(bool, mayGo);
        QFETCH(bool, recorded);
        QFETCH(QString, success);
        r->connect();
        r->link.SetSetupSession(true); // the clock's answer is heard where someone waits for it
        int announced = 0, acknowledged = 0;
        r->link.ChangeAboutToBeSent = [&](const TLoggerChange &) {
            ++announced;
            return mayGo;
        };
        r->link.ChangeAcknowledged = [&](const TLoggerChange &) {
            ++acknowledged;
            return recorded;
        };
        QSignalSpy finished(&r->link, &TKV615Link::CommandFinished);
        const bool sent = cmd == 0x18 ? r->link.DoDeleteRecords() : r->link.DoSyncTime();
        QCOMPARE(sent, mayGo);
        QCOMPARE(announced, 1);
        if (!mayGo) {
            QVERIFY(r->sent().isEmpty());
            QVERIFY(r->view.messages().isEmpty());
            QVERIFY(finished.isEmpty());
            // Nothing is left waiting: the next request goes out.
            QVERIFY(r->link.DoReadInfo());
            QCOMPARE(r->sent(), QList<int>{0x11});
            return;
        }
        QCOMPARE(r->sent(), QList<int>{cmd});
        r->answer(Ack(uint8_t(cmd)));
        QCOMPARE(acknowledged, 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(1).toBool(), true);
        QCOMPARE(r->view.messages(), success.isEmpty() ? QStringList() : QStringList{success});
    }
};

QTEST_GUILESS_MAIN(TestScheduler)
#include "tst_scheduler.moc"
