// The device setup dialog and the access-code prompt on a main window whose link talks to a fake
// port: filling from an information answer, the settings and offset rules (nothing is written when
// a rule is broken), the service-mode access code, input rules, focus hints, captions and the
// modal actSetup.
#include "app/helper_appfolder.h"
#include "mydialogs.h"
#include "support/FakePort.h"
#include "support/SettingsLanguage.h"
#include "support/TestFrame.h"
#include "uDeviceSetup.h"
#include "uKV615Types.h"
#include "uLangIniObj.h"
#include "uLinkRules.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uSetupRules.h"
#include "uSysFunc.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

QByteArray Le16(int v)
{
    // Low byte first: 16000 (0x3E80) becomes the bytes 80 3E, the order the fields in InfoAnswer
    // use.
    QByteArray b;
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
    return b;
}

QByteArray NameBytes(const QByteArray &name)
{
    // A name longer than ten bytes is cut to ten; a shorter one is padded with zero bytes, so
    // "ROOM1" fills five bytes and five NULs, and the field is always ten bytes wide.
    QByteArray b = name.left(10);
    b.append(QByteArray(10 - b.size(), '\0'));
    return b;
}

// The payload is built field by field in the order the information answer carries them and is
// framed with command 0x11; the dialog test below expects these bytes to show up as interval 60,
// flash time 10, loop recording on, start mode index 1 and limits 60, -20, 80 and 20.
QByteArray InfoAnswer(int kind, int count = 3, int capacity = 16000, const QByteArray &name = "ROOM1")
{
    QByteArray p = NameBytes(name);
    p.append(char(0));    // unused
    p.append(char(kind)); // DevType
    p.append(QByteArray::fromHex("0615A001"));
    p.append(QByteArray::fromHex("3C0000")); // 60 s
    p.append(Le16(count));
    p.append(Le16(capacity));
    p.append(char(10)); // flash time
    p.append(char(1));  // loop recording
    p.append(char(1));  // start mode: delay
    p.append(QByteArray::fromHex("00000000"));
    p.append(char(60));
    // char(-20) is stored as its two's-complement byte, so the dialog must read the low limit as a
    // signed value to show -20.
    p.append(char(-20));
    p.append(char(80));
    p.append(char(20));
    p.append(QByteArray::fromHex("1A030F0E0509"));
    return TestFrame(0x11, p);
}

// The command codes of the request frames written, in order.
QList<int> Commands(const QByteArray &written)
{
    // Scans the written bytes for the AB CD header; byte 2 of a frame is its length and byte 3 its
    // command. A frame AB CD 02 10 xx gives command 0x10, and the next search starts 3 + 2 = 5
    // bytes later.
    QList<int> cmds;
    int i = 0;
    // At least four bytes are needed to read a command, so a trailing partial header yields
    // nothing.
    while (i + 3 < written.size()) {
        // Bytes outside a frame are skipped one at a time until the next header.
        if (uint8_t(written[i]) != 0xAB || uint8_t(written[i + 1]) != 0xCD) {
            ++i;
            continue;
        }
        cmds << uint8_t(written[i + 3]);
        i += 3 + uint8_t(written[i + 2]);
    }
    return cmds;
}

// A main window connected to a fake logger, with the setup dialog open (not modal).
struct Rig
{
    // Members are built in this order and destroyed in reverse, so the fake port outlives the main
    // window whose link points at it.
    TestAppFolder folder;
    FakePort port;
    std::unique_ptr<TMainFrm> frm;
    QPointer<TDeviceSetupFrm> dlg;

    // The folder is created for the given language code, so the window's texts and captions follow
    // that language.
    explicit Rig(int langCode = 1033) : folder(langCode)
    {
        frm = std::make_unique<TMainFrm>(QStringLiteral("KV615ABC"), folder.path());
        // The link talks to the fake port, and the presence test always finds the port, so
        // OpenPort and the setup action do not depend on real hardware.
        frm->Link->SetTestPort(&port);
        frm->Link->PresenceTest = [](const QString &) { return true; };
        frm->Link->PortName = QStringLiteral("/dev/ttyFAKE0");
    }

    // The dialog is deleted first, while the main window that parents it still exists; the
    // QPointer is null if the dialog is already gone.
    ~Rig() { delete dlg; }

    // The logger sends these bytes, then nothing: tmr1 fires unless the answer was complete and
    // handled at its last byte (the timer then waits for the next request's answer).
    void answer(const QByteArray &bytes)
    {
        // AnswersJudged counts handled answers; if it did not move, the bytes were incomplete or
        // unanswered and the reply timeout is fired by hand instead of waiting for it.
        const quint64 before = frm->Link->AnswersJudged();
        frm->Link->ComPort1RxChar(bytes);
        if (frm->Link->AnswersJudged() == before && frm->Link->tmr1.isActive())
            frm->Link->tmr1Timer();
    }

    bool connect(int kind)
    {
        // Connecting takes two answers in order: the 0x51 answer with the name, then the
        // information answer of the chosen kind.
        if (!frm->Link->OpenPort())
            return false;
        answer(TestFrame(0x51, NameBytes("ROOM1")));
        answer(InfoAnswer(kind));
        // The log is cleared so later checks of sent() see only what was written after the
        // connection.
        port.clearLog();
        return frm->Link->DevConnected();
    }

    // Opens the dialog as actSetup does, without its modal loop; FormShow reads the information.
    void open(int kind, bool service = false)
    {
        // The fields follow the kind the logger said.
        QCOMPARE(frm->Link->LoggerKind(), kind);
        // The dialog is parented to the main window and is not run modally, so each test drives it
        // step by step.
        dlg = new TDeviceSetupFrm(frm->Link, SettingsLanguage(), service, frm.get());
        // Any reply the link still waits for is dropped so the read that FormShow starts on show()
        // is sent at once.
        frm->Link->ClearReplyWait();
        dlg->show();
    }

    // The commands of every frame written since the last clearLog, in order.
    QList<int> sent() const { return Commands(port.written); }
};

} // namespace

// Every test builds its own Rig with a fresh window and fake port; message, password and
// save-question presenters are replaced so no real message box blocks the run.
class TestSetupDialog : public QObject
{
    Q_OBJECT

    QStringList FMessages;

    // Setting the text directly bypasses the per-key input rules, so rule-breaking values can
    // reach the write checks.
    static void Type(QLineEdit *e, const QString &text) { e->setText(text); }

    // Arms a 5 ms poll before a call that blocks in its own modal event loop; the poll runs inside
    // that loop and acts once a visible modal widget of type T is active.
    template <typename T> void WhenModal(const std::function<void(T *)> &act)
    {
        auto *poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [poll, act] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // The timer is stopped and scheduled for deletion before act runs, so act runs exactly
            // once even if it spins the event loop.
            poll->stop();
            poll->deleteLater();
            act(dialog);
        });
        poll->start();
    }

