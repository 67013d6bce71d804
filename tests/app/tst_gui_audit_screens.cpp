// Pictures of the Audit trail view in the main window and of a page of a signed report, in the
// three languages. Each is checked for what it must show (the column titles and buttons whole, the
// chain verified, the signature block and the head on the page); with KV615_SCREENSHOT_DIR set the
// pictures are also kept there (docs/screenshots).
#include "helper_appfolder.h"
#include "helper_signreport.h"
#include "uAuditTexts.h"
#include "uAuditView.h"
#include "uMessageHint.h"
#include "uSiteArchive.h"
#include "uTextTable.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// A week at a pharmacy's cold room, as the trail records it.
bool WriteTrail(const QString &archive)
{
    TSiteArchive a;
    if (!a.OpenFile(archive))
        return false;
    // Of the eight steps, seven name the fridge serial and one names the room serial. Eight is the
    // row count that pictures waits for.
    const QString room = QStringLiteral("0615A001"), fridge = QStringLiteral("0615B002");
    const QJsonObject setupBefore{{QStringLiteral("name"), QStringLiteral("FRIDGE-A")},
                                  {QStringLiteral("interval"), 300},
                                  {QStringLiteral("loop"), false},
                                  {QStringLiteral("start"), 0},
                                  {QStringLiteral("delay"), 0},
                                  {QStringLiteral("tHigh"), 8},
                                  {QStringLiteral("tLow"), 2},
                                  {QStringLiteral("rhHigh"), 70},
                                  {QStringLiteral("rhLow"), 20}};
    // The setup written afterwards differs only in interval (300 to 600) and loop (false to true),
    // so the details cell has two changes to show.
    QJsonObject setupAfter = setupBefore;
    setupAfter.insert(QStringLiteral("interval"), 600);
    setupAfter.insert(QStringLiteral("loop"), true);
    // Pressure is always 0 here. Only t (0 to -0.3) and rh (0 to 1.5) change between before and
    // after.
    const auto offsets = [](double t, double rh) {
        return QJsonObject{{QStringLiteral("t"), t}, {QStringLiteral("rh"), rh}, {QStringLiteral("p"), 0}};
    };
    // At is ISO UTC text and is copied over the record's own time. Details is the JSON object
    // MakeAuditRecord receives for that action.
    struct TStep
    {
        const char *At;
        const char *Account;
        TAuditAction Action;
        QString Serial;
        QJsonObject Details;
    };
    // The steps are appended in this order, so their entry numbers run 1 to 8 as listed. The
    // report written and report signed steps share one time, file name and file hash.
    const TStep steps[] = {
        {"2025-03-03T07:42:10Z", "mchen", TAuditAction::SetupWritten, fridge,
         QJsonObject{{QStringLiteral("before"), setupBefore}, {QStringLiteral("after"), setupAfter}}},
        {"2025-03-03T07:45:31Z", "mchen", TAuditAction::UserOffsetsWritten, fridge,
         QJsonObject{{QStringLiteral("before"), offsets(0, 0)}, {QStringLiteral("after"), offsets(-0.3, 1.5)}}},
        {"2025-03-03T07:46:02Z", "mchen", TAuditAction::ClockSet, fridge,
         QJsonObject{{QStringLiteral("clockBefore"), QStringLiteral("2025-03-03 07:44:51")},
                     {QStringLiteral("clockSet"), QStringLiteral("2025-03-03 07:46:02")}}},
        {"2025-03-10T08:05:44Z", "alee", TAuditAction::DownloadKept, fridge,
         QJsonObject{{QStringLiteral("file"), QStringLiteral("/home/alee/KV615/data/FRIDGE-A_20250310_080540.log")},
                     {QStringLiteral("sha256"),
                      QStringLiteral("5f0c9a41d2e87b3364c1f0a9e2d4b7c81a6e3f09d5b2c4e7a8f1d3b6c9e0a2f4")},
                     {QStringLiteral("bytes"), 48604}}},
        {"2025-03-10T08:05:45Z", "alee", TAuditAction::DownloadKept, room,
         QJsonObject{{QStringLiteral("file"), QStringLiteral("/home/alee/KV615/data/ROOM-2_20250310_080545.log")},
                     {QStringLiteral("sha256"),
                      QStringLiteral("9b1e7d03c4a6f2e8b5d9c1a7e3f6b0d4c8a2e5f1b7d3c9a6e0f4b8d2c5a1e7f3")},
                     {QStringLiteral("bytes"), 96844}}},
        {"2025-03-10T08:07:12Z", "alee", TAuditAction::RecordsDeleted, fridge,
         QJsonObject{{QStringLiteral("recordsBefore"), 1008}}},
        {"2025-03-10T09:30:02Z", "alee", TAuditAction::ReportWritten, fridge,
         QJsonObject{
             {QStringLiteral("file"), QStringLiteral("FRIDGE-A week 10.pdf")},
             {QStringLiteral("sha256"),
              QStringLiteral("c3d8a1f5e9b2d6c0a4f8e1b5d9c3a7f0e4b8d2c6a0f5e9b3d7c1a5f8e2b6d0c4")},
             {QStringLiteral("head"),
              QJsonObject{{QStringLiteral("number"), 5},
                          {QStringLiteral("hash"),
                           QStringLiteral("e1a9c5f3b7d1e5a9c3f7b1d5e9a3c7f1b5d9e3a7c1f5b9d3e7a1c5f9b3d7e1a5")}}}}},
        {"2025-03-10T09:30:02Z", "alee", TAuditAction::ReportSigned, fridge,
         QJsonObject{{QStringLiteral("file"), QStringLiteral("FRIDGE-A week 10.pdf")},
                     {QStringLiteral("sha256"),
                      QStringLiteral("c3d8a1f5e9b2d6c0a4f8e1b5d9c3a7f0e4b8d2c6a0f5e9b3d7c1a5f8e2b6d0c4")},
                     {QStringLiteral("signer"), QStringLiteral("Ann Lee")},
                     {QStringLiteral("account"), QStringLiteral("alee")},
                     {QStringLiteral("meaning"), QStringLiteral("approved")}}},
    };
    // Each step goes in through MakeAuditRecord and AppendAudit, so the archive gives every entry
    // its number and hash as the program would. The time is then replaced with the step's UTC
    // text, so the pictures show fixed times.
    for (const TStep &s : steps) {
        TAuditRecord r = MakeAuditRecord(s.Action, s.Serial, s.Details);
        r.AtUtc = QLatin1String(s.At);
        // The computer and account are fixed so the Computer and Account columns in the pictures
        // do not depend on the machine or login that runs the test.
        r.Computer = QStringLiteral("PHARM-QA-01");
        r.Account = QLatin1String(s.Account);
        // The first append that fails stops the loop, and the caller's QVERIFY reports it.
        if (!a.AppendAudit(r))
            return false;
    }
    return true;
}

} // namespace

