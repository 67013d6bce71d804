// The fast calibration window and the reference import dialog on a main window whose link talks
// to a fake logger: defaults and saving of para.ini, clearing, the offset key filter, the caption,
// opening and closing, offsets and verdicts against the shown data set, the factory offset
// buttons, the import of KV617 lines, and accessible names.
//
// With KV615_SCREENSHOT_DIR set, the pictures case writes the pictures of docs/screenshots:
//     KV615_SCREENSHOT_DIR=docs/screenshots QT_QPA_PLATFORM=offscreen build/bin/tst_gui_fastoffset pictures
#include "app/helper_appfolder.h"
#include "mydialogs.h"
#include "support/FakePort.h"
#include "support/TestFrame.h"
#include "uCalibCertificate.h"
#include "uCalibRules.h"
#include "uCalibTexts.h"
#include "uDataChart.h"
#include "uFastOffSet.h"
#include "uFileDialogs.h"
#include "uLangIniObj.h"
#include "uLoadKV615Data.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uStdParaObj.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QValidator>

#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

// Pads or cuts a name to exactly ten bytes, the fixed name field of the fake logger's answers.
// "ROOM1" is five bytes and gets five zero bytes appended. An eleven-byte name loses its last byte
// and gets no padding, since 10 - size is then 0.
QByteArray NameBytes(const QByteArray &name)
{
    QByteArray b = name.left(10);
    b.append(QByteArray(10 - b.size(), '\0'));
    return b;
}

// An information answer of a logger of the given kind (the other fields do not matter here).
QByteArray InfoAnswer(int kind)
{
    QByteArray p = NameBytes("ROOM1");
    p.append(char(0));
    // Only this byte depends on the argument; every other byte of the payload is fixed, so the
    // answers for two kinds differ in this one position.
    p.append(char(kind));
    p.append(QByteArray::fromHex("0615A001"));
    p.append(QByteArray::fromHex("3C0000"));
    p.append(QByteArray::fromHex("0300803E"));
    p.append(char(10));
    p.append(char(1));
    p.append(char(0));
    p.append(QByteArray::fromHex("00000000"));
    p.append(char(60));
    p.append(char(-20));
    p.append(char(80));
    p.append(char(20));
    p.append(QByteArray::fromHex("1A030F0E0509"));
    // Wrapped by the same TestFrame helper the rig uses for every answer it feeds to the link,
    // here with command code 0x11.
    return TestFrame(0x11, p);
}

// The command codes of the request frames written, in order.
QList<int> Commands(const QByteArray &written)
{
    QList<int> cmds;
    int i = 0;
    // Scans for the two header bytes 0xAB 0xCD, then reads the length byte after them and the
    // command byte after that. The loop needs four bytes from i, so a header cut off at the end of
    // the log adds nothing.
    while (i + 3 < written.size()) {
        if (uint8_t(written[i]) != 0xAB || uint8_t(written[i + 1]) != 0xCD) {
            // Bytes outside a frame are stepped over one at a time until the next header is found.
            ++i;
            continue;
        }
        cmds << uint8_t(written[i + 3]);
        // Jumps past the whole frame: for the bytes AB CD 02 17 the command 0x17 is recorded and i
        // moves by 3 + 2 = 5. A payload byte pair that happens to read AB CD is therefore never
        // taken for a header.
        i += 3 + uint8_t(written[i + 2]);
    }
    return cmds;
}

// Gives times on 14 March 2022 unless another day is passed, in the program's day-number form. The
// tests compare these numbers directly with what para.ini stores, so both sides must come from
// EncodeDateTime.
double At(int h, int m, int s, int day = 14)
{
    return EncodeDateTime(2022, 3, day, h, m, s);
}

// One logged reading. Humidity and pressure default to 50 %RH and 1013 hPa, so a test that only
// cares about temperature still gets a full sample.
TAnalyValueRec Sample(double time, double t, double rh = 50.0, double hpa = 1013.0)
{
    TAnalyValueRec v;
    v.Time = time;
    v.TempC = t;
    v.Humidity = rh;
    v.Pressure = hpa;
    return v;
}

// Builds the single data set the data view shows. Count follows the list, the device kind is fixed
// at 2, and the logger name matches the one the fake logger reports in its answers.
TAnalyRec DataSet(const QList<TAnalyValueRec> &values)
{
    TAnalyRec r;
    r.Values = values;
    r.Count = int(values.size());
    r.DeviceKind = 2;
    r.LoggerName = QStringLiteral("ROOM1");
    // An empty list leaves StartTime and EndTime at their defaults instead of calling first() on
    // nothing.
    if (!values.isEmpty()) {
        r.StartTime = values.first().Time;
        r.EndTime = values.last().Time;
    }
    return r;
}

// A main window connected to a fake logger, and its calibration window opened by the action.
// In the Simplified Chinese program unless told otherwise: the window's texts as they always read.
struct Rig
{
    // Declared first, so it is constructed before the constructor body builds the main window on
    // its path. The language code passed to it decides which texts the window reads.
    TestAppFolder folder;
    // Declared before frm, so it is destroyed after the main window, whose link holds a pointer to
    // it.
    FakePort port;
    std::unique_ptr<TMainFrm> frm;
    // A guarded pointer that turns null once the window is deleted, so tests can check closing
    // without holding a dangling pointer.
    QPointer<TfastOffsetFrm> win;
    // Read by the link's presence test each time it is called, so a test can pull the port away
    // after construction.
    bool present = true;

    explicit Rig(int kind = 2, int langCode = 2052) : folder(langCode)
    {
        frm = std::make_unique<TMainFrm>(QStringLiteral("KV615ABC_Factory"), folder.path());
        frm->Link->SetTestPort(&port);
        // The lambda captures this, so the rig must stay at one address while the main window
        // lives.
        frm->Link->PresenceTest = [this](const QString &) { return present; };
        frm->Link->PortName = QStringLiteral("/dev/ttyFAKE0");
        // A negative kind leaves the port closed with no logger answered: the port name is set,
        // but nothing identified a device.
        if (kind >= 0) {
            frm->Link->OpenPort();
            // The two answers the opening handshake takes, in this order: the 0x51 frame with the
            // name, then the information frame of the given kind.
            answer(TestFrame(0x51, NameBytes("ROOM1")));
            answer(InfoAnswer(kind));
        }
        // Drops the handshake from the log, so sent() and port.written show only the requests the
        // test itself caused.
        port.clearLog();
    }

    // The logger sends these bytes, then nothing: tmr1 fires unless the answer was complete and
    // handled at its last byte (the timer then waits for the next request's answer).
    void answer(const QByteArray &bytes)
    {
        // Counts the answers the link has finished judging. Comparing the count before and after
        // tells whether these bytes completed one.
        const quint64 before = frm->Link->AnswersJudged();
        frm->Link->ComPort1RxChar(bytes);
        // Calling the timer slot directly stands for the silence that follows, so no test waits
        // for the real timeout.
        if (frm->Link->AnswersJudged() == before && frm->Link->tmr1.isActive())
            frm->Link->tmr1Timer();
    }

    TfastOffsetFrm *open()
    {
        // The main window's action handler creates the window or raises the open one.
        // FastOffsetFrm() then returns it, or null if none was made.
        frm->actFastOffSetExecute();
        win = frm->FastOffsetFrm();
        return win;
    }

    // The data view showing one data set.
    void show(const QList<TAnalyValueRec> &values)
    {
        // ShowDataView(0) creates the data view that DataChartFrm refers to. It must come before
        // AddDataSet, because a view without a data set is a case of its own
        // (compute_withoutRecords).
        frm->ShowDataView(0);
        frm->DataChartFrm->AddDataSet(DataSet(values));
    }

    // A current-readings answer (23.4 ℃ with user offset 0.1, 50.0 %RH, 1013.2 hPa) whose factory
    // offsets are these tenths.
    static QByteArray current(int t, int rh, int p)
    {
        // The three offset arguments are appended as single signed bytes after the fixed readings,
        // so -5 becomes 0xFB and 12 becomes 0x0C.
        return TestFrame(0x17, QByteArray::fromHex("EA0001F40100942700") + QByteArray(1, char(t)) +
                                   QByteArray(1, char(rh)) + QByteArray(1, char(p)));
    }
    // Answers a factory offset write as the logger does: the offsets read before it (found), the
    // acknowledgement, the offsets read after it (left). The write's offset bytes are returned,
    // or what went otherwise.
    QByteArray answerWrite(const QList<int> &found, const QList<int> &left, char ack = 0)
    {
        // The write must be preceded by exactly one 0x17 read. Anything else returns a marker
        // text, which makes the caller's hex comparison fail visibly instead of asserting here.
        if (sent() != QList<int>{0x17})
            return "not read first";
        answer(current(found[0], found[1], found[2]));
        // Copied before the log is cleared, so the 0x22 request can be inspected while later
        // requests are logged from empty.
        const QByteArray written = port.written;
        port.clearLog();
        // Only the last frame is checked, and it must be a single 0x22 request.
        if (Commands(written.mid(written.lastIndexOf(QByteArray::fromHex("ABCD")))) != QList<int>{0x22})
            return "not written";
        // Skips the two header bytes, the length and the command. The next three bytes are the
        // temperature, humidity and pressure offsets in signed tenths, the order the factory
        // fields are checked in.
        const QByteArray offsets = written.mid(written.lastIndexOf(QByteArray::fromHex("ABCD")) + 4, 3);
        // A nonzero ack is the logger refusing the write. clearDeviceOffsets_badAck shows the
        // window then reports CmdFail and reads nothing back.
        answer(TestFrame(0x22, QByteArray(1, ack)));
        if (ack != 0 || left.isEmpty()) // refused, or the read-back is left to the caller
            return offsets;
        // After an accepted write, the link must read the offsets back with one more 0x17 request
        // before the write counts as done.
        if (sent() != QList<int>{0x17})
            return "not read back";
        answer(current(left[0], left[1], left[2]));
        return offsets;
    }
    // Folder paths under the test folder, ending in a slash. certificates() is compared to a
    // certificate's absolute path plus '/'.
    QString certificates() const { return folder.path() + QStringLiteral("certificates/"); }
    QString paraIni() const { return folder.path() + QStringLiteral("SystemIni/lang/para.ini"); }
    // Every command written since the last clearLog(), in order.
    QList<int> sent() const { return Commands(port.written); }
};

// The colour a verdict label is drawn in, taken from the WindowText role of its palette.
QColor TextColour(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

// Maroon marks a group not yet computed (the "*" label), green a pass, and red a No_Pass.
const QColor Maroon(128, 0, 0);
const QColor Green(0, 128, 0);
const QColor Red(255, 0, 0);

} // namespace

// Each private slot is one Qt Test case, run in declaration order. init and cleanup run around
// every case and every data row, so message capture starts from nothing each time.
class TestFastOffset : public QObject
{
    Q_OBJECT

    QStringList FMessages;
    int FAnswer = 1; // what a modal message answers: 1 OK, 2 Cancel
    // One temporary folder for the whole run. Files written by one case stay there until the test
    // object is destroyed.
    QTemporaryDir FDir;

    // Writes the bytes to a new or truncated file in that folder and returns the file's full path,
    // ready to be passed to Choose.
    QString WriteFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = FDir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
        return path;
    }

    static void Choose(const QString &path)
    {
        // Replaces the file dialog. Only an Open request whose default extension is txt gets the
        // path; any other request gets no choice, the same answer a cancelled dialog gives.
        SetFileDialogPresenter([path](const TFileDialogRequest &request) -> std::optional<TFileChoice> {
            if (request.Kind != TFileDialogKind::Open || request.DefaultExtension != QLatin1String("txt"))
                return std::nullopt;
            return TFileChoice{path, 1};
        });
    }

    // Clicks on line `line` of a list as a user would.
    static void ClickLine(QPlainTextEdit *list, int line, bool doubleClick = false)
    {
        // The line's text block. Its cursor rectangle gives the line's on-screen position within
        // the viewport.
        const QTextBlock block = list->document()->findBlockByNumber(line);
        // The caret rectangle's centre lies on the line's left edge, at the line's middle height.
        // Moving four pixels right puts the click on the first character.
        const QPoint at = list->cursorRect(QTextCursor(block)).center() + QPoint(4, 0);
        // Clicks go to the viewport, the widget that receives the mouse events of a
        // QPlainTextEdit.
        if (doubleClick)
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        else
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    // A modal dialog's exec() does not return until the dialog closes, so the action must be
    // queued before the click that opens it. A 5 ms timer then ticks inside the dialog's own event
    // loop and acts on the first visible modal widget of type T.
    template <typename T> void WhenModal(const std::function<void(T *)> &act)
    {
        // Parented to the test object. If no matching dialog ever appears, the timer keeps ticking
        // until that object is destroyed.
        auto *poll = new QTimer(this);
        poll->setInterval(5);
        // A tick that finds no modal widget, one of another type, or one not yet shown does
        // nothing and waits for the next tick.
        connect(poll, &QTimer::timeout, this, [poll, act] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // The timer is stopped and scheduled for deletion before the action runs. The action
            // usually closes the dialog, and this way it runs only once.
            poll->stop();
            poll->deleteLater();
            act(dialog);
        });
        poll->start();
    }

    // Runs the window's "载入KV617数据" with these target lines and the given closing button.
    void Import(TfastOffsetFrm *w, const QString &targetText, bool ok = true)
    {
        // mmo2 holds the target lines the dialog imports. Setting it directly skips picking lines
        // from a file. btn6 closes with OK and btn7 without.
        WhenModal<TLoadKV615DataFrm>([targetText, ok](TLoadKV615DataFrm *d) {
            d->mmo2->setPlainText(targetText);
            (ok ? d->btn6 : d->btn7)->click();
        });
        // btn1 opens the import dialog modally, so the action queued above runs inside this click
        // and returns before the next line.
        w->btn1->click();
    }

    static void AnswerPassword(bool ok, const QString &entry, QStringList *asked = nullptr)
    {
        // Records the prompt's caption, text, starting value and mask character when asked is
        // given, so a test sees what the operator would have read. The pointer is captured by
        // value and must stay valid while the prompt can be shown.
        SetPasswordPresenter([=](const QString &caption, const QString &prompt, QString &value, QChar mask) {
            if (asked)
                *asked << caption << prompt << value << QString(mask);
            if (ok)
                value = entry;
            // false is the operator cancelling. true hands entry back to the caller, even when
            // entry is empty.
            return ok;
        });
    }