private slots:
    void init()
    {
        // Messages are collected instead of shown; returning 1 answers every message box,
        // including the confirmation asked at the start of the factory reset.
        FMessages.clear();
        SetMessagePresenter([this](const QString &text, bool) {
            FMessages << text;
            return 1;
        });
    }

    void cleanup()
    {
        // Empty presenters restore the default behaviour so one test's lambdas, which capture its
        // locals, are never called by the next.
        SetMessagePresenter({});
        SetPasswordPresenter({});
        SetSaveQuestionPresenter({});
    }

    void informationAnswer_fillsTheDialog_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("countText");
        QTest::addColumn<QString>("productType");
        QTest::newRow("kind 0 full logger shows 100%")
            << 0 << 16000 << QStringLiteral("16000/16000  100%") << QStringLiteral(" Temperature Datalogger");
        // 1200 of 16000 is 7.5 %, shown as 7 %, so the percentage is rounded down.
        QTest::newRow("kind 1 percentage is rounded down")
            << 1 << 1200 << QStringLiteral("1200/16000  7%") << QStringLiteral(" Hygro-Thermometer Datalogger");
        // With a count of 0 no percentage follows the count.
        QTest::newRow("kind 2 empty logger shows no percentage")
            << 2 << 0 << QStringLiteral("0/16000") << QStringLiteral(" Humidity/Temperature/Pressure Datalogger");
    }
    void informationAnswer_fillsTheDialog()
    {
        QFETCH(int, kind);
        QFETCH(int, count);
        QFETCH(QString, countText);
        QFETCH(QString, productType);
        Rig r;
        QVERIFY(r.connect(kind));
        // After open(), the first thing written is the information read, and the dialog is filled
        // only from the answer to it.
        r.open(kind);
        // Opening the dialog reads the information at once.
        QCOMPARE(r.sent(), QList<int>{0x11});
        // This answer carries a different name, so the fields are checked against the answer read
        // by the dialog and not the one from connecting.
        r.answer(InfoAnswer(kind, count, 16000, "LAB7"));
        QCOMPARE(r.dlg->edtUserName->text(), QStringLiteral("LAB7"));
        QCOMPARE(r.dlg->edtProductModel->text(), QStringLiteral("R7052"));
        QCOMPARE(r.dlg->edtProductType->toPlainText(), productType);
        QCOMPARE(r.dlg->edtLogCount->text(), countText);
        QCOMPARE(r.dlg->edtLogInterval->text(), QStringLiteral("60"));
        QCOMPARE(r.dlg->processFlashTime->value(), 10);
        // Index 1 of the start mode list matches the start-mode byte 1 in InfoAnswer.
        QCOMPARE(r.dlg->cbbStartModel->currentIndex(), 1);
        QVERIFY(r.dlg->chk_RecModel->isChecked());
        QCOMPARE(r.dlg->edtCH1High->text(), QStringLiteral("60"));
        QCOMPARE(r.dlg->edtCH1Low->text(), QStringLiteral("-20"));
        QCOMPARE(r.dlg->edtCH2High->text(), QStringLiteral("80"));
        QCOMPARE(r.dlg->edtCH2Low->text(), QStringLiteral("20"));
        QVERIFY(!r.dlg->edtCurDateTime->text().isEmpty());
        // Fields follow the kind of logger the dialog was opened for.
        const bool humidity = kind != 0;
        const bool pressure = kind == 2;
        QCOMPARE(r.dlg->edtCH2High->isEnabled(), humidity);
        QCOMPARE(r.dlg->edtCH2Low->isEnabled(), humidity);
        QCOMPARE(r.dlg->edtHOffset->isEnabled(), humidity);
        QCOMPARE(r.dlg->_edtHOffset->isEnabled(), humidity);
        QCOMPARE(r.dlg->edtPOffset->isEnabled(), pressure);
        QCOMPARE(r.dlg->_edtPOffset->isEnabled(), pressure);
        QVERIFY(r.dlg->edtCH1High->isEnabled());
        QVERIFY(r.dlg->edtTOffset->isEnabled());
        // Standard edition: no manufacturer group, no manufacturer reset.
        QVERIFY(r.dlg->_grpCH2OffSet->isHidden());
        QVERIFY(r.dlg->btnFactoryReSet->isHidden());
        QVERIFY(FMessages.isEmpty());
    }

    void writeSettings_checksBeforeSending_data()
    {
        QTest::addColumn<int>("kind");
        // Six values in the order of the edits below; an empty message key means the settings
        // frame must be sent without any message.
        QTest::addColumn<QStringList>("fields"); // interval, delay, t high, t low, h high, h low
        QTest::addColumn<QString>("messageKey"); // empty: the write is sent
        const auto row = [](const char *name, int kind, const QStringList &f, const char *key) {
            QTest::newRow(name) << kind << f << QString::fromLatin1(key);
        };
        // The bounds that pass: interval 1 to 86400, delay 0 to 604800, temperature -40 to 80 and
        // humidity 0 to 100, each pair with high above low.
        row("all limits at their bounds are sent", 2, {"86400", "604800", "80", "-40", "100", "0"}, "");
        row("delay 0 is sent", 2, {"1", "0", "30", "10", "90", "10"}, "");
        row("interval 86401 refused", 2, {"86401", "0", "30", "10", "90", "10"}, "logIntervalHint");
        row("interval 0 refused", 2, {"0", "0", "30", "10", "90", "10"}, "logIntervalHint");
        row("empty interval refused", 2, {"", "0", "30", "10", "90", "10"}, "logIntervalHint");
        row("delay 604801 refused", 2, {"60", "604801", "30", "10", "90", "10"}, "delayHint");
        row("empty delay refused", 2, {"60", "", "30", "10", "90", "10"}, "delayHint");
        row("temperature 81 refused", 2, {"60", "0", "81", "10", "90", "10"}, "tempRang");
        row("temperature -41 refused", 2, {"60", "0", "30", "-41", "90", "10"}, "tempRang");
        row("temperature high equal low refused", 2, {"60", "0", "20", "20", "90", "10"}, "tempRang");
        row("humidity 101 refused", 2, {"60", "0", "30", "10", "101", "10"}, "humiRang");
        // The humidity pair is checked even on a kind-0 logger whose humidity fields are disabled.
        row("humidity high equal low refused on a temperature logger", 0, {"60", "0", "30", "10", "50", "50"},
            "humiRang");
        // A limit with a fractional part is refused with a message naming the field, instead of
        // being written as 85 or 0.
        row("temperature high 8.5 refused by name, not written as 85 or 0", 2, {"60", "0", "8.5", "-10", "90", "10"},
            "lblCH1high");
        row("temperature low -0.5 refused by name", 2, {"60", "0", "30", "-0.5", "90", "10"}, "lblCH1low");
        row("humidity high 90.5 refused by name", 2, {"60", "0", "30", "10", "90.5", "10"}, "lblCH2High");
        row("humidity low 10.5 refused by name", 2, {"60", "0", "30", "10", "90", "10.5"}, "lblCH2low");
    }
    void writeSettings_checksBeforeSending()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, fields);
        QFETCH(QString, messageKey);
        Rig r;
        QVERIFY(r.connect(kind));
        r.open(kind);
        // A fresh information answer fills every field before the typed values replace them.
        r.answer(InfoAnswer(kind));
        r.port.clearLog();
        QLineEdit *edits[] = {r.dlg->edtLogInterval, r.dlg->edtDelayTimer, r.dlg->edtCH1High,
                              r.dlg->edtCH1Low,      r.dlg->edtCH2High,    r.dlg->edtCH2Low};
        for (int i = 0; i < 6; ++i)
            Type(edits[i], fields[i]);
        Type(r.dlg->edtUserName, QStringLiteral("Lab2"));
        // Only the first broken rule is reported, so each refusing row expects exactly one
        // message, and nothing at all is written.
        r.dlg->btnWriteInfo->click();
        if (messageKey.isEmpty()) {
            QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join('\n')));
            QCOMPARE(r.sent(), QList<int>{0x10});
        } else {
            // The expected texts come from the loaded language object and from SetupCheckText for
            // the not-whole limits, so the test follows the language files.
            const TLangIniObj &l = *LangIniObj;
            const QHash<QString, QString> texts{{"logIntervalHint", l.logIntervalHint},
                                                {"delayHint", l.delayHint},
                                                {"tempRang", l.tempRang},
                                                {"humiRang", l.humiRang},
                                                {"lblCH1high", SetupCheckText(TSetupCheck::CH1HighNotWhole, l, 1033)},
                                                {"lblCH1low", SetupCheckText(TSetupCheck::CH1LowNotWhole, l, 1033)},
                                                {"lblCH2High", SetupCheckText(TSetupCheck::CH2HighNotWhole, l, 1033)},
                                                {"lblCH2low", SetupCheckText(TSetupCheck::CH2LowNotWhole, l, 1033)}};
            QVERIFY(!texts.value(messageKey).isEmpty());
            QCOMPARE(FMessages, QStringList{texts.value(messageKey)});
            QVERIFY(r.port.written.isEmpty());
            // The fields keep what was typed.
            for (int i = 0; i < 6; ++i)
                QCOMPARE(edits[i]->text(), fields[i]);
        }
    }

    void writeSettings_captionFollowsTheNameWritten_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<int>("ackStatus");
        QTest::addColumn<QString>("caption");
        QTest::newRow("1033 acknowledged: the new name") << 1033 << 0 << "Device Setup: Lab2";
        QTest::newRow("2052 acknowledged: the new name") << 2052 << 0 << "设备设置：Lab2";
        QTest::newRow("1028 acknowledged: the new name") << 1028 << 0 << "裝置設定：Lab2";
        // With ack status 1 the write is refused and the caption keeps the name the logger still
        // holds.
        QTest::newRow("refused: the name the logger keeps") << 2052 << 1 << "设备设置：ROOM1";
    }
    void writeSettings_captionFollowsTheNameWritten()
    {
        QFETCH(int, lang);
        QFETCH(int, ackStatus);
        QFETCH(QString, caption);
        Rig r(lang);
        QVERIFY(r.connect(1));
        r.open(1);
        r.answer(InfoAnswer(1));
        // As the main window opens it: the caption names the logger it read.
        r.dlg->setWindowTitle(TDeviceSetupFrm::DialogCaption(lang) + r.frm->Link->ComCmd.Info.UserName);
        r.port.clearLog();
        Type(r.dlg->edtUserName, QStringLiteral("Lab2"));
        r.dlg->btnWriteInfo->click();
        QCOMPARE(r.sent(), QList<int>{0x10});
        // The caption changes only once the 0x10 acknowledgement arrives; its status byte decides
        // which name it shows.
        r.answer(TestFrame(0x10, QByteArray(1, char(ackStatus))));
        QCOMPARE(r.dlg->windowTitle(), caption);
    }

    void writeUserOffsets_data()
    {
        QTest::addColumn<QStringList>("offsets");
        // Offsets travel as signed tenths in one byte each, in the order temperature, humidity,
        // pressure: -6 becomes -60 (C4) and 6.0 becomes 60 (3C).
        QTest::addColumn<QByteArray>("values"); // the three offset bytes sent; empty: nothing sent
        QTest::addColumn<QByteArray>("held");   // the user offsets the read-back reports
        // The text expected after offSetOk, built from the values the read-back holds, not from
        // the ones typed.
        QTest::addColumn<QString>("said");      // after offSetOk
        QTest::newRow("bounds -6 and 6.0 are sent")
            << QStringList{"-6", "6.0", "0"} << QByteArray::fromHex("C43C00") << QByteArray::fromHex("C43C00")
            << "temperature -6.0 °C, humidity 6.0 %RH, pressure 0.0 hPa";
        // Anything beyond ±6.0 is refused with offSetValueError and nothing is sent.
        QTest::newRow("6.1 refused") << QStringList{"6.1", "0", "0"} << QByteArray() << QByteArray() << "";
        QTest::newRow("-6.1 refused") << QStringList{"0", "-6.1", "0"} << QByteArray() << QByteArray() << "";
        // The test expects an empty temperature field to go out as 100 tenths; the read-back then
        // reports 0.7, and the message follows the read-back.
        QTest::newRow("empty temperature sends 10.0; the logger kept 0.7")
            << QStringList{"", "1.5", "-0.5"} << QByteArray::fromHex("640FFB") << QByteArray::fromHex("070FFB")
            << "temperature 0.7 °C, humidity 1.5 %RH, pressure -0.5 hPa";
        // Extra decimals are cut toward zero: 1.25 goes out as 12 tenths and -0.35 as -3.
        QTest::newRow("1.25 goes out as 12 tenths")
            << QStringList{"1.25", "-0.35", "0.3"} << QByteArray::fromHex("0CFD03") << QByteArray::fromHex("0CFD03")
            << "temperature 1.2 °C, humidity -0.3 %RH, pressure 0.3 hPa";
    }
    void writeUserOffsets()
    {
        QFETCH(QStringList, offsets);
        QFETCH(QByteArray, values);
        QFETCH(QByteArray, held);
        QFETCH(QString, said);
        Rig r;
        QVERIFY(r.connect(2));
        r.open(2);
        r.port.clearLog();
        Type(r.dlg->edtTOffset, offsets[0]);
        Type(r.dlg->edtHOffset, offsets[1]);
        Type(r.dlg->edtPOffset, offsets[2]);
        r.dlg->btnWriteoffset->click();
        if (values.isEmpty()) {
            QCOMPARE(FMessages, QStringList{LangIniObj->offSetValueError});
            QVERIFY(r.port.written.isEmpty());
        } else {
            QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join('\n')));
            QCOMPARE(r.sent(), QList<int>{0x16});
            // Bytes 0 to 3 are the frame header, so the three offset bytes start at byte 4.
            QCOMPARE(r.port.written.mid(4, 3).toHex(), values.toHex());
            // Acknowledged, then read back: what the logger holds is said, and the fields keep
            // what was typed.
            r.answer(TestFrame(0x16, QByteArray(1, '\0')));
            // The logger acknowledges the write, and only then is the 0x17 read-back requested; no
            // message is shown in between.
            QCOMPARE(r.sent(), (QList<int>{0x16, 0x17}));
            QVERIFY(FMessages.isEmpty());
            // The read-back answer is built with the held offset bytes spliced between the fixed
            // reading bytes, so only the offsets vary between rows.
            r.answer(TestFrame(0x17, QByteArray::fromHex("EA00") + held.mid(0, 1) + QByteArray::fromHex("F401") +
                                         held.mid(1, 1) + QByteArray::fromHex("9427") + held.mid(2, 1) +
                                         QByteArray::fromHex("FE0000")));
            // The message lists what the logger reports it holds, while the fields keep exactly
            // what was typed.
            QCOMPARE(FMessages, QStringList{LangIniObj->offSetOk + "\nThe logger now holds: " + said});
            QLineEdit *edits[] = {r.dlg->edtTOffset, r.dlg->edtHOffset, r.dlg->edtPOffset};
            for (int i = 0; i < 3; ++i)
                QCOMPARE(edits[i]->text(), offsets[i]);
        }
    }

    void writeUserOffsets_badAckLeavesTheFieldsAsTyped()
    {
        Rig r;
        QVERIFY(r.connect(2));
        r.open(2);
        Type(r.dlg->edtTOffset, QStringLiteral("1.25"));
        Type(r.dlg->edtHOffset, QStringLiteral("0"));
        Type(r.dlg->edtPOffset, QStringLiteral("0"));
        r.dlg->btnWriteoffset->click();
        // Status byte 1 is a refusal: CmdFail is shown and the typed offset is not replaced by
        // anything.
        r.answer(TestFrame(0x16, QByteArray(1, '\1')));
        QCOMPARE(FMessages, QStringList{LangIniObj->CmdFail});
        QCOMPARE(r.dlg->edtTOffset->text(), QStringLiteral("1.25"));
    }

    void currentAnswer_leavesUnmeasuredReadingsEmpty_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("humidity");
        QTest::addColumn<QString>("pressure");
        // The same 0x17 answer is given for every kind; readings of channels the kind does not
        // measure stay empty instead of being filled from its bytes.
        QTest::newRow("kind 0: temperature only") << 0 << ""
                                                  << "";
        QTest::newRow("kind 1: no pressure") << 1 << "50.0"
                                             << "";
        QTest::newRow("kind 2: all three") << 2 << "50.0"
                                           << "1013.2";
    }
    void currentAnswer_leavesUnmeasuredReadingsEmpty()
    {
        QFETCH(int, kind);
        QFETCH(QString, humidity);
        QFETCH(QString, pressure);
        Rig r;
        QVERIFY(r.connect(kind));
        r.open(kind);
        r.dlg->btnReadOffSet->click();
        // The payload bytes are the same as in currentAnswer_fillsReadingsAndBothOffsetSets, whose
        // comment lists the values they carry.
        r.answer(TestFrame(0x17, QByteArray::fromHex("EA0003F401009427"
                                                     "00FE0000")));
        QCOMPARE(r.dlg->edtCurT->text(), QStringLiteral("23.4"));
        QCOMPARE(r.dlg->edtCurH->text(), humidity);
        QCOMPARE(r.dlg->edtCurP->text(), pressure);
    }

    void serviceMode_asksForTheAccessCode_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("message"); // empty: no message
        QTest::addColumn<bool>("sent");
        // Cancel and OK with an empty entry both end the write silently, with no message and no
        // frame.
        QTest::newRow("cancel sends nothing and says nothing") << 1033 << false << QString() << QString() << false;
        QTest::newRow("OK with empty entry is no entry") << 1033 << true << QString() << QString() << false;
        // The refusal is in the window's language.
        QTest::newRow("wrong code refused, 1033")
            << 1033 << true << QStringLiteral("zel") << QStringLiteral("Wrong access code.") << false;
        QTest::newRow("wrong code refused, 2052")
            << 2052 << true << QStringLiteral("zel") << QStringLiteral("密码错误！") << false;
        QTest::newRow("wrong code refused, 1028")
            << 1028 << true << QStringLiteral("zel") << QStringLiteral("密碼錯誤！") << false;
        // The code is compared without regard to case, so capitals are accepted.
        QTest::newRow("code in capitals accepted") << 1033 << true << QStringLiteral("ZELK") << QString() << true;
    }
    void serviceMode_asksForTheAccessCode()
    {
        QFETCH(int, lang);
        QFETCH(bool, ok);
        QFETCH(QString, entry);
        QFETCH(QString, message);
        QFETCH(bool, sent);
        Rig r(lang);
        QVERIFY(r.connect(2));
        // Opened in service mode, so the manufacturer group and the factory reset button are
        // shown.
        r.open(2, true);
        QVERIFY(!r.dlg->_grpCH2OffSet->isHidden());
        QVERIFY(!r.dlg->btnFactoryReSet->isHidden());
        r.port.clearLog();
        QStringList asked;
        // The presenter records caption, prompt, initial value and mask, and fills the entry only
        // when the prompt is accepted.
        SetPasswordPresenter([&](const QString &caption, const QString &prompt, QString &value, QChar mask) {
            asked << caption << prompt << value << QString(mask);
            if (ok)
                value = entry;
            return ok;
        });
        // The manufacturer fields are the ones sent; the user fields hold a value that would be refused.
        Type(r.dlg->edtTOffset, QStringLiteral("9"));
        Type(r.dlg->_edtTOffset, QStringLiteral("1.0"));
        Type(r.dlg->_edtHOffset, QStringLiteral("-2.0"));
        Type(r.dlg->_edtPOffset, QStringLiteral("0.3"));
        r.dlg->btnWriteoffset->click();
        // The prompt has an empty caption and empty initial value, masks with '*' and uses the
        // prompt text for the window's language.
        QCOMPARE(asked, (QStringList{QString(), AccessCodePromptText(lang), QString(), QStringLiteral("*")}));
        QCOMPARE(FMessages, message.isEmpty() ? QStringList() : QStringList{message});
        if (sent) {
            QCOMPARE(r.sent(), QList<int>{0x22});
            // 1.0, -2.0 and 0.3 become 10, -20 and 3 tenths, the bytes 0A EC 03, sent with command
            // 0x22.
            QCOMPARE(r.port.written.mid(4, 3).toHex(), QByteArray("0aec03"));
        } else {
            QVERIFY(r.port.written.isEmpty());
        }
    }

    void resetOffsets_clearsOnlyItsGroup()
    {
        Rig r;
        QVERIFY(r.connect(2));
        r.open(2, true);
        r.port.clearLog();
        for (QLineEdit *e : {r.dlg->edtTOffset, r.dlg->edtHOffset, r.dlg->edtPOffset, r.dlg->_edtTOffset,
                             r.dlg->_edtHOffset, r.dlg->_edtPOffset})
            Type(e, QStringLiteral("1.5"));
        // Each reset button sets only its own three fields to "0"; the other group keeps 1.5.
        r.dlg->btnresetOffSet->click();
        for (QLineEdit *e : {r.dlg->edtTOffset, r.dlg->edtHOffset, r.dlg->edtPOffset})
            QCOMPARE(e->text(), QStringLiteral("0"));
        QCOMPARE(r.dlg->_edtTOffset->text(), QStringLiteral("1.5"));
        r.dlg->_btnresetOffSet->click();
        for (QLineEdit *e : {r.dlg->_edtTOffset, r.dlg->_edtHOffset, r.dlg->_edtPOffset})
            QCOMPARE(e->text(), QStringLiteral("0"));
        // Resetting only fills fields; nothing is written until a write button or the close
        // question asks for it.
        QVERIFY(r.port.written.isEmpty());
    }

    void closing_withUnwrittenFields_asksWriteDiscardCancel_data()
    {
        QTest::addColumn<QString>("change"); // what the user does before closing
        // 0 means no question is expected; the presenter below still returns this value if it is
        // called.
        QTest::addColumn<int>("answer");     // to the question; 0: no question expected
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QList<int>>("sent"); // requests sent on closing
        const QList<int> none;
        QTest::newRow("nothing changed: closes without a question") << "" << 0 << true << none;
        QTest::newRow("a field typed back as it was: no question") << "same" << 0 << true << none;
        QTest::newRow("reset offsets, cancel: stays open, nothing sent")
            << "reset" << int(SaveAnswerCancel) << false << none;
        QTest::newRow("reset offsets, discard: closes, nothing sent")
            << "reset" << int(SaveAnswerDiscard) << true << none;
        QTest::newRow("reset offsets, write: the offsets are written, then it closes")
            << "reset" << int(SaveAnswerSave) << true << QList<int>{0x16, 0x17};
        QTest::newRow("interval changed, write: the settings are written, then it closes")
            << "interval" << int(SaveAnswerSave) << true << QList<int>{0x10};
        QTest::newRow("both changed, write: settings, then offsets, then it closes")
            << "both" << int(SaveAnswerSave) << true << QList<int>{0x10, 0x16, 0x17};
        QTest::newRow("a refused value, write: the refusal, stays open")
            << "bad limit" << int(SaveAnswerSave) << false << none;
        // After an explicit write, closing asks nothing and sends nothing more; the two frames
        // listed are the ones from the manual write.
        QTest::newRow("written by hand before closing: no question")
            << "written" << 0 << true << QList<int>{0x16, 0x17};
    }
    void closing_withUnwrittenFields_asksWriteDiscardCancel()
    {
        QFETCH(QString, change);
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(QList<int>, sent);
        Rig r;
        QVERIFY(r.connect(2));
        r.open(2);
        r.answer(InfoAnswer(2));
        // The offsets are read first so the fields have known values; the 0.3 read here is what a
        // reset to "0" later changes.
        r.dlg->btnReadOffSet->click();
        r.answer(TestFrame(0x17, QByteArray::fromHex("EA0003F401009427"
                                                     "00FE0000")));
        QCOMPARE(r.dlg->edtTOffset->text(), QStringLiteral("0.3"));
        r.port.clearLog();
        QStringList asked;
        SetSaveQuestionPresenter([&](const QString &text) {
            asked << text;
            return answer;
        });
        if (change == QLatin1String("reset") || change == QLatin1String("both") || change == QLatin1String("written"))
            r.dlg->btnresetOffSet->click(); // fills the fields only
        if (change == QLatin1String("interval") || change == QLatin1String("both"))
            Type(r.dlg->edtLogInterval, QStringLiteral("30"));
        if (change == QLatin1String("same")) {
            // Typing a different value and then the original back asks no question, so unwritten
            // means different from the value read, not edited.
            Type(r.dlg->edtLogInterval, QStringLiteral("30"));
            Type(r.dlg->edtLogInterval, QStringLiteral("60"));
        }
        if (change == QLatin1String("bad limit"))
            Type(r.dlg->edtCH1High, QStringLiteral("8.5"));
        // An offset write's read-back: the logger holds zeros.
        const QByteArray zeros = TestFrame(0x17, QByteArray::fromHex("EA0000F401009427"
                                                                     "00FE0000"));
        if (change == QLatin1String("written")) {
            r.dlg->btnWriteoffset->click();
            r.answer(TestFrame(0x16, QByteArray(1, '\0')));
            // The read-back reports zeros, matching the "0" typed, so nothing is left unwritten
            // when the dialog closes.
            r.answer(zeros);
            QCOMPARE(r.dlg->edtTOffset->text(), QStringLiteral("0")); // as typed
        } else {
            QVERIFY(r.port.written.isEmpty()); // filling fields sends nothing
        }
        // Messages from the setup are cleared so only the ones caused by closing are checked.
        FMessages.clear();
        r.dlg->close();
        QCOMPARE(asked, answer ? QStringList{TDeviceSetupFrm::UnwrittenQuestion(1033)} : QStringList());
        // Each write is sent after the previous one's acknowledgement; the dialog waits for them.
        QList<int> requests = change == QLatin1String("written") ? QList<int>{0x16, 0x17} : QList<int>{};
        // Each request must appear alone and the dialog must still be visible before its answer is
        // given, which proves the writes are chained and the close waits for the last one.
        for (int cmd : sent) {
            // For "written" the frames were sent before closing, so nothing is answered here.
            if (change == QLatin1String("written"))
                break;
            requests << cmd;
            QCOMPARE(r.sent(), requests);
            QVERIFY(r.dlg->isVisible());
            // A 0x17 request is answered with the zeros read-back; any other command with status
            // 0.
            r.answer(cmd == 0x17 ? zeros : TestFrame(cmd, QByteArray(1, '\0')));
        }
        QCOMPARE(r.sent(), sent);
        QCOMPARE(!r.dlg->isVisible(), closed);
        if (change == QLatin1String("bad limit"))
            QCOMPARE(FMessages, QStringList{SetupCheckText(TSetupCheck::CH1HighNotWhole, *LangIniObj, 1033)});
        // When cancelled, the dialog stays open with the reset values still in the fields.
        if (!closed && change == QLatin1String("reset"))
            QCOMPARE(r.dlg->edtTOffset->text(), QStringLiteral("0"));
    }

    void closing_aFailedWrite_keepsTheDialogOpen()
    {
        Rig r;
        QVERIFY(r.connect(2));
        r.open(2);
        r.answer(InfoAnswer(2));
        r.dlg->btnresetOffSet->click();
        // Answering Save makes closing write the reset offsets with 0x16.
        SetSaveQuestionPresenter([](const QString &) { return int(SaveAnswerSave); });
        r.dlg->close();
        // A refusal of the write keeps the dialog open and shows CmdFail.
        r.answer(TestFrame(0x16, QByteArray(1, '\1')));
        QVERIFY(r.dlg->isVisible());
        QCOMPARE(FMessages.last(), LangIniObj->CmdFail);
        // Discarded the next time.
        SetSaveQuestionPresenter([](const QString &) { return int(SaveAnswerDiscard); });
        r.dlg->close();
        QVERIFY(!r.dlg->isVisible());
    }

    void currentAnswer_fillsReadingsAndBothOffsetSets()
    {
        Rig r;
        QVERIFY(r.connect(2));
        r.open(2, true);
        r.dlg->btnReadOffSet->click();
        // The read button sends the 0x17 request as the last frame written.
        QCOMPARE(Commands(r.port.written).last(), 0x17);
        // 23.4 ℃, user offset +0.3, 50.0 %RH, 1013.2 hPa, factory temperature offset -0.2.
        r.answer(TestFrame(0x17, QByteArray::fromHex("EA0003F401009427"
                                                     "00FE0000")));
        QCOMPARE(r.dlg->edtCurT->text(), QStringLiteral("23.4"));
        QCOMPARE(r.dlg->edtTOffset->text(), QStringLiteral("0.3"));
        QCOMPARE(r.dlg->edtCurH->text(), QStringLiteral("50.0"));
        QCOMPARE(r.dlg->edtCurP->text(), QStringLiteral("1013.2"));
        // Opened in service mode, the same answer also fills the manufacturer offsets, here -0.2
        // and 0.0.
        QCOMPARE(r.dlg->_edtTOffset->text(), QStringLiteral("-0.2"));
        QCOMPARE(r.dlg->_edtHOffset->text(), QStringLiteral("0.0"));
    }

    void inputRules_discardOtherCharacters_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // -1 means no character is refused, so the status panel must stay empty.
        QTest::addColumn<int>("rule"); // TFieldRule said in the status panel, -1: nothing refused
        QTest::newRow("name: letters and digits, 10 at most") << "edtUserName"
                                                              << "ab-c_D12345678"
                                                              << "abcD123456" << int(TFieldRule::Name);
        // Eleven typed characters lose the letter and the minus, and the rest stops at eight
        // digits.
        QTest::newRow("interval: digits, 8 at most") << "edtLogInterval"
                                                     << "1a2-3456789"
                                                     << "12345678" << int(TFieldRule::WholeNumber);
        QTest::newRow("delay: digits") << "edtDelayTimer"
                                       << "6-0.4"
                                       << "604" << int(TFieldRule::WholeNumber);
        QTest::newRow("temperature limit: digits, minus and point") << "edtCH1Low"
                                                                    << "-4.0a"
                                                                    << "-4.0" << int(TFieldRule::TempLimit);
        QTest::newRow("temperature limit 8.5 keeps its point, not 85") << "edtCH1High"
                                                                       << "8.5"
                                                                       << "8.5" << -1;
        QTest::newRow("temperature limit accepted whole") << "edtCH1High"
                                                          << "-20"
                                                          << "-20" << -1;
        // A second decimal point is dropped, so "1.2.3" keeps "1.23".
        QTest::newRow("temperature limit: one point at most") << "edtCH1High"
                                                              << "1.2.3"
                                                              << "1.23" << int(TFieldRule::TempLimit);
        QTest::newRow("humidity limit: no minus sign") << "edtCH2High"
                                                       << "-9.5"
                                                       << "9.5" << int(TFieldRule::HumiLimit);
        // A comma, a letter and a second point are dropped: "-1,5x.2" keeps "-15.2".
        QTest::newRow("offset: digits, minus and point") << "_edtPOffset"
                                                         << "-1,5x.2"
                                                         << "-15.2" << int(TFieldRule::Offset);
        QTest::newRow("offset: one decimal at most") << "edtTOffset"
                                                     << "1.25"
                                                     << "1.2" << int(TFieldRule::Offset);
    }
    void inputRules_discardOtherCharacters()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(int, rule);
        // The language code comes from the shared info when it exists, and 2052 otherwise; the
        // same code picks the rule text expected below.
        const int code = PubShareInfo ? PubShareInfo->LangCode : 2052;
        // The dialog is built without a link or parent, so the input rules are tested alone, with
        // nothing to read or write.
        TDeviceSetupFrm dlg(nullptr, TLanguage{code, LangIniObj}, false);
        auto *e = dlg.findChild<QLineEdit *>(field);
        QVERIFY(e);
        // keyClicks types one character at a time, so each refused character is dropped as it is
        // typed and reported.
        QTest::keyClicks(e, typed);
        QCOMPARE(e->text(), kept);
        // A refused character is said with the field's rule in the dialog's language, in its
        // status panel.
        QCOMPARE(dlg.stat1Panel->text(), rule < 0 ? QString() : FieldRuleText(TFieldRule(rule), code));
        // A backspace removes exactly the last kept character, so the field still edits normally
        // after a refusal.
        QTest::keyClick(e, Qt::Key_Backspace);
        QCOMPARE(e->text(), kept.chopped(1));
    }

    void focusHints_showTheFieldsText()
    {
        Rig r;
        QVERIFY(r.connect(2));
        r.open(2);
        const TLangIniObj &l = *LangIniObj;
        const QList<std::pair<QWidget *, QString>> cases{
            {r.dlg->edtUserName, l.DeviceNameHint}, {r.dlg->edtLogInterval, l.logIntervalHint},
            {r.dlg->edtDelayTimer, l.delayHint},    {r.dlg->edtCH1Low, l.tempRang},
            {r.dlg->edtCH2High, l.humiRang},        {r.dlg->_edtTOffset, l.offSetHint},
            {r.dlg->cbbStartModel, QString()},      {r.dlg->edtCurP, QString()}};
        // A FocusIn event is sent straight to each widget; fields with a hint show it, while the
        // start mode list and the pressure reading clear the panel to an empty text.
        for (const auto &[field, text] : cases) {
            r.dlg->stat1Panel->setText(QStringLiteral("before"));
            QFocusEvent focus(QEvent::FocusIn);
            QCoreApplication::sendEvent(field, &focus);
            QCOMPARE(r.dlg->stat1Panel->text(), text);
        }
        // Fields without a hint leave the panel as it is.
        r.dlg->stat1Panel->setText(QStringLiteral("kept"));
        QFocusEvent focus(QEvent::FocusIn);
        QCoreApplication::sendEvent(r.dlg->edtHOffset, &focus);
        QCOMPARE(r.dlg->stat1Panel->text(), QStringLiteral("kept"));
    }

    void captions_followTheLanguage_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QStringList>("texts"); // grp1, first start entry, first page, factory reset, dialog
        QTest::newRow("2052") << 2052
                              << QStringList{"配置信息", "无延时", "设备参数", "厂商出厂设置", "设备设置：ROOM1"};
        QTest::newRow("1028") << 1028
                              << QStringList{"設定資訊", "無延遲", "裝置參數", "廠商原廠設定", "裝置設定：ROOM1"};
        QTest::newRow("1033") << 1033
                              << QStringList{"Configuration", "No Delay", "Logger Settings", "Factory Reset",
                                             "Device Setup: ROOM1"};
    }
    void captions_followTheLanguage()
    {
        QFETCH(int, lang);
        QFETCH(QStringList, texts);
        Rig r(lang);
        QVERIFY(r.connect(2));
        r.open(2);
        QCOMPARE(r.dlg->grp1->title(), texts[0]);
        QCOMPARE(r.dlg->cbbStartModel->itemText(0), texts[1]);
        QCOMPARE(r.dlg->PageControl1->tabText(0), texts[2]);
        QCOMPARE(r.dlg->btnFactoryReSet->text(), texts[3]);
        // The caption is the language's prefix followed by the name read from the logger.
        QCOMPARE(TDeviceSetupFrm::DialogCaption(lang) + r.frm->Link->ComCmd.Info.UserName, texts[4]);
        QCOMPARE(r.dlg->btnRead->text(), LangIniObj->btnRead);
        QCOMPARE(r.dlg->btnRead->toolTip(), LangIniObj->btnRead);
        QCOMPARE(r.dlg->lblLogInterval->text(), LangIniObj->lblLogInterval);
        // The dialog keeps a fixed size of 792 by 463 whatever the language.
        QCOMPARE(r.dlg->size(), QSize(792, 463));
    }

    // The production set-up from the dialog's button: the same requests in the same order, the
    // settings written from the dialog under its product model's name, one message at the end.
    void factoryReset_runsTheProductionChainWithTheDialogsSettings()
    {
        Rig r;
        QVERIFY(r.connect(2));
        r.open(2, true);
        // The information answer to the dialog's own read on showing fills the name with "OLD".
        r.answer(InfoAnswer(2, 3, 16000, "OLD")); // the read of the dialog's showing
        QCOMPARE(r.dlg->edtUserName->text(), QStringLiteral("OLD"));
        // The typed interval must travel with the settings step of the chain.
        Type(r.dlg->edtLogInterval, QStringLiteral("30"));
        r.port.clearLog();
        const auto ack = [](int cmd) { return TestFrame(uint8_t(cmd), QByteArray(1, '\0')); };
        TKV615Link *link = r.frm->Link;

        // Clicking asks for confirmation through the message presenter, which answers 1, so the
        // chain starts and its result message is held back.
        r.dlg->btnFactoryReSet->click();
        QVERIFY(link->ChainRunning());
        QVERIFY(!link->ShowResult());
        // The chain steps are driven by calling each timer slot by hand, each followed by the
        // answer to the request it sent.
        link->tmr2Timer();
        r.answer(ack(0x20));
        link->tmr3Timer();
        r.answer(ack(0x18));
        link->tmr4Timer();
        // The read during the chain reports a count of 0; the name stays "OLD" until the settings
        // step.
        r.answer(InfoAnswer(2, 0, 16000, "OLD"));
        // The settings step reads the dialog fields and replaces the name with the product model
        // before writing.
        link->tmr5Timer();
        // The settings step: the product model became the name, the typed interval went with it.
        QCOMPARE(r.dlg->edtUserName->text(), r.dlg->edtProductModel->text());
        QCOMPARE(r.dlg->edtUserName->text(), QStringLiteral("R7052"));
        QVERIFY(r.port.written.contains(QByteArray("R7052")));
        r.answer(ack(0x10));
        link->tmr6Timer();
        r.answer(ack(0x12));
        link->tmr7Timer();

        // Six requests in chain order; the final information read is sent by tmr7 and is not
        // answered here.
        QCOMPARE(r.sent(), (QList<int>{0x20, 0x18, 0x11, 0x10, 0x12, 0x11}));
        // Exactly two messages: the confirmation question with its detail text, then CmdOk at the
        // end.
        const QString question = LangIniObj->restoryfact + QLatin1Char('\n') + FactoryResetDetailText(1033);
        QCOMPARE(FMessages, (QStringList{question, LangIniObj->CmdOk}));
        QVERIFY(!link->ChainRunning());
        QVERIFY(link->ShowResult());
        // The link's stored name follows the settings written during the chain.
        QCOMPARE(link->ComCmd.Info.UserName, QStringLiteral("R7052"));
        QVERIFY(r.dlg->isVisible());
    }

    // Closing the dialog ends the chain at once, before the settings step that reads its fields,
    // whether or not Setup is opened again before the next tick: nothing more is sent, and no
    // settings frame is built from a dialog that is gone (under the sanitizers, no read of it).
    void factoryReset_endsWhenTheDialogCloses_data()
    {
        QTest::addColumn<bool>("reopen");
        QTest::newRow("closed") << false;
        QTest::newRow("closed, Setup opened again") << true;
    }
    void factoryReset_endsWhenTheDialogCloses()
    {
        QFETCH(bool, reopen);
        Rig r;
        QVERIFY(r.connect(2));
        r.open(2, true);
        r.answer(InfoAnswer(2));
        r.port.clearLog();
        const auto ack = [](int cmd) { return TestFrame(uint8_t(cmd), QByteArray(1, '\0')); };
        TKV615Link *link = r.frm->Link;
        r.dlg->btnFactoryReSet->click();
        link->tmr2Timer();
        r.answer(ack(0x20));
        link->tmr3Timer();
        r.answer(ack(0x18));
        link->tmr4Timer();
        // After this answer the next step, tmr5, would read the dialog's fields; the dialog is
        // deleted before it can run.
        r.answer(InfoAnswer(2, 0)); // the settings step is due at the next tick
        // Deleting the dialog stops the chain at once and gives result messages back to the link.
        delete r.dlg;
        QVERIFY(!link->ChainRunning());
        QVERIFY(link->ShowResult());
        QList<int> expected{0x20, 0x18, 0x11};
        if (reopen) {
            // Reopening in service mode sends its own 0x11 read on showing, which the chain must
            // not mistake for one of its steps.
            r.open(2, true);
            r.answer(InfoAnswer(2, 0)); // the read of its showing: a good answer, as the chain waits for
            expected << 0x11;
        }
        // The setup session exists only while a dialog is open again.
        QCOMPARE(link->SetupSession(), reopen);
        // Every chain timer is stopped, so none of them can fire later.
        for (QTimer *t : {&link->tmr2, &link->tmr3, &link->tmr4, &link->tmr5, &link->tmr6, &link->tmr7})
            QVERIFY(!t->isActive());
        // The ticks the chain's timers would have given: none of them acts any more.
        link->tmr5Timer();
        link->tmr6Timer();
        link->tmr7Timer();
        QCOMPARE(r.sent(), expected);
        // No settings frame carrying the product model's name is ever written after the dialog is
        // gone.
        QVERIFY(!r.port.written.contains(QByteArray("R7052")));
    }

    void actSetup_opensTheDialogModally()
    {
        Rig r;
        QVERIFY(r.connect(2));
        // A clock request whose answer never comes: the link waits for it until the dialog opens.
        QVERIFY(r.frm->Link->DoSyncTime());
        QVERIFY(!r.frm->Link->ReplyDone());
        r.port.clearLog();
        QString title;
        QList<int> sentWhileOpen;
        bool replyDone = false;
        // The checks run inside the modal loop, because actSetupExecute does not return until the
        // dialog closes.
        WhenModal<TDeviceSetupFrm>([&](TDeviceSetupFrm *dialog) {
            title = dialog->windowTitle();
            // Opening the dialog ends the wait for the clock answer, and its information read is
            // the only frame sent.
            replyDone = r.frm->Link->ReplyDone();
            sentWhileOpen = r.sent();
            QCOMPARE(r.frm->SetupFrm(), dialog);
            QVERIFY(r.frm->Link->SetupSession());
            r.answer(InfoAnswer(2, 5, 16000, "ROOM9"));
            QCOMPARE(dialog->edtUserName->text(), QStringLiteral("ROOM9"));
            // CloseWithoutAsking ends the modal loop without asking the save question.
            dialog->CloseWithoutAsking();
        });
        r.frm->actSetupExecute();
        QCOMPARE(title, QStringLiteral("Device Setup: ROOM1"));
        QVERIFY(replyDone);
        QCOMPARE(sentWhileOpen, QList<int>{0x11});
        // After the modal loop returns, the window no longer holds the dialog and the setup
        // session is over.
        QVERIFY(!r.frm->SetupFrm());
        QVERIFY(!r.frm->Link->SetupSession());
        QVERIFY(FMessages.isEmpty());
    }

    void actSetup_withoutTheLogger_opensNothing_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("hotPlugMessage");
        QTest::newRow("port gone shows the hot-plug message") << false << true << true;
        QTest::newRow("not connected does nothing") << true << false << false;
    }
    void actSetup_withoutTheLogger_opensNothing()
    {
        QFETCH(bool, present);
        QFETCH(bool, connected);
        QFETCH(bool, hotPlugMessage);
        Rig r;
        // Without connecting, the link has no logger, and the setup action does nothing at all.
        if (connected)
            QVERIFY(r.connect(2));
        // The presence test is changed after connecting, so a connected logger whose port has gone
        // shows the hot-plug message.
        r.frm->Link->PresenceTest = [present](const QString &) { return present; };
        bool opened = false;
        WhenModal<TDeviceSetupFrm>([&](TDeviceSetupFrm *dialog) {
            opened = true;
            dialog->close();
        });
        // A dialog it opened would be modal: closed again before the call returns.
        r.frm->actSetupExecute();
        QVERIFY(!opened);
        QVERIFY(!r.frm->SetupFrm());
        QCOMPARE(FMessages, hotPlugMessage ? QStringList{TKV615Link::HotPlugText(1033)} : QStringList());
        // Neither case writes any frame.
        QVERIFY(r.port.written.isEmpty());
    }
};

