// What the window's changes to a logger leave in the audit trail, and how its Delete treats
// records that are not in the archive, against emulated loggers: a setup written and a delete
// after a download each append their entry with the values before (and after), read back as
// kv615ctl shows the trail; Delete of records not archived asks Download first / Delete anyway /
// Cancel, and Download first downloads and deletes nothing until the delete is asked about again.
// The question is also drawn in the three languages (kept in KV615_SCREENSHOT_DIR when it is set,
// for docs/screenshots) and checked for clipped or untranslated texts.
#include "helper_appfolder.h"
#include "support/ArchiveRoundTrip.h"
#include "support/LinkRoundTrip.h"
#include "support/SimProcess.h"
#include "uArchiveSender.h"
#include "uArchiveTexts.h"
#include "uDataChart.h"
#include "uDeleteWithCare.h"
#include "uDeviceSetup.h"
#include "uLangIniObj.h"
#include "uLinkRules.h"
#include "uMain.h"
#include "uMessageHint.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

struct TCtlRun
{
    int Exit = -1;
    QByteArray Out;
    QString Err;
};

// kv615ctl on the archive the window used, in English.
TCtlRun RunCtl(const QStringList &args, const QString &archive)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("KV615_ARCHIVE"), archive);
    static QTemporaryDir runtime;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KV615_BIN_DIR "/kv615ctl"), args);
    TCtlRun r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.Err = QStringLiteral("kv615ctl did not finish");
        return r;
    }
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The trail as `kv615ctl audit list --json` shows it, oldest first.
QJsonArray AuditTrail(const QString &archive)
{
    const TCtlRun r = RunCtl({"audit", "list", "--json"}, archive);
    if (r.Exit != 0)
        qWarning("audit list: %s", qPrintable(r.Err));
    return QJsonDocument::fromJson(r.Out).array();
}

// The actions in trail order.
QStringList Actions(const QJsonArray &trail)
{
    QStringList out;
    for (const QJsonValue &e : trail)
        out << e.toObject().value("Action").toString();
    return out;
}

// The details of the last entry of an action.
QJsonObject DetailsOf(const QJsonArray &trail, const QString &action)
{
    for (auto it = trail.end(); it != trail.begin();) {
        const QJsonObject e = (*--it).toObject();
        if (e.value("Action").toString() == action)
            return e.value("Details").toObject();
    }
    return {};
}

int CountRequests(const SimProcess &sim, const QString &cmd)
{
    int n = 0;
    for (const QString &line : sim.logLines())
        n += line.contains(QStringLiteral("cmd=") + cmd) ? 1 : 0;
    return n;
}

// The three-way question, as the window shows it.
struct TShownQuestion
{
    QString Title, Text, First, Third, Cancel;
};

} // namespace

class TestGuiDeleteAudit : public QObject
{
    Q_OBJECT

    QStringList FMessages; // OK / OK-Cancel messages, as read
    std::function<int(const QString &)> FAnswer;

    static void Attach(const QStringList &ports) { qputenv("KV615_PORTS", ports.join(QLatin1Char(':')).toLocal8Bit()); }

    static bool ConnectAndWait(TMainFrm &frm)
    {
        frm.actConn->trigger();
        return QTest::qWaitFor([&] { return frm.actDisConn->isVisible() && frm.actDownLoad->isEnabled(); }, 6000);
    }

    // Acts on the modal dialog of type T once it is up (and, when given, matches), from inside
    // its own event loop.
    template <typename T>
    void WhenModal(const std::function<void(T *)> &act, const std::function<bool(T *)> &match = {})
    {
        auto *poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [poll, act, match] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || (match && !match(dialog)))
                return;
            poll->stop();
            poll->deleteLater();
            act(dialog);
        });
        poll->start();
    }

    static bool IsThreeWay(TMessageHintFrm *f) { return f->property("ThreeButtons").toBool(); }

    static TShownQuestion Read(TMessageHintFrm *f)
    {
        auto *third = f->findChild<QPushButton *>(QStringLiteral("btn3"));
        return {f->windowTitle(), f->mmo1->toPlainText(), f->btn1->text(), third ? third->text() : QString(),
                f->btn2->text()};
    }

    static QString NotArchivedQuestion(int lang, int records, const QString &name, const QString &serial)
    {
        TDeleteCheck check;
        check.Read = true;
        check.Records = check.NotArchived = records;
        return DecideDelete(check, QString(), name, serial, lang).Why + QStringLiteral("\n\n") +
               ArchiveText(TArchiveText::DeleteQuestion, lang);
    }

