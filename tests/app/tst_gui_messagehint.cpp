// Message boxes and the shared notice: captions by language, button placement, the keys and the
// close box, the locked notice, and the presenter seam the other window tests rely on.
#include "uMessageHint.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// Each private slot is one QTest case; QTest runs them in declaration order and calls cleanup
// after each, so the first cases see a process in which no language has been set and no notice has
// been shown yet.
class TestMessageHint : public QObject
{
    Q_OBJECT

    // Shows a real modal message and acts on it from inside its own event loop.
    int RunModal(const QString &text, bool showCancel, const std::function<void(TMessageHintFrm *)> &act)
    {
        // Guards the action so it runs only once, even though the timer keeps firing while the box
        // is still up or is closing.
        bool acted = false;
        // The timer lives on this stack frame, but it fires inside the nested event loop that
        // ShowMessageHint runs while it blocks, which is how the test reaches the box at all.
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            // Only a modal TMessageHintFrm qualifies, so the non-modal shared notice is never
            // picked up here.
            auto *frm = qobject_cast<TMessageHintFrm *>(QApplication::activeModalWidget());
            // Waits until the box is shown, so that geometry, visibility and keys act on a real
            // window.
            if (!frm || acted || !frm->isVisible())
                return;
            acted = true;
            act(frm);
        });
        poll.start();
        // Blocks until the action closes the box, then returns the box's result.
        const int result = ShowMessageHint(text, showCancel);
        poll.stop();
        // QVERIFY2 expands to a plain return, which cannot compile in a function returning int, so
        // it runs in a lambda that is called at once; a failure is still recorded and the result
        // is still returned.
        [&] { QVERIFY2(acted, "the modal message never appeared"); }();
        return result;
    }