// The access-code prompt itself, as the user sees it.
class TestPasswordQuery : public QObject
{
    Q_OBJECT

    template <typename T> void WhenModal(const std::function<void(T *)> &act)
    {
        auto *poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [poll, act] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            act(dialog);
        });
        poll->start();
    }

private slots:
    void closing_returnsTheEntryOnlyForOK_data()
    {
        QTest::addColumn<QString>("button"); // OK, Cancel or Esc
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("value");
        // The typed text is returned only for OK; Cancel and Escape return the initial text and
        // false.
        QTest::newRow("OK returns the typed text") << "OK" << true << "zelk";
        QTest::newRow("Cancel after typing keeps the initial text") << "Cancel" << false << "init";
        QTest::newRow("Esc is Cancel") << "Esc" << false << "init";
    }
    void closing_returnsTheEntryOnlyForOK()
    {
        QFETCH(QString, button);
        QFETCH(bool, result);
        QFETCH(QString, value);
        QString shownCaption, promptText;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        int maxLength = 0;
        QString selected;
        // The dialog is inspected from inside its modal loop; the field is cleared before typing
        // so the result does not depend on the initial text.
        WhenModal<QDialog>([&](QDialog *dialog) {
            shownCaption = dialog->windowTitle();
            if (auto *label = dialog->findChild<QLabel *>())
                promptText = label->text();
            auto *edit = dialog->findChild<QLineEdit *>();
            echo = edit->echoMode();
            maxLength = edit->maxLength();
            selected = edit->selectedText();
            edit->clear();
            QTest::keyClicks(edit, QStringLiteral("zelk"));
            if (button == QLatin1String("Esc"))
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->findChild<QPushButton *>(button)->click();
        });
        // The value starts out as "stale", and on every row it is overwritten: with the entry on
        // OK, with the initial text otherwise.
        QString out = QStringLiteral("stale");
        const bool ok = PasswordQuery(QStringLiteral("R7052"), QStringLiteral("请输入密码"), QStringLiteral("init"),
                                      out, QLatin1Char('*'), 2052);
        QCOMPARE(ok, result);
        QCOMPARE(out, value);
        QCOMPARE(shownCaption, QStringLiteral("R7052"));
        QCOMPARE(promptText, QStringLiteral("请输入密码"));
        QCOMPARE(echo, QLineEdit::Password);
        // The entry is masked, holds at most 255 characters and starts with its initial text
        // selected.
        QCOMPARE(maxLength, 255);
        QCOMPARE(selected, QStringLiteral("init"));
    }

    void accessCode_speaksTheWindowsLanguage_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::addColumn<QStringList>("texts"); // the prompt's line, OK, Cancel, the wrong-code message
        QTest::newRow("2052") << 2052 << QStringList{"请输入密码", "确定", "取消", "密码错误！"};
        QTest::newRow("1028") << 1028 << QStringList{"請輸入密碼", "確定", "取消", "密碼錯誤！"};
        // Each row lists the prompt line, OK, Cancel and the wrong-code message in that window
        // language.
        QTest::newRow("1033") << 1033 << QStringList{"Enter the access code", "OK", "Cancel", "Wrong access code."};
    }
    // Whatever Qt catalogue is installed: the buttons speak the asking window's language, not Qt's,
    // and so does the message after a wrong code.
    void accessCode_speaksTheWindowsLanguage()
    {
        QFETCH(int, langCode);
        QFETCH(QStringList, texts);
        QString caption;
        QStringList shown;
        WhenModal<QDialog>([&](QDialog *dialog) {
            caption = dialog->windowTitle();
            // Label, OK and Cancel texts are recorded in that order; the wrong-code message is
            // appended after them by the presenter.
            shown << dialog->findChild<QLabel *>()->text() << dialog->findChild<QPushButton *>("OK")->text()
                  << dialog->findChild<QPushButton *>("Cancel")->text();
            // A wrong code is typed and accepted, so AskAccessCode must show the refusal and
            // return false.
            QTest::keyClicks(dialog->findChild<QLineEdit *>(), QStringLiteral("wrong"));
            dialog->findChild<QPushButton *>("OK")->click();
        });
        SetMessagePresenter([&](const QString &text, bool) {
            shown << text;
            return 1;
        });
        const bool ok = AskAccessCode(QStringLiteral("R7052"), langCode);
        // The presenter is reset here because this class has no cleanup slot.
        SetMessagePresenter({});
        QVERIFY(!ok);
        QCOMPARE(caption, QStringLiteral("R7052")); // the model's name in every language
        QCOMPARE(shown, texts);
    }

    void longPrompt_wrapsAndPushesTheFieldDown()
    {
        int shortTop = 0, longTop = 0, labelWidth = 0, editWidth = 0;
        // measure arms a poll for the next prompt; it records the field's top and the widths of
        // label and field, then rejects the dialog.
        const auto measure = [&](int &top) {
            WhenModal<QDialog>([&](QDialog *dialog) {
                auto *edit = dialog->findChild<QLineEdit *>();
                top = edit->y();
                labelWidth = dialog->findChild<QLabel *>()->width();
                editWidth = edit->width();
                dialog->reject();
            });
        };
        QString v;
        measure(shortTop);
        // Each measure must be armed before its PasswordQuery, which blocks in the dialog's modal
        // loop.
        PasswordQuery(QString(), QStringLiteral("short"), QString(), v, QLatin1Char('*'), 2052);
        measure(longTop);
        PasswordQuery(QString(), QStringLiteral("a long prompt ").repeated(12), QString(), v, QLatin1Char('*'), 2052);
        QVERIFY2(longTop > shortTop, qPrintable(QStringLiteral("%1 vs %2").arg(longTop).arg(shortTop)));
        // The prompt wraps within the width of the field instead of widening the dialog, so a long
        // text pushes the field down.
        QCOMPARE(labelWidth, editWidth);
    }
};

int main(int argc, char **argv)
{
    // A full QApplication is created because the tests show real widgets and modal dialogs.
    QApplication app(argc, argv);
    int status = 0;
    {
        // Each test object is destroyed in its own scope before the next one runs.
        TestSetupDialog t;
        // The results are combined with OR, so a failure in either class fails the program.
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestPasswordQuery t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "tst_gui_setup.moc"
