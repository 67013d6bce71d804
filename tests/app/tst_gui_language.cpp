// The program in the user's language: Qt's own catalogues, accessible names of every interactive
// control, and no English inside the Chinese windows. Each window to check is one line of the
// window table (Windows()); the same windows are the pictures of docs/screenshots:
//     KV615_SCREENSHOT_DIR=docs/screenshots QT_QPA_PLATFORM=offscreen build/bin/tst_gui_language screenshots
#include "helper_appfolder.h"
#include "mydialogs.h"
#include "support/DecodedSample.h"
#include "support/LatinWords.h"
#include "support/SettingsLanguage.h"
#include "support/SimplifiedOnly.h"
#include "uArchiveTexts.h"
#include "uCalibTexts.h"
#include "uConflictList.h"
#include "uDM.h"
#include "uDataChart.h"
#include "uDeviceSetup.h"
#include "uFastOffSet.h"
#include "uFileDialogs.h"
#include "uFilter.h"
#include "uHistoryActions.h"
#include "uKV615Types.h"
#include "uLangFormat.h"
#include "uLangIniObj.h"
#include "uLinkRules.h"
#include "uLoadKV615Data.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uPlugInReader.h"
#include "uPubShareInfo.h"
#include "uQtCatalog.h"
#include "uSelectPort.h"
#include "uSysFunc.h"
#include "uTextTable.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTreeWidget>
#include <qcustomplot.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// A day of a three-channel logger, one sample every ten minutes. The logger is named with digits
// only: a name is the user's data, not a text of the program.
TAnalyRec Download()
{
    // Each of the 144 samples lies 1/144 of a day after the one before, so the samples span one
    // day from start. The three readings go to DecodedSample in tenths, rounded with lround. At i
    // = 0, hour is 0, so the temperature term is 21.5 + 4.5·sin(−3π/4) ≈ 18.32 and gives 183,
    // humidity 55 + 8.49 gives 635, and pressure 1012 − 0 gives 10120. At hour 15 the sine is 1,
    // giving 260 and 430.
    TAnalyRec r;
    r.LoggerName = QStringLiteral("3615");
    r.DeviceKind = 2;
    const double start = EncodeDateTime(2024, 3, 5, 0, 0, 0);
    for (int i = 0; i < 144; ++i) {
        const double hour = i / 6.0;
        // What a download of these readings decodes to: the dew point from temperature and humidity.
        r.Values << DecodedSample(start + i / 144.0,
                                  int(std::lround(10 * (21.5 + 4.5 * std::sin((hour - 9) * M_PI / 12)))),
                                  int(std::lround(10 * (55 - 12 * std::sin((hour - 9) * M_PI / 12)))),
                                  int(std::lround(10 * (1012 - 6 * std::sin(hour * M_PI / 24)))));
    }
    // Count is kept equal to the number of samples actually added, 144 here.
    r.Count = int(r.Values.size());
    return r;
}

// One fixed logger record. The setup windows fill both their editable and their current fields
// from it, and the delete question takes its name, serial and count from it. LogCount 144 matches
// the number of samples Download makes.
TInterrupt LoggerInfo()
{
    TInterrupt info;
    info.UserName = QStringLiteral("3615");
    info.IDSerial = QStringLiteral("0615A001");
    info.DevType = 2;
    info.LogInterval = 600;
    info.LogCount = 144;
    info.LogCapacity = 16000;
    info.FlashTime = 30;
    info.StartModel = 1;
    info.DelayTimer = 60;
    info.RecModel = 1;
    info.CurDateTime = QStringLiteral("2024-03-06 09:15:00");
    info.CH1High = 30;
    info.CH1Low = 10;
    info.CH2High = 80;
    info.CH2Low = 20;
    info.CurT = 21.4;
    info.CurH = 48.2;
    info.CurP = 1009.6;
    return info;
}

// One window of the program, made in the language of the running main window.
struct TWindowCase
{
    // Used as the data row tag in the tests and as the file name of the window's screenshot.
    const char *Name;
    std::function<QWidget *(TMainFrm &frm)> Make; // the window, owned by frm; shown
    // The calibration windows keep their English labels ("Min T", "Open KV617 Data(.txt)") in the
    // Simplified Chinese program, as they always read there: Latin words are no fault in 2052 only.
    bool FixedTexts = false;
};

