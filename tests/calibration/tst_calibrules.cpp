// Offset rounding, offsets and verdicts of a calibration group, and KV617 reference lines.
#include "uCalibRules.h"
#include "uKV615Types.h"

#include <QTest>

namespace {

double At(int h, int m, int s)
{
    // This returns a time on 2024-06-01, the date standardTime and import pass as now, in the
    // numeric form EncodeDateTime returns.
    return EncodeDateTime(2024, 6, 1, h, m, s);
}

// These are minimum and maximum for temperature, humidity and pressure, in that order. The verdict
// rows show that both ends count as a pass.
const TCalibLimits Limits{-0.4, 0.4, -2.4, 2.4, -1.0, 1.0};

} // namespace

class TstCalibRules : public QObject
{
    Q_OBJECT

private slots:
    void roundOneDecimal_data();
    void roundOneDecimal();
    void group_offsetsAndVerdicts_data();
    void group_offsetsAndVerdicts();
    void group_withoutSampleInTheMinuteIsNotFound();
    void split_data();
    void split();
    void readLine_data();
    void readLine();
    void standardTime_data();
    void standardTime();
    void import_data();
    void import();
    void textLines_data();
    void textLines();
};

void TstCalibRules::roundOneDecimal_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("rounded");
    QTest::newRow("half rounds up") << 1.25 << 1.3;
    QTest::newRow("negative half rounds away from zero") << -1.25 << -1.3;
    QTest::newRow("only the second decimal decides") << 1.249 << 1.2;
    QTest::newRow("0.04999 gives 0") << 0.04999 << 0.0;
    QTest::newRow("carry into the units") << 0.96 << 1.0;
    // 2.05 is stored just below itself in binary, yet it must still round up to 2.1.
    QTest::newRow("2.05 x 100 lies just below 205") << 2.05 << 2.1;
    // A difference of readings such as 0.39999999999999858 must give 0.4, or a limit test at 0.4
    // would move.
    QTest::newRow("25.0 - 24.6 is just below 0.4") << 25.0 - 24.6 << 0.4;
    QTest::newRow("50.0 - 47.6 is just below 2.4") << 50.0 - 47.6 << 2.4;
    QTest::newRow("pressure difference noise") << 1013.25 - 1013.2 << 0.0;
    QTest::newRow("zero") << 0.0 << 0.0;
    QTest::newRow("0.05") << 0.05 << 0.1;
    QTest::newRow("-0.5 stays") << 25.0 - 25.5 << -0.5;
}

void TstCalibRules::roundOneDecimal()
{
    QFETCH(double, value);
    QFETCH(double, rounded);
    const double r = RoundOneDecimal(value);
    // The values are compared exactly, not with QCOMPARE's fuzzy double comparison, and a failure
    // prints 17 digits so the binary value can be seen.
    QVERIFY2(r == rounded, qPrintable(QString::number(r, 'g', 17)));
    QCOMPARE(FormatOneDecimal(r), FormatOneDecimal(rounded));
}

void TstCalibRules::group_offsetsAndVerdicts_data()
{
    QTest::addColumn<double>("stdT");
    QTest::addColumn<int>("rawT");
    QTest::addColumn<double>("stdRH");
    QTest::addColumn<int>("rawRH");
    QTest::addColumn<QString>("offsetT");
    QTest::addColumn<bool>("passT");
    QTest::addColumn<QString>("offsetRH");
    QTest::addColumn<bool>("passRH");
    // Offsets are the standard minus the reading: 25.0 - 24.6 = 0.4 and 50.0 - 47.6 = 2.4, both at
    // the upper limits and passing.
    QTest::newRow("0.4 passes at the limit") << 25.0 << 246 << 50.0 << 476 << "0.4" << true << "2.4" << true;
    QTest::newRow("0.5 fails") << 25.0 << 245 << 50.0 << 475 << "0.5" << false << "2.5" << false;
    // A raw value of 255 reads 25.5, so the offset is -0.5, below -0.4. Humidity raw 500 reads
    // 50.0, giving an offset of 0.0.
    QTest::newRow("-0.5 fails") << 25.0 << 255 << 50.0 << 500 << "-0.5" << false << "0.0" << true;
    QTest::newRow("-0.4 passes at the lower limit") << 25.0 << 254 << 50.0 << 524 << "-0.4" << true << "-2.4" << true;
}

