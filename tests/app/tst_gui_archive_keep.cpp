// The window sends every kept download to the archive without a click, against emulated loggers:
// repeated downloads of a logger that logged more make one series with every sample once, shown
// in the Archive view as one unbroken curve; an archive that cannot be reached keeps the download
// waiting (the status bar says how many) and takes it at the next start; the history files already
// in data/ go in once, and those without a record are named.
#include "helper_appfolder.h"
#include "support/ArchiveRoundTrip.h"
#include "support/RecordsFile.h"
#include "support/SimProcess.h"
#include "uArchiveQueue.h"
#include "uArchiveSender.h"
#include "uArchiveTexts.h"
#include "uArchiveView.h"
#include "uDownloadKeeping.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uSiteArchive.h"
#include "uTextTable.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <cmath>
#include <memory>

namespace {

// The archive's figures of one logger; Samples -1 when the archive cannot be read or lacks it.
TArchiveLogger LoggerIn(const QString &archive, const QString &serial)
{
    TArchiveLogger found;
    found.Samples = -1;
    if (!QFileInfo::exists(archive))
        return found;
    TSiteArchive a;
    QList<TArchiveLogger> loggers;
    if (!a.OpenFile(archive) || !a.Loggers(loggers))
        return found;
    for (const TArchiveLogger &l : loggers) {
        if (l.Serial == serial)
            return l;
    }
    return found;
}

} // namespace

