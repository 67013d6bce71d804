// Nothing lost, nothing wrong shown, against emulated loggers: every download kept in data/ at
// once (byte for byte what Save writes) and still there after quitting, closing the view and
// deleting the logger's records; with the setting off, the Save / Discard / Cancel question first;
// Save on a kept data set; kind 0 and 1 downloads without the channels they do not measure; one
// message for an empty logger and for a bad checksum; the download progress bar; unplug and
// plug in again; a port held by another program; F1 without the manual.
#include "helper_appfolder.h"
#include "support/LinkRoundTrip.h"
#include "support/SimProcess.h"
#include "uDataChart.h"
#include "uFileDialogs.h"
#include "uHistoryActions.h"
#include "uHistoryFile.h"
#include "uLangIniObj.h"
#include "uLinkRules.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <qcustomplot.h>

#include <memory>
#include <optional>

namespace {

// The main window with its notices and progress positions recorded.
class RecordingMainFrm : public TMainFrm
{
public:
    using TMainFrm::TMainFrm;
    QStringList Notices;
    QList<int> Positions;
    std::function<void()> OnProgress;

    void ShowHintWindow(const QString &text) override
    {
        Notices << text;
        TMainFrm::ShowHintWindow(text);
    }
    void ShowProgressWindow(const QString &text, int position) override
    {
        Notices << text;
        Positions << position;
        TMainFrm::ShowProgressWindow(text, position);
        if (OnProgress)
            OnProgress();
    }
};

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ScreenshotDir()
{
    return qEnvironmentVariable("KV615_SCREENSHOT_DIR");
}

} // namespace

class TestNothingLost : public QObject
{
    Q_OBJECT

    QStringList FMessages;      // OK / OK-Cancel messages, as read
    QStringList FSaveQuestions; // Save / Discard / Cancel questions
    QList<int> FSaveAnswers;    // answers to those, in order; Cancel once they run out
    QList<bool> FNoticeUnder;   // whether the notice was up when each message came
    std::optional<TestArchive> FArchive;

    void Answer()
    {
        FMessages.clear();
        FSaveQuestions.clear();
        FNoticeUnder.clear();
        SetMessagePresenter([this](const QString &text, bool showCancel) {
            FMessages << text + (showCancel ? QStringLiteral(" [OK|Cancel]") : QStringLiteral(" [OK]"));
            FNoticeUnder << (HintWindow && HintWindow->isVisible());
            return 1;
        });
        SetSaveQuestionPresenter([this](const QString &text) {
            FSaveQuestions << text;
            return FSaveAnswers.isEmpty() ? int(SaveAnswerCancel) : FSaveAnswers.takeFirst();
        });
    }

    static void Attach(const QStringList &ports) { qputenv("KV615_PORTS", ports.join(QLatin1Char(':')).toLocal8Bit()); }

    static bool ConnectAndWait(TMainFrm &frm)
    {
        frm.actConn->trigger();
        return QTest::qWaitFor([&] { return frm.actDisConn->isVisible() && frm.actDownLoad->isEnabled(); }, 6000);
    }

    // Downloads and waits until the data set is in the view.
    static bool Download(TMainFrm &frm)
    {
        QSignalSpy handed(&frm, &TMainFrm::DataSetHandedOver);
        frm.actDownLoad->trigger();
        return handed.wait(15000) || handed.count() == 1;
    }

    static QStringList DataFiles(const TestAppFolder &folder)
    {
        // History files only: each has its download record (NAME.log.json) beside it.
        return QDir(folder.path() + QStringLiteral("data")).entryList({QStringLiteral("*.log")}, QDir::Files);
    }

    static void SetAutoKeep(TestAppFolder &folder, bool on)
    {
        folder.WriteSysIni(
            QStringLiteral("[sys]\nLangCode=1033\nInterFaceCode=2\nAutoKeepDownloads=%1\n").arg(on ? 1 : 0));
    }

private slots:
    void initTestCase() { QVERIFY2(QFileInfo::exists(SimProcess::program()), "kv615-sim is not built"); }

