// File › Sign report in the main window, driven as a user drives it: the audit trail then holds
// "report signed" with the signer, the account, the meaning and the SHA-256 of the very file
// written; the page prints the signature block and the head the trail had before the report's own
// entries; the Audit trail view lists the signature. A cancelled dialog writes and records nothing.
#include "helper_appfolder.h"
#include "helper_archivefixture.h"
#include "helper_signreport.h"
#include "support/ArchiveRoundTrip.h"
#include "uArchiveSender.h"
#include "uArchiveTexts.h"
#include "uArchiveView.h"
#include "uAuditTexts.h"
#include "uAuditView.h"
#include "uDownloadKeeping.h"
#include "uExcursionView.h"
#include "uMessageHint.h"
#include "uReportCommand.h"
#include "uTextTable.h"

#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>

namespace {

QString PdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {QStringLiteral("-layout"), pdf, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QList<TAuditEntry> Trail(const QString &archive)
{
    TSiteArchive a;
    QList<TAuditEntry> out;
    if (a.OpenFile(archive))
        a.AuditEntries(TAuditFilter{}, out);
    return out;
}

QJsonObject DetailsOf(const TAuditEntry &e)
{
    return QJsonDocument::fromJson(e.Details.toUtf8()).object();
}

// The text without white space: pdftotext spaces out columns and wraps at the page's edge.
QString Flat(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

const QString RangeSerial = QStringLiteral("0615D0E5");

// One logger downloaded twice, its temperature limits set again between the downloads (25/15,
// then 20/18), each download kept as the window keeps one (history file, record, archive). The
// second repeats the first's 30 samples and adds 30 more after twelve hours without any.
// The kept files, by download.
QStringList KeepTwoDownloadsWithAGap(const QString &archive, const QString &folder)
{
    QStringList kept;
    const double start = EncodeDateTime(2025, 3, 5, 0, 0, 0);
    TAnalyRec all;
    all.LoggerName = QStringLiteral("COLD-ROOM");
    all.DeviceKind = KindTempHumidity;
    for (int i = 0; i < 60; ++i) {
        const double minutes = i * 10 + (i >= 30 ? 12 * 60 : 0);
        all.Values << DecodedSample(start + minutes / 1440.0, 175 + (i * 7) % 40, 500 + i);
    }
    struct Trip
    {
        int Samples, High, Low;
        QDateTime At;
    };
    const Trip trips[] = {{30, 25, 15, QDateTime(QDate(2025, 3, 5), QTime(5, 0), Qt::UTC)},
                          {60, 20, 18, QDateTime(QDate(2025, 3, 5), QTime(22, 0), Qt::UTC)}};
    for (const Trip &t : trips) {
        TKeepRequest request;
        request.Data = all;
        request.Data.Values = all.Values.mid(0, t.Samples);
        request.Data.Count = t.Samples;
        TInterrupt info;
        info.UserName = all.LoggerName;
        info.DevType = all.DeviceKind;
        info.IDSerial = RangeSerial;
        info.LogInterval = 600;
        info.CH1High = t.High;
        info.CH1Low = t.Low;
        info.CH2High = 80;
        info.CH2Low = 20;
        request.Record = MakeDownloadRecord(info, t.Samples, QByteArray(), t.At);
        request.Naming = TKeepNaming::ExactPath;
        request.Name = folder + QStringLiteral("/COLD-ROOM_%1.log").arg(kept.size() + 1);
        request.Archive = TKeepArchive{MakeArchiveTarget(archive, folder), {}};
        const TKeepResult r = KeepLoggerDownload(request);
        if (!r.InArchive())
            return {};
        kept << r.HistoryFile;
    }
    return kept;
}

// The rows of a test run in each language of the program: column lang, its code.
void LanguageRows()
{
    QTest::addColumn<int>("lang");
    QTest::newRow("English") << 1033;
    QTest::newRow("Simplified Chinese") << 2052;
    QTest::newRow("Traditional Chinese") << 1028;
}

// A page of a PDF as pdftoppm draws it, kept as name in KV615_SCREENSHOT_DIR when set.
void KeepPage(const QString &pdf, int page, const QString &name)
{
    const QString outDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (outDir.isEmpty() || pdftoppm.isEmpty())
        return;
    QProcess p;
    p.start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-f"),
                       QString::number(page), QStringLiteral("-l"), QString::number(page),
                       QStringLiteral("-singlefile"), pdf, QDir(outDir).filePath(QFileInfo(name).completeBaseName())});
    p.waitForFinished(60000);
}

} // namespace