class TestArchiveKeep : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_savedArchive;

    static bool ConnectAndWait(TMainFrm &frm)
    {
        frm.actConn->trigger();
        return QTest::qWaitFor([&] { return frm.actDisConn->isVisible() && frm.actDownLoad->isEnabled(); }, 6000);
    }

    static bool Download(TMainFrm &frm)
    {
        QSignalSpy handed(&frm, &TMainFrm::DataSetHandedOver);
        frm.actDownLoad->trigger();
        return handed.wait(15000) || handed.count() == 1;
    }

    // Starts a window on the folder, downloads the logger an emulator serves, and closes the window.
    bool DownloadOnce(TestAppFolder &folder, const QStringList &simArgs, QString *waitingText = nullptr)
    {
        SimProcess sim;
        if (!sim.start(simArgs))
            return false;
        qputenv("KV615_PORTS", sim.portName().toLocal8Bit());
        auto frm = std::make_unique<TMainFrm>(QStringLiteral("KV615ABC"), folder.path());
        frm->show();
        const bool ok = ConnectAndWait(*frm) && Download(*frm);
        if (ok && waitingText) {
            // The kept download went to the sender; its answer comes back to the status bar.
            (void)QTest::qWaitFor([&] { return frm->staArchiveHint->isVisible(); }, 10000);
            *waitingText = frm->staArchiveHint->isVisible() ? frm->staArchiveHint->text() : QString();
        }
        frm.reset();
        qunsetenv("KV615_PORTS");
        return ok;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(SimProcess::program()), "kv615-sim is not built");
        QVERIFY(m_dir.isValid());
        m_savedArchive = qgetenv("KV615_ARCHIVE");
        SetMessagePresenter([](const QString &, bool) { return 1; });
    }

    void cleanupTestCase()
    {
        SetMessagePresenter({});
        qputenv("KV615_ARCHIVE", m_savedArchive);
    }

    // A download whose times the archive held with other readings: the window says how many, in its
    // language, without holding the user; the archive keeps its own. The pictures go to
    // KV615_SCREENSHOT_DIR when it is set.
    void conflictingDownload_saidInTheWindowsLanguage_data()
    {
        QTest::addColumn<int>("lang");
        QTest::newRow("2052") << 2052;
        QTest::newRow("1028") << 1028;
        QTest::newRow("1033") << 1033;
    }
    void conflictingDownload_saidInTheWindowsLanguage()
    {
        QFETCH(int, lang);
        const QString archive = m_dir.filePath(QStringLiteral("conflicts-%1.sqlite").arg(lang));
        qputenv("KV615_ARCHIVE", archive.toLocal8Bit());
        TestAppFolder folder(lang);
        QVERIFY(DownloadOnce(folder, {"--records-file", RecordsFile(m_dir.path(), 30)}));
        // The logger's clock was set back and it logged the same minutes again, 1.5 °C warmer.
        const QString warmer = m_dir.filePath(QStringLiteral("warmer.csv"));
        {
            QFile in(RecordsFile(m_dir.path(), 30)), out(warmer);
            QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
            while (!in.atEnd()) {
                QList<QByteArray> fields = in.readLine().trimmed().split(',');
                fields[1] = QByteArray::number(fields[1].toDouble() + 1.5, 'f', 1);
                out.write(fields.join(',') + '\n');
            }
        }
        SimProcess sim;
        QVERIFY2(sim.start({"--records-file", warmer}), qPrintable(sim.errorString()));
        qputenv("KV615_PORTS", sim.portName().toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("KV615_PORTS"); });
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.show();
        QVERIFY(ConnectAndWait(frm));
        QVERIFY(Download(frm));
        QMessageBox *notice = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                notice = frm.findChild<QMessageBox *>(QStringLiteral("ArchiveNotice"));
                return notice && notice->isVisible();
            },
            15000));
        QCOMPARE(notice->text(), DownloadConflictsText(30, lang));
        QVERIFY(!notice->isModal());
        const TArchiveLogger logger = LoggerIn(archive, QStringLiteral("0615A001"));
        QCOMPARE(logger.Conflicts, qint64(30));
        QCOMPARE(logger.Samples, qint64(30));
        const QString out = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        if (!out.isEmpty())
            QVERIFY(notice->grab().save(QDir(out).filePath(QStringLiteral("download-conflicts-%1.png").arg(lang))));
    }

    // Three downloads of one logger that logged more in between: every sample once, one unbroken
    // curve; a second logger overlaid beside it.
    void repeatedDownloads_oneSeriesInTheArchiveView()
    {
        const QString archive = m_dir.filePath(QStringLiteral("repeated.sqlite"));
        qputenv("KV615_ARCHIVE", archive.toLocal8Bit());
        TestAppFolder folder(1033);
        for (int records : {30, 50, 80}) {
            QVERIFY2(DownloadOnce(folder, {"--records-file", RecordsFile(m_dir.path(), records)}),
                     qPrintable(QStringLiteral("download of %1 records").arg(records)));
            // The window waits for the sender as it closes: the download is in by now.
            const TArchiveLogger logger = LoggerIn(archive, QStringLiteral("0615A001"));
            QCOMPARE(logger.Samples, qint64(records));
            QCOMPARE(logger.Conflicts, qint64(0));
        }
        QCOMPARE(LoggerIn(archive, QStringLiteral("0615A001")).Downloads, 3);
        QCOMPARE(QDir(folder.path() + QStringLiteral("data")).entryList({QStringLiteral("*.log")}).size(), 3);
        QVERIFY(DownloadOnce(folder, {"--serial", "0615B002", "--name", "FRIDGE", "--kind", "0", "--records", "25"}));
        QCOMPARE(LoggerIn(archive, QStringLiteral("0615B002")).Samples, qint64(25));

        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.show();
        frm.ShowArchiveView();
        TArchiveViewFrm *view = frm.ArchiveViewFrm;
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(view->Loggers().size(), 2, 10000);
        view->SelectSerials({QStringLiteral("0615A001")});
        view->SetQuickRange(TArchiveRange::All);
        QSignalSpy shown(view, &TArchiveViewFrm::seriesShown);
        view->ReadSeries();
        QVERIFY(shown.wait(10000));
        QCOMPARE(view->ShownSamples(), qint64(80));
        QCOMPARE(view->Gaps(), 0);
        QCPGraph *graph = view->GraphOf(QStringLiteral("0615A001"), TArchiveChannel::Temperature);
        QVERIFY(graph);
        int points = 0;
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
            QVERIFY2(!std::isnan(it->value), "the curve breaks");
            ++points;
        }
        QCOMPARE(points, 80);

        // Both loggers on one chart (the fridge measures no humidity).
        view->SelectSerials({QStringLiteral("0615A001"), QStringLiteral("0615B002")});
        view->SetQuickRange(TArchiveRange::All);
        shown.clear();
        view->ReadSeries();
        QVERIFY(shown.wait(10000));
        QVERIFY(view->GraphOf(QStringLiteral("0615A001"), TArchiveChannel::Temperature));
        QVERIFY(view->GraphOf(QStringLiteral("0615B002"), TArchiveChannel::Temperature));
        QVERIFY(!view->GraphOf(QStringLiteral("0615B002"), TArchiveChannel::Humidity));
        QCOMPARE(view->ShownSamples(), qint64(80 + 25));
    }

    // Without KV615_ARCHIVE the window takes ArchiveUrl of sys.ini, else archive.sqlite beside
    // data/, made on first use (nothing to set up).
    void archiveOfTheSettings_data()
    {
        QTest::addColumn<QString>("archiveUrl"); // relative to the test's folder; empty: none
        QTest::addColumn<QString>("expected");   // relative to the program folder or the test's folder
        QTest::newRow("nothing set up") << ""
                                        << "app:archive.sqlite";
        QTest::newRow("ArchiveUrl names a file") << "site.sqlite"
                                                 << "dir:site.sqlite";
    }
    void archiveOfTheSettings()
    {
        QFETCH(QString, archiveUrl);
        QFETCH(QString, expected);
        qunsetenv("KV615_ARCHIVE");
        TestAppFolder folder(1033);
        if (!archiveUrl.isEmpty())
            folder.WriteSysIni(QStringLiteral("[sys]\nLangCode=1033\nInterFaceCode=2\nArchiveUrl=%1\n")
                                   .arg(m_dir.filePath(archiveUrl)));
        const QString archive = expected.startsWith(QLatin1String("app:")) ? folder.path() + expected.mid(4)
                                                                           : m_dir.filePath(expected.mid(4));
        QVERIFY(!QFileInfo::exists(archive));
        QVERIFY(DownloadOnce(folder, {"--records", "15"}));
        const TArchiveLogger logger = LoggerIn(archive, QStringLiteral("0615A001"));
        if (logger.Samples != 15) {
            // Say why: what waits in the queue, with its reason.
            QList<TQueuedDownload> waiting;
            QueuedDownloads(MakeArchiveTarget(archive, folder.path() + QStringLiteral("data/")), waiting);
            for (const TQueuedDownload &q : std::as_const(waiting))
                qWarning() << "waiting:" << q.FilePath << q.LastError;
        }
        QCOMPARE(logger.Samples, qint64(15));
        QCOMPARE(WaitingCount(MakeArchiveTarget(archive, folder.path() + QStringLiteral("data/"))), 0);
    }

    // The archive's folder is missing (a share not mounted): the download is kept and waits; the
    // status bar says so; the next start, with the folder back, sends it once.
    void unreachableArchive_waitsAndGoesInAtTheNextStart()
    {
        const QString folderOfArchive = m_dir.filePath(QStringLiteral("share"));
        const QString archive = folderOfArchive + QStringLiteral("/site.sqlite");
        qputenv("KV615_ARCHIVE", archive.toLocal8Bit());
        TestAppFolder folder(1033);
        QString waiting;
        QVERIFY(DownloadOnce(folder, {"--records", "40"}, &waiting));
        // The download and its "download kept" entry wait.
        QCOMPARE(waiting, CountedText(ArchiveText(TArchiveText::WaitingWithAudit, 1033), {1, 1}));
        QVERIFY(!QFileInfo::exists(archive));
        const QString data = folder.path() + QStringLiteral("data/");
        QCOMPARE(WaitingCount(MakeArchiveTarget(archive, data)), 1);

        QVERIFY(QDir().mkpath(folderOfArchive));
        {
            TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
            frm.show();
            QTRY_COMPARE_WITH_TIMEOUT(LoggerIn(archive, QStringLiteral("0615A001")).Samples, qint64(40), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!frm.staArchiveHint->isVisible(), 5000);
        }
        QCOMPARE(WaitingCount(MakeArchiveTarget(archive, data)), 0);
        // A second start sends nothing twice.
        {
            TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
            frm.show();
            QVERIFY(frm.ArchiveSender);
            // The start's import and sending have run by now.
            QVERIFY(ArchiveRoundTrip(*frm.ArchiveSender));
        }
        const TArchiveLogger logger = LoggerIn(archive, QStringLiteral("0615A001"));
        QCOMPARE(logger.Samples, qint64(40));
        QCOMPARE(logger.Downloads, 1);
    }

    // A download the archive refuses is said at once in a message, in the user's words, and the
    // file stays kept: one of another kind than the archive's logger waits for nothing; one a
    // damaged archive refuses waits in the queue for the repair (the status bar counts it).
    void refusedDownload_saidInAMessage_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("waits");
        QTest::newRow("another kind") << "kind"
                                      << "is of kind 1 in the archive" << false;
        QTest::newRow("a damaged file") << "damaged"
                                        << "is damaged" << true;
    }
    void refusedDownload_saidInAMessage()
    {
        QFETCH(QString, setup);
        QFETCH(QString, words);
        QFETCH(bool, waits);
        const QString archive = m_dir.filePath(QStringLiteral("refusing-%1.sqlite").arg(setup));
        {
            // The sim's logger, known to the archive as a kind 1 logger.
            TArchiveDownload d;
            d.Data.DeviceKind = 1;
            TAnalyValueRec v;
            v.Time = 45356.5;
            v.TempC = 20.1;
            v.Humidity = 45.2;
            d.Data.Values << v;
            d.Serial = QStringLiteral("0615A001");
            d.FileSha256 = QString(64, QLatin1Char('a'));
            d.DownloadedAt = QDateTime::currentDateTimeUtc();
            TSiteArchive a;
            QVERIFY(a.OpenFile(archive));
            QVERIFY(a.Import(d).Ok);
        }
        if (setup == QLatin1String("damaged")) {
            int page = 0;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
                db.setDatabaseName(archive);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'sample_blocks'")) &&
                        q.next());
                page = q.value(0).toInt();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("damage"));
            QFile f(archive);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            for (qsizetype i = (page - 1) * 4096LL; i < (page - 1) * 4096LL + 200; ++i)
                bytes[i] = char(bytes[i] ^ 0x5A);
            QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
        }
        qputenv("KV615_ARCHIVE", archive.toLocal8Bit());
        SimProcess sim;
        QVERIFY2(sim.start({"--records", "20"}), qPrintable(sim.errorString()));
        qputenv("KV615_PORTS", sim.portName().toLocal8Bit());
        const auto unsetPorts = qScopeGuard([] { qunsetenv("KV615_PORTS"); });
        TestAppFolder folder(1033);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(frm.ArchiveSender);
        QSignalSpy sent(frm.ArchiveSender, &TArchiveSender::sent);
        frm.show();
        QVERIFY(ConnectAndWait(frm));
        QVERIFY(Download(frm));
        QVERIFY(sent.wait(15000) || sent.count() == 1);
        const TSendResult result = sent.first().at(1).value<TSendResult>();
        QCOMPARE(result.Outcome, TSendOutcome::Refused);
        QCOMPARE(result.Queued, waits);
        QTRY_VERIFY(frm.findChild<QMessageBox *>(QStringLiteral("ArchiveNotice")));
        const QString text = frm.findChild<QMessageBox *>(QStringLiteral("ArchiveNotice"))->text();
        QVERIFY2(text.contains(QLatin1String("but the archive refused it")) && text.contains(words), qPrintable(text));
        QCOMPARE(text.contains(ArchiveText(TArchiveText::RefusedWaits, 1033)), waits);
        const QString data = folder.path() + QStringLiteral("data/");
        QCOMPARE(QDir(data).entryList({QStringLiteral("*.log")}).size(), 1);
        QCOMPARE(WaitingCount(MakeArchiveTarget(archive, data)), waits ? 1 : 0);
    }

    // A new archive takes the data folder's history files once, at the first start: those with a
    // record that verifies; the others are named in a message.
    void firstStart_takesDataFolderOnceAndNamesTheRest()
    {
        TestAppFolder folder(1033);
        qputenv("KV615_ARCHIVE", m_dir.filePath(QStringLiteral("first-a.sqlite")).toLocal8Bit());
        QVERIFY(DownloadOnce(folder, {"--records", "20"}));
        const QString data = folder.path() + QStringLiteral("data/");
        const QStringList kept = QDir(data).entryList({QStringLiteral("*.log")});
        QCOMPARE(kept.size(), 1);
        // A copy without its record: nothing says which logger it came from.
        QVERIFY(QFile::copy(data + kept.first(), data + QStringLiteral("loose.log")));

        const QString archive = m_dir.filePath(QStringLiteral("first-b.sqlite"));
        qputenv("KV615_ARCHIVE", archive.toLocal8Bit());
        for (int start = 0; start < 2; ++start) {
            TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
            frm.show();
            QVERIFY(frm.ArchiveSender);
            // The start's import has answered by now, and a notice of it is up.
            QVERIFY(ArchiveRoundTrip(*frm.ArchiveSender));
            QMessageBox *notice = frm.findChild<QMessageBox *>(QStringLiteral("ArchiveNotice"));
            if (start == 0) {
                QVERIFY2(notice, "the files left alone are not named");
                QVERIFY2(notice->text().contains(QStringLiteral("loose.log")), qPrintable(notice->text()));
                QVERIFY(!notice->text().contains(kept.first()));
                QVERIFY(!notice->isModal());
            } else {
                QVERIFY2(!notice, "the data folder was taken twice");
            }
        }
        const TArchiveLogger logger = LoggerIn(archive, QStringLiteral("0615A001"));
        QCOMPARE(logger.Samples, qint64(20));
        QCOMPARE(logger.Downloads, 1);
    }

    // The first start's import takes the files that were in data/ as the window started. One kept
    // while that import still waits for the archive (another program holds it) goes in on its own
    // way: "download kept" before its import in the trail, and the first import neither takes it
    // nor names it.
    void keptWhileTheFirstImportWaits_goesInOnItsOwnWay()
    {
        const QString archive = m_dir.filePath(QStringLiteral("first-waits.sqlite"));
        {
            TSiteArchive made;
            QVERIFY(made.OpenFile(archive));
        }
        qputenv("KV615_ARCHIVE", archive.toLocal8Bit());
        SimProcess sim;
        QVERIFY2(sim.start({"--records", "20"}), qPrintable(sim.errorString()));
        qputenv("KV615_PORTS", sim.portName().toLocal8Bit());
        const auto unsetPorts = qScopeGuard([] { qunsetenv("KV615_PORTS"); });
        TestAppFolder folder(1033);
        {
            QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            lock.setDatabaseName(archive);
            QVERIFY(lock.open());
            QSqlQuery q(lock);
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));

            TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
            QVERIFY(frm.ArchiveSender);
            QList<TFirstImportResult> firsts;
            connect(frm.ArchiveSender, &TArchiveSender::firstImportDone, this,
                    [&firsts](const TFirstImportResult &r) { firsts << r; });
            QSignalSpy sent(frm.ArchiveSender, &TArchiveSender::sent);
            frm.show();
            QVERIFY(ConnectAndWait(frm));
            QVERIFY(Download(frm));
            QCOMPARE(QDir(folder.path() + QStringLiteral("data")).entryList({QStringLiteral("*.log")}).size(), 1);

            QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
            q.finish();
            lock.close();
            QVERIFY(sent.wait(15000) || sent.count() == 1);
            QCOMPARE(sent.first().at(1).value<TSendResult>().Outcome, TSendOutcome::Archived);
            QCOMPARE(firsts.size(), 1);
            QVERIFY2(firsts.first().Reached, qPrintable(firsts.first().Error));
            QCOMPARE(firsts.first().Imported, 0);
            QCOMPARE(firsts.first().AlreadyArchived, 0);
            QCOMPARE(firsts.first().Left.size(), 0);
            QVERIFY(!frm.findChild<QMessageBox *>(QStringLiteral("ArchiveNotice")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        TSiteArchive a;
        QList<TAuditEntry> trail;
        QVERIFY(a.OpenFile(archive));
        QVERIFY(a.AuditEntries(TAuditFilter{}, trail));
        QStringList actions;
        for (const TAuditEntry &e : std::as_const(trail))
            actions << e.Action;
        QCOMPARE(actions, (QStringList{"download kept", "archive import"}));
    }
};

QTEST_MAIN(TestArchiveKeep)
#include "tst_gui_archive_keep.moc"
