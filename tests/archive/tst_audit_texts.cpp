// The details of an entry as the Audit trail view and its CSV show them: each action's form, and
// the older forms entries already stored keep (they are chained and stay as written).
#include "uAuditTexts.h"

#include <QTest>

class TestAuditTexts : public QObject
{
    Q_OBJECT

private slots:
    void detailsText_data()
    {
        QTest::addColumn<QString>("details");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("records deleted") << R"({"recordsBefore":50})" << 1033 << "Records before: 50";
        QTest::newRow("records deleted, older watch form") << R"({"records":50})" << 1033 << "Records before: 50";
        QTest::newRow("records deleted, unanswered") << R"({"outcome":"unknown","recordsBefore":7})" << 1033
                                                     << "Records before: 7; Outcome: unknown (no answer)";
        QTest::newRow("records deleted anyway") << R"({"notArchived":312,"recordsBefore":4450})" << 1033
                                                << "Records before: 4450; Deleted anyway, not archived: 312";
        QTest::newRow("records deleted anyway, how many unknown")
            << R"({"notArchived":"unknown","recordsBefore":4450})" << 1033
            << "Records before: 4450; Deleted anyway, not archived: how many unknown (the archive could not tell)";
        QTest::newRow("records deleted anyway, Simplified Chinese")
            << R"({"notArchived":"unknown","recordsBefore":4450})" << 2052
            << "删除前记录数：4450；仍然删除未归档的记录：数量未知（档案库无法判断）";
        QTest::newRow("records deleted anyway, Traditional Chinese")
            << R"({"notArchived":312,"recordsBefore":4450})" << 1028 << "刪除前記錄數：4450；仍然刪除未歸檔的記錄：312";
        QTest::newRow("clock set") << R"({"clockBefore":"2025-03-03 07:40:00","clockSet":"2025-03-03 07:46:02"})"
                                   << 1033 << "Clock before: 2025-03-03 07:40:00; Set to: 2025-03-03 07:46:02";
        QTest::newRow("clock set, older watch form")
            << R"({"computer_time":"2025-03-03T07:46:02"})" << 1033 << "Set to: 2025-03-03T07:46:02";
        QTest::newRow("setup written")
            << R"({"after":{"interval":30,"name":"Ret7","tHigh":45},"before":{"interval":60,"name":"Ret7","tHigh":40}})"
            << 1033 << "Interval: 60 → 30; T high: 40 → 45";
        QTest::newRow("setup written, older watch form")
            << R"({"ch1_high":45,"ch1_low":-5,"ch2_high":70,"ch2_low":25,"delay":0,"interval":30,"loop":true,)"
               R"("name":"Ret7","start_mode":1})"
            << 1033
            << "Name: Ret7; Interval: 30; Loop: yes; Start mode: 1; Delay: 0; T high: 45; T low: -5; RH high: 70; "
               "RH low: 25";
        QTest::newRow("setup written, older watch form, Simplified Chinese")
            << R"({"ch1_high":45,"ch2_low":25,"start_mode":1})" << 2052 << "启动方式：1；温度上限：45；湿度下限：25";
        QTest::newRow("factory settings restored")
            << R"({"settingsBefore":{"interval":60,"name":"A"}})" << 1033 << "Settings before: (Name: A, Interval: 60)";
        QTest::newRow("not JSON") << "plain words" << 1033 << "plain words";
    }
    void detailsText()
    {
        QFETCH(QString, details);
        QFETCH(int, lang);
        QFETCH(QString, expected);
        QCOMPARE(AuditDetailsText(details, lang), expected);
    }
};

QTEST_GUILESS_MAIN(TestAuditTexts)
#include "tst_audit_texts.moc"
