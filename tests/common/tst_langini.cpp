// The language table: defaults of missing keys, the caption with the version, a missing file, raw
// values, and the three shipped language files.
#include "support/LatinWords.h"
#include "uIniFile.h"
#include "uLangIniObj.h"
#include "uPubShareInfo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// The text the rows of emptyMessageSection expect for some [message] keys that are absent from the
// file; shippedFile rejects any shipped value that holds it.
const QString NoHint = QStringLiteral("Hint message not exist");

// Four dot-separated numbers from the build macros; the tests expect the caption to carry them in
// parentheses after its text.
QString CompiledVersion()
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(KV615_VERSION_MAJOR)
        .arg(KV615_VERSION_MINOR)
        .arg(KV615_VERSION_PATCH)
        .arg(KV615_VERSION_TWEAK);
}

// Returns the path even when the open fails, so the object under test then finds no file.
QString WriteTemp(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString name = dir.filePath("lang.ini");
    QFile f(name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
    return name;
}

// Linear, case-sensitive search of the key table; a null result lets the caller fail through
// QVERIFY instead of dereferencing.
const TLangKey *FindKey(const QString &key)
{
    for (const TLangKey &k : TLangIniObj::Keys())
        if (key == QLatin1String(k.Key))
            return &k;
    return nullptr;
}

// The English texts mended in 1033.ini, by key: spelling, and what each control does.
const QMap<QString, QString> &CorrectedEnglish()
{
    // A QMap keeps its keys sorted, so the data rows of englishFile_correctedTexts come out in key
    // order.
    static const QMap<QString, QString> texts = {
        {"HelpHint", "For help, press F1"},
        {"actOpenHint", "Open a history file"},
        {"actSaveHint", "Save the data set as a history file"},
        {"actPrtView", "Print Preview"},
        {"actExPortHint", "Export the data to a file"},
        {"actExpBMPHint", "Save the chart as a BMP picture"},
        {"actConn", "Connect"},
        {"actDisConn", "Disconnect"},
        {"actSetupHint", "Set the logger's parameters"},
        {"actDownLoad", "Download"},
        {"actDownLoadHint", "Download the logger's records"},
        {"actDeletehint", "Delete the records stored in the logger"},
        {"actFileList", "File List"},
        {"actDataList", "Data List"},
        {"actOrigianl", "Original Image"},
        {"actPrintSetup", "Print Setup"},
        {"actRestoryFact", "Restore Factory"},
        {"mFile", "&File"},
        {"mExPort", "Export Data to File"},
        {"mExpBmp", "Save Chart as BMP"},
        {"mComm", "&Communication"},
        {"mView", "&View"},
        {"mAbout", "&About"},
        {"mOrigina", "Original Image"},
        {"mInterFace", "Interface Style"},
        {"mClass_tyle", "Classic Style"},
        {"mFlat_Style", "Flat Style"},
        {"mXp_Style", "XP Style"},
        {"mOffice_Style", "Office 2003 Style"},
        {"bthWrite", "Write Parameters"},
        {"btnTime", "Sync Clock"},
        {"btnDefault", "Restore Factory"},
        {"lblUserName", "Logger Name"},
        {"lblproductType", "Logger Type"},
        {"lblproductModel", "Logger Model"},
        {"lblLogCount", "Records"},
        {"lblStartModel", "Start Mode"},
        {"lblDelayTime", "Start Delay"},
        {"lblRecModel", "Loop Recording"},
        {"lblCH1offset", "Ch1 Offset"},
        {"lblCH1high", "Ch1 High"},
        {"lblCH2High", "Ch2 High"},
        {"lblCurDateStr", "Logger Clock"},
        {"lblStartDate", "Start Time"},
        {"lblEndDate", "End Time"},
        {"lblCurT", "Current Temperature"},
        {"lblCurH", "Current Humidity"},
        {"lblCurP", "Current Pressure"},
        {"SynChroTime", "Clock synchronized"},
        {"ChangePwsCmd", "Password changed"},
        {"offSetOk", "Offset written"},
        {"DeleteDataOk", "Records deleted"},
        {"CmdRestart", "Sending the command again..."},
        {"DownLoadDataOk", "Download complete"},
        {"Analysis", "Analyzing the data, please wait..."},
        {"DownLoadStartHint", "Preparing the download, please wait..."},
        {"DownLoadCount", "Downloading: %d bytes received"},
        {"ChartCap", "%s Analysis Report"},
        {"ChartSubTitleA", "Total records: %s, Begin: %s, End: %s"},
        {"ChartSubTitleE", "Pressure(hPa)"},
        {"logFileError", "Log file is damaged and cannot be loaded"},
        {"loadingFile", "Loading file..."},
        {"upChartdb", "Updating chart: %s records"},
        {"clearChartDB", "Clearing chart data..."},
        {"maxValue", "Maximum: %6.1f"},
        {"minValue", "Minimum: %6.1f"},
        {"avgValue", "Average: %6.1f"},
        {"mpacol", "hPa"},
    };
    return texts;
}

// "%s", "%d", "%6.1f" … in the order they stand.
QStringList Placeholders(const QString &text)
{
    // Optional flags, width and precision, then one conversion letter: "Maximum: %6.1f" yields
    // "%6.1f", while "%RH" matches nothing because R is not in the set.
    static const QRegularExpression pattern(QStringLiteral("%[-+ #0]*\\d*(?:\\.\\d+)?[sdfxXuc]"));
    QStringList found;
    for (const QRegularExpressionMatch &m : pattern.globalMatch(text))
        found << m.captured();
    return found;
}

// The Chinese texts of a language file: every value holding a Chinese character.
QStringList ChineseIniValues(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList values;
    // CJK Extension A and the unified ideographs.
    static const QRegularExpression chinese(QStringLiteral("[\\x{3400}-\\x{9FFF}]"));
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq > 0 skips lines without "=" and lines that begin with it; values are trimmed, so
        // blanks around them do not count.
        if (eq > 0 && !line.startsWith(QLatin1Char(';')) && line.contains(chinese))
            values << line.mid(eq + 1).trimmed();
    }
    return values;
}