class TestGuiSignReport : public QObject
{
    Q_OBJECT

    QStringList FMessages;

private slots:
    void initTestCase()
    {
        SetMessagePresenter([this](const QString &text, bool) {
            FMessages << text;
            return 1;
        });
    }
    void cleanupTestCase() { SetMessagePresenter({}); }

    void signedReportIsInTheTrailAndOnThePage_data()
    {
        QTest::addColumn<QString>("signer");
        QTest::addColumn<int>("meaning");
        QTest::newRow("approved") << "Ann Lee" << int(TSignMeaning::Approved);
        QTest::newRow("reviewed") << "Chen Wei" << int(TSignMeaning::Reviewed);
    }
    void signedReportIsInTheTrailAndOnThePage()
    {
        QFETCH(QString, signer);
        QFETCH(int, meaning);
        TFixture f;
        const TestArchive named(f.Path);
        TestAppFolder folder(1033);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.show();
        QVERIFY(frm.ArchiveSender);
        ShowFridgeDownload(frm, QStringLiteral("0615C0DE"));
        QVERIFY(frm.actSignReport->isEnabled());

        const QList<TAuditEntry> before = Trail(f.Path);
        QCOMPARE(before.size(), 3); // the fixture's imports
        QSignalSpy recorded(frm.ArchiveSender, &TArchiveSender::reportRecorded);
        const QString pdf = f.Dir.filePath(QStringLiteral("signed.pdf"));
        FMessages.clear();
        QVERIFY(SignReportInWindow(frm, signer, TSignMeaning(meaning), pdf));
        QVERIFY2(QFileInfo::exists(pdf), qPrintable(FMessages.join('\n')));
        QVERIFY(recorded.wait(10000) || recorded.count() == 1);
        QCOMPARE(recorded.first().at(1).value<TAuditOutcome>(), TAuditOutcome::Appended);

        // "report written", then "report signed", both with the SHA-256 of the file on disk.
        const QList<TAuditEntry> after = Trail(f.Path);
        QCOMPARE(after.size(), 5);
        const TAuditEntry &written = after[3];
        const TAuditEntry &signedEntry = after[4];
        QCOMPARE(written.Action, QStringLiteral("report written"));
        QCOMPARE(signedEntry.Action, QStringLiteral("report signed"));
        QCOMPARE(signedEntry.Serial, QStringLiteral("0615C0DE"));
        const QString sha = FileSha256(pdf);
        QCOMPARE(sha.size(), 64);
        const QJsonObject d = DetailsOf(signedEntry);
        QCOMPARE(d.value("sha256").toString(), sha);
        QCOMPARE(DetailsOf(written).value("sha256").toString(), sha);
        QCOMPARE(d.value("signer").toString(), signer);
        QCOMPARE(d.value("account").toString(), AuditAccount());
        QCOMPARE(d.value("meaning").toString(), SignMeaningName(TSignMeaning(meaning)));
        QCOMPARE(d.value("file").toString(), QStringLiteral("signed.pdf"));
        // The head printed is the trail's before the report's own entries.
        const QJsonObject head = DetailsOf(written).value("head").toObject();
        QCOMPARE(head.value("number").toInteger(), before.last().Number);
        QCOMPARE(head.value("hash").toString(), before.last().Hash);

        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const QString text = PdfText(pdf);
        const QString at = QDateTime::fromString(signedEntry.AtUtc, Qt::ISODate)
                               .toUTC()
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        for (const QString &expected :
             {QStringLiteral("Signed by:"), signer, QStringLiteral("(account: %1)").arg(AuditAccount()),
              QStringLiteral("Meaning:"), SignMeaningText(TSignMeaning(meaning), 1033), QStringLiteral("Signed at:"),
              at + QStringLiteral(" UTC"), QStringLiteral("not a cryptographic signature")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" missing in\n") + text));
        // A review fills the reviewer's line with the name and the day; an approval leaves it to
        // the reviewer.
        const QString line =
            Flat(ReportText(TReportText::Reviewer, 1033) + QStringLiteral(":") +
                 (TSignMeaning(meaning) == TSignMeaning::Reviewed ? signer : QString()) + QStringLiteral("Date:") +
                 (TSignMeaning(meaning) == TSignMeaning::Reviewed ? at.left(10) : QString()));
        QVERIFY2(Flat(text).contains(line), qPrintable(line + QStringLiteral(" missing in\n") + text));
        // The hash may wrap at the page's edge.
        const QString headText = QStringLiteral("entry %1, hash %2").arg(before.last().Number).arg(before.last().Hash);
        QVERIFY2(QString(text)
                     .remove(QRegularExpression(QStringLiteral("\\s")))
                     .contains(QString(headText).remove(QLatin1Char(' '))),
                 qPrintable(headText + QStringLiteral(" missing in\n") + text));