private slots:
    void initTestCase() { QVERIFY2(QFileInfo::exists(SimProcess::program()), "kv615-sim is not built"); }

    void init()
    {
        FMessages.clear();
        FAnswer = [](const QString &) { return 1; };
        SetMessagePresenter([this](const QString &text, bool showCancel) {
            FMessages << text + (showCancel ? QStringLiteral(" [OK|Cancel]") : QStringLiteral(" [OK]"));
            return FAnswer(text);
        });
    }

    void cleanup()
    {
        SetMessagePresenter({});
        SetSaveQuestionPresenter({});
        CloseHintWindow();
        qunsetenv("KV615_PORTS");
    }

    // A setup written in the setup dialog and a delete after a download: each is one entry of the
    // trail, with the logger's values before (and after) as the emulator held them; the chain
    // verifies.
    void windowChangesAudited_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("setup: name and interval") << "setup";
        QTest::newRow("records deleted after a download") << "delete";
    }
    void windowChangesAudited()
    {
        QFETCH(QString, change);
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "1", "--records", "20", "--name", "FREEZER", "--interval", "60"}),
                 qPrintable(sim.errorString()));
        const QJsonObject before = sim.state();
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        TestArchive archive;
        auto frm = std::make_unique<TMainFrm>(QStringLiteral("KV615ABC"), folder.path());
        frm->show();
        QVERIFY(ConnectAndWait(*frm));
        QString keptFile;

        if (change == QLatin1String("setup")) {
            bool written = false;
            WhenModal<TDeviceSetupFrm>([&](TDeviceSetupFrm *dlg) {
                // The dialog reads the logger as it opens; the fields are changed after that.
                if (QTest::qWaitFor([&] { return dlg->edtUserName->text() == QLatin1String("FREEZER"); }, 4000)) {
                    dlg->edtUserName->setText(QStringLiteral("COLDROOM2"));
                    dlg->edtLogInterval->setText(QStringLiteral("30"));
                    // Written once the window has the logger's acknowledgement (the emulator
                    // changes before its answer is read).
                    QSignalSpy finished(frm->Link, &TKV615Link::CommandFinished);
                    dlg->btnWriteInfo->click();
                    written = QTest::qWaitFor(
                        [&] {
                            for (const QList<QVariant> &f : std::as_const(finished))
                                if (f.at(0).toInt() == Kv615CmdType::WriteSetup)
                                    return f.at(1).toBool();
                            return false;
                        },
                        4000);
                }
                dlg->CloseWithoutAsking();
            });
            frm->actSetup->trigger();
            QVERIFY(written);
        } else {
            QSignalSpy archived(frm->ArchiveSender, &TArchiveSender::sent);
            QSignalSpy handed(frm.get(), &TMainFrm::DataSetHandedOver);
            frm->actDownLoad->trigger();
            QVERIFY(handed.wait(15000) || handed.count() == 1);
            QVERIFY(archived.wait(15000) || archived.count() == 1);
            keptFile = archived.first().at(0).toString();
            // Everything is archived: the plain question, answered OK.
            frm->actDelete->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(FMessages.contains(LangIniObj->DeleteDataOk + QStringLiteral(" [OK]")), 5000);
            QCOMPARE(FMessages.value(0), LangIniObj->deleteQry + QLatin1Char('\n') +
                                             DeleteLoggerText(1033, QStringLiteral("FREEZER"),
                                                              before.value(QStringLiteral("serial")).toString()) +
                                             QLatin1Char('\n') + DeleteCountText(1033, 20) + " [OK|Cancel]");
        }
        const QJsonObject after = sim.state();
        // The window waits for its sender as it closes: what it queued is appended by then.
        frm.reset();

        const QJsonArray trail = AuditTrail(archive.path());
        const QStringList actions = Actions(trail);
        const QStringList expected = change == QLatin1String("setup")
                                         ? QStringList{"setup written"}
                                         : QStringList{"download kept", "archive import", "records deleted"};
        QCOMPARE(actions, expected);
        QJsonObject entry;
        for (const QJsonValue &e : trail)
            if (e.toObject().value("Action").toString() == actions.last())
                entry = e.toObject();
        QCOMPARE(entry.value("Serial").toString(), before.value("serial").toString());
        const QJsonObject details = entry.value("Details").toObject();
        if (change == QLatin1String("setup")) {
            QCOMPARE(details["before"]["name"].toString(), before.value("name").toString().trimmed());
            QCOMPARE(details["before"]["interval"].toInt(), before.value("interval").toInt());
            QCOMPARE(details["after"]["name"].toString(), after.value("name").toString().trimmed());
            QCOMPARE(details["after"]["interval"].toInt(), after.value("interval").toInt());
            QCOMPARE(details["after"]["name"].toString(), QStringLiteral("COLDROOM2"));
            QCOMPARE(details["before"]["interval"].toInt(), 60);
            QCOMPARE(details["after"]["interval"].toInt(), 30);
        } else {
            QCOMPARE(details["recordsBefore"].toInt(), before.value("recordCount").toInt());
            QCOMPARE(details["recordsBefore"].toInt(), 20);
            QCOMPARE(after.value("recordCount").toInt(), 0);
            // The download the delete relied on came first.
            const QJsonObject import = DetailsOf(trail, QStringLiteral("archive import"));
            QCOMPARE(import["file"].toString(), keptFile);
            QCOMPARE(import["added"].toInt(), 20);
            // The window's kept download has its own entry, with the very file's hash.
            const QJsonObject kept = DetailsOf(trail, QStringLiteral("download kept"));
            QCOMPARE(kept["file"].toString(), keptFile);
            QCOMPARE(kept["sha256"].toString(), import["sha256"].toString());
            QFile file(keptFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(kept["sha256"].toString(),
                     QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
        }
        const TCtlRun verify = RunCtl({"audit", "verify"}, archive.path());
        QVERIFY2(verify.Exit == 0, qPrintable(verify.Err));
    }

    // Delete with records not in the archive asks the three-way question, naming them. Download
    // first downloads, keeps and archives them, and deletes nothing: the delete is asked about
    // again, now with the plain question, and only its answer deletes.
    void downloadFirst_deletesOnlyWhenAskedAgain_data()
    {
        QTest::addColumn<int>("second"); // the answer to the question asked again: 1 OK, 2 Cancel
        QTest::newRow("then cancel") << 2;
        QTest::newRow("then ok") << 1;
    }
    void downloadFirst_deletesOnlyWhenAskedAgain()
    {
        QFETCH(int, second);
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "1", "--records", "25", "--name", "FREEZER-A"}), qPrintable(sim.errorString()));
        const QString serial = sim.state().value(QStringLiteral("serial")).toString();
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        TestArchive archive;
        // What held when the delete was asked about again (outlives the window).
        int recordsAtSecond = -1, deletesAtSecond = -1, filesAtSecond = -1;
        auto frm = std::make_unique<TMainFrm>(QStringLiteral("KV615ABC"), folder.path());
        frm->show();
        QVERIFY(ConnectAndWait(*frm));

        TShownQuestion shown;
        WhenModal<TMessageHintFrm>(
            [&](TMessageHintFrm *f) {
                shown = Read(f);
                f->btn1->click();
            },
            IsThreeWay);
        FAnswer = [&](const QString &text) {
            if (text.startsWith(LangIniObj->deleteQry)) {
                recordsAtSecond = sim.state().value(QStringLiteral("recordCount")).toInt(-1);
                deletesAtSecond = CountRequests(sim, QStringLiteral("0x18"));
                filesAtSecond = QDir(folder.path() + QStringLiteral("data")).entryList({"*.log"}, QDir::Files).size();
                return second;
            }
            return 1;
        };
        frm->actDelete->trigger();
        const QString confirmation = LangIniObj->deleteQry + QLatin1Char('\n') +
                                     DeleteLoggerText(1033, QStringLiteral("FREEZER-A"), serial) + QLatin1Char('\n') +
                                     DeleteCountText(1033, 25) + QStringLiteral(" [OK|Cancel]");
        QTRY_VERIFY_WITH_TIMEOUT(FMessages.contains(confirmation), 20000);
        QCOMPARE(shown.Text, NotArchivedQuestion(1033, 25, QStringLiteral("FREEZER-A"), serial));
        QVERIFY2(shown.Text.startsWith(
                     QStringLiteral("25 records of FREEZER-A (serial %1) are not in the archive.").arg(serial)),
                 qPrintable(shown.Text));
        QCOMPARE(shown.First, QStringLiteral("Download first"));
        QCOMPARE(shown.Third, QStringLiteral("Delete anyway"));
        QCOMPARE(shown.Cancel, QStringLiteral("Cancel"));
        // Downloaded and kept before the question came again; nothing deleted yet.
        QCOMPARE(filesAtSecond, 1);
        QCOMPARE(recordsAtSecond, 25);
        QCOMPARE(deletesAtSecond, 0);
        QCOMPARE(FMessages.count(confirmation), 1);

        if (second == 1)
            QTRY_VERIFY_WITH_TIMEOUT(FMessages.contains(LangIniObj->DeleteDataOk + QStringLiteral(" [OK]")), 5000);
        else
            QVERIFY(LinkRoundTrip(*frm->Link)); // a delete sent by mistake has been answered by now
        QCOMPARE(sim.state().value(QStringLiteral("recordCount")).toInt(-1), second == 1 ? 0 : 25);
        QCOMPARE(CountRequests(sim, QStringLiteral("0x18")), second == 1 ? 1 : 0);
        frm.reset();

        // The download is in the archive; the delete only when it was confirmed.
        const QJsonArray trail = AuditTrail(archive.path());
        QStringList expected{"download kept", "archive import"};
        if (second == 1)
            expected << QStringLiteral("records deleted");
        QCOMPARE(Actions(trail), expected);
        QCOMPARE(DetailsOf(trail, QStringLiteral("archive import")).value("added").toInt(), 25);
        if (second == 1)
            QCOMPARE(DetailsOf(trail, QStringLiteral("records deleted")).value("recordsBefore").toInt(), 25);
    }

    // With keeping off, the download Download first makes is not kept: before the delete is asked
    // about again, it is offered to be saved, as Delete offers every download not saved. Save keeps
    // and archives it, and then the plain question comes; Cancel asks nothing more.
    void downloadFirst_keepingOff_offersToSave_data()
    {
        QTest::addColumn<int>("save"); // the answer about the download not saved
        QTest::newRow("save") << int(SaveAnswerSave);
        QTest::newRow("cancel") << int(SaveAnswerCancel);
    }
    void downloadFirst_keepingOff_offersToSave()
    {
        QFETCH(int, save);
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "1", "--records", "25", "--name", "FREEZER-A"}), qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        folder.WriteSysIni(QStringLiteral("[sys]\nLangCode=1033\nInterFaceCode=2\nAutoKeepDownloads=0\n"));
        TestArchive archive;
        QStringList asked; // outlives the window, whose questions it records
        int deleteQuestions = 0;
        auto frm = std::make_unique<TMainFrm>(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(!frm->memAutoKeep->isChecked());
        frm->show();
        QVERIFY(ConnectAndWait(*frm));

        // The delete question is answered Download first once, Cancel after that.
        SetSaveQuestionPresenter([&](const QString &text) {
            const bool aboutDelete = text.contains(QStringLiteral("are not in the archive"));
            asked << (aboutDelete ? QStringLiteral("delete") : QStringLiteral("unsaved"));
            if (aboutDelete)
                return ++deleteQuestions == 1 ? int(SaveAnswerSave) : int(SaveAnswerCancel);
            return save;
        });
        FAnswer = [](const QString &) { return 2; }; // the plain question, if it comes: Cancel
        QSignalSpy handed(frm.get(), &TMainFrm::DataSetHandedOver);
        frm->actDelete->trigger();
        QVERIFY(handed.wait(15000) || handed.count() == 1);
        const QString confirmation = LangIniObj->deleteQry + QLatin1Char('\n') +
                                     DeleteLoggerText(1033, QStringLiteral("FREEZER-A"),
                                                      sim.state().value(QStringLiteral("serial")).toString()) +
                                     QLatin1Char('\n') + DeleteCountText(1033, 25) + QStringLiteral(" [OK|Cancel]");
        if (save == SaveAnswerSave) {
            QTRY_VERIFY_WITH_TIMEOUT(FMessages.contains(confirmation), 10000);
        } else {
            // Once the download is in, the delete is asked about again: first the download not
            // saved. A delete going on after Cancel would read the logger's information and then
            // have the archive check its records: both have answered by now.
            QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 2, 10000);
            QVERIFY(LinkRoundTrip(*frm->Link));
            QVERIFY(ArchiveRoundTrip(*frm->ArchiveSender));
        }
        QCOMPARE(asked, (QStringList{"delete", "unsaved"}));
        const QStringList files = QDir(folder.path() + QStringLiteral("data")).entryList({"*.log"}, QDir::Files);
        QCOMPARE(files.size(), save == SaveAnswerSave ? 1 : 0);
        QCOMPARE(FMessages.count(confirmation), save == SaveAnswerSave ? 1 : 0);
        QCOMPARE(CountRequests(sim, QStringLiteral("0x18")), 0);
        QCOMPARE(sim.state().value(QStringLiteral("recordCount")).toInt(-1), 25);
        // Cancel leaves the download in the view, not saved: quitting still asks about it.
        if (save != SaveAnswerSave)
            QCOMPARE(frm->DataChartFrm->UnsavedDownloads().size(), 1);
    }

    // The question in each language, drawn as the window shows it: its own texts (not English in
    // Chinese), the whole text readable without scrolling, every button caption whole. Cancel then
    // deletes nothing.
    void deleteQuestionPictures_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<bool>("reachable"); // else the archive cannot be opened: the reason is shown
        QTest::newRow("2052") << 2052 << true;
        QTest::newRow("1028") << 1028 << true;
        QTest::newRow("1033") << 1033 << true;
        QTest::newRow("2052, archive unreachable") << 2052 << false;
        QTest::newRow("1033, archive unreachable") << 1033 << false;
    }
    void deleteQuestionPictures()
    {
        QFETCH(int, lang);
        QFETCH(bool, reachable);
        SimProcess sim;
        QVERIFY2(sim.start({"--kind", "1", "--records", "312", "--name", "FREEZER-A"}), qPrintable(sim.errorString()));
        const QString serial = sim.state().value(QStringLiteral("serial")).toString();
        Attach({sim.portName()});
        TestAppFolder folder(lang);
        TestArchive archive(reachable ? QString() : folder.path() + QStringLiteral("no-such-folder/archive.sqlite"));
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.showNormal();
        frm.resize(1100, 700);
        QVERIFY(ConnectAndWait(frm));

        TShownQuestion shown;
        QImage picture;
        bool scrolls = true;
        QStringList clipped;
        WhenModal<TMessageHintFrm>(
            [&](TMessageHintFrm *f) {
                QCoreApplication::processEvents();
                shown = Read(f);
                scrolls = f->mmo1->verticalScrollBar()->maximum() > 0;
                for (QPushButton *b : f->findChildren<QPushButton *>()) {
                    if (b->isVisible() && b->width() < b->sizeHint().width())
                        clipped << b->text();
                }
                picture = f->grab().toImage();
                f->btn2->click();
            },
            IsThreeWay);
        frm.actDelete->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!picture.isNull(), 10000);

        // Kept before it is judged: a picture that fails is the one to look at. The unreachable
        // archive's reason names a temporary folder: that picture is not kept.
        const QString outDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        if (!outDir.isEmpty() && reachable)
            QVERIFY(picture.save(QDir(outDir).filePath(QStringLiteral("delete-question-%1.png").arg(lang))));

        QString caption, ok, cancel;
        TMessageHintFrm::CaptionsFor(lang, caption, ok, cancel);
        QCOMPARE(shown.Title, caption);
        if (reachable) {
            QCOMPARE(shown.Text, NotArchivedQuestion(lang, 312, QStringLiteral("FREEZER-A"), serial));
        } else {
            // The window's words name the archive; the database driver's own (in English) follow them.
            TDeleteCheck unreadable;
            unreadable.Error = QStringLiteral("unable to open database file");
            const QString unchecked =
                DecideDelete(unreadable, folder.path() + QStringLiteral("no-such-folder/archive.sqlite"), {}, {}, lang)
                    .Why;
            QVERIFY2(shown.Text.startsWith(unchecked.left(unchecked.indexOf(QLatin1Char('\n')) + 1)),
                     qPrintable(shown.Text));
            QVERIFY2(shown.Text.contains(QStringLiteral("no-such-folder")), qPrintable(shown.Text));
            QVERIFY2(shown.Text.endsWith(ArchiveText(TArchiveText::DeleteQuestion, lang)), qPrintable(shown.Text));
        }
        QCOMPARE(shown.First, ArchiveText(TArchiveText::DownloadFirst, lang));
        QCOMPARE(shown.Third, ArchiveText(TArchiveText::DeleteAnyway, lang));
        QCOMPARE(shown.Cancel, cancel);
        if (lang != 1033) {
            for (const QString &t : {shown.Text, shown.First, shown.Third})
                QVERIFY2(!t.contains(ArchiveText(TArchiveText::DeleteQuestion, 1033)) &&
                             t != NotArchivedQuestion(1033, 312, QStringLiteral("FREEZER-A"), serial) &&
                             t != ArchiveText(TArchiveText::DownloadFirst, 1033) &&
                             t != ArchiveText(TArchiveText::DeleteAnyway, 1033),
                         qPrintable(t));
        }
        QVERIFY2(!scrolls, "the question does not fit without scrolling");
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));

        // Cancel: nothing sent, nothing deleted.
        QVERIFY(LinkRoundTrip(*frm.Link));
        QCOMPARE(CountRequests(sim, QStringLiteral("0x18")), 0);
        QCOMPARE(sim.state().value(QStringLiteral("recordCount")).toInt(-1), 312);
        QVERIFY(FMessages.isEmpty());
    }

    // The archive's rule in the window. A full logger cannot be shown archived by the archive:
    // Download first's download of the same connection decides, so the plain question follows and
    // OK deletes. Delete anyway records that records not in the archive went, and how many (or
    // that nobody can tell). A delete whose entry the queue cannot take is not sent.
    void deleteRule_inTheWindow_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QJsonValue>("notArchived"); // in the entry of the delete
        QTest::newRow("a full logger, download first") << "full" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("delete anyway") << "anyway" << QJsonValue(25);
        QTest::newRow("delete anyway, a full logger") << "anyway full" << QJsonValue(QStringLiteral("unknown"));
        QTest::newRow("the queue unusable") << "no queue" << QJsonValue(QJsonValue::Undefined);
    }
    void deleteRule_inTheWindow()
    {
        QFETCH(QString, kind);
        QFETCH(QJsonValue, notArchived);
        const bool full = kind.contains(QStringLiteral("full"));
        SimProcess sim;
        QVERIFY2(
            sim.start({"--kind", "1", "--records", "25", "--capacity", full ? "25" : "65535", "--name", "FREEZER-A"}),
            qPrintable(sim.errorString()));
        Attach({sim.portName()});
        TestAppFolder folder(1033);
        if (kind == QLatin1String("no queue"))
            QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("archive-queue.sqlite"))); // nothing can be written
        TestArchive archive;
        QStringList asked; // the three-way questions' first lines (outlives the window)
        SetSaveQuestionPresenter([&](const QString &text) {
            asked << text.section(QLatin1Char('\n'), 0, 0);
            if (kind == QLatin1String("full"))
                return asked.size() == 1 ? int(SaveAnswerSave) : int(SaveAnswerCancel);
            return int(SaveAnswerDiscard);
        });
        auto frm = std::make_unique<TMainFrm>(QStringLiteral("KV615ABC"), folder.path());
        frm->show();
        QVERIFY(ConnectAndWait(*frm));
        frm->actDelete->trigger();
        if (kind == QLatin1String("no queue")) {
            const auto notice = [&frm] {
                for (QMessageBox *box : frm->findChildren<QMessageBox *>(QStringLiteral("ArchiveNotice")))
                    if (box->text().startsWith(QStringLiteral("Not sent, the logger is unchanged")))
                        return true;
                return false;
            };
            QTRY_VERIFY_WITH_TIMEOUT(notice(), 20000);
            QVERIFY(LinkRoundTrip(*frm->Link));
            QCOMPARE(CountRequests(sim, QStringLiteral("0x18")), 0);
            QCOMPARE(sim.state().value(QStringLiteral("recordCount")).toInt(-1), 25);
            QVERIFY(!FMessages.contains(LangIniObj->DeleteDataOk + QStringLiteral(" [OK]")));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(FMessages.contains(LangIniObj->DeleteDataOk + QStringLiteral(" [OK]")), 20000);
        QCOMPARE(sim.state().value(QStringLiteral("recordCount")).toInt(-1), 0);
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked.first().contains(full ? QStringLiteral("is full (25 records)")
                                             : QStringLiteral("25 records of FREEZER-A")),
                 qPrintable(asked.first()));
        frm.reset();
        const QJsonObject details = DetailsOf(AuditTrail(archive.path()), QStringLiteral("records deleted"));
        QCOMPARE(details.value("recordsBefore").toInt(), 25);
        QCOMPARE(details.value("notArchived"), notArchived);
    }
};

QTEST_MAIN(TestGuiDeleteAudit)
#include "tst_gui_delete_audit.moc"
