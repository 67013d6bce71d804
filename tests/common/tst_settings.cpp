// The settings object: defaults, reading sys.ini, writing it back at shut-down, and the program
// folder of an installed copy.
#include "uPubShareInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Reads a whole file into memory. A file that cannot be opened gives an empty array, so a later
// comparison against expected text fails with a mismatch and does not abort the run.
QByteArray ReadAll(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates any missing parent folders first, so a test can put sys.ini straight into SystemIni.
// QVERIFY only returns from this helper on failure, so the calling test is marked failed but keeps
// running.
void WriteAll(const QString &fileName, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile f(fileName);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

// Each private slot is one test case run by QTEST_GUILESS_MAIN, and every case builds
// TPubShareInfo over its own QTemporaryDir, so no case reads files another one left. A slot ending
// in _data supplies rows to the slot of the same name without the suffix.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void noFile_givesDefaults();
    void autoKeepDownloads_readAndWrittenBack_data();
    void autoKeepDownloads_readAndWrittenBack();
    void pathsHangOffTheProgramFolder();
    void readsSettingsFile_data();
    void readsSettingsFile();
    void destruction_writesBackWhatWasRead();
    void earlyAnswer_readFromTheFileAndKept_data();
    void earlyAnswer_readFromTheFileAndKept();
    void destruction_writesChosenStyle();
    void save_writesBothKeysAsDecimalText();
    void exportFolder_isRememberedOnceUsed();
    void save_keepsOtherContentOfTheFile();
    void reportSettings_roundTripAndStayOutUntilChanged();
    void save_damagedSectionDoesNotGrowTheFile();
    void load_repeatedByteOrderMarksAreSkipped_data();
    void load_repeatedByteOrderMarksAreSkipped();
    void save_unwritableFile_reportsErrorAndDoesNotCreateFolder();
    void appDirFor_writableFolderIsUsedAsIs();
    void userAppDir_copiesInstalledFilesAndFollowsUpdates();
    void manualFile_followsTheLanguageElseEnglish_data();
    void manualFile_followsTheLanguageElseEnglish();
    void helpDirFor_prefersTheInstalledManuals();
};

// An empty SystemIni folder with no sys.ini in it must give LangCode 2052, InterFaceCode 2 and
// keeping of downloads on, and the program name must still be filled in.
void TestSettings::noFile_givesDefaults()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("SystemIni"));
    TPubShareInfo info(dir.path());
    QCOMPARE(info.LangCode, 2052);
    QCOMPARE(info.InterFaceCode, 2);
    QCOMPARE(info.AutoKeepDownloads, true);
    QVERIFY(!info.ExeName.isEmpty());
}

// Each row pairs a sys.ini text with the value AutoKeepDownloads must take. Text that is not a
// number gives the default, on, just as a missing key does.
void TestSettings::autoKeepDownloads_readAndWrittenBack_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("on");
    QTest::newRow("missing key: on") << QByteArray("[sys]\nLangCode=1033\n") << true;
    QTest::newRow("0: off") << QByteArray("[sys]\nAutoKeepDownloads=0\n") << false;
    QTest::newRow("1: on") << QByteArray("[sys]\nAutoKeepDownloads=1\n") << true;
    QTest::newRow("letters: the default, on") << QByteArray("[sys]\nAutoKeepDownloads=no\n") << true;
}

// Reads the flag, flips it as the menu would, saves, then checks both the raw file and a fresh
// object. This covers reading, the written 0/1 form and reading it back. The inner block ends the
// first object before the file is read, so anything its destructor writes is also in place.
void TestSettings::autoKeepDownloads_readAndWrittenBack()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, on);
    QTemporaryDir dir;
    const QString file = dir.path() + "/SystemIni/sys.ini";
    WriteAll(file, text);
    {
        TPubShareInfo info(dir.path());
        QCOMPARE(info.AutoKeepDownloads, on);
        info.AutoKeepDownloads = !on; // the View menu item, then quitting
        QVERIFY(info.SaveAndReport());
    }
    // The expected text is the opposite of the row's value because the flag was flipped before
    // saving. The file's contents are the failure message, so a mismatch shows what was actually
    // written.
    QVERIFY2(ReadAll(file).contains(on ? "AutoKeepDownloads=0\n" : "AutoKeepDownloads=1\n"), ReadAll(file).constData());
    TPubShareInfo again(dir.path());
    QCOMPARE(again.AutoKeepDownloads, !on);
}

