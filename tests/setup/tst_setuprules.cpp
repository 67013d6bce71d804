// Validation of the setup fields and of the offsets before they are written to the logger.
#include "uLangIniObj.h"
#include "uSetupRules.h"

#include <QTest>

// Q_DECLARE_METATYPE lets QTest::addColumn and QFETCH carry TSetupFields and TFieldRule as table
// columns; without it those templates do not compile for these types.
Q_DECLARE_METATYPE(TSetupFields)
Q_DECLARE_METATYPE(TFieldRule)

class TstSetupRules : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs each slot ending in _data first and then calls the slot of the same name once per
    // row it added, so each pair below is one table-driven test.
    void validateSetup_data();
    void validateSetup();
    void fieldRules_wholeDegreesInEveryLanguage();
    void fieldAccepts_data();
    void fieldAccepts();
    void validateTypedSetup_data();
    void validateTypedSetup();
    void validateOffsets_data();
    void validateOffsets();
};

// The message column holds the language-table key of the first refusal ValidateSetup is expected
// to report, and an empty string when the fields are accepted.
void TstSetupRules::validateSetup_data()
{
    QTest::addColumn<TSetupFields>("fields");
    QTest::addColumn<QString>("message");
    const TSetupFields ok{"60", "0", "80", "-40", "100", "0"};
    // The generic lambda copies the accepted set and applies one change, so each row differs from
    // an accepted setup only in the fields it names and a refusal points at that change.
    auto with = [&ok](auto change) {
        TSetupFields f = ok;
        change(f);
        return f;
    };
    QTest::newRow("limits at their ends are accepted") << ok << "";
    QTest::newRow("interval 86400") << with([](TSetupFields &f) { f.LogInterval = "86400"; }) << "";
    // 86400 passes and 86401 fails, so 86400 is the inclusive top of the interval range; the row
    // for 0 shows the range starts above 0.
    QTest::newRow("interval 86401") << with([](TSetupFields &f) { f.LogInterval = "86401"; }) << "logIntervalHint";
    QTest::newRow("interval 0") << with([](TSetupFields &f) { f.LogInterval = "0"; }) << "logIntervalHint";
    QTest::newRow("interval empty") << with([](TSetupFields &f) { f.LogInterval = ""; }) << "logIntervalHint";
    // "1a" is read as 0, so it fails for the same reason as an interval of 0.
    QTest::newRow("interval not a number counts 0")
        << with([](TSetupFields &f) { f.LogInterval = "1a"; }) << "logIntervalHint";
    QTest::newRow("interval too long for an integer")
        << with([](TSetupFields &f) { f.LogInterval = "99999999999999999999"; }) << "logIntervalHint";
    QTest::newRow("delay 604800") << with([](TSetupFields &f) { f.DelayTimer = "604800"; }) << "";
    QTest::newRow("delay 604801") << with([](TSetupFields &f) { f.DelayTimer = "604801"; }) << "delayHint";
    QTest::newRow("delay empty") << with([](TSetupFields &f) { f.DelayTimer = ""; }) << "delayHint";
    QTest::newRow("delay of blanks is empty") << with([](TSetupFields &f) { f.DelayTimer = "  "; }) << "delayHint";
    // A delay that is not a number counts as 0, which lies in the delay range, so it passes; an
    // empty or blank delay is refused as empty instead.
    QTest::newRow("delay not a number counts 0") << with([](TSetupFields &f) { f.DelayTimer = "x"; }) << "";
    // Twenty digits overflow an integer; the row expects a refusal, because a value read as 0
    // would pass the delay range.
    QTest::newRow("delay too long for an integer is refused, not read as 0")
        << with([](TSetupFields &f) { f.DelayTimer = "12345678901234567890"; }) << "delayHint";
    QTest::newRow("temperature high 81") << with([](TSetupFields &f) { f.CH1High = "81"; }) << "tempRang";
    QTest::newRow("temperature low -41") << with([](TSetupFields &f) { f.CH1Low = "-41"; }) << "tempRang";
    // High must be strictly above low: an equal pair is refused like a reversed pair.
    QTest::newRow("temperature high equal to low") << with([](TSetupFields &f) {
        f.CH1High = "20";
        f.CH1Low = "20";
    }) << "tempRang";
    QTest::newRow("temperature high below low") << with([](TSetupFields &f) {
        f.CH1High = "10";
        f.CH1Low = "20";
    }) << "tempRang";
    QTest::newRow("temperature low empty") << with([](TSetupFields &f) { f.CH1Low = ""; }) << "tempRang";
    QTest::newRow("humidity high 101") << with([](TSetupFields &f) { f.CH2High = "101"; }) << "humiRang";
    QTest::newRow("humidity low -1") << with([](TSetupFields &f) { f.CH2Low = "-1"; }) << "humiRang";
    QTest::newRow("humidity high equal to low") << with([](TSetupFields &f) {
        f.CH2High = "50";
        f.CH2Low = "50";
    }) << "humiRang";
    // Both humidity limits left empty are refused, even on a logger that only measures
    // temperature.
    QTest::newRow("humidity empty, as on a temperature-only logger") << with([](TSetupFields &f) {
        f.CH2High = "";
        f.CH2Low = "";
    }) << "humiRang";
    // A decimal limit is refused under its field's label key, so the text is neither stripped of
    // its point nor cut down to a whole number.
    QTest::newRow("temperature high 8.5 is not whole, not 85 and not 0")
        << with([](TSetupFields &f) { f.CH1High = "8.5"; }) << "lblCH1high";
    QTest::newRow("temperature low -0.5 is not whole")
        << with([](TSetupFields &f) { f.CH1Low = "-0.5"; }) << "lblCH1low";
    // "8.0" has a whole value but is still refused, because it is the text that is sent to the
    // logger, not the number.
    QTest::newRow("temperature high 8.0 is refused too: the logger takes the text")
        << with([](TSetupFields &f) { f.CH1High = "8.0"; }) << "lblCH1high";
    QTest::newRow("a trailing point is a decimal") << with([](TSetupFields &f) { f.CH1High = "8."; }) << "lblCH1high";
    QTest::newRow("a decimal comma is a decimal") << with([](TSetupFields &f) { f.CH1Low = "-1,5"; }) << "lblCH1low";
    QTest::newRow("humidity high 90.5 is not whole")
        << with([](TSetupFields &f) { f.CH2High = "90.5"; }) << "lblCH2High";
    QTest::newRow("humidity low .5 is not whole") << with([](TSetupFields &f) { f.CH2Low = ".5"; }) << "lblCH2low";
    // CH1High 99 is out of range, yet the decimal in CH1Low is reported, so within a group the
    // decimal check runs before the range check.
    QTest::newRow("a decimal limit is named before the range of its group") << with([](TSetupFields &f) {
        f.CH1High = "99";
        f.CH1Low = "1.5";
    }) << "lblCH1low";
    // CH1High 81 wins over a humidity decimal, so checks run group by group: all temperature steps
    // come before any humidity step.
    QTest::newRow("the temperature range is tested before a humidity decimal") << with([](TSetupFields &f) {
        f.CH1High = "81";
        f.CH2High = "9.5";
    }) << "tempRang";
    // A lone point is read as 0, which lies inside the temperature range, so the setup passes.
    QTest::newRow("a lone point is no number, counted 0 as before")
        << with([](TSetupFields &f) { f.CH1Low = "."; }) << "";
    QTest::newRow("interval is tested before delay") << with([](TSetupFields &f) {
        f.LogInterval = "";
        f.DelayTimer = "";
    }) << "logIntervalHint";
    QTest::newRow("temperature is tested before humidity") << with([](TSetupFields &f) {
        f.CH1High = "";
        f.CH2High = "";
    }) << "tempRang";
}

