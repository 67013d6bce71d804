// The main window against emulated loggers on pseudo-terminals: connecting with one and with two
// loggers, disconnecting, a silent logger, a download handed to the data view, the questions
// before delete and restore-factory, unplugging, a port that cannot be opened, and quitting.
#include "helper_appfolder.h"
#include "support/SimProcess.h"
#include "uArchiveSender.h"
#include "uDataChart.h"
#include "uLangIniObj.h"
#include "uLinkRules.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uSelectPort.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>

// The main window with its notices recorded, as the user would have read them.
class RecordingMainFrm : public TMainFrm
{
public:
    using TMainFrm::TMainFrm;
    QStringList Notices;
    int Suspends = 0;

    void ShowHintWindow(const QString &text) override
    {
        Notices << text;
        TMainFrm::ShowHintWindow(text);
    }
    void ShowProgressWindow(const QString &text, int position) override
    {
        Notices << text;
        TMainFrm::ShowProgressWindow(text, position);
    }
    void SetActionsSuspended(bool suspended) override
    {
        if (suspended)
            ++Suspends;
        TMainFrm::SetActionsSuspended(suspended);
    }
};

class TestConnect : public QObject
{
    Q_OBJECT

    QStringList FMessages;
    QList<int> FAnswers;        // answers in order; OK once they run out
    QStringList FSaveQuestions; // three-way questions, answered Cancel: none is expected here
    std::optional<TestArchive> FArchive;

    void Answer(const QList<int> &answers)
    {
        FMessages.clear();
        FAnswers = answers;
        SetMessagePresenter([this](const QString &text, bool showCancel) {
            FMessages << text + (showCancel ? QStringLiteral(" [OK|Cancel]") : QStringLiteral(" [OK]"));
            return FAnswers.isEmpty() ? 1 : FAnswers.takeFirst();
        });
    }

    static void Attach(const QStringList &ports) { qputenv("KV615_PORTS", ports.join(QLatin1Char(':')).toLocal8Bit()); }

    static int CountRequests(const SimProcess &sim, const QString &cmd)
    {
        int n = 0;
        for (const QString &line : sim.logLines())
            n += line.contains(QStringLiteral("cmd=") + cmd) ? 1 : 0;
        return n;
    }

    // Connects to the one attached logger and waits until the information answer switched the actions.
    static bool ConnectAndWait(TMainFrm &frm)
    {
        frm.actConn->trigger();
        return QTest::qWaitFor([&] { return frm.actDisConn->isVisible() && frm.actDownLoad->isEnabled(); }, 6000);
    }

public:
    // Acts on the modal dialog of type T once it is up, from inside its own event loop.
    template <typename T> void WhenModal(const std::function<void(T *)> &act)
    {
        auto *poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [poll, act] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            act(dialog);
        });
        poll->start();
    }

