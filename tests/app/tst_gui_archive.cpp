// The Archive view on a small archive made through the archive's own import: two loggers (a room
// logger with a two-hour gap and a one-sample spike, a temperature-only fridge logger with a
// conflicting second download). The list and its figures, filter and sorting; the overlay; the
// points the chart draws (min and max per column, breaks at gaps, every sample when zoomed in);
// a range opened as a data set; an archive that cannot be read or is locked.
#include "helper_appfolder.h"
#include "helper_archivefixture.h"
#include "uArchiveCurve.h"
#include "uArchiveErrorText.h"
#include "uArchiveTexts.h"
#include "uArchiveView.h"
#include "uAuditTexts.h"
#include "uAuditView.h"
#include "uDataChart.h"
#include "uExportWriters.h"
#include "uFileNamePart.h"
#include "uMain.h"
#include "uSiteArchive.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <cmath>

namespace {

bool WaitFor(QSignalSpy &spy, int ms = 10000)
{
    return spy.count() > 0 || spy.wait(ms);
}

// A shown view of the fixture with its list read.
std::unique_ptr<TArchiveViewFrm> ShownView(const QString &archive, int lang = 1033)
{
    auto view = std::make_unique<TArchiveViewFrm>(TLanguage{lang, nullptr}, archive);
    view->resize(1200, 800);
    view->show();
    QSignalSpy listed(view.get(), &TArchiveViewFrm::listShown);
    view->Refresh();
    if (!WaitFor(listed))
        return nullptr;
    return view;
}

QString Cell(const TArchiveViewFrm &view, int row, int column)
{
    return view.LoggerProxy->index(row, column).data().toString();
}

// Points of a graph as keys and values.
QList<QPair<double, double>> PointsOf(QCPGraph *graph)
{
    QList<QPair<double, double>> out;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        out.append({it->key, it->value});
    return out;
}

// A year of one-minute samples, a spike of one sample at `spikeAt` (one tenth of the way).
std::vector<TArchiveSample> YearWithSpike(int spikeAt, int16_t spike)
{
    std::vector<TArchiveSample> out(525600);
    for (int i = 0; i < 525600; ++i) {
        out[i].Seconds = Base() + int64_t(i) * 60;
        out[i].TempTenths = int16_t(200 + int(30 * std::sin(i * 2 * M_PI / 1440)));
    }
    out[spikeAt].TempTenths = spike;
    return out;
}

} // namespace

class TestGuiArchive : public QObject
{
    Q_OBJECT
private slots:
    void listShowsLoggersWithTheirFigures()
    {
        TFixture f;
        auto view = ShownView(f.Path);
        QVERIFY(view);
        QCOMPARE(view->LoggerProxy->rowCount(), 2);
        view->LoggerTable->sortByColumn(ColSerial, Qt::AscendingOrder);
        const QString start = QStringLiteral("2025-03-01 00:00:00");
        struct Row
        {
            QString Name, Serial, Kind, Samples, First, Last, Conflicts;
        } rows[] = {
            {"ROOM1", Room, KindText(KindTempHumidityPressure, 1033), "2760", start, "2025-03-02 23:59:00", "0"},
            {"FRIDGE", Fridge, KindText(KindTemperature, 1033), "576", start, "2025-03-02 23:55:00", "1"},
        };
        for (int r = 0; r < 2; ++r) {
            QCOMPARE(Cell(*view, r, ColName), rows[r].Name);
            QCOMPARE(Cell(*view, r, ColSerial), rows[r].Serial);
            QCOMPARE(Cell(*view, r, ColKind), rows[r].Kind);
            QCOMPARE(Cell(*view, r, ColSamples), rows[r].Samples);
            QCOMPARE(Cell(*view, r, ColFirst), rows[r].First);
            QCOMPARE(Cell(*view, r, ColLast), rows[r].Last);
            QCOMPARE(Cell(*view, r, ColConflicts), rows[r].Conflicts);
            QCOMPARE(Cell(*view, r, ColWaiting), QStringLiteral("0"));
        }
        QVERIFY(view->Chart->xAxis->tickLabels());
        QCOMPARE(Cell(*view, 1, ColLastDownload), QStringLiteral("2025-03-03 08:03:00"));
        // The waiting count comes from whoever holds the queue.
        view->SetWaiting({{Fridge, 2}});
        QCOMPARE(Cell(*view, 1, ColWaiting), QStringLiteral("2"));
        QCOMPARE(Cell(*view, 0, ColWaiting), QStringLiteral("0"));
    }

