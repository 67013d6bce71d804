// Texts written in code that depend on what they count or describe: the counted words of the
// English texts (one form for 1, another for the rest; Chinese nouns have one form), and the
// report's title, which in Chinese names what the logger measures.
#include "uKV615Types.h"
#include "uReportData.h"
#include "uTextTable.h"

#include <QTest>

class TestReportTexts : public QObject
{
    Q_OBJECT

private slots:
    void countedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("counts");
        QTest::addColumn<QString>("expected");
        // Each {n:one|many} takes the first form when the n-th count is exactly 1 and the second
        // form otherwise, so 0, -1 and 12 all give the second form, as the next rows show.
        const QString shown = QStringLiteral("%1 {1:sample|samples} of %2 {2:logger|loggers}, %3 {3:gap|gaps}");
        QTest::newRow("one of each") << shown << QList<qint64>{1, 1, 1} << "1 sample of 1 logger, 1 gap";
        QTest::newRow("none, many, one") << shown << QList<qint64>{0, 12, 1} << "0 samples of 12 loggers, 1 gap";
        QTest::newRow("minus one is many") << shown << QList<qint64>{-1, 2, 0} << "-1 samples of 2 loggers, 0 gaps";
        // With only one count, %2 is not a counted place and stays in the text untouched, so a
        // later arg() can still fill it.
        QTest::newRow("places after the counts stay for arg()")
            << QStringLiteral("%1 {1:entry|entries} written to %2") << QList<qint64>{1} << "1 entry written to %2";
        // The braces name the second count, which is 1, so "file" stays singular even though %1 is
        // 7; the counted places need not appear in order.
        QTest::newRow("a word counted by a later place")
            << QStringLiteral("the {2:file|files} of %1: %2") << QList<qint64>{7, 1} << "the file of 7: 1";
        // A Chinese text has no counted words: %2 and %1 are filled from the counts in the order
        // the text itself uses, and the noun keeps one form.
        QTest::newRow("a Chinese text: the counts in its own order")
            << QStringLiteral("%2 个记录仪共 %1 个样本") << QList<qint64>{5, 1} << "1 个记录仪共 5 个样本";
        // Braces without a number and a colon are not counted words and stay as they are when no
        // counts are given.
        QTest::newRow("no counted word") << QStringLiteral("plain {braces}") << QList<qint64>{} << "plain {braces}";
    }
    void countedText()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, counts);
        QFETCH(QString, expected);
        QString out;
        // CountedText takes a braced list, so the row's QList is spread by its size; no row has
        // more than three counts, so the default case takes exactly three.
        switch (counts.size()) {
        case 0:
            out = CountedText(text, {});
            break;
        case 1:
            out = CountedText(text, {counts[0]});
            break;
        case 2:
            out = CountedText(text, {counts[0], counts[1]});
            break;
        default:
            out = CountedText(text, {counts[0], counts[1], counts[2]});
        }
        QCOMPARE(out, expected);
    }

    void leftOut_countsItsSamples()
    {
        // 1033 is the English text, which has singular and plural forms; the 2052 line below shows
        // the Chinese text filled with the same count.
        QCOMPARE(CountedText(ReportText(TReportText::LeftOut, 1033), {1}),
                 QStringLiteral("1 sample with an impossible date left out"));
        QCOMPARE(CountedText(ReportText(TReportText::LeftOut, 1033), {3}),
                 QStringLiteral("3 samples with an impossible date left out"));
        QCOMPARE(CountedText(ReportText(TReportText::LeftOut, 2052), {1}), QStringLiteral("已略去 1 条日期无效的记录"));
    }

    void title_namesWhatTheLoggerMeasures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("title");
        // 2052 gives Simplified and 1028 Traditional titles that name the measured quantities for
        // each kind; the 1033 rows below give one English title whatever the kind.
        QTest::newRow("temperature, Simplified") << int(KindTemperature) << 2052 << "温度记录报告";
        QTest::newRow("temperature, Traditional") << int(KindTemperature) << 1028 << "溫度記錄報告";
        QTest::newRow("humidity, Simplified") << int(KindTempHumidity) << 2052 << "温湿度记录报告";
        QTest::newRow("pressure, Traditional") << int(KindTempHumidityPressure) << 1028 << "溫濕度氣壓記錄報告";
        QTest::newRow("temperature, English") << int(KindTemperature) << 1033 << "Data Logger Report";
        QTest::newRow("pressure, English") << int(KindTempHumidityPressure) << 1033 << "Data Logger Report";
    }
    void title_namesWhatTheLoggerMeasures()
    {
        QFETCH(int, kind);
        QFETCH(int, lang);
        QFETCH(QString, title);
        QCOMPARE(ReportTitle(kind, lang), title);
    }
};

// The texts need no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestReportTexts)
#include "tst_report_texts.moc"
