// The main window at the size it opens with (1100 x 700), in each language: the data view's
// excursion summary shows every column whole, down to "Time in range". With KV615_SCREENSHOT_DIR
// set the window is also kept there as a picture (docs/screenshots).
#include "app/helper_appfolder.h"
#include "support/DecodedSample.h"
#include "uDataChart.h"
#include "uExcursionView.h"
#include "uKV615Types.h"
#include "uMain.h"
#include "uMessageHint.h"
#include "uPubShareInfo.h"
#include "uReportData.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <cmath>

namespace {

int Tenths(double v)
{
    return int(std::lround(v * 10));
}

// A day of a room at one sample a minute: warm afternoon, damp night; both channels leave the
// limits the test sets, so every figure of the summary is filled, a first crossing too.
TAnalyRec RoomDay(const QString &logger)
{
    TAnalyRec r;
    r.LoggerName = logger;
    r.DeviceKind = KindTempHumidityPressure;
    const double start = EncodeDateTime(2024, 3, 5, 0, 0, 0);
    for (int i = 0; i < 1440; ++i) {
        const double hour = i / 60.0;
        r.Values << DecodedSample(start + i / 1440.0, Tenths(21.5 + 4.5 * std::sin((hour - 9) * M_PI / 12)),
                                  Tenths(55 - 12 * std::sin((hour - 9) * M_PI / 12)), Tenths(1012));
    }
    r.Count = int(r.Values.size());
    return r;
}

} // namespace

class TestDefaultSize : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SetMessagePresenter([](const QString &, bool) { return 1; });
    }
    void cleanupTestCase() { SetMessagePresenter({}); }

    void excursionSummary_showsEveryColumn_data()
    {
        QTest::addColumn<int>("langCode");
        QTest::newRow("2052") << 2052;
        QTest::newRow("1028") << 1028;
        QTest::newRow("1033") << 1033;
    }
    void excursionSummary_showsEveryColumn()
    {
        QFETCH(int, langCode);
        TestAppFolder folder(langCode);
        TestArchive archive;
        TMainFrm frm(QStringLiteral("KV615ABC"), folder.path());
        // It opens maximised; restored it has its designed size, the one the test screen (800 x
        // 800 offscreen) cannot give a maximised window.
        frm.setWindowState(Qt::WindowNoState);
        frm.resize(1100, 700);
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        QCOMPARE(frm.size(), QSize(1100, 700));
        const QString logger = QStringLiteral("LAB-2");
        PubShareInfo->SetUserLimits(QStringLiteral("T"), LimitsKey(std::nullopt, logger), LimitsText({24, 18}));
        PubShareInfo->SetUserLimits(QStringLiteral("RH"), LimitsKey(std::nullopt, logger), LimitsText({60, 45}));
        frm.ShowDataView(0);
        TDataChartFrm *view = frm.DataChartFrm;
        QVERIFY(view);
        QVERIFY(view->AddDataSet(RoomDay(logger), logger + QStringLiteral("_20240306_000512.log")));
        view->UpdateExcursionSummary();
        QCoreApplication::processEvents();
        QCOMPARE(frm.size(), QSize(1100, 700)); // the summary did not widen the window
        const QString outDir = qEnvironmentVariable("KV615_SCREENSHOT_DIR");
        if (!outDir.isEmpty())
            QVERIFY(frm.grab().save(
                QDir(outDir).filePath(QStringLiteral("dataview-summary-1100x700-%1.png").arg(langCode))));

        QLabel *summary = view->ExcursionPanel->lblSummary;
        const QString inRange = ReportText(TReportText::InRange, langCode);
        QVERIFY2(view->ExcursionPanel->SummaryText().contains(inRange),
                 qPrintable(view->ExcursionPanel->SummaryText()));
        // The document the label draws (its text control's, a child of the label), laid out at the
        // label's width: a table too wide for it runs on past the label's edge and is clipped.
        const QTextDocument *shownText = summary->findChild<QTextDocument *>();
        QVERIFY(shownText);
        const int width = summary->contentsRect().width();
        QCOMPARE(int(shownText->textWidth()), width);
        // A table of the full width comes out up to a few pixels wider than its page (its padding,
        // rounded); the pixels below judge the edge itself.
        QVERIFY2(shownText->size().width() <= width + 3,
                 qPrintable(QStringLiteral("the summary needs %1 px, the label shows %2 px")
                                .arg(shownText->size().width())
                                .arg(width)));
        // Nothing drawn is cut at the label's right edge: its last column of pixels is blank.
        const QImage drawn = summary->grab().toImage();
        const int edge = drawn.width() - 1;
        const QRgb blank = drawn.pixel(edge, 0);
        for (int y = 0; y < drawn.height(); ++y)
            QVERIFY2(drawn.pixel(edge, y) == blank, qPrintable(QStringLiteral("ink at %1,%2").arg(edge).arg(y)));
        // And the whole label is on screen, right of the tree and left of the panel's own controls.
        const QRect shown(summary->mapTo(&frm, QPoint(0, 0)), summary->size());
        QVERIFY2(
            frm.rect().contains(shown),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestDefaultSize t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_gui_default_size.moc"