// Checks the key, that Ok matches an empty key, and then the text shown to the user in each of the
// three language codes.
void TstSetupRules::validateSetup()
{
    QFETCH(TSetupFields, fields);
    QFETCH(QString, message);
    const TSetupCheck check = ValidateSetup(fields);
    QCOMPARE(SetupCheckKey(check), message);
    QCOMPARE(check == TSetupCheck::Ok, message.isEmpty());
    // Each refusal shows its own text of the language table; a limit that is not whole is named
    // by its label, followed by the rule of its field in the user's language.
    TLangIniObj lang{QString()};
    // Each entry of this table maps a key to its own name, so the rendered text can be compared
    // directly with the expected key.
    lang.ReadFromIniText("[message]\nlogIntervalHint=logIntervalHint\ndelayHint=delayHint\n"
                         "tempRang=tempRang\nhumiRang=humiRang\n"
                         "[device]\nlblCH1high=lblCH1high\nlblCH1low=lblCH1low\nlblCH2High=lblCH2High\n"
                         "lblCH2low=lblCH2low\n");
    for (const int langCode : {2052, 1028, 1033}) {
        const QString text = SetupCheckText(check, lang, langCode);
        // Keys not starting with "lbl" render as the bare table text.
        if (!message.startsWith(QLatin1String("lbl"))) {
            QCOMPARE(text, message);
            continue;
        }
        // Label keys containing CH1 belong to temperature and all others to humidity; their text
        // must start with the label and end with that field's rule text in the same language.
        const TFieldRule rule = message.contains(QLatin1String("CH1")) ? TFieldRule::TempLimit : TFieldRule::HumiLimit;
        QVERIFY2(text.startsWith(message) && text.endsWith(FieldRuleText(rule, langCode)), qPrintable(text));
    }
}