void TstCalibRules::group_offsetsAndVerdicts()
{
    QFETCH(double, stdT);
    QFETCH(int, rawT);
    QFETCH(double, stdRH);
    QFETCH(int, rawRH);
    QFETCH(QString, offsetT);
    QFETCH(bool, passT);
    QFETCH(QString, offsetRH);
    QFETCH(bool, passRH);
    // The single sample lies 10 s before the standard time of 10:05:30. Pressure 1013.2 against
    // 1013.5 gives an offset of 0.3, which passes.
    const QList<TAnalyValueRec> values = {{At(10, 5, 20), rawT * 0.1, rawRH * 0.1, 10132 * 0.1, 0, 0}};
    const TCalibGroupResult r = ComputeCalibGroup(values, At(10, 5, 30), stdT, stdRH, 1013.5, Limits);
    QVERIFY(r.Found);
    QCOMPARE(r.Sample.TempC, rawT * 0.1);
    QCOMPARE(FormatOneDecimal(r.OffsetT), offsetT);
    QCOMPARE(r.PassT, passT);
    QCOMPARE(FormatOneDecimal(r.OffsetRH), offsetRH);
    QCOMPARE(r.PassRH, passRH);
    QCOMPARE(FormatOneDecimal(r.OffsetHPa), QStringLiteral("0.3"));
    QVERIFY(r.PassHPa);
}

void TstCalibRules::group_withoutSampleInTheMinuteIsNotFound()
{
    // The samples at 10:04:59, 10:05:00 and 10:06:00 do not count for a standard time of 10:05:30,
    // while 10:05:20 did in the test above. An empty list is not found either.
    const QList<TAnalyValueRec> values = {{At(10, 4, 59), 24.6, 47.6, 1013.2, 0, 0},
                                          {At(10, 5, 0), 24.6, 47.6, 1013.2, 0, 0},
                                          {At(10, 6, 0), 24.6, 47.6, 1013.2, 0, 0}};
    QVERIFY(!ComputeCalibGroup(values, At(10, 5, 30), 25.0, 50.0, 1013.2, Limits).Found);
    QVERIFY(!ComputeCalibGroup({}, At(10, 5, 30), 25.0, 50.0, 1013.2, Limits).Found);
}

void TstCalibRules::split_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("commas") << "1,10:05:00,23.5,45.6" << QStringList{"1", "10:05:00", "23.5", "45.6"};
    QTest::newRow("blanks work like commas")
        << "1 10:05:00   23.5\t45.6" << QStringList{"1", "10:05:00", "23.5", "45.6"};
    // Blanks next to a comma merge with it into one separator, so "1 ,  10:05:00" gives two
    // fields, not three.
    QTest::newRow("blanks around a comma belong to it")
        << "  1 ,  10:05:00\t, 23.5 ,45.6  " << QStringList{"1", "10:05:00", "23.5", "45.6"};
    QTest::newRow("two commas leave an empty field") << "a,,b" << QStringList{"a", "", "b"};
    QTest::newRow("trailing comma leaves an empty field") << "a," << QStringList{"a", ""};
    QTest::newRow("quoted field keeps commas and blanks") << "\"x, y\",2" << QStringList{"x, y", "2"};
    QTest::newRow("doubled quote inside") << "\"say \"\"hi\"\"\",z" << QStringList{"say \"hi\"", "z"};
    // An unclosed quote takes the rest of the line, commas included.
    QTest::newRow("unclosed quote runs to the end") << "1,\"open, rest" << QStringList{"1", "open, rest"};
    QTest::newRow("text after a closing quote is a field") << "\"ab\"cd" << QStringList{"ab", "cd"};
    QTest::newRow("quote inside a plain field is kept") << "ab\"c d" << QStringList{"ab\"c", "d"};
    QTest::newRow("empty line") << "" << QStringList{};
    // QChar(0) stops the split, so "c d" after it is dropped.
    QTest::newRow("NUL ends the line") << QStringLiteral("a b") + QChar(0) + QStringLiteral("c d")
                                       << QStringList{"a", "b"};
}

void TstCalibRules::split()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    QCOMPARE(SplitKv617Line(line), fields);
}

void TstCalibRules::readLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QStringList>("used");
    // The first field is skipped. Time, temperature and humidity are kept as their text.
    QTest::newRow("four fields") << "1,10:05:00,23.5,45.6" << true << QStringList{"10:05:00", "23.5", "45.6"};
    QTest::newRow("humidity with unit") << "1 10:05:00 23.5 45.6%RH" << true << QStringList{"10:05:00", "23.5", "45.6"};
    // Humidity keeps only its first four characters: "100.0" becomes "100." and "45.6%RH" becomes
    // "45.6", while "5.2%" is already four.
    QTest::newRow("100.0 keeps four characters")
        << "1,10:05:00,23.5,100.0" << true << QStringList{"10:05:00", "23.5", "100."};
    QTest::newRow("5.2% stays as it is") << "1,10:05:00,23.5,5.2%" << true << QStringList{"10:05:00", "23.5", "5.2%"};
    QTest::newRow("further fields ignored")
        << "1,10:05:00,-3.0,45.6,1013.2,x" << true << QStringList{"10:05:00", "-3.0", "45.6"};
    // Fewer than four fields give no reading.
    QTest::newRow("three fields") << "1,10:05:00,23.5" << false << QStringList{};
}

