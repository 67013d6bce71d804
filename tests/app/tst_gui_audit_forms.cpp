// One form of details per action: the same change made through the window (its link, recorder
// and sender, as its dialogs make it) and through kv615ctl, against emulated loggers started
// alike, leaves entries whose details have the one documented shape (docs/archive.md), and the
// same values where both read them from the same logger state. The watch's steps are checked
// against the same shapes in tst_watch.
#include "helper_appfolder.h"
#include "support/AuditShape.h"
#include "support/SimProcess.h"
#include "uArchiveSender.h"
#include "uComPortBasic.h"
#include "uKV615Link.h"
#include "uMain.h"
#include "uMessageHint.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QJsonArray AuditTrail(const QString &archive)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV615_ARCHIVE"), archive);
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), {"audit", "list", "--json"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// The details of the only entry of the action; an empty object when there is not exactly one.
QJsonObject OnlyDetails(const QJsonArray &trail, const QString &action)
{
    QJsonObject found;
    int n = 0;
    for (const QJsonValue &e : trail) {
        if (e.toObject().value("Action").toString() == action) {
            found = e.toObject().value("Details").toObject();
            ++n;
        }
    }
    return n == 1 ? found : QJsonObject();
}

const QStringList SimArgs{"--kind", "1", "--records", "20", "--name", "FREEZER", "--interval", "60"};

} // namespace

class TestGuiAuditForms : public QObject
{
    Q_OBJECT

    static bool ConnectAndWait(TMainFrm &frm)
    {
        frm.actConn->trigger();
        return QTest::qWaitFor([&] { return frm.actDisConn->isVisible() && frm.actDownLoad->isEnabled(); }, 6000);
    }

    // The change through the window's link, as its dialog sends it; true once acknowledged.
    static bool WindowChange(TMainFrm &frm, const QString &change)
    {
        TKV615Link &link = *frm.Link;
        QSignalSpy finished(&link, &TKV615Link::CommandFinished);
        const auto answered = [&](int cmdType) {
            return QTest::qWaitFor(
                [&] {
                    for (const QList<QVariant> &f : std::as_const(finished))
                        if (f.at(0).toInt() == cmdType)
                            return f.at(1).toBool();
                    return false;
                },
                6000);
        };
        // The setup and calibration dialogs hear the settings and clock answers for as long as
        // they are open; they read the offsets before they write them.
        link.SetSetupSession(true);
        if (change == QLatin1String("setup")) {
            link.DoWriteSetup(QStringLiteral("COLDROOM2"), QStringLiteral("30"), true, 0, QStringLiteral("0"),
                              QStringLiteral("8"), QStringLiteral("2"), QStringLiteral("80"), QStringLiteral("20"));
            return answered(Kv615CmdType::WriteSetup);
        }
        if (change == QLatin1String("delete")) {
            link.DoDeleteRecords();
            return answered(Kv615CmdType::DeleteRecords);
        }
        if (change == QLatin1String("clock")) {
            link.DoSyncTime();
            return answered(Kv615CmdType::SyncTime);
        }
        if (change == QLatin1String("factory restore")) {
            link.actRestoryFactExecute();
            return answered(Kv615CmdType::RestoreFactory);
        }
        link.DoReadCurrent();
        if (!answered(Kv615CmdType::ReadCurrent))
            return false;
        finished.clear();
        if (change == QLatin1String("user offsets")) {
            link.DoWriteUserOffset(0.3, -1, 2);
            return answered(Kv615CmdType::WriteUserOffset);
        }
        link.DoWriteFactoryOffset(-0.5, 1.5, 0);
        return answered(Kv615CmdType::WriteFactoryOffset);
    }

private slots:
    void initTestCase() { QVERIFY2(QFileInfo::exists(SimProcess::program()), "kv615-sim is not built"); }

    void init()
    {
        // Questions (the factory restore's) are answered OK.
        SetMessagePresenter([](const QString &, bool) { return 1; });
    }