private slots:
    void cleanup()
    {
        // Clears any presenter a case installed so that later cases show real boxes, and hides the
        // shared notice so each case starts with it hidden.
        SetMessagePresenter({});
        CloseHintWindow();
    }

    // First of the cases: no language has been set yet (as before the main window has its
    // settings, when a failed start is told).
    void captionsBeforeAnyLanguage_areSimplifiedChinese()
    {
        // The default captions can only be checked here because, by declaration order, no earlier
        // case has called SetMessageLanguage.
        TMessageHintFrm frm;
        QCOMPARE(frm.windowTitle(), QStringLiteral("提示信息"));
        QCOMPARE(frm.btn1->text(), QStringLiteral("确定"));
    }

    // No notice has been shown yet in this process.
    void closingANoticeThatNeverExistedDoesNothing()
    {
        // Also relies on order: HintWindow is still null because no case before this one has
        // called ShowHintWindow.
        QVERIFY(!HintWindow);
        CloseHintWindow();
        QVERIFY(!HintWindow);
    }

    void captionsFollowLanguage_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        // Each row gives a language code and the expected caption, OK text and Cancel text; code
        // 1041 is none of the three other codes and keeps the texts the form was designed with.
        QTest::newRow("2052 simplified") << 2052 << "提示信息"
                                         << "确定"
                                         << "取消";
        QTest::newRow("1028 traditional") << 1028 << "提示資訊"
                                          << "確定"
                                          << "取消";
        QTest::newRow("1033 english") << 1033 << "Message"
                                      << "OK"
                                      << "Cancel";
        QTest::newRow("1041 keeps the designed texts") << 1041 << "Kelvra Message Hint"
                                                       << "OK"
                                                       << "Cancel";
    }

    void captionsFollowLanguage()
    {
        QFETCH(int, code);
        QFETCH(QString, caption);
        QFETCH(QString, ok);
        QFETCH(QString, cancel);
        // The form is built after the language is set, and its captions are checked straight after
        // construction.
        SetMessageLanguage(code);
        TMessageHintFrm frm;
        QCOMPARE(frm.windowTitle(), caption);
        QCOMPARE(frm.btn1->text(), ok);
        QCOMPARE(frm.btn2->text(), cancel);
        // Size, button size, panel height and text font are the same for every language row.
        QCOMPARE(frm.size(), QSize(427, 222));
        QCOMPARE(frm.btn1->size(), QSize(75, 25));
        QCOMPARE(frm.pnl1->height(), 41);
        QCOMPARE(frm.mmo1->font().pixelSize(), 20);
        QVERIFY(frm.mmo1->isReadOnly());
        // An ordinary box can be closed; compare the locked notice, where FCanClose is false.
        QVERIFY(frm.FCanClose);
    }

    void buttonsArePlacedByRule_data()
    {
        QTest::addColumn<bool>("showCancel");
        QTest::newRow("ok alone is centred") << false;
        QTest::newRow("ok ends at the middle, cancel 10 px right") << true;
    }

    void buttonsArePlacedByRule()
    {
        QFETCH(bool, showCancel);
        SetMessageLanguage(1033);
        QRect ok, cancel;
        bool cancelShown = false;
        int width = 0;
        RunModal(QStringLiteral("Are you sure?"), showCancel, [&](TMessageHintFrm *frm) {
            ok = frm->btn1->geometry();
            cancel = frm->btn2->geometry();
            cancelShown = frm->btn2->isVisible();
            // The frame width is the reference for the expected button positions below.
            width = frm->frameGeometry().width();
            frm->btn1->click();
        });
        QCOMPARE(cancelShown, showCancel);
        if (showCancel) {
            // With a frame width of 427, say: the middle is 213, OK spans 138 to 213, and Cancel
            // starts at 223.
            QCOMPARE(ok.left(), width / 2 - 75);
            QCOMPARE(ok.left() + ok.width(), width / 2);
            QCOMPARE(cancel.left(), ok.left() + ok.width() + 10);
        } else {
            // Integer division: 75 / 2 is 37, so with a frame width of 427 OK starts at 213 - 37 =
            // 176.
            QCOMPARE(ok.left(), width / 2 - 75 / 2);
        }
    }

    void modalResultByKeyAndBox_data()
    {
        QTest::addColumn<bool>("showCancel");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("expected");
        // Expected results: 1 means OK, and 2 means Cancel, Escape or the close box.
        QTest::newRow("enter is ok") << false << "enter" << 1;
        QTest::newRow("ok button") << true << "ok" << 1;
        QTest::newRow("cancel button") << true << "cancel" << 2;
        QTest::newRow("esc is cancel when cancel is shown") << true << "esc" << 2;
        // The close box gives 2 even when no Cancel button is shown.
        QTest::newRow("close box without cancel button") << false << "close" << 2;
        QTest::newRow("close box with cancel button") << true << "close" << 2;
    }

    void modalResultByKeyAndBox()
    {
        QFETCH(bool, showCancel);
        QFETCH(QString, how);
        QFETCH(int, expected);
        SetMessageLanguage(2052);
        QString shownText;
        const int result = RunModal(QStringLiteral("line one\nline two"), showCancel, [&](TMessageHintFrm *frm) {
            // Read before acting, because every branch below closes the box.
            shownText = frm->mmo1->toPlainText();
            if (how == QLatin1String("enter"))
                QTest::keyClick(frm, Qt::Key_Return);
            else if (how == QLatin1String("ok"))
                frm->btn1->click();
            else if (how == QLatin1String("cancel"))
                frm->btn2->click();
            else if (how == QLatin1String("esc"))
                QTest::keyClick(frm, Qt::Key_Escape);
            else
                frm->close();
        });
        QCOMPARE(result, expected);
        QCOMPARE(shownText, QStringLiteral("line one\nline two"));
    }

    void escWithoutCancelButtonKeepsTheMessage()
    {
        SetMessageLanguage(1033);
        bool stillOpen = false;
        const int result = RunModal(QStringLiteral("Done"), false, [&](TMessageHintFrm *frm) {
            // keyClick delivers the key synchronously, so visibility read right after it shows
            // whether Escape was ignored.
            QTest::keyClick(frm, Qt::Key_Escape);
            stillOpen = frm->isVisible();
            // Clicking OK ends the modal loop; without it ShowMessageHint would never return.
            frm->btn1->click();
        });
        QVERIFY(stillOpen);
        QCOMPARE(result, 1);
    }

    void noticeIsSharedAndKeepsLatestText()
    {
        ShowHintWindow(QStringLiteral("first"));
        // HintWindow is the global that the first ShowHintWindow call fills in.
        TMessageHintFrm *notice = HintWindow;
        QVERIFY(notice);
        ShowHintWindow(QStringLiteral("second"));
        // The second call reuses the same window and replaces its text.
        QCOMPARE(HintWindow, notice);
        QVERIFY(notice->isVisible());
        QVERIFY(!notice->isModal());
        QVERIFY(notice->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(notice->mmo1->toPlainText(), QStringLiteral("second"));
        // isVisibleTo asks whether the button is hidden within the notice, independent of the
        // notice being on screen.
        QVERIFY(!notice->btn2->isVisibleTo(notice));
        CloseHintWindow();
        QVERIFY(!notice->isVisible());
        // After CloseHintWindow the pointer still refers to the same window object.
        QCOMPARE(HintWindow, notice); // hidden, not destroyed
    }

    void lockedNoticeCannotBeClosedByTheUser()
    {
        ShowHintWindow(QStringLiteral("Prepare Download data,please wait..."));
        // After this ShowHintWindow call FCanClose is false, so close(), the OK button, Escape and
        // Return all leave the notice showing.
        QVERIFY(!HintWindow->FCanClose);
        HintWindow->close();
        QVERIFY(HintWindow->isVisible());
        HintWindow->btn1->click();
        QVERIFY(HintWindow->isVisible());
        QTest::keyClick(HintWindow, Qt::Key_Escape);
        QTest::keyClick(HintWindow, Qt::Key_Return);
        QVERIFY(HintWindow->isVisible());
        // Only CloseHintWindow hides it, and it sets FCanClose back to true.
        CloseHintWindow();
        QVERIFY(!HintWindow->isVisible());
        QVERIFY(HintWindow->FCanClose);
    }

    void progressWindowTextAndBar()
    {
        // Leaves "earlier text" in the hidden notice for the empty-text call below.
        ShowHintWindow(QStringLiteral("earlier text"));
        CloseHintWindow();
        // An empty text shows the earlier one again.
        ShowProgressWindow(QString(), -1);
        // Position -1 keeps the progress bar hidden.
        QVERIFY(HintWindow->isVisible());
        QCOMPARE(HintWindow->mmo1->toPlainText(), QStringLiteral("earlier text"));
        QVERIFY(!HintWindow->cxProgressBar1->isVisibleTo(HintWindow));
        // Position 40 shows the bar with value 40 and replaces the text.
        ShowProgressWindow(QStringLiteral("decoding"), 40);
        QCOMPARE(HintWindow->mmo1->toPlainText(), QStringLiteral("decoding"));
        QVERIFY(HintWindow->cxProgressBar1->isVisibleTo(HintWindow));
        QCOMPARE(HintWindow->cxProgressBar1->value(), 40);
        // The plain notice hides the bar again.
        ShowHintWindow(QStringLiteral("receive 120 byte"));
        // ShowHintWindow hides a bar that an earlier progress call showed.
        QVERIFY(!HintWindow->cxProgressBar1->isVisibleTo(HintWindow));
        QCOMPARE(HintWindow->mmo1->toPlainText(), QStringLiteral("receive 120 byte"));
    }

    // The notice cannot be closed by the user, so it shows no button; its caption says what the
    // program is busy with, in the window's language, and a download's caption stays while the
    // download's own steps update the text.
    void noticeHasNoButtonAndSaysWhatItIs_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("download");
        QTest::newRow("2052") << 2052 << "请稍候"
                              << "正在从记录仪下载记录";
        QTest::newRow("1028") << 1028 << "請稍候"
                              << "正在從記錄器下載記錄";
        QTest::newRow("1033") << 1033 << "Please wait"
                              << "Downloading records from the logger";
    }
    void noticeHasNoButtonAndSaysWhatItIs()
    {
        QFETCH(int, lang);
        QFETCH(QString, work);
        QFETCH(QString, download);
        SetMessageLanguage(lang);
        // The default kind gives the "please wait" caption for the language.
        ShowProgressWindow(QStringLiteral("loading"), -1);
        QCOMPARE(HintWindow->windowTitle(), work);
        QVERIFY(!HintWindow->btn1->isVisibleTo(HintWindow));
        QVERIFY(!HintWindow->btn2->isVisibleTo(HintWindow));
        // TNoticeKind::Download switches to the download caption; the ShowHintWindow call with the
        // same kind keeps it.
        ShowProgressWindow(QStringLiteral("received"), 40, TNoticeKind::Download);
        QCOMPARE(HintWindow->windowTitle(), download);
        ShowHintWindow(QStringLiteral("received more"), TNoticeKind::Download);
        QCOMPARE(HintWindow->windowTitle(), download);
        QVERIFY(!HintWindow->btn1->isVisibleTo(HintWindow));
        // The text area's accessible name follows the notice's caption.
        QCOMPARE(HintWindow->mmo1->accessibleName(), download);
        // A modal message shown meanwhile keeps its buttons and its own caption.
        QString caption, ok, cancel;
        // CaptionsFor fills its out-parameters with the texts for lang; the modal's title is
        // compared with that caption, not with the notice's.
        TMessageHintFrm::CaptionsFor(lang, caption, ok, cancel);
        bool buttons = false;
        QString shownCaption;
        RunModal(QStringLiteral("CmdFail"), false, [&](TMessageHintFrm *frm) {
            buttons = frm->btn1->isVisible();
            shownCaption = frm->windowTitle();
            frm->btn1->click();
        });
        QVERIFY(buttons);
        QCOMPARE(shownCaption, caption);
    }

    // Before something that cannot be undone, Enter and Esc keep everything: Cancel is the
    // default. Only the OK button says yes.
    void irreversibleQuestionDefaultsToCancel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("enter") << "enter" << false;
        QTest::newRow("esc") << "esc" << false;
        QTest::newRow("close box") << "close" << false;
        QTest::newRow("ok button") << "ok" << true;
    }
    void irreversibleQuestionDefaultsToCancel()
    {
        QFETCH(QString, how);
        QFETCH(bool, confirmed);
        // okDefault starts as true, so if the check inside the timer never runs, !okDefault fails;
        // the poll is written out here because ConfirmIrreversible returns bool rather than an int
        // result.
        bool acted = false, cancelDefault = false, okDefault = true;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *frm = qobject_cast<TMessageHintFrm *>(QApplication::activeModalWidget());
            if (!frm || acted || !frm->isVisible())
                return;
            acted = true;
            cancelDefault = frm->btn2->isDefault();
            okDefault = frm->btn1->isDefault();
            if (how == QLatin1String("enter"))
                QTest::keyClick(frm, Qt::Key_Return);
            else if (how == QLatin1String("esc"))
                QTest::keyClick(frm, Qt::Key_Escape);
            else if (how == QLatin1String("close"))
                frm->close();
            else
                frm->btn1->click();
        });
        poll.start();
        // Blocks in the box's event loop; true only for the OK button in the rows above.
        const bool result = ConfirmIrreversible(QStringLiteral("Delete all records?"));
        poll.stop();
        QVERIFY(acted);
        QVERIFY(cancelDefault);
        QVERIFY(!okDefault);
        QCOMPARE(result, confirmed);
        // An ordinary message keeps OK as its default.
        QCOMPARE(
            RunModal(QStringLiteral("Done"), true, [](TMessageHintFrm *frm) { QTest::keyClick(frm, Qt::Key_Return); }),
            1);
    }

    void presenterRecordsAndAnswers()
    {
        QStringList seen;
        // The presenter replaces the real box: it records each text, marks Cancel questions, and
        // answers 2 for them and 1 otherwise.
        SetMessagePresenter([&](const QString &text, bool showCancel) {
            seen << text + (showCancel ? QStringLiteral("|cancel") : QString());
            return showCancel ? 2 : 1;
        });
        QCOMPARE(ShowMessageHint(QStringLiteral("Delete?"), true), 2);
        QCOMPARE(ShowMessageHint(QStringLiteral("Done"), false), 1);
        QCOMPARE(seen, (QStringList{QStringLiteral("Delete?|cancel"), QStringLiteral("Done")}));
        // No real modal box was opened by either call.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void messageWhileNoticeIsUpStaysAboveIt()
    {
        // The notice has the stays-on-top flag, so a message shown while it is up must carry the
        // same flag or it could sit beneath it.
        ShowHintWindow(QStringLiteral("working"));
        bool onTop = false;
        RunModal(QStringLiteral("CmdFail"), false, [&](TMessageHintFrm *frm) {
            onTop = frm->windowFlags() & Qt::WindowStaysOnTopHint;
            frm->btn1->click();
        });
        QVERIFY(onTop);
    }

    // Raising the notice on a platform that cannot stack windows warns once per raise; that one
    // warning stays off standard error, any other goes on to the handler installed before.
    void raiseWarningIsFilteredOthersPassOn()
    {
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QSKIP("the warning comes from the offscreen platform");
        // Static because a lambda without captures is needed for the conversion to the
        // QtMessageHandler function pointer.
        static QStringList seen;
        seen.clear();
        // qInstallMessageHandler returns the previous handler; it is put back further down.
        const QtMessageHandler testHandler =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { seen << text; });
        // Without the filter the raise of the notice reaches the handler...
        ShowHintWindow(QStringLiteral("first"));
        CloseHintWindow();
        const bool warnedBefore = seen.contains(QStringLiteral("This plugin does not support raise()"));
        seen.clear();
        // The filter installed now passes on to the handler current at this moment, the recording
        // lambda, so "another warning" reaches seen and the raise warning does not.
        FilterRaiseWarning();
        ShowHintWindow(QStringLiteral("second"));
        qWarning("another warning");
        CloseHintWindow();
        // The handler is restored before the checks, so a failing check cannot leave the recording
        // handler installed.
        qInstallMessageHandler(testHandler);
        QVERIFY(warnedBefore);
        QCOMPARE(seen, QStringList{QStringLiteral("another warning")});
    }
};

// QTEST_MAIN creates the QApplication that the widgets and timers need and runs the slots.
QTEST_MAIN(TestMessageHint)
#include "tst_gui_messagehint.moc"
