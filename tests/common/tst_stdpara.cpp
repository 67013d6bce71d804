// Standard parameters of the fast calibration: defaults, reading para.ini key by key, the written
// text form and a save and reload of all six groups.
#include "uIniFile.h"
#include "uKV615Types.h"
#include "uPubShareInfo.h"
#include "uStdParaObj.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

using TField = double TStdParaObj::*;

// Fields by the key that stores them, for the data-driven rows.
TField FieldOfKey(const QString &key)
{
    // A function-local static, so the table is built on the first call only. value() gives a null
    // member pointer for an unknown key, which readsKey catches with QVERIFY(field) before
    // dereferencing.
    static const QHash<QString, TField> fields = {
        {"FstdTimeG1", &TStdParaObj::FstdTimeG1},
        {"FstdTimeG2", &TStdParaObj::FstdTimeG2},
        {"FStdTG1", &TStdParaObj::FStdTG1},
        {"FStdTG3", &TStdParaObj::FStdTG3},
        {"FStdRhG5", &TStdParaObj::FStdRhG5},
        {"FStdhpaG6", &TStdParaObj::FStdhpaG6},
        {"mint", &TStdParaObj::mint},
        {"maxt", &TStdParaObj::maxt},
        {"maxRH", &TStdParaObj::maxRH},
        {"minhpc", &TStdParaObj::minhpc},
    };
    return fields.value(key);
}

// Writes para.ini into the temporary folder and returns its full path. A failed open simply leaves
// the file absent.
QString WriteTemp(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString name = dir.filePath("para.ini");
    QFile f(name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
    return name;
}

// Returns the file's bytes, or an empty array when it cannot be opened, so comparisons fail
// cleanly.
QByteArray ReadAll(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// These are the default limits for the three min/max pairs: ±0.4 for mint and maxt and ±2.4 for
// the other two. They are expected whenever no file or no limit keys were read.
void VerifyDefaultLimits(const TStdParaObj &p)
{
    QCOMPARE(p.mint, -0.4);
    QCOMPARE(p.maxt, 0.4);
    QCOMPARE(p.minrh, -2.4);
    QCOMPARE(p.maxRH, 2.4);
    QCOMPARE(p.minhpc, -2.4);
    QCOMPARE(p.maxHpc, 2.4);
}

} // namespace

// Each slot builds TStdParaObj over its own temporary folder or file. The group accessors take
// numbers 1 to 6.
class TestStdPara : public QObject
{
    Q_OBJECT

private slots:
    void noFile_defaultsAndNothingCreated();
    void fileNameBesideLanguageFiles();
    void emptySection_timesAreNow();
    void readsKey_data();
    void readsKey();
    void badKey_otherKeysStillRead();
    void saveAndReload_allSixGroups();
    void save_keepsOtherContent();
    void save_unwritable_reportsErrorAndKeepsValues();
    void numberText_data();
    void numberText();
    void dateTimeText_data();
    void dateTimeText();
    void groupAccessors_data();
    void groupAccessors();
};

// With no file, every group's time and values are 0 and the limits take their defaults. Neither
// construction nor destruction may create the file.
void TestStdPara::noFile_defaultsAndNothingCreated()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("para.ini");
    {
        TStdParaObj p(name);
        for (int g = 1; g <= 6; ++g) {
            QCOMPARE(p.StdTime(g), 0.0);
            QCOMPARE(p.StdT(g), 0.0);
            QCOMPARE(p.StdRh(g), 0.0);
            QCOMPARE(p.StdHpa(g), 0.0);
        }
        VerifyDefaultLimits(p);
    }
    QVERIFY(!QFileInfo::exists(name));
}

// Built from TPubShareInfo, the object takes its file from SystemIni/lang/para.ini under the
// program folder and reads the value written there.
void TestStdPara::fileNameBesideLanguageFiles()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("SystemIni/lang"));
    QFile f(dir.filePath("SystemIni/lang/para.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[para]\nFStdTG2=21.5\n");
    f.close();
    TPubShareInfo info(dir.path());
    TStdParaObj p(info);
    QCOMPARE(p.FFileName, dir.path() + "/SystemIni/lang/para.ini");
    QCOMPARE(p.FStdTG2, 21.5);
}