// Checks how every other path is built from the folder passed in. The folder gains a trailing
// slash, SystemIni gets none, and HelpDir and DataDir end in one. For example, a folder /tmp/x
// gives SysIniFile /tmp/x/SystemIni/sys.ini and LangFile(1041) /tmp/x/SystemIni/lang/1041.ini.
void TestSettings::pathsHangOffTheProgramFolder()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("SystemIni"));
    const QString app = dir.path() + "/"; // the folder given without the separator must gain it
    TPubShareInfo info(dir.path());
    QCOMPARE(info.AppDir, app);
    QCOMPARE(info.SystemIniDir, app + "SystemIni");
    QCOMPARE(info.SysIniFile, app + "SystemIni/sys.ini");
    QCOMPARE(info.HelpDir, app + "Help/");
    // No language file exists here, so LangFile only builds a name from the code and does not look
    // for the file.
    QCOMPARE(info.LangFile(1041), app + "SystemIni/lang/1041.ini");
    QCOMPARE(info.ParaFile(), app + "SystemIni/lang/para.ini");
    QCOMPARE(info.DataDir(), app + "data/");
}

// Each row gives a sys.ini text and the two values expected after loading. A value is taken only
// as a whole decimal number. Letters, trailing text, a decimal point or an empty value all give
// the default, while an out-of-range or negative number is kept as written.
void TestSettings::readsSettingsFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("langCode");
    QTest::addColumn<int>("interFaceCode");

    QTest::newRow("English") << QByteArray("[sys]\nLangCode=1033\nInterFaceCode=0\n") << 1033 << 0;
    QTest::newRow("code without language file is kept") << QByteArray("[sys]\nLangCode=1041\n") << 1041 << 2;
    QTest::newRow("style out of range is kept") << QByteArray("[sys]\nInterFaceCode=7\n") << 2052 << 7;
    QTest::newRow("letters read as default") << QByteArray("[sys]\nLangCode=abc\nInterFaceCode=XP\n") << 2052 << 2;
    QTest::newRow("number with trailing text read as default")
        << QByteArray("[sys]\nLangCode=1033x\nInterFaceCode=1.5\n") << 2052 << 2;
    QTest::newRow("empty values read as default") << QByteArray("[sys]\nLangCode=\nInterFaceCode=\n") << 2052 << 2;
    QTest::newRow("negative number kept") << QByteArray("[sys]\nInterFaceCode=-1\n") << 2052 << -1;
    QTest::newRow("keys in another section ignored") << QByteArray("[other]\nLangCode=1033\n") << 2052 << 2;
    // Section and key names match whatever their case, so [SYS] and langcode are read like [sys]
    // and LangCode.
    QTest::newRow("names compared without case") << QByteArray("[SYS]\nlangcode=1028\nINTERFACECODE=3\n") << 1028 << 3;
    // A leading byte-order mark and CRLF line ends must not hide the first section, and blanks on
    // either side of '=' are dropped from both key and value.
    QTest::newRow("blanks around = and a byte-order mark")
        << QByteArray("\xEF\xBB\xBF[sys]\r\nLangCode = 1033\r\nInterFaceCode = 1\r\n") << 1033 << 1;
}

// Writes each row's text where the object looks for it, SystemIni/sys.ini under the folder, and
// compares both loaded values.
void TestSettings::readsSettingsFile()
{
    QFETCH(QByteArray, text);
    QFETCH(int, langCode);
    QFETCH(int, interFaceCode);
    QTemporaryDir dir;
    WriteAll(dir.path() + "/SystemIni/sys.ini", text);
    TPubShareInfo info(dir.path());
    QCOMPARE(info.LangCode, langCode);
    QCOMPARE(info.InterFaceCode, interFaceCode);
}

