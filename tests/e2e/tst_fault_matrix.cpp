// Every request type against every way kv615-sim can spoil its first answer, over a real
// pseudo-terminal, judged by the link as the window uses it. Each row's outcome follows from the
// scheduler's rules: what is resent, which message is shown, whether the port stays open and
// whether a download leaves a data set.
#include "support/RecordingLinkView.h"
#include "support/SimProcess.h"
#include "uKV615Link.h"
#include "uLangIniObj.h"
#include "uPubShareInfo.h"

#include <QDir>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTime>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

struct TRequestKind
{
    const char *Name;
    int Cmd;
    int CmdType;
    bool Resent;          // a bad answer is sent again once (the offsets never are)
    bool AckKind;         // judged by length and status only
    bool FrameLenChecked; // LEN compared with the length (handshake) or N (download)
};

constexpr TRequestKind Kinds[] = {
    {"handshake", 0x51, Kv615CmdType::Handshake, true, false, true},
    // The information request of the connect path: handshake and information already make two
    // requests, so a bad information answer is reported at once.
    {"information", 0x11, Kv615CmdType::ReadInfo, false, false, false},
    {"clock", 0x12, Kv615CmdType::SyncTime, true, true, false},
    {"write setup", 0x10, Kv615CmdType::WriteSetup, true, true, false},
    {"current values", 0x17, Kv615CmdType::ReadCurrent, true, false, false},
    {"user offsets", 0x16, Kv615CmdType::WriteUserOffset, false, true, false},
    {"factory offsets", 0x22, Kv615CmdType::WriteFactoryOffset, false, true, false},
    {"delete", 0x18, Kv615CmdType::DeleteRecords, true, true, false},
    {"download", 0x19, Kv615CmdType::Download, true, false, true},
    {"restore factory", 0x20, Kv615CmdType::RestoreFactory, true, true, false},
    {"disconnect", 0x54, Kv615CmdType::Disconnect, true, true, false},
};

// What a row expects.
enum class TEnd
{
    Good,     // handled as a good answer (after a resend when `sent` is 2)
    CmdFail,  // reported with CmdFail
    Unplugged // the device vanished: the port is closed
};

// The link's own account of a row, with the time of each line, kept back unless the row fails: a
// flood alone logs a thousand warnings, which would bury the failure in the output, and a failure
// of a timing row cannot be understood without the times.
QStringList g_rowLog;
QtMessageHandler g_testLogHandler = nullptr;

void KeepLinkMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && qstrcmp(context.category, "kv615.link") == 0) {
        // Wall-clock times, as in the emulator's request log.
        g_rowLog << QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz  ")) + text;
        return;
    }
    g_testLogHandler(type, context, text);
}

void PrintLines(const char *title, const QStringList &lines)
{
    // Long runs of drops say nothing more after their first lines.
    constexpr qsizetype Head = 80, Tail = 40;
    std::printf("---- %s (%lld lines)\n", title, static_cast<long long>(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.size() > Head + Tail && i == Head) {
            std::printf("     ... %lld lines left out\n", static_cast<long long>(lines.size() - Head - Tail));
            i = lines.size() - Tail;
        }
        std::printf("%s\n", qPrintable(lines.at(i)));
    }
}

} // namespace

Q_DECLARE_METATYPE(TEnd)

