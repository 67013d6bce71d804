/*
 * Sets up and fills the QCustomPlot chart that shows the samples. SetUpChart builds the title and
 * statistics rows, the axes, the five curves and two drawables on a "decor" layer, and returns
 * them as TChartParts. TimeKeys or IndexKeys turns the shown samples and their gaps into x keys
 * plus break keys midway across each gap. FillCurves then writes the curves, with NaN points at
 * the breaks, and gives the ticker and gap marks the same keys, and FitTimeAxis spans them.
 * TIndexTimeTicker turns a key back into a time label, either from the origin and seconds per key
 * or, for index keys, from the sample at that index.
 */
#include "uChartLook.h"

#include "uTextTable.h"

#include <limits>

namespace {

// Rows of the axis caption table, looked up per language with PickText.
enum class TCaption
{
    LeftSide,
    RightSide,
    LeftAxis,
    RightAxis,
};

} // namespace

QFont ChartFont(int pixelSize, bool bold)
{
    QFont font;
    // A list of serif families with CJK fallbacks, so Chinese captions still find glyphs where the
    // serif fonts lack them.
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                      QStringLiteral("DejaVu Serif"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void ChartAxisCaptions(int langCode, QStringList &left, QStringList &right)
{
    // Both lists are cleared first, so a language without its own texts returns two empty lists
    // and DrawAxisCaptions draws nothing.
    left.clear();
    right.clear();
    if (!HasOwnTexts(langCode))
        return;
    using T = TCaption;
    static const TTextRow<TCaption> rows[] = {
        {T::LeftSide, " 左", " 左", "Left", ""},
        {T::RightSide, " 右", " 右", " Right", ""},
        {T::LeftAxis, " 轴", " 軸", "Axis", ""},
        {T::RightAxis, " 轴", " 軸", " Axis", ""},
    };
    // The unit captions are the same in every language.
    left = {PickText(rows, T::LeftSide, langCode),
            PickText(rows, T::LeftAxis, langCode),
            QStringLiteral(" \u2103"),
            QStringLiteral(" %RH"),
            QStringLiteral(" DP"),
            QStringLiteral(" \u2109")};
    right = {PickText(rows, T::RightSide, langCode), PickText(rows, T::RightAxis, langCode), QStringLiteral(" hPa")};
}

// ---- TIndexTimeTicker

double TIndexTimeTicker::getTickStep(const QCPRange &range)
{
    // As many time labels as fit side by side: one per 120 pixels of plot width. Ticks are made
    // after the layout, so the width is the one being drawn.
    if (Rect)
        setTickCount(std::max(2, Rect->width() / 120));
    const double step = QCPAxisTicker::getTickStep(range);
    // Tick steps are whole keys and at least 1, so ticks land on sample indexes or whole spacing
    // steps: a step of 2.4 becomes 3.
    return step < 1 ? 1 : std::ceil(step);
}

QString TIndexTimeTicker::getTickLabel(double tick, const QLocale &, QChar, int)
{
    QDateTime dt;
    // Time keys: with OriginKey 100 and KeySeconds 60, tick 110 is labelled 600 s after the
    // origin. Index keys: the tick is a position in Values, and one outside them gets an empty
    // label.
    if (KeySeconds > 0) {
        // Counted in whole seconds from the origin's wall-clock time: no daylight-saving shift
        // and no rounding of a date-time's fraction moves a label.
        const QDateTime origin = DateTimeToQDateTime(OriginTime);
        // The origin's date and clock time are re-read as UTC, so addSecs counts plain seconds
        // across any daylight-saving change.
        dt = QDateTime(origin.date(), origin.time(), Qt::UTC)
                 .addSecs(std::llround((std::round(tick) - OriginKey) * KeySeconds));
    } else {
        const double index = std::round(tick);
        if (index < 0 || index >= double(Values.size()))
            return QString();
        dt = DateTimeToQDateTime(Values.at(qsizetype(index)).Time);
    }
    return dt.toString(QStringLiteral("hh:mm:ss")) + QLatin1Char('\n') + dt.toString(QStringLiteral("yyyy-MM-dd"));
}

// ---- TSubtitleElement

TSubtitleElement::TSubtitleElement(QCustomPlot *plot) : QCPLayoutElement(plot)
{
    FFont = ChartFont(13);
    setMargins(QMargins(8, 2, 8, 4));
}

void TSubtitleElement::SetText(const QString &text, TSubtitleWidths widths)
{
    FText = text;
    FLines.clear();
    // Each line after the first whose length is exactly Label + 3 × Value is cut into a label cell
    // and three value cells. With Label 10 and Value 8, only lines of 34 characters are cut; any
    // other line, and always the first, stays one cell.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        QStringList cells;
        const int full = widths.Label + 3 * widths.Value;
        if (i > 0 && line.size() == full) {
            cells << line.left(widths.Label).trimmed();
            for (int c = 0; c < 3; ++c)
                cells << line.mid(widths.Label + c * widths.Value, widths.Value).trimmed();
        } else {
            cells << line;
        }
        FLines << cells;
    }
    // Splitting an empty text still yields one empty line, so it is cleared here to draw nothing.
    if (text.isEmpty())
        FLines.clear();
}

QSize TSubtitleElement::minimumOuterSizeHint() const
{
    const QFontMetrics fm(FFont);
    // The row is at least six lines tall even with fewer or no lines. The maximum hint gives it
    // the same height, so the layout never stretches it.
    const int lines = std::max<int>(int(FLines.size()), 6);
    return QSize(0, lines * fm.height() + mMargins.top() + mMargins.bottom());
}

QSize TSubtitleElement::maximumOuterSizeHint() const
{
    const QSize min = minimumOuterSizeHint();
    return QSize(QWIDGETSIZE_MAX, min.height());
}

bool TSubtitleElement::LeavesRoomForLabel() const
{
    QList<int> widths;
    const int whole = Measure(widths);
    // True when the whole table, placed after FReservedLeft to the right of the axis rect's left
    // edge, ends before this element's right edge.
    return mParentPlot->axisRect()->left() + FReservedLeft + whole <= mRect.right();
}

int TSubtitleElement::Measure(QList<int> &widths) const
{
    const QFontMetrics fm(FFont);
    const int gap = fm.horizontalAdvance(QStringLiteral("M"));
    widths = QList<int>(4, 0);
    int whole = 0;
    for (const QStringList &cells : FLines) {
        if (cells.size() != 4) {
            // A one-cell line counts only toward the whole width; the table's four column widths
            // come from four-cell lines.
            whole = std::max(whole, fm.horizontalAdvance(cells.join(QString())));
            continue;
        }
        for (int c = 0; c < 4; ++c)
            widths[c] = std::max(widths[c], fm.horizontalAdvance(cells.at(c)));
    }
    // The four columns are separated by three gaps of one "M" width each.
    return std::max(whole, widths[0] + widths[1] + widths[2] + widths[3] + 3 * gap);
}

void TSubtitleElement::draw(QCPPainter *painter)
{
    if (FLines.isEmpty())
        return;
    painter->setFont(FFont);
    painter->setPen(Qt::black);
    const QFontMetrics fm(FFont);
    const int gap = fm.horizontalAdvance(QStringLiteral("M"));
    QList<int> widths;
    const int whole = Measure(widths);
    const QRect r = mRect;
    // Right of the cursor label when there is room; in a narrow chart the statistics start
    // further left and the label moves into the plot area.
    const int left = std::max(r.left(), std::min(mParentPlot->axisRect()->left() + FReservedLeft, r.right() - whole));
    int y = r.top();
    for (const QStringList &cells : FLines) {
        int x = left;
        for (int c = 0; c < cells.size(); ++c) {
            painter->drawText(QRect(x, y, r.right() - x, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, cells.at(c));
            // Only the four measured columns advance x; a one-cell line draws at left and stops.
            if (c < 4)
                x += widths[c] + gap;
        }
        y += fm.height();
    }
}

// ---- TChartDecor

void TChartDecor::draw(QCPPainter *painter)
{
    const QRect view = mParentPlot->viewport();
    // Outer frame, 2 pixels: it marks the chart on screen, and stays out of pictures and print.
    if (!mParentPlot->property(TChartOutput::PropertyName).toBool()) {
        painter->setPen(QPen(FrameColour, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(view).adjusted(1, 1, -1, -1));
    }
    DrawAxisCaptions(painter);
}

void TChartDecor::DrawAxisCaptions(QCPPainter *painter)
{
    QStringList left, right;
    ChartAxisCaptions(FLangCode, left, right);
    if (left.isEmpty() && right.isEmpty())
        return;
    QFont font = ChartFont(12, true);
    painter->setFont(font);
    const QFontMetrics fm(font);
    // Both caption stacks begin 30 pixels below the top of the plot area.
    const int top = mParentPlot->axisRect()->top() + 30;
    const int width = mParentPlot->viewport().width();

    auto stack = [&](const QStringList &texts, int x, const QList<QColor> &colours) {
        int y = top;
        for (int i = 0; i < texts.size(); ++i) {
            painter->setPen(i < colours.size() ? colours.at(i) : QColor(Qt::black));
            painter->drawText(QPoint(x, y + fm.ascent()), texts.at(i));
            // The side and axis words sit tight on each other; each caption from the second on is
            // followed by 10 extra pixels.
            y += fm.height() + (i == 0 ? 0 : 10);
        }
    };
    // The unit captions take the colours of their curves: ℃, %RH and ℉ are coloured, and DP is
    // black.
    stack(left, 2, {Qt::black, Qt::black, ColourC, ColourRH, Qt::black, ColourF});
    // The right stack starts 33 pixels from the right edge, pulled in when a caption would run
    // past the frame.
    int widest = 0;
    for (const QString &text : right)
        widest = std::max(widest, fm.horizontalAdvance(text));
    // With a width of 800 and a widest caption of 40, x is min(767, 757) = 757.
    const int rightX = std::min(width - 33, width - 3 - widest);
    stack(right, rightX, {Qt::black, Qt::black, ColourHPa});
}

// ---- TGapMarks

void TGapMarks::draw(QCPPainter *painter)
{
    const QCPAxis *axis = mParentPlot->xAxis;
    const QRect plot = mParentPlot->axisRect()->rect();
    const double y = plot.bottom() + 1;
    // Break keys outside the visible x range are skipped. Each visible one gets a white cut over
    // the bottom axis line and two slashes 8 pixels apart.
    for (const double key : Keys) {
        const double x = axis->coordToPixel(key);
        if (x < plot.left() || x > plot.right())
            continue;
        // The axis cut between the slashes, then the slashes over its ends.
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::white);
        painter->drawRect(QRectF(x - 3, y - 2, 6, 4));
        painter->setPen(QPen(Qt::black, 1.5));
        painter->setBrush(Qt::NoBrush);
        for (const double dx : {-4.0, 4.0})
            painter->drawLine(QPointF(x + dx - 3, y + 6), QPointF(x + dx + 3, y - 6));
    }
}

// ---- Setting up

TChartParts SetUpChart(QCustomPlot *chart, int langCode)
{
    TChartParts parts;
    chart->setBackground(Qt::white);
    chart->axisRect()->setBackground(Qt::white);
    chart->legend->setVisible(false);
    // Two-pixel curves drawn as plain polylines: the joins of 5 x 65535 points are not worth
    // the time the careful way takes (about a third of it).
    chart->setPlottingHint(QCP::phFastPolylines, true);

    // Title and subtitle above the plot.
    chart->plotLayout()->insertRow(0);
    // Title and subtitle go into new rows 0 and 1, which pushes the axis rect down to row 2.
    parts.Title = new QCPTextElement(chart, QString(), ChartFont(16));
    parts.Title->setTextColor(Qt::black);
    chart->plotLayout()->addElement(0, 0, parts.Title);
    chart->plotLayout()->insertRow(1);
    parts.Subtitle = new TSubtitleElement(chart);
    chart->plotLayout()->addElement(1, 0, parts.Subtitle);
    chart->plotLayout()->setRowSpacing(0);

    QCPAxis *bottom = chart->xAxis;
    QCPAxis *left = chart->yAxis;
    QCPAxis *right = chart->yAxis2;
    const QFont axisFont = ChartFont(13);
    for (QCPAxis *axis : {bottom, left, right}) {
        axis->setTickLabelFont(axisFont);
        axis->setLabelFont(axisFont);
    }

    QSharedPointer<QCPAxisTickerFixed> leftTicker(new QCPAxisTickerFixed);
    leftTicker->setTickStep(20);
    // With ssNone the left axis keeps ticks every 20 units whatever its range is; the right axis
    // does the same every 100.
    leftTicker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    left->setTicker(leftTicker);
    left->setSubTicks(false);
    left->grid()->setPen(QPen(Qt::black, 0, Qt::DotLine));
    left->grid()->setZeroLinePen(QPen(Qt::black, 0, Qt::DotLine));
    left->setPadding(40); // room for the left caption stack

    right->setVisible(true);
    QSharedPointer<QCPAxisTickerFixed> rightTicker(new QCPAxisTickerFixed);
    rightTicker->setTickStep(100);
    rightTicker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    right->setTicker(rightTicker);
    right->setSubTicks(false);
    right->setTickLabels(true);
    right->grid()->setVisible(false);
    right->setLabel(QStringLiteral(" "));
    right->setPadding(34); // room for the right caption stack

    QSharedPointer<TIndexTimeTicker> timeTicker(new TIndexTimeTicker);
    timeTicker->setTickCount(7);
    // The ticker reads this axis rect's width to choose how many labels fit. The axis owns the
    // ticker through the shared pointer, and parts.Ticker is a plain pointer to it.
    timeTicker->Rect = chart->axisRect();
    parts.Ticker = timeTicker.data();
    bottom->setTicker(timeTicker);
    bottom->grid()->setPen(Qt::NoPen);
    bottom->grid()->setZeroLinePen(Qt::NoPen);
    bottom->grid()->setSubGridVisible(true);
    bottom->grid()->setSubGridPen(QPen(QColor(128, 128, 128), 0, Qt::DotLine));
    bottom->setSubTickLength(0, 0);
    ResetValueAxes(chart);

    auto addSeries = [chart](QCPAxis *valueAxis, const QString &name, const QColor &colour) {
        QCPGraph *graph = chart->addGraph(chart->xAxis, valueAxis);
        graph->setName(name);
        graph->setPen(QPen(colour, 2));
        graph->setLineStyle(QCPGraph::lsLine);
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
        // Adaptive sampling thins dense data to pixel columns; antialiasing is off for speed.
        graph->setAdaptiveSampling(true);
        graph->setAntialiased(false);
        return graph;
    };
    // Every curve is on the left axis except pressure, which uses the right one.
    parts.C = addSeries(left, DegreeC, ColourC);
    parts.RH = addSeries(left, QStringLiteral("%RH"), ColourRH);
    parts.DP = addSeries(left, QStringLiteral("Dp"), ColourDP);
    parts.HPa = addSeries(right, QStringLiteral("hPa"), ColourHPa);
    parts.F = addSeries(left, DegreeF, ColourF);

    // The decor layer sits above the legend layer, so the frame, captions and gap marks are drawn
    // over the curves.
    chart->addLayer(QStringLiteral("decor"), chart->layer(QStringLiteral("legend")), QCustomPlot::limAbove);
    parts.Decor = new TChartDecor(chart, QStringLiteral("decor"), langCode);
    parts.GapMarks = new TGapMarks(chart, QStringLiteral("decor"));
    return parts;
}

void ResetValueAxes(QCustomPlot *chart)
{
    chart->yAxis->setRange(ChartLeftLow, ChartLeftHigh);
    chart->yAxis2->setRange(ChartRightLow, ChartRightHigh);
}

TCurveKeys IndexKeys(const TShownSamples &shown, const QList<TSampleGap> &gaps)
{
    TCurveKeys out;
    out.Keys.reserve(shown.Count());
    for (const int index : shown.Indexes)
        out.Keys << index;
    for (const TSampleGap &g : gaps)
        out.Breaks << (out.Keys.at(g.FromRow) + out.Keys.at(g.ToRow)) / 2;
    return out;
}

TCurveKeys TimeKeys(const TShownSamples &shown, const QList<TSampleGap> &gaps)
{
    const int spacing = SampleSpacingSeconds(shown.SampleTimes);
    // Without a usual spacing (fewer than two samples, or no positive step) or without samples,
    // keys fall back to sample indexes.
    if (spacing <= 0 || shown.Count() == 0)
        return IndexKeys(shown, gaps);
    TCurveKeys out;
    out.OriginKey = shown.Indexes.first();
    out.OriginTime = shown.SampleTimes.first();
    out.KeySeconds = spacing;
    out.Keys.reserve(shown.Count());
    for (qsizetype r = 0; r < shown.Count(); ++r) {
        // Whole seconds from the first sample: evenly spaced samples land on whole keys exactly.
        const double key = out.OriginKey + double(GapSeconds(out.OriginTime, shown.SampleTimes.at(r))) / spacing;
        // A clock set back would give a smaller key; holding it at the previous key keeps the keys
        // non-decreasing, which FillCurves' sorted data needs.
        out.Keys << (r > 0 ? std::max(key, out.Keys.last()) : key);
    }
    for (const TSampleGap &g : gaps)
        out.Breaks << (out.Keys.at(g.FromRow) + out.Keys.at(g.ToRow)) / 2;
    return out;
}

void FitTimeAxis(QCustomPlot *chart, const QList<double> &keys)
{
    if (keys.isEmpty()) {
        chart->xAxis->setRange(0, 1);
        return;
    }
    const double first = keys.first();
    const double last = keys.last();
    // A single key would give an empty range, so one key either side is shown instead.
    if (first == last)
        chart->xAxis->setRange(first - 1, last + 1);
    else
        chart->xAxis->setRange(first, last);
}

void FillCurves(const TChartParts &parts, const TShownSamples &shown, const TCurveKeys &keys)
{
    const qsizetype n = shown.Count();
    const qsizetype points = n + keys.Breaks.size();
    QVector<QCPGraphData> c, rh, dp, hpa, f;
    for (QVector<QCPGraphData> *v : {&c, &rh, &dp, &hpa, &f})
        v->reserve(points);
    qsizetype b = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (qsizetype k = 0; k < n; ++k) {
        const double x = keys.Keys.at(k);
        // Before each sample, every break below its key is emitted as a NaN point on all five
        // curves. QCustomPlot leaves a NaN value out of the line, so the curve breaks across the
        // gap. Breaks are visited in order, so they must be sorted like the keys.
        for (; b < keys.Breaks.size() && keys.Breaks.at(b) < x; ++b)
            for (QVector<QCPGraphData> *v : {&c, &rh, &dp, &hpa, &f})
                v->append(QCPGraphData(keys.Breaks.at(b), nan));
        const TAnalyValueRec &v = shown.Sample(k);
        c.append(QCPGraphData(x, v.TempC));
        rh.append(QCPGraphData(x, v.Humidity));
        dp.append(QCPGraphData(x, v.DewPoint));
        hpa.append(QCPGraphData(x, v.Pressure));
        f.append(QCPGraphData(x, v.TempF));
    }
    // The second argument tells QCustomPlot the data is already sorted by key, which holds because
    // the keys and breaks were merged in order.
    parts.C->data()->set(c, true);
    parts.RH->data()->set(rh, true);
    parts.DP->data()->set(dp, true);
    parts.HPa->data()->set(hpa, true);
    parts.F->data()->set(f, true);
    // The ticker gets the samples and key origin from the same keys as the curves, so labels match
    // the points drawn.
    parts.Ticker->Values = shown.Values;
    parts.Ticker->OriginKey = keys.OriginKey;
    parts.Ticker->OriginTime = keys.OriginTime;
    parts.Ticker->KeySeconds = keys.KeySeconds;
    if (parts.GapMarks)
        parts.GapMarks->Keys = keys.Breaks;
}