// The object is created and destroyed at once with no save call. A second object must then still
// read 1041 and 7, so destruction never replaces loaded values with defaults, not even the
// out-of-range 7.
void TestSettings::destruction_writesBackWhatWasRead()
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/SystemIni/sys.ini";
    WriteAll(file, "[sys]\nLangCode=1041\nInterFaceCode=7\n");
    delete new TPubShareInfo(dir.path());
    TPubShareInfo again(dir.path());
    QCOMPARE(again.LangCode, 1041);
    QCOMPARE(again.InterFaceCode, 7);
}

// EarlyAnswer is on unless the key holds 0. A missing key and a value that is not a number both
// give on.
void TestSettings::earlyAnswer_readFromTheFileAndKept_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("early");
    QTest::newRow("no key: on") << QByteArray("[sys]\nLangCode=1033\n") << true;
    QTest::newRow("1: on") << QByteArray("[sys]\nEarlyAnswer=1\n") << true;
    QTest::newRow("0: silence only") << QByteArray("[sys]\nEarlyAnswer=0\n") << false;
    QTest::newRow("not a number: on") << QByteArray("[sys]\nEarlyAnswer=off\n") << true;
}

// After one object's lifetime, the EarlyAnswer key must be in the file exactly when it was in the
// original text. A fresh object must then read the row's value from it.
void TestSettings::earlyAnswer_readFromTheFileAndKept()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, early);
    QTemporaryDir dir;
    const QString file = dir.path() + "/SystemIni/sys.ini";
    WriteAll(file, text);
    delete new TPubShareInfo(dir.path());
    // The program never changes it: the file keeps what the user wrote, and adds nothing.
    QCOMPARE(ReadAll(file).contains("EarlyAnswer"), text.contains("EarlyAnswer"));
    TPubShareInfo info(dir.path());
    QCOMPARE(info.EarlyAnswer, early);
}

// Changing InterFaceCode and saving rewrites the [sys] section in a fixed order: LangCode,
// InterFaceCode, then AutoKeepDownloads. The last key is added even though the original file
// lacked it.
void TestSettings::destruction_writesChosenStyle()
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/SystemIni/sys.ini";
    WriteAll(file, "[sys]\nLangCode=1033\nInterFaceCode=2\n");
    {
        TPubShareInfo info(dir.path());
        info.InterFaceCode = 1; // the user picks the flat style, then quits
        QVERIFY(info.SaveAndReport());
    }
    QCOMPARE(ReadAll(file), QByteArray("[sys]\nLangCode=1033\nInterFaceCode=1\nAutoKeepDownloads=1\n"));
}

// ExportDir starts empty, and an empty value adds no key on save. Once set, it is saved and read
// back, and the other settings in the file survive the second save.
void TestSettings::exportFolder_isRememberedOnceUsed()
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/SystemIni/sys.ini";
    WriteAll(file, "[sys]\nLangCode=1033\nInterFaceCode=2\n");
    {
        TPubShareInfo info(dir.path());
        QVERIFY(info.ExportDir.isEmpty());
        QVERIFY(info.SaveAndReport());
    }
    // Never used: no ExportDir key is written (the other keys are always there).
    QCOMPARE(ReadAll(file), QByteArray("[sys]\nLangCode=1033\nInterFaceCode=2\nAutoKeepDownloads=1\n"));
    // The umlaut and the blank check that the file's text encoding carries the folder unchanged
    // and that the value is not cut at a space.
    const QString folder = QStringLiteral("/home/lab/Exporte für Kunden");
    {
        TPubShareInfo info(dir.path());
        info.ExportDir = folder;
        QVERIFY(info.SaveAndReport());
    }
    TPubShareInfo again(dir.path());
    QCOMPARE(again.ExportDir, folder);
    QCOMPARE(again.LangCode, 1033);
}

void TestSettings::save_writesBothKeysAsDecimalText()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("SystemIni"));
    TPubShareInfo info(dir.path());
    info.LangCode = 1028;
    info.InterFaceCode = 3;
    // A successful save returns true and leaves LastSaveError empty. The exact file comparison
    // below pins the order and form of the keys.
    QVERIFY(info.SaveToFile());
    QVERIFY(info.LastSaveError.isEmpty());
    // Exactly the program's keys, "key=value" without blanks and without a byte-order mark.
    QCOMPARE(ReadAll(info.SysIniFile), QByteArray("[sys]\nLangCode=1028\nInterFaceCode=3\nAutoKeepDownloads=1\n"));
}

