// The main window without a logger: start-up in each language, the program names, the stored
// bar style, a missing language file, start failures, the actions with their images and
// shortcuts, the bars, help, the exit question and the suspended action list.
//
// With KV615_SCREENSHOT_DIR set, the screenshots case writes the pictures of docs/screenshots:
//     KV615_SCREENSHOT_DIR=docs/screenshots QT_QPA_PLATFORM=offscreen build/bin/tst_gui_mainwindow screenshots
#include "helper_appfolder.h"
#include "uDM.h"
#include "uDataChart.h"
#include "uKV615Types.h"
#include "uLangIniObj.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uStdParaObj.h"
#include "uSysFunc.h"

#include <QAction>
#include <QActionGroup>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

// Exercises the main window TMainFrm with Qt Test, with no logger attached. Each case builds a
// TestAppFolder from a language code and, where given, a bar style code, then constructs TMainFrm
// on that folder and checks its texts, actions, bars, help, exit question and the settings it
// writes back. RecordMessages swaps the message presenter for a recorder: each message lands in
// FMessages with its buttons appended, and the dialog answers with FAnswer. init installs the
// recorder before every case, and cleanup removes it and the StartFault hook. Several cases also
// check the globals PubShareInfo, LangIniObj and StdParaObj that the window fills in at start.
class TestMainWindow : public QObject
{
    Q_OBJECT

    QStringList FMessages;
    // Value the recorded presenter returns. The exit rows show that 1 is taken as OK and closes
    // the window, while 2 is taken as Cancel or the close box and keeps it open.
    int FAnswer = 1;

    // Clears earlier text first, so each case sees only its own messages. For example, the exit
    // question shown with a Cancel button is recorded as "Do you want to quit the program?
    // [OK|Cancel]".
    void RecordMessages(int answer)
    {
        FMessages.clear();
        FAnswer = answer;
        // The lambda reads FAnswer each time it is called, not when it is installed, so changing
        // FAnswer later takes effect without installing the presenter again.
        SetMessagePresenter([this](const QString &text, bool showCancel) {
            FMessages << text + (showCancel ? QStringLiteral(" [OK|Cancel]") : QStringLiteral(" [OK]"));
            return FAnswer;
        });
    }

    // The window starts maximized, so its state is cleared before the resize. That gives the fixed
    // 1100x700 size the screenshots compare against. Waiting for exposure makes visibility and
    // grabs reflect real drawing. A QVERIFY failure here returns only from this helper; the
    // calling case goes on running.
    static void ShowNormal(TMainFrm &frm)
    {
        frm.setWindowState(Qt::WindowNoState);
        frm.resize(1100, 700);
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
    }

    // Lists the bar as the object names of its button widgets, with "|" for each separator, such
    // as "btnOpen", "btnSave", "|". This relies on every non-separator action having a widget on
    // the bar.
    static QStringList ToolBarLayout(QToolBar *bar)
    {
        QStringList items;
        for (QAction *a : bar->actions()) {
            if (a->isSeparator())
                items << QStringLiteral("|");
            else
                items << bar->widgetForAction(a)->objectName();
        }
        return items;
    }

private slots:
    // Each case starts with OK as the answer, so a case that never calls RecordMessages still
    // records its messages and has any question accepted.
    void init() { RecordMessages(1); }

    // Both hooks outlive a single window. A StartFault left in place would make every later
    // constructor fail at its step.
    void cleanup()
    {
        SetMessagePresenter({});
        TMainFrm::StartFault = nullptr;
    }