// Every window whose controls are checked. A new window is one more line.
const QList<TWindowCase> &Windows()
{
    // Built once, on first use. Test rows store a window's index in this list, so the _data
    // functions and the tests must see the same order.
    static const QList<TWindowCase> windows = {
        {"main", [](TMainFrm &frm) -> QWidget * { return &frm; }},
        {"setup",
         [](TMainFrm &frm) -> QWidget * {
             // The service edition's dialog shows every field.
             auto *dlg = new TDeviceSetupFrm(frm.Link, SettingsLanguage(), true, &frm);
             // With WA_DeleteOnClose, close() in screenshots() frees the dialog. FMade's QPointer
             // then turns null, so cleanup's delete does nothing for it.
             dlg->setAttribute(Qt::WA_DeleteOnClose);
             // The caption joins the language's setup caption with the logger name from
             // LoggerInfo, the same digits-only name.
             dlg->setWindowTitle(TDeviceSetupFrm::DialogCaption(PubShareInfo->LangCode) + QStringLiteral("3615"));
             dlg->show();
             dlg->FillSetupDialog(LoggerInfo());
             dlg->FillSetupCurrent(LoggerInfo());
             return dlg;
         }},
        // The standard edition's dialog, as the manual shows it: no factory reset, no factory offsets.
        {"setup-standard",
         [](TMainFrm &frm) -> QWidget * {
             // The third argument, false, builds the standard edition. Otherwise the dialog is
             // made exactly like the "setup" row.
             auto *dlg = new TDeviceSetupFrm(frm.Link, SettingsLanguage(), false, &frm);
             dlg->setAttribute(Qt::WA_DeleteOnClose);
             dlg->setWindowTitle(TDeviceSetupFrm::DialogCaption(PubShareInfo->LangCode) + QStringLiteral("3615"));
             dlg->show();
             dlg->FillSetupDialog(LoggerInfo());
             dlg->FillSetupCurrent(LoggerInfo());
             return dlg;
         }},
        {"query",
         [](TMainFrm &frm) -> QWidget * {
             // The range is taken from the chart after StartMain's download, so the filter opens
             // on the span the chart shows. Without WA_DeleteOnClose it lives until cleanup
             // deletes it through FMade.
             auto *dlg = new TFilterFrm(SettingsLanguage(), &frm);
             dlg->SetRange(frm.DataChartFrm->ShownStart, frm.DataChartFrm->ShownEnd);
             dlg->show();
             return dlg;
         }},
        {"message",
         [](TMainFrm &frm) -> QWidget * {
             // The hint text has three lines. The first is the delete question from the language
             // file, the second names the logger and serial, the third gives the record count, all
             // from LoggerInfo.
             auto *msg = new TMessageHintFrm(&frm);
             const TInterrupt info = LoggerInfo();
             msg->SetHintText(LangIniObj->deleteQry + QLatin1Char('\n') +
                              DeleteLoggerText(PubShareInfo->LangCode, info.UserName, info.IDSerial) +
                              QLatin1Char('\n') + DeleteCountText(PubShareInfo->LangCode, info.LogCount));
             msg->btn2->setVisible(true);
             msg->btn2->setDefault(true); // as the question before an irreversible step asks
             msg->show();
             return msg;
         }},
        // The longest question: it must be read whole without scrolling.
        {"reset-question",
         [](TMainFrm &frm) -> QWidget * {
             // The language file's factory-reset question, followed by the code's detail text. Per
             // the row comment this is the longest text a hint window is checked with.
             auto *msg = new TMessageHintFrm(&frm);
             msg->SetHintText(LangIniObj->restoryfact + QLatin1Char('\n') +
                              FactoryResetDetailText(PubShareInfo->LangCode));
             msg->btn2->setVisible(true);
             msg->btn2->setDefault(true); // as the question before an irreversible step asks
             msg->show();
             return msg;
         }},
        {"port",
         [](TMainFrm &frm) -> QWidget * {
             // Both entries begin with '/'. ShownTexts skips any combo box whose first item begins
             // with '/', so device paths are never checked as words of the window.
             auto *dlg = new TSelectPortFrm(PubShareInfo->LangCode, &frm);
             dlg->AddPort(QStringLiteral("/dev/ttyUSB0"));
             dlg->AddPort(QStringLiteral("/dev/ttyUSB1"));
             dlg->show();
             return dlg;
         }},
        // A logger's conflicts as the Archive view lists them: one counted before the list was kept.
        {"conflicts",
         [](TMainFrm &frm) -> QWidget * {
             // Conflicts is 2 while the list passed below holds a single entry, the case named in
             // the comment above.
             TArchiveLogger logger;
             // A logger named in Chinese: its name and serial are the user's, not the window's words.
             logger.Serial = QStringLiteral("06150001");
             logger.Name = QStringLiteral("冷库一");
             logger.Kind = KindTempHumidityPressure;
             logger.Conflicts = 2;
             TArchiveConflict c;
             // Kept and Later share the same time stamp and differ only in the second reading, 215
             // against 230.
             c.Kept = TArchiveSample{3950000000, 215, 455, 10132};
             c.Later = TArchiveSample{3950000000, 230, 455, 10132};
             c.DownloadedUtc = QStringLiteral("2025-03-03T08:04:00Z");
             c.FilePath = QStringLiteral("/data/ROOM1_20250303_080400.log");
             // The conflict list is a shared, read-only vector holding one copy of c.
             auto *list = new TConflictListFrm(logger, std::make_shared<const std::vector<TArchiveConflict>>(1, c),
                                               PubShareInfo->LangCode, &frm);
             list->setAttribute(Qt::WA_DeleteOnClose);
             list->show();
             return list;
         }},
        {"fastoffset",
         [](TMainFrm &frm) -> QWidget * {
             // The window comes from the main window's own action. FixedTexts (true below) keeps
             // its English captions out of the Latin-word checks in 2052.
             frm.actFastOffSetExecute();
             return frm.FastOffsetFrm();
         },
         true},
        {"kv617",
         [](TMainFrm &frm) -> QWidget * {
             // The import dialog takes the language code directly. FixedTexts is set for the same
             // reason as fastoffset.
             auto *dlg = new TLoadKV615DataFrm(PubShareInfo->LangCode, &frm);
             dlg->setAttribute(Qt::WA_DeleteOnClose);
             dlg->show();
             return dlg;
         },
         true},
    };
    return windows;
}

// Parts of Qt's compound controls (scroll bars, the line edit of a spin box, a view's corner
// button) are named by the control they belong to.
bool IsInnerPart(const QWidget *w, const QWidget *root)
{
    // Widgets whose object name starts with "qt_" belong to Qt's internals. Scroll bars, splitter
    // handles and header views are parts of their view, not controls a user names.
    if (w->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<const QScrollBar *>(w) ||
        qobject_cast<const QSplitterHandle *>(w) || qobject_cast<const QHeaderView *>(w))
        return true;
    // Walks up only to root, so a root that is itself a scroll area does not mark every child.
    // Anything inside a scroll area (every item view's viewport too), a combo box or a spin box is
    // a part of that control.
    for (const QWidget *p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(p) || qobject_cast<const QComboBox *>(p) ||
            qobject_cast<const QAbstractSpinBox *>(p))
            return true;
    }
    return false;
}