    void init()
    {
        FSaveAnswers.clear();
        Answer();
        // Each case with an archive of its own: Delete asks according to what the archive holds
        // of the logger, and the emulators share one serial across kinds.
        FArchive.emplace();
    }

    void cleanup()
    {
        FArchive.reset();
        SetMessagePresenter({});
        SetSaveQuestionPresenter({});
        SetFileDialogPresenter({});
        CloseHintWindow();
        qunsetenv("KV615_PORTS");
    }

    // ---- Downloads are never lost

    void keptDownload_survivesQuitCloseAndDelete_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("quit") << "quit";
        QTest::newRow("close the data view") << "close";
        QTest::newRow("delete the logger's records") << "delete";
    }
    void keptDownload_survivesQuitCloseAndDelete()
    {
        QFETCH(QString, then);
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2", "--records", "40", "--name", "ROOM1"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        auto frm = std::make_unique<RecordingMainFrm>(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(frm->memAutoKeep->isChecked());
        frm->show();
        QVERIFY(ConnectAndWait(*frm));
        QVERIFY(Download(*frm));

        // Kept at once under the name Save proposes, exactly as Save writes it.
        TDataChartFrm *view = frm->DataChartFrm;
        const QString name = view->CurrentName;
        QVERIFY(name.startsWith(QStringLiteral("ROOM1_")));
        QCOMPARE(DataFiles(folder), QStringList{name});
        const QString path = folder.path() + QStringLiteral("data/") + name;
        const QByteArray kept = ReadAll(path);
        QCOMPARE(kept, EncodeHistory(*view->CurrentRecord()));
        QCOMPARE(kept.size(), 196 + 48 * 40);
        // The tree tells where.
        // Where the file is (after the state of its download record, which is written with it).
        QVERIFY2(view->CurrentNode->toolTip(0).endsWith(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())),
                 qPrintable(view->CurrentNode->toolTip(0)));
        QVERIFY(QFileInfo::exists(path + QStringLiteral(".json")));
        QVERIFY(!view->CurrentNode->font(0).italic());
        QVERIFY(view->UnsavedDownloads().isEmpty());

        if (then == QLatin1String("quit")) {
            frm->actQuit->trigger();
            QVERIFY(!frm->isVisible());
            frm.reset();
        } else if (then == QLatin1String("close")) {
            QVERIFY(frm->CloseDataView());
            QVERIFY(!frm->DataChartFrm);
        } else {
            frm->actDelete->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(FMessages.contains(LangIniObj->DeleteDataOk + QStringLiteral(" [OK]")), 4000);
            QCOMPARE(sim.state().value(QStringLiteral("recordCount")).toInt(-1), 0);
        }
        QVERIFY(FSaveQuestions.isEmpty());
        QCOMPARE(ReadAll(path), kept);
    }

    void settingOff_asksFirst_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("answer");
        QTest::newRow("quit, cancel") << "quit" << int(SaveAnswerCancel);
        QTest::newRow("close, cancel") << "close" << int(SaveAnswerCancel);
        QTest::newRow("delete, cancel") << "delete" << int(SaveAnswerCancel);
        QTest::newRow("replace, cancel") << "replace" << int(SaveAnswerCancel);
        QTest::newRow("quit, save") << "quit" << int(SaveAnswerSave);
        QTest::newRow("delete, save") << "delete" << int(SaveAnswerSave);
        QTest::newRow("close, discard") << "close" << int(SaveAnswerDiscard);
        QTest::newRow("replace, discard") << "replace" << int(SaveAnswerDiscard);
    }
    void settingOff_asksFirst()
    {
        QFETCH(QString, then);
        QFETCH(int, answer);
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "1", "--records", "25", "--name", "LAB"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        SetAutoKeep(folder, false);
        // Named after a time of the test's choosing, so that two downloads fall into one second
        // or two as the case needs.
        QDateTime now(QDate(2024, 3, 5), QTime(14, 7, 9, 900));
        auto frm = std::make_unique<RecordingMainFrm>(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(!frm->memAutoKeep->isChecked());
        frm->DownloadClock = [&now] { return now; };
        frm->show();
        QVERIFY(ConnectAndWait(*frm));

        QVERIFY(Download(*frm));
        QVERIFY(DataFiles(folder).isEmpty());
        TDataChartFrm *view = frm->DataChartFrm;
        QCOMPARE(view->CurrentName, QStringLiteral("LAB_20240305_140709.log"));
        const TAnalyRec first = *view->CurrentRecord();
        int unsaved = 1;
        if (then == QLatin1String("replace")) {
            // The same logger handed over in the next second: a name of its own.
            now = now.addMSecs(200);
            frm->AddDownloadedDataSet(first);
            QCOMPARE(view->CurrentName, QStringLiteral("LAB_20240305_140710.log"));
            unsaved = 2;
        }
        const QString name = view->CurrentName;
        QCOMPARE(view->UnsavedDownloads().size(), unsaved);
        QVERIFY(view->CurrentNode->font(0).italic());
        FMessages.clear();
        FSaveAnswers = {answer};
        const quint64 requestsBefore = frm->Link->RequestsSent();

        if (then == QLatin1String("quit")) {
            frm->actQuit->trigger();
        } else if (then == QLatin1String("close")) {
            frm->CloseDataView();
        } else if (then == QLatin1String("delete")) {
            frm->actDelete->trigger();
        } else {
            now = now.addMSecs(800); // the same logger again within the same second
            frm->AddDownloadedDataSet(first);
        }
        QCOMPARE(FSaveQuestions.size(), 1);
        QCOMPARE(FSaveQuestions.first(), UnsavedDownloadsText(1033, {name}));

        const bool cancel = answer == SaveAnswerCancel;
        if (then == QLatin1String("quit")) {
            QCOMPARE(frm->isVisible(), cancel);
            // The answer about the downloads is the answer about quitting: no second question.
            QVERIFY(FMessages.isEmpty());
        } else if (then == QLatin1String("close")) {
            QCOMPARE(frm->DataChartFrm != nullptr, cancel);
            QVERIFY(FMessages.isEmpty());
        } else if (then == QLatin1String("delete")) {
            if (cancel) {
                QVERIFY(FMessages.isEmpty()); // not even the delete question
                // Nothing was sent, so nothing can come of it later.
                QCOMPARE(frm->Link->RequestsSent(), requestsBefore);
                QVERIFY(!frm->Link->AwaitingAnswer());
                QCOMPARE(sim.state().value(QStringLiteral("recordCount")).toInt(-1), 25);
            } else {
                // Asked once the information is read again and the archive holds the saved download.
                QTRY_COMPARE_WITH_TIMEOUT(FMessages.value(0),
                                          LangIniObj->deleteQry + QLatin1Char('\n') +
                                              DeleteLoggerText(1033, QStringLiteral("LAB"),
                                                               sim.state().value(QStringLiteral("serial")).toString()) +
                                              QLatin1Char('\n') + DeleteCountText(1033, 25) +
                                              QStringLiteral(" [OK|Cancel]"),
                                          4000);
                QTRY_COMPARE_WITH_TIMEOUT(sim.state().value(QStringLiteral("recordCount")).toInt(-1), 0, 4000);
            }
        } else {
            // Cancel keeps both data sets; Discard lets the new one replace the old.
            QCOMPARE(view->IsNameLoaded(name), true);
            QCOMPARE(view->IsNameLoaded(name.chopped(4) + QStringLiteral("_2.log")), cancel);
            QCOMPARE(view->UnsavedDownloads().size(), cancel ? 3 : 2);
        }
        if (answer == SaveAnswerSave) {
            QCOMPARE(DataFiles(folder), QStringList{name});
            QCOMPARE(unsaved, 1);
            QCOMPARE(ReadAll(folder.path() + QStringLiteral("data/") + name), EncodeHistory(first));
        } else {
            QVERIFY(DataFiles(folder).isEmpty());
        }
        if (frm->isVisible())
            SetSaveQuestionPresenter([](const QString &) { return int(SaveAnswerDiscard); });
    }

    // Delete reads the logger's information again and checks its records against the archive:
    // records not in it are asked about (Download first / Delete anyway / Cancel) with their count.
    void deleteAsksAboutRecordsNotArchived_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("recordsAfter");
        QTest::newRow("cancel") << int(SaveAnswerCancel) << true << 25;
        QTest::newRow("delete anyway") << int(SaveAnswerDiscard) << true << 0;
        QTest::newRow("download first") << int(SaveAnswerSave) << true << 0;
        QTest::newRow("archive unreachable, cancel") << int(SaveAnswerCancel) << false << 25;
        QTest::newRow("archive unreachable, delete anyway") << int(SaveAnswerDiscard) << false << 0;
    }
    void deleteAsksAboutRecordsNotArchived()
    {
        QFETCH(int, answer);
        QFETCH(bool, reachable);
        QFETCH(int, recordsAfter);
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "1", "--records", "25", "--name", "FREEZER-A"}), qPrintable(sim.errorString()));
        const QString serial = sim.state().value(QStringLiteral("serial")).toString();
        QVERIFY(!serial.isEmpty());
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        std::optional<TestArchive> unreachable;
        if (!reachable)
            unreachable.emplace(folder.path() + QStringLiteral("no-such-folder/archive.sqlite"));
        auto frm = std::make_unique<RecordingMainFrm>(QStringLiteral("KV615ABC"), folder.path());
        frm->show();
        QVERIFY(ConnectAndWait(*frm));
        FSaveAnswers = {answer};
        QSignalSpy handed(frm.get(), &TMainFrm::DataSetHandedOver);
        frm->actDelete->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(FSaveQuestions.size(), 1, 10000);
        const QString question = FSaveQuestions.first();
        if (reachable)
            QVERIFY2(question.contains(
                         QStringLiteral("25 records of FREEZER-A (serial %1) are not in the archive.").arg(serial)),
                     qPrintable(question));
        else
            QVERIFY2(
                question.contains(
                    QStringLiteral("Nothing shows the logger's records are archived: cannot reach the archive at %1.")
                        .arg(folder.path() + QStringLiteral("no-such-folder/archive.sqlite"))),
                qPrintable(question));
        const QString confirmation = LangIniObj->deleteQry + QLatin1Char('\n') +
                                     DeleteLoggerText(1033, QStringLiteral("FREEZER-A"), serial) + QLatin1Char('\n') +
                                     DeleteCountText(1033, 25) + QStringLiteral(" [OK|Cancel]");
        if (answer == SaveAnswerSave) {
            // Downloaded and kept; once archived, Delete is asked again: now the plain confirmation.
            QVERIFY(handed.wait(15000) || handed.count() == 1);
            QTRY_VERIFY_WITH_TIMEOUT(FMessages.contains(confirmation), 10000);
            QCOMPARE(DataFiles(folder).size(), 1);
            QCOMPARE(FSaveQuestions.size(), 1);
        }
        if (recordsAfter == 0)
            QTRY_VERIFY_WITH_TIMEOUT(FMessages.contains(LangIniObj->DeleteDataOk + QStringLiteral(" [OK]")), 5000);
        else
            QVERIFY(LinkRoundTrip(*frm->Link)); // a delete sent by mistake has been answered by now
        QCOMPARE(sim.state().value(QStringLiteral("recordCount")).toInt(-1), recordsAfter);
        // Delete anyway is itself the confirmation: no second question.
        if (answer == SaveAnswerDiscard)
            QVERIFY(!FMessages.contains(confirmation));
        if (answer == SaveAnswerCancel)
            QVERIFY(FMessages.isEmpty());
    }

    void keepingThatFails_isSaidAndQuittingAsks()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2", "--records", "10", "--name", "RO"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        // data/ cannot be made: a plain file holds its name.
        {
            QFile blocker(folder.path() + QStringLiteral("data"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.show();
        QVERIFY(ConnectAndWait(frm));
        QVERIFY(Download(frm));
        const QString name = frm.DataChartFrm->CurrentName;
        QCOMPARE(FMessages.size(), 1);
        QVERIFY2(FMessages.first().startsWith(KeepFailedText(1033, name, QString()).section(QLatin1Char(':'), 0, 0)),
                 qPrintable(FMessages.first()));
        QCOMPARE(frm.DataChartFrm->UnsavedDownloads().size(), 1);
        // Keeping is on, yet this download is in no file: quitting asks, Cancel stays.
        FSaveAnswers = {int(SaveAnswerCancel)};
        frm.actQuit->trigger();
        QCOMPARE(FSaveQuestions, QStringList{UnsavedDownloadsText(1033, {name})});
        QVERIFY(frm.isVisible());
        SetSaveQuestionPresenter([](const QString &) { return int(SaveAnswerDiscard); });
    }

    void turningTheSettingOn_keepsWhatWasDownloaded()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2", "--records", "10"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        SetAutoKeep(folder, false);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(ConnectAndWait(frm));
        QVERIFY(Download(frm));
        QVERIFY(DataFiles(folder).isEmpty());
        frm.memAutoKeep->trigger();
        QVERIFY(PubShareInfo->AutoKeepDownloads);
        QCOMPARE(DataFiles(folder), QStringList{frm.DataChartFrm->CurrentName});
        QVERIFY(frm.DataChartFrm->UnsavedDownloads().isEmpty());
    }

    void save_onAKeptDataSet_saysWhereOrOffersAFreeName()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2", "--records", "10"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(ConnectAndWait(frm));
        QVERIFY(Download(frm));
        const QString name = frm.DataChartFrm->CurrentName;
        const QString kept = folder.path() + QStringLiteral("data/") + name;
        QString proposed;
        QString chosen = kept;
        SetFileDialogPresenter([&](const TFileDialogRequest &request) -> std::optional<TFileChoice> {
            proposed = request.ProposedName;
            return TFileChoice{chosen, 1};
        });
        FMessages.clear();
        // The kept file itself: where it is, not a false "already exists".
        frm.actSave->trigger();
        QCOMPARE(proposed, name.chopped(4) + QStringLiteral("_2.log"));
        QCOMPARE(FMessages,
                 QStringList{AlreadyKeptText(1033, QFileInfo(kept).absoluteFilePath()) + QStringLiteral(" [OK]")});
        // The free name offered: a second copy, the same bytes.
        FMessages.clear();
        chosen = folder.path() + QStringLiteral("data/") + proposed;
        frm.actSave->trigger();
        QVERIFY(FMessages.isEmpty());
        QCOMPARE(ReadAll(chosen), ReadAll(kept));
    }

    // ---- No wrong units or invented values

    void unmeasuredChannels_notShown_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<bool>>("columns"); // %RH, hPa, dew point shown
        QTest::newRow("kind 0: temperature only") << 0 << QList<bool>{false, false, false};
        QTest::newRow("kind 1: no pressure") << 1 << QList<bool>{true, false, true};
        QTest::newRow("kind 2: everything") << 2 << QList<bool>{true, true, true};
    }
    void unmeasuredChannels_notShown()
    {
        QFETCH(int, kind);
        QFETCH(QList<bool>, columns);
        SimProcess sim;
        QVERIFY2(
            sim.start({"--kind", QString::number(kind), "--records", "120", "--name", "KIND" + QString::number(kind)}),
            qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(ConnectAndWait(frm));
        QVERIFY(Download(frm));
        TDataChartFrm *view = frm.DataChartFrm;
        // Table: the columns of unmeasured channels are hidden; the table itself keeps seven.
        QCOMPARE(view->StringGrid1->isColumnHidden(3), !columns[0]);
        QCOMPARE(view->StringGrid1->isColumnHidden(4), !columns[1]);
        QCOMPARE(view->StringGrid1->isColumnHidden(5), !columns[2]);
        QCOMPARE(view->GridModel->columnCount(), 7);
        // Statistics: no line for a channel the logger does not measure.
        const QString subtitle = view->SubtitleText();
        QCOMPARE(subtitle.contains(QStringLiteral("Pressure(hPa)")), columns[1]);
        QCOMPARE(subtitle.contains(QStringLiteral("Humidity(RH)")), columns[0]);
        QVERIFY(!subtitle.contains(QStringLiteral("Mpa")));
        // Curves and their check boxes, and the cursor readout.
        QCOMPARE(view->chkPha->isHidden(), !columns[1]);
        QCOMPARE(view->chkRh->isHidden(), !columns[0]);
        QCOMPARE(view->Series4->visible(), columns[1]);
        if (view->chkSelAll->isChecked())
            view->chkSelAll->click(); // off
        view->chkSelAll->click();     // on: only what is measured comes back
        QCOMPARE(view->Series4->visible(), columns[1]);
        QCOMPARE(view->Series2->visible(), columns[0]);
        view->CursorSnapChange(3);
        QCOMPARE(view->DataHintText.contains(QStringLiteral("hPa")), columns[1]);
        QCOMPARE(view->DataHintText.contains(QStringLiteral("%RH")), columns[0]);

        if (!ScreenshotDir().isEmpty() && kind < 2) {
            frm.setWindowState(Qt::WindowNoState);
            frm.resize(1100, 700);
            frm.show();
            frm.ShowDataView(1);
            QVERIFY(QTest::qWaitForWindowExposed(&frm));
            QCoreApplication::processEvents();
            QVERIFY(frm.grab().save(ScreenshotDir() + QStringLiteral("/dataset-kind%1-1033.png").arg(kind)));
        }
    }

    // ---- No silent failures

    void emptyLogger_oneMessageAndNoNotice()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2", "--records", "0"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(ConnectAndWait(frm));
        FMessages.clear();
        FNoticeUnder.clear();
        QSignalSpy finished(frm.Link, &TKV615Link::CommandFinished);
        frm.actDownLoad->trigger();
        // The download's end comes after any message of it; nothing awaited after it, nothing more.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(finished.first(), (QVariantList{int(Kv615CmdType::Download), true}));
        QVERIFY(!frm.Link->AwaitingAnswer());
        QCOMPARE(FMessages, QStringList{NoRecordsText(1033) + QStringLiteral(" [OK]")});
        QCOMPARE(FNoticeUnder, QList<bool>{false});
        QVERIFY(!frm.DataChartFrm);
        QVERIFY(DataFiles(folder).isEmpty());
        QVERIFY(frm.actDownLoad->isEnabled());
    }

    void badChecksum_oneMessageAndNoNotice()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2", "--records", "30", "--fault", "0x19:badcrc"}),
                 qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(ConnectAndWait(frm));
        FMessages.clear();
        FNoticeUnder.clear();
        QSignalSpy finished(frm.Link, &TKV615Link::CommandFinished);
        frm.actDownLoad->trigger();
        // One resend, then the failure ends the download; nothing is awaited after it.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 8000);
        QCOMPARE(finished.first(), (QVariantList{int(Kv615CmdType::Download), false}));
        QVERIFY(!frm.Link->AwaitingAnswer());
        QCOMPARE(FMessages, QStringList{LangIniObj->CmdFail + QStringLiteral(" [OK]")});
        QCOMPARE(FNoticeUnder, QList<bool>{false});
        QVERIFY(!HintWindow || !HintWindow->isVisible());
        QVERIFY(frm.actDownLoad->isEnabled());
        QVERIFY(!frm.DataChartFrm);
    }

    void download_showsProgressBar()
    {
        const int records = 400;
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2", "--records", QString::number(records), "--pace"}),
                 qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(ConnectAndWait(frm));
        frm.Positions.clear();
        const qint64 expected = ExpectedDownloadBytes(records);
        bool grabbed = false;
        frm.OnProgress = [&] {
            if (grabbed || !HintWindow || frm.Positions.last() < 40)
                return;
            grabbed = true;
            QCOMPARE(HintWindow->cxProgressBar1->value(), frm.Positions.last());
            QVERIFY(HintWindow->cxProgressBar1->isVisible());
            QVERIFY(HintWindow->mmo1->toPlainText().contains(QStringLiteral(" / %1 bytes (").arg(expected)));
            if (!ScreenshotDir().isEmpty())
                QVERIFY(HintWindow->grab().save(ScreenshotDir() + QStringLiteral("/download-progress-1033.png")));
        };
        QVERIFY(Download(frm));
        frm.OnProgress = nullptr;
        QVERIFY(grabbed);
        QList<int> bar;
        for (int p : std::as_const(frm.Positions))
            if (p >= 0)
                bar << p;
        QVERIFY2(bar.size() > 2, qPrintable(frm.Notices.join('\n')));
        QVERIFY(std::is_sorted(bar.begin(), bar.end()));
        QCOMPARE(bar.last(), 100);
        QVERIFY(!HintWindow->isVisible());
    }

    void unplugAndPlugIn_connectsAgain()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2", "--name", "BACK"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(ConnectAndWait(frm));
        sim.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!FMessages.isEmpty(), 4000);
        QCOMPARE(FMessages, QStringList{TKV615Link::RemovalText(1033) + QStringLiteral(" [OK]")});
        QVERIFY(!frm.Link->IsPortOpen()); // closed at once
        QVERIFY(!frm.actConn->isEnabled());
        // The same logger comes back on the same link.
        QVERIFY2(sim.start({"--kind", "2", "--name", "BACK"}), qPrintable(sim.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(frm.actConn->isEnabled(), 4000);
        FMessages.clear();
        QVERIFY(ConnectAndWait(frm));
        QVERIFY(frm.Link->DevConnected());
        QCOMPARE(frm.Link->ComCmd.Info.UserName, QStringLiteral("BACK"));
        QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join('\n')));
    }

    void portHeldByAnotherProgram_saysSo()
    {
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "2"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        // Another program has the port: it holds it exclusively, as serial programs do.
        QSerialPort other(sim.portName());
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.actConn->trigger();
        QCOMPARE(FMessages.size(), 1);
        const QString text = FMessages.first().chopped(5); // " [OK]"
        QVERIFY2(text.startsWith(QStringLiteral("Open Com port Error!\nAnother program has the port ")),
                 qPrintable(text));
        QVERIFY(!frm.Link->IsPortOpen());
        if (!ScreenshotDir().isEmpty()) {
            TMessageHintFrm box;
            box.SetHintText(text);
            box.btn2->hide();
            box.show();
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            QVERIFY(box.grab().save(ScreenshotDir() + QStringLiteral("/port-in-use-1033.png")));
        }
        // Once the other program lets go, connecting works.
        other.close();
        FMessages.clear();
        QVERIFY(ConnectAndWait(frm));
    }

    void helpWithoutTheManual_saysWhere()
    {
        TestAppFolder folder(1033);
        RecordingMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        // The manual is not where the program looks for it.
        frm.HelpFile = folder.path() + QStringLiteral("Help/Manual_missing.PDF");
        frm.actHelp->trigger();
        QCOMPARE(FMessages, QStringList{TMainFrm::HelpMissingText(1033, frm.HelpFile) + QStringLiteral(" [OK]")});
        QVERIFY(FMessages.first().contains(QDir::toNativeSeparators(frm.HelpFile)));
    }
};

QTEST_MAIN(TestNothingLost)
#include "tst_gui_nothinglost.moc"