// The string literals holding a Chinese character in the C++ files under a folder, each after its
// file and line and a tab; a file whose path holds a skipped part is left out.
QStringList ChineseCodeLiterals(const QString &folder, const QStringList &skipped)
{
    static const QRegularExpression chinese(QStringLiteral("[\\x{3400}-\\x{9FFF}]"));
    // A character literal such as '"' is blanked first, so its quote cannot open a false string
    // literal.
    static const QRegularExpression charLiteral(QStringLiteral("'(?:[^'\\\\\\n]|\\\\[^'\\n]{1,5})'"));
    // Captures the text between the quotes, with backslash escapes kept as two characters.
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (std::any_of(skipped.begin(), skipped.end(), [&](const QString &s) { return path.contains(s); }))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        int number = 0;
        for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            ++number;
            // Only lines that are wholly comments are skipped.
            if (line.trimmed().startsWith(QLatin1String("//")))
                continue;
            line.replace(charLiteral, QStringLiteral("' '"));
            for (const QRegularExpressionMatch &m : literal.globalMatch(line)) {
                // An escaped line break separates like a blank.
                const QString text = m.captured(1).replace(QLatin1String("\\n"), QLatin1String(" "));
                if (text.contains(chinese))
                    found << QStringLiteral("%1:%2\t%3").arg(QDir(folder).relativeFilePath(path)).arg(number).arg(text);
            }
        }
    }
    return found;
}

// One "key=value" line of a language file, under its section.
struct TIniLine
{
    QString Section;
    QString Key;
    int Number = 0;
};

// The key lines of a language file's text in the order they stand; comments left out.
QList<TIniLine> IniKeyLines(const QString &text)
{
    QList<TIniLine> lines;
    QString section;
    int number = 0;
    // Lines are counted from 1, and a key line before any section header gets an empty section.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        ++number;
        const QString l = line.trimmed();
        if (l.startsWith(QLatin1Char(';')) || l.startsWith(QLatin1Char('#')))
            continue;
        if (l.startsWith(QLatin1Char('[')))
            section = l.mid(1, l.size() - 2);
        else if (l.contains(QLatin1Char('=')))
            lines << TIniLine{section, l.left(l.indexOf(QLatin1Char('='))).trimmed(), number};
    }
    return lines;
}

QString ShippedLangFile(const QString &code)
{
    // KV615_SOURCE_DIR is a string literal that is joined to the path at compile time, so the
    // tests read the files in the source tree.
    return QStringLiteral(KV615_SOURCE_DIR "/resources/SystemIni/lang/%1.ini").arg(code);
}