// An existing but empty section differs from a missing file: every group's time becomes the
// current moment while every value stays 0.
void TestStdPara::emptySection_timesAreNow()
{
    QTemporaryDir dir;
    const QString name = WriteTemp(dir, "[para]\n");
    // The two readings bracket the constructor, so the stored moment must fall between them.
    const double before = NowDateTime();
    TStdParaObj p(name);
    const double after = NowDateTime();
    for (int g = 1; g <= 6; ++g) {
        QVERIFY2(p.StdTime(g) >= before && p.StdTime(g) <= after, qPrintable(FormatDateTimeText(p.StdTime(g))));
        QCOMPARE(p.StdTime(g), p.StdTime(1)); // one moment for all groups
        QCOMPARE(p.StdT(g), 0.0);
        QCOMPARE(p.StdRh(g), 0.0);
        QCOMPARE(p.StdHpa(g), 0.0);
    }
    VerifyDefaultLimits(p);
}

// Each row gives one line of [para], the key it sets and the expected value. An unreadable number
// makes a limit take its default and leaves a standard value at 0. Times accept forms such as
// 2022/3/4 9:05:07, but an impossible date, a word or a bare number gives the current moment.
void TestStdPara::readsKey_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("expected"); // NaN: the current date-time

    const double now = qQNaN();
    QTest::newRow("limit not a number takes its default") << QByteArray("maxt=abc") << "maxt" << 0.4;
    QTest::newRow("empty standard value is 0") << QByteArray("FStdTG3=") << "FStdTG3" << 0.0;
    QTest::newRow("empty limit takes its default") << QByteArray("mint=") << "mint" << -0.4;
    QTest::newRow("number with trailing text is unreadable") << QByteArray("maxRH=1.5x") << "maxRH" << 2.4;
    QTest::newRow("decimal comma is unreadable") << QByteArray("minhpc=-1,5") << "minhpc" << -2.4;
    QTest::newRow("limit read") << QByteArray("maxt=0.7") << "maxt" << 0.7;
    QTest::newRow("negative value read") << QByteArray("FStdTG1=-12.5") << "FStdTG1" << -12.5;
    QTest::newRow("key name in other case") << QByteArray("MAXRH=3") << "maxRH" << 3.0;
    QTest::newRow("blanks around the value") << QByteArray("FStdhpaG6 =  1012.6 ") << "FStdhpaG6" << 1012.6;
    QTest::newRow("written time form") << QByteArray("FstdTimeG1=2022-03-14 10:05:00") << "FstdTimeG1"
                                       << EncodeDateTime(2022, 3, 14, 10, 5, 0);
    QTest::newRow("short date with slashes")
        << QByteArray("FstdTimeG2=2022/3/4 9:05:07") << "FstdTimeG2" << EncodeDateTime(2022, 3, 4, 9, 5, 7);
    QTest::newRow("time not a date-time is now") << QByteArray("FstdTimeG1=yesterday") << "FstdTimeG1" << now;
    QTest::newRow("impossible date is now") << QByteArray("FstdTimeG1=2022-02-30 10:00:00") << "FstdTimeG1" << now;
    QTest::newRow("number as time is now") << QByteArray("FstdTimeG2=44634.5") << "FstdTimeG2" << now;
}

void TestStdPara::readsKey()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, key);
    QFETCH(double, expected);
    QTemporaryDir dir;
    const double before = NowDateTime();
    TStdParaObj p(WriteTemp(dir, "[para]\n" + line + "\n"));
    const TField field = FieldOfKey(key);
    QVERIFY(field);
    // NaN never compares equal to anything, so the current-moment rows need a range check. Its
    // upper bound is read after the constructor has run.
    if (std::isnan(expected))
        QVERIFY(p.*field >= before && p.*field <= NowDateTime());
    else
        QCOMPARE(p.*field, expected);
}

// One unreadable key affects only itself: the limit after it and the standard values are still
// read.
void TestStdPara::badKey_otherKeysStillRead()
{
    QTemporaryDir dir;
    TStdParaObj p(WriteTemp(dir, "[para]\nmaxt=abc\nmint=-0.3\nFStdTG3=\nFStdRhG5=45.2\n"));
    QCOMPARE(p.maxt, 0.4);
    QCOMPARE(p.mint, -0.3);
    QCOMPARE(p.FStdTG3, 0.0);
    QCOMPARE(p.FStdRhG5, 45.2);
}

