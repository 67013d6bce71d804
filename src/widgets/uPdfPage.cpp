// The page layout the program's PDFs share.
#include "uPdfPage.h"

#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

void SetUpA4Page(QPdfWriter &writer)
{
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Portrait);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(PdfDpi);
}

// Latin letters and digits from a Latin font, Chinese from a CJK font: text extracted from the PDF
// (search, copy, checks) then reads right, digits included. Qt's PDF writer names each embedded
// glyph by the lowest character the font maps to it, and Noto Sans CJK maps the Kangxi radicals
// (U+2F00...) to the glyphs of 一, 用 and some 270 other ideographs, so its text would hold
// radicals where those are shown. WenQuanYi Micro Hei maps no character to another's glyph; Noto
// stays behind it for anything it lacks.
QStringList PdfFontFamilies(int langCode)
{
    const QString cjk = langCode == 1028 ? QStringLiteral("Noto Sans CJK TC") : QStringLiteral("Noto Sans CJK SC");
    return {QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei"), cjk};
}

TPdfPage::TPdfPage(QPainter &p, QPdfWriter &w, const QStringList &families) : FP(p), FW(w), FFamilies(families)
{
    FWidth = w.width() - 2 * PdfMargin;
    FBottom = w.height() - PdfMargin;
    FY = PdfMargin;
}

void TPdfPage::SetFont(double points, bool bold)
{
    QFont f;
    f.setFamilies(FFamilies);
    f.setPointSizeF(points * 0.95);
    f.setBold(bold);
    // No shaping for Latin text: no "fi" ligature, so a text search finds "verified".
    f.setStyleStrategy(QFont::PreferNoShaping);
    FP.setFont(f);
}

double TPdfPage::LineHeight() const
{
    return QFontMetricsF(FP.font(), &FW).height() * 1.1;
}

void TPdfPage::Need(double height)
{
    if (FY + height > FBottom) {
        FW.newPage();
        FY = PdfMargin;
    }
}

void TPdfPage::Row(const QStringList &cells, const QList<double> &columns, bool wrapLast)
{
    const double h = LineHeight();
    double rowHeight = h;
    if (wrapLast) {
        const double x = PdfMargin + columns.last() * FWidth;
        const QRectF box(x, FY, PdfMargin + FWidth - x, 1000);
        rowHeight = std::max(h, FP.boundingRect(box, Qt::TextWrapAnywhere, cells.last()).height() + h * 0.25);
    }
    Need(rowHeight);
    for (int i = 0; i < cells.size() && i < columns.size(); ++i) {
        const double x = PdfMargin + columns[i] * FWidth;
        const double right = i + 1 < columns.size() ? PdfMargin + columns[i + 1] * FWidth : PdfMargin + FWidth;
        if (wrapLast && i + 1 == cells.size()) {
            FP.drawText(QRectF(x, FY, right - x - 4, rowHeight), Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop,
                        cells[i]);
        } else {
            // On one baseline, whichever font (Latin or CJK) a cell's glyphs come from.
            const QFontMetricsF fm(FP.font(), &FW);
            FP.drawText(QPointF(x, FY + fm.ascent()), fm.elidedText(cells[i], Qt::ElideRight, right - x - 4));
        }
    }
    FY += rowHeight;
}

void TPdfPage::Text(const QString &text)
{
    const QRectF box(PdfMargin, FY, FWidth, 1000);
    const double h = FP.boundingRect(box, Qt::TextWordWrap, text).height();
    Need(h);
    FP.drawText(QRectF(PdfMargin, FY, FWidth, h), Qt::TextWordWrap, text);
    FY += h + LineHeight() * 0.25;
}

void TPdfPage::Heading(const QString &text)
{
    Space(0.4);
    SetFont(12, true);
    Need(LineHeight() * 2);
    FP.drawText(QPointF(PdfMargin, FY + QFontMetricsF(FP.font(), &FW).ascent()), text);
    FY += LineHeight();
    FP.setPen(QPen(Qt::gray, 0.8));
    FP.drawLine(QPointF(PdfMargin, FY - LineHeight() * 0.15), QPointF(PdfMargin + FWidth, FY - LineHeight() * 0.15));
    FP.setPen(Qt::black);
    SetFont(9.5);
}

void TPdfPage::Space(double lines)
{
    FY += LineHeight() * lines;
}