        // The Audit trail view lists the signature, in the window's language.
        frm.actAuditTrail->trigger();
        TAuditViewFrm *view = frm.AuditViewFrm;
        QVERIFY(view);
        QCOMPARE(frm.ClientTabs->currentWidget(), view);
        QCOMPARE(frm.ClientTabs->tabText(frm.ClientTabs->currentIndex()), QStringLiteral("Audit trail"));
        QTRY_COMPARE_WITH_TIMEOUT(view->EntryModel->rowCount(), 5, 10000);
        QCOMPARE(view->EntryModel->item(4, AuditColAction)->text(), QStringLiteral("report signed"));
        QVERIFY(view->EntryModel->item(4, AuditColDetails)->text().startsWith(QStringLiteral("Signer: ") + signer));
    }

    // Cancelled, or no file chosen: no PDF, no entry.
    void cancelledSignatureWritesNothing()
    {
        TFixture f;
        const TestArchive named(f.Path);
        TestAppFolder folder(1033);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.show();
        QVERIFY(frm.ArchiveSender);
        ShowFridgeDownload(frm, QStringLiteral("0615C0DE"));
        QSignalSpy recorded(frm.ArchiveSender, &TArchiveSender::reportRecorded);
        const QString pdf = f.Dir.filePath(QStringLiteral("cancelled.pdf"));
        QVERIFY(SignReportInWindow(frm, QString(), TSignMeaning::Approved, pdf));
        // An entry handed to the sender by mistake has been written by now.
        QVERIFY(ArchiveRoundTrip(*frm.ArchiveSender));
        QCOMPARE(recorded.count(), 0);
        QVERIFY(!QFileInfo::exists(pdf));
        QCOMPARE(Trail(f.Path).size(), 3);
    }

    // Archive › a range › Open in Data View › Sign report, in each language: the report names the
    // logger, counts with the latest download's limits and says the downloads' differ, lists both
    // downloads verified; the dialog says what is signed; a review fills the "Reviewed by" line;
    // the trail's entry names the logger.
    void rangeReportDrawsOnItsDownloads_data() { LanguageRows(); }
    void rangeReportDrawsOnItsDownloads()
    {
        QFETCH(int, lang);
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("archive.sqlite"));
        const QStringList kept = KeepTwoDownloadsWithAGap(archive, dir.path());
        QCOMPARE(kept.size(), 2);
        const TestArchive named(archive);
        TestAppFolder folder(lang);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.resize(1100, 700);
        frm.show();
        frm.ShowDataView(0);
        frm.actArchive->trigger();
        QVERIFY(frm.ArchiveViewFrm);
        QTRY_COMPARE_WITH_TIMEOUT(frm.ArchiveViewFrm->LoggerProxy->rowCount(), 1, 10000);
        frm.ArchiveViewFrm->SelectSerials({RangeSerial});
        frm.ArchiveViewFrm->SetQuickRange(TArchiveRange::All);
        frm.ArchiveViewFrm->OpenRange();
        QTRY_VERIFY_WITH_TIMEOUT(frm.DataChartFrm->CurrentNode, 10000);

        const TReportFigures f = frm.DataChartFrm->CurrentFigures();
        QCOMPARE(f.Record.Count, 60);
        QVERIFY(f.Range);
        QCOMPARE(f.Range->Serial, RangeSerial);
        QCOMPARE(f.Range->Downloads.size(), 2);
        QVERIFY(f.Limits.FromRecord);
        QCOMPARE(f.Limits.FromDownload, 1);
        QVERIFY(f.Limits.DownloadsDiffer);
        QCOMPARE(f.Limits.Temperature->High, 20);
        QCOMPARE(f.Limits.Temperature->Low, 18);
        QCOMPARE(f.Verification, TVerification::Verified);
        QVERIFY(f.Temperature && f.Temperature->AboveCount > 0);
        const QString limitsSource = LimitsSourceText(f, lang);
        QVERIFY(limitsSource.contains(QStringLiteral("COLD-ROOM_2.log")));
        QVERIFY(limitsSource.contains(QStringLiteral("2025-03-05 22:00:00 UTC")));
        // The data view's summary says the same as the page.
        QVERIFY2(frm.DataChartFrm->ExcursionPanel->SummaryText().contains(limitsSource),
                 qPrintable(frm.DataChartFrm->ExcursionPanel->SummaryText()));

        // Sign it as a review; the dialog names the file, the logger and the range.
        const QString pdf = dir.filePath(QStringLiteral("range.pdf"));
        SetFileDialogPresenter([pdf](const TFileDialogRequest &) {
            return std::optional<TFileChoice>(TFileChoice{pdf, 1});
        });
        QString subject;
        QTimer::singleShot(0, &frm, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != QLatin1String("SignReportDialog"))
                return;
            subject = dialog->findChild<QLabel *>(QStringLiteral("lblSigned"))->text();
            const QString outDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("edtSigner"));
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("Chen Wei"));
            auto *box = dialog->findChild<QComboBox *>(QStringLiteral("cmbMeaning"));
            box->setCurrentIndex(box->findData(int(TSignMeaning::Reviewed)));
            if (!outDir.isEmpty())
                dialog->grab().save(QDir(outDir).filePath(QStringLiteral("sign-dialog-%1.png").arg(lang)));
            QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        FMessages.clear();
        frm.actSignReport->trigger();
        SetFileDialogPresenter({});
        QVERIFY2(QFileInfo::exists(pdf), qPrintable(FMessages.join('\n')));
        for (const QString &expected :
             {frm.DataChartFrm->CurrentName, QStringLiteral("COLD-ROOM"), RangeSerial,
              ReportText(TReportText::RangeOfSamples, lang)
                  .arg(QStringLiteral("2025-03-05 00:00:00"), QStringLiteral("2025-03-05 21:50:00"))
                  .arg(60)})
            QVERIFY2(subject.contains(expected), qPrintable(expected + QStringLiteral(" missing in\n") + subject));
        QCOMPARE(FMessages,
                 QStringList{ReportText(TReportText::ReportSigned, lang).arg(QDir::toNativeSeparators(pdf))});
        const QList<TAuditEntry> trail = Trail(archive);
        QVERIFY(!trail.isEmpty());
        QCOMPARE(trail.last().Action, QStringLiteral("report signed"));
        QCOMPARE(trail.last().Serial, RangeSerial);

        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const QString text = PdfText(pdf);
        const QString colon = lang == 1033 ? QStringLiteral(":") : QStringLiteral("：");
        const QString today =
            QDateTime::fromString(trail.last().AtUtc, Qt::ISODate).toUTC().toString(QStringLiteral("yyyy-MM-dd"));
        QStringList expected{ReportText(TReportText::Serial, lang) + RangeSerial,
                             CountedText(ReportText(TReportText::RangeVerified, lang), {2, 2}),
                             limitsSource,
                             ReportText(TReportText::RangeDownloadCount, lang).arg(2),
                             QStringLiteral("20 / 18"),
                             ReportText(TReportText::Reviewer, lang) + colon + QStringLiteral("Chen Wei") +
                                 ReportText(TReportText::Date, lang) + colon + today};
        for (int i = 0; i < 2; ++i)
            expected << QStringLiteral("%1. ").arg(i + 1) + f.Range->Downloads[i].DownloadedUtc.left(10)
                     << QFileInfo(kept[i]).fileName() + (lang == 1033 ? QStringLiteral(": ") : QStringLiteral("：")) +
                            VerificationText(TVerification::Verified, lang)
                     << f.Range->Downloads[i].Sha256;
        for (const QString &e : std::as_const(expected))
            QVERIFY2(Flat(text).contains(Flat(e)), qPrintable(e + QStringLiteral(" missing in\n") + text));
        QVERIFY2(!Flat(text).contains(Flat(ReportText(TReportText::NotVerified, lang))), qPrintable(text));
        KeepPage(pdf, 1, QStringLiteral("range-report-%1.png").arg(lang));
        KeepPage(pdf, 2, QStringLiteral("range-report-signed-%1.png").arg(lang));
    }

    // Signing while the archive cannot be reached: the message says the entries wait, the status
    // bar counts them, and they go in by themselves once the archive is back (the retry's
    // interval is shortened here instead of waiting 30 s).
    void signingWhileTheArchiveIsAwayWaitsAndRetries_data() { LanguageRows(); }
    void signingWhileTheArchiveIsAwayWaitsAndRetries()
    {
        QFETCH(int, lang);
        QTemporaryDir dir;
        // The archive's folder is not there yet: as a share not mounted, it cannot be opened.
        const QString later = dir.filePath(QStringLiteral("share"));
        const QString archive = later + QStringLiteral("/archive.sqlite");
        const TestArchive named(archive);
        TestAppFolder folder(lang);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.resize(1100, 700);
        frm.show();
        QVERIFY(frm.ArchiveSender);
        QCOMPARE(frm.ArchiveSender->Target().Name, archive);
        frm.ArchiveSender->SetRetryInterval(24 * 3600 * 1000); // no retry until the test says so
        ShowFridgeDownload(frm, QStringLiteral("0615C0DE"));
        const QString pdf = dir.filePath(QStringLiteral("signed while away.pdf"));
        FMessages.clear();
        QVERIFY(SignReportInWindow(frm, QStringLiteral("Ann Lee"), TSignMeaning::Reviewed, pdf));
        QVERIFY(QFileInfo::exists(pdf));
        QCOMPARE(FMessages,
                 QStringList{ReportText(TReportText::ReportWritten, lang).arg(QDir::toNativeSeparators(pdf)) +
                             QLatin1Char('\n') + ReportText(TReportText::SignatureWaiting, lang)});
        QVERIFY(!FMessages[0].contains(ReportText(TReportText::ReportSigned, lang).section(QLatin1Char('%'), 0, 0)));

        // Two entries wait ("report written", "report signed"), and the status bar says so.
        const QString waiting = CountedText(ArchiveText(TArchiveText::WaitingWithAudit, lang), {0, 2});
        QTRY_COMPARE_WITH_TIMEOUT(frm.staArchiveHint->text(), waiting, 10000);
        QVERIFY(frm.staArchiveHint->isVisible());
        QVERIFY(frm.ArchiveSender->RetryPending());
        const QString outDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        if (!outDir.isEmpty())
            QVERIFY(
                frm.statusBar()->grab().save(QDir(outDir).filePath(QStringLiteral("status-waiting-%1.png").arg(lang))));

        // The share is back; the next try appends them without anything else happening.
        QVERIFY(QDir().mkpath(later));
        frm.ArchiveSender->SetRetryInterval(1);
        QTRY_VERIFY_WITH_TIMEOUT(!frm.staArchiveHint->isVisible(), 10000);
        QVERIFY(!frm.ArchiveSender->RetryPending());
        const QList<TAuditEntry> trail = Trail(archive);
        QStringList actions;
        for (const TAuditEntry &e : trail)
            actions << e.Action;
        QCOMPARE(actions, (QStringList{"report written", "report signed"}));
        QCOMPARE(DetailsOf(trail.last()).value("sha256").toString(), FileSha256(pdf));
    }
};

QTEST_MAIN(TestGuiSignReport)
#include "tst_gui_sign_report.moc"
