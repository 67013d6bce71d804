// The steps that clear a logger for its next trip, against a fake port: which requests go out in
// which order, where they stop and why, and the audit entries the recorder on the same link
// writes for them. The download here has no sample with a real date, so the archive's read back
// holds nothing to check and the recount decides; the read back itself is CheckArchiveHolds's
// (tst_archive) and the watch runs the steps against the emulator (tst_watch).
#include "support/FakePort.h"
#include "support/RecordingLinkView.h"
#include "support/TestFrame.h"
#include "uClearForTrip.h"
#include "uComPortBasic.h"
#include "uKV615Link.h"
#include "uLangIniObj.h"
#include "uLoggerAudit.h"
#include "uPubShareInfo.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray NameBytes(const QByteArray &name)
{
    QByteArray b = name.left(10);
    b.append(QByteArray(10 - b.size(), '\0'));
    return b;
}

// The logger's information: ROOM1, serial 0615A001, 60 s, the records given, limits 60/-20/80/20.
QByteArray InfoAnswer(int records, const QByteArray &name = "ROOM1")
{
    QByteArray p = NameBytes(name);
    p.append(char(0));
    p.append(char(1)); // temperature and humidity
    p.append(QByteArray::fromHex("0615A001"));
    p.append(QByteArray::fromHex("3C0000"));
    p.append(char(records & 0xFF));
    p.append(char(records >> 8));
    p.append(QByteArray::fromHex("FFFF"));
    p.append(char(10));
    p.append(char(0));
    p.append(char(0));
    p.append(QByteArray::fromHex("00000000"));
    p.append(char(60));
    p.append(char(-20));
    p.append(char(80));
    p.append(char(20));
    p.append(QByteArray::fromHex("1A030F0E0509"));
    return TestFrame(0x11, p);
}

QByteArray Ack(uint8_t cmd, uint8_t status = 0)
{
    return TestFrame(cmd, QByteArray(1, char(status)));
}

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

} // namespace