class TestFaultMatrix : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("SystemIni"));
        PubShareInfo = new TPubShareInfo(m_dir.path());
        PubShareInfo->LangCode = 1033;
        LangIniObj = new TLangIniObj(QStringLiteral(KV615_BIN_DIR "/SystemIni/lang/1033.ini"));
        QVERIFY(!LangIniObj->CmdFail.isEmpty());
        QLoggingCategory::setFilterRules(QStringLiteral("kv615.link.debug=true"));
        g_testLogHandler = qInstallMessageHandler(KeepLinkMessage);
    }
    void cleanupTestCase()
    {
        qInstallMessageHandler(g_testLogHandler);
        QLoggingCategory::setFilterRules(QString());
        delete LangIniObj;
        LangIniObj = nullptr;
        delete PubShareInfo;
        PubShareInfo = nullptr;
    }

    void requestTimesFault_data()
    {
        QTest::addColumn<int>("kindIndex");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<TEnd>("end");
        QTest::addColumn<int>("sent"); // requests of this kind the program wrote
        for (int k = 0; k < int(std::size(Kinds)); ++k) {
            const TRequestKind &kind = Kinds[k];
            const TEnd badEnd = kind.Resent ? TEnd::Good : TEnd::CmdFail;
            const int badSent = kind.Resent ? 2 : 1;
            auto row = [&](const char *fault, const QString &faultArg, TEnd end, int sent) {
                QTest::newRow(qPrintable(QStringLiteral("%1 x %2").arg(QLatin1String(kind.Name), QLatin1String(fault))))
                    << k << faultArg << end << sent;
            };
            const QString cmd = QStringLiteral("0x%1:").arg(kind.Cmd, 2, 16, QLatin1Char('0'));
            // The first answer is spoiled, a resend gets a good one.
            row("silent", cmd + "silent:1", badEnd, badSent);
            // An acknowledgement's checksum is not looked at.
            row("bad checksum", cmd + "badcrc:1", kind.AckKind ? TEnd::Good : badEnd, kind.AckKind ? 1 : badSent);
            row("wrong header", cmd + "badheader:1", badEnd, badSent);
            // LEN is compared only in the handshake, N always; the rest read fixed positions.
            row("bad length", cmd + "badlen:1", kind.FrameLenChecked ? badEnd : TEnd::Good,
                kind.FrameLenChecked ? badSent : 1);
            row("split 600 ms", cmd + "split=600:1", TEnd::Good, 1);
            row("split 1000 ms", cmd + "split=1000:1", badEnd, badSent);
            row("close after 3 bytes", cmd + "close=3:1", TEnd::Unplugged, 1);
            // The logger never pauses and never serves the resend: judged at the deadline, twice.
            row("endless dribble", cmd + "dribble=50:1", TEnd::CmdFail, badSent);
            // More than the longest answer, and still more after the resend.
            row("flood", cmd + "flood=4000000:1", TEnd::CmdFail, badSent);
        }
    }
    void requestTimesFault()
    {
        QFETCH(int, kindIndex);
        QFETCH(QString, fault);
        QFETCH(TEnd, end);
        QFETCH(int, sent);
        const TRequestKind &kind = Kinds[kindIndex];

        SimProcess sim;
        g_rowLog.clear();
        const auto explainFailure = qScopeGuard([&] {
            if (!QTest::currentTestFailed())
                return;
            PrintLines("the link", g_rowLog);
            PrintLines("requests the emulator received", sim.logLines());
            std::fflush(stdout);
        });
        QVERIFY2(sim.start({"--kind", "2", "--records", "50", "--fault", fault}), qPrintable(sim.errorString()));
        RecordingLinkView view;
        TKV615Link link(&view, TLanguage{PubShareInfo->LangCode, LangIniObj});
        view.attach(&link);
        link.SetFactoryMode(true); // a restore keeps the port: its state is the row's to show
        link.SetReconnectAfterRestore(false);
        // The download's real deadline is 77 s; the rule is the same with a shorter one.
        link.AnswerDeadline = [](int cmdType) {
            return cmdType == Kv615CmdType::Download ? 4000 : Kv615Answer::DeadlineMs(cmdType);
        };
        QSignalSpy finished(&link, &TKV615Link::CommandFinished);
        QSignalSpy lost(&link, &TKV615Link::DeviceLost);
        qputenv("KV615_PORTS", sim.portName().toLocal8Bit());
        auto ended = [&](int cmdType) {
            for (const QList<QVariant> &f : std::as_const(finished)) {
                if (f.at(0).toInt() == cmdType)
                    return true;
            }
            return false;
        };

        link.actConnExecute();
        // Requests before the first one of the row's kind: the connect path's own.
        quint64 first = kind.CmdType == Kv615CmdType::ReadInfo ? 1 : 0;
        const bool inConnectPath = kind.CmdType == Kv615CmdType::Handshake || kind.CmdType == Kv615CmdType::ReadInfo;
        if (!inConnectPath) {
            QTRY_VERIFY_WITH_TIMEOUT(ended(Kv615CmdType::ReadInfo), 10000);
            QVERIFY(link.DevConnected());
            view.events.clear();
            link.SetSetupSession(true);
            finished.clear();
            // As after a reported failure: the request may go out twice.
            link.RetryCount = 0;
            const quint64 before = link.RequestsSent();
            first = before;
            switch (kind.Cmd) {
            case 0x12:
                link.DoSyncTime();
                break;
            case 0x10:
                view.PressSetupWrite();
                break;
            case 0x17:
                link.DoReadCurrent();
                break;
            case 0x16:
                link.DoWriteUserOffset(1.2, -0.5, 0);
                break;
            case 0x22:
                link.DoWriteFactoryOffset(1.2, -0.5, 0);
                break;
            case 0x18:
                link.actDeleteExecute();
                break;
            case 0x19:
                link.actDownLoadExecute();
                break;
            case 0x20:
                link.actRestoryFactExecute();
                break;
            case 0x54:
                link.actDisConnExecute();
                break;
            }
            QCOMPARE(link.RequestsSent(), before + 1);
        }

        if (end == TEnd::Unplugged) {
            QTRY_VERIFY_WITH_TIMEOUT(lost.size() == 1, 15000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(ended(kind.CmdType), 20000);
            QCOMPARE(finished.last().at(1).toBool(), end == TEnd::Good);
        }
        // A good handshake is followed by the information request, a good offset write by the
        // read-back of the offsets.
        const bool followed = kind.CmdType == Kv615CmdType::Handshake ||
                              kind.CmdType == Kv615CmdType::WriteUserOffset ||
                              kind.CmdType == Kv615CmdType::WriteFactoryOffset;
        const int followUp = followed && end == TEnd::Good ? 1 : 0;
        QCOMPARE(int(link.RequestsSent() - first), sent + followUp);
        const QStringList failures = view.messages().filter(LangIniObj->CmdFail);
        QCOMPARE(failures.size(), end == TEnd::CmdFail ? 1 : 0);
        const bool connectedBefore = kind.CmdType != Kv615CmdType::Handshake;
        QCOMPARE(view.messages().contains(TKV615Link::RemovalText(1033)), end == TEnd::Unplugged && connectedBefore);
        // The port: closed only by a vanished device or an acknowledged disconnect.
        const bool closed = end == TEnd::Unplugged || (end == TEnd::Good && kind.Cmd == 0x54);
        QCOMPARE(link.IsPortOpen(), !closed);
        QCOMPARE(view.dataSets.size(), end == TEnd::Good && kind.Cmd == 0x19 ? 1 : 0);
        QVERIFY(!view.suspended);
        // Nothing keeps waiting: no answer is pending and no timer will judge one.
        QTRY_VERIFY_WITH_TIMEOUT(!link.AwaitingAnswer(), 5000);
        QVERIFY(!link.tmrAnswerDeadline.isActive());
        QVERIFY(link.RecvBuf.size() <= 2 * Kv615Answer::Longest(kind.CmdType));
        link.ClosePort();
        qunsetenv("KV615_PORTS");
    }
};

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_fault_matrix.moc"
