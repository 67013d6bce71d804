// The chart's own decoration: time labels of the bottom axis, the subtitle with the statistics,
// and the frame and axis captions drawn around the plot. Only the data view makes them.
#pragma once

#include "uChartPaint.h"
#include "uDataChart.h"
#include "uDataChartPrivate.h"

#include <QFontMetrics>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

// Labels of the bottom axis: the time and date of the sample whose index in the data set is the
// tick. Ticks stay on whole indices; one sub tick halfway between them carries the grid line,
// so the grid runs between the labels.
class TIndexTimeTicker : public QCPAxisTicker
{
public:
    QList<TAnalyValueRec> Values;
    QCPAxisRect *Rect = nullptr;

protected:
    double getTickStep(const QCPRange &range) override
    {
        // As many time labels as fit side by side: one per 120 pixels of plot width. Ticks are
        // made after the layout, so the width is the one being drawn.
        if (Rect)
            setTickCount(std::max(2, Rect->width() / 120));
        const double step = QCPAxisTicker::getTickStep(range);
        return step < 1 ? 1 : std::ceil(step);
    }
    int getSubTickCount(double) override { return 1; }
    QString getTickLabel(double tick, const QLocale &, QChar, int) override
    {
        const double index = std::round(tick);
        if (index < 0 || index >= double(Values.size()))
            return QString();
        const QDateTime dt = DateTimeToQDateTime(Values.at(qsizetype(index)).Time);
        return dt.toString(QStringLiteral("hh:mm:ss")) + QLatin1Char('\n') + dt.toString(QStringLiteral("yyyy-MM-dd"));
    }
};

// The subtitle: a count-and-span line, then five channel lines of four columns each (caption,
// maximum, minimum, average). The columns are placed by pixel, not by padding blanks, so they
// line up in any font and with double-width Chinese captions.
class TSubtitleElement : public QCPLayoutElement
{
public:
    explicit TSubtitleElement(QCustomPlot *plot) : QCPLayoutElement(plot)
    {
        FFont = ChartFont(13);
        setMargins(QMargins(8, 2, 8, 4));
    }

    // The floating cursor label sits over the left of the subtitle area; the subtitle starts to
    // its right so neither hides the other.
    void SetReservedLeft(int width) { FReservedLeft = width; }

    void SetText(const QString &text, TSubtitleWidths widths)
    {
        FText = text;
        FLines.clear();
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
        if (text.isEmpty())
            FLines.clear();
    }
    const QString &Text() const { return FText; }

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override
    {
        applyAntialiasingHint(painter, mAntialiased, QCP::aeOther);
    }

    QSize minimumOuterSizeHint() const override
    {
        const QFontMetrics fm(FFont);
        const int lines = std::max<int>(int(FLines.size()), 6);
        return QSize(0, lines * fm.height() + mMargins.top() + mMargins.bottom());
    }
    QSize maximumOuterSizeHint() const override
    {
        const QSize min = minimumOuterSizeHint();
        return QSize(QWIDGETSIZE_MAX, min.height());
    }

public:
    // Whether the statistics fit right of the cursor label; when they do not, the label goes
    // into the plot area instead of over them.
    bool LeavesRoomForLabel() const
    {
        QList<int> widths;
        const int whole = Measure(widths);
        return mParentPlot->axisRect()->left() + FReservedLeft + whole <= mRect.right();
    }

protected:
    // Column widths (each column as wide as its widest cell) and the width of the widest line.
    int Measure(QList<int> &widths) const
    {
        const QFontMetrics fm(FFont);
        const int gap = fm.horizontalAdvance(QStringLiteral("M"));
        widths = QList<int>(4, 0);
        int whole = 0;
        for (const QStringList &cells : FLines) {
            if (cells.size() != 4) {
                whole = std::max(whole, fm.horizontalAdvance(cells.join(QString())));
                continue;
            }
            for (int c = 0; c < 4; ++c)
                widths[c] = std::max(widths[c], fm.horizontalAdvance(cells.at(c)));
        }
        return std::max(whole, widths[0] + widths[1] + widths[2] + widths[3] + 3 * gap);
    }

    void draw(QCPPainter *painter) override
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
        // further left and the label moves into the plot area (see CursorSnapChange).
        const int left =
            std::max(r.left(), std::min(mParentPlot->axisRect()->left() + FReservedLeft, r.right() - whole));
        int y = r.top();
        for (const QStringList &cells : FLines) {
            int x = left;
            for (int c = 0; c < cells.size(); ++c) {
                painter->drawText(QRect(x, y, r.right() - x, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                  cells.at(c));
                if (c < 4)
                    x += widths[c] + gap;
            }
            y += fm.height();
        }
    }

private:
    QFont FFont;
    QString FText;
    QList<QStringList> FLines;
    int FReservedLeft = 0;
};

// Drawn over the chart after every repaint: the outer frame and the stacked axis captions.
class TChartDecor : public QCPLayerable
{
public:
    TChartDecor(QCustomPlot *plot, const QString &layerName, int langCode)
        : QCPLayerable(plot, layerName), FLangCode(langCode)
    {
    }

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override
    {
        applyAntialiasingHint(painter, false, QCP::aeOther);
    }

    void draw(QCPPainter *painter) override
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

private:
    void DrawAxisCaptions(QCPPainter *painter)
    {
        QStringList left, right;
        TDataChartFrm::AxisCaptions(FLangCode, left, right);
        if (left.isEmpty() && right.isEmpty())
            return;
        QFont font = ChartFont(12, true);
        painter->setFont(font);
        const QFontMetrics fm(font);
        const int top = mParentPlot->axisRect()->top() + 30;
        const int width = mParentPlot->viewport().width();

        auto stack = [&](const QStringList &texts, int x, const QList<QColor> &colours) {
            int y = top;
            for (int i = 0; i < texts.size(); ++i) {
                painter->setPen(i < colours.size() ? colours.at(i) : QColor(Qt::black));
                painter->drawText(QPoint(x, y + fm.ascent()), texts.at(i));
                y += fm.height() + (i == 0 ? 0 : 10);
            }
        };
        stack(left, 2, {Qt::black, Qt::black, ColourC, ColourRH, Qt::black, ColourF});
        // The right stack starts 33 pixels from the right edge, pulled in when a caption would
        // run past the frame.
        int widest = 0;
        for (const QString &text : right)
            widest = std::max(widest, fm.horizontalAdvance(text));
        const int rightX = std::min(width - 33, width - 3 - widest);
        stack(right, rightX, {Qt::black, Qt::black, ColourHPa});
    }

    int FLangCode;
};