void TestSettings::save_damagedSectionDoesNotGrowTheFile()
{
    // A "[" without its "]": each save used to write the swallowed lines back into the section
    // name, one line more every time the program ended.
    QTemporaryDir dir;
    const QString file = dir.path() + "/SystemIni/sys.ini";
    // The first line opens a section whose closing bracket is missing. The loader must still find
    // the real [sys] section further down, and the three runs check that every later save writes
    // the same bytes as the first.
    WriteAll(file, "[st=-0.4\nmceCode=2\n\n[sys]\nLangCode=1033\nInterFaceCode=1\n");
    QByteArray first;
    for (int run = 0; run < 3; ++run) {
        TPubShareInfo info(dir.path());
        QCOMPARE(info.LangCode, 1033);
        QCOMPARE(info.InterFaceCode, 1);
        QVERIFY(info.SaveToFile());
        if (run == 0)
            first = ReadAll(file);
        else
            QCOMPARE(ReadAll(file), first);
    }
    // The damaged lines and the blank line after them disappear from the saved file, which keeps
    // only the [sys] section.
    QCOMPARE(first, QByteArray("[sys]\nLangCode=1033\nInterFaceCode=1\nAutoKeepDownloads=1\n"));
}

void TestSettings::load_repeatedByteOrderMarksAreSkipped_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("saved");
    // These are the three bytes of a UTF-8 byte-order mark. Each row repeats them, and every copy
    // must be absent from the saved text.
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray sys("[sys]\nLangCode=1033\nInterFaceCode=1\n");
    // The saved form is the three keys in order, with AutoKeepDownloads added. In the row with a
    // mark inside, the [limits] section before the second mark is kept and is followed by two
    // empty lines ahead of [sys].
    const QByteArray sysSaved("[sys]\nLangCode=1033\nInterFaceCode=1\nAutoKeepDownloads=1\n");
    QTest::newRow("three marks") << bom + bom + bom + sys << sysSaved;
    // Marks separated by an empty line and a line of only a blank and a tab. Those lines are
    // dropped along with the marks.
    QTest::newRow("marks and blank lines") << bom + "\r\n" + bom + " \t\n" + bom + sys << sysSaved;
    // Two files joined: the mark of the second stands before its first section head.
    QTest::newRow("a mark inside") << bom + "[limits]\nT.name:A=9,1\n" + bom + sys
                                   << "[limits]\nT.name:A=9,1\n\n\n" + sysSaved;
}

void TestSettings::load_repeatedByteOrderMarksAreSkipped()
{
    // An editor that adds a byte-order mark at every save leaves several; the sections must still
    // be read, and the file must not change from one save to the next.
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, saved);
    QTemporaryDir dir;
    const QString file = dir.path() + "/SystemIni/sys.ini";
    WriteAll(file, text);
    // Two runs: the first save rewrites the file into its saved form, and the second must
    // reproduce it byte for byte, since the comparison follows every save.
    for (int run = 0; run < 2; ++run) {
        TPubShareInfo info(dir.path());
        QCOMPARE(info.LangCode, 1033);
        QCOMPARE(info.InterFaceCode, 1);
        QVERIFY(info.SaveToFile());
        QCOMPARE(ReadAll(file), saved);
    }
}