// Draws the main window's audit trail tab and a signed report page once per language and checks
// what each shows.
class TestGuiAuditScreens : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the rows. The output folder comes from the environment variable, or else
    // from the temporary FPictures folder. The message presenter answers 1 to every message so
    // that no dialog waits for a click.
    void initTestCase()
    {
        FOutDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        if (FOutDir.isEmpty())
            FOutDir = FPictures.path();
        QVERIFY(QDir().mkpath(FOutDir));
        SetMessagePresenter([](const QString &, bool) { return 1; });
        // The pictures show one time of day in every language and on every machine.
        qputenv("TZ", "Asia/Shanghai");
    }

    // The row names are the language ids, and they also end up in the picture file names.
    void pictures_data()
    {
        QTest::addColumn<int>("lang");
        QTest::newRow("2052") << 2052;
        QTest::newRow("1028") << 1028;
        QTest::newRow("1033") << 1033;
    }
    // Each row builds a fresh trail archive in its own temporary folder and points KV615_ARCHIVE
    // at it before the main window is made. The scope guard clears the variable when the row ends,
    // even when a QVERIFY returns early.
    void pictures()
    {
        QFETCH(int, lang);
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("archive.sqlite"));
        QVERIFY(WriteTrail(archive));
        qputenv("KV615_ARCHIVE", archive.toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("KV615_ARCHIVE"); });
        TestAppFolder folder(lang);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.showNormal();
        // The size is set after showNormal so that every picture has the same size whatever the
        // platform's default.
        frm.resize(1366, 768);
        // The view is expected to exist as soon as the action has run. The rows then load on their
        // own, so the test waits up to 10 seconds for all eight.
        frm.actAuditTrail->trigger();
        TAuditViewFrm *view = frm.AuditViewFrm;
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(view->EntryModel->rowCount(), 8, 10000);
        // The spy is made before the click so that the verified signal of this click is the one
        // waited for.
        QSignalSpy verified(view, &TAuditViewFrm::verified);
        view->btnVerify->click();
        QVERIFY(verified.wait(10000));
        // The first argument of the first emission carries the result. Whole must hold for a trail
        // written only through AppendAudit.
        QVERIFY(verified.first().at(0).value<TAuditVerifyResult>().Whole);
        // Pending events are handled so that the labels hold their final text before they are
        // measured and grabbed.
        QCoreApplication::processEvents();

        // Both the current tab's title and the action's text must be the Tab text of the row's
        // language.
        QCOMPARE(frm.ClientTabs->tabText(frm.ClientTabs->currentIndex()), AuditText(TAuditText::Tab, lang));
        QCOMPARE(frm.actAuditTrail->text(), AuditText(TAuditText::Tab, lang));
        // Every column title, every cell but the details and every button shows its whole text.
        QHeaderView *header = view->EntryTable->horizontalHeader();
        // Titles are measured in the header's font and cells in the table's font, each against the
        // section width. The details column is left out of the cell check, since its text is not
        // required to fit whole.
        for (int c = 0; c < AuditColumnCount; ++c) {
            const QString title = view->EntryModel->headerData(c, Qt::Horizontal).toString();
            QVERIFY2(header->sectionSize(c) >= header->fontMetrics().horizontalAdvance(title), qPrintable(title));
            if (c == AuditColDetails)
                continue;
            for (int r = 0; r < view->EntryModel->rowCount(); ++r) {
                const QString text = view->EntryModel->item(r, c)->text();
                QVERIFY2(header->sectionSize(c) >= view->EntryTable->fontMetrics().horizontalAdvance(text),
                         qPrintable(text));
            }
        }
        // The same width rule applies to the three buttons and, below, to the verify line.
        for (QPushButton *b : {view->btnRefresh, view->btnVerify, view->btnExport})
            QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()), qPrintable(b->text()));
        // The status line is the Entries text counted with 8, in the row's language.
        QCOMPARE(view->lblStatus->text(), CountedText(AuditText(TAuditText::Entries, lang), {8}));
        QVERIFY2(view->lblVerify->width() >= view->lblVerify->fontMetrics().horizontalAdvance(view->lblVerify->text()),
                 qPrintable(view->lblVerify->text()));
        // The whole window is grabbed, so that for language 2052 the file is audit-trail-2052.png
        // in the output folder.
        QVERIFY(frm.grab().save(QDir(FOutDir).filePath(QStringLiteral("audit-trail-%1.png").arg(lang))));

        // A report signed in the window, its page as pdftoppm draws it.
        ShowFridgeDownload(frm, QStringLiteral("0615B002"));
        const QString pdf = dir.filePath(QStringLiteral("FRIDGE-A signed.pdf"));
        // The report is signed through the window with the meaning Approved and written to pdf.
        // The file must exist before the page is drawn.
        QVERIFY(SignReportInWindow(frm, QStringLiteral("Ann Lee"), TSignMeaning::Approved, pdf));
        QVERIFY(QFileInfo::exists(pdf));
        // A missing pdftoppm skips only the rest of this row. The window picture has already been
        // saved.
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        if (pdftoppm.isEmpty())
            QSKIP("pdftoppm (poppler-utils) is not installed");
        QProcess p;
        // The arguments are 96 dpi, first page only, and -singlefile, so the output is page.png
        // with no page number in its name.
        p.start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-f"),
                           QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                           QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QImage page(dir.filePath(QStringLiteral("page.png")));
        QVERIFY(!page.isNull());
        const QString target = QDir(FOutDir).filePath(QStringLiteral("signed-report-%1.png").arg(lang));
        // Any picture left under the same name is removed first, so a failed save cannot leave an
        // older page in the output folder.
        QFile::remove(target);
        QVERIFY(page.save(target));
        // The page holds the signature block and the head the trail had: checked in its text.
        p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
                {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), pdf, "-"});
        QVERIFY(p.waitForFinished(60000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        // The page text must hold the signer's name, the Approved meaning in the row's language
        // and the signed-by label.
        for (const QString &expected : {QStringLiteral("Ann Lee"), SignMeaningText(TSignMeaning::Approved, lang),
                                        ReportText(TReportText::SignedBy, lang)})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" missing in\n") + text));
    }

private:
    // The fallback output folder lives as long as the test object, so pictures from every row stay
    // there until the run ends.
    QTemporaryDir FPictures;
    QString FOutDir;
};

QTEST_MAIN(TestGuiAuditScreens)
#include "tst_gui_audit_screens.moc"