    // A conflict count opens the list of its samples: time, the reading kept, the later one and the
    // download it came with, for the channels the logger measures; conflicts counted before the
    // archive kept their readings are said, not listed. A count of 0 opens nothing.
    void conflictCountOpensTheList_data()
    {
        QTest::addColumn<int>("countedBefore"); // conflicts of downloads archived before the list was kept
        QTest::addColumn<QString>("unlisted");
        QTest::newRow("every conflict listed") << 0 << QString();
        QTest::newRow("some counted before the list was kept")
            << 2
            << "2 more conflicts come from downloads archived before the archive kept the readings of conflicts: "
               "counted, with no readings to list.";
    }
    void conflictCountOpensTheList()
    {
        QFETCH(int, countedBefore);
        QFETCH(QString, unlisted);
        TFixture f;
        if (countedBefore > 0) {
            const QString name = QStringLiteral("older-program");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(f.Path);
                QVERIFY(db.open());
                QVERIFY(QSqlQuery(db).exec(
                    QStringLiteral("UPDATE downloads SET conflicts = %1 WHERE sha256 LIKE '2%'").arg(countedBefore)));
                // As an older program left it: its totals are summed up again when it is opened.
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("UPDATE loggers SET summarized = 0")));
            }
            QSqlDatabase::removeDatabase(name);
        }
        auto view = ShownView(f.Path);
        QVERIFY(view);
        view->LoggerTable->sortByColumn(ColSerial, Qt::AscendingOrder);
        QSignalSpy shown(view.get(), &TArchiveViewFrm::conflictsShown);
        // The room logger has none: its count opens nothing.
        const QModelIndex roomCount = view->LoggerProxy->index(0, ColConflicts);
        QVERIFY(roomCount.data(Qt::ToolTipRole).toString().isEmpty());
        QTest::mouseClick(view->LoggerTable->viewport(), Qt::LeftButton, {},
                          view->LoggerTable->visualRect(roomCount).center());
        const QModelIndex fridgeCount = view->LoggerProxy->index(1, ColConflicts);
        QCOMPARE(fridgeCount.data().toString(), QString::number(1 + countedBefore));
        QCOMPARE(fridgeCount.data(Qt::ToolTipRole).toString(), ArchiveText(TArchiveText::ConflictsHint, 1033));
        QTest::mouseClick(view->LoggerTable->viewport(), Qt::LeftButton, {},
                          view->LoggerTable->visualRect(fridgeCount).center());
        QVERIFY(WaitFor(shown));
        QCOMPARE(shown.count(), 1);
        TConflictListFrm *list = view->ConflictList();
        QVERIFY(list);
        QCOMPARE(list->Serial(), Fridge);
        QCOMPARE(list->windowTitle(), QStringLiteral("Conflicts of FRIDGE (serial 0000BBB2)"));
        // A temperature-only logger: time, temperature kept and later, the later download.
        QStringList header, row;
        for (int c = 0; c < list->Model->columnCount(); ++c) {
            header << list->Model->headerData(c, Qt::Horizontal).toString();
            row << list->Model->index(0, c).data().toString();
        }
        QCOMPARE(header, (QStringList{"Time (logger's clock)", "Kept °C", "Later °C", "Later download (UTC)"}));
        QCOMPARE(list->Model->rowCount(), 1);
        QCOMPARE(row, (QStringList{"2025-03-01 00:15:00", "4.3", "9.9", "2025-03-03 08:03:00"}));
        QCOMPARE(list->Model->index(0, 3).data(Qt::ToolTipRole).toString(), QStringLiteral("/data/FRIDGE_3.log"));
        QCOMPARE(list->Model->index(0, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkRed));
        QCOMPARE(list->lblUnlisted->isVisible(), !unlisted.isEmpty());
        QCOMPARE(list->lblUnlisted->text(), unlisted);
        // Clicked again: the same list comes to the front, nothing is read twice.
        QTest::mouseClick(view->LoggerTable->viewport(), Qt::LeftButton, {},
                          view->LoggerTable->visualRect(fridgeCount).center());
        QCoreApplication::processEvents();
        QCOMPARE(view->ConflictList(), list);
        QVERIFY(!view->Busy());
    }

    void filterAndSort_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("serials"); // in the order shown
        QTest::newRow("all by serial") << "" << int(ColSerial) << int(Qt::AscendingOrder) << QStringList{Room, Fridge};
        QTest::newRow("all by serial down")
            << "" << int(ColSerial) << int(Qt::DescendingOrder) << QStringList{Fridge, Room};
        // Numbers sort as numbers: 576 < 2760 (as texts "2760" < "576").
        QTest::newRow("by samples") << "" << int(ColSamples) << int(Qt::AscendingOrder) << QStringList{Fridge, Room};
        QTest::newRow("by conflicts down")
            << "" << int(ColConflicts) << int(Qt::DescendingOrder) << QStringList{Fridge, Room};
        QTest::newRow("by name") << "" << int(ColName) << int(Qt::AscendingOrder) << QStringList{Fridge, Room};
        QTest::newRow("name, any case") << "fridge" << int(ColSerial) << int(Qt::AscendingOrder) << QStringList{Fridge};
        QTest::newRow("part of a serial") << "AAA" << int(ColSerial) << int(Qt::AscendingOrder) << QStringList{Room};
        QTest::newRow("nothing") << "nosuch" << int(ColSerial) << int(Qt::AscendingOrder) << QStringList{};
    }
    void filterAndSort()
    {
        QFETCH(QString, filter);
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, serials);
        TFixture f;
        auto view = ShownView(f.Path);
        QVERIFY(view);
        view->edtFilter->setText(filter);
        view->LoggerTable->horizontalHeader()->setSortIndicator(column, Qt::SortOrder(order));
        QStringList shown;
        for (int r = 0; r < view->LoggerProxy->rowCount(); ++r)
            shown << Cell(*view, r, ColSerial);
        QCOMPARE(shown, serials);
    }

    void overlayDrawsAGraphPerLoggerAndChannel_data()
    {
        QTest::addColumn<bool>("c");
        QTest::addColumn<bool>("rh");
        QTest::addColumn<bool>("hpa");
        QTest::addColumn<int>("graphs");
        // The fridge measures temperature only: it never gets a humidity or pressure curve.
        QTest::newRow("temperature") << true << false << false << 2;
        QTest::newRow("temperature and humidity") << true << true << false << 3;
        QTest::newRow("all three") << true << true << true << 4;
        QTest::newRow("humidity only") << false << true << false << 1;
        QTest::newRow("none") << false << false << false << 0;
    }
    void overlayDrawsAGraphPerLoggerAndChannel()
    {
        QFETCH(bool, c);
        QFETCH(bool, rh);
        QFETCH(bool, hpa);
        QFETCH(int, graphs);
        TFixture f;
        auto view = ShownView(f.Path);
        QVERIFY(view);
        QSignalSpy drawn(view.get(), &TArchiveViewFrm::seriesShown);
        view->SelectSerials({Room, Fridge});
        QVERIFY(WaitFor(drawn));
        QCOMPARE(view->ShownSamples(), qint64(2760 + 576));
        view->chkC->setChecked(c);
        view->chkRh->setChecked(rh);
        view->chkPha->setChecked(hpa);
        QCOMPARE(view->GraphCount(), graphs);
        QCOMPARE(view->Chart->graphCount(), graphs);
        QCOMPARE(view->GraphOf(Room, TArchiveChannel::Temperature) != nullptr, c);
        QCOMPARE(view->GraphOf(Fridge, TArchiveChannel::Temperature) != nullptr, c);
        QVERIFY(!view->GraphOf(Fridge, TArchiveChannel::Humidity));
        QCOMPARE(view->Chart->yAxis2->visible(), hpa);
        if (c) // one colour a logger
            QVERIFY(view->GraphOf(Room, TArchiveChannel::Temperature)->pen().color() !=
                    view->GraphOf(Fridge, TArchiveChannel::Temperature)->pen().color());
    }

    // Whatever the zoom, each pixel column keeps its lowest and highest sample: a spike of one
    // sample survives a year on 1000 columns, and at most about two points a column are drawn.
    void decimationKeepsMinAndMax_data()
    {
        QTest::addColumn<int>("spikeAt");
        QTest::addColumn<int>("spike");
        QTest::addColumn<int>("columns");
        QTest::newRow("high spike, middle") << 262800 << 900 << 1000;
        QTest::newRow("low spike, first sample") << 0 << -400 << 1000;
        QTest::newRow("high spike, last sample") << 525599 << 700 << 800;
        QTest::newRow("narrow chart") << 100000 << 650 << 120;
    }
    void decimationKeepsMinAndMax()
    {
        QFETCH(int, spikeAt);
        QFETCH(int, spike);
        QFETCH(int, columns);
        const std::vector<TArchiveSample> year = YearWithSpike(spikeAt, int16_t(spike));
        const double lo = ArchiveKeyOf(year.front().Seconds), hi = ArchiveKeyOf(year.back().Seconds);
        QVector<double> keys, values;
        DecimateCurve(year, TArchiveChannel::Temperature, lo, hi, columns, ArchiveSpacingSeconds(year), keys, values);
        QVERIFY(keys.size() <= 2 * columns + 4);
        QVERIFY(keys.size() >= columns);
        const auto [minIt, maxIt] = std::minmax_element(values.begin(), values.end());
        QCOMPARE(*maxIt, std::max(spike, 230) * 0.1);
        QCOMPARE(*minIt, std::min(spike, 170) * 0.1);
        const int at = int(std::find(values.begin(), values.end(), spike * 0.1) - values.begin());
        QVERIFY(at < values.size());
        QCOMPARE(keys[at], ArchiveKeyOf(year[spikeAt].Seconds));
        QVERIFY(std::is_sorted(keys.begin(), keys.end()));
        QVERIFY(std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }));
    }

    // A missing stretch breaks the curve (a NaN between its two samples) at any zoom; a series
    // without one is never broken.
    void gapBreaksTheCurve_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("hours"); // visible span from the start
        QTest::newRow("two days on 100 columns (decimated)") << 100 << 48;
        QTest::newRow("two days on 2000 columns (every sample)") << 2000 << 48;
        QTest::newRow("the morning of the gap") << 1000 << 14;
    }
    void gapBreaksTheCurve()
    {
        QFETCH(int, columns);
        QFETCH(int, hours);
        const std::vector<TArchiveSample> room = RoomSamples();
        QCOMPARE(ArchiveSpacingSeconds(room), 60);
        QVector<double> keys, values;
        const double lo = ArchiveKeyOf(Base()), hi = lo + hours * 3600.0;
        DecimateCurve(room, TArchiveChannel::Temperature, lo, hi, columns, 60, keys, values);
        QCOMPARE(std::count_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), 1);
        const int at =
            int(std::find_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }) - values.begin());
        QCOMPARE(keys[at - 1], ArchiveKeyOf(Base() + 599 * 60));
        QCOMPARE(keys[at + 1], ArchiveKeyOf(Base() + 720 * 60));

        const std::vector<TArchiveSample> fridge = FridgeSamples();
        DecimateCurve(fridge, TArchiveChannel::Temperature, lo, hi, columns, ArchiveSpacingSeconds(fridge), keys,
                      values);
        QVERIFY(std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }));
    }

    // On the chart: the gap is a break in the room logger's curve, and zooming into an hour shows
    // each of its samples, one point a sample, and one beyond each edge.
    void chartBreaksAtTheGapAndZoomShowsEverySample()
    {
        TFixture f;
        auto view = ShownView(f.Path);
        QVERIFY(view);
        QSignalSpy drawn(view.get(), &TArchiveViewFrm::seriesShown);
        view->SelectSerials({Room});
        QVERIFY(WaitFor(drawn));
        QCOMPARE(view->Gaps(), 1);
        QCPGraph *graph = view->GraphOf(Room, TArchiveChannel::Temperature);
        QVERIFY(graph);
        const auto all = PointsOf(graph);
        QCOMPARE(std::count_if(all.begin(), all.end(), [](const auto &p) { return std::isnan(p.second); }), 1);
        QVERIFY(std::any_of(all.begin(), all.end(), [](const auto &p) { return p.second == 80.0; }));

        const double from = ArchiveKeyOf(Base() + 20 * 3600), to = from + 3600;
        view->Chart->xAxis->setRange(from, to);
        const auto zoomed = PointsOf(graph);
        QCOMPARE(zoomed.size(), 61 + 2);
        const std::vector<TArchiveSample> room = RoomSamples();
        const auto first = std::find_if(room.begin(), room.end(),
                                        [&](const TArchiveSample &s) { return ArchiveKeyOf(s.Seconds) >= from; });
        for (int i = 0; i < zoomed.size(); ++i) {
            const TArchiveSample &s = *(first - 1 + i);
            QCOMPARE(zoomed[i].first, ArchiveKeyOf(s.Seconds));
            QCOMPARE(zoomed[i].second, s.TempTenths * 0.1);
        }
    }

    // Quick ranges end at the latest sample of the chosen loggers.
    void quickRanges_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<qint64>("from"); // seconds after 2025-03-01 00:00
        QTest::addColumn<qint64>("to");
        const qint64 last = 2 * 86400 - 60;
        QTest::newRow("last day") << int(TArchiveRange::LastDay) << last - 86400 << last;
        QTest::newRow("last week (longer than the data)") << int(TArchiveRange::LastWeek) << qint64(0) << last;
        QTest::newRow("all") << int(TArchiveRange::All) << qint64(0) << last;
    }
    void quickRanges()
    {
        QFETCH(int, range);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        TFixture f;
        auto view = ShownView(f.Path);
        QVERIFY(view);
        view->SelectSerials({Room});
        view->SetQuickRange(TArchiveRange(range));
        QCOMPARE(view->RangeFromSeconds(), Base() + from);
        QCOMPARE(view->RangeToSeconds(), Base() + to + 59);
        QCOMPARE(view->cmbRange->currentIndex(), range);
    }

    // One logger's range as a data set: exactly the samples of the range, named after the archive,
    // the serial and the range, with notes naming the range and the downloads.
    void openRangeGivesTheRangesSamples_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("fromMinute");
        QTest::addColumn<int>("toMinute");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("downloads");
        QTest::newRow("room, across the gap") << Room << 540 << 780 << (60 + 61) << 1;
        QTest::newRow("room, inside the gap") << Room << 610 << 700 << 0 << 1;
        QTest::newRow("fridge, first hour") << Fridge << 0 << 60 << 13 << 2;
    }
    void openRangeGivesTheRangesSamples()
    {
        QFETCH(QString, serial);
        QFETCH(int, fromMinute);
        QFETCH(int, toMinute);
        QFETCH(int, samples);
        QFETCH(int, downloads);
        TFixture f;
        auto view = ShownView(f.Path);
        QVERIFY(view);
        view->SelectSerials({serial});
        view->SetRange(Base() + fromMinute * 60, Base() + toMinute * 60);
        QSignalSpy opened(view.get(), &TArchiveViewFrm::openRangeRequested);
        if (samples == 0) {
            // Nothing to open: a message, no data set. The message is answered by the test.
            QTimer::singleShot(500, [] {
                if (QWidget *w = QApplication::activeModalWidget())
                    w->close();
            });
        }
        view->OpenRange();
        QTRY_VERIFY_WITH_TIMEOUT(!view->Busy(), 10000);
        QCoreApplication::processEvents();
        if (samples == 0) {
            QCOMPARE(opened.count(), 0);
            return;
        }
        QCOMPARE(opened.count(), 1);
        const TAnalyRec rec = opened[0][0].value<TAnalyRec>();
        const QString name = opened[0][1].toString();
        const TReportRange range = opened[0][2].value<TReportRange>();
        QCOMPARE(rec.Values.size(), samples);
        QCOMPARE(rec.Count, samples);
        QCOMPARE(rec.Values.first().Time, ArchiveTimeOf(Base() + fromMinute * 60));
        QVERIFY(rec.Values.last().Time <= ArchiveTimeOf(Base() + toMinute * 60 + 59));
        QCOMPARE(rec.DeviceKind, serial == Room ? KindTempHumidityPressure : KindTemperature);
        QVERIFY(name.startsWith(QStringLiteral("Archive ") + serial + QLatin1Char(' ')));
        QVERIFY(name.contains(view->EditorTime(Base() + fromMinute * 60).toString(QStringLiteral("yyyyMMdd-hhmm"))));
        // The name is the one proposed for its CSV: nothing in it that a USB stick or a share refuses.
        QVERIFY2(!name.contains(QLatin1Char(':')) && !name.contains(QChar(0x2013)), qPrintable(name));
        QCOMPARE(ProposedExportName(FileNamePart(name), QStringLiteral("csv")), name + QStringLiteral(".csv"));
        QCOMPARE(range.Serial, serial);
        QCOMPARE(range.Downloads.size(), downloads);
        QVERIFY(range.Downloads[0].File.startsWith(QStringLiteral("/data/")));
    }

    // Through the main window: the Archive tab beside the data view's, and a range that arrives
    // in the data view with its notes for the report.
    void mainWindowOpensTheRangeInTheDataView()
    {
        TFixture f;
        qputenv("KV615_ARCHIVE", f.Path.toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("KV615_ARCHIVE"); });
        TestAppFolder folder(1033);
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        frm.ShowDataView(0);
        TDataChartFrm *data = frm.DataChartFrm;
        frm.actArchive->trigger();
        QVERIFY(frm.ArchiveViewFrm && frm.ClientTabs);
        QCOMPARE(frm.ClientTabs->count(), 2);
        QCOMPARE(frm.ClientTabs->currentWidget(), frm.ArchiveViewFrm);
        QVERIFY(frm.ClientTabs->widget(0)->isAncestorOf(data)); // the data view moved into its tab
        QTRY_COMPARE_WITH_TIMEOUT(frm.ArchiveViewFrm->LoggerProxy->rowCount(), 2, 10000);
        frm.ArchiveViewFrm->SelectSerials({Fridge});
        frm.ArchiveViewFrm->SetQuickRange(TArchiveRange::All);
        frm.ArchiveViewFrm->OpenRange();
        QTRY_VERIFY_WITH_TIMEOUT(frm.DataChartFrm->CurrentNode, 10000);
        QCOMPARE(frm.ClientTabs->currentIndex(), 0);
        QCOMPARE(frm.DataChartFrm->CurrentRecord()->Values.size(), 576);
        QVERIFY(frm.DataChartFrm->CurrentName.startsWith(QStringLiteral("Archive ") + Fridge));
        const TReportFigures figures = frm.DataChartFrm->CurrentFigures();
        QCOMPARE(figures.Record.Count, 576);
        QVERIFY(figures.Range);
        QCOMPARE(figures.Range->Serial, Fridge);
        QCOMPARE(figures.Range->Downloads.size(), 2);
    }

    void unreadableArchiveShowsAnError_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::newRow("folder that does not exist") << "/nonexistent-kv615/none/archive.sqlite";
        QTest::newRow("a folder, not a file") << "/";
    }
    void unreadableArchiveShowsAnError()
    {
        QFETCH(QString, archive);
        TArchiveViewFrm view(TLanguage{1033, nullptr}, archive);
        view.show();
        QSignalSpy failed(&view, &TArchiveViewFrm::failedShown);
        view.Refresh();
        QVERIFY(WaitFor(failed));
        QVERIFY(!view.ErrorText().isEmpty());
        QVERIFY(view.lblStatus->text().startsWith(QStringLiteral("The archive cannot be read: ")));
        QCOMPARE(view.LoggerProxy->rowCount(), 0);
        // No time is known: the empty chart names none (its keys from 0 would read 1970-01-01).
        QVERIFY(!view.Chart->xAxis->tickLabels());
        QVERIFY(!view.Busy());
    }

    // What the drivers say, as they say it, and the sentence the user reads instead.
    void outageSaidInTheWindowsLanguage_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<int>("lang");
        QTest::addColumn<int>("trouble");
        QTest::addColumn<QString>("words");
        const QString site = QStringLiteral("postgresql://kv@db.lab:5433/kv615");
        const QString refused = QStringLiteral(
            "Cannot open the archive postgresql://kv@db.lab:5433/kv615: Unable to connect connection to server at "
            "\"10.0.0.5\", port 5433 failed: Connection refused\n\tIs the server running on that host and accepting "
            "TCP/IP connections?\nQPSQL: Unable to connect");
        QTest::newRow("server down, zh_CN") << refused << site << 2052 << int(TArchiveTrouble::Unreachable)
                                            << QStringLiteral("无法连接位于 db.lab:5433 的档案库");
        QTest::newRow("server down, zh_TW") << refused << site << 1028 << int(TArchiveTrouble::Unreachable)
                                            << QStringLiteral("無法連線位於 db.lab:5433 的檔案庫");
        QTest::newRow("server down, en") << refused << site << 1033 << int(TArchiveTrouble::Unreachable)
                                         << QStringLiteral("cannot reach the archive at db.lab:5433");
        QTest::newRow("connection gone, zh_CN")
            << QStringLiteral("no connection to the server\nQPSQL: Unable to create query") << site << 2052
            << int(TArchiveTrouble::Ended) << QStringLiteral("位于 db.lab:5433 的档案库服务器中断了连接");
        QTest::newRow("administrator shut it down, zh_TW")
            << QStringLiteral("FATAL:  terminating connection due to administrator command\nserver closed the "
                              "connection unexpectedly QPSQL: Unable to create query (57P01)")
            << site << 1028 << int(TArchiveTrouble::Ended) << QStringLiteral("檔案庫伺服器中斷了連線");
        QTest::newRow("no answer within the limit, en")
            << QStringLiteral("the archive did not answer within 30 s; its connection was dropped") << site << 1033
            << int(TArchiveTrouble::TimedOut) << QStringLiteral("the archive at db.lab:5433 did not answer in time");
        QTest::newRow("wrong password, en")
            << QStringLiteral("Cannot open the archive postgresql://kv@db.lab:5433/kv615: Unable to connect "
                              "connection to server at \"10.0.0.5\", port 5433 failed: FATAL:  password "
                              "authentication failed for user \"kv\"")
            << site << 1033 << int(TArchiveTrouble::Refused)
            << QStringLiteral("the archive at db.lab:5433 refused: Unable to connect connection to server");
        QTest::newRow("newer schema, zh_CN")
            << QStringLiteral("Cannot open the archive /srv/kv/archive.sqlite: it was made by a newer program")
            << QStringLiteral("/srv/kv/archive.sqlite") << 2052 << int(TArchiveTrouble::Refused)
            << QStringLiteral("位于 /srv/kv/archive.sqlite 的档案库拒绝了：it was made by a newer program");
        // The file is named once, in the sentence; the check's words follow it.
        const QString damaged = QStringLiteral(
            "the download was not archived: the archive file /srv/kv/archive.sqlite is damaged: SQLite's quick check "
            "says Page 8: btreeInitPage() returns error code 11; restore it from a backup");
        QTest::newRow("damaged file, zh_CN")
            << damaged << QStringLiteral("/srv/kv/archive.sqlite") << 2052 << int(TArchiveTrouble::Damaged)
            << QStringLiteral("档案库 /srv/kv/archive.sqlite 已损坏：SQLite's quick check says Page 8");
        QTest::newRow("damaged file, zh_TW")
            << damaged << QStringLiteral("/srv/kv/archive.sqlite") << 1028 << int(TArchiveTrouble::Damaged)
            << QStringLiteral("檔案庫 /srv/kv/archive.sqlite 已損毀：SQLite's quick check says Page 8");
        QTest::newRow("damaged file, en")
            << damaged << QStringLiteral("/srv/kv/archive.sqlite") << 1033 << int(TArchiveTrouble::Damaged)
            << QStringLiteral("the archive /srv/kv/archive.sqlite is damaged: SQLite's quick check says Page 8");
    }
    void outageSaidInTheWindowsLanguage()
    {
        QFETCH(QString, error);
        QFETCH(QString, archive);
        QFETCH(int, lang);
        QFETCH(int, trouble);
        QFETCH(QString, words);
        const TArchiveErrorText said = ArchiveErrorText(error, archive, lang);
        QCOMPARE(int(said.Trouble), trouble);
        QVERIFY2(said.Text.contains(words), qPrintable(said.Text));
        // The driver's words are the detail, whole, not the sentence.
        QCOMPARE(said.Detail, error.simplified());
        if (said.Trouble != TArchiveTrouble::Refused)
            QVERIFY2(!said.Text.contains(QLatin1String("QPSQL")) && !said.Text.contains(QLatin1String("server at")),
                     qPrintable(said.Text));
    }

    // A server that is not there, through the real driver, in both views and each language: the
    // sentence on the status line, the driver's text in its tool tip and in what Copy takes.
    void unreachableServerInBothViews_data()
    {
        QTest::addColumn<int>("lang");
        QTest::newRow("zh_CN") << 2052;
        QTest::newRow("zh_TW") << 1028;
        QTest::newRow("en") << 1033;
    }
    void unreachableServerInBothViews()
    {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            QSKIP("Qt SQL's PostgreSQL driver is not installed");
        QFETCH(int, lang);
        // Port 1 on this machine: nothing listens, the connection is refused at once.
        const QString archive = QStringLiteral("postgresql://kv@127.0.0.1:1/kv615");
        const QString expected = ArchiveErrorText(QStringLiteral("Connection refused"), archive, lang).Text;
        QVERIFY(expected.contains(QLatin1String("127.0.0.1:1")));

        TArchiveViewFrm archiveView(TLanguage{lang, nullptr}, archive);
        archiveView.show();
        QSignalSpy failed(&archiveView, &TArchiveViewFrm::failedShown);
        archiveView.Refresh();
        QVERIFY(WaitFor(failed));
        QCOMPARE(archiveView.lblStatus->text(), ArchiveText(TArchiveText::Failed, lang).arg(expected));
        QVERIFY2(archiveView.lblStatus->Detail().contains(QLatin1String("127.0.0.1")),
                 qPrintable(archiveView.lblStatus->Detail()));
        QVERIFY(archiveView.lblStatus->toolTip().contains(archiveView.lblStatus->Detail()));
        QVERIFY(archiveView.lblStatus->CopyText().startsWith(archiveView.lblStatus->text()));
        QVERIFY(archiveView.lblStatus->CopyText().endsWith(archiveView.lblStatus->Detail()));

        TAuditViewFrm auditView(TLanguage{lang, nullptr}, archive);
        auditView.show();
        QSignalSpy auditFailed(&auditView, &TAuditViewFrm::failedShown);
        auditView.Verify();
        QVERIFY(WaitFor(auditFailed));
        QCOMPARE(auditView.lblVerify->text(), AuditText(TAuditText::Failed, lang).arg(expected));
        QVERIFY(auditView.lblVerify->Detail().contains(QLatin1String("127.0.0.1")));
    }

    // While the database keeps the worker waiting (another program holds the archive locked),
    // the window goes on: its timers run and its list filters; the answer comes once the lock goes.
    void lockedArchiveLeavesTheWindowResponsive()
    {
        TFixture f;
        {
            QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            lock.setDatabaseName(f.Path);
            QVERIFY(lock.open());
            QSqlQuery q(lock);
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("UPDATE loggers SET name = name")));

            TArchiveViewFrm view(TLanguage{1033, nullptr}, f.Path);
            view.show();
            QSignalSpy listed(&view, &TArchiveViewFrm::listShown);
            int ticks = 0;
            QTimer ticker;
            connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
            ticker.start(20);
            view.Refresh();
            // Ten ticks of the window's timer while the worker waits for the lock (it waits up to
            // the archive's busy time-out, far longer).
            QVERIFY2(QTest::qWaitFor([&] { return ticks >= 10; }, 5000), qPrintable(QString::number(ticks)));
            QVERIFY(view.Busy());
            QCOMPARE(listed.count(), 0);
            QCOMPARE(view.lblStatus->text(), ArchiveText(TArchiveText::Loading, 1033));
            view.edtFilter->setText(QStringLiteral("x"));
            QCOMPARE(view.LoggerProxy->filterRegularExpression().pattern(), QStringLiteral("x"));

            QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
            q.finish();
            lock.close();
            view.edtFilter->clear();
            QVERIFY(WaitFor(listed));
            QCOMPARE(view.LoggerProxy->rowCount(), 2);
            QVERIFY(!view.Busy());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    }
};

QTEST_MAIN(TestGuiArchive)
#include "tst_gui_archive.moc"