// The file has a leading mark, a comment line, a foreign key in [sys], an unreadable InterFaceCode
// and a second section. After the save only the mark is gone, and InterFaceCode holds the new
// value.
void TestSettings::save_keepsOtherContentOfTheFile()
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/SystemIni/sys.ini";
    WriteAll(file, "\xEF\xBB\xBF; chosen by the installer\n[sys]\nLangCode=1033\nInterFaceCode=abc\nNote=keep me\n"
                   "[extra]\nA=1,2\n");
    TPubShareInfo info(dir.path());
    // "abc" is not a whole number, so the default 2 is read in its place.
    QCOMPARE(info.InterFaceCode, 2);
    info.InterFaceCode = 0;
    QVERIFY(info.SaveToFile());
    const QByteArray text = ReadAll(file);
    QVERIFY2(!text.startsWith("\xEF\xBB\xBF"), text.constData());
    QVERIFY2(text.contains("; chosen by the installer\n"), text.constData());
    QVERIFY2(text.contains("LangCode=1033\n"), text.constData());
    QVERIFY2(text.contains("InterFaceCode=0\n"), text.constData());
    QVERIFY2(text.contains("Note=keep me\n"), text.constData());
    QVERIFY2(text.contains("[extra]\nA=1,2\n"), text.constData());
}

// With no SystemIni folder, both ways of saving fail. SaveToFile returns false and fills
// LastSaveError. SaveAndReport also returns false, logs a Qt warning and passes the same text to
// OnSaveError. The missing folder is never created.
void TestSettings::save_unwritableFile_reportsErrorAndDoesNotCreateFolder()
{
    QTemporaryDir dir; // no SystemIni folder in it
    QString reported;
    {
        // Held in a unique_ptr inside a block so that it is destroyed before the final checks. The
        // folder must still be absent after the destructor has run as well.
        auto info = std::make_unique<TPubShareInfo>(dir.path());
        QVERIFY(!info->SaveToFile());
        QCOMPARE(info->LastSaveError, "Unable to write to " + info->SysIniFile);
        // The callback captures reported by reference. This is sound only because the object is
        // destroyed at the end of the block, while reported is still alive.
        info->OnSaveError = [&reported](const QString &error) { reported = error; };
        // ignoreMessage both silences the warning and demands it: if SaveAndReport logged nothing
        // that matches, the test would fail.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unable to write to .*/SystemIni/sys.ini$"));
        QVERIFY(!info->SaveAndReport()); // the program's end tries again and reports, without throwing
    }
    QCOMPARE(reported, "Unable to write to " + dir.path() + "/SystemIni/sys.ini");
    QVERIFY(!QFileInfo::exists(dir.path() + "/SystemIni"));
}

// The program file named here does not exist. Because its folder can be written to, the folder
// itself, with a trailing slash, is the answer.
void TestSettings::appDirFor_writableFolderIsUsedAsIs()
{
    QTemporaryDir dir;
    QCOMPARE(TPubShareInfo::AppDirFor(dir.path() + "/KV615ABC"), dir.path() + "/");
}