private slots:
    // Each case starts with no recorded messages and with every question answered OK.
    void init()
    {
        FMessages.clear();
        FAnswer = 1;
        // Messages are recorded instead of shown. Only a question with a Cancel button receives
        // FAnswer; plain notices always report 1, so they never look cancelled.
        SetMessagePresenter([this](const QString &text, bool showCancel) {
            FMessages << text;
            return showCancel ? FAnswer : 1;
        });
    }

    void cleanup()
    {
        // Every presenter is emptied after each case, so no lambda holding a finished case's
        // locals can be called later.
        SetMessagePresenter({});
        SetPasswordPresenter({});
        SetFileDialogPresenter({});
    }

    // ---------------------------------------------------------------- window

    void opening_withoutParaIni_showsTheDefaults()
    {
        Rig r;
        TfastOffsetFrm *w = r.open();
        QVERIFY(w && w->isVisible());
        QVERIFY(!w->isModal());
        QCOMPARE(w->parentWidget(), r.frm.get());
        // A fixed size of 1056 by 610: the minimum and maximum sizes are equal.
        QCOMPARE(w->size(), QSize(1056, 610));
        QCOMPARE(w->minimumSize(), w->maximumSize());
        for (QLineEdit *e : w->StdValueEdits())
            QCOMPARE(e->text(), QStringLiteral("0.0"));
        QStringList limits;
        for (QLineEdit *e : w->LimitEdits())
            limits << e->text();
        // Three min/max pairs, one per channel, in LimitEdits order, with ±0.4 for temperature and
        // ±2.4 for the other two.
        QCOMPARE(limits, (QStringList{"-0.4", "0.4", "-2.4", "2.4", "-2.4", "2.4"}));
        // Each of the GroupCount groups holds a reference time, three measured readings, three
        // offsets and three verdict labels.
        for (int g = 0; g < TfastOffsetFrm::GroupCount; ++g) {
            // A group never set holds time 0, which the editor shows as 1899-12-30 00:00.
            QCOMPARE(w->dtpStdTimeg[g]->dateTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
            for (QLineEdit *e : {w->edtTestTg[g], w->edtTestRhg[g], w->edtTesthPag[g]}) {
                QVERIFY(e->text().isEmpty());
                // The measured readings are disabled and the group offsets read-only, so the
                // operator types neither.
                QVERIFY(!e->isEnabled());
            }
            for (QLineEdit *e : {w->edtPCTg[g], w->edtPCRhg[g], w->edtPCHPag[g]}) {
                QVERIFY(e->text().isEmpty());
                QVERIFY(e->isReadOnly());
            }
            for (QLabel *l : {w->lblTg[g], w->lblRhg[g], w->lblphag[g]}) {
                QCOMPARE(l->text(), QStringLiteral("*"));
                QCOMPARE(TextColour(l), Maroon);
            }
        }
        for (QLineEdit *e : {w->_edtTOffset, w->_edtHOffset, w->_edtPOffset})
            QVERIFY(!e->isEnabled());
        // The offset choice starts on the custom item, whose offsets come from edtPCT, edtPCRH and
        // edtPCHPa.
        QCOMPARE(w->rg1ItemIndex(), int(TfastOffsetFrm::CustomItem));
        QCOMPARE(w->rg1Item[TfastOffsetFrm::CustomItem]->text(), QStringLiteral("自定义"));
        QVERIFY(w->edtPCT->text().isEmpty());
        // The caption's four spaces are part of the text. The accessible name checked elsewhere
        // has one space.
        QCOMPARE(w->btnclose->text(), QStringLiteral("退    出"));
        // Tab goes through a group's standard values before its offsets.
        QCOMPARE(w->edtStdTG[2]->nextInFocusChain(), w->edtStdRHg[2]);
        QCOMPARE(w->edtStdHpaG[2]->nextInFocusChain(), w->edtPCTg[2]);
        // Nothing is written before the operator saves.
        QVERIFY(!QFile::exists(r.paraIni()));
        QVERIFY(FMessages.isEmpty());
    }

    void caption_followsTheLogger_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("caption");
        // Kinds 0 and 1 on a present port give the logger's caption; other kinds and a missing
        // port give the action's English caption under 1033.
        QTest::newRow("kind 1 connected") << 1 << true << "R7052";
        QTest::newRow("kind 0 connected") << 0 << true << "R7052";
        QTest::newRow("kind outside 0 to 2") << 7 << true << "Fast Calibration";
        QTest::newRow("port gone") << 1 << false << "Fast Calibration";
    }
    void caption_followsTheLogger()
    {
        QFETCH(int, kind);
        QFETCH(bool, present);
        QFETCH(QString, caption);
        // For kind 7 the rig connects as kind 2 and then overwrites the stored device type. The
        // window thus sees kind 7 on a link that did connect.
        Rig r(kind == 7 ? 2 : kind, 1033);
        if (kind == 7)
            r.frm->Link->ComCmd.Info.DevType = 7;
        // Set after connecting, so the presence test answers false only when the window is opened.
        r.present = present;
        QCOMPARE(r.open()->windowTitle(), caption);
    }

    void openingAndClosing_keepOneWindow()
    {
        Rig r;
        TfastOffsetFrm *first = r.open();
        // Escape is sent to an edit inside the window, where a dialog would usually close. The
        // window must stay open.
        QTest::keyClick(first->edtStdTG[0], Qt::Key_Escape); // Esc does not close it
        QVERIFY(first->isVisible());
        // The action is enabled before it is triggered, so the second opening goes through the
        // action itself rather than the handler open() calls.
        r.frm->actFastOffSet->setEnabled(true);
        r.frm->actFastOffSet->trigger(); // the action only raises the open window
        QCOMPARE(r.frm->FastOffsetFrm(), first);
        QCOMPARE(r.frm->findChildren<TfastOffsetFrm *>().size(), 1);
        first->btnclose->click();
        // Closing detaches the window from the main window at once, while the object itself is
        // deleted later. QTRY_VERIFY waits for that deferred deletion.
        QVERIFY(!r.frm->FastOffsetFrm());
        QTRY_VERIFY(!r.win);
        // A new opening starts afresh: custom item, empty offsets.
        TfastOffsetFrm *second = r.open();
        QVERIFY(second);
        QCOMPARE(second->rg1ItemIndex(), int(TfastOffsetFrm::CustomItem));
        // The main window frees a window still open when it goes.
        r.frm.reset();
        QVERIFY(!r.win);
    }

    void save_roundsWhatItStores_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key"); // para.ini key
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("kept");     // the edit after saving
        QTest::addColumn<QString>("reopened"); // the edit after closing and opening again
        // edit is an object name and key a para.ini key, both numbered from 1: edtStdTG2 is group
        // 2, edtStdTG[1] in the window's arrays. Stored values are rounded to one decimal with
        // halves away from zero, so 23.25 gives 23.3. The edit keeps the typed text until the
        // window is reopened.
        QTest::newRow("23.25 stores 23.3") << "edtStdTG2"
                                           << "23.25"
                                           << "FStdTG2" << 23.3 << "23.25"
                                           << "23.3";
        QTest::newRow("23.44 stores 23.4") << "edtStdTG2"
                                           << "23.44"
                                           << "FStdTG2" << 23.4 << "23.44"
                                           << "23.4";
        // Halves of negative values round away from zero too: -0.25 stores -0.3.
        QTest::newRow("-0.25 stores -0.3") << "edtStdHpaG5"
                                           << "-0.25"
                                           << "FStdhpaG5" << -0.3 << "-0.25"
                                           << "-0.3";
        // Text that is no number stores 0, while the edit keeps "abc" until the window is opened
        // again.
        QTest::newRow("text that is no number stores 0") << "edtStdRHg4"
                                                         << "abc"
                                                         << "FStdRhG4" << 0.0 << "abc"
                                                         << "0.0";
        // Empty fields differ: an empty standard value shows "0" after saving and an empty limit
        // "0.0". Both store 0.
        QTest::newRow("empty standard value becomes 0") << "edtStdTG6"
                                                        << ""
                                                        << "FStdTG6" << 0.0 << "0"
                                                        << "0.0";
        QTest::newRow("empty limit becomes 0.0") << "edtMaxT"
                                                 << ""
                                                 << "maxt" << 0.0 << "0.0"
                                                 << "0.0";
        // Limits are rounded like standard values: -1.96 stores -2.0.
        QTest::newRow("limit rounded too") << "edtMinRh"
                                           << "-1.96"
                                           << "minrh" << -2.0 << "-1.96"
                                           << "-2.0";
    }
    void save_roundsWhatItStores()
    {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QFETCH(double, stored);
        QFETCH(QString, kept);
        QFETCH(QString, reopened);
        Rig r;
        TfastOffsetFrm *w = r.open();
        w->findChild<QLineEdit *>(edit)->setText(typed);
        const QDateTime time(QDate(2022, 3, 14), QTime(10, 5, 0));
        // Group 3's time (index 2) is set so the file's FstdTimeG3 can be checked. Every other
        // group keeps time 0.
        w->dtpStdTimeg[2]->setDateTime(time);
        w->btnPara->click();
        // The operator is told it was saved.
        QCOMPARE(FMessages, QStringList{CalibText(TCalibText::Saved, 2052)});
        QCOMPARE(w->findChild<QLineEdit *>(edit)->text(), kept);
        // The file holds the rounded value and every group's time.
        TStdParaObj file(r.paraIni());
        // Maps each row's key to the member read back from the file, since the parameter object
        // exposes its values as fields, not by name.
        const QHash<QString, double> values{{"FStdTG2", file.FStdTG2},   {"FStdhpaG5", file.FStdhpaG5},
                                            {"FStdRhG4", file.FStdRhG4}, {"FStdTG6", file.FStdTG6},
                                            {"maxt", file.maxt},         {"minrh", file.minrh}};
        QCOMPARE(values.value(key), stored);
        // QDateTimeToDateTime converts to the same day-number form the file stores, so the
        // comparison can be exact.
        QCOMPARE(file.FstdTimeG3, QDateTimeToDateTime(time));
        QCOMPARE(file.FstdTimeG1, 0.0);
        // No row touches the temperature minimum, so the file holds its default of -0.4.
        QCOMPARE(file.mint, -0.4);
        // Reopened, the window shows what was stored.
        w->close();
        QVERIFY(!r.frm->FastOffsetFrm());
        w = r.open();
        QCOMPARE(w->findChild<QLineEdit *>(edit)->text(), reopened);
        QCOMPARE(w->dtpStdTimeg[2]->dateTime(), time);
    }

    void save_failure_isReportedWithItsReason()
    {
        Rig r;
        // A folder where the file should be: it cannot be written.
        QVERIFY(QDir().mkpath(r.paraIni()));
        TfastOffsetFrm *w = r.open();
        w->edtStdTG[0]->setText(QStringLiteral("21.5"));
        w->btnPara->click();
        QCOMPARE(FMessages.size(), 1);
        // The failure message is two lines: the path that could not be written, then a non-empty
        // reason.
        const QStringList lines = FMessages.first().split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("Unable to write to ") + r.paraIni());
        QVERIFY2(lines.size() == 2 && !lines.last().isEmpty(), qPrintable(FMessages.first()));
        // The values are held all the same.
        QCOMPARE(StdParaObj->FStdTG1, 21.5);
    }

    void clear_setsStandardValuesAndKeepsTypedLimits()
    {
        Rig r;
        TfastOffsetFrm *w = r.open();
        // StdParaObj is the program-wide parameter object. The value set here is what an earlier
        // save would have stored, and the checks below show that btn2 leaves it alone.
        StdParaObj->FStdTG1 = 12.5;
        w->edtStdTG[0]->setText(QStringLiteral("12.5"));
        w->edtMaxT->setText(QStringLiteral("0.5"));
        w->edtMinT->clear();
        // btn2 sets every standard value to "0". Typed limits stay, and only an empty one becomes
        // "0.0", so the cleared temperature minimum does not return to -0.4.
        w->btn2->click();
        for (QLineEdit *e : w->StdValueEdits())
            QCOMPARE(e->text(), QStringLiteral("0"));
        QCOMPARE(w->edtMaxT->text(), QStringLiteral("0.5"));
        QCOMPARE(w->edtMinT->text(), QStringLiteral("0.0"));
        QCOMPARE(w->edtMaxRH->text(), QStringLiteral("2.4"));
        // Stored values and the file wait for a save.
        QCOMPARE(StdParaObj->FStdTG1, 12.5);
        QVERIFY(!QFile::exists(r.paraIni()));
    }

    void offsetEdits_takeDigitsMinusAndPointOnly()
    {
        Rig r;
        TfastOffsetFrm *w = r.open();
        // Key by key: '+', 'a', ',' and 'x' are rejected and '-', '1', '.' and '2' kept, giving
        // -1.2.
        QTest::keyClicks(w->edtPCT, QStringLiteral("+a-1,.2x"));
        QCOMPARE(w->edtPCT->text(), QStringLiteral("-1.2"));
        QTest::keyClick(w->edtPCT, Qt::Key_Backspace);
        QCOMPARE(w->edtPCT->text(), QStringLiteral("-1."));
        // Every one of the 24 offset edits has the filter; the standard values and limits do not.
        QList<QLineEdit *> offsets{w->edtPCT, w->edtPCRH, w->edtPCHPa, w->_edtTOffset, w->_edtHOffset, w->_edtPOffset};
        for (int g = 0; g < TfastOffsetFrm::GroupCount; ++g)
            offsets << w->edtPCTg[g] << w->edtPCRhg[g] << w->edtPCHPag[g];
        // Three custom, three factory, and three for each of the six groups: 24 edits.
        QCOMPARE(offsets.size(), 24);
        for (QLineEdit *e : offsets) {
            QVERIFY2(e->validator(), qPrintable(e->objectName()));
            QString letter = QStringLiteral("1a");
            int pos = 0;
            // The validator looks at characters only. A letter makes the text Invalid, while
            // "--1.2.", with two minus signs and two points, is Acceptable.
            QCOMPARE(e->validator()->validate(letter, pos), QValidator::Invalid);
            QString number = QStringLiteral("--1.2.");
            QCOMPARE(e->validator()->validate(number, pos), QValidator::Acceptable);
        }
        // Standard values have no filter, so the letter x is taken.
        QTest::keyClicks(w->edtStdTG[0], QStringLiteral("x"));
        QVERIFY(w->edtStdTG[0]->text().endsWith(QLatin1Char('x')));
    }

    // A reference time is typed as the field shows it, wherever the cursor stood; the calendar
    // opens at today, not at the 1899-12-30 of a group never set.
    void referenceTime_typedWhole_data()
    {
        QTest::addColumn<QString>("start"); // what the field holds
        QTest::addColumn<QString>("reach"); // how it is reached: focus, click (at its start), all, minutes
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // The text a date-and-time edit shows for time 0, a group that was never set.
        const QString never = QStringLiteral("1899-12-30 00:00:00");
        QTest::newRow("a group never set, focus") << never << "focus"
                                                  << "2026-12-12 13:15:00"
                                                  << "2026-12-12 13:15:00";
        QTest::newRow("a click at its start") << "2025-03-01 00:00:00"
                                              << "click"
                                              << "2026-12-12 13:15:00"
                                              << "2026-12-12 13:15:00";
        QTest::newRow("everything selected") << never << "all"
                                             << "2026-12-12 13:15:00"
                                             << "2026-12-12 13:15:00";
        // Fourteen digits alone fill every section in turn; the edit supplies the separators.
        QTest::newRow("digits alone") << never << "focus"
                                      << "20261212131500"
                                      << "2026-12-12 13:15:00";
        // Single-digit month, day and hour followed by their separator are taken as 03, 05 and 08.
        QTest::newRow("short parts, separators after them") << never << "focus"
                                                            << "2026-3-5 8:05:00"
                                                            << "2026-03-05 08:05:00";
        // With the cursor in the minutes, only that section is replaced: 15 becomes 45 and the
        // rest stays.
        QTest::newRow("only the minutes, clicked") << "2026-12-12 13:15:00"
                                                   << "minutes"
                                                   << "45"
                                                   << "2026-12-12 13:45:00";
    }
    void referenceTime_typedWhole()
    {
        QFETCH(QString, start);
        QFETCH(QString, reach);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        Rig r;
        TfastOffsetFrm *w = r.open();
        w->activateWindow();
        // Waited for so that focus, and the keys sent after it, reach the edit.
        QVERIFY(QTest::qWaitForWindowActive(w));
        QDateTimeEdit *e = w->dtpStdTimeg[1];
        e->setDateTime(QDateTime::fromString(start, format));
        e->setFocus();
        // The date-and-time edit types through its inner QLineEdit. The inner edit's font and
        // geometry locate the characters.
        auto *line = e->findChild<QLineEdit *>();
        QVERIFY(line);
        const QFontMetrics fm(line->font());
        // A click on the character at `at`, as a user places the cursor.
        const auto clickAt = [&](int at) {
            // The x position adds the content's left edge, 2 pixels, the width of the text before
            // the character and half that character's width, landing on its middle. At 14 in
            // "2026-12-12 13:15:00" that is the first minute digit.
            const int x = line->contentsRect().left() + 2 + fm.horizontalAdvance(line->text().left(at)) +
                          fm.horizontalAdvance(line->text().at(at)) / 2;
            QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(x, line->height() / 2));
        };
        // "click" and "minutes" place the cursor on a section, "all" selects everything, and
        // "focus" leaves the cursor where focusing put it.
        if (reach == QLatin1String("click"))
            clickAt(0);
        else if (reach == QLatin1String("minutes"))
            clickAt(14);
        else if (reach == QLatin1String("all"))
            e->selectAll();
        // Keys go to the date-and-time edit itself, as a user's keys arrive.
        QTest::keyClicks(e, typed);
        QCOMPARE(e->dateTime().toString(format), shown);
        // Stored as shown.
        w->btnPara->click();
        // StdTime(2) is group 2, index 1 in the window's arrays, so the saved time matches the
        // field.
        QCOMPARE(FormatDateTimeText(StdParaObj->StdTime(2)), shown);

        // The calendar opens at today's month, whatever the field holds.
        QCalendarWidget *calendar = e->calendarWidget();
        QVERIFY(calendar);
        // A click 6 pixels from the right edge lands on the popup arrow that opens the calendar.
        QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(e->width() - 6, e->height() / 2));
        QTRY_VERIFY(calendar->isVisible());
        const QDate today = QDate::currentDate();
        QCOMPARE(QPair(calendar->yearShown(), calendar->monthShown()), QPair(today.year(), today.month()));
        // The calendar is a separate popup window. Hiding it keeps it from taking the input of the
        // next row.
        calendar->window()->hide();
    }

    void customOffsetFocus_showsTheRangeHint()
    {
        Rig r;
        TfastOffsetFrm *w = r.open();
        QVERIFY(w->StatusPanel->text().isEmpty());
        for (QLineEdit *e : {w->edtPCT, w->edtPCRH, w->edtPCHPa}) {
            w->StatusPanel->clear();
            // The focus-in event is sent directly, so the hint code runs without moving the real
            // focus.
            QFocusEvent in(QEvent::FocusIn);
            QCoreApplication::sendEvent(e, &in);
            QCOMPARE(w->StatusPanel->text(), QStringLiteral("标准偏移范围:-6 TO +6;保留一位小数"));
        }
        // The text stays when the focus moves on.
        QFocusEvent in(QEvent::FocusIn);
        QCoreApplication::sendEvent(w->edtStdTG[0], &in);
        QCOMPARE(w->StatusPanel->text(), QStringLiteral("标准偏移范围:-6 TO +6;保留一位小数"));
    }

    // ---------------------------------------------------------------- offsets and verdicts

    void compute_offsetsAndVerdicts_data()
    {
        QTest::addColumn<double>("stdT");
        QTest::addColumn<double>("sampleT");
        QTest::addColumn<double>("stdRH");
        QTest::addColumn<double>("sampleRH");
        QTest::addColumn<QStringList>("shown"); // measured T, offset T, verdict T, offset RH, verdict RH
        // Offsets are standard minus measured: 25.0 - 24.6 = 0.4 and 50.0 - 47.6 = 2.4 sit exactly
        // on the default limits and pass, so the limits are inclusive.
        QTest::newRow("0.4 and 2.4 pass at the limits")
            << 25.0 << 24.6 << 50.0 << 47.6 << QStringList{"24.6", "0.4", "pass", "2.4", "pass"};
        // One tenth beyond the limits: 0.5 exceeds 0.4 and 2.5 exceeds 2.4, so both fail.
        QTest::newRow("0.5 and 2.5 fail")
            << 25.0 << 24.5 << 50.0 << 47.5 << QStringList{"24.5", "0.5", "No_Pass", "2.5", "No_Pass"};
        // Negative offsets are held to the minimum limits: -0.5 lies below -0.4 and fails, while
        // -2.4 equals -2.4 and passes.
        QTest::newRow("-0.5 fails, -2.4 passes")
            << 25.0 << 25.5 << 50.0 << 52.4 << QStringList{"25.5", "-0.5", "No_Pass", "-2.4", "pass"};
    }
    void compute_offsetsAndVerdicts()
    {
        QFETCH(double, stdT);
        QFETCH(double, sampleT);
        QFETCH(double, stdRH);
        QFETCH(double, sampleRH);
        QFETCH(QStringList, shown);
        Rig r;
        // The first sample, at 10:04:30 with 99.0, lies in the minute before the reference time
        // 10:05:30 and must not be used. The second lies in the right minute.
        r.show({Sample(At(10, 4, 30), 99.0), Sample(At(10, 5, 20), sampleT, sampleRH, 1012.0)});
        StdParaObj->FStdTG1 = stdT;
        StdParaObj->FStdRhG1 = stdRH;
        StdParaObj->FStdhpaG1 = 1012.0;
        TfastOffsetFrm *w = r.open();
        w->dtpStdTimeg[0]->setDateTime(DateTimeToQDateTime(At(10, 5, 30)));
        w->calcPc->click();
        QCOMPARE(w->edtTestTg[0]->text(), shown[0]);
        QCOMPARE(w->edtPCTg[0]->text(), shown[1]);
        QCOMPARE(w->lblTg[0]->text(), shown[2]);
        QCOMPARE(TextColour(w->lblTg[0]), shown[2] == QLatin1String("pass") ? Green : Red);
        QCOMPARE(w->edtPCRhg[0]->text(), shown[3]);
        QCOMPARE(w->lblRhg[0]->text(), shown[4]);
        QCOMPARE(TextColour(w->lblRhg[0]), shown[4] == QLatin1String("pass") ? Green : Red);
        // Pressure 1012.0 against a standard of 1012.0 gives an offset of 0.0, which passes.
        QCOMPARE(w->edtTesthPag[0]->text(), QStringLiteral("1012.0"));
        QCOMPARE(w->edtPCHPag[0]->text(), QStringLiteral("0.0"));
        QCOMPARE(w->lblphag[0]->text(), QStringLiteral("pass"));
        // The other groups found nothing (their time is 1899) and are untouched.
        QCOMPARE(w->lblTg[1]->text(), QStringLiteral("*"));
        QVERIFY(w->edtTestTg[1]->text().isEmpty());
        QVERIFY(FMessages.isEmpty());
    }

    void compute_findsTheSampleOfTheMinute_data()
    {
        QTest::addColumn<QList<double>>("times"); // samples, temperatures 20.0, 21.0, ...
        QTest::addColumn<QString>("measured");    // empty: not found
        // Only seconds 01 to 58 of the reference time's minute count, so a sample at 10:05:00 or
        // 10:05:59 is not taken for 10:05:30.
        QTest::newRow("sample on second 00 not found") << QList<double>{At(10, 5, 0)} << QString();
        QTest::newRow("sample on second 59 not found") << QList<double>{At(10, 5, 59)} << QString();
        QTest::newRow("neighbouring minutes not found") << QList<double>{At(10, 4, 59), At(10, 6, 0)} << QString();
        // With two samples in the minute, list order decides, not time: 10:05:40 (20.0) wins over
        // 10:05:10 (21.0).
        QTest::newRow("two in the minute: the first in the list")
            << QList<double>{At(10, 5, 40), At(10, 5, 10)} << QStringLiteral("20.0");
        QTest::newRow("second 58 found") << QList<double>{At(10, 5, 58)} << QStringLiteral("20.0");
    }
    void compute_findsTheSampleOfTheMinute()
    {
        QFETCH(QList<double>, times);
        QFETCH(QString, measured);
        Rig r;
        QList<TAnalyValueRec> values;
        for (int i = 0; i < times.size(); ++i)
            values << Sample(times[i], 20.0 + i);
        r.show(values);
        TfastOffsetFrm *w = r.open();
        // Group 4 (index 3) has standard temperature 0. A found 20.0 thus gives an offset of -20.0
        // and No_Pass, while no sample leaves "*".
        w->dtpStdTimeg[3]->setDateTime(DateTimeToQDateTime(At(10, 5, 30)));
        w->calcPc->click();
        QCOMPARE(w->edtTestTg[3]->text(), measured);
        QCOMPARE(w->lblTg[3]->text(), measured.isEmpty() ? QStringLiteral("*") : QStringLiteral("No_Pass"));
    }

    void compute_savesWhatIsShownFirst_data()
    {
        QTest::addColumn<QString>("edit"); // typed but not saved
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");     // what para.ini then holds for it
        QTest::addColumn<QStringList>("shown"); // T offset, T verdict, RH offset, RH verdict
        // The sample reads 24.6 ℃ and 50.0 %RH against stored standards of 25.0 and 50.0. A typed
        // standard of 24.1 gives 24.1 - 24.6 = -0.5, beyond -0.4.
        QTest::newRow("reference temperature") << "edtStdTG1"
                                               << "24.1" << 24.1 << QStringList{"-0.5", "No_Pass", "0.0", "pass"};
        // Humidity: 52.4 - 50.0 = 2.4 passes at the limit. Temperature stays 25.0 - 24.6 = 0.4,
        // also a pass.
        QTest::newRow("reference humidity") << "edtStdRHg1"
                                            << "52.4" << 52.4 << QStringList{"0.4", "pass", "2.4", "pass"};
        // A maximum of 0.3 turns the 0.4 temperature offset into No_Pass.
        QTest::newRow("a limit") << "edtMaxT"
                                 << "0.3" << 0.3 << QStringList{"0.4", "No_Pass", "0.0", "pass"};
        // 24.84 is stored as 24.8, and the offset 24.8 - 24.6 = 0.2 is computed from the stored
        // value, while the edit keeps 24.84.
        QTest::newRow("a value rounded as it is stored")
            << "edtStdTG1"
            << "24.84" << 24.8 << QStringList{"0.2", "pass", "0.0", "pass"};
    }
    void compute_savesWhatIsShownFirst()
    {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(double, stored);
        QFETCH(QStringList, shown);
        Rig r;
        r.show({Sample(At(10, 5, 20), 24.6, 50.0, 1012.0)});
        StdParaObj->FStdTG1 = 25.0;
        StdParaObj->FStdRhG1 = 50.0;
        StdParaObj->FStdhpaG1 = 1012.0;
        TfastOffsetFrm *w = r.open();
        w->dtpStdTimeg[0]->setDateTime(DateTimeToQDateTime(At(10, 5, 30)));
        w->findChild<QLineEdit *>(edit)->setText(typed);
        // Not saved, computed: what is on screen is saved as "保存设置" saves it, then used.
        w->calcPc->click();
        QCOMPARE(w->edtPCTg[0]->text(), shown[0]);
        QCOMPARE(w->lblTg[0]->text(), shown[1]);
        QCOMPARE(w->edtPCRhg[0]->text(), shown[2]);
        QCOMPARE(w->lblRhg[0]->text(), shown[3]);
        QCOMPARE(w->findChild<QLineEdit *>(edit)->text(), typed);
        // The file now holds the typed value and group 1's time of 10:05:30, both written by the
        // computation.
        TStdParaObj file(r.paraIni());
        const QHash<QString, double> inFile{
            {"edtStdTG1", file.FStdTG1}, {"edtStdRHg1", file.FStdRhG1}, {"edtMaxT", file.maxt}};
        QCOMPARE(inFile.value(edit), stored);
        QCOMPARE(file.FstdTimeG1, At(10, 5, 30));
        // Said in the status bar, not in a message the operator must close.
        QCOMPARE(w->StatusPanel->text(), CalibText(TCalibText::Saved, 2052));
        QVERIFY2(FMessages.isEmpty(), qPrintable(FMessages.join('\n')));
    }

    void compute_withNothingUnsaved_writesNoFile()
    {
        Rig r;
        // Only group 1's time is set and no value edit differs from what is stored. The
        // computation finds the sample yet writes no file and no status text.
        r.show({Sample(At(10, 5, 20), 24.6)});
        TfastOffsetFrm *w = r.open();
        w->dtpStdTimeg[0]->setDateTime(DateTimeToQDateTime(At(10, 5, 30)));
        w->calcPc->click();
        QCOMPARE(w->edtTestTg[0]->text(), QStringLiteral("24.6"));
        QVERIFY(!QFile::exists(r.paraIni()));
        QVERIFY(w->StatusPanel->text().isEmpty());
    }

    void compute_aValueTooLargeToRound_isRefusedNotStored()
    {
        Rig r;
        r.show({Sample(At(10, 5, 20), 24.6)});
        StdParaObj->FStdTG1 = 25.0;
        TfastOffsetFrm *w = r.open();
        w->dtpStdTimeg[0]->setDateTime(DateTimeToQDateTime(At(10, 5, 30)));
        // 1e307 is a number but cannot be stored rounded. It goes into group 2's humidity while
        // group 1 has everything it needs to compute.
        w->edtStdRHg[1]->setText(QStringLiteral("1e307"));
        // Computing and saving refuse alike before anything is written or computed. The message
        // names group 2's humidity and quotes the typed text.
        for (QPushButton *button : {w->calcPc, w->btnPara}) {
            FMessages.clear();
            button->click();
            // Named, nothing stored, nothing computed.
            QCOMPARE(FMessages, QStringList{CalibText(TCalibText::NotStorable, 2052)
                                                .arg(QStringLiteral("组2 标准湿度"), QStringLiteral("1e307"))});
            QVERIFY(!QFile::exists(r.paraIni()));
            QCOMPARE(StdParaObj->FStdRhG2, 0.0);
            QVERIFY(w->edtTestTg[0]->text().isEmpty());
        }
    }

    void changedGroup_losesItsResult_data()
    {
        QTest::addColumn<QString>("change"); // what changes in group 2
        QTest::newRow("its time") << "time";
        QTest::newRow("its reference temperature") << "edtStdTG2";
        QTest::newRow("its reference humidity") << "edtStdRHg2";
        QTest::newRow("its reference pressure") << "edtStdHpaG2";
    }
    void changedGroup_losesItsResult()
    {
        QFETCH(QString, change);
        Rig r;
        r.show({Sample(At(10, 5, 20), 24.6), Sample(At(11, 5, 20), 20.0)});
        // Groups 1 and 2 (numbered from 1 here) share the reference time and the 24.6 sample.
        // Their standard temperature is 0, so both show -24.6 and No_Pass.
        StdParaObj->SetStdTime(1, At(10, 5, 30));
        StdParaObj->SetStdTime(2, At(10, 5, 30));
        TfastOffsetFrm *w = r.open();
        w->calcPc->click();
        QCOMPARE(w->lblTg[1]->text(), QStringLiteral("No_Pass"));
        QCOMPARE(w->edtPCTg[1]->text(), QStringLiteral("-24.6"));
        // No sample in the data set falls at 12:00, so the recompute below leaves group 2 empty.
        if (change == QLatin1String("time"))
            w->dtpStdTimeg[1]->setDateTime(DateTimeToQDateTime(At(12, 0, 30))); // a minute without a sample
        else
            w->findChild<QLineEdit *>(change)->setText(QStringLiteral("21.0"));
        // Shown as at the start: no sample, no offsets, "*" in maroon.
        for (QLineEdit *e :
             {w->edtTestTg[1], w->edtTestRhg[1], w->edtTesthPag[1], w->edtPCTg[1], w->edtPCRhg[1], w->edtPCHPag[1]})
            QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
        for (QLabel *l : {w->lblTg[1], w->lblRhg[1], w->lblphag[1]}) {
            QCOMPARE(l->text(), QStringLiteral("*"));
            QCOMPARE(TextColour(l), Maroon);
        }
        // The other group keeps its result.
        QCOMPARE(w->edtPCTg[0]->text(), QStringLiteral("-24.6"));
        // Computed again, a group whose minute has no sample stays empty.
        w->calcPc->click();
        // A changed reference leaves the sample in place. Recomputed, group 2 finds 24.6 again and
        // still fails, since neither 21.0 nor a standard of 0 lies within 0.4 of it.
        if (change == QLatin1String("time")) {
            QCOMPARE(w->lblTg[1]->text(), QStringLiteral("*"));
        } else {
            QCOMPARE(w->edtTestTg[1]->text(), QStringLiteral("24.6"));
            QCOMPARE(w->lblTg[1]->text(), QStringLiteral("No_Pass"));
        }
    }

    void compute_withoutRecords()
    {
        Rig r;
        TfastOffsetFrm *w = r.open();
        w->dtpStdTimeg[0]->setDateTime(DateTimeToQDateTime(At(10, 5, 30)));
        // No data view at all: the message, nothing changes.
        w->calcPc->click();
        QCOMPARE(FMessages, QStringList{QStringLiteral("没有测量记录!")});
        QCOMPARE(w->lblTg[0]->text(), QStringLiteral("*"));
        // A data view without a data set: no message, nothing changes.
        FMessages.clear();
        // A data view without a data set computes nothing and says nothing.
        r.frm->ShowDataView(0);
        w->calcPc->click();
        QVERIFY(FMessages.isEmpty());
        QCOMPARE(w->lblTg[0]->text(), QStringLiteral("*"));
        QVERIFY(w->edtPCTg[0]->text().isEmpty());
    }

    // ---------------------------------------------------------------- factory offsets

    void oneKey_writesTheChosenOffsets_data()
    {
        QTest::addColumn<bool>("ok");       // the access code prompt closed with OK
        QTest::addColumn<QString>("entry"); // what was typed there
        QTest::addColumn<int>("item");      // rg1
        QTest::addColumn<QStringList>("custom");
        // "range:" and the line naming the refused fields, under the language text offSetValueError.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("sent"); // offset bytes; empty: nothing sent
        const QStringList some{"1.0", "-2.0", "0.3"};
        // Cancelling the prompt, or confirming it empty, sends nothing and says nothing. A wrong
        // code is said.
        QTest::newRow("cancel: nothing") << false << "zelk" << 6 << some << "" << QByteArray();
        QTest::newRow("empty entry: nothing") << true << "" << 6 << some << "" << QByteArray();
        QTest::newRow("wrong code") << true << "zelk1" << 6 << some << WrongAccessCodeText(2052) << QByteArray();
        // The code is compared without regard to case. ±6.0 lie inside the range, so 60 and -60
        // tenths go as 0x3C and 0xC4.
        QTest::newRow("capitals accepted, ends of the range")
            << true << "ZeLK" << 6 << QStringList{"6.0", "-6.0", "0.0"} << "" << QByteArray::fromHex("3CC400");
        // 6.1 is refused, and the message names only the field that is out of range.
        QTest::newRow("6.1 refused, the field named")
            << true << "zelk" << 6 << QStringList{"0", "6.1", "0"} << "range:自定义湿度偏差：6.1" << QByteArray();
        QTest::newRow("-6.1 refused") << true << "zelk" << 6 << QStringList{"-6.1", "", ""}
                                      << "range:自定义温度偏差：-6.1" << QByteArray();
        // Several refused fields are joined with a full-width semicolon.
        QTest::newRow("two refused: both named") << true << "zelk" << 6 << QStringList{"7", "0", "-9.5"}
                                                 << "range:自定义温度偏差：7；自定义气压偏差：-9.5" << QByteArray();
        // A blank field goes as 100 tenths (0x64), and the read-back below expects the found
        // offset to stay for it. 1.25 goes as 12 tenths (0x0C).
        QTest::newRow("only temperature typed: the others go as 100 tenths")
            << true << "zelk" << 6 << QStringList{"1.25", "", ""} << "" << QByteArray::fromHex("0C6464");
        // A lone "-" goes as 0, and -1.25 as -12 tenths (0xF4).
        QTest::newRow("-1.25 goes as -12")
            << true << "zelk" << 6 << QStringList{"-1.25", "0", "-"} << "" << QByteArray::fromHex("F40000");
        // Item 1 is group 2, which was never computed. All three of its offset fields are empty,
        // so all three go as 100.
        QTest::newRow("group 2 never computed: all 100 tenths")
            << true << "zelk" << 1 << some << "" << QByteArray::fromHex("646464");
        // Item 0 is group 1, computed to 0.5, -2.5 and 0.0. The values 5, -25 and 0 tenths go as
        // 05 E7 00 once the operator confirms the No_Pass question.
        QTest::newRow("group 1 judged No_Pass: written when the operator says so")
            << true << "zelk" << 0 << some << "NoPass" << QByteArray::fromHex("05E700");
        QTest::newRow("group 1 judged No_Pass: not written when cancelled")
            << true << "zelk" << 0 << some << "NoPass-cancel" << QByteArray();
        // A group offset beyond ±6 is refused before the No_Pass question is put.
        QTest::newRow("group 1 judged No_Pass but out of range: refused before the question")
            << true << "zelk" << 0 << some << "NoPass-range" << QByteArray();
    }
    void oneKey_writesTheChosenOffsets()
    {
        QFETCH(bool, ok);
        QFETCH(QString, entry);
        QFETCH(int, item);
        QFETCH(QStringList, custom);
        QFETCH(QString, message);
        QFETCH(QByteArray, sent);
        Rig r;
        // Group 1: 0.5 (No_Pass), -2.5 (No_Pass), 0.0.
        r.show({Sample(At(10, 5, 20), 24.5, 52.5, 1013.0)});
        StdParaObj->FStdTG1 = 25.0;
        StdParaObj->FStdRhG1 = 50.0;
        StdParaObj->FStdhpaG1 = 1013.0;
        TfastOffsetFrm *w = r.open();
        w->dtpStdTimeg[0]->setDateTime(DateTimeToQDateTime(At(10, 5, 30)));
        w->calcPc->click();
        QCOMPARE(w->lblTg[0]->text(), QStringLiteral("No_Pass"));
        w->edtPCT->setText(custom[0]);
        w->edtPCRH->setText(custom[1]);
        w->edtPCHPa->setText(custom[2]);
        // The group edit is read-only to the operator but set here, so the check covers a computed
        // value beyond the range.
        if (message == QLatin1String("NoPass-range")) {
            w->edtPCHPag[0]->setText(QStringLiteral("6.1")); // as if computed so
            message = QStringLiteral("range:组1 气压偏差：6.1");
        }
        w->Setrg1ItemIndex(item);
        // ShowResult is off, so the link's own result messages stay silent. The checks after the
        // write show the write leaves it off.
        r.frm->Link->SetShowResult(false);
        // Answering 2 cancels the No_Pass question, in that one row only.
        FAnswer = message == QLatin1String("NoPass-cancel") ? 2 : 1;
        QStringList asked;
        AnswerPassword(ok, entry, &asked);
        // Cleared so that any request the click causes shows in port.written.
        r.port.clearLog();
        w->oneKeyoffset->click();
        // The range and the verdicts are judged before the access code is asked.
        const bool refusedFirst =
            message.startsWith(QLatin1String("range:")) || message == QLatin1String("NoPass-cancel");
        // Range refusals and a cancelled No_Pass question both end before the prompt, so nothing
        // is recorded for them.
        QCOMPARE(asked, refusedFirst ? QStringList() : (QStringList{"R7052", "请输入密码", "", "*"}));
        QString expected = message;
        if (message.startsWith(QLatin1String("range:")))
            expected = LangIniObj->offSetValueError + QLatin1Char('\n') + message.mid(6);
        else if (message.startsWith(QLatin1String("NoPass")))
            expected = CalibText(TCalibText::NoPassQuestion, 2052).arg(1);
        QCOMPARE(FMessages, expected.isEmpty() ? QStringList() : QStringList{expected});
        // No request goes out at all, not even the 0x17 read that starts a write.
        if (sent.isEmpty()) {
            QVERIFY(r.port.written.isEmpty());
            return;
        }
        // The offsets the logger holds are read first (0.3, 0, -0.5), then the write goes out, then
        // they are read back: a blank field kept its offset.
        QList<int> left;
        // A byte of 100 keeps the offset found before the write. Any other byte is what the logger
        // then holds.
        for (int c = 0; c < 3; ++c)
            left << (int8_t(sent.at(c)) == 100 ? QList<int>{3, 0, -5}.at(c) : int8_t(sent.at(c)));
        FMessages.clear();
        QCOMPARE(r.answerWrite({3, 0, -5}, left).toHex(), sent.toHex());
        // The write does not touch ShowResult: a good end stays silent here; the factory offset
        // fields show what the logger holds after it.
        QVERIFY(FMessages.isEmpty());
        QVERIFY(!r.frm->Link->ShowResult());
        QLineEdit *factory[] = {w->_edtTOffset, w->_edtHOffset, w->_edtPOffset};
        for (int c = 0; c < 3; ++c)
            QCOMPARE(factory[c]->text(), FormatOneDecimal(left.at(c) * 0.1));
        // A confirmed certificate was left for it.
        QVERIFY(QFileInfo(w->LastCertificate()).isFile());
        QCOMPARE(QFileInfo(w->LastCertificate()).absolutePath() + QLatin1Char('/'), r.certificates());
    }

    // A reference file without pressure leaves the groups' reference pressure at 0: the computed
    // pressure offset is the whole air pressure, and the refusal says so in the window's language.
    void oneKey_afterAnImport_refusalNamesTheChannel_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::addColumn<QString>("line");
        QTest::newRow("2052") << 2052 << "组1 气压偏差：-1013.0";
        QTest::newRow("1028") << 1028 << "組1 氣壓偏差：-1013.0";
        QTest::newRow("1033") << 1033 << "Group 1 hPa offset: -1013.0";
    }
    void oneKey_afterAnImport_refusalNamesTheChannel()
    {
        QFETCH(int, langCode);
        QFETCH(QString, line);
        Rig r(2, langCode);
        // The sample is dated today, because imported reference times take today's date. Its
        // minute holds 10:05:30.
        r.show({Sample(QDateTimeToDateTime(QDateTime(QDate::currentDate(), QTime(10, 5, 20))), 24.8, 47.6, 1013.0)});
        TfastOffsetFrm *w = r.open();
        // The line gives group 1 a time, 25.0 ℃ and 48.0 %RH but no pressure, so the standard
        // pressure stays 0.
        Import(w, QStringLiteral("1,10:05:30,25.0,48.0%RH"));
        w->calcPc->click();
        // 0 - 1013.0 = -1013.0, far beyond ±6, so the write is refused before the code is asked.
        QCOMPARE(w->edtPCHPag[0]->text(), QStringLiteral("-1013.0"));
        w->Setrg1ItemIndex(0);
        FMessages.clear();
        QStringList asked;
        AnswerPassword(true, QStringLiteral("zelk"), &asked);
        r.port.clearLog();
        w->oneKeyoffset->click();
        QCOMPARE(FMessages, QStringList{LangIniObj->offSetValueError + QLatin1Char('\n') + line});
        QVERIFY(asked.isEmpty());
        QVERIFY(r.port.written.isEmpty());
    }

    void oneKey_withoutTheLogger_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("hotPlug");
        QTest::newRow("port gone: the hot-plug message") << false << true;
        QTest::newRow("present but not connected: silence") << true << false;
    }
    void oneKey_withoutTheLogger()
    {
        QFETCH(bool, present);
        QFETCH(bool, hotPlug);
        Rig r(present ? -1 : 2, 1033); // -1: the port is there, no logger answered
        r.present = present;
        TfastOffsetFrm *w = r.open();
        w->edtPCT->setText(QStringLiteral("1.0"));
        int asked = 0;
        // The prompt is asked once in both rows: the code comes first. Only afterwards does the
        // missing logger stop the write, with the hot-plug text only when the port is gone.
        SetPasswordPresenter([&](const QString &, const QString &, QString &value, QChar) {
            ++asked;
            value = QStringLiteral("zelk");
            return true;
        });
        w->oneKeyoffset->click();
        QCOMPARE(asked, 1);
        QCOMPARE(FMessages, hotPlug ? QStringList{TKV615Link::HotPlugText(1033)} : QStringList());
        QVERIFY(r.port.written.isEmpty());
    }

    void clearDeviceOffsets_asksAndNeedsTheCode_data()
    {
        QTest::addColumn<int>("answer");       // to the question: 1 OK, 2 Cancel
        QTest::addColumn<QString>("entry");    // the access code typed; empty: cancelled
        QTest::addColumn<QStringList>("said"); // messages after the question
        QTest::addColumn<bool>("sent");
        QTest::newRow("cancelled question: no code asked, nothing sent") << 2 << "zelk" << QStringList() << false;
        QTest::newRow("access code cancelled: nothing") << 1 << "" << QStringList() << false;
        QTest::newRow("wrong code: said, nothing sent")
            << 1 << "zel" << QStringList{WrongAccessCodeText(2052)} << false;
        QTest::newRow("code in capitals: zeros sent") << 1 << "ZELK" << QStringList() << true;
    }
    void clearDeviceOffsets_asksAndNeedsTheCode()
    {
        QFETCH(int, answer);
        QFETCH(QString, entry);
        QFETCH(QStringList, said);
        QFETCH(bool, sent);
        Rig r;
        TfastOffsetFrm *w = r.open();
        // Button1 reads the logger's offsets, and the answer puts -1.2 in the humidity field. That
        // value must survive every path that sends nothing.
        w->Button1->click();
        r.answer(TestFrame(0x17, QByteArray::fromHex("EA0001F40100942700"
                                                     "03F400")));
        QCOMPARE(w->_edtHOffset->text(), QStringLiteral("-1.2"));
        r.port.clearLog();
        // Switched off so the check below can show the clear turning it back on.
        r.frm->Link->SetShowResult(false);
        FAnswer = answer;
        int asked = 0;
        QString caption;
        // An empty entry closes the prompt as cancelled; any other entry confirms it.
        SetPasswordPresenter([&](const QString &c, const QString &, QString &value, QChar) {
            ++asked;
            caption = c;
            value = entry;
            return !entry.isEmpty();
        });
        w->BitBtn1->click();
        // The clear question always comes first, and its answer decides whether the code is asked
        // at all.
        QCOMPARE(FMessages, QStringList{CalibText(TCalibText::ClearQuestion, 2052)} + said);
        QCOMPARE(asked, answer == 1 ? 1 : 0);
        QCOMPARE(caption, answer == 1 ? QStringLiteral("R7052") : QString());
        if (!sent) {
            QVERIFY(r.port.written.isEmpty());
            QCOMPARE(w->_edtHOffset->text(), QStringLiteral("-1.2"));
            return;
        }
        QVERIFY(r.frm->Link->ShowResult());
        FMessages.clear();
        // Zeros go out for all three channels, and a read-back of zeros confirms them.
        QCOMPARE(r.answerWrite({3, -12, 0}, {0, 0, 0}).toHex(), QByteArray("000000"));
        // Said once, after the certificate.
        QCOMPARE(FMessages, QStringList{LangIniObj->offSetOk});
        QVERIFY(r.frm->Link->ShowResult());
        // The fields show the offsets the logger now holds.
        for (QLineEdit *e : {w->_edtTOffset, w->_edtHOffset, w->_edtPOffset})
            QCOMPARE(e->text(), QStringLiteral("0.0"));
        QVERIFY(QFileInfo(w->LastCertificate()).isFile());
    }

    void clearDeviceOffsets_badAck_keepsTheFields()
    {
        Rig r;
        TfastOffsetFrm *w = r.open();
        // Typed straight into the disabled field, so any change to it would show.
        w->_edtTOffset->setText(QStringLiteral("0.3"));
        AnswerPassword(true, QStringLiteral("zelk"));
        w->BitBtn1->click();
        // The write is refused with ack 1, and no read-back is answered.
        r.answerWrite({3, 0, 0}, {}, 1);
        QCOMPARE(FMessages.last(), LangIniObj->CmdFail);
        QCOMPARE(w->_edtTOffset->text(), QStringLiteral("0.3"));
        // Nothing more is asked of the logger, and no certificate is written for a refused write.
        QVERIFY(r.port.written.isEmpty());
        QVERIFY(w->LastCertificate().isEmpty());
        QVERIFY(!QFileInfo::exists(r.certificates()) || QDir(r.certificates()).isEmpty());
        QVERIFY(r.frm->Link->ShowResult());
    }

    void certificate_notConfirmedWhenTheReadBackDiffers_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<bool>("answered"); // the read-back was answered (with other offsets)
        QTest::newRow("other offsets read back") << 1033 << true;
        QTest::newRow("no read-back") << 1033 << false;
        QTest::newRow("other offsets read back, Traditional Chinese") << 1028 << true;
    }
    void certificate_notConfirmedWhenTheReadBackDiffers()
    {
        QFETCH(int, lang);
        QFETCH(bool, answered);
        Rig r(2, lang);
        TfastOffsetFrm *w = r.open();
        w->edtPCT->setText(QStringLiteral("0.4"));
        w->edtPCRH->setText(QStringLiteral("-1.0"));
        w->edtPCHPa->setText(QStringLiteral("0.0"));
        AnswerPassword(true, QStringLiteral("zelk"));
        w->oneKeyoffset->click();
        if (answered) {
            // 0.4 and -1.0 go as 4 and -10 tenths (04 F6 00). The read-back reports -9 tenths for
            // humidity, so the write is not confirmed.
            QCOMPARE(r.answerWrite({0, 0, 0}, {4, -9, 0}).toHex(), QByteArray("04f600"));
        } else {
            // The write is accepted, and the read-back is left to the loop below.
            r.answerWrite({0, 0, 0}, {}, 0);
            // Read back: bad answers until the link gives up; the write was taken, so that is no
            // CmdFail, and the window says it in its own words below.
            for (int i = 0; i < 3 && r.sent() == QList<int>{0x17}; ++i) {
                r.port.clearLog();
                r.answer(QByteArray::fromHex("ABCD0217"));
            }
            QVERIFY(!w->oneKeyoffset->isEnabled() || r.sent().isEmpty());
        }
        // TCertificateInput holds the offsets sent, those found before the write and, only when
        // read back, those left after it. NotConfirmedMessage builds the expected text from it.
        TCertificateInput said;
        said.Sent = {0.4, -1.0, 0.0};
        said.AsFound = TChannelOffsets{0, 0, 0};
        if (answered)
            said.AsLeft = TChannelOffsets{0.4, -0.9, 0};
        // Said plainly, without the success message; the certificate is written all the same.
        QCOMPARE(FMessages, QStringList{NotConfirmedMessage(said, lang)});
        // Humidity differs in both rows, so its channel name appears either way.
        QVERIFY(FMessages.first().contains(CalibText(TCalibText::CertHumidity, lang)));
        // Only the channel that differs is named; without a read-back every channel is.
        QCOMPARE(FMessages.first().contains(CalibText(TCalibText::CertPressure, lang)), !answered);
        const QString pdf = w->LastCertificate();
        QVERIFY(QFileInfo(pdf).isFile());
        QVERIFY(r.frm->Link->ShowResult());
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        // pdftotext writes the PDF's text to standard output, and -layout keeps the page's lines
        // in place.
        QProcess p;
        p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(20000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        const TCalibText status = answered ? TCalibText::CertNotConfirmed : TCalibText::CertNotReadBack;
        // pdftotext may break the sentence; its first words are enough.
        QVERIFY2(text.contains(CalibText(status, lang).left(6)), qPrintable(text));
        QVERIFY2(text.contains(CalibText(TCalibText::CertTitle, lang)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("ROOM1")), qPrintable(text));
    }

    void clicks_whileAWriteRuns_sendNothing()
    {
        Rig r;
        TfastOffsetFrm *w = r.open();
        w->edtPCT->setText(QStringLiteral("0.5"));
        int asked = 0;
        SetPasswordPresenter([&](const QString &, const QString &, QString &value, QChar) {
            ++asked;
            value = QStringLiteral("zelk");
            return true;
        });
        w->oneKeyoffset->click();
        // Only the 0x17 read has gone out; the write waits for its answer.
        QCOMPARE(r.sent(), QList<int>{0x17});
        // Neither write button starts another sequence while the first waits for the logger.
        w->oneKeyoffset->click();
        w->BitBtn1->click();
        QCOMPARE(r.sent(), QList<int>{0x17});
        QCOMPARE(asked, 1);
        QVERIFY(FMessages.isEmpty());
        // 0.5 goes as 5 tenths, and the blank humidity and pressure fields go as 100.
        QCOMPARE(r.answerWrite({0, 0, 0}, {5, 0, 0}).toHex(), QByteArray("056464"));
        QVERIFY(QFileInfo(w->LastCertificate()).isFile());
        // Once it is done, the next click starts again.
        r.port.clearLog();
        w->oneKeyoffset->click();
        QCOMPARE(r.sent(), QList<int>{0x17});
        QCOMPARE(asked, 2);
    }

    void closedDuringTheWrite_theLinkSaysItsResultsAgain()
    {
        Rig r;
        TfastOffsetFrm *w = r.open();
        w->edtPCT->setText(QStringLiteral("0.5"));
        AnswerPassword(true, QStringLiteral("zelk"));
        QVERIFY(r.frm->Link->ShowResult());
        w->oneKeyoffset->click();
        // Answering the read lets the 0x22 write go out.
        r.answer(Rig::current(0, 0, 0));
        QCOMPARE(r.sent(), (QList<int>{0x17, 0x22}));
        // Held back while the window writes its certificate; the window goes away meanwhile.
        QVERIFY(!r.frm->Link->ShowResult());
        w->close();
        // Runs the deferred deletion of the closed window now instead of at a later event loop
        // turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!r.win);
        QVERIFY(r.frm->Link->ShowResult());
        r.answer(TestFrame(0x22, QByteArray(1, '\0')));
        QVERIFY(FMessages.isEmpty()); // not before the read-back
        // Read back 5, 0 and -1 tenths, so the link's own message lists 0.5, 0.0 and -0.1.
        r.answer(Rig::current(5, 0, -1));
        QCOMPARE(FMessages, QStringList{LangIniObj->offSetOk +
                                        QStringLiteral("\n记录仪现在的偏移：温度 0.5 ℃，湿度 0.0 %RH，气压 -0.1 hPa")});
    }

    void readFactoryOffsets_fillsTheDisabledEdits()
    {
        Rig r;
        TfastOffsetFrm *w = r.open();
        w->Button1->click();
        QCOMPARE(r.sent(), QList<int>{0x17});
        // 23.4 ℃ with user offset 0.1, 50.0 %RH, 1013.2 hPa; factory offsets 0.3, -1.2, 0.
        r.answer(TestFrame(0x17, QByteArray::fromHex("EA0001F40100942700"
                                                     "03F400")));
        QCOMPARE(w->_edtTOffset->text(), QStringLiteral("0.3"));
        QCOMPARE(w->_edtHOffset->text(), QStringLiteral("-1.2"));
        QCOMPARE(w->_edtPOffset->text(), QStringLiteral("0.0"));
        // Any current-readings answer fills them while the window is open.
        r.frm->Link->DoReadCurrent();
        r.answer(TestFrame(0x17, QByteArray::fromHex("EA0001F40100942700"
                                                     "ECFF05")));
        QCOMPARE(w->_edtTOffset->text(), QStringLiteral("-2.0"));
        QCOMPARE(w->_edtHOffset->text(), QStringLiteral("-0.1"));
        QCOMPARE(w->_edtPOffset->text(), QStringLiteral("0.5"));
        QVERIFY(FMessages.isEmpty());
        // Closed, the answer finds no window and nothing breaks.
        w->close();
        r.frm->Link->DoReadCurrent();
        r.answer(TestFrame(0x17, QByteArray::fromHex("EA0001F40100942700"
                                                     "030000")));
        QVERIFY(FMessages.isEmpty());
    }

    // ---------------------------------------------------------------- reference import

    void import_fillsGroupsAndSaves_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("filled"); // groups given new values
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QStringList>("first"); // time, temperature edit, humidity edit of group 1
        QTest::addColumn<QString>("said");      // the message of a short line
        // full ends with a line break, so as target text it has a third, empty line.
        const QString full = QStringLiteral("1,10:05:00,23.5,45.6\n2,10:06:00,23.6,45.7\n");
        QTest::newRow("one line, comma separated")
            << "1,10:05:00,23.5,45.6" << 1 << true << QStringList{"10:05:00", "23.5", "45.6"} << QString();
        QTest::newRow("blanks separate like commas")
            << "1  10:05:00\t23.5   45.6" << 1 << true << QStringList{"10:05:00", "23.5", "45.6"} << QString();
        QTest::newRow("45.6%RH gives 45.6")
            << "1,10:05:00,23.5,45.6%RH" << 1 << true << QStringList{"10:05:00", "23.5", "45.6"} << QString();
        // 100.0 shows as "100." in the edit, and 100 is stored.
        QTest::newRow("100.0 gives 100.")
            << "1,10:05:00,23.5,100.0" << 1 << true << QStringList{"10:05:00", "23.5", "100."} << QString();
        QTest::newRow("a blank last line stops the import as a short line does")
            << full << 2 << false << QStringList{"10:05:00", "23.5", "45.6"}
            << QStringLiteral("目标数据第 3 行少于 4 个字段，导入已停止，设置未保存：\n“”");
        // Only six lines are read, one per group, so the short eighth line is never checked.
        QTest::newRow("eight lines fill six groups")
            << full + QStringLiteral("3,10:07:00,1,1\n4,10:08:00,1,1\n5,10:09:00,1,1\n6,10:10:00,1,1\n"
                                     "7,10:11:00,1,1\n8,short")
            << 6 << true << QStringList{"10:05:00", "23.5", "45.6"} << QString();
        // Lines before the short one still fill their groups on screen, but nothing is saved.
        QTest::newRow("3 fields in line 3: groups 1 and 2, nothing saved")
            << full + QStringLiteral("3,10:07:00,23.7\n4,10:08:00,1,1") << 2 << false
            << QStringList{"10:05:00", "23.5", "45.6"}
            << QStringLiteral("目标数据第 3 行少于 4 个字段，导入已停止，设置未保存：\n“3,10:07:00,23.7”");
        // Semicolons do not separate fields, so the first line is one field and no group is
        // filled.
        QTest::newRow("a short first line: nothing filled")
            << "1;10:05:00;23.5;45.6\n2,10:06:00,23.6,45.7" << 0 << false << QStringList{"1899-12-30", "0.0", "0.0"}
            << QStringLiteral("目标数据第 1 行少于 4 个字段，导入已停止，设置未保存：\n“1;10:05:00;23.5;45.6”");
        // 25:61:00 is no valid time, and the group gets the current date and time.
        QTest::newRow("bad time gives now")
            << "1,25:61:00,23.5,45.6" << 1 << true << QStringList{"now", "23.5", "45.6"} << QString();
    }
    void import_fillsGroupsAndSaves()
    {
        QFETCH(QString, target);
        QFETCH(int, filled);
        QFETCH(bool, saved);
        QFETCH(QStringList, first);
        QFETCH(QString, said);
        Rig r;
        // Group 3's temperature and group 1's pressure are set beforehand to show which values an
        // import leaves alone.
        StdParaObj->FStdTG3 = 11.1;
        StdParaObj->FStdhpaG1 = 1000.5;
        TfastOffsetFrm *w = r.open();
        const QDateTime before = QDateTime::currentDateTime();
        Import(w, target);
        const QDateTime shown = w->dtpStdTimeg[0]->dateTime();
        // A valid time takes today's date. An invalid one must lie within five seconds of the
        // import's start.
        if (first[0] == QLatin1String("now"))
            QVERIFY(qAbs(shown.secsTo(before)) <= 5);
        else if (filled == 0)
            QCOMPARE(shown, QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        else
            QCOMPARE(shown, QDateTime(QDate::currentDate(), QTime::fromString(first[0], QStringLiteral("HH:mm:ss"))));
        QCOMPARE(w->edtStdTG[0]->text(), first[1]);
        QCOMPARE(w->edtStdRHg[0]->text(), first[2]);
        // Groups beyond the filled ones keep what they showed; pressure never changes.
        for (int g = filled; g < TfastOffsetFrm::GroupCount; ++g)
            QCOMPARE(w->dtpStdTimeg[g]->dateTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        // Group 3's temperature becomes 1 only when at least three lines were imported.
        QCOMPARE(w->edtStdTG[2]->text(), filled >= 3 ? QStringLiteral("1") : QStringLiteral("11.1"));
        QCOMPARE(w->edtStdHpaG[0]->text(), QStringLiteral("1000.5"));
        QCOMPARE(QFile::exists(r.paraIni()), saved);
        if (saved) {
            TStdParaObj file(r.paraIni());
            // The file holds the typed text read as a number; humidity is compared after rounding,
            // as saving rounds it.
            QCOMPARE(file.FStdTG1, TextToFloatOrZero(first[1]));
            QCOMPARE(file.FStdRhG1, RoundOneDecimal(TextToFloatOrZero(first[2])));
            QCOMPARE(file.FStdhpaG1, 1000.5);
            QCOMPARE(file.FStdTG3, filled >= 3 ? 1.0 : 11.1);
        } else {
            // A stopped import leaves the stored group 1 temperature at 0, even where the edit
            // shows the imported value.
            QCOMPARE(StdParaObj->FStdTG1, 0.0);
        }
        QCOMPARE(FMessages, saved ? QStringList{CalibText(TCalibText::Saved, 2052)} : QStringList{said});
    }

    void import_cancelOrEmptyChangesNothing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("ok");
        QTest::newRow("cancel") << "1,10:05:00,23.5,45.6" << false;
        // OK with no target lines fills nothing, just as cancelling does.
        QTest::newRow("OK with an empty target list") << "" << true;
    }
    void import_cancelOrEmptyChangesNothing()
    {
        QFETCH(QString, target);
        QFETCH(bool, ok);
        Rig r;
        TfastOffsetFrm *w = r.open();
        Import(w, target, ok);
        QCOMPARE(w->edtStdTG[0]->text(), QStringLiteral("0.0"));
        QCOMPARE(w->dtpStdTimeg[0]->dateTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        QVERIFY(!QFile::exists(r.paraIni()));
    }

    // ---------------------------------------------------------------- accessible names

    void everyControl_hasAnAccessibleName()
    {
        Rig r;
        TfastOffsetFrm *w = r.open();
        // The import dialog is checked without being shown, built for 2052.
        TLoadKV615DataFrm d(2052);
        for (QWidget *top : {static_cast<QWidget *>(w), static_cast<QWidget *>(&d)}) {
            int controls = 0;
            for (QWidget *c : top->findChildren<QWidget *>()) {
                // Buttons, line edits, date-and-time edits and text lists count as controls.
                const bool interactive = qobject_cast<QAbstractButton *>(c) || qobject_cast<QLineEdit *>(c) ||
                                         qobject_cast<QDateTimeEdit *>(c) || qobject_cast<QPlainTextEdit *>(c);
                // Line edits inside a date-and-time edit belong to it.
                if (!interactive || qobject_cast<QDateTimeEdit *>(c->parentWidget()))
                    continue;
                ++controls;
                QVERIFY2(!c->accessibleName().isEmpty(), qPrintable(top->objectName() + "/" + c->objectName()));
            }
            // Lower bounds on the count keep the check from passing on a window where few children
            // were found.
            QVERIFY(controls >= (top == w ? 87 : 9));
        }
        QCOMPARE(w->edtStdTG[1]->accessibleName(), QStringLiteral("组2 标准温度"));
        QCOMPARE(w->btnclose->accessibleName(), QStringLiteral("退 出"));
    }

    // ---------------------------------------------------------------- the windows' language

    void texts_followTheWindowsLanguage_data()
    {
        QTest::addColumn<int>("langCode");
        // The caption without a logger, "Min hpa", "载入KV617数据", "退    出", the range hint, the
        // saved message, the import's caption and its "清除目标记录All", the prompt's line.
        QTest::addColumn<QStringList>("texts");
        // The Simplified Chinese window reads exactly as it always has, its English labels included.
        QTest::newRow("2052") << 2052
                              << QStringList{"快速校准",
                                             "Min hpa",
                                             "载入KV617数据",
                                             "退    出",
                                             "标准偏移范围:-6 TO +6;保留一位小数",
                                             "设置已保存",
                                             "加载KV617测量数据...",
                                             "清除目标记录All",
                                             "请输入密码"};
        QTest::newRow("1028") << 1028
                              << QStringList{"快速校正",
                                             "Min hpa",
                                             "載入 KV617 資料",
                                             "離    開",
                                             "標準偏移範圍：-6 至 +6；保留一位小數",
                                             "設定已儲存",
                                             "載入 KV617 量測資料",
                                             "全部清除",
                                             "請輸入密碼"};
        QTest::newRow("1033") << 1033
                              << QStringList{"Fast Calibration",
                                             "Min hpa",
                                             "Load KV617 data",
                                             "Close",
                                             "Offsets from -6 to +6, one decimal",
                                             "Settings saved.",
                                             "Load KV617 Readings",
                                             "Remove all",
                                             "Enter the access code"};
    }
    void texts_followTheWindowsLanguage()
    {
        QFETCH(int, langCode);
        QFETCH(QStringList, texts);
        Rig r(2, langCode);
        r.present = false; // without the logger the caption is the action's
        TfastOffsetFrm *w = r.open();
        QStringList shown{w->windowTitle(), w->lblMinHpc->text(), w->btn1->text(), w->btnclose->text()};
        // Called directly to produce the range hint without a focus event.
        w->edtPCTEnter();
        shown << w->StatusPanel->text();
        w->btnPara->click();
        // value(0) gives an empty text instead of failing if the save said nothing.
        shown << FMessages.value(0);
        // Reads the dialog's caption and btn5's label, then closes the dialog with btn7.
        WhenModal<TLoadKV615DataFrm>([&shown](TLoadKV615DataFrm *d) {
            shown << d->windowTitle() << d->btn5->text();
            d->btn7->click();
        });
        w->btn1->click();
        QStringList asked;
        AnswerPassword(false, QString(), &asked);
        // init's presenter answers BitBtn1's clear question with OK, and then the prompt is
        // cancelled. The second recorded entry is the prompt's text.
        w->BitBtn1->click();
        shown << asked.value(1);
        QCOMPARE(shown, texts);
        // The verdicts are the same words in every language.
        w->Setrg1ItemIndex(0);
        // The first item's label is the translated group name.
        QCOMPARE(w->rg1Item[0]->text(), langCode == 1033   ? QStringLiteral("Group 1")
                                        : langCode == 1028 ? QStringLiteral("組1")
                                                           : QStringLiteral("组1"));
    }

    void fixedCaptions_readTheSameInEveryLanguage_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::newRow("2052") << 2052;
        QTest::newRow("1028") << 1028;
        QTest::newRow("1033") << 1033;
    }

    // The limit labels, the import's open buttons and the verdicts are quoted word for word by
    // calibration procedures: no language translates them. Screen readers get the translated name.
    void fixedCaptions_readTheSameInEveryLanguage()
    {
        QFETCH(int, langCode);
        Rig r(2, langCode);
        r.show({Sample(At(10, 5, 20), 24.5, 50.0, 1012.0)});
        StdParaObj->FStdTG1 = 25.0;
        StdParaObj->FStdRhG1 = 50.0;
        StdParaObj->FStdhpaG1 = 1012.0;
        TfastOffsetFrm *w = r.open();
        QCOMPARE((QStringList{w->lblMinT->text(), w->lblMaxT->text(), w->lblMinRh->text(), w->lblMaxRH->text(),
                              w->lblMinHpc->text(), w->lblmaxHpc->text()}),
                 (QStringList{"Min T", "Max T", "Min Rh", "Max Rh", "Min hpa", "Max hpa"}));
        QCOMPARE(w->edtMinT->accessibleName(), CalibText(TCalibText::MinTName, langCode));
        TLoadKV615DataFrm dialog(langCode);
        QCOMPARE(dialog.btn1->text(), QStringLiteral("Open KV617 Data(.txt)"));
        QCOMPARE(dialog.btn2->text(), QStringLiteral("Open KV615 Data"));
        QCOMPARE(dialog.btn1->accessibleName(), CalibText(TCalibText::OpenKv617Name, langCode));
        // 25.0 against 24.5 is an offset of 0.5, beyond the default 0.4.
        w->dtpStdTimeg[0]->setDateTime(DateTimeToQDateTime(At(10, 5, 30)));
        // Against 24.5, the standard of 25.0 gives 0.5 and fails, while humidity 50.0 against 50.0
        // passes, whatever the language.
        w->calcPc->click();
        QCOMPARE(w->lblTg[0]->text(), QStringLiteral("No_Pass"));
        QCOMPARE(w->lblRhg[0]->text(), QStringLiteral("pass"));
    }

    // A short line is named in the window's language.
    void import_shortLineMessage_followsTheLanguage_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("1028") << 1028
                              << QStringLiteral(
                                     "目標資料第 2 行少於 4 個欄位，匯入已停止，設定未儲存：\n「2 10:06:00」");
        QTest::newRow("1033") << 1033
                              << QStringLiteral("Line 2 of the target data has fewer than 4 fields; the import "
                                                "stopped and nothing was saved:\n\"2 10:06:00\"");
    }
    void import_shortLineMessage_followsTheLanguage()
    {
        QFETCH(int, langCode);
        QFETCH(QString, said);
        Rig r(2, langCode);
        TfastOffsetFrm *w = r.open();
        Import(w, QStringLiteral("1,10:05:00,23.5,45.6\n2 10:06:00"));
        QCOMPARE(FMessages, QStringList{said});
        QCOMPARE(w->edtStdTG[0]->text(), QStringLiteral("23.5"));
        QVERIFY(!QFile::exists(r.paraIni()));
    }

    // ---------------------------------------------------------------- the import dialog on its own

    void layout_andEmptyListsWhenShown()
    {
        TLoadKV615DataFrm d(2052);
        // Text put in the source list before showing is gone once the dialog is shown.
        d.mmo1->setPlainText(QStringLiteral("old"));
        d.show();
        QCOMPARE(d.size(), QSize(818, 415));
        QCOMPARE(d.windowTitle(), QStringLiteral("加载KV617测量数据..."));
        // The child widths are exact values, like the dialog's own size.
        QCOMPARE(d.grp1->width(), 385);
        QCOMPARE(d.pnl1->width(), 112);
        QCOMPARE(d.grp2->width(), 313);
        QVERIFY(d.mmo1->toPlainText().isEmpty());
        QVERIFY(d.mmo1->isReadOnly() && d.mmo2->isReadOnly());
        QCOMPARE(d.mmo1->toolTip(), QStringLiteral("双击选中并添加记录！"));
        QCOMPARE(d.mmo2->toolTip(), QStringLiteral("前6条记录有效！"));
        // "Open KV615 Data" does nothing.
        d.btn2->click();
        QVERIFY(d.mmo2->toPlainText().isEmpty());
        QVERIFY(FMessages.isEmpty());
    }

    void loading_honoursByteOrderMarks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString text = QStringLiteral("序号,时间,温度,湿度\r\n1,10:05:00,23.5,45.6%RH\r\n");
        // The UTF-8 mark is the three bytes EF BB BF before the UTF-8 text.
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QByteArray le("\xFF\xFE"), be("\xFE\xFF");
        // The UTF-16 rows are built by hand, one code unit per QChar, low byte first for
        // little-endian and high byte first for big-endian, each after its own mark.
        for (QChar c : text) {
            le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
            be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        }
        QTest::newRow("UTF-16 little-endian with mark") << le;
        QTest::newRow("UTF-16 big-endian with mark") << be;
        // Without a mark the bytes are read in the local 8-bit encoding, the one toLocal8Bit
        // produced here.
        QTest::newRow("no mark: local code page") << text.toLocal8Bit();
    }
    void loading_honoursByteOrderMarks()
    {
        QFETCH(QByteArray, bytes);
        TLoadKV615DataFrm d(2052);
        d.show();
        Choose(WriteFile(QStringLiteral("kv617.txt"), bytes));
        d.btn1->click();
        // Two lines: the final line break starts none.
        QCOMPARE(d.mmo1->toPlainText(), QStringLiteral("序号,时间,温度,湿度\n1,10:05:00,23.5,45.6%RH"));
        // Carriage returns are removed, and the final break adds no empty third line.
        QCOMPARE(d.mmo1->document()->blockCount(), 2);
        QVERIFY(FMessages.isEmpty());
    }

    void loading_anUnreadableFile_keepsTheList()
    {
        TLoadKV615DataFrm d(2052);
        d.show();
        Choose(WriteFile(QStringLiteral("good.txt"), "1,10:05:00,23.5,45.6\n"));
        d.btn1->click();
        // A path with no file behind it. The message names the file and a reason, and the list
        // keeps the earlier file's line.
        Choose(FDir.filePath(QStringLiteral("missing.txt")));
        d.btn1->click();
        QCOMPARE(FMessages.size(), 1);
        QVERIFY2(FMessages.first().startsWith(QStringLiteral("无法读取文件 missing.txt：")) &&
                     FMessages.first().size() > QStringLiteral("无法读取文件 missing.txt：").size(),
                 qPrintable(FMessages.first()));
        QCOMPARE(d.mmo1->toPlainText(), QStringLiteral("1,10:05:00,23.5,45.6"));
        // Cancelled file dialog: nothing happens.
        SetFileDialogPresenter([](const TFileDialogRequest &) { return std::optional<TFileChoice>(); });
        d.btn1->click();
        QCOMPARE(FMessages.size(), 1);
        // ReadErrorText joins the language's text, the file name and the reason. The 1033 and 1028
        // forms differ in wording and in separator.
        QCOMPARE(TLoadKV615DataFrm::ReadErrorText(1033, "a.txt", "No such file"),
                 QStringLiteral("Cannot read the file a.txt: No such file"));
        QCOMPARE(TLoadKV615DataFrm::ReadErrorText(1028, "a.txt", "x"), QStringLiteral("無法讀取檔案 a.txt：x"));
    }

    void loading_aSpecialFile_isRefusedLikeAnUnreadableOne_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO (opening it would wait for a writer)") << "fifo";
        QTest::newRow("device") << "device";
        QTest::newRow("folder") << "folder";
    }
    void loading_aSpecialFile_isRefusedLikeAnUnreadableOne()
    {
        QFETCH(QString, kind);
        QString path = FDir.filePath(QStringLiteral("special-") + kind);
        if (kind == QLatin1String("fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 || errno == EEXIST);
        else if (kind == QLatin1String("device"))
            path = QStringLiteral("/dev/zero");
        else
            QVERIFY(QDir().mkpath(path));
        TLoadKV615DataFrm d(2052);
        d.show();
        Choose(WriteFile(QStringLiteral("good.txt"), "1,10:05:00,23.5,45.6\n"));
        d.btn1->click();
        Choose(path);
        d.btn1->click();
        // The message names the file by its last path part, with NotRegularText as the reason, and
        // the list keeps the good file's line.
        const QString name = QFileInfo(path).fileName();
        QCOMPARE(FMessages,
                 QStringList{TLoadKV615DataFrm::ReadErrorText(2052, name, TLoadKV615DataFrm::NotRegularText(2052))});
        QCOMPARE(d.mmo1->toPlainText(), QStringLiteral("1,10:05:00,23.5,45.6"));
    }

    void blankTargetLine_canBeDeleted()
    {
        TLoadKV615DataFrm d(2052);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        Choose(WriteFile(QStringLiteral("blank.txt"), "1,10:05:00,23.5,45.6\n\n2,10:06:00,23.6,45.7\n"));
        d.btn1->click();
        // Before any click, btn3 takes the first source line.
        d.btn3->click();
        ClickLine(d.mmo1, 1); // the blank line
        d.btn3->click();
        // The blank source line becomes an empty second target line.
        QCOMPARE(d.TargetLines(), (QStringList{"1,10:05:00,23.5,45.6", ""}));
        ClickLine(d.mmo2, 1);
        QCOMPARE(d.TargetIndex(), 1);
        d.btn4->click();
        QCOMPARE(d.TargetLines(), QStringList{"1,10:05:00,23.5,45.6"});
    }

    void import_aValueTooLargeToRound_isRefused()
    {
        Rig r;
        TfastOffsetFrm *w = r.open();
        Import(w, QStringLiteral("1,10:05:00,1e307,45.6"));
        // The edit takes the text even though saving refuses it.
        QCOMPARE(w->edtStdTG[0]->text(), QStringLiteral("1e307"));
        QCOMPARE(
            FMessages,
            QStringList{
                CalibText(TCalibText::NotStorable, 2052).arg(QStringLiteral("组1 标准温度"), QStringLiteral("1e307"))});
        QVERIFY(!QFile::exists(r.paraIni()));
        QCOMPARE(StdParaObj->FStdTG1, 0.0);
        // The refused line leaves no NaN behind in the stored humidity.
        QVERIFY(!std::isnan(StdParaObj->FStdRhG1));
    }

    void picking_linesIntoTheTarget()
    {
        TLoadKV615DataFrm d(2052);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        Choose(WriteFile(QStringLiteral("five.txt"), "line0\nline1\nline2\nline3\nline4\n"));
        d.btn1->click();
        // Before any click the first line is taken.
        d.btn3->click();
        // Source index 0 holds before any click, so line0 goes first.
        QCOMPARE(d.mmo2->toPlainText(), QStringLiteral("line0"));
        // A click selects the whole line under the pointer.
        ClickLine(d.mmo1, 3);
        QCOMPARE(d.SourceIndex(), 3);
        QCOMPARE(d.mmo1->textCursor().selectedText(), QStringLiteral("line3"));
        d.btn3->click();
        // A double-click adds the line under the pointer.
        ClickLine(d.mmo1, 2, true);
        QCOMPARE(d.SourceIndex(), 2);
        // Lines are added in the order they were picked, not in file order: line0, line3, line2.
        QCOMPARE(d.mmo2->toPlainText(), QStringLiteral("line0\nline3\nline2"));
        // A shorter file loaded after a click: the index lies beyond it, nothing is added.
        ClickLine(d.mmo1, 4);
        Choose(WriteFile(QStringLiteral("two.txt"), "a\nb"));
        d.btn1->click();
        // The index stays at 4, beyond the two-line file, so btn3 adds nothing and the target
        // keeps three lines.
        QCOMPARE(d.SourceIndex(), 4);
        d.btn3->click();
        QCOMPARE(d.mmo2->document()->blockCount(), 3);
        // Deleting: the clicked target line; an index beyond the list deletes nothing.
        ClickLine(d.mmo2, 1);
        QCOMPARE(d.TargetIndex(), 1);
        d.btn4->click();
        QCOMPARE(d.mmo2->toPlainText(), QStringLiteral("line0\nline2"));
        // The same index 1 again deletes line2, leaving line0.
        ClickLine(d.mmo2, 1);
        d.btn4->click();
        d.btn4->click(); // the caret is back on line 0 after the change
        QCOMPARE(d.mmo2->toPlainText(), QString());
        d.mmo2->setPlainText(QStringLiteral("x\ny"));
        // btn5 empties the target list.
        d.btn5->click();
        QVERIFY(d.mmo2->toPlainText().isEmpty());
    }

    void emptySource_addsNothing()
    {
        TLoadKV615DataFrm d(2052);
        d.show();
        // With no source line at all, adding leaves the target empty.
        d.btn3->click();
        QVERIFY(d.mmo2->toPlainText().isEmpty());
    }

    // Pictures for the documentation: the window after a computation with both verdict colours,
    // and the import dialog with a loaded file.
    void pictures_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::addColumn<QString>("suffix"); // the Simplified Chinese pictures are the manuals'
        QTest::newRow("2052") << 2052 << QString();
        QTest::newRow("1028") << 1028 << QStringLiteral("-1028");
        QTest::newRow("1033") << 1033 << QStringLiteral("-1033");
    }
    void pictures()
    {
        QFETCH(int, langCode);
        QFETCH(QString, suffix);
        const QString outDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        if (outDir.isEmpty())
            QSKIP("KV615_SCREENSHOT_DIR is not set");
        // Every message answers 1 here, so nothing waits on a question while pictures are taken.
        SetMessagePresenter([](const QString &, bool) { return 1; });
        Rig r(2, langCode);
        QList<TAnalyValueRec> values;
        // From 10:00:20 the samples are 1/1440 of a day apart. Temperatures cycle through 7 values
        // and humidities through 5, so the groups differ.
        for (int i = 0; i < 120; ++i)
            values << Sample(At(10, 0, 20) + i / 1440.0, 24.3 + (i % 7) * 0.1, 47.0 + (i % 5) * 0.3, 1012.4);
        r.show(values);
        const double refs[6][3] = {{24.8, 48.5, 1012.8}, {24.9, 49.9, 1012.4}, {24.5, 47.5, 1013.0},
                                   {25.2, 47.9, 1011.9}, {24.6, 50.1, 1012.6}, {24.7, 48.0, 1012.5}};
        for (int g = 0; g < 6; ++g) {
            StdParaObj->SetStdT(g + 1, refs[g][0]);
            StdParaObj->SetStdRh(g + 1, refs[g][1]);
            StdParaObj->SetStdHpa(g + 1, refs[g][2]);
            // Group g + 1 gets 10:05 plus 9g minutes: 10:05, 10:14 and so on up to 10:50.
            StdParaObj->SetStdTime(g + 1, At(10, 5 + 9 * g, 0));
        }
        TfastOffsetFrm *w = r.open();
        w->calcPc->click();
        // Item 1, group 2, is shown chosen, and Button1's read fills the factory offsets.
        w->Setrg1ItemIndex(1);
        w->Button1->click();
        r.answer(TestFrame(0x17, QByteArray::fromHex("EA0001F40100942700"
                                                     "03F400")));
        w->edtPCTEnter();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCoreApplication::processEvents();
        // Saved as fast-calibration.png, with a language suffix for every code but 2052.
        QVERIFY(w->grab().save(outDir + QStringLiteral("/fast-calibration%1.png").arg(suffix)));

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("KV617_20220314.txt"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Thirty lines with times 10:05 to 10:34 as two-digit minutes. The %RH after %4 stays
        // literal, since R is not a digit.
        for (int i = 0; i < 30; ++i)
            f.write(QStringLiteral("%1,10:%2:00,%3,%4%RH\r\n")
                        .arg(i + 1)
                        .arg(i + 5, 2, 10, QLatin1Char('0'))
                        .arg(24.5 + (i % 4) * 0.1, 0, 'f', 1)
                        .arg(48.0 + (i % 6) * 0.2, 0, 'f', 1)
                        .toUtf8());
        f.close();
        SetFileDialogPresenter([file](const TFileDialogRequest &) {
            return std::optional<TFileChoice>(TFileChoice{file, 1});
        });
        bool grabbed = false;
        WhenModal<TLoadKV615DataFrm>([&](TLoadKV615DataFrm *d) {
            d->btn1->click();
            for (int line : {0, 9, 18}) {
                d->mmo1->setTextCursor(QTextCursor(d->mmo1->document()->findBlockByNumber(line)));
                d->mmo1Click();
                d->btn3Click();
            }
            d->mmo1->setTextCursor(QTextCursor(d->mmo1->document()->findBlockByNumber(27)));
            d->mmo1Click();
            QCoreApplication::processEvents();
            grabbed = d->grab().save(outDir + QStringLiteral("/kv617-import%1.png").arg(suffix));
            d->btn7->click();
        });
        w->btn1->click();
        QVERIFY(grabbed);

        // The access-code prompt as "一键清除设备偏差" asks for it.
        grabbed = false;
        // The access-code prompt is a plain QDialog. It is saved as a picture and rejected, so
        // AskAccessCode returns false.
        WhenModal<QDialog>([&](QDialog *d) {
            QCoreApplication::processEvents();
            grabbed = d->grab().save(outDir + QStringLiteral("/access-code-%1.png").arg(langCode));
            d->reject();
        });
        QVERIFY(!AskAccessCode(QStringLiteral("R7052"), langCode));
        QVERIFY(grabbed);
        SetFileDialogPresenter({});
        SetMessagePresenter({});
    }

    // The pictures of a calibration certificate (docs/screenshots/certificate-<code>.png): group 2
    // computed and written, read back as written; groups 1 and 3 computed, not written.
    void certificatePictures_data() { pictures_data(); }
    void certificatePictures()
    {
        QFETCH(int, langCode);
        const QString outDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        if (outDir.isEmpty())
            QSKIP("KV615_SCREENSHOT_DIR is not set");
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        if (pdftoppm.isEmpty())
            QSKIP("pdftoppm (poppler-utils) is not installed");
        Rig r(2, langCode);
        QList<TAnalyValueRec> values;
        for (int i = 0; i < 120; ++i)
            values << Sample(At(10, 0, 20) + i / 1440.0, 24.3 + (i % 7) * 0.1, 47.0 + (i % 5) * 0.3, 1012.4);
        r.show(values);
        const double refs[6][3] = {{24.8, 48.5, 1012.8}, {24.9, 49.9, 1012.4}, {24.5, 47.5, 1013.0},
                                   {25.2, 47.9, 1011.9}, {24.6, 50.1, 1012.6}, {24.7, 48.0, 1012.5}};
        // Groups 1 to 3 computed, 4 to 6 never set: the page lists the first three only.
        for (int g = 0; g < 3; ++g) {
            StdParaObj->SetStdT(g + 1, refs[g][0]);
            StdParaObj->SetStdRh(g + 1, refs[g][1]);
            StdParaObj->SetStdHpa(g + 1, refs[g][2]);
            StdParaObj->SetStdTime(g + 1, At(10, 5 + 9 * g, 0));
        }
        TfastOffsetFrm *w = r.open();
        w->calcPc->click();
        w->Setrg1ItemIndex(1);
        AnswerPassword(true, QStringLiteral("zelk"));
        r.port.clearLog();
        w->oneKeyoffset->click();
        QList<int> left;
        // Group 2's shown offsets times ten are the tenths the write sends. The read-back answers
        // with exactly those, so the certificate is confirmed.
        for (QLineEdit *e : {w->edtPCTg[1], w->edtPCRhg[1], w->edtPCHPag[1]})
            left << int(std::lround(e->text().toDouble() * 10));
        r.answerWrite({3, -12, 0}, left);
        const QString pdf = w->LastCertificate();
        QVERIFY(QFileInfo(pdf).isFile());
        const QString out = outDir + QStringLiteral("/certificate-%1").arg(langCode);
        // Renders the PDF at 60 dots per inch into a single PNG named out plus ".png". An exit
        // code of 0 means the tool succeeded.
        QCOMPARE(QProcess::execute(pdftoppm, {"-r", "60", "-png", "-singlefile", pdf, out}), 0);
        QVERIFY(QFileInfo(out + QStringLiteral(".png")).isFile());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int status = 0;
    {
        TestFastOffset t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "tst_gui_fastoffset.moc"