// Two rules times three languages give six texts, and the test requires all six to be non-empty
// and different from one another.
void TstSetupRules::fieldRules_wholeDegreesInEveryLanguage()
{
    // The rule names whole degrees (or whole %RH) in each language, and differs between them.
    QStringList seen;
    for (const TFieldRule rule : {TFieldRule::TempLimit, TFieldRule::HumiLimit}) {
        for (const int langCode : {2052, 1028, 1033}) {
            const QString text = FieldRuleText(rule, langCode);
            QVERIFY(!text.isEmpty());
            QVERIFY2(!seen.contains(text), qPrintable(text));
            seen << text;
        }
    }
    // Only the text for code 1033 is checked for the phrase, ignoring case.
    QVERIFY(FieldRuleText(TFieldRule::TempLimit, 1033).contains(QLatin1String("whole degrees"), Qt::CaseInsensitive));
}

// What each field takes as typed: the dialog's key filter is this rule's pattern, and the command
// line checks its arguments with the same rule.
void TstSetupRules::fieldAccepts_data()
{
    // Each row gives a rule, a text as typed, and whether FieldAccepts takes it.
    QTest::addColumn<TFieldRule>("rule");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("name: letters and digits") << TFieldRule::Name << "Ret7" << true;
    // Ten characters pass and eleven fail, so a name is at most ten ASCII letters or digits.
    QTest::newRow("name: ten") << TFieldRule::Name << "ABCDE12345" << true;
    QTest::newRow("name: eleven") << TFieldRule::Name << "ABCDE123456" << false;
    QTest::newRow("name: a dash") << TFieldRule::Name << "Ret-7" << false;
    QTest::newRow("name: a blank") << TFieldRule::Name << "Ret 7" << false;
    QTest::newRow("name: not ASCII") << TFieldRule::Name << QStringLiteral("冷库") << false;
    // The limit is on the digit count, not on the value: leading zeros make 86400 fail at nine
    // digits.
    QTest::newRow("interval: eight digits") << TFieldRule::Interval << "00086400" << true;
    QTest::newRow("interval: nine digits") << TFieldRule::Interval << "000086400" << false;
    QTest::newRow("interval: a sign") << TFieldRule::Interval << "+60" << false;
    QTest::newRow("interval: a point") << TFieldRule::Interval << "1.5" << false;
    // WholeNumber has no length limit and no sign.
    QTest::newRow("delay: any number of digits") << TFieldRule::WholeNumber << "0000604800" << true;
    QTest::newRow("delay: a minus") << TFieldRule::WholeNumber << "-1" << false;
    // Empty text passes here; ValidateSetup is what refuses an empty field.
    QTest::newRow("empty is typed, refused later") << TFieldRule::WholeNumber << "" << true;
    QTest::newRow("temperature: minus") << TFieldRule::TempLimit << "-40" << true;
    // The temperature pattern lets a point through, and ValidateSetup then names the limit as not
    // whole.
    QTest::newRow("temperature: a point is kept") << TFieldRule::TempLimit << "8.5" << true;
    QTest::newRow("temperature: two minus signs") << TFieldRule::TempLimit << "--5" << false;
    QTest::newRow("temperature: minus after digits") << TFieldRule::TempLimit << "5-" << false;
    QTest::newRow("temperature: plus") << TFieldRule::TempLimit << "+5" << false;
    QTest::newRow("temperature: two points") << TFieldRule::TempLimit << "1.2.3" << false;
    // Humidity limits take a point but no minus.
    QTest::newRow("humidity: minus") << TFieldRule::HumiLimit << "-5" << false;
    QTest::newRow("humidity: a point is kept") << TFieldRule::HumiLimit << "90.5" << true;
    // Offset allows at most one decimal digit, while OffsetChars checks only which characters
    // appear, not their order or count, so "1-2" passes.
    QTest::newRow("setup offset: one decimal") << TFieldRule::Offset << "-2.5" << true;
    QTest::newRow("setup offset: two decimals") << TFieldRule::Offset << "1.25" << false;
    QTest::newRow("calibration offset: two decimals") << TFieldRule::OffsetChars << "1.25" << true;
    QTest::newRow("calibration offset: sign anywhere") << TFieldRule::OffsetChars << "1-2" << true;
    QTest::newRow("calibration offset: comma") << TFieldRule::OffsetChars << "1,2" << false;
    QTest::newRow("calibration offset: plus") << TFieldRule::OffsetChars << "+1" << false;
}

