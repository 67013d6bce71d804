// The details of an entry as the Audit trail view and its CSV show them: each action's form, and
// the older forms entries already stored keep (they are chained and stay as written).
#include "uAuditTexts.h"
#include "uTextTable.h"

#include <QTest>

class TestAuditTexts : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a stored details string, a language number (1033 English, 2052 Simplified
    // Chinese, 1028 Traditional Chinese, as the row names pair them) and the exact text expected,
    // separators and punctuation included.
    void detailsText_data()
    {
        QTest::addColumn<QString>("details");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("records deleted") << R"({"recordsBefore":50})" << 1033 << "Records before: 50";
        // The older key "records" gets the same label as "recordsBefore", so entries stored in
        // either form read alike.
        QTest::newRow("records deleted, older watch form") << R"({"records":50})" << 1033 << "Records before: 50";
        // The output order is fixed by the formatter, not by the JSON: "outcome" comes first in
        // the string but last in the text.
        QTest::newRow("records deleted, unanswered") << R"({"outcome":"unknown","recordsBefore":7})" << 1033
                                                     << "Records before: 7; Outcome: unknown (no answer)";
        QTest::newRow("records deleted anyway") << R"({"notArchived":312,"recordsBefore":4450})" << 1033
                                                << "Records before: 4450; Deleted anyway, not archived: 312";
        // A string "unknown" in place of the count switches to a wording that says the number
        // could not be told, rather than printing the string.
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
        // The older form holds only the time set, so there is no "Clock before" part.
        QTest::newRow("clock set, older watch form")
            << R"({"computer_time":"2025-03-03T07:46:02"})" << 1033 << "Set to: 2025-03-03T07:46:02";
        // Only fields that differ between before and after are listed, as "old → new": the name is
        // equal in both and is left out.
        QTest::newRow("setup written")
            << R"({"after":{"interval":30,"name":"Ret7","tHigh":45},"before":{"interval":60,"name":"Ret7","tHigh":40}})"
            << 1033 << "Interval: 60 → 30; T high: 40 → 45";
        // The flat older keys are shown in a fixed order that is not the JSON's alphabetical one;
        // ch1 maps to T and ch2 to RH, and true prints as "yes".
        QTest::newRow("setup written, older watch form")
            << R"({"ch1_high":45,"ch1_low":-5,"ch2_high":70,"ch2_low":25,"delay":0,"interval":30,"loop":true,)"
               R"("name":"Ret7","start_mode":1})"
            << 1033
            << "Name: Ret7; Interval: 30; Loop: yes; Start mode: 1; Delay: 0; T high: 45; T low: -5; RH high: 70; "
               "RH low: 25";
        QTest::newRow("setup written, older watch form, Simplified Chinese")
            << R"({"ch1_high":45,"ch2_low":25,"start_mode":1})" << 2052 << "启动方式：1；温度上限：45；湿度下限：25";
        // A nested object is written in parentheses, its fields joined by commas.
        QTest::newRow("factory settings restored")
            << R"({"settingsBefore":{"interval":60,"name":"A"}})" << 1033 << "Settings before: (Name: A, Interval: 60)";
        // Text that does not parse as JSON is returned unchanged.
        QTest::newRow("not JSON") << "plain words" << 1033 << "plain words";
        // A certificate's entry: every field labelled, the offsets written named, in each language.
        const char *certificate = R"({"asFound":{"p":0,"rh":-1.2,"t":0.3},"asLeft":{"p":0,"rh":1.7,"t":0.6},)"
                                  R"("confirmed":true,"file":"0615A001_20261213-224036Z.pdf","sent":{"p":null,)"
                                  R"("rh":1.7,"t":0.6},"serial":"0615A001","sha256":"ab","written":"group 2"})";
        // A null channel value prints as "—", "group 2" is translated, and the channels go
        // temperature, humidity, pressure whatever the key order.
        QTest::newRow("certificate written, Traditional Chinese")
            << certificate << 1028
            << "序號：0615A001；寫入的偏差：組2；檔案：0615A001_20261213-224036Z.pdf；SHA-256：ab；"
               "寫入值：(溫度：0.6，濕度：1.7，氣壓：—)；寫入前：(溫度：0.3，濕度：-1.2，氣壓：0)；"
               "寫入後：(溫度：0.6，濕度：1.7，氣壓：0)；已確認：是";
        // A null object prints as "—" as a whole, and false prints as the language's "no".
        QTest::newRow("certificate written, Simplified Chinese")
            << R"({"asFound":null,"confirmed":false,"written":"custom"})" << 2052
            << "写入的偏差：自定义；写入前：—；已确认：否";
        QTest::newRow("certificate written, English")
            << R"({"asLeft":null,"confirmed":false,"serial":"0615A001","written":"cleared"})" << 1033
            << "Serial: 0615A001; Offsets written: cleared; As left: —; Confirmed: no";
        // The before/after change stays unlabelled as in "setup written", while "sent" gets its
        // own label.
        QTest::newRow("factory offsets written: what was sent labelled")
            << R"({"after":{"t":0.6},"before":{"t":0.3},"sent":{"t":0.6}})" << 1028
            << "溫度：0.3 → 0.6；寫入值：(溫度：0.6)";
    }
    void detailsText()
    {
        QFETCH(QString, details);
        QFETCH(int, lang);
        QFETCH(QString, expected);
        QCOMPARE(AuditDetailsText(details, lang), expected);
    }

    // Each column of the view and the CSV has a heading of its own in every language.
    void columnCaptions_differ_data()
    {
        QTest::addColumn<int>("lang");
        QTest::newRow("2052") << 2052;
        QTest::newRow("1028") << 1028;
        QTest::newRow("1033") << 1033;
    }
    // Captions are compared only within one language; the same caption in two languages is
    // allowed.
    void columnCaptions_differ()
    {
        QFETCH(int, lang);
        using T = TAuditText;
        QStringList captions;
        for (T id : {T::Number, T::Time, T::TimeUtc, T::Computer, T::Account, T::Version, T::Serial, T::Action,
                     T::StoredAction, T::Details, T::DetailsJson, T::Token, T::PreviousHash, T::Hash, T::RecordedUtc,
                     T::DbRole}) {
            const QString caption = AuditText(id, lang);
            // On a repeat, the message names the caption that appears twice.
            QVERIFY2(!captions.contains(caption), qPrintable(caption));
            captions << caption;
        }
    }

    void countedTexts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QString>("whole");
        QTest::newRow("one, English") << qint64(1) << 1033 << "1 entry"
                                      << "The chain is whole: 1 entry, the head is entry 1, hash ab";
        QTest::newRow("two, English") << qint64(2) << 1033 << "2 entries"
                                      << "The chain is whole: 2 entries, the head is entry 1, hash ab";
        QTest::newRow("one, Traditional Chinese") << qint64(1) << 1028 << "1 筆"
                                                  << "鏈完整：共 1 筆，鏈頭為第 1 筆，雜湊 ab";
    }
    void countedTexts()
    {
        QFETCH(qint64, count);
        QFETCH(int, lang);
        QFETCH(QString, entries);
        QFETCH(QString, whole);
        // CountedText fills the count into the Entries text, which picks "entry" for 1 and
        // "entries" for 2; the Chinese text has one form for both.
        QCOMPARE(CountedText(AuditText(TAuditText::Entries, lang), {count}), entries);
        // Read and Whole are both set so the "whole" message is chosen; the head stays entry 1
        // even when the count is 2, since the text only reports the fields it is given.
        TAuditVerifyResult r;
        r.Read = true;
        r.Whole = true;
        r.Entries = count;
        r.Head.Number = 1;
        r.Head.Hash = QStringLiteral("ab");
        QCOMPARE(AuditVerifyText(r, lang), whole);
    }
};

QTEST_GUILESS_MAIN(TestAuditTexts)
#include "tst_audit_texts.moc"