// Sets all six groups and the six limits, saves, and checks the written order: [para], the six
// times, then T, Rh and hpa for each group, then the limits.
void TestStdPara::saveAndReload_allSixGroups()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("para.ini");
    {
        TStdParaObj p(name);
        for (int g = 1; g <= 6; ++g) {
            // The date changes with each group. Group 1 gives 2022-03-11 09:05:07, and group 6
            // gives 2022-03-16 14:30:42.
            p.SetStdTime(g, EncodeDateTime(2022, 3, 10 + g, 8 + g, 5 * g, 7 * g));
            // Division of whole numbers is rounded once, so 412 / 10.0 is the same double as 41.2.
            p.SetStdT(g, (205 + 10 * g) / 10.0);
            p.SetStdRh(g, (402 + 10 * g) / 10.0);
            p.SetStdHpa(g, (10006 + 10 * g) / 10.0);
        }
        p.mint = -0.3;
        p.maxt = 0.5;
        p.minrh = -1.9;
        p.maxRH = 2;
        p.minhpc = -2.5;
        p.maxHpc = 0;
        QVERIFY(p.SaveToFile());
        QVERIFY(p.LastSaveError.isEmpty());
    }

    const QByteArray text = ReadAll(name);
    QVERIFY(text.startsWith("[para]\nFstdTimeG1=2022-03-11 09:05:07\nFstdTimeG2=2022-03-12 10:10:14\n"));
    QVERIFY(text.contains("FstdTimeG6=2022-03-16 14:30:42\nFStdTG1=21.5\nFStdRhG1=41.2\nFStdhpaG1=1001.6\n"
                          "FStdTG2=22.5\n"));
    QVERIFY(text.endsWith("FStdhpaG6=1006.6\nmint=-0.3\nmaxt=0.5\nminrh=-1.9\nmaxRH=2\nminhpc=-2.5\nmaxHpc=0\n"));
    // That is 1 header, 6 times, 18 group values and 6 limits, 31 lines in all, so nothing else is
    // written into a new file.
    QCOMPARE(text.count('\n'), 1 + 6 + 18 + 6);

    // Reloading must give back exactly the doubles that were set, so the written number text has
    // to read back to the same value.
    TStdParaObj q(name);
    for (int g = 1; g <= 6; ++g) {
        QCOMPARE(q.StdTime(g), EncodeDateTime(2022, 3, 10 + g, 8 + g, 5 * g, 7 * g));
        QCOMPARE(q.StdT(g), (205 + 10 * g) / 10.0);
        QCOMPARE(q.StdRh(g), (402 + 10 * g) / 10.0);
        QCOMPARE(q.StdHpa(g), (10006 + 10 * g) / 10.0);
    }
    // Checks the field directly, tying StdTime(3) to FstdTimeG3 rather than only to the accessor.
    QCOMPARE(q.FstdTimeG3, EncodeDateTime(2022, 3, 13, 11, 15, 21));
    QCOMPARE(q.mint, -0.3);
    QCOMPARE(q.maxt, 0.5);
    QCOMPARE(q.minrh, -1.9);
    QCOMPARE(q.maxRH, 2.0);
    QCOMPARE(q.minhpc, -2.5);
    QCOMPARE(q.maxHpc, 0.0);
}

// Saving keeps comments, unknown keys and other sections, and it replaces maxt in place: the count
// below shows no second maxt line is added.
void TestStdPara::save_keepsOtherContent()
{
    QTemporaryDir dir;
    const QString name = WriteTemp(dir, "; operator notes\n[para]\nmaxt=0.6\nremark=room 2\n[other]\nx=1\n");
    TStdParaObj p(name);
    QCOMPARE(p.maxt, 0.6);
    p.maxt = 0.8;
    QVERIFY(p.SaveToFile());
    const QByteArray text = ReadAll(name);
    QVERIFY2(text.contains("; operator notes\n"), text.constData());
    QVERIFY2(text.contains("maxt=0.8\n"), text.constData());
    QVERIFY2(text.contains("remark=room 2\n"), text.constData());
    QVERIFY2(text.contains("[other]\nx=1\n"), text.constData());
    QCOMPARE(text.count("maxt="), 1);
}

// The file's folder does not exist, so the save fails with the message naming the file. The value
// in memory is unchanged and no file appears.
void TestStdPara::save_unwritable_reportsErrorAndKeepsValues()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("no such folder/para.ini");
    TStdParaObj p(name);
    p.FStdTG1 = 23.5;
    QVERIFY(!p.SaveToFile());
    QCOMPARE(p.LastSaveError, "Unable to write to " + name);
    QCOMPARE(p.FStdTG1, 23.5);
    QVERIFY(!QFileInfo::exists(name));
}

// Each row gives the text FloatToText must produce. Whole numbers get no decimals, negative zero
// gets no sign, there is never an exponent, and the digits are the shortest that read back to the
// same double.
void TestStdPara::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative one decimal") << -0.4 << "-0.4";
    QTest::newRow("one decimal") << 23.5 << "23.5";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero carries no sign") << -0.0 << "0";
    QTest::newRow("whole number without decimals") << 1013.0 << "1013";
    QTest::newRow("shortest text that reads back") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("small value without exponent") << 1e-7 << "0.0000001";
    QTest::newRow("large value without exponent") << 1e20 << "100000000000000000000";
}

