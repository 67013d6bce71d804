// The calibration certificate laid out with QPainter on a QPdfWriter page, rendered into memory
// and written as a new file in one step.
#include "uCertificatePdf.h"

#include "uDownloadRecord.h"
#include "uHistoryFile.h"
#include "uPdfPage.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace {

// Draws the whole certificate with one QPainter, through a TPdfPage that tracks the vertical
// position. The sections follow in a fixed order: title, header pairs, the groups table when there
// is one, the offsets table, the status line and the signature block. The painter is ended before
// returning.
void PaintCertificate(QPdfWriter &writer, const TCertificatePage &page, int lang)
{
    QPainter p(&writer);
    p.setRenderHint(QPainter::Antialiasing);
    TPdfPage w(p, writer, PdfFontFamilies(lang));
    // Only the two Chinese codes get the full-width colon after the signature and date labels;
    // every other code gets an ASCII colon.
    const bool chinese = lang == 2052 || lang == 1028;
    const QString colon = chinese ? QStringLiteral("：") : QStringLiteral(":");

    w.SetFont(16, true);
    w.Row({page.Title}, {0.0});
    w.Space(0.3);
    w.SetFont(9.5);
    const QList<double> two{0.0, 0.25};
    for (const auto &[label, value] : page.Header)
        w.Row({label, value}, two, true);

    // Offsets typed by hand, or cleared, with no group computed: nothing to show of the groups.
    if (!page.GroupRows.isEmpty()) {
        w.Heading(page.GroupsHeading);
        // The same column list lays out the bold header row and every group row, so their cells
        // line up.
        const QList<double> groupColumns{0.0, 0.09, 0.33, 0.53, 0.65, 0.79, 0.89};
        w.SetFont(9, true);
        w.Row(page.GroupColumns, groupColumns);
        w.SetFont(9);
        for (int i = 0; i < page.GroupRows.size(); ++i) {
            // A thin rule between groups.
            if (i > 0 && i % 3 == 0) {
                p.setPen(QPen(Qt::lightGray, 0.5));
                p.drawLine(QPointF(PdfMargin, w.Y() + 1), QPointF(PdfMargin + w.Width(), w.Y() + 1));
                // Back to black so the grey half-width pen does not carry into the row text.
                p.setPen(Qt::black);
            }
            w.Row(page.GroupRows.at(i), groupColumns);
        }
        w.SetFont(8.5);
        w.Space(0.2);
        w.Text(page.LimitsLine);
    }

    w.Heading(page.OffsetsHeading);
    const QList<double> offsetColumns{0.0, 0.24, 0.43, 0.62, 0.81};
    w.SetFont(9.5, true);
    w.Row(page.OffsetColumns, offsetColumns);
    w.SetFont(9.5);
    for (const QStringList &row : page.OffsetRows)
        w.Row(row, offsetColumns);
    w.Space(0.4);
    // A certificate that is not confirmed says so where nobody can miss it.
    if (!page.Confirmed)
        p.setPen(QColor(200, 0, 0));
    w.SetFont(10.5, true);
    w.Text(page.Status);
    // Reset after the status line so nothing below it is drawn red; on a confirmed page this
    // changes nothing.
    p.setPen(Qt::black);
    w.SetFont(9.5);

    // Signature lines at the foot of the page.
    const double lines = page.SignatureLabels.size();
    // Each signature row takes 2.6 line heights: with two labels and a line height of 12 the block
    // needs 62.4, plus one line for Need.
    const double gap = w.LineHeight() * 2.6;
    w.Need(gap * lines + w.LineHeight());
    w.SetY(std::max(w.Y() + w.LineHeight(), w.Bottom() - gap * lines));
    for (const QString &label : page.SignatureLabels) {
        const double y = w.Y() + w.LineHeight() * 1.5;
        p.drawText(QPointF(PdfMargin, y), label + colon);
        // The signature line runs from 34% to 68% of the width and the date line from 80% to the
        // right edge, each 2 units below the label's baseline.
        p.drawLine(QPointF(PdfMargin + w.Width() * 0.34, y + 2), QPointF(PdfMargin + w.Width() * 0.68, y + 2));
        p.drawText(QPointF(PdfMargin + w.Width() * 0.72, y), page.DateLabel + colon);
        p.drawLine(QPointF(PdfMargin + w.Width() * 0.80, y + 2), QPointF(PdfMargin + w.Width(), y + 2));
        w.SetY(w.Y() + gap);
    }
    // Painting is ended here, while the writer in CertificatePdfBytes still exists.
    p.end();
}

} // namespace

QByteArray CertificatePdfBytes(const TCertificatePage &page, int langCode)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        SetUpA4Page(writer);
        writer.setTitle(page.PdfTitle);
        writer.setCreator(QStringLiteral("KV615 Analyzer ") + ProgramVersionText());
        PaintCertificate(writer, page, langCode);
    }
    return bytes;
}

bool WriteCertificatePdf(const QString &path, const TCertificatePage &page, int langCode, QString *error,
                         QString *sha256)
{
    const QByteArray bytes = CertificatePdfBytes(page, langCode);
    // On failure WriteNewFile fills error and sha256 is left untouched.
    if (!WriteNewFile(path, bytes, error))
        return false;
    // The hash is taken over exactly the bytes handed to WriteNewFile; a null pointer skips it.
    if (sha256)
        *sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    return true;
}