void TstSetupRules::fieldAccepts()
{
    QFETCH(TFieldRule, rule);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(FieldAccepts(rule, text), accepted);
}

// Fields from the command line, which no key filter stopped: a character the dialog would not
// have taken refuses its group's step, in the dialog's order, before the ranges read a number.
void TstSetupRules::validateTypedSetup_data()
{
    // Same columns and base set as validateSetup_data, but checked by ValidateTypedSetup, which
    // first applies each field's typing rule.
    QTest::addColumn<TSetupFields>("fields");
    QTest::addColumn<QString>("message");
    const TSetupFields ok{"60", "0", "80", "-40", "100", "0"};
    auto with = [&ok](auto change) {
        TSetupFields f = ok;
        change(f);
        return f;
    };
    QTest::newRow("accepted") << ok << "";
    // 60 lies in range, yet nine digits break the eight-digit interval pattern, so the typing step
    // refuses it under the interval key.
    QTest::newRow("interval 60 in nine digits")
        << with([](TSetupFields &f) { f.LogInterval = "000000060"; }) << "logIntervalHint";
    QTest::newRow("interval with a plus") << with([](TSetupFields &f) { f.LogInterval = "+60"; }) << "logIntervalHint";
    // The minus is not a WholeNumber character, so the delay is refused at its typing step.
    QTest::newRow("delay -1, in range as a number")
        << with([](TSetupFields &f) { f.DelayTimer = "-1"; }) << "delayHint";
    QTest::newRow("temperature high with a plus") << with([](TSetupFields &f) { f.CH1High = "+30"; }) << "tempRang";
    QTest::newRow("humidity low with a plus") << with([](TSetupFields &f) { f.CH2Low = "+5"; }) << "humiRang";
    // "8.5" passes the temperature pattern, so the refusal comes from the whole-number check, as
    // in ValidateSetup.
    QTest::newRow("temperature 8.5 is typed, then named as not whole")
        << with([](TSetupFields &f) { f.CH1High = "8.5"; }) << "lblCH1high";
    // The delay group precedes temperature, so its refusal is reported first.
    QTest::newRow("a refused delay comes before a decimal temperature") << with([](TSetupFields &f) {
        f.DelayTimer = "-1";
        f.CH1High = "8.5";
    }) << "delayHint";
    // The temperature decimal is reported before the humidity group's typing refusal.
    QTest::newRow("a decimal temperature comes before a refused humidity") << with([](TSetupFields &f) {
        f.CH1Low = "-0.5";
        f.CH2High = "+90";
    }) << "lblCH1low";
    QTest::newRow("a refused temperature comes before a decimal humidity") << with([](TSetupFields &f) {
        f.CH1High = "+30";
        f.CH2High = "90.5";
    }) << "tempRang";
    // "101" passes the humidity pattern, so the refusal comes from the range step under the same
    // key.
    QTest::newRow("a range refusal stays the range's")
        << with([](TSetupFields &f) { f.CH2High = "101"; }) << "humiRang";
}