class TestClearForTrip : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("SystemIni"));
        PubShareInfo = new TPubShareInfo(m_dir.path());
        PubShareInfo->LangCode = 1033;
        LangIniObj = new TLangIniObj(QStringLiteral(KV615_SOURCE_DIR "/resources/SystemIni/lang/1033.ini"));
    }
    void cleanupTestCase()
    {
        delete LangIniObj;
        LangIniObj = nullptr;
        delete PubShareInfo;
        PubShareInfo = nullptr;
    }

    void steps_data()
    {
        QTest::addColumn<bool>("archived");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<int>("downloads");   // of this logger so far
        QTest::addColumn<int>("recount");     // the logger's records when counted again
        QTest::addColumn<QString>("fault");   // "delete refused", "other name"
        QTest::addColumn<QList<int>>("sent"); // requests, in order
        QTest::addColumn<QString>("next");    // done, again
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("restarted");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QStringList>("audit"); // the actions recorded, in order
        using L = QList<int>;
        QTest::newRow("cleared and restarted")
            << true << true << 1 << 3 << QString() << L{0x11, 0x18, 0x10, 0x12, 0x11} << "done" << true << true
            << QString() << QStringList{"records deleted", "setup written", "clock set"};
        QTest::newRow("cleared, no restart") << true << false << 1 << 3 << QString() << L{0x11, 0x18} << "done" << true
                                             << false << QString() << QStringList{"records deleted"};
        QTest::newRow("queued: nothing asked")
            << false << true << 1 << 3 << QString() << L{} << "done" << false << false
            << "records not deleted: the download waits in the queue for the archive" << QStringList{};
        QTest::newRow("recorded more meanwhile: downloaded again")
            << true << true << 1 << 5 << QString() << L{0x11} << "again" << false << false << QString()
            << QStringList{};
        QTest::newRow("recorded more after the third download")
            << true << true << 3 << 5 << QString() << L{0x11} << "done" << false << false
            << "records not deleted: 2 records of ROOM1 (serial 0615A001) are not in the archive." << QStringList{};
        QTest::newRow("fewer than downloaded")
            << true << true << 3 << 1 << QString() << L{0x11} << "done" << false << false
            << "records not deleted: 1 records of ROOM1 (serial 0615A001) are "
               "not in the archive."
            << QStringList{};
        // Refused, or answered too late: the logger may have deleted all the same.
        QTest::newRow("delete refused")
            << true << true << 1 << 3 << "delete refused" << L{0x11, 0x18} << "done" << false << false
            << "delete outcome unknown: the logger did not confirm the delete, its records may be deleted"
            << QStringList{"records deleted"};
        // Where nothing could record it, the delete is not sent.
        QTest::newRow("queue unusable") << true << true << 1 << 3 << "queue unusable" << L{0x11} << "done" << false
                                        << false << "records not deleted: the delete was not sent" << QStringList{};
        QTest::newRow("settings read back otherwise")
            << true << true << 1 << 3 << "other name" << L{0x11, 0x18, 0x10, 0x12, 0x11} << "done" << true << true
            << "the logger does not report the settings written: name ROOM9 (written ROOM1)"
            << QStringList{"records deleted", "setup written", "clock set"};
    }
    void steps()
    {
        QFETCH(bool, archived);
        QFETCH(bool, restart);
        QFETCH(int, downloads);
        QFETCH(int, recount);
        QFETCH(QString, fault);
        QFETCH(QList<int>, sent);
        QFETCH(QString, next);
        QFETCH(bool, deleted);
        QFETCH(bool, restarted);
        QFETCH(QString, note);
        QFETCH(QStringList, audit);

        FakePort port;
        RecordingLinkView view;
        TKV615Link link(&view, TLanguage{1033, LangIniObj});
        view.attach(&link);
        link.SetTestPort(&port);
        link.PresenceTest = [](const QString &) { return true; };
        link.PortName = QStringLiteral("/dev/ttyFAKE0");
        link.SetSetupSession(true); // the watch hears the settings and clock answers with --restart
        TArchiveTarget target =
            MakeArchiveTarget(m_dir.filePath(QStringLiteral("missing/archive.sqlite")),
                              m_dir.filePath(QStringLiteral("%1/data/").arg(QTest::currentDataTag())));
        if (fault == "queue unusable") {
            // A folder where the queue file should be: nothing can be written there.
            QVERIFY(QDir().mkpath(target.QueueFile));
        }
        QList<TAuditRecord> recorded;
        TChangeRecorder recorder(target, [&](const TAuditRecord &record, QString *) {
            recorded << record;
            return TAuditOutcome::Queued;
        });
        QStringList withheld;
        recorder.Withheld = [&](const TAuditRecord &record, const QString &) {
            withheld << AuditActionName(record.Action);
        };
        recorder.Attach(link);
        QList<QPair<int, bool>> finished;
        connect(&link, &TKV615Link::CommandFinished, &link, [&](int cmd, bool ok) { finished.append({cmd, ok}); });
        const auto answer = [&](const QByteArray &bytes) {
            const quint64 before = link.AnswersJudged();
            link.ComPort1RxChar(bytes);
            if (link.AnswersJudged() == before && link.tmr1.isActive())
                link.tmr1Timer();
        };
        QVERIFY(link.OpenPort());
        answer(TestFrame(0x51, NameBytes("ROOM1")));
        answer(InfoAnswer(3));
        QVERIFY(link.DevConnected());
        const TInterrupt settings = link.ComCmd.Info;
        port.clearLog();
        finished.clear();

        TClearForTrip trip(link, target, restart, 1033);
        TClearForTrip::TKept kept;
        kept.Archived = archived;
        kept.Queued = !archived;
        kept.Data.Values.resize(3); // no real date: nothing for the archive to hold
        TClearForTrip::TNext n = trip.Start(kept, settings, downloads);
        // The logger answers each request; the owner hands each answer back.
        for (int step = 0; step < 8 && n == TClearForTrip::TNext::Wait; ++step) {
            const QList<int> cmds = Commands(port.written);
            QVERIFY(!cmds.isEmpty());
            const int cmd = cmds.last();
            if (cmd == 0x11)
                answer(cmds.size() == 1 ? InfoAnswer(recount)
                                        : InfoAnswer(0, fault == "other name" ? "ROOM9" : "ROOM1"));
            else
                answer(Ack(uint8_t(cmd), fault == "delete refused" && cmd == 0x18 ? 1 : 0));
            QVERIFY(!finished.isEmpty());
            const QPair<int, bool> f = finished.takeLast();
            n = trip.OnCommandFinished(f.first, f.second);
        }
        recorder.RecordUnanswered();

        QCOMPARE(Commands(port.written), sent);
        QCOMPARE(n == TClearForTrip::TNext::DownloadAgain ? QStringLiteral("again")
                 : n == TClearForTrip::TNext::Done        ? QStringLiteral("done")
                                                          : QStringLiteral("wait"),
                 next);
        QVERIFY(!trip.Running());
        QCOMPARE(trip.Deleted, deleted);
        QCOMPARE(trip.Restarted, restarted);
        QCOMPARE(trip.Note, note);
        QStringList actions;
        for (const TAuditRecord &r : std::as_const(recorded))
            actions << AuditActionName(r.Action);
        QCOMPARE(actions, audit);
        QCOMPARE(withheld, fault == "queue unusable" ? QStringList{"records deleted"} : QStringList());
        if (!recorded.isEmpty()) {
            // The one form: the count before as the recount read it, the settings written back
            // as they were read at the connect.
            const QJsonObject del = QJsonDocument::fromJson(recorded.first().Details.toUtf8()).object();
            QJsonObject expected{{QStringLiteral("recordsBefore"), 3}};
            // A delete the logger refused may still have been carried out: its outcome is unknown.
            if (!deleted)
                expected.insert(QStringLiteral("outcome"), QStringLiteral("unknown"));
            QCOMPARE(del, expected);
        }
        if (recorded.size() > 1) {
            const QJsonObject setup = QJsonDocument::fromJson(recorded.at(1).Details.toUtf8()).object();
            QCOMPARE(setup.value("after").toObject().value("name").toString(), QStringLiteral("ROOM1"));
            QCOMPARE(setup.value("after").toObject().value("tLow").toInt(), -20);
            QCOMPARE(setup.value("before"), setup.value("after"));
        }
    }
};

QTEST_GUILESS_MAIN(TestClearForTrip)
#include "tst_clear_for_trip.moc"