// Outside Windows the per-user folder is placed under XDG_DATA_HOME, which the test points at a
// temporary folder of its own and restores at the end. The folder is named after the program file
// in lower case, so KV615ABC gives kv615abc/.
void TestSettings::userAppDir_copiesInstalledFilesAndFollowsUpdates()
{
#ifdef Q_OS_WIN
    QSKIP("%LOCALAPPDATA% is the system's known folder: a test cannot move it somewhere of its own");
#endif
    QTemporaryDir installed;
    QTemporaryDir home;
    WriteAll(installed.path() + "/SystemIni/sys.ini", "[sys]\nLangCode=2052\n");
    WriteAll(installed.path() + "/SystemIni/lang/2052.ini", "[sys]\nSoftCaption=X\n");
    WriteAll(installed.path() + "/Help/Manual.PDF", "%PDF");
    WriteAll(installed.path() + "/KV615ABC", "program");
    // The installed sys.ini is made read-only, so the later check shows that the user's copy is
    // made writable rather than keeping the installed permissions.
    QFile::setPermissions(installed.path() + "/SystemIni/sys.ini", QFileDevice::ReadOwner | QFileDevice::ReadOther);

    // The old value is kept, and qgetenv returns a null array for an unset variable. That lets the
    // restore at the end unset a variable that was absent instead of leaving it empty.
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    // The first call creates the per-user folder and copies SystemIni and Help into it, but not
    // the program file beside them.
    const QString user = TPubShareInfo::UserAppDir(installed.path());
    QCOMPARE(user, home.path() + "/kv615abc/");
    QCOMPARE(ReadAll(user + "SystemIni/sys.ini"), QByteArray("[sys]\nLangCode=2052\n"));
    QCOMPARE(ReadAll(user + "SystemIni/lang/2052.ini"), QByteArray("[sys]\nSoftCaption=X\n"));
    QCOMPARE(ReadAll(user + "Help/Manual.PDF"), QByteArray("%PDF"));
    QVERIFY(!QFileInfo::exists(user + "KV615ABC")); // the executables stay where they are
    QVERIFY(QFileInfo(user + "SystemIni/sys.ini").permissions() & QFileDevice::WriteOwner);

    // A second start keeps the user's settings and adds only what the installation gained.
    WriteAll(user + "SystemIni/sys.ini", "[sys]\nLangCode=1033\n");
    WriteAll(installed.path() + "/SystemIni/lang/1033.ini", "[sys]\n");
    QCOMPARE(TPubShareInfo::UserAppDir(installed.path()), user);
    QCOMPARE(ReadAll(user + "SystemIni/sys.ini"), QByteArray("[sys]\nLangCode=1033\n"));
    QVERIFY(QFileInfo::exists(user + "SystemIni/lang/1033.ini"));

    // An update of the installation: its language tables and manuals replace the user's copies,
    // its sys.ini does not, and the calibration parameters (never installed) stay.
    WriteAll(user + "SystemIni/lang/para.ini", "[para]\nmint=-0.4\n");
    WriteAll(installed.path() + "/SystemIni/sys.ini", "[sys]\nLangCode=1028\n");
    WriteAll(installed.path() + "/SystemIni/lang/2052.ini", "[sys]\nSoftCaption=Y\nKVCopyright=Z\n");
    WriteAll(installed.path() + "/Help/Manual.PDF", "%PDF-2");
    // The third call replaces language tables and manuals with the newer installed ones even
    // though user copies exist. It keeps the user's sys.ini and the para.ini that only the user
    // folder has.
    QCOMPARE(TPubShareInfo::UserAppDir(installed.path()), user);
    QCOMPARE(ReadAll(user + "SystemIni/sys.ini"), QByteArray("[sys]\nLangCode=1033\n"));
    QCOMPARE(ReadAll(user + "SystemIni/lang/2052.ini"), QByteArray("[sys]\nSoftCaption=Y\nKVCopyright=Z\n"));
    QCOMPARE(ReadAll(user + "Help/Manual.PDF"), QByteArray("%PDF-2"));
    QCOMPARE(ReadAll(user + "SystemIni/lang/para.ini"), QByteArray("[para]\nmint=-0.4\n"));
    // A replaced copy is writable too, like the first copies.
    QVERIFY(QFileInfo(user + "SystemIni/lang/2052.ini").permissions() & QFileDevice::WriteOwner);

    if (oldDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldDataHome);
}