void TstSetupRules::validateTypedSetup()
{
    QFETCH(TSetupFields, fields);
    QFETCH(QString, message);
    QCOMPARE(SetupCheckKey(ValidateTypedSetup(fields)), message);
}

void TstSetupRules::validateOffsets_data()
{
    // texts holds the three offsets in the order T, RH, HPa; sent holds the values expected after
    // acceptance.
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<double>>("sent");
    // -6 and 6 pass and 6.0001 fails, so the range is inclusive and the text is not rounded before
    // the comparison.
    QTest::newRow("ends of the range") << QStringList{"-6", "6.0", "0"} << true << QList<double>{-6, 6, 0};
    QTest::newRow("6.1 refused") << QStringList{"0", "6.1", "0"} << false << QList<double>{};
    QTest::newRow("-6.1 refused") << QStringList{"0", "0", "-6.1"} << false << QList<double>{};
    QTest::newRow("just above 6 refused") << QStringList{"6.0001", "0", "0"} << false << QList<double>{};
    // An empty offset is sent as 10.0 rather than refused.
    QTest::newRow("empty temperature goes out as 10.0")
        << QStringList{"", "1.5", "-2"} << true << QList<double>{10.0, 1.5, -2};
    QTest::newRow("all empty") << QStringList{"", "", ""} << true << QList<double>{10.0, 10.0, 10.0};
    QTest::newRow("blanks only count as empty") << QStringList{" ", "0", "0"} << true << QList<double>{10.0, 0, 0};
    // "-", "." and "1.2.3" each count as 0 instead of being refused.
    QTest::newRow("not a number counts 0") << QStringList{"-", ".", "1.2.3"} << true << QList<double>{0, 0, 0};
    // Values are passed on with all their decimals; only the setup Offset rule limits typing to
    // one decimal.
    QTest::newRow("value kept for the encoder")
        << QStringList{"1.25", "-1.25", "-0.3"} << true << QList<double>{1.25, -1.25, -0.3};
}

void TstSetupRules::validateOffsets()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, ok);
    QFETCH(QList<double>, sent);
    const TOffsetCheck r = ValidateOffsets(texts[0], texts[1], texts[2]);
    QCOMPARE(r.Ok, ok);
    // Refused rows carry an empty list, so the values are only compared when the offsets are
    // accepted.
    if (ok)
        QCOMPARE((QList<double>{r.T, r.RH, r.HPa}), sent);
}

// QTEST_GUILESS_MAIN builds a QCoreApplication without a GUI; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TstSetupRules)
#include "tst_setuprules.moc"
