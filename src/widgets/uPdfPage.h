// One A4 page of a PDF the program writes (the report, the calibration certificate): the page's
// units, the fonts that keep extracted text right in every language, and rows of text cells laid
// out top-down.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QPainter;
class QPdfWriter;

// Page units: 1/96 inch, so an A4 page is about 794 × 1123 and fonts in points keep their size.
constexpr int PdfDpi = 96;
constexpr double PdfMargin = 48;

// Sets the writer up for one A4 portrait page without printer margins, in PdfDpi units.
void SetUpA4Page(QPdfWriter &writer);

// The font families of a page in the given language: Latin first, then CJK.
QStringList PdfFontFamilies(int langCode);

// Lays out rows of text cells top-down on the page, opening a new page when one is full.
class TPdfPage
{
public:
    TPdfPage(QPainter &p, QPdfWriter &w, const QStringList &families);

    void SetFont(double points, bool bold = false);
    double LineHeight() const;
    // Opens a new page when height does not fit on this one.
    void Need(double height);
    // One row of cells at the given column starts (fractions of the width); a cell too wide for
    // its column is elided, except the last one when wrapLast is set, which wraps.
    void Row(const QStringList &cells, const QList<double> &columns, bool wrapLast = false);
    // A paragraph over the whole width.
    void Text(const QString &text);
    // A bold heading with a rule under it; the text after it is at 9.5 points.
    void Heading(const QString &text);
    void Space(double lines);
    double Y() const { return FY; }
    void SetY(double y) { FY = y; }
    double Width() const { return FWidth; }
    double Bottom() const { return FBottom; }
    QPainter &Painter() { return FP; }

private:
    QPainter &FP;
    QPdfWriter &FW;
    QStringList FFamilies;
    double FWidth = 0, FBottom = 0, FY = 0;
};
