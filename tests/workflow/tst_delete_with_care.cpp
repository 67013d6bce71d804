// The one decision before a logger's records are deleted, from the archive's rule (the window,
// kv615ctl delete) and from the watch's read back of its download with a recount.
#include "uDeleteWithCare.h"

#include <QTest>

Q_DECLARE_METATYPE(TDeleteVerdict)

class TestDeleteWithCare : public QObject
{
    Q_OBJECT

private slots:
    // The archive's check as the window and kv615ctl get it.
    void decision_data()
    {
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("notArchived");
        QTest::addColumn<int>("lang");
        QTest::addColumn<TDeleteVerdict>("verdict");
        QTest::addColumn<QString>("why");
        QTest::newRow("all archived") << true << 0 << 1033 << TDeleteVerdict::Delete << QString();
        QTest::newRow("some not archived") << true << 25 << 1033 << TDeleteVerdict::NotArchived
                                           << "25 records of FREEZER-A (serial 0615A001) are not in the archive.";
        QTest::newRow("some not archived, Traditional Chinese")
            << true << 25 << 1028 << TDeleteVerdict::NotArchived
            << "記錄器 FREEZER-A（序號 0615A001）有 25 筆記錄不在檔案庫中。";
        QTest::newRow("archive unreachable")
            << false << 0 << 1033 << TDeleteVerdict::Unchecked
            << "The archive /site/archive.sqlite cannot be reached (no such folder): nothing shows the logger's "
               "records are archived.";
    }
    void decision()
    {
        QFETCH(bool, read);
        QFETCH(int, notArchived);
        QFETCH(int, lang);
        QFETCH(TDeleteVerdict, verdict);
        QFETCH(QString, why);
        TDeleteCheck check;
        check.Read = read;
        check.Records = 25;
        check.NotArchived = notArchived;
        check.Held = check.Records - notArchived;
        check.Error = read ? QString() : QStringLiteral("no such folder");
        const TDeleteDecision d = DecideDelete(check, QStringLiteral("/site/archive.sqlite"),
                                               QStringLiteral(" FREEZER-A "), QStringLiteral("0615A001 "), lang);
        QCOMPARE(d.Verdict, verdict);
        QCOMPARE(d.MayDelete(), verdict == TDeleteVerdict::Delete);
        QCOMPARE(d.NotArchived, notArchived);
        QCOMPARE(d.Why, why);
    }

    // The watch's proof: its download of 100 read back (with 2 conflicts reported by the import),
    // and the logger's record count read again.
    void readBack_data()
    {
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("missing");
        QTest::addColumn<int>("differing");
        QTest::addColumn<int>("recordsNow");
        QTest::addColumn<TDeleteVerdict>("verdict");
        QTest::addColumn<int>("notArchived");
        QTest::newRow("all there, no more recorded") << true << 0 << 2 << 100 << TDeleteVerdict::Delete << 0;
        QTest::newRow("all there, 3 recorded since") << true << 0 << 0 << 103 << TDeleteVerdict::NotArchived << 3;
        // Deleted and recorded anew meanwhile: none of them known to be the ones downloaded.
        QTest::newRow("all there, fewer now") << true << 0 << 0 << 40 << TDeleteVerdict::NotArchived << 40;
        QTest::newRow("3 missing") << true << 3 << 0 << 100 << TDeleteVerdict::NotArchived << 3;
        QTest::newRow("differing beyond the conflicts") << true << 0 << 5 << 100 << TDeleteVerdict::NotArchived << 3;
        QTest::newRow("not read back") << false << 0 << 0 << 100 << TDeleteVerdict::Unchecked << 0;
    }
    void readBack()
    {
        QFETCH(bool, read);
        QFETCH(int, missing);
        QFETCH(int, differing);
        QFETCH(int, recordsNow);
        QFETCH(TDeleteVerdict, verdict);
        QFETCH(int, notArchived);
        TArchiveHolding h;
        h.Read = read;
        h.Samples = 100;
        h.Missing = missing;
        h.Differing = differing;
        h.Error = read ? QString() : QStringLiteral("locked");
        const TDeleteCheck check = DownloadReadBackCheck(h, 2, 100, recordsNow);
        QCOMPARE(check.Records, recordsNow);
        const TDeleteDecision d =
            DecideDelete(check, QStringLiteral("a.sqlite"), QStringLiteral("L"), QStringLiteral("S"), 1033);
        QCOMPARE(d.Verdict, verdict);
        QCOMPARE(d.NotArchived, notArchived);
    }
};

QTEST_GUILESS_MAIN(TestDeleteWithCare)
#include "tst_delete_with_care.moc"