    // One row per language code, holding the connection hint, the Open caption and the File menu
    // title expected in that language.
    void startsInTheStoredLanguage_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("connHint");
        QTest::addColumn<QString>("openCaption");
        QTest::addColumn<QString>("fileMenu");
        QTest::newRow("2052") << 2052 << "断开"
                              << "打开"
                              << "文件(&F)";
        QTest::newRow("1028") << 1028 << "斷開"
                              << "開啟"
                              << "檔案(&F)";
        QTest::newRow("1033") << 1033 << "Disconnected"
                              << "Open"
                              << "&File";
    }

    // The other texts are compared with the loaded LangIniObj fields rather than with literals, so
    // only the three columns are fixed per language.
    void startsInTheStoredLanguage()
    {
        QFETCH(int, code);
        QFETCH(QString, connHint);
        QFETCH(QString, openCaption);
        QFETCH(QString, fileMenu);
        TestAppFolder folder(code);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        // A normal start leaves StartFailed false and shows no message at all.
        QVERIFY(!frm.StartFailed());
        QVERIFY(FMessages.isEmpty());
        QCOMPARE(PubShareInfo->LangCode, code);
        QCOMPARE(frm.windowTitle(), LangIniObj->SoftCaption);
        // The caption ends with the version in brackets.
        QVERIFY(frm.windowTitle().endsWith(QStringLiteral("(1.0.0.1)")));
        QCOMPARE(frm.staConnHint->text(), connHint);
        QCOMPARE(frm.actOpen->text(), openCaption);
        QCOMPARE(frm.actOpen->toolTip(), LangIniObj->actOpenHint);
        QCOMPARE(frm.actPrint->toolTip(), LangIniObj->actPrint); // no hint key: the caption
        QCOMPARE(frm.menuFile->title(), fileMenu);
        QCOMPARE(frm.memExport->text(), LangIniObj->mExPort);
        QCOMPARE(frm.memOriginalImage->text(), LangIniObj->mOrigina);
        QCOMPARE(frm.actFastOffSet->text(), TMainFrm::FastCalibrationText(code));
        QCOMPARE(frm.stahelpHint->text(), LangIniObj->HelpHint);
        QCOMPARE(frm.staCompanyHint->text(), LangIniObj->KVCopyright);
        // HelpFile is the folder path with "Help/Manual.PDF" appended directly, with no separator
        // added between them.
        QCOMPARE(frm.HelpFile, folder.path() + QStringLiteral("Help/Manual.PDF"));
        // At start no device is connected, ShowResult is on and the window is maximized.
        QVERIFY(!frm.Link->DevConnected());
        QVERIFY(frm.Link->ShowResult());
        QVERIFY(frm.windowState() & Qt::WindowMaximized);
    }

    // Only the exact name "KV615ABC_Factory" turns on FactoryMode. "KV615ABC" in any letter case
    // hides fast calibration. The lower-case factory name and any other name give the service
    // edition without factory mode.
    void programNameSelectsTheEdition_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("factoryMode");
        QTest::addColumn<bool>("fastCalVisible");
        QTest::newRow("KV615ABC hides fast calibration") << "KV615ABC" << false << false;
        QTest::newRow("kv615abc in any case too") << "kv615abc" << false << false;
        QTest::newRow("KV615ABC_Factory") << "KV615ABC_Factory" << true << true;
        QTest::newRow("factory name in lower case") << "kv615abc_factory" << false << true;
        QTest::newRow("any other name") << "analyzer" << false << true;
    }

    void programNameSelectsTheEdition()
    {
        QFETCH(QString, name);
        QFETCH(bool, factoryMode);
        QFETCH(bool, fastCalVisible);
        TestAppFolder folder(1033);
        TMainFrm frm(name, folder.path());
        // Before show the action still reports hidden, whatever the name.
        QVERIFY(!frm.actFastOffSet->isVisible()); // decided when the window is shown
        ShowNormal(frm);
        QCOMPARE(frm.Link->FactoryMode(), factoryMode);
        // In every row ServiceEdition equals the fast calibration visibility. The action stays in
        // the File menu in all editions and is only hidden.
        QCOMPARE(frm.ServiceEdition(), fastCalVisible);
        QCOMPARE(frm.actFastOffSet->isVisible(), fastCalVisible);
        QCOMPARE(frm.menuFile->actions().contains(frm.actFastOffSet), true);
        QVERIFY(!frm.actFastOffSet->isEnabled()); // only while connected
    }

    // Codes 0 to 3 select their own look and check their own menu entry. Out-of-range codes such
    // as 7 and -1 fall back to look 0, yet the checked entry stays mXp_Style.
    void storedBarStyleIsApplied_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("look");
        QTest::addColumn<QString>("marked");
        // The menu bar's colour halfway down: grey, white, beige, and Office's light blue gradient.
        QTest::addColumn<QColor>("menuBar");
        // Shared by the standard look and both fallback rows.
        const QColor grey(0xd4, 0xd0, 0xc8);
        QTest::newRow("0 standard") << 0 << 0 << "mClass_tyle" << grey;
        QTest::newRow("1 flat") << 1 << 1 << "mFlat_Style" << QColor(Qt::white);
        QTest::newRow("2 xp") << 2 << 2 << "mXp_Style" << QColor(0xec, 0xe9, 0xd8);
        QTest::newRow("3 office") << 3 << 3 << "mOffice_Style" << QColor(0xd3, 0xe4, 0xfc);
        QTest::newRow("7 keeps the designed look and mark") << 7 << 0 << "mXp_Style" << grey;
        QTest::newRow("-1 likewise") << -1 << 0 << "mXp_Style" << grey;
    }

    // The folder is built with the style code as its second argument. The window lives in an inner
    // block so that it is destroyed, and its settings written, before sys.ini is read.
    void storedBarStyleIsApplied()
    {
        QFETCH(int, code);
        QFETCH(int, look);
        QFETCH(QString, marked);
        QFETCH(QColor, menuBar);
        TestAppFolder folder(1033, code);
        {
            TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
            QCOMPARE(frm.AppliedStyle(), look);
            QCOMPARE(frm.StyleGroup->checkedAction()->objectName(), marked);
            ShowNormal(frm);
            // Right of the last menu, where only the bar's background is drawn.
            const QImage bar = frm.dxmenu->grab().toImage();
            // Samples 4 pixels in from the right edge, halfway down.
            const QColor seen = bar.pixelColor(bar.width() - 4, bar.height() / 2);
            // Takes the largest channel difference. Up to 8 is allowed so that gradients and
            // rounding pass; for example, a seen colour of d6d0c8 against grey d4d0c8 gives 2.
            const int off = std::max({std::abs(seen.red() - menuBar.red()), std::abs(seen.green() - menuBar.green()),
                                      std::abs(seen.blue() - menuBar.blue())});
            QVERIFY2(off <= 8, qPrintable(QStringLiteral("menu bar %1, expected %2").arg(seen.name(), menuBar.name())));
            // The tool and status bars wear the same look as the menu bar.
            QCOMPARE(frm.dxToolBar->styleSheet(), frm.dxmenu->styleSheet());
            QCOMPARE(frm.dxBarManager1Bar1->styleSheet(), frm.dxmenu->styleSheet());
        }
        // The stored code is written back unchanged, whatever it was.
        QVERIFY2(folder.SysIniText().contains(QStringLiteral("InterFaceCode=%1").arg(code)),
                 qPrintable(folder.SysIniText()));
    }

    // Picking Flat from the menu applies it at once, unchecks Office through the exclusive group
    // and updates PubShareInfo. At shut-down the new style is stored beside the unchanged language
    // code.
    void pickedStyleIsRemembered()
    {
        TestAppFolder folder(1028, 3);
        {
            TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
            QCOMPARE(frm.AppliedStyle(), 3);
            frm.mFlat_Style->trigger();
            QCOMPARE(frm.AppliedStyle(), 1);
            QVERIFY(frm.mFlat_Style->isChecked());
            QVERIFY(!frm.mOffice_Style->isChecked());
            QCOMPARE(PubShareInfo->InterFaceCode, 1);
        }
        const QString text = folder.SysIniText();
        QVERIFY2(text.contains(QStringLiteral("InterFaceCode=1")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("LangCode=1028")), qPrintable(text));
        // Built only after the first window has been destroyed, so it reads the sys.ini written at
        // that shut-down.
        TMainFrm again(QStringLiteral("KV615ABC"), folder.path());
        QCOMPARE(again.AppliedStyle(), 1);
    }

    // Grabs the strip from the window's top down to the tool bar's last row, plus the status bar,
    // for each of the four styles. Every new pair must differ from every earlier one.
    void fourStylesLookDifferent()
    {
        TestAppFolder folder(1033);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        ShowNormal(frm);
        QList<QImage> bars;
        for (int code = 0; code < 4; ++code) {
            // processEvents lets the new style repaint before the grab.
            frm.ApplyStyle(code);
            QCoreApplication::processEvents();
            const QImage image = frm.grab(QRect(0, 0, frm.width(), frm.dxToolBar->geometry().bottom() + 1)).toImage();
            const QImage status = frm.dxBarManager1Bar1->grab().toImage();
            // bars holds pairs: index 2k is the top strip and 2k+1 the status bar of style k. For
            // code 2, i takes 0 and 2 and compares against styles 0 and 1.
            for (int i = 0; i < int(bars.size()); i += 2) {
                QVERIFY2(bars.at(i) != image,
                         qPrintable(QStringLiteral("menu and tool bar of %1 look like %2").arg(code).arg(i / 2)));
                QVERIFY2(bars.at(i + 1) != status,
                         qPrintable(QStringLiteral("status bar of %1 looks like %2").arg(code).arg(i / 2)));
            }
            bars << image << status;
        }
    }

    // The folder is built with false as its third argument, and every text that comes from the
    // language file is then empty. The answer is 2, so the exit question is refused and close
    // returns false. The question itself still appears in English, so it does not come from the
    // file.
    void noLanguageFileLeavesTextsEmpty()
    {
        TestAppFolder folder(1033, 2, false);
        RecordMessages(2);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(!frm.StartFailed());
        QCOMPARE(frm.windowTitle(), QString());
        QCOMPARE(frm.actOpen->text(), QString());
        QCOMPARE(frm.menuFile->title(), QString());
        QCOMPARE(frm.staConnHint->text(), QStringLiteral("Disconnected")); // written in code
        ShowNormal(frm);
        QVERIFY(!frm.close());
        QCOMPARE(FMessages, QStringList{QStringLiteral("Do you want to quit the program? [OK|Cancel]")});
    }

    // The 1041 row expects no question and a closed window even with answer 2, so that code closes
    // without asking.
    void exitAsksInTheLanguageOfTheCode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("closes");
        QTest::newRow("2052 ok") << 2052 << 1 << "确定要退出程序吗？" << true;
        QTest::newRow("2052 cancel") << 2052 << 2 << "确定要退出程序吗？" << false;
        QTest::newRow("1028 ok") << 1028 << 1 << "確定要結束程式嗎？" << true;
        QTest::newRow("1028 close box") << 1028 << 2 << "確定要結束程式嗎？" << false;
        QTest::newRow("1033 ok") << 1033 << 1 << "Do you want to quit the program?" << true;
        QTest::newRow("1033 cancel") << 1033 << 2 << "Do you want to quit the program?" << false;
        QTest::newRow("1041 no question") << 1041 << 2 << QString() << true;
    }

    // The window's visibility after Quit tells whether the close went through.
    void exitAsksInTheLanguageOfTheCode()
    {
        QFETCH(int, code);
        QFETCH(int, answer);
        QFETCH(QString, question);
        QFETCH(bool, closes);
        TestAppFolder folder(code);
        RecordMessages(answer);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        ShowNormal(frm);
        frm.actQuit->trigger();
        QCOMPARE(frm.isVisible(), !closes);
        if (question.isEmpty())
            QVERIFY(FMessages.isEmpty());
        else
            QCOMPARE(FMessages, QStringList{question + QStringLiteral(" [OK|Cancel]")});
    }

    // Each step is a name the window passes to StartFault while starting. The first two steps have
    // their own messages; the later two share one message asking for a reinstall.
    void startFailureShowsStartErrorAndEnds_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("message");
        QTest::newRow("settings") << "PubShareInfo"
                                  << "KV615 Analyzer cannot start: the settings could not be created.";
        QTest::newRow("language table") << "LangIniObj"
                                        << "KV615 Analyzer cannot start: the language table could not be created.";
        QTest::newRow("command object")
            << "ComCmd"
            << "The program cannot start: its settings files could not be loaded. Please reinstall the program.";
        QTest::newRow("standard parameters")
            << "StdParaObj"
            << "The program cannot start: its settings files could not be loaded. Please reinstall the program.";
    }

    // The message column is only a prefix, checked with startsWith, so more text may follow it.
    // The start error offers OK and Cancel, yet the window still reports a failed start.
    void startFailureShowsStartErrorAndEnds()
    {
        QFETCH(QString, step);
        QFETCH(QString, message);
        TestAppFolder folder(1033);
        // The hook captures the step by value because it is stored beyond this statement and runs
        // during construction. cleanup clears it.
        TMainFrm::StartFault = [step](const char *s) {
            if (step == QLatin1String(s))
                throw std::runtime_error("disk on fire");
        };
        {
            TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
            QVERIFY(frm.StartFailed());
            QCOMPARE(FMessages.size(), 1);
            QVERIFY2(FMessages.first().startsWith(message), qPrintable(FMessages.first()));
            QVERIFY(FMessages.first().endsWith(QStringLiteral("[OK|Cancel]")));
            // Closing after a failed start adds no message, so the count stays at 1.
            QVERIFY(frm.close()); // no exit question for a window that never started
            QCOMPARE(FMessages.size(), 1);
        }
        // Once the failed window is gone, none of the three globals are left behind.
        QVERIFY(!PubShareInfo);
        QVERIFY(!LangIniObj);
        QVERIFY(!StdParaObj);
    }

    // With no language file and a failure at StdParaObj, only the button suffix is recorded, so
    // the error text for this step is empty.
    void startFailureWithoutLanguageFileShowsEmptyStartError()
    {
        TestAppFolder folder(1033, 2, false);
        TMainFrm::StartFault = [](const char *s) {
            if (QLatin1String(s) == QLatin1String("StdParaObj"))
                throw std::runtime_error("no memory");
        };
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        QVERIFY(frm.StartFailed());
        QCOMPARE(FMessages, QStringList{QStringLiteral(" [OK|Cancel]")});
    }

    // Maps each action's object name to its image index in DMFrm's image list. The indices are
    // checked as given; their order has no meaning here.
    void everyActionHasItsImageAndShortcut_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("image");
        const struct
        {
            const char *name;
            int image;
        } table[] = {{"actOpen", 6},     {"actSave", 17},     {"actPrint", 3},  {"actPrtView", 10},
                     {"actExport", 12},  {"actExpBMP", 11},   {"actConn", 15},  {"actDisConn", 16},
                     {"actSetup", 4},    {"actDownLoad", 18}, {"actDelete", 1}, {"actFileList", 5},
                     {"actDataList", 2}, {"actQuery", 8},     {"actHelp", 7},   {"actQuit", 0}};
        for (const auto &row : table)
            QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.image;
    }

    // Looks up the action by object name. It must also be in ActionList1, the list that suspension
    // switches off. The icons are compared as 32-pixel renderings. Only Help carries a shortcut,
    // F1.
    void everyActionHasItsImageAndShortcut()
    {
        QFETCH(QString, action);
        QFETCH(int, image);
        TestAppFolder folder(1033);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        auto *a = frm.findChild<QAction *>(action);
        QVERIFY(a);
        QVERIFY(frm.ActionList1.contains(a));
        QVERIFY2(!a->icon().isNull() && !a->icon().availableSizes().isEmpty(), "no picture");
        QCOMPARE(a->icon().pixmap(32).toImage(), DMFrm->Image(image).pixmap(32).toImage());
        QCOMPARE(a->shortcut(), action == QLatin1String("actHelp") ? QKeySequence(Qt::Key_F1) : QKeySequence());
    }

    // Uses the factory edition in Simplified Chinese, so fast calibration is shown in the File
    // menu during these checks.
    void barsAreLaidOutAsDesigned()
    {
        TestAppFolder folder(2052);
        TMainFrm frm(QStringLiteral("KV615ABC_Factory"), folder.path());
        ShowNormal(frm);
        QCOMPARE(ToolBarLayout(frm.dxToolBar),
                 (QStringList{"btnOpen",     "btnSave",   "|", "btnPrint",    "btnprintView", "|",        "btnExport",
                              "btnBMP",      "btnReport", "|", "btnConn",     "btndisConn",   "btnSetup", "|",
                              "btnDownLoad", "btnDelete", "|", "btnFileList", "btndataList",  "btnQuery", "btnHelp",
                              "btnQuit"}));
        QCOMPARE(frm.dxToolBar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(frm.dxToolBar->iconSize(), QSize(32, 32));
        QVERIFY(!frm.dxToolBar->isMovable());
        // Every visible button fits: the overflow button stays hidden.
        auto *extension = frm.dxToolBar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(!extension || !extension->isVisible());

        // Every status panel shows its whole text.
        for (QLabel *panel : {frm.stahelpHint, frm.staConnHint, frm.stadateHint, frm.StaDataHint, frm.staCompanyHint})
            QVERIFY2(panel->contentsRect().width() >= panel->fontMetrics().horizontalAdvance(panel->text()),
                     qPrintable(panel->objectName() + QStringLiteral(": ") + panel->text()));
        QVERIFY(frm.staConnHint->alignment() & Qt::AlignHCenter);
        // Before any data arrives, the date panel shows zeros and the data panel shows "0.0".
        QCOMPARE(frm.stadateHint->text(), QStringLiteral("0000-00-00 00:00:00"));
        QCOMPARE(frm.StaDataHint->text(), QStringLiteral("0.0"));

        QStringList menus;
        // Each top-level entry of the menu bar must carry a menu, and their order is fixed.
        for (QAction *a : frm.dxmenu->actions())
            menus << a->menu()->objectName();
        QCOMPARE(menus, (QStringList{"menuFile", "menuCommunction", "menuView", "menuAbout"}));
        const QList<QAction *> file = frm.menuFile->actions();
        for (QAction *a : {frm.memExport, frm.actReport, frm.actRestoryFact, frm.actFastOffSet})
            QVERIFY2(file.contains(a), qPrintable(a->objectName()));
        // Quit must be the last entry of the File menu.
        QCOMPARE(file.last(), frm.actQuit);
        QCOMPARE(frm.mInterFace->actions(),
                 (QList<QAction *>{frm.mClass_tyle, frm.mFlat_Style, frm.mXp_Style, frm.mOffice_Style}));
        // A menu entry with its own text runs its action (export needs a data set; the view does not).
        QSignalSpy originalRun(frm.actOriginal, &QAction::triggered);
        frm.memOriginalImage->trigger();
        QCOMPARE(originalRun.count(), 1);
    }

    // The "pulled out" row turns the connection off entirely: the Connect action stays visible but
    // disabled.
    void actionsFollowTheConnection_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("connEnabled");
        QTest::newRow("disconnected") << false << true;
        QTest::newRow("connected") << true << true;
        QTest::newRow("pulled out") << false << false;
    }

    // The name "analyzer" gives the service edition, so fast calibration is among the device
    // actions checked. Connect is enabled only when connEnabled is set and no device is connected.
    // For the "pulled out" row that is false && true, so it is disabled while still shown.
    void actionsFollowTheConnection()
    {
        QFETCH(bool, connected);
        QFETCH(bool, connEnabled);
        TestAppFolder folder(1033);
        TMainFrm frm(QStringLiteral("analyzer"), folder.path());
        ShowNormal(frm);
        frm.UpdateActions(connected, connEnabled);
        QCoreApplication::processEvents(); // the tool bar lays its buttons out later
        // Tracing the rows: disconnected gives true, connected gives false because Connect is
        // hidden, and pulled out gives false.
        QCOMPARE(frm.actConn->isEnabled(), connEnabled && !connected);
        QCOMPARE(frm.actConn->isVisible(), !connected);
        QCOMPARE(frm.dxToolBar->widgetForAction(frm.actConn)->isVisible(), !connected);
        QCOMPARE(frm.actDisConn->isEnabled(), connected);
        QCOMPARE(frm.actDisConn->isVisible(), connected);
        for (QAction *a : {frm.actSetup, frm.actDownLoad, frm.actDelete, frm.actRestoryFact, frm.actFastOffSet})
            QCOMPARE(a->isEnabled(), connected);
        QVERIFY(frm.actOpen->isEnabled());
    }

    // Save, export, bitmap, print, preview and report need a loaded data set, both as tool actions
    // and as the memExport and memBMP menu entries. The others stay enabled throughout.
    void fileActionsNeedADataSet()
    {
        TestAppFolder folder(1033);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        const QList<QAction *> needData = {frm.actSave, frm.actExport, frm.memExport,  frm.actExpBMP,
                                           frm.memBMP,  frm.actPrint,  frm.actPrtView, frm.actReport};
        // QVERIFY2 inside the lambda returns only from the lambda, so a failure is recorded and
        // the case continues.
        auto expect = [&](bool enabled) {
            for (QAction *a : needData)
                QVERIFY2(a->isEnabled() == enabled, qPrintable(a->objectName()));
            // The others do not depend on data.
            for (QAction *a : {frm.actOpen, frm.actQuery, frm.actFileList, frm.actHelp, frm.actQuit})
                QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        };
        expect(false);
        // The view without a data set, and a change of connection, keep them off.
        frm.ShowDataView(0);
        frm.UpdateActions(true, true);
        frm.UpdateActions(false, true);
        expect(false);
        // One value record with Count set to match, which is enough for the view to count as
        // holding data.
        TAnalyRec data;
        data.LoggerName = QStringLiteral("ROOM1");
        data.Values << TAnalyValueRec{EncodeDateTime(2024, 3, 5, 10, 0, 0), 21.5, 0, 0, 0, 70.7};
        data.Count = 1;
        frm.DataChartFrm->AddDataSet(data, QStringLiteral("ROOM1_20240305_100000.log"));
        expect(true);
        // A suspended action list holds them off and gives them back.
        frm.SetActionsSuspended(true);
        // Only actExport is sampled while suspended; the resume must restore the full
        // data-dependent set.
        QVERIFY(!frm.actExport->isEnabled());
        frm.SetActionsSuspended(false);
        expect(true);
        // Closing the view takes the data set away.
        QVERIFY(frm.CloseDataView());
        QVERIFY(!frm.DataChartFrm);
        expect(false);
    }

    // While suspended, every action in ActionList1 and the memExport menu entry are off.
    void suspendedActionListDisablesEverything()
    {
        TestAppFolder folder(1033);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.UpdateActions(true, true);
        frm.SetActionsSuspended(true);
        for (QAction *a : std::as_const(frm.ActionList1))
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(!frm.memExport->isEnabled());
        // A state change while suspended is kept for the resume, not shown.
        frm.UpdateActions(false, false);
        QVERIFY(!frm.actOpen->isEnabled());
        // On resume, the state given during suspension is what applies. Connect stays off because
        // connEnabled was false, and DownLoad stays off because no device is connected, while
        // Open, Quit and Help come back on.
        frm.SetActionsSuspended(false);
        QVERIFY(!frm.actConn->isEnabled());
        QVERIFY(!frm.actDownLoad->isEnabled());
        QVERIFY(frm.actOpen->isEnabled());
        QVERIFY(frm.actQuit->isEnabled());
        QVERIFY(frm.actHelp->isEnabled());
    }

    // With an empty body no script file is written, so the opener path names a missing program.
    void f1HandsTheManualToTheOpener_data()
    {
        QTest::addColumn<QString>("opener"); // shell script body; empty: no such program
        QTest::addColumn<bool>("saysWhere");
        QTest::newRow("a viewer takes it") << "exit 0" << false;
        // What xdg-open does when no program for PDF files is installed.
        QTest::newRow("no viewer installed") << "echo 'xdg-open: no method available for opening' >&2; exit 3" << true;
        QTest::newRow("the opener dies") << "kill -9 $$" << true;
        QTest::newRow("no opener at all") << "" << true;
    }

    // The script records its first argument in "given" and then runs the row's body. This shows
    // both which path the window passed on and how the opener ended.
    void f1HandsTheManualToTheOpener()
    {
        QFETCH(QString, opener);
        QFETCH(bool, saysWhere);
        TestAppFolder folder(1033);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString script = bin.filePath(QStringLiteral("opener"));
        const QString given = bin.filePath(QStringLiteral("given"));
        if (!opener.isEmpty()) {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // %1 is the path of "given" and %2 is the row's body.
            f.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n%2\n").arg(given, opener).toUtf8());
            f.close();
            QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
        }
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.HelpOpener = script;
        ShowNormal(frm);
        // F1 is sent as a key event, so the window must be active for it to arrive.
        frm.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        // F1 works without a logger.
        QTest::keyClick(&frm, Qt::Key_F1);
        const QString manual = folder.path() + QStringLiteral("Help/Manual.PDF");
        QVERIFY(QFileInfo::exists(manual));
        if (!opener.isEmpty()) {
            // The opener runs on its own. QTRY polls until the file appears, up to its default
            // timeout.
            QTRY_VERIFY(QFileInfo::exists(given));
            QFile f(given);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(f.readAll()), manual);
        }
        if (saysWhere) {
            // Every failure row expects one OK-only message, built by HelpMissingText for English,
            // that names the manual's path.
            QTRY_COMPARE(FMessages, QStringList{TMainFrm::HelpMissingText(1033, manual) + QStringLiteral(" [OK]")});
            QVERIFY(FMessages.first().contains(manual));
        } else {
            // The opener has ended well before this; nothing is said.
            QTRY_VERIFY(frm.findChildren<QProcess *>().isEmpty());
            QVERIFY(FMessages.isEmpty());
        }
    }

    // Two On calls on the view's cursor and a ShowBusyCursor on the window set one wait cursor,
    // and a single Off clears it. So the calls do not count up.
    void busyCursorDoesNotStack()
    {
        TestAppFolder folder(1033);
        {
            TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
            // The cursor the window hands its data view is the window's own.
            frm.actFileList->trigger();
            QVERIFY(frm.DataChartFrm);
            // Since the view's cursor is the window's own, switching it off also clears the
            // window's busy cursor.
            const TBusyCursor &viewCursor = frm.DataChartFrm->BusyCursor();
            viewCursor.On();
            viewCursor.On();
            frm.ShowBusyCursor();
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            viewCursor.Off();
            QVERIFY(!QGuiApplication::overrideCursor());
            // Left on when the window is destroyed at the end of the block.
            frm.ShowBusyCursor();
        }
        // A window that goes away takes its busy cursor with it.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // The settings folder is deleted and a plain file is created under its name, so sys.ini cannot
    // be written inside it. The failure is reported once, with an OK button.
    void settingsThatCannotBeWrittenAreReported()
    {
        TestAppFolder folder(1033);
        QString sysIniDir;
        {
            TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
            sysIniDir = PubShareInfo->SystemIniDir;
            // The folder turns into a file: sys.ini cannot be written at shut-down.
            QVERIFY(QDir(sysIniDir).removeRecursively());
            // Opening for writing creates the file. The blocker is destroyed before frm, being
            // declared after it, so the file is closed before shut-down tries to write.
            QFile blocker(sysIniDir);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QCOMPARE(FMessages, QStringList{QStringLiteral("Unable to write to %1/sys.ini [OK]").arg(sysIniDir)});
    }

    // Pictures of the window for the documentation; always checks they are not blank.
    void unreadableSettingsFilesAreNamedAtStart_data()
    {
        QTest::addColumn<QString>("which"); // the file that is not a plain small file
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("language file is a FIFO") << "SystemIni/lang/2052.ini"
                                                 << "fifo"
                                                 << "已忽略文件 %1：不是普通文件，使用默认设置";
        QTest::newRow("language file of 2 MB") << "SystemIni/lang/2052.ini"
                                               << "huge"
                                               << "已忽略文件 %1：文件大于 1 MB，使用默认设置";
        QTest::newRow("settings file is a link to /dev/zero") << "SystemIni/sys.ini"
                                                              << "dev-zero"
                                                              << "已忽略文件 %1：不是普通文件，使用默认设置";
    }
    // The test replaces the file with a FIFO, a 2 MB file or a link to /dev/zero. In each case the
    // start reports the full path once and goes on with the defaults. Warnings starting "ignored"
    // are expected and not reported as failures.
    void unreadableSettingsFilesAreNamedAtStart()
    {
        QFETCH(QString, which);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        TestAppFolder folder(2052);
        const QString victim = folder.path() + which;
        QFile::remove(victim);
        if (kind == QLatin1String("fifo")) {
            // mkfifo returns 0 on success and creates a FIFO readable and writable by the owner
            // only.
            QCOMPARE(::mkfifo(QFile::encodeName(victim).constData(), 0600), 0);
        } else if (kind == QLatin1String("dev-zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), victim));
        } else {
            QFile big(victim);
            QVERIFY(big.open(QIODevice::WriteOnly));
            // 2 << 20 is 2,097,152 bytes, more than the 1 MB limit named in the message.
            big.write(QByteArray(2 << 20, 'x'));
        }
        {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ignored .*")));
            TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
            // The program starts on its defaults: Simplified Chinese, the window and its texts.
            QCOMPARE(PubShareInfo->LangCode, 2052);
            QVERIFY(!LangIniObj->actOpen.isEmpty());
            QCOMPARE(FMessages, QStringList{message.arg(victim) + QStringLiteral(" [OK]")});
            // Cleared so that messages raised at shut-down are not mixed with the one checked
            // here.
            FMessages.clear();
            if (kind == QLatin1String("dev-zero"))
                QFile::remove(victim); // shut-down writes the settings as a plain file again
        }
    }

    // Each shot gets a fresh folder with its language and style and the factory edition, is shown
    // at 1100x700, and is checked for drawn content. It is saved only when KV615_SCREENSHOT_DIR is
    // set.
    void screenshots()
    {
        const QString outDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        const struct
        {
            int lang;
            int style;
            const char *file;
        } shots[] = {{2052, 2, "main-2052-zh_CN.png"},   {1028, 2, "main-1028-zh_TW.png"},
                     {1033, 2, "main-1033-en.png"},      {1033, 0, "style-0-standard.png"},
                     {1033, 1, "style-1-flat.png"},      {1033, 2, "style-2-xp.png"},
                     {2052, 3, "style-3-office2003.png"}};
        for (const auto &shot : shots) {
            TestAppFolder folder(shot.lang, shot.style);
            TMainFrm frm(QStringLiteral("KV615ABC_Factory"), folder.path());
            ShowNormal(frm);
            QCoreApplication::processEvents();
            const QImage image = frm.grab().toImage();
            QCOMPARE(image.size(), QSize(1100, 700));
            // The tool bar row is not one flat colour.
            const QImage bar = image.copy(frm.dxToolBar->geometry());
            // Samples every third pixel along the tool bar's middle row. More than 10 distinct
            // colours means the icons and text were drawn, not just a flat background.
            QSet<QRgb> colours;
            for (int x = 0; x < bar.width(); x += 3)
                colours.insert(bar.pixel(x, bar.height() / 2));
            QVERIFY2(colours.size() > 10, shot.file);
            if (!outDir.isEmpty()) {
                // Creates the output folder, with any missing parents, before saving.
                QDir().mkpath(outDir);
                QVERIFY(image.save(outDir + QLatin1Char('/') + QLatin1String(shot.file)));
            }
        }
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_gui_mainwindow.moc"
