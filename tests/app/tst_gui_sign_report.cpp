// File › Sign report in the main window, driven as a user drives it: the audit trail then holds
// "report signed" with the signer, the account, the meaning and the SHA-256 of the very file
// written; the page prints the signature block and the head the trail had before the report's own
// entries; the Audit trail view lists the signature. A cancelled dialog writes and records nothing.
#include "helper_appfolder.h"
#include "helper_archivefixture.h"
#include "helper_signreport.h"
#include "support/ArchiveRoundTrip.h"
#include "uArchiveSender.h"
#include "uAuditTexts.h"
#include "uAuditView.h"
#include "uMessageHint.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStandardPaths>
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
        qputenv("KV615_ARCHIVE", f.Path.toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("KV615_ARCHIVE"); });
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
        qputenv("KV615_ARCHIVE", f.Path.toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("KV615_ARCHIVE"); });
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
};

QTEST_MAIN(TestGuiSignReport)
#include "tst_gui_sign_report.moc"