QString ReadUtf8(const QString &fileName)
{
    QFile file(fileName);
    // An unreadable file gives an empty text, which the caller then reports as a file without
    // keys.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestLangIni : public QObject
{
    Q_OBJECT

private slots:
    void keyTable_isComplete();
    void captionOnlyFile_otherTextsAreEnglishDefaults();
    void emptyMessageSection_data();
    void emptyMessageSection();
    void noFile_everyTextEmpty();
    void codeWithoutFile_everyTextEmpty();
    void fileChosenByLanguageCode();
    void valuesKeptIntact_data();
    void valuesKeptIntact();
    void keyNamesIgnoreCase();
    void shippedFile_data();
    void shippedFile();
    void shippedFiles_holdTheSameKeys();
    void englishFile_correctedTexts_data();
    void englishFile_correctedTexts();
    void chineseTexts_useChinesePunctuation_data();
    void chineseTexts_useChinesePunctuation();
};

void TestLangIni::keyTable_isComplete()
{
    const std::vector<TLangKey> &keys = TLangIniObj::Keys();
    QVERIFY(!keys.empty());
    // Key names are read without regard to case: two of one name would read one line.
    QSet<QString> names;
    for (const TLangKey &k : keys) {
        QVERIFY2(k.Section && *k.Section, k.Key);
        QVERIFY(k.Key && *k.Key);
        const QString name = QString::fromLatin1(k.Key).toLower();
        QVERIFY2(!names.contains(name), k.Key);
        names.insert(name);
    }

    // Each key has a member of its own: tag every member with its key, then read the tags back.
    QTemporaryDir dir;
    // The file does not exist; only the members are used here.
    TLangIniObj lang(dir.filePath("none.ini"));
    for (const TLangKey &k : keys)
        lang.*k.Member = QString::fromLatin1(k.Key);
    for (const TLangKey &k : keys)
        QCOMPARE(lang.*k.Member, QString::fromLatin1(k.Key));
}

void TestLangIni::captionOnlyFile_otherTextsAreEnglishDefaults()
{
    QTemporaryDir dir;
    // A file holding only the caption: that one key is read, and every other member must fall back
    // to its table default.
    TLangIniObj lang(WriteTemp(dir, "[sys]\nSoftCaption=温湿度数据分析软件\n"));
    QCOMPARE(lang.VersionText, CompiledVersion());
    QCOMPARE(lang.SoftCaption, QString("温湿度数据分析软件(%1)").arg(CompiledVersion()));
    for (const TLangKey &k : TLangIniObj::Keys()) {
        if (QLatin1String(k.Key) == QLatin1String("SoftCaption"))
            continue;
        QCOMPARE(lang.*k.Member, QString::fromUtf8(k.Default));
    }
    // A few defaults spelled out, so a wrong table entry cannot hide behind itself.
    QCOMPARE(lang.HelpHint, "For Help ! Press Key F1");
    QCOMPARE(lang.ChartSubTitleA, "Total logs:%s, Begin:%s , End: %s");
    QCOMPARE(lang.ChartSubTitleB, "Temperature(℃)");
    QCOMPARE(lang.Fcol, "℉");
    QCOMPARE(lang.mFile, "File(&F)");
    // This default is empty, so an empty text here is no sign of a failed read.
    QCOMPARE(lang.KVCopyright, "");
}

void TestLangIni::emptyMessageSection_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("command result without text") << "CmdOk" << NoHint;
    QTest::newRow("failure without text") << "CmdFail" << NoHint;
    QTest::newRow("start error without text") << "StartError" << NoHint;
    QTest::newRow("clock message has its own default") << "SynChroTime"
                                                       << "Synchronization DateTime is Success";
    QTest::newRow("count keeps its placeholder") << "DownLoadCount"
                                                 << "Current Download data,receive %d byte";
    QTest::newRow("range hints default to empty") << "tempRang"
                                                  << "";
    QTest::newRow("other sections still read") << "actOpen"
                                               << "Öffnen";
}

void TestLangIni::emptyMessageSection()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // [message] is present but empty, so its keys take their table defaults, NoHint for some of
    // them; the [gridCap] after it shows that reading goes on past the empty section.
    TLangIniObj lang(WriteTemp(dir, "[act]\nactOpen=Öffnen\n[message]\n[gridCap]\nDatecol=Datum\n"));
    const TLangKey *k = FindKey(key);
    QVERIFY(k);
    QCOMPARE(lang.*k->Member, expected);
}

void TestLangIni::noFile_everyTextEmpty()
{
    QTemporaryDir dir;
    // A missing file differs from a missing key: every text stays empty, the version text too, and
    // no default is applied.
    TLangIniObj lang(dir.filePath("missing.ini"));
    QVERIFY(lang.VersionText.isEmpty());
    for (const TLangKey &k : TLangIniObj::Keys())
        QVERIFY2((lang.*k.Member).isEmpty(), k.Key);
}