private slots:
    void initTestCase() { QVERIFY2(QFileInfo::exists(SimProcess::program()), "kv615-sim is not built"); }

    void init()
    {
        Answer({});
        FSaveQuestions.clear();
        SetSaveQuestionPresenter([this](const QString &text) {
            FSaveQuestions << text;
            return int(SaveAnswerCancel);
        });
        // Each case with an archive of its own: the same serial downloaded as another kind, or
        // deleted, by an earlier case changes what Delete asks.
        FArchive.emplace();
    }

    void cleanup()
    {
        FArchive.reset();
        SetMessagePresenter({});
        SetSaveQuestionPresenter({});
        CloseHintWindow();
        qunsetenv("KV615_PORTS");
    }

    void oneLoggerOpensAtOnce()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2", "--records", "20"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        // With the silence rule the state between the handshake and the information answer lasts
        // 800 ms, long enough to be seen; an early answer can end it within one event loop pass.
        frm.Link->SetEarlyAnswer(false);
        QSignalSpy finished(frm.Link, &TKV615Link::CommandFinished);
        frm.actConn->trigger();
        // Open at once, no dialog: the status and the caption name the port.
        QVERIFY(frm.Link->IsPortOpen());
        QCOMPARE(frm.Link->PortName, sim.portName());
        QVERIFY(!frm.SelectPortFrm());
        QCOMPARE(frm.staConnHint->text(), QStringLiteral("Connected"));
        QCOMPARE(frm.windowTitle(), LangIniObj->SoftCaption + QStringLiteral(":") + sim.portName());
        // The actions still show the disconnected set until the information answer.
        QVERIFY(frm.actConn->isVisible());
        QVERIFY(!frm.actDisConn->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(frm.Link->DevConnected(), 4000);
        QVERIFY(!frm.actDownLoad->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(frm.actDisConn->isVisible(), 4000);
        QVERIFY(!frm.actConn->isVisible());
        for (QAction *a : {frm.actDisConn, frm.actSetup, frm.actDownLoad, frm.actDelete, frm.actRestoryFact})
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        QCOMPARE(frm.Link->LoggerKind(), 2);
        QCOMPARE(CountRequests(sim, QStringLiteral("0x51")), 1);
        QCOMPARE(CountRequests(sim, QStringLiteral("0x11")), 1);
        QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join('\n')));
    }

    void twoLoggersOfferTheDialog_data()
    {
        QTest::addColumn<int>("pick");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("langCode"); // the main window's, which the dialog speaks
        QTest::addColumn<QString>("shownPrompt");
        QTest::newRow("cancel stays disconnected") << -1 << false << 2052 << "请选择串口：";
        QTest::newRow("ok with the second") << 1 << true << 2052 << "请选择串口：";
        QTest::newRow("ok without a choice is the hot-plug message") << -1 << true << 2052 << "请选择串口：";
        QTest::newRow("English window") << 1 << true << 1033 << "Please select the serial port:";
    }

    void twoLoggersOfferTheDialog()
    {
        QFETCH(int, pick);
        QFETCH(bool, ok);
        QFETCH(int, langCode);
        QFETCH(QString, shownPrompt);
        SimProcess a, b;
        QVERIFY2(a.start({"--kind", "1", "--name", "LOGGER_A"}), qPrintable(a.errorString()));
        QVERIFY2(b.start({"--kind", "2", "--name", "LOGGER_B"}), qPrintable(b.errorString()));
        Attach({a.portName(), b.portName()});
        TestAppFolder folder(langCode);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QStringList listed;
        QString prompt, preselected = QStringLiteral("unset");
        WhenModal<TSelectPortFrm>([&](TSelectPortFrm *dialog) {
            listed = dialog->Ports();
            prompt = dialog->lbl1->text();
            preselected = dialog->SelectedText();
            if (pick >= 0)
                dialog->cbb1->setCurrentIndex(pick);
            (ok ? dialog->btn1 : dialog->btn2)->click();
        });
        frm.actConn->trigger();
        QCOMPARE(listed, (QStringList{a.portName(), b.portName()}));
        QCOMPARE(prompt, shownPrompt);
        QCOMPARE(preselected, QString());
        if (ok && pick >= 0) {
            QVERIFY(frm.Link->IsPortOpen());
            QCOMPARE(frm.Link->PortName, b.portName());
            QTRY_VERIFY_WITH_TIMEOUT(frm.actDisConn->isVisible(), 5000);
            QCOMPARE(frm.Link->ComCmd.Info.UserName, QStringLiteral("LOGGER_B"));
            QCOMPARE(CountRequests(a, QStringLiteral("0x51")), 0);
            QVERIFY(FMessages.isEmpty());
        } else {
            QVERIFY(!frm.Link->IsPortOpen());
            QCOMPARE(frm.Link->PortName, QString());
            QCOMPARE(frm.staConnHint->text(), QStringLiteral("断开"));
            QVERIFY(frm.actConn->isVisible() && frm.actConn->isEnabled());
            QCOMPARE(FMessages,
                     ok ? QStringList{TKV615Link::HotPlugText(2052) + QStringLiteral(" [OK]")} : QStringList());
        }
        // The dialog is kept for the next connect.
        QVERIFY(frm.SelectPortFrm());
    }

    void disconnectClosesThePort()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "0"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1028);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(ConnectAndWait(frm));
        QCOMPARE(frm.staConnHint->text(), QStringLiteral("已連接"));
        frm.actDisConn->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!frm.Link->IsPortOpen(), 4000);
        QVERIFY(!frm.Link->DevConnected());
        QCOMPARE(frm.staConnHint->text(), QStringLiteral("斷開"));
        QCOMPARE(frm.windowTitle(), LangIniObj->SoftCaption);
        QVERIFY(frm.actConn->isVisible() && frm.actConn->isEnabled());
        QVERIFY(!frm.actDisConn->isVisible());
        QVERIFY(!frm.actDownLoad->isEnabled());
        QCOMPARE(CountRequests(sim, QStringLiteral("0x54")), 1);
        QVERIFY(FMessages.isEmpty());
    }

    void silentLoggerFailsOnceAfterTwoHandshakes()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", "0x51:silent"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QSignalSpy finished(frm.Link, &TKV615Link::CommandFinished);
        frm.actConn->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 4000);
        QCOMPARE(finished.first(), (QVariantList{int(Kv615CmdType::Handshake), false}));
        QCOMPARE(FMessages, QStringList{LangIniObj->CmdFail + QStringLiteral(" [OK]")});
        // Two handshakes went out and no answer is awaited: a third cannot follow.
        QCOMPARE(frm.Link->RequestsSent(), quint64(2));
        QVERIFY(!frm.Link->AwaitingAnswer());
        QTRY_COMPARE_WITH_TIMEOUT(CountRequests(sim, QStringLiteral("0x51")), 2, 2000);
        QVERIFY(!frm.Link->DevConnected());
        QVERIFY(frm.Link->IsPortOpen()); // open, not connected
        QVERIFY(frm.actConn->isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void downloadCountsBytesAndFillsTheDataView()
    {
        const int records = 300;
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2", "--records", QString::number(records), "--interval", "60", "--pace"}),
                 qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(ConnectAndWait(frm));
        QSignalSpy handed(&frm, &TMainFrm::DataSetHandedOver);
        frm.Notices.clear();

        frm.actDownLoad->trigger();
        // Every action waits for the end of the download.
        QCOMPARE(frm.Suspends, 1);
        for (QAction *a : std::as_const(frm.ActionList1))
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(HintWindow && HintWindow->isVisible());
        QCOMPARE(frm.Notices.value(0), LangIniObj->DownLoadStartHint);

        QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, 10000);
        const TAnalyRec data = handed.first().first().value<TAnalyRec>();
        QCOMPARE(data.Count, records);
        QCOMPARE(int(data.Values.size()), records);
        QCOMPARE(data.DeviceKind, 2);

        // The notice counted the received bytes up to the whole answer, checksum included.
        const QRegularExpression count(QLatin1Char('^') +
                                       QRegularExpression::escape(LangIniObj->DownLoadCount)
                                           .replace(QStringLiteral("\\%d"), QStringLiteral("(\\d+)")) +
                                       QLatin1Char('$'));
        QList<int> counts;
        for (const QString &n : std::as_const(frm.Notices)) {
            const auto m = count.match(n.section(QLatin1Char('\n'), 0, 0)); // the progress line follows
            if (m.hasMatch())
                counts << m.captured(1).toInt();
        }
        QVERIFY2(counts.size() > 1, qPrintable(frm.Notices.join('\n')));
        QVERIFY(std::is_sorted(counts.begin(), counts.end()));
        int answerBytes = 0;
        for (const QString &line : sim.logLines())
            if (line.contains(QStringLiteral("cmd=0x19")))
                answerBytes = QRegularExpression(QStringLiteral("answer=(\\d+)")).match(line).captured(1).toInt();
        QCOMPARE(counts.last(), answerBytes);
        QVERIFY(frm.Notices.contains(LangIniObj->DownLoadDataOk));

        // The data view shows it, closed the notice, and the actions are back.
        QVERIFY(frm.DataChartFrm);
        QVERIFY(FindTreeNode(frm.DataChartFrm->tv1, frm.DataChartFrm->CurrentName));
        QVERIFY(frm.DataChartFrm->CurrentName.endsWith(QStringLiteral(".log")));
        QVERIFY(!HintWindow->isVisible());
        QVERIFY(frm.actDownLoad->isEnabled());
        QVERIFY(frm.actQuit->isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join('\n')));

        // The picture of a download for the documentation (see tst_gui_mainwindow).
        const QString outDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        if (!outDir.isEmpty()) {
            frm.setWindowState(Qt::WindowNoState);
            frm.resize(1100, 700);
            frm.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frm));
            QCoreApplication::processEvents();
            QVERIFY(frm.grab().save(outDir + QStringLiteral("/main-download-1033.png")));
        }
    }

    void questionsComeBeforeDeleteAndRestore_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("cmd");
        QTest::newRow("delete, cancel") << "actDelete" << 2 << "0x18";
        QTest::newRow("delete, ok") << "actDelete" << 1 << "0x18";
        QTest::newRow("restore factory, cancel") << "actRestoryFact" << 2 << "0x20";
        QTest::newRow("restore factory, ok") << "actRestoryFact" << 1 << "0x20";
        // 0: the real question, answered with Enter: Cancel is its default.
        QTest::newRow("delete, enter keeps the records") << "actDelete" << 0 << "0x18";
        QTest::newRow("restore factory, enter keeps the settings") << "actRestoryFact" << 0 << "0x20";
    }

    void questionsComeBeforeDeleteAndRestore()
    {
        QFETCH(QString, action);
        QFETCH(int, answer);
        QFETCH(QString, cmd);
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "1", "--records", "50"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(ConnectAndWait(frm));
        const bool isDelete = action == QLatin1String("actDelete");
        if (isDelete) {
            // Records the archive holds: Delete asks its plain question, not the one about records
            // that are not archived.
            QVERIFY(frm.ArchiveSender);
            QSignalSpy archived(frm.ArchiveSender, &TArchiveSender::sent);
            QSignalSpy handed(&frm, &TMainFrm::DataSetHandedOver);
            frm.actDownLoad->trigger();
            QVERIFY(handed.wait(15000) || handed.count() == 1);
            QVERIFY(archived.wait(15000) || archived.count() == 1);
            const auto sent = archived.first().at(1).value<TSendResult>();
            // In the archive, not in its queue (the start-up import of the data folder may have
            // taken it first).
            QVERIFY2(sent.Outcome == TSendOutcome::Archived || sent.Outcome == TSendOutcome::AlreadyArchived,
                     qPrintable(sent.Error));
        }
        Answer({answer});
        // The question says what is at stake: how many records go, what a reset sets back.
        const TInterrupt &info = frm.Link->ComCmd.Info;
        const QString question = isDelete ? LangIniObj->deleteQry + QLatin1Char('\n') +
                                                DeleteLoggerText(1033, info.UserName, info.IDSerial) +
                                                QLatin1Char('\n') + DeleteCountText(1033, 50)
                                          : LangIniObj->restoryfact + QLatin1Char('\n') + FactoryResetDetailText(1033);
        if (answer == 0) {
            SetMessagePresenter({});
            WhenModal<TMessageHintFrm>([this](TMessageHintFrm *shown) {
                FMessages << shown->mmo1->toPlainText() +
                                 (shown->btn2->isVisible() ? QStringLiteral(" [OK|Cancel]") : QStringLiteral(" [OK]"));
                QTest::keyClick(shown, Qt::Key_Return);
            });
        }
        const quint64 requestsBefore = frm.Link->RequestsSent();
        frm.findChild<QAction *>(action)->trigger();
        // Delete reads the information again and checks the archive before it asks.
        QTRY_COMPARE_WITH_TIMEOUT(FMessages.value(0), question + QStringLiteral(" [OK|Cancel]"), 5000);
        QVERIFY2(FSaveQuestions.isEmpty(), qPrintable(FSaveQuestions.join('\n')));
        if (answer != 1) {
            // Nothing was written; the logger's log agrees once a later request has come in.
            QCOMPARE(frm.Link->RequestsSent(), requestsBefore + (isDelete ? 1 : 0));
            QVERIFY(!frm.Link->AwaitingAnswer());
            QSignalSpy finished(frm.Link, &TKV615Link::CommandFinished);
            QVERIFY(frm.Link->DoReadCurrent());
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 4000);
            QCOMPARE(CountRequests(sim, QStringLiteral("0x17")), 1);
            QCOMPARE(CountRequests(sim, cmd), 0);
            QCOMPARE(FMessages.size(), 1);
            QVERIFY(frm.Link->DevConnected());
            QVERIFY(!QGuiApplication::overrideCursor());
            return;
        }
        const QString done = (isDelete ? LangIniObj->DeleteDataOk : LangIniObj->CmdOk) + QStringLiteral(" [OK]");
        QTRY_COMPARE_WITH_TIMEOUT(FMessages.value(1), done, 4000);
        QCOMPARE(CountRequests(sim, cmd), 1);
        if (isDelete) {
            QCOMPARE(sim.state().value(QStringLiteral("recordCount")).toInt(-1), 0);
        } else {
            // Outside the factory edition the program connects again at once.
            QTRY_VERIFY_WITH_TIMEOUT(CountRequests(sim, QStringLiteral("0x51")) == 2, 4000);
            QTRY_VERIFY_WITH_TIMEOUT(frm.actDisConn->isVisible(), 4000);
        }
    }

    void unplugging_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("while connected: one message, connect disabled") << true;
        QTest::newRow("while not connected: nothing") << false;
    }

    void unplugging()
    {
        QFETCH(bool, connected);
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(2052);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        if (connected)
            QVERIFY(ConnectAndWait(frm));
        sim.stop();
        if (connected) {
            QTRY_VERIFY_WITH_TIMEOUT(!FMessages.isEmpty(), 4000);
            QVERIFY(!frm.Link->IsPortOpen());
            // The port's error and the presence check both see it; whichever comes second finds
            // it handled.
            frm.Link->DeviceRemoved();
            QCOMPARE(FMessages, QStringList{TKV615Link::RemovalText(2052) + QStringLiteral(" [OK]")});
            QVERIFY(!frm.Link->DevConnected());
            QVERIFY(frm.actConn->isVisible());
            QVERIFY(!frm.actConn->isEnabled());
            QVERIFY(!frm.actDownLoad->isEnabled());
        } else {
            // No port is open, so nothing watches it; were it seen gone, nothing is shown either.
            QVERIFY(!frm.Link->IsPortOpen());
            frm.Link->DeviceRemoved();
            QVERIFY(FMessages.isEmpty());
            QVERIFY(frm.actConn->isEnabled());
        }
    }

    void portThatCannotBeOpenedGivesTheReason()
    {
        // A listed path that exists but is no terminal: present, yet it cannot be opened.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("not-a-tty"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner);
        Attach({path});
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.actConn->trigger();
        QCOMPARE(FMessages.size(), 1);
        const QStringList lines = FMessages.first().split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("Open Com port Error!"));
        // The port named, then the system's reason in parentheses.
        QVERIFY2(lines.size() == 3 && lines.at(1) == path && lines.last().size() > 6, qPrintable(FMessages.first()));
        QVERIFY(!frm.Link->IsPortOpen());
        QCOMPARE(frm.staConnHint->text(), QStringLiteral("Disconnected"));
    }

    void noLoggerSaysSo()
    {
        Attach({});
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.actConn->trigger();
        QCOMPARE(FMessages, QStringList{LangIniObj->devNotExist + QStringLiteral(" [OK|Cancel]")});
        QVERIFY(!frm.Link->IsPortOpen());
    }

    void quittingClosesThePort_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("ok closes the port") << 1;
        QTest::newRow("cancel keeps it open") << 2;
    }

    void quittingClosesThePort()
    {
        QFETCH(int, answer);
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.show();
        QVERIFY(ConnectAndWait(frm));
        Answer({answer});
        frm.actQuit->trigger();
        QCOMPARE(FMessages, QStringList{QStringLiteral("Do you want to quit the program? [OK|Cancel]")});
        QCOMPARE(frm.isVisible(), answer != 1);
        QCOMPARE(frm.Link->IsPortOpen(), answer != 1);
    }
};

QTEST_MAIN(TestConnect)
#include "tst_gui_connect.moc"