// Covers the export and report settings. It checks their defaults, that saving defaults adds no
// keys, that changed values are read back, and that clearing one limit removes only that limit on
// the next save.
void TestSettings::reportSettings_roundTripAndStayOutUntilChanged()
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/SystemIni/sys.ini";
    WriteAll(file, "[sys]\nLangCode=1033\nInterFaceCode=2\n");
    {
        TPubShareInfo info(dir.path());
        QCOMPARE(info.ExportEncoding, 0);
        QVERIFY(info.ShowLimitLines);
        QCOMPARE(info.MktActivationEnergy, 83.14472);
        // Limits are looked up by a quantity and an identifier. A pair never set gives a null
        // string.
        QCOMPARE(info.UserLimits("T", "00C0FFEE"), QString());
        QVERIFY(info.SaveAndReport());
    }
    // Their defaults are not written: the file is as it was, but for the keeping of downloads,
    // which is always written so that the View menu's choice can be seen in the file.
    QCOMPARE(ReadAll(file), QByteArray("[sys]\nLangCode=1033\nInterFaceCode=2\nAutoKeepDownloads=1\n"));
    {
        TPubShareInfo info(dir.path());
        info.ExportEncoding = 3;
        info.ExportFieldSeparator = 1;
        info.ExportDecimalSeparator = 1;
        info.ShowLimitLines = false;
        info.MktActivationEnergy = 100.5;
        // Two pairs are stored, each with a different quantity and a different form of identifier.
        // Each must come back only under its own pair.
        info.SetUserLimits("T", "00C0FFEE", "8,2");
        info.SetUserLimits("RH", "name:ROOM1", "70,20");
        QVERIFY(info.SaveAndReport());
    }
    {
        TPubShareInfo info(dir.path());
        QCOMPARE(info.ExportEncoding, 3);
        QCOMPARE(info.ExportFieldSeparator, 1);
        QCOMPARE(info.ExportDecimalSeparator, 1);
        QVERIFY(!info.ShowLimitLines);
        QCOMPARE(info.MktActivationEnergy, 100.5);
        QCOMPARE(info.UserLimits("T", "00C0FFEE"), QStringLiteral("8,2"));
        QCOMPARE(info.UserLimits("RH", "name:ROOM1"), QStringLiteral("70,20"));
        // The same identifier under another quantity finds nothing, so both parts form the key.
        QCOMPARE(info.UserLimits("RH", "00C0FFEE"), QString());
        info.SetUserLimits("T", "00C0FFEE", QString()); // cleared by the user
        QVERIFY(info.SaveAndReport());
    }
    // After the clearing save, the cleared pair reads empty while the other pair keeps its value.
    TPubShareInfo again(dir.path());
    QCOMPARE(again.UserLimits("T", "00C0FFEE"), QString());
    QCOMPARE(again.UserLimits("RH", "name:ROOM1"), QStringLiteral("70,20"));
}

// Each row gives a language code, the manuals present in Help, and the file ManualFile must name.
// Every row agrees with this rule: Manual_<code>.PDF when that file is present, otherwise
// Manual.PDF.
void TestSettings::manualFile_followsTheLanguageElseEnglish_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    const QStringList all{"Manual.PDF", "Manual_2052.PDF", "Manual_1028.PDF"};
    QTest::newRow("English") << 1033 << all << "Manual.PDF";
    QTest::newRow("Simplified Chinese") << 2052 << all << "Manual_2052.PDF";
    QTest::newRow("Traditional Chinese") << 1028 << all << "Manual_1028.PDF";
    QTest::newRow("Traditional Chinese missing")
        << 1028 << QStringList{"Manual.PDF", "Manual_2052.PDF"} << "Manual.PDF";
    QTest::newRow("other language") << 1041 << all << "Manual.PDF";
    // The English name is the answer even when nothing is there: F1 then says where it looked.
    QTest::newRow("no manual at all") << 2052 << QStringList{} << "Manual.PDF";
}

// Only the file names matter here: each manual holds the same four bytes, and the expected path
// always lies under Help/ in the object's folder.
void TestSettings::manualFile_followsTheLanguageElseEnglish()
{
    QFETCH(int, code);
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("SystemIni"));
    for (const QString &name : present)
        WriteAll(dir.path() + "/Help/" + name, "%PDF");
    TPubShareInfo info(dir.path());
    QCOMPARE(info.ManualFile(code), dir.path() + "/Help/" + expected);
}

// HelpDirFor takes the program file's path and the program folder. With no Help beside the program
// file, or no program path at all, the folder's own Help/ is the answer. Once Help exists beside
// the program file, that one wins.
void TestSettings::helpDirFor_prefersTheInstalledManuals()
{
    QTemporaryDir installed;
    QTemporaryDir user;
    const QString exe = installed.path() + "/KV615ABC";
    // No Help/ beside the program: the program folder's own.
    QCOMPARE(TPubShareInfo::HelpDirFor(exe, user.path()), user.path() + "/Help/");
    // An empty program path together with a folder that already ends in a slash must still give a
    // single slash before Help.
    QCOMPARE(TPubShareInfo::HelpDirFor(QString(), user.path() + "/"), user.path() + "/Help/");
    // An installed program with a per-user folder: the installed manuals, never a stale copy.
    QVERIFY(QDir(installed.path()).mkpath("Help"));
    QCOMPARE(TPubShareInfo::HelpDirFor(exe, user.path() + "/"), installed.path() + "/Help/");
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