void TestLangIni::codeWithoutFile_everyTextEmpty()
{
    QTemporaryDir dir;
    // sys.ini selects 1041 while only 1033 exists, which shows the object keeps the chosen path
    // and leaves the texts empty.
    QVERIFY(QDir(dir.path()).mkpath("SystemIni/lang"));
    QFile sys(dir.filePath("SystemIni/sys.ini"));
    QVERIFY(sys.open(QIODevice::WriteOnly));
    sys.write("[sys]\nLangCode=1041\n");
    sys.close();
    QFile english(dir.filePath("SystemIni/lang/1033.ini"));
    QVERIFY(english.open(QIODevice::WriteOnly));
    english.write("[sys]\nSoftCaption=English\n");
    english.close();

    TPubShareInfo info(dir.path());
    TLangIniObj lang(info);
    QCOMPARE(lang.FFileName, dir.path() + "/SystemIni/lang/1041.ini");
    QCOMPARE(lang.SoftCaption, ""); // no fallback to another language's file
    QCOMPARE(lang.CmdOk, "");
}

void TestLangIni::fileChosenByLanguageCode()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("SystemIni/lang"));
    QFile sys(dir.filePath("SystemIni/sys.ini"));
    QVERIFY(sys.open(QIODevice::WriteOnly));
    sys.write("[sys]\nLangCode=1028\n");
    sys.close();
    // The 1028 file holds one key only; SoftCaption then takes its table default, with the version
    // appended.
    QFile file(dir.filePath("SystemIni/lang/1028.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[message]\nCmdOk=指令執行成功。\n");
    file.close();

    TPubShareInfo info(dir.path());
    TLangIniObj lang(info);
    QCOMPARE(lang.FFileName, dir.path() + "/SystemIni/lang/1028.ini");
    QCOMPARE(lang.CmdOk, "指令執行成功。");
    QCOMPARE(lang.SoftCaption, QString("R7052 Analyzer Soft(%1)").arg(CompiledVersion()));
}

void TestLangIni::valuesKeptIntact_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("comma and placeholder")
        << QByteArray("DownLoadCount=Receiving,%d bytes so far, please wait") << "DownLoadCount"
        << "Receiving,%d bytes so far, please wait";
    QTest::newRow("several placeholders with commas")
        << QByteArray("ChartSubTitleA=记录总数：%s，开始：%s，结束：%s") << "ChartSubTitleA"
        << "记录总数：%s，开始：%s，结束：%s";
    QTest::newRow("width and precision") << QByteArray("maxValue=最大值: %6.1f") << "maxValue"
                                         << "最大值: %6.1f";
    QTest::newRow("equals sign and semicolon inside") << QByteArray("CmdFail=a=b; c") << "CmdFail"
                                                      << "a=b; c";
    QTest::newRow("quotes and backslash") << QByteArray("CmdOk=\"done\" \\ ok") << "CmdOk"
                                          << "\"done\" \\ ok";
    QTest::newRow("blanks around the text are dropped") << QByteArray("CmdOk =   done   ") << "CmdOk"
                                                        << "done";
    QTest::newRow("empty value is an empty text, not the default") << QByteArray("CmdOk=") << "CmdOk"
                                                                   << "";
}

void TestLangIni::valuesKeptIntact()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // The empty [sys] comes first, and each row's line is read under [message].
    TLangIniObj lang(WriteTemp(dir, "[sys]\n[message]\n" + line + "\n"));
    const TLangKey *k = FindKey(key);
    QVERIFY(k);
    QCOMPARE(lang.*k->Member, expected);
}

void TestLangIni::keyNamesIgnoreCase()
{
    QTemporaryDir dir;
    // Section and key names in upper, lower and mixed case all resolve to the table's members.
    TLangIniObj lang(WriteTemp(dir, "[MESSAGE]\ncmdok=Fertig\n[Sys]\nSOFTCAPTION=Analyse\n[GRIDCAP]\ndatecol=Datum\n"));
    QCOMPARE(lang.CmdOk, "Fertig");
    QCOMPARE(lang.SoftCaption, QString("Analyse(%1)").arg(CompiledVersion()));
    QCOMPARE(lang.Datecol, "Datum");
}

void TestLangIni::shippedFile_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("Simplified Chinese") << "2052";
    QTest::newRow("Traditional Chinese") << "1028";
    QTest::newRow("English") << "1033";
}