bool IsInteractive(const QWidget *w)
{
    // Counts any button, any widget whose focus policy includes Tab focus (StrongFocus does), and
    // the QCustomPlot chart, matched by class name with inherits().
    return qobject_cast<const QAbstractButton *>(w) || (w->focusPolicy() & Qt::TabFocus) || w->inherits("QCustomPlot");
}

// The name a screen reader announces.
QString AccessibleName(QWidget *w)
{
    // An explicitly set accessible name wins. Otherwise the name Qt's accessibility layer reports
    // is used. An empty string means a screen reader would announce nothing.
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

QString Describe(const QWidget *w)
{
    // Used only in failure messages, as "objectName (ClassName)". A widget with no object name
    // reads " (QPushButton)".
    return QStringLiteral("%1 (%2)").arg(w->objectName(), QLatin1String(w->metaObject()->className()));
}

// Every text a window shows or tells: captions, titles, hints, menu entries, list entries.
QStringList ShownTexts(QWidget *root)
{
    // The title goes first, so callers can find it at texts.first(). root is prepended because
    // findChildren() does not return the widget it is called on.
    QStringList texts{root->windowTitle()};
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        // Header views count as inner parts elsewhere but are kept here, since their section
        // captions are shown text.
        if (IsInnerPart(w, root) && !qobject_cast<QHeaderView *>(w))
            continue;
        // Tooltips and accessible texts are collected even when empty; the empty ones are dropped
        // at the end.
        texts << w->toolTip() << w->accessibleName() << w->accessibleDescription();
        // A rich-text label shows its text, not its markup.
        if (auto *l = qobject_cast<QLabel *>(w))
            texts << (Qt::mightBeRichText(l->text()) ? QTextDocumentFragment::fromHtml(l->text()).toPlainText()
                                                     : l->text());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            texts << b->text();
        if (auto *g = qobject_cast<QGroupBox *>(w))
            texts << g->title();
        if (auto *t = qobject_cast<QTabWidget *>(w))
            for (int i = 0; i < t->count(); ++i)
                texts << t->tabText(i);
        // A combo box whose first item begins with '/' is skipped whole, so lists of device paths
        // add no entries.
        if (auto *c = qobject_cast<QComboBox *>(w); c && !c->itemText(0).startsWith(QLatin1Char('/')))
            for (int i = 0; i < c->count(); ++i)
                texts << c->itemText(i);
        // Reads every section caption through the header's model in the header's own orientation.
        // A header without a model adds nothing.
        if (auto *h = qobject_cast<QHeaderView *>(w); h && h->model())
            for (int i = 0; i < h->count(); ++i)
                texts << h->model()->headerData(i, h->orientation()).toString();
        // Only the first column of the first top-level item is read from a tree.
        if (auto *tree = qobject_cast<QTreeWidget *>(w))
            texts << tree->topLevelItem(0)->text(0);
        // Actions of every widget are read, so menu and toolbar entries are checked with their
        // tooltips.
        for (QAction *a : w->actions())
            texts << a->text() << a->toolTip();
        if (auto *m = qobject_cast<QMenu *>(w))
            texts << m->title();
    }
    // Removing empty strings lets callers use texts.size() as the count of texts actually shown.
    texts.removeAll(QString());
    return texts;
}

} // namespace

// Runs every check in a fresh main window. FFolder is the app folder for one language, FMain the
// main window, and FMade every extra window made, held by QPointer so windows that already deleted
// themselves read as null.
class TstGuiLanguage : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestAppFolder> FFolder;
    std::unique_ptr<TMainFrm> FMain;
    QList<QPointer<QWidget>> FMade;

    // The main window in a language, after a download, the cursor on a sample.
    void StartMain(int langCode)
    {
        // The folder is made first because the main window starts from its path. A failed start is
        // caught before the window is touched.
        FFolder = std::make_unique<TestAppFolder>(langCode);
        FMain = std::make_unique<TMainFrm>(QStringLiteral("KV615ABC_Service"), FFolder->path());
        QVERIFY(!FMain->StartFailed());
        // A normal window state and a fixed 1100×700 size keep the screenshots and layouts the
        // same from run to run.
        FMain->setWindowState(Qt::WindowNoState);
        FMain->resize(1100, 700);
        FMain->show();
        QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
        // The download is added only after the window is exposed. The events are then processed so
        // DataChartFrm exists and is laid out.
        FMain->AddDownloadedDataSet(Download());
        QVERIFY(FMain->DataChartFrm);
        QApplication::processEvents();
        // The replot gives the x axis its range and pixel geometry. Without it, coordToPixel(84)
        // would map through an axis not yet laid out.
        FMain->DataChartFrm->Chart1->replot();
        QCPAxis *x = FMain->DataChartFrm->Chart1->xAxis;
        FMain->DataChartFrm->MoveCursorTo(x->coordToPixel(84));
        QApplication::processEvents();
    }

    QWidget *Make(const TWindowCase &window)
    {
        // The main window is owned by FMain's unique_ptr, so it is never put in FMade. Deleting it
        // there would free it twice.
        QWidget *w = window.Make(*FMain);
        if (w != FMain.get())
            FMade << w;
        // Exposure is awaited only for visible windows, and a timeout is ignored. The event pass
        // afterwards lets layouts and deferred fills finish.
        if (w->isVisible())
            (void)QTest::qWaitForWindowExposed(w);
        QApplication::processEvents();
        return w;
    }