void TstCalibRules::readLine()
{
    QFETCH(QString, line);
    QFETCH(bool, complete);
    QFETCH(QStringList, used);
    const std::optional<TKv617Reading> r = ReadKv617Line(line);
    QCOMPARE(r.has_value(), complete);
    if (r)
        QCOMPARE((QStringList{r->TimeText, r->TempText, r->HumiText}), used);
}

void TstCalibRules::standardTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("time");
    const QDateTime now(QDate(2024, 6, 1), QTime(15, 30, 45));
    QTest::newRow("hh:mm:ss today") << "10:05:00" << At(10, 5, 0);
    QTest::newRow("single digits") << "9:5:7" << At(9, 5, 7);
    QTest::newRow("without seconds") << "23:59" << At(23, 59, 0);
    // A text that is not a valid time of day gives now itself, here 15:30:45.
    QTest::newRow("hour 24 is not a time of day") << "24:00:00" << QDateTimeToDateTime(now);
    QTest::newRow("not a time") << "10h05" << QDateTimeToDateTime(now);
    QTest::newRow("empty") << "" << QDateTimeToDateTime(now);
}

void TstCalibRules::standardTime()
{
    QFETCH(QString, text);
    QFETCH(double, time);
    QCOMPARE(Kv617StandardTime(text, QDateTime(QDate(2024, 6, 1), QTime(15, 30, 45))), time);
}

void TstCalibRules::import_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("groups");
    QTest::addColumn<bool>("save");
    QTest::addColumn<int>("shortLine"); // the index of the line that stopped the import, or -1
    const QString good = QStringLiteral("1,10:05:00,23.5,45.6");
    // At most six groups are filled. Lines after the sixth are not read, so the short ones cannot
    // stop the import.
    QTest::newRow("eight lines fill six groups, short lines after the sixth ignored")
        << QStringList{good, good, good, good, good, good, "7", "8"} << 6 << true << -1;
    QTest::newRow("three lines fill three groups and save") << QStringList{good, good, good} << 3 << true << -1;
    // The three-field line at index 2 stops the import. The two groups before it are kept, but
    // Save is false.
    QTest::newRow("third line short: two groups, nothing saved")
        << QStringList{good, good, "3,10:07:00,23.5", good} << 2 << false << 2;
    // A blank line is short too, so the import stops at index 0.
    QTest::newRow("blank first line: no group") << QStringList{"", good} << 0 << false << 0;
    // With no lines, ShortLine stays -1 and Save is false.
    QTest::newRow("empty target list changes nothing") << QStringList{} << 0 << false << -1;
}

void TstCalibRules::import()
{
    QFETCH(QStringList, lines);
    QFETCH(int, groups);
    QFETCH(bool, save);
    QFETCH(int, shortLine);
    const TKv617Import r = ImportKv617Lines(lines, QDateTime(QDate(2024, 6, 1), QTime(15, 30, 45)));
    QCOMPARE(r.Groups.size(), groups);
    QCOMPARE(r.Save, save);
    QCOMPARE(r.ShortLine, shortLine);
    for (const TKv617Group &g : r.Groups) {
        // Every good line's 10:05:00 is placed on now's date.
        QCOMPARE(g.StdTime, At(10, 5, 0));
        QCOMPARE(g.TempText, QStringLiteral("23.5"));
        QCOMPARE(g.HumiText, QStringLiteral("45.6"));
    }
}

void TstCalibRules::textLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // A line break at the end closes the last line without opening another. CR LF counts as one
    // break, and a lone CR as one break.
    QTest::newRow("final line break starts no line") << "a\nb\n" << QStringList{"a", "b"};
    QTest::newRow("CR LF and lone CR") << "a\r\nb\rc" << QStringList{"a", "b", "c"};
    QTest::newRow("blank line inside kept") << "a\n\nb\r\n" << QStringList{"a", "", "b"};
    QTest::newRow("two final breaks leave one empty line") << "a\n\n" << QStringList{"a", ""};
    QTest::newRow("empty text has no line") << "" << QStringList{};
}

void TstCalibRules::textLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(TextLines(text), lines);
}

QTEST_GUILESS_MAIN(TstCalibRules)
#include "tst_calibrules.moc"