void TestLangIni::shippedFile()
{
    QFETCH(QString, code);
    const QString fileName = ShippedLangFile(code);
    QFile file(fileName);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(fileName));
    const QByteArray raw = file.readAll();
    // The three bytes are the UTF-8 byte-order mark.
    QVERIFY2(!raw.startsWith("\xEF\xBB\xBF"), "no byte-order mark");
    QStringDecoder utf8(QStringConverter::Utf8);
    // The decoder records an error on any malformed sequence, and hasError is checked right after
    // the whole file is decoded.
    const QString text = utf8(raw);
    QVERIFY2(!utf8.hasError(), "valid UTF-8");

    // Every key stands in the file itself under its section, and the file holds no other key.
    TIniFile ini;
    ini.LoadFromText(raw);
    QSet<QString> known;
    for (const TLangKey &k : TLangIniObj::Keys()) {
        known.insert(QString::fromLatin1(k.Section) + "/" + QString::fromLatin1(k.Key));
        const std::optional<QString> value = ini.ReadValue(k.Section, k.Key);
        QVERIFY2(value.has_value(), qPrintable(QString("%1: missing [%2] %3").arg(code, k.Section, k.Key)));
        const QString english = QString::fromUtf8(k.Default);
        const QString where = QString("%1: %2=%3").arg(code, k.Key, *value);
        QVERIFY2(!value->isEmpty(), qPrintable(where));
        QVERIFY2(!value->contains(NoHint), qPrintable(where));
        // Placeholders must match the English default in form and order: ChartSubTitleA needs its
        // three "%s", and a swapped or dropped one would misplace the arguments.
        QCOMPARE(Placeholders(*value), Placeholders(english));
        // The menu keeps its accelerator letter; the units stay.
        for (const char *mark : {"&F", "&C", "&V", "&A", "℃", "℉"})
            if (english.contains(QString::fromUtf8(mark)))
                QVERIFY2(value->contains(QString::fromUtf8(mark)), qPrintable(where + " lost " + mark));
        // The English file is the table's defaults wherever the table has a real text, except for
        // the texts mended there (checked one by one in englishFile_correctedTexts).
        if (code == "1033" && !english.isEmpty() && english != NoHint && !CorrectedEnglish().contains(k.Key))
            QCOMPARE(*value, english);
        // No English sentence left in a Chinese file: names, units and codes aside.
        if (code != "1033")
            QVERIFY2(LatinWords(*value).isEmpty(),
                     qPrintable(where + " holds " + LatinWords(*value).join(QLatin1Char(' '))));
    }
    // No key the program does not read, and none twice in its section (one of the two would be
    // lost without a word).
    QMap<QString, int> seen; // lower-case section/key, its line
    for (const TIniLine &line : IniKeyLines(text)) {
        const QString key = line.Section + "/" + line.Key;
        // Unknown keys are matched in the table's exact case, while duplicates are matched
        // case-folded.
        QVERIFY2(known.contains(key), qPrintable(code + ": unknown key " + key));
        const QString folded = key.toLower();
        QVERIFY2(
            !seen.contains(folded),
            qPrintable(QString("%1: %2 on lines %3 and %4").arg(code, key).arg(seen.value(folded)).arg(line.Number)));
        seen.insert(folded, line.Number);
    }
    // Guards against a file whose key lines were all missed, which would pass the loop above with
    // nothing checked.
    QVERIFY(!seen.isEmpty());

    // The range texts name the limits the setup dialog enforces.
    const QList<QPair<const char *, QStringList>> ranges = {
        {"logIntervalHint", {"1", "86400"}}, {"delayHint", {"0", "604800"}},        {"tempRang", {"-40", "80", "℃"}},
        {"humiRang", {"0", "100", "%RH"}},   {"offSetValueError", {"-6.0", "6.0"}}, {"offSetHint", {"-6.0", "6.0"}},
        {"DeviceNameHint", {"10"}},
    };
    for (const auto &[key, numbers] : ranges) {
        const QString value = ini.ReadString("message", key, QString());
        for (const QString &n : numbers)
            QVERIFY2(value.contains(n), qPrintable(QString("%1: %2=%3 lacks %4").arg(code, key, value, n)));
    }
    // The caption has to name the product in every language.
    QVERIFY(ini.ReadString("sys", "SoftCaption", QString()).contains("R7052"));
}

