// Pictures of the Archive view in the main window, in the three languages: the list of loggers,
// several loggers overlaid, and a range with a gap. Each picture is checked for what it must show
// (every column title whole, the curves drawn, the break); with KV615_SCREENSHOT_DIR set the
// pictures are also kept there (docs/screenshots).
#include "helper_appfolder.h"
#include "helper_archivefixture.h"
#include "uArchiveTexts.h"
#include "uArchiveView.h"
#include "uAuditView.h"
#include "uElidedLabel.h"
#include "uMain.h"
#include "uMessageHint.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <qcustomplot.h>

#include <cmath>

// Each test slot points KV615_ARCHIVE at an archive file, builds a main window at a fixed size,
// opens its archive or audit view, checks what that view shows, and saves grabs of the window into
// FOutDir.
class TestGuiArchiveScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The pictures go to KV615_SCREENSHOT_DIR when it is set; otherwise they go to FPictures,
        // a temporary folder that is removed together with the test object.
        FOutDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        if (FOutDir.isEmpty())
            FOutDir = FPictures.path();
        // mkpath also succeeds when the folder already exists.
        QVERIFY(QDir().mkpath(FOutDir));
        // Every message is answered with 1 without showing anything, so no dialog can block a
        // test.
        SetMessagePresenter([](const QString &, bool) { return 1; });
    }

    // Each row passes its language code both to TestAppFolder and to ArchiveText, so each
    // language's screens are checked against that language's own texts.
    void pictures_data()
    {
        QTest::addColumn<int>("lang");
        QTest::newRow("2052") << 2052;
        QTest::newRow("1028") << 1028;
        QTest::newRow("1033") << 1033;
    }
    void pictures()
    {
        QFETCH(int, lang);
        TFixture f(3);
        // The variable is set before the window is built so that the window opens this fixture;
        // the scope guard clears it again on any exit, including a failed QVERIFY, which returns
        // early.
        qputenv("KV615_ARCHIVE", f.Path.toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("KV615_ARCHIVE"); });
        TestAppFolder folder(lang);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.showNormal();
        // The size is fixed so that the width checks and the pictures are comparable from row to
        // row.
        frm.resize(1366, 768);
        frm.actArchive->trigger();
        TArchiveViewFrm *view = frm.ArchiveViewFrm;
        QVERIFY(view);
        // The logger list fills in later, so QTRY keeps processing events until the proxy holds
        // five rows, for at most 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(view->LoggerProxy->rowCount(), 5, 10000);
        // Pending layout is done here, before any widths are measured.
        QCoreApplication::processEvents();

        // Every column title and the buttons show their whole text.
        QHeaderView *header = view->LoggerTable->horizontalHeader();
        // A section must be at least as wide as its title's advance in the header's font; the last
        // column is not checked.
        for (int c = 0; c < ColumnCount - 1; ++c) {
            const QString title = view->LoggerModel->headerData(c, Qt::Horizontal).toString();
            QVERIFY2(header->sectionSize(c) >= header->fontMetrics().horizontalAdvance(title), qPrintable(title));
        }
        for (QPushButton *b : {view->btnRefresh, view->btnOpenRange})
            QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()), qPrintable(b->text()));
        // The second tab's title must be the archive tab text in the row's language.
        QCOMPARE(frm.ClientTabs->tabText(1), ArchiveText(TArchiveText::Tab, lang));
        // grab renders the whole window to a pixmap; if saving it fails, the test fails.
        QVERIFY(frm.grab().save(QDir(FOutDir).filePath(QStringLiteral("archive-list-%1.png").arg(lang))));

        // Four loggers overlaid, temperature and humidity.
        QSignalSpy drawn(view, &TArchiveViewFrm::seriesShown);
        // Humidity is checked before the serials are chosen, so the read that the selection starts
        // also draws humidity curves.
        view->chkRh->setChecked(true);
        view->SelectSerials({Room, QStringLiteral("0000CCC1"), QStringLiteral("0000CCC2"), Fridge});
        QVERIFY(drawn.wait(10000));
        // Four serials are expected to give 3 * 2 + 1 = 7 graphs, so one of them adds only one
        // curve.
        QCOMPARE(view->GraphCount(), 3 * 2 + 1);
        QCoreApplication::processEvents();
        QVERIFY(frm.grab().save(QDir(FOutDir).filePath(QStringLiteral("archive-overlay-%1.png").arg(lang))));

        // The room logger's first day: the gap is a break in both of its curves.
        drawn.clear();
        view->SelectSerials({Room});
        // The range runs from 22200 s (6 h 10 min) to 57600 s (16 h) after Base().
        view->SetRange(Base() + 6 * 3600 + 600, Base() + 16 * 3600);
        // Unlike the selection above, this read is started explicitly, after the range has been
        // changed.
        view->ReadSeries();
        QVERIFY(drawn.wait(10000));
        QCPGraph *graph = view->GraphOf(Room, TArchiveChannel::Temperature);
        QVERIFY(graph);
        // A break is a point whose value is NaN; exactly one such point must lie in the range.
        int breaks = 0;
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
            breaks += std::isnan(it->value);
        QCOMPARE(breaks, 1);
        QCoreApplication::processEvents();
        QVERIFY(frm.grab().save(QDir(FOutDir).filePath(QStringLiteral("archive-gap-%1.png").arg(lang))));
    }

    // Ten years of two loggers, a reading every ten minutes: the chart draws them from the day
    // summaries (about two points a pixel column), the freezer's one-sample spike and its month
    // without samples show, and zooming into a day reads that day's samples again.
    void decadePictures_data() { pictures_data(); }
    void decadePictures()
    {
        QFETCH(int, lang);
        static QTemporaryDir dir;
        static const QString path = dir.filePath(QStringLiteral("decade.sqlite"));
        // 52560 readings a year is 365 days of 144 ten-minute readings.
        constexpr int PerYear = 52560, Years = 10;
        const QString freezer = QStringLiteral("0000DDD1"), room = QStringLiteral("0000DDD2");
        // The spike is sample 4 * 52560 + 1234 = 211474, at 600 s a sample.
        const int64_t spikeAt = Base() + int64_t(4 * PerYear + 1234) * 600;
        // The gap starts at sample 315360 and lasts 2592000 s, which is 4320 samples.
        const int64_t gapFrom = Base() + int64_t(6 * PerYear) * 600, gapTo = gapFrom + 30 * 86400;
        if (!QFileInfo::exists(path)) {
            TSiteArchive a;
            QVERIFY(a.OpenFile(path));
            for (int year = 0; year < Years; ++year) {
                for (const QString &serial : {freezer, room}) {
                    std::vector<TArchiveSample> samples;
                    samples.reserve(PerYear);
                    for (int i = year * PerYear; i < (year + 1) * PerYear; ++i) {
                        const int64_t t = Base() + int64_t(i) * 600;
                        // Only the freezer loses the gap's samples.
                        if (serial == freezer && t >= gapFrom && t < gapTo)
                            continue;
                        // season completes one sine period per year of samples, and day one per
                        // 144 samples.
                        const double season = std::sin(i * 2 * M_PI / PerYear), day = std::sin(i * 2 * M_PI / 144);
                        // These are tenths of a degree: the freezer stays within -220..-180 and
                        // the room within 155..265.
                        const int16_t temp = serial == freezer ? int16_t(-200 + 15 * season + 5 * day)
                                                               : int16_t(210 + 40 * season + 15 * day);
                        // The spike sample is -20 tenths, above the freezer's usual maximum of
                        // -180.
                        samples.push_back({t, serial == freezer && t == spikeAt ? int16_t(-20) : temp,
                                           uint16_t(450 + 60 * season), uint16_t(10132)});
                    }
                    const int kind = serial == freezer ? KindTemperature : KindTempHumidityPressure;
                    // Each logger's year is imported as a separate download, numbered 100 + year,
                    // and every import must report Ok.
                    QVERIFY(a.Import(DownloadOf(serial,
                                                serial == freezer ? QStringLiteral("FREEZER") : QStringLiteral("ROOM"),
                                                kind, samples, 100 + year))
                                .Ok);
                }
            }
        }
        qputenv("KV615_ARCHIVE", path.toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("KV615_ARCHIVE"); });
        TestAppFolder folder(lang);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.showNormal();
        frm.resize(1366, 768);
        frm.actArchive->trigger();
        TArchiveViewFrm *view = frm.ArchiveViewFrm;
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(view->LoggerProxy->rowCount(), 2, 10000);
        QSignalSpy drawn(view, &TArchiveViewFrm::seriesShown);
        view->SelectSerials({freezer, room});
        view->SetQuickRange(TArchiveRange::All);
        view->ReadSeries();
        QVERIFY(drawn.wait(20000));
        // 2 * 10 * 52560 - 30 * 144 = 1046880 samples are shown: everything except the freezer's
        // 4320 missing ones.
        QCOMPARE(view->ShownSamples(), qint64(2 * Years * PerYear - 30 * 144));
        QCOMPARE(view->Gaps(), 1);
        QCPGraph *graph = view->GraphOf(freezer, TArchiveChannel::Temperature);
        QVERIFY(graph);
        // About two points a column (the axis's labels may take a few columns after the points are
        // taken), not the half million samples.
        const int columns = view->Chart->axisRect()->width();
        // For example, an axis rect 1000 pixels wide allows at most 2050 points.
        QVERIFY2(graph->dataCount() <= 2 * columns + columns / 20, qPrintable(QString::number(graph->dataCount())));
        // Starts far below any reading, so the first real value replaces it.
        double highest = -1e9;
        int breaks = 0;
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
            breaks += std::isnan(it->value);
            if (!std::isnan(it->value))
                highest = std::max(highest, it->value);
        }
        // The spike's -20 tenths must come through as -2.0; the freezer's normal readings peak at
        // -18.0.
        QCOMPARE(highest, -2.0);
        // The freezer's empty month must show as exactly one NaN point.
        QCOMPARE(breaks, 1);
        QCoreApplication::processEvents();
        QVERIFY(frm.grab().save(QDir(FOutDir).filePath(QStringLiteral("archive-decade-%1.png").arg(lang))));

        // Zoomed into the spike's day: its samples, every one of them.
        drawn.clear();
        // Rounds spikeAt down to a multiple of 86400 seconds, giving the start of the spike's day.
        const int64_t dayStart = spikeAt - spikeAt % 86400;
        // The read is started only by changing the axis range, so the seriesShown signal awaited
        // next comes from the zoom.
        view->Chart->xAxis->setRange(ArchiveKeyOf(dayStart), ArchiveKeyOf(dayStart + 86399));
        QVERIFY(drawn.wait(20000));
        graph = view->GraphOf(freezer, TArchiveChannel::Temperature);
        QVERIFY(graph);
        // One day of both loggers is 2 * 144 = 288 samples.
        QCOMPARE(view->ShownSamples(), qint64(2 * 144));
        // The freezer's graph needs at least one point per sample of that day.
        QVERIFY(graph->dataCount() >= 144);
        bool spikeShown = false;
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
            spikeShown = spikeShown || (it->key == ArchiveKeyOf(spikeAt) && it->value == -2.0);
        QVERIFY(spikeShown);
    }

    // The list of a logger's conflicts, opened from its count: a room logger downloaded again after
    // its clock was set back, eight minutes of the first morning with other readings.
    void conflictListPictures_data() { pictures_data(); }
    void conflictListPictures()
    {
        QFETCH(int, lang);
        TFixture f;
        {
            // The archive is opened inside its own scope, so it is closed before the window opens
            // the same file.
            TSiteArchive a;
            QVERIFY(a.OpenFile(f.Path));
            const std::vector<TArchiveSample> room = RoomSamples();
            // These are samples 480 to 487 of the room series, eight in all.
            std::vector<TArchiveSample> again(room.begin() + 480, room.begin() + 488);
            for (size_t i = 0; i < again.size(); ++i) {
                // The temperature rises by 12 to 19 tenths, so all eight readings differ from the
                // ones kept; humidity also drops by 40 tenths when i is 0, 3 or 6.
                again[i].TempTenths = int16_t(again[i].TempTenths + 12 + int(i));
                if (i % 3 == 0)
                    again[i].HumidityTenths = uint16_t(again[i].HumidityTenths - 40);
            }
            // The second download of the same serial, numbered 4, must report one conflict per
            // changed sample.
            QCOMPARE(a.Import(DownloadOf(Room, QStringLiteral("ROOM1"), KindTempHumidityPressure, again, 4)).Conflicts,
                     8);
        }
        qputenv("KV615_ARCHIVE", f.Path.toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("KV615_ARCHIVE"); });
        TestAppFolder folder(lang);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.showNormal();
        frm.resize(1366, 768);
        frm.actArchive->trigger();
        TArchiveViewFrm *view = frm.ArchiveViewFrm;
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(view->LoggerProxy->rowCount(), 2, 10000);
        // Sorting by serial puts the logger with the conflicts in row 0, whose count cell is used
        // below.
        view->LoggerTable->sortByColumn(ColSerial, Qt::AscendingOrder);
        QSignalSpy shown(view, &TArchiveViewFrm::conflictsShown);
        const QModelIndex count = view->LoggerProxy->index(0, ColConflicts);
        QCOMPARE(count.data().toString(), QStringLiteral("8"));
        // Clicking the centre of the count cell opens the conflict list.
        QTest::mouseClick(view->LoggerTable->viewport(), Qt::LeftButton, {},
                          view->LoggerTable->visualRect(count).center());
        QVERIFY(shown.wait(10000));
        TConflictListFrm *list = view->ConflictList();
        QVERIFY(list);
        QCOMPARE(list->Model->rowCount(), 8);
        // Time, three channels kept and later, the download: every title whole, every column in view.
        QCOMPARE(list->Model->columnCount(), 8);
        QHeaderView *header = list->Table->horizontalHeader();
        for (int c = 0; c < list->Model->columnCount() - 1; ++c) {
            const QString title = list->Model->headerData(c, Qt::Horizontal).toString();
            QVERIFY2(header->sectionSize(c) >= header->fontMetrics().horizontalAdvance(title), qPrintable(title));
        }
        QCoreApplication::processEvents();
        // With no horizontal scroll bar showing, every column fits in view.
        QVERIFY(!list->Table->horizontalScrollBar()->isVisible());
        QVERIFY(list->grab().save(QDir(FOutDir).filePath(QStringLiteral("archive-conflicts-%1.png").arg(lang))));
    }

    // No text widens the window: a status text of any length ends in "…" (the whole of it in the
    // tool tip), and at 1100 x 700 every button of both views stays in the window.
    void longTextsKeepTheWindowsWidth_data()
    {
        // Three languages times three places gives nine rows.
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("where");
        for (const int lang : {2052, 1028, 1033})
            for (const char *where : {"archive outage", "audit outage", "plug-in message"})
                QTest::addRow("%d %s", lang, where) << lang << QString::fromLatin1(where);
    }
    void longTextsKeepTheWindowsWidth()
    {
        QFETCH(int, lang);
        QFETCH(QString, where);
        // A share's folder deep enough that the sentence naming it is wider than the screen.
        QString archive = QStringLiteral("/nonexistent-kv615");
        for (int i = 0; i < 8; ++i)
            archive += QStringLiteral("/the-quality-departments-shared-archive-folder");
        archive += QStringLiteral("/archive.sqlite");
        TFixture f;
        const bool outage = where != QLatin1String("plug-in message");
        // The outage rows use a path that does not exist, so the archive cannot be opened; the
        // plug-in row uses the working fixture.
        qputenv("KV615_ARCHIVE", (outage ? archive : f.Path).toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("KV615_ARCHIVE"); });
        TestAppFolder folder(lang);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.showNormal();
        frm.resize(1100, 700);
        QCoreApplication::processEvents();
        TElidedLabel *label = nullptr;
        QWidget *view = nullptr;
        if (where == QLatin1String("audit outage")) {
            frm.actAuditTrail->trigger();
            QVERIFY(frm.AuditViewFrm);
            QSignalSpy failed(frm.AuditViewFrm, &TAuditViewFrm::failedShown);
            frm.AuditViewFrm->Verify();
            // Verify is started, and then at least two failedShown signals are awaited, for at
            // most 10 s.
            QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 2, 10000);
            label = frm.AuditViewFrm->lblVerify;
            view = frm.AuditViewFrm;
        } else {
            frm.actArchive->trigger();
            QVERIFY(frm.ArchiveViewFrm);
            view = frm.ArchiveViewFrm;
            if (outage) {
                QSignalSpy failed(frm.ArchiveViewFrm, &TArchiveViewFrm::failedShown);
                QVERIFY(failed.count() > 0 || failed.wait(10000));
                label = frm.ArchiveViewFrm->lblStatus;
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(frm.ArchiveViewFrm->LoggerProxy->rowCount(), 2, 10000);
                QStringList parts;
                for (int i = 0; i < 6; ++i)
                    parts << QStringLiteral("ROOM%1 (0000AAA%1): 4500 samples read and kept").arg(i);
                // Six "read and kept" parts, separated by three spaces each, go into the status
                // hint.
                frm.staPlugInHint->SetText(parts.join(QStringLiteral("   ")));
                frm.staPlugInHint->show();
                label = frm.staPlugInHint;
            }
        }
        QCoreApplication::processEvents();
        // The full text is wider than the window, so the label has to elide it.
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) > 1100);
        // Neither the window's width nor its minimum size hint may grow past 1100 pixels because
        // of the text.
        QVERIFY2(frm.width() <= 1100, qPrintable(QString::number(frm.width())));
        QVERIFY2(frm.minimumSizeHint().width() <= 1100, qPrintable(QString::number(frm.minimumSizeHint().width())));
        QVERIFY(!label->Fits());
        // The tool tip carries the whole text, from its start.
        QVERIFY(label->toolTip().startsWith(label->text()));
        const QRect inside = frm.rect();
        // Every push button in the view must be visible, lie inside the window once mapped to its
        // coordinates, and show its whole text.
        for (QPushButton *b : view->findChildren<QPushButton *>()) {
            QVERIFY2(b->isVisible(), qPrintable(b->objectName()));
            const QRect at(b->mapTo(&frm, QPoint(0, 0)), b->size());
            QVERIFY2(inside.contains(at), qPrintable(b->objectName()));
            QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()), qPrintable(b->text()));
        }
        // Only the outage rows save pictures, named from the first word of the place, as in
        // archive-outage-1033.png.
        if (outage)
            QVERIFY(frm.grab().save(QDir(FOutDir).filePath(
                QStringLiteral("%1-outage-%2.png").arg(where.section(QLatin1Char(' '), 0, 0)).arg(lang))));
    }

private:
    // Removed when the test object is destroyed; used only when KV615_SCREENSHOT_DIR is not set.
    QTemporaryDir FPictures;
    QString FOutDir;
};

// Creates the application object and then runs each private slot, with each of its data rows.
QTEST_MAIN(TestGuiArchiveScreens)
#include "tst_gui_archive_screens.moc"