// Also writes each value through WriteFloat and reads it back from the text with ReadFloat. The
// default 99 would appear if the key were lost.
void TestStdPara::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(TIniFile::FloatToText(value), text);
    TIniFile ini;
    ini.WriteFloat("para", "v", value);
    TIniFile back;
    back.LoadFromText(ini.ToText());
    // Since -0.0 == 0 is true, the zero rows expect plain 0.0 back, matching the unsigned text
    // written.
    QCOMPARE(back.ReadFloat("para", "v", 99), value == 0 ? 0.0 : value);
}

// Each row is a text for TextToDateTime, whether it is accepted, and its value. A date alone means
// midnight, seconds may be left out, and '-' or '.' may separate the date. Hour 24, month 13,
// trailing text and empty text are rejected.
void TestStdPara::dateTimeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    QTest::newRow("written form") << "2022-03-14 10:05:09" << true << EncodeDateTime(2022, 3, 14, 10, 5, 9);
    QTest::newRow("date only is midnight") << "2022-03-14" << true << EncodeDateTime(2022, 3, 14, 0, 0, 0);
    QTest::newRow("without seconds") << "2022.3.14 7:05" << true << EncodeDateTime(2022, 3, 14, 7, 5, 0);
    QTest::newRow("hour 24") << "2022-03-14 24:00:00" << false << 0.0;
    QTest::newRow("month 13") << "2022-13-01 00:00:00" << false << 0.0;
    QTest::newRow("trailing text") << "2022-03-14 10:05:09 pm" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
}

// For accepted rows the value is also formatted with DateTimeToText and parsed again, so the
// written form must read back to the same moment. For rejected rows out is not checked.
void TestStdPara::dateTimeText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    double out = -1;
    QCOMPARE(TIniFile::TextToDateTime(text, out), valid);
    if (valid) {
        QCOMPARE(out, value);
        QCOMPARE(TIniFile::TextToDateTime(TIniFile::DateTimeToText(out), out), true);
        QCOMPARE(out, value);
    }
}

// One row for each group number from 1 to 6.
void TestStdPara::groupAccessors_data()
{
    QTest::addColumn<int>("group");
    for (int g = 1; g <= 6; ++g)
        QTest::addRow("group %d", g) << g;
}

// The file does not exist, so every field starts at 0. After one group is set through the setters,
// only that group's four fields may differ from 0, and StdT must read the field its setter writes.
void TestStdPara::groupAccessors()
{
    QFETCH(int, group);
    QTemporaryDir dir;
    TStdParaObj p(dir.filePath("none.ini"));
    p.SetStdTime(group, 100 + group);
    p.SetStdT(group, 10 + group);
    p.SetStdRh(group, 20 + group);
    p.SetStdHpa(group, 30 + group);
    // The arrays copy the named fields in group order, so index g - 1 holds group g.
    const double times[] = {p.FstdTimeG1, p.FstdTimeG2, p.FstdTimeG3, p.FstdTimeG4, p.FstdTimeG5, p.FstdTimeG6};
    const double ts[] = {p.FStdTG1, p.FStdTG2, p.FStdTG3, p.FStdTG4, p.FStdTG5, p.FStdTG6};
    const double rhs[] = {p.FStdRhG1, p.FStdRhG2, p.FStdRhG3, p.FStdRhG4, p.FStdRhG5, p.FStdRhG6};
    const double hpas[] = {p.FStdhpaG1, p.FStdhpaG2, p.FStdhpaG3, p.FStdhpaG4, p.FStdhpaG5, p.FStdhpaG6};
    for (int g = 1; g <= 6; ++g) {
        const bool mine = g == group;
        QCOMPARE(times[g - 1], mine ? 100.0 + g : 0.0);
        QCOMPARE(ts[g - 1], mine ? 10.0 + g : 0.0);
        QCOMPARE(rhs[g - 1], mine ? 20.0 + g : 0.0);
        QCOMPARE(hpas[g - 1], mine ? 30.0 + g : 0.0);
        QCOMPARE(p.StdT(g), ts[g - 1]);
    }
    // Numbers outside 1 … 6 read 0 and store nothing.
    p.SetStdT(0, 5);
    p.SetStdT(7, 5);
    QCOMPARE(p.StdT(0), 0.0);
    QCOMPARE(p.StdT(7), 0.0);
    // The six T fields still add up to the single value that was set, which shows that the
    // out-of-range calls stored nothing.
    QCOMPARE(p.FStdTG1 + p.FStdTG2 + p.FStdTG3 + p.FStdTG4 + p.FStdTG5 + p.FStdTG6, 10.0 + group);
}

QTEST_GUILESS_MAIN(TestStdPara)
#include "tst_stdpara.moc"