    void cleanup()
    {
        SetMessagePresenter({});
        CloseHintWindow();
        qunsetenv("KV615_PORTS");
    }

    void sameActionSameDetails_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("ctlArgs");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("sameValues"); // both read from the same logger state
        QTest::newRow("setup") << "setup"
                               << QStringList{"write-setup", "--name",   "COLDROOM2", "--interval", "30",
                                              "--loop",      "1",        "--start",   "0",          "--delay",
                                              "0",           "--t-high", "8",         "--t-low",    "2",
                                              "--rh-high",   "80",       "--rh-low",  "20"}
                               << "setup written" << SetupWrittenShape() << true;
        // Downloaded into the archive first (below): a delete the check allows.
        QTest::newRow("delete") << "delete" << QStringList{"delete", "--yes"} << "records deleted"
                                << RecordsDeletedShape() << true;
        QTest::newRow("clock") << "clock" << QStringList{"sync-time"} << "clock set" << ClockSetShape() << false;
        QTest::newRow("factory restore") << "factory restore" << QStringList{"restore-factory", "--yes"}
                                         << "factory settings restored" << FactoryResetShape() << true;
        // What "after" holds is the logger's word after the write: the shape only.
        QTest::newRow("user offsets") << "user offsets"
                                      << QStringList{"write-offsets", "--user", "--t", "0.3", "--rh", "-1", "--p", "2"}
                                      << "user offsets written" << OffsetsWrittenShape() << false;
        QTest::newRow("factory offsets") << "factory offsets"
                                         << QStringList{"write-offsets", "--factory", "--t", "-0.5",
                                                        "--rh",          "1.5",       "--p", "0"}
                                         << "factory offsets written" << OffsetsWrittenShape() << false;
    }
    void sameActionSameDetails()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, ctlArgs);
        QFETCH(QString, action);
        QFETCH(QString, shape);
        QFETCH(bool, sameValues);

        // The window.
        QJsonObject windowDetails;
        {
            SimProcess sim;
            QVERIFY2(sim.start(SimArgs), qPrintable(sim.errorString()));
            qputenv("KV615_PORTS", sim.portName().toLocal8Bit());
            TestAppFolder folder(1033);
            TestArchive archive;
            auto frm = std::make_unique<TMainFrm>(QStringLiteral("KV615ABC"), folder.path());
            frm->show();
            QVERIFY(ConnectAndWait(*frm));
            QVERIFY(WindowChange(*frm, change));
            // The window waits for its sender as it closes: what it queued is appended by then.
            frm.reset();
            windowDetails = OnlyDetails(AuditTrail(archive.path()), action);
        }

        // kv615ctl.
        QJsonObject ctlDetails;
        {
            SimProcess sim;
            QVERIFY2(sim.start(SimArgs), qPrintable(sim.errorString()));
            QTemporaryDir dir;
            const QString archive = dir.filePath(QStringLiteral("archive.sqlite"));
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KV615_ARCHIVE"), archive);
            env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
            p.setProcessEnvironment(env);
            if (change == QLatin1String("delete")) {
                QProcess d;
                d.setProcessEnvironment(env);
                d.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"),
                        {"download", "--port", sim.portName(), "--out", dir.filePath(QStringLiteral("first.log"))});
                QVERIFY(d.waitForFinished(60000));
                QVERIFY2(d.exitCode() == 0, d.readAllStandardError().constData());
            }
            ctlArgs.insert(1, sim.portName());
            ctlArgs.insert(1, QStringLiteral("--port"));
            p.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), ctlArgs);
            QVERIFY(p.waitForFinished(60000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            ctlDetails = OnlyDetails(AuditTrail(archive), action);
        }

        QCOMPARE(AuditShape(windowDetails), shape);
        QCOMPARE(AuditShape(ctlDetails), shape);
        if (sameValues)
            QCOMPARE(windowDetails, ctlDetails);
    }
};

QTEST_MAIN(TestGuiAuditForms)
#include "tst_gui_audit_forms.moc"