// A key added to one language file is added to the other two.
void TestLangIni::shippedFiles_holdTheSameKeys()
{
    const QStringList codes = {QStringLiteral("2052"), QStringLiteral("1028"), QStringLiteral("1033")};
    QMap<QString, QSet<QString>> keys; // by code: section/key in lower case
    for (const QString &code : codes) {
        for (const TIniLine &line : IniKeyLines(ReadUtf8(ShippedLangFile(code))))
            keys[code].insert((line.Section + "/" + line.Key).toLower()); // read without regard to case
        QVERIFY2(!keys[code].isEmpty(), qPrintable(ShippedLangFile(code)));
    }
    QStringList missing;
    for (const QString &code : codes) {
        for (const QString &other : codes) {
            // Set difference in both directions, and code against itself gives nothing; each gap
            // is listed sorted, as in "1028 lacks message/cmdok of 2052".
            QStringList lacking = (keys[code] - keys[other]).values();
            lacking.sort();
            for (const QString &key : std::as_const(lacking))
                missing << QString("%1 lacks %2 of %3").arg(other, key, code);
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
}

void TestLangIni::englishFile_correctedTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    // Each row is named after its key, so a failure points at the text.
    for (auto it = CorrectedEnglish().cbegin(); it != CorrectedEnglish().cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key() << it.value();
}

void TestLangIni::englishFile_correctedTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    // Reads the shipped English file directly, without going through sys.ini.
    const TLangIniObj lang(QStringLiteral(KV615_SOURCE_DIR "/resources/SystemIni/lang/1033.ini"));
    const TLangKey *k = FindKey(key);
    QVERIFY2(k, qPrintable(key));
    QCOMPARE(lang.*(k->Member), text);
    // Mended, not restated: the built-in default is the text a missing key falls back on.
    if (key != "ChartSubTitleE" && key != "mpacol")
        QVERIFY(QString::fromUtf8(k->Default) != text);
}

void TestLangIni::chineseTexts_useChinesePunctuation_data()
{
    QTest::addColumn<QStringList>("texts");
    const QString root = QStringLiteral(KV615_SOURCE_DIR);
    QTest::newRow("2052.ini") << ChineseIniValues(root + QStringLiteral("/resources/SystemIni/lang/2052.ini"));
    QTest::newRow("1028.ini") << ChineseIniValues(root + QStringLiteral("/resources/SystemIni/lang/1028.ini"));
    // The fast calibration window keeps its designed Simplified Chinese texts as they are; its
    // table of texts holds them beside the other languages.
    QTest::newRow("program code") << ChineseCodeLiterals(
        root + QStringLiteral("/src"),
        {QStringLiteral("/calibration/ui/"), QStringLiteral("/calibration/uCalibTexts.cpp")});
    QTest::newRow("tools code") << ChineseCodeLiterals(root + QStringLiteral("/tools"), {});
}

// A comma, colon, question or exclamation mark or full stop beside a Chinese character is the
// full-width one. Left alone: the ellipsis "...", numbers ("1.5", "12:00"), file names and
// placeholders, none of which touch a Chinese character, and a separator named by its own
// sign ("逗号 ,").
void TestLangIni::chineseTexts_useChinesePunctuation()
{
    QFETCH(QStringList, texts);
    // More than ten texts per row, so a wrong path or an empty scan cannot pass with nothing
    // checked.
    QVERIFY(texts.size() > 10);
    // ASCII punctuation next to, or one blank away from, a CJK ideograph, a CJK symbol or a
    // full-width form: "总数:%s" matches, "总数：%s" does not.
    static const QRegularExpression ascii(
        QStringLiteral("[\\x{3000}-\\x{303F}\\x{3400}-\\x{9FFF}\\x{FF00}-\\x{FFEF}] ?[,:?.!]|"
                       "[,:?.!] ?[\\x{3000}-\\x{303F}\\x{3400}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    // A blank and then a comma, dot or semicolon at the very end, the sign a separator option
    // names.
    static const QRegularExpression namedSign(QStringLiteral(" [,.;]$"));
    QStringList wrong;
    for (const QString &entry : std::as_const(texts)) {
        // Code entries carry file and line before a tab, and ini values have none, so the whole
        // value is kept.
        QString text = entry.section(QLatin1Char('\t'), -1);
        // Removing "..." first lets "请稍候..." pass while "完成." is still caught.
        text.remove(QStringLiteral("..."));
        text.remove(namedSign);
        if (text.contains(ascii))
            wrong << entry;
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

// Creates a QCoreApplication only; none of these tests needs widgets.
QTEST_GUILESS_MAIN(TestLangIni)
#include "tst_langini.moc"