private slots:
    void init()
    {
        // Each message the program would show is answered with 1 and never displayed, so no modal
        // box blocks a test.
        SetMessagePresenter([](const QString &, bool) { return 1; });
    }

    void cleanup()
    {
        // Made windows go first while FMain, their parent, still exists. Then the main window,
        // then the folder it used.
        for (const QPointer<QWidget> &w : std::as_const(FMade))
            delete w.data();
        FMade.clear();
        FMain.reset();
        FFolder.reset();
        // The message presenter is cleared, and Qt's catalogue goes back to 1033, so the next test
        // starts in Qt's English whatever this one installed.
        SetMessagePresenter({});
        InstallQtCatalog(1033);
    }

    void qtCatalog_followsTheLanguageCode_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("save");
        // Each row gives the catalogue name and Qt's translations of Cancel and Save for one code.
        // 1033 expects no catalogue at all.
        QTest::newRow("2052") << 2052 << "qtbase_zh_CN"
                              << "取消"
                              << "保存";
        QTest::newRow("1028") << 1028 << "qtbase_zh_TW"
                              << "取消"
                              << "儲存";
        QTest::newRow("1033 keeps Qt's English") << 1033 << QString() << "Cancel"
                                                 << "Save";
    }

    void qtCatalog_followsTheLanguageCode()
    {
        QFETCH(int, langCode);
        QFETCH(QString, catalogue);
        QFETCH(QString, cancel);
        QFETCH(QString, save);
        // The name is checked even when the file is missing. Only the rest of the test is skipped
        // when Qt's translations folder lacks the .qm file.
        QCOMPARE(QtCatalogName(langCode), catalogue);
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!catalogue.isEmpty() && !QFile::exists(dir + QLatin1Char('/') + catalogue + QStringLiteral(".qm")))
            QSKIP("Qt's catalogues are not installed (Debian package qt6-translations-l10n)");

        // Through the main window, as the program starts: Qt's own dialogs speak the language.
        StartMain(langCode);
        // The QPlatformTheme context holds the texts of Qt's standard buttons. After StartMain
        // they must match the row's language.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Save"), save);
        // The access-code prompt writes its buttons itself; they read as Qt's catalogue gave them.
        QCOMPARE(PromptOkText(langCode), QCoreApplication::translate("QPlatformTheme", "OK"));
        QCOMPARE(PromptCancelText(langCode), cancel);
        // The check works only on Qt's own widget dialog, so it first asserts the native dialog is
        // off. A native dialog has no QDialogButtonBox to find.
        QFileDialog *dialog = DMFrm->dlgSave1();
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        auto *box = dialog->findChild<QDialogButtonBox *>();
        QVERIFY(box);
        QCOMPARE(box->button(QDialogButtonBox::Cancel)->text(), cancel);
        // For the Chinese codes the application locale must be Chinese, and no text of the file
        // dialog may hold Latin words.
        if (langCode != 1033) {
            QCOMPARE(QLocale().language(), QLocale::Chinese);
            for (const QString &text : ShownTexts(dialog))
                QVERIFY2(LatinWords(text).isEmpty(), qPrintable(text));
        }
    }

    void qtCatalog_missingFolderFallsBackSilently()
    {
        // A folder with no catalogues makes the install fail and leaves Qt's English in place.
        QTemporaryDir empty;
        QVERIFY(!InstallQtCatalog(2052, empty.path()));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        // A catalogue installed before is taken away, not left speaking the old language.
        if (InstallQtCatalog(1028)) {
            QVERIFY(!InstallQtCatalog(2052, empty.path()));
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("Save"));
        }
    }

    void everyControlHasAName_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::addColumn<int>("window");
        // One row per language and window, named like "2052 setup".
        for (int code : {2052, 1028, 1033})
            for (int i = 0; i < Windows().size(); ++i)
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(code).arg(QLatin1String(Windows()[i].Name))))
                    << code << i;
    }

    // Screen readers and GUI test tools find every interactive control by a name in the window's
    // language; hidden controls count too, they are shown in other states.
    void everyControlHasAName()
    {
        QFETCH(int, langCode);
        QFETCH(int, window);
        StartMain(langCode);
        QWidget *root = Make(Windows()[window]);
        QList<QWidget *> widgets = root->findChildren<QWidget *>();
        int checked = 0;
        for (QWidget *w : widgets) {
            // Parts of compound controls and non-interactive widgets are skipped. Hidden controls
            // are still checked. Only root's descendants are walked, not root itself.
            if (IsInnerPart(w, root) || !IsInteractive(w))
                continue;
            ++checked;
            const QString name = AccessibleName(w);
            QVERIFY2(!name.isEmpty(), qPrintable(Describe(w) + " has no name"));
            // Latin words in names are allowed in English, and in 2052 for the windows marked
            // FixedTexts.
            if (langCode != 1033 && !(langCode == 2052 && Windows()[window].FixedTexts))
                QVERIFY2(LatinWords(name).isEmpty(), qPrintable(Describe(w) + " is named " + name));
        }
        // Requires more than one checked control, so a window whose controls were not found cannot
        // pass with no checks at all.
        QVERIFY(checked > 1);
    }

    void accessCodePrompt_everyControlHasAName_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::newRow("2052") << 2052;
        QTest::newRow("1028") << 1028;
        QTest::newRow("1033") << 1033;
    }

    // The access-code prompt lives only while it waits for the entry: checked while it is open.
    // Its caption is the model's name; everything else is in the window's language.
    void accessCodePrompt_everyControlHasAName()
    {
        QFETCH(int, langCode);
        StartMain(langCode);
        QStringList unnamed, texts;
        int checked = 0;
        // The zero timer fires only once AskAccessCode's modal loop runs. The captures by
        // reference stay valid because AskAccessCode blocks until the lambda rejects the dialog.
        QTimer::singleShot(0, this, [&] {
            QWidget *root = QApplication::activeModalWidget();
            if (!root)
                return;
            texts = ShownTexts(root);
            for (QWidget *w : root->findChildren<QWidget *>()) {
                if (IsInnerPart(w, root) || !IsInteractive(w))
                    continue;
                ++checked;
                if (AccessibleName(w).isEmpty())
                    unnamed << Describe(w);
            }
            // Rejecting ends the prompt, which is why AskAccessCode returns false on the next
            // line.
            static_cast<QDialog *>(root)->reject();
        });
        QVERIFY(!AskAccessCode(QStringLiteral("R7052"), langCode));
        // Exactly three controls: the entry field and the two buttons.
        QCOMPARE(checked, 3); // the field, OK and Cancel
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QVERIFY(texts.size() > 3);
        // The title is the first text ShownTexts returns, and the prompt's title is the model name
        // passed in.
        QCOMPARE(texts.first(), QStringLiteral("R7052"));
        CheckLanguage(texts, langCode);
    }

    // The calibration windows' fixed captions: the same English words in every language.
    static bool FixedCaption(const QString &text)
    {
        // Matched whole: a text is exempt only when it equals one of these entries exactly.
        static const QStringList fixed{
            "Min T",           "Max T", "Min Rh", "Max Rh", "Min hpa", "Max hpa", "Open KV617 Data(.txt)",
            "Open KV615 Data", "pass"};
        return fixed.contains(text);
    }

    // Nothing Simplified or English in a Traditional Chinese text, nothing Chinese in an English
    // one; "R7052", "KV617", the fixed captions, "pass" and "No_Pass" are the same in every language.
    static void CheckLanguage(const QStringList &texts, int langCode)
    {
        // Each text is copied, so removing "No_Pass" changes only the copy. 2052 gets no check
        // here.
        for (QString text : texts) {
            if (FixedCaption(text))
                continue;
            text.remove(QStringLiteral("No_Pass"));
            // Traditional Chinese may hold neither Simplified-only characters nor Latin words.
            // English may hold no CJK characters.
            if (langCode == 1028) {
                QVERIFY2(SimplifiedOnly(text).isEmpty(), qPrintable(text));
                QVERIFY2(LatinWords(text).isEmpty(), qPrintable(text));
            } else if (langCode == 1033) {
                QVERIFY2(!HasCjk(text), qPrintable(text));
            }
        }
    }

    void calibrationWindows_speakTheWindowsLanguage_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::addColumn<QString>("window");
        // 2052 is left out because these windows keep English captions there.
        for (int code : {1028, 1033})
            for (const char *window : {"fastoffset", "kv617"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(code).arg(QLatin1String(window))))
                    << code << QString::fromLatin1(window);
    }

    // Every text of the calibration window and its import dialog, captions and names, and every
    // message they can show; the fixed captions read as in the Simplified window.
    void calibrationWindows_speakTheWindowsLanguage()
    {
        QFETCH(int, langCode);
        QFETCH(QString, window);
        StartMain(langCode);
        // Looks the window up by name. If two entries shared a name, the last would win.
        const TWindowCase *found = nullptr;
        for (const TWindowCase &w : Windows())
            if (window == QLatin1String(w.Name))
                found = &w;
        QVERIFY(found);
        QWidget *root = Make(*found);
        QVERIFY(root);
        QStringList texts = ShownTexts(root);
        QVERIFY(texts.size() > 10);
        // Adds every calibration text from id 0 through ShortLine in the window's language,
        // including messages the window only shows in some states.
        for (int id = 0; id <= int(TCalibText::ShortLine); ++id)
            texts << CalibText(TCalibText(id), langCode);
        CheckLanguage(texts, langCode);
        // "清除目标记录All" is the Simplified window's own; the fixed captions are everybody's.
        for (const QString &text : std::as_const(texts))
            QVERIFY2(!text.contains(QLatin1String("All")), qPrintable(text));
    }

    void chineseWindowsHoldNoEnglish_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::addColumn<int>("window");
        for (int code : {2052, 1028})
            for (int i = 0; i < Windows().size(); ++i)
                if (!(code == 2052 && Windows()[i].FixedTexts))
                    QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(code).arg(QLatin1String(Windows()[i].Name))))
                        << code << i;
    }

    void chineseWindowsHoldNoEnglish()
    {
        QFETCH(int, langCode);
        QFETCH(int, window);
        StartMain(langCode);
        QWidget *root = Make(Windows()[window]);
        const QStringList texts = ShownTexts(root);
        // More than two texts guards against a window whose texts were not collected.
        QVERIFY(texts.size() > 2);
        for (const QString &text : texts)
            QVERIFY2(FixedCaption(text) || LatinWords(text).isEmpty(), qPrintable(text));
        // The chart's statistics line and tree root are not reached through ShownTexts, so the
        // main window's row checks them directly.
        if (root == FMain.get()) {
            // The chart's statistics and the tree: written in code or from the language file.
            QVERIFY2(LatinWords(FMain->DataChartFrm->SubtitleText()).isEmpty(),
                     qPrintable(FMain->DataChartFrm->SubtitleText()));
            QCOMPARE(FMain->DataChartFrm->RootNode->text(0), RootNodeText(langCode));
        }
    }

    // The texts written in code, word for word in each language, and what a code without a language
    // of its own (1041) gets: English, a text of its own, or nothing.
    void codeTexts_keepTheirWording_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // row() decodes the expected text as UTF-8 so the Chinese literals compare as written.
        const auto row = [](const char *name, const QString &text, const char *expected) {
            QTest::newRow(name) << text << QString::fromUtf8(expected);
        };
        const auto joined = [](const QStringList &parts) { return parts.join(QLatin1Char('|')); };
        // captions() fills three strings through a function pointer and joins them with '|'. For
        // TMessageHintFrm::CaptionsFor at 1028 this gives "提示資訊|確定|取消".
        const auto captions = [&](void (*textsFor)(int, QString &, QString &, QString &), int code) {
            QString a, b, c;
            textsFor(code, a, b, c);
            return joined({a, b, c});
        };
        // axes() joins each list with '|' and the two lists with '/'. At 1041 both lists come back
        // empty, so the result is just "/".
        const auto axes = [&](int code) {
            QStringList left, right;
            TDataChartFrm::AxisCaptions(code, left, right);
            return joined(left) + QLatin1Char('/') + joined(right);
        };

        row("main: connected 1028", TMainFrm::ConnectedText(1028), "已連接");
        row("main: connected 1041", TMainFrm::ConnectedText(1041), "");
        row("main: exit 1041", TMainFrm::ExitQuestion(1041), "");
        row("main: exit 2052", TMainFrm::ExitQuestion(2052), "确定要退出程序吗？");
        row("main: calibration 1041", TMainFrm::FastCalibrationText(1041), "Fast Calibration");
        row("main: no manual 1028", TMainFrm::HelpMissingText(1028, QStringLiteral("/nowhere/m.pdf")),
            "找不到使用手冊：\n/nowhere/m.pdf");
        row("hint: captions 1041", captions(&TMessageHintFrm::CaptionsFor, 1041), "Kelvra Message Hint|OK|Cancel");
        row("hint: captions 1028", captions(&TMessageHintFrm::CaptionsFor, 1028), "提示資訊|確定|取消");
        row("hint: notice 1028", TMessageHintFrm::NoticeCaptionFor(1028, TNoticeKind::Download),
            "正在從記錄器下載記錄");
        row("hint: notice 1041", TMessageHintFrm::NoticeCaptionFor(1041, TNoticeKind::Work), "Please wait");
        row("hint: save question 1028", captions(&SaveQuestionCaptions, 1028), "儲存|不儲存|取消");
        row("hint: save question 1041", captions(&SaveQuestionCaptions, 1041), "Save|Discard|Cancel");
        row("import: read error 1028",
            TLoadKV615DataFrm::ReadErrorText(1028, QStringLiteral("a.txt"), QStringLiteral("x")),
            "無法讀取檔案 a.txt：x");
        row("import: not regular 1041", TLoadKV615DataFrm::NotRegularText(1041), "not a regular file");
        row("table: row number 1033", RowNumberCaption(1033), "  NO.");
        row("table: row number 1041", RowNumberCaption(1041), "");
        row("file list: typed 1028", FileTypeText(1028, QFileInfo(QStringLiteral("/nowhere/x.csv"))), "CSV 檔案");
        row("file list: untyped 1041", FileTypeText(1041, QFileInfo(QStringLiteral("/nowhere/x"))), "File");
        row("file list: folder 2052", FileTypeText(2052, QFileInfo(QDir::tempPath())), "文件夹");
        row("filter: 1028", captions(&TFilterFrm::TextsFor, 1028), "篩選選項...|篩選|取消");
        // Built by hand because the expected Cancel comes from Qt's catalogue. cleanup leaves 1033
        // installed, so it reads "Cancel".
        QTest::newRow("filter: 1041") << captions(&TFilterFrm::TextsFor, 1041)
                                      << QStringLiteral("Filter...|Filter|") +
                                             QCoreApplication::translate("QPlatformTheme", "Cancel");
        row("history: no printer 1033", NoPrinterText(1033),
            "No printer is installed, so the chart cannot be printed.\nChoose Print Setup to print to a PDF file.");
        row("history: keep failed 1041", KeepFailedText(1041, QStringLiteral("A"), QStringLiteral("B")),
            "The download A could not be kept in the data folder:\nB\nUse Save to store it elsewhere.");
        row("history: print failed 1028", PrintFailedText(1028, QStringLiteral("r")), "列印失敗！\nr");
        row("history: filters 2052", joined(ExportFilters(2052)), "CSV 文件 (*.csv)|文本文件 (*.txt)");
        row("history: write failed 2052", WriteFailedText(2052, QStringLiteral("p"), QStringLiteral("r")),
            "无法写入文件 p：r");
        row("history: auto keep 1028", AutoKeepCaption(1028), "自動儲存下載資料");
        row("plug-in: menu 2052", PlugInText(TPlugInText::MenuItem, 2052), "插入记录仪时自动下载");
        // arg("A", "B") fills %1 and %2, then each further arg() fills the lowest marker left,
        // here 3 and then C.
        row("plug-in: read 1028", PlugInText(TPlugInText::Read, 1028).arg("A", "B").arg(3).arg("C"),
            "插入時已讀取：A（B），3 筆資料，C");
        row("plug-in: notice 1041", PlugInText(TPlugInText::NoticeBody, 1041).arg("A", "B").arg(3),
            "A (B): 3 samples downloaded and kept.");
        row("chart: axes 2052", axes(2052), " 左| 轴| ℃| %RH| DP| ℉/ 右| 轴| hPa");
        row("chart: axes 1033", axes(1033), "Left|Axis| ℃| %RH| DP| ℉/ Right| Axis| hPa");
        row("chart: axes 1041", axes(1041), "/");
        row("chart: root 1028", RootNodeText(1028), "歷史檔案");
        row("chart: close 1041", CloseDataViewQuestion(1041), "Close the chart window?");
        row("setup: caption 1033", TDeviceSetupFrm::DialogCaption(1033), "Device Setup: ");
        row("setup: caption 1041", TDeviceSetupFrm::DialogCaption(1041), "");
        row("setup: type 1041", TDeviceSetupFrm::ProductTypeText(1041, 2), " Humidity/Temperature/Pressure Datalogger");
        row("setup: type 1028", TDeviceSetupFrm::ProductTypeText(1028, 1), " 溫濕度記錄器");
        row("setup: unwritten 1028", TDeviceSetupFrm::UnwrittenQuestion(1028),
            "有變更尚未寫入記錄器。\n關閉前寫入嗎？");
        row("setup: write 1041", TDeviceSetupFrm::WriteCaption(1041), "Write");
        row("access code: prompt 1041", AccessCodePromptText(1041), "Enter the access code");
        row("access code: wrong 1028", WrongAccessCodeText(1028), "密碼錯誤！");
        row("link: pulled out 1041", ReplugRemovalText(1041), "");
        row("link: port gone 1041", PortGoneText(1041), "");
        row("link: one record 1033", DeleteCountText(1033, 1), "The logger holds 1 record.");
        row("link: records 1041", DeleteCountText(1041, 3), "The logger holds 3 records.");
        row("link: one record 1028", DeleteCountText(1028, 1), "記錄器中現有 1 筆記錄。");
        // The usual Delete question names whose records go, on the line under the language text.
        row("link: delete names the logger 1033",
            DeleteLoggerText(1033, QStringLiteral("ROOM1 "), QStringLiteral("0615A001")),
            "Logger ROOM1 (serial 0615A001)");
        row("link: delete names the logger 2052",
            DeleteLoggerText(2052, QStringLiteral("ROOM1"), QStringLiteral("0615A001")),
            "记录仪 ROOM1（序列号 0615A001）");
        row("link: delete names the logger 1028",
            DeleteLoggerText(1028, QStringLiteral("ROOM1"), QStringLiteral("0615A001")),
            "記錄器 ROOM1（序號 0615A001）");
        row("link: delete, a logger without a name 1033",
            DeleteLoggerText(1033, QStringLiteral("  "), QStringLiteral("0615A001")), "Logger (serial 0615A001)");
        // English counts say "1 logger", "2 loggers"; Chinese nouns have one form.
        row("archive: one of each 1033", CountedText(ArchiveText(TArchiveText::Shown, 1033), {1, 1, 1}),
            "1 sample of 1 logger, 1 gap");
        row("archive: many 1033", CountedText(ArchiveText(TArchiveText::Shown, 1033), {4500, 2, 0}),
            "4500 samples of 2 loggers, 0 gaps");
        row("archive: one logger 1033", CountedText(ArchiveText(TArchiveText::Loggers, 1033), {1}), "1 logger");
        row("archive: one of each 2052", CountedText(ArchiveText(TArchiveText::Shown, 2052), {1, 1, 1}),
            "1 个记录仪共 1 个样本，1 处间断");
        row("link: progress 1028", DownloadProgressLine(50, 100, 1028), "50 / 100 位元組（50%）");
        row("link: in use 1033", OpenFailureText(1033, TPortOpenFailure::InUse, QStringLiteral("/dev/x"), QString()),
            "Another program has the port /dev/x open. Close it first.");
        row("port: prompt 1041", TSelectPortFrm::PromptFor(1041), "Please Select CommPort");
        row("port: captions 1041", captions(&TSelectPortFrm::TextsFor, 1041), "Select CommPort...|OK|Cancel");
    }

    void codeTexts_keepTheirWording()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Exact comparison, so spacing, punctuation and full-width characters must match too.
        QCOMPARE(text, expected);
    }

    void codeTexts_comeInTheWindowsLanguage_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::newRow("2052") << 2052;
        QTest::newRow("1028") << 1028;
    }

    // Texts written in code that only show in some states (a refused file, an unplugged logger).
    void codeTexts_comeInTheWindowsLanguage()
    {
        QFETCH(int, langCode);
        // Texts the windows show only in some states. Each must exist in the language and hold no
        // Latin words.
        QStringList texts = {FileExistsText(langCode),
                             FileLoadedText(langCode, QString()),
                             NoDataToExportText(langCode),
                             ExportSucceededText(langCode),
                             PrintFailedText(langCode, QString()),
                             ChartPreviewCaption(langCode),
                             LogFileFilter(langCode),
                             BmpFilter(langCode),
                             RootNodeText(langCode),
                             ChartName(langCode),
                             CloseDataViewQuestion(langCode),
                             TMainFrm::ConnectedText(langCode),
                             TMainFrm::DisconnectedText(langCode),
                             TMainFrm::ExitQuestion(langCode),
                             TMainFrm::FastCalibrationText(langCode),
                             TKV615Link::HotPlugText(langCode),
                             TKV615Link::RemovalText(langCode),
                             TSelectPortFrm::PromptFor(langCode),
                             DeleteCountText(langCode, 1234),
                             DeleteLoggerText(langCode, QStringLiteral("3615"), QStringLiteral("06150001")),
                             FactoryResetDetailText(langCode),
                             WrongAccessCodeText(langCode),
                             TMessageHintFrm::NoticeCaptionFor(langCode, TNoticeKind::Work),
                             TMessageHintFrm::NoticeCaptionFor(langCode, TNoticeKind::Download),
                             DownloadProgressLine(24256, 51862, langCode)};
        texts << ExportFilters(langCode);
        QTemporaryDir dir;
        // A real folder, a .csv name and a name without an extension cover the three kinds of file
        // type text.
        texts << FileTypeText(langCode, QFileInfo(dir.path()))
              << FileTypeText(langCode, QFileInfo(dir.filePath(QStringLiteral("a.csv"))))
              << FileTypeText(langCode, QFileInfo(dir.filePath(QStringLiteral("README"))));
        // Product type texts for types 0, 1 and 2 are checked.
        for (int type = 0; type < 3; ++type)
            texts << TDeviceSetupFrm::ProductTypeText(langCode, type);
        for (const QString &text : texts) {
            QVERIFY(!text.isEmpty());
            QVERIFY2(LatinWords(text).isEmpty(), qPrintable(text));
        }
        // Traditional Chinese uses the Taiwan terms, not the mainland ones.
        if (langCode == 1028)
            for (const QString &text : texts)
                for (const char *mainland : {"设", "设备", "數據", "窗口", "当前", "默認", "文檔", "断", "启"})
                    QVERIFY2(!text.contains(QString::fromUtf8(mainland)), qPrintable(text));
    }

    // The download notice as a download shows it through the main window: the language file's
    // count and the code's progress line in one language, a caption that says what is going on,
    // no button. Kept as a picture in KV615_SCREENSHOT_DIR when it is set.
    void downloadNotice_wholeInTheWindowsLanguage_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("line");
        // The percent in each row is 24256·100/51862 ≈ 46.77, shown as 46: the fraction is
        // dropped, not rounded to 47.
        QTest::newRow("2052") << 2052 << "正在从记录仪下载记录"
                              << "24256 / 51862 字节（46%）";
        QTest::newRow("1028") << 1028 << "正在從記錄器下載記錄"
                              << "24256 / 51862 位元組（46%）";
        QTest::newRow("1033") << 1033 << "Downloading records from the logger"
                              << "24256 / 51862 bytes (46%)";
    }
    void downloadNotice_wholeInTheWindowsLanguage()
    {
        QFETCH(int, langCode);
        QFETCH(QString, caption);
        QFETCH(QString, line);
        StartMain(langCode);
        // The first line is the language file's count pattern with 24256 filled in. The second is
        // the code's progress line, so both sources meet in one window.
        const QString count = FormatLangText(LangIniObj->DownLoadCount, {24256});
        FMain->ShowProgressWindow(count + QLatin1Char('\n') + DownloadProgressLine(24256, 51862, langCode),
                                  DownloadPercent(24256, 51862));
        QVERIFY(HintWindow);
        // HintWindow is the program's global notice window. Putting it in FMade makes cleanup
        // delete it if CloseHintWindow did not.
        FMade << HintWindow;
        (void)QTest::qWaitForWindowExposed(HintWindow);
        QApplication::processEvents();
        QCOMPARE(HintWindow->windowTitle(), caption);
        const QString text = HintWindow->mmo1->toPlainText();
        // section() from field 1 takes everything after the first newline, so only the code's
        // progress line is compared.
        QCOMPARE(text.section(QLatin1Char('\n'), 1), line);
        if (langCode != 1033)
            QVERIFY2(LatinWords(text).isEmpty(), qPrintable(text));
        QCOMPARE(HintWindow->cxProgressBar1->value(), 46);
        // A notice during a download offers no button, so no push button may be visible within the
        // window.
        for (const QPushButton *b : HintWindow->findChildren<QPushButton *>())
            QVERIFY2(!b->isVisibleTo(HintWindow), qPrintable(b->text()));
        const QString outDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        // The picture is written only when the variable is set, and the folder is created as
        // needed.
        if (!outDir.isEmpty()) {
            QVERIFY(QDir().mkpath(outDir));
            QVERIFY(HintWindow->grab().save(outDir + QStringLiteral("/lang-%1-download-notice.png").arg(langCode)));
        }
        CloseHintWindow();
    }

    void screenshots_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::newRow("2052") << 2052;
        QTest::newRow("1028") << 1028;
        QTest::newRow("1033") << 1033;
    }

    // The windows as a new user sees them; kept in KV615_SCREENSHOT_DIR when it is set.
    void screenshots()
    {
        QFETCH(int, langCode);
        QTemporaryDir temp;
        // Without KV615_SCREENSHOT_DIR the pictures go to a temporary folder, deleted when the
        // test ends, so the grabs still run as checks.
        QString outDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        if (outDir.isEmpty())
            outDir = temp.path();
        QVERIFY(QDir().mkpath(outDir));
        const QString prefix = outDir + QStringLiteral("/lang-%1-").arg(langCode);
        StartMain(langCode);
        QVERIFY(FMain->grab().save(prefix + QStringLiteral("main.png")));
        for (const TWindowCase &window : Windows()) {
            const QString name = QLatin1String(window.Name);
            // The main window was saved already. The port list and the FixedTexts windows get no
            // picture.
            if (name == QLatin1String("main") || name == QLatin1String("port") || window.FixedTexts)
                continue;
            QWidget *w = Make(window);
            QVERIFY(w->grab().save(prefix + name + QStringLiteral(".png")));
            // Every page of a window with pages.
            if (auto *pages = w->findChild<QTabWidget *>()) {
                // Page one is in the plain grab, so extra pages start at index 1 and are saved as
                // -2, -3 and so on.
                for (int i = 1; i < pages->count(); ++i) {
                    pages->setCurrentIndex(i);
                    QApplication::processEvents();
                    QVERIFY(w->grab().save(prefix + name + QStringLiteral("-%1.png").arg(i + 1)));
                }
            }
            // Closing frees the windows that delete on close. The others stay in FMade until
            // cleanup.
            w->close();
        }

        // Qt's file dialog, as the export offers it, and the print preview.
        QImage fileDialog, preview;
        // The file dialog presenter is reset before export, so the export opens the dialog this
        // timer can find as the active modal widget.
        SetFileDialogPresenter({});
        // Fires inside the dialog's modal loop. It sizes the dialog, grabs it once exposed, then
        // rejects it so trigger() returns.
        QTimer::singleShot(0, this, [&fileDialog] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                dialog->resize(760, 480);
                if (QTest::qWaitForWindowExposed(dialog)) {
                    QApplication::processEvents();
                    fileDialog = dialog->grab().toImage();
                }
                dialog->reject();
            }
        });
        FMain->actExport->trigger();
        // A null image means no QFileDialog was modal when the timer fired.
        QVERIFY(!fileDialog.isNull());
        QVERIFY(fileDialog.save(prefix + QStringLiteral("filedialog.png")));
        // Same pattern for the print preview: grab inside its modal loop, then reject so
        // actPrtView's trigger returns.
        QTimer::singleShot(0, this, [&preview] {
            if (auto *dialog = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget())) {
                dialog->resize(900, 700);
                if (QTest::qWaitForWindowExposed(dialog)) {
                    QApplication::processEvents();
                    preview = dialog->grab().toImage();
                }
                dialog->reject();
            }
        });
        FMain->actPrtView->trigger();
        QVERIFY(!preview.isNull());
        QVERIFY(preview.save(prefix + QStringLiteral("preview.png")));
    }
};

// QTEST_MAIN makes the QApplication and runs the private slots in order. The moc include is needed
// because TstGuiLanguage has Q_OBJECT inside this .cpp.
QTEST_MAIN(TstGuiLanguage)
#include "tst_gui_language.moc"
