// PDF report: laid out with QPainter on a QPdfWriter page, rendered into memory and written as a
// new file in one step.
#include "uReportPdf.h"

#include "uExportWriters.h"
#include "uFileNamePart.h"
#include "uHistoryFile.h"
#include "uPdfPage.h"
#include "uReportChart.h"
#include "uTextTable.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <qcustomplot.h>

#include <cmath>

namespace {

// Every cell without a value shows this text: missing times, serial, download time, limits,
// statistics and the hash.
QString Dash()
{
    return QStringLiteral("—");
}

// PaintReport passes valid as r.Count > 0, so a record without samples shows the dash instead of
// its start and end times.
QString TimeText(double t, bool valid)
{
    return valid ? FormatDateTimeText(t) : Dash();
}

// A range report gives the count of its downloads rather than one time. A single download's ISO
// UTC stamp is shown at its recorded UTC offset, with the offset written out after it.
QString DownloadedText(const TReportFigures &f, int langCode)
{
    if (f.Range)
        return ReportText(TReportText::RangeDownloadCount, langCode).arg(f.Range->Downloads.size());
    if (!f.Download)
        return Dash();
    const QDateTime utc = QDateTime::fromString(f.Download->DownloadedUtc, Qt::ISODate);
    // A stamp that does not parse is printed exactly as stored, so the page still shows what the
    // record holds.
    if (!utc.isValid())
        return f.Download->DownloadedUtc;
    const int offset = f.Download->UtcOffsetMinutes;
    const QDateTime local = utc.toOffsetFromUtc(offset * 60);
    // Example: an offset of -330 minutes shifts the time by -19800 seconds and prints
    // "(UTC-05:30)". The sign comes from offset, and 330 / 60 = 5 and 330 % 60 = 30, each padded
    // to two digits.
    return QStringLiteral("%1 (UTC%2%3:%4)")
        .arg(local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
        .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
}

QString OneDecimal(double v)
{
    return FormatOneDecimal(v);
}

// Prints the excursion table: a bold header, the limits row, then one row per entry of lines. A
// humidity column is added only for loggers that have humidity. cols places the three columns at
// fractions 0, 0.38 and 0.69 of the width.
void ExcursionRows(TPdfPage &w, const TReportFigures &f, int lang)
{
    const QList<double> cols{0.0, 0.38, 0.69};
    const bool humidity = HasHumidity(f.Record.DeviceKind);
    QStringList head{QString(), ReportText(TReportText::Temperature, lang)};
    if (humidity)
        head << ReportText(TReportText::Humidity, lang);
    w.SetFont(9.5, true);
    w.Row(head, cols);
    w.SetFont(9.5);
    // Limits print as "high / low". A channel with no limits shows the NoLimits text, not the
    // dash.
    auto limits = [&](const std::optional<TChannelLimits> &l) {
        return l ? QStringLiteral("%1 / %2").arg(l->High).arg(l->Low) : ReportText(TReportText::NoLimits, lang);
    };
    // A channel with no excursion statistics shows the dash in every row. Otherwise the row's
    // Value formatter reads its statistics.
    auto cell = [&](const std::optional<TExcursionStats> &s, auto what) { return s ? what(*s) : Dash(); };
    struct Line
    {
        TReportText Label;
        std::function<QString(const TExcursionStats &)> Value;
    };
    // The rows in printed order. Each Value turns one channel's statistics into a cell, so the
    // temperature and humidity columns share one formatter per row.
    const QList<Line> lines = {
        {TReportText::Above, [](const TExcursionStats &s) { return QString::number(s.AboveCount); }},
        {TReportText::Below, [](const TExcursionStats &s) { return QString::number(s.BelowCount); }},
        {TReportText::TimeOut,
         [&](const TExcursionStats &s) { return DurationSecondsText(s.TimeOutOfRangeSeconds, lang); }},
        {TReportText::Longest, [&](const TExcursionStats &s) { return DurationSecondsText(s.LongestSeconds, lang); }},
        {TReportText::FirstCrossing,
         [&](const TExcursionStats &s) {
             // A channel that never crossed a limit shows the None text instead of a time.
             return s.HasCrossing ? FormatDateTimeText(s.FirstCrossing) : ReportText(TReportText::None, lang);
         }},
        {TReportText::InRange,
         [](const TExcursionStats &s) {
             // FormatDecimalsTo writes two decimals into buf and returns the length, which
             // fromLatin1 uses as the string's size.
             char buf[FixedTextCapacity];
             return QString::fromLatin1(buf, FormatDecimalsTo(s.InRangePercent, 2, buf)) + QStringLiteral(" %");
         }},
    };
    QStringList lim{ReportText(TReportText::Limits, lang), limits(f.Limits.Temperature)};
    if (humidity)
        lim << limits(f.Limits.Humidity);
    w.Row(lim, cols);
    for (const Line &l : lines) {
        QStringList row{ReportText(l.Label, lang), cell(f.Temperature, l.Value)};
        if (humidity)
            row << cell(f.Humidity, l.Value);
        w.Row(row, cols);
    }
    w.SetFont(8);
    const QString source = LimitsSourceText(f, lang);
    const QString interval = IntervalText(f, lang);
    // For the two codes treated as Chinese (2052, 1028), the footnote uses full-width punctuation
    // without spaces; all other languages get ": " and ". ".
    const bool chinese = lang == 2052 || lang == 1028;
    w.Text((chinese ? QStringLiteral("%1：%2。%3%4 = %5。") : QStringLiteral("%1: %2. %3 %4 = %5."))
               .arg(ReportText(TReportText::Limits, lang), source, ReportText(TReportText::DurationNote, lang),
                    ReportText(TReportText::Interval, lang), interval.isEmpty() ? Dash() : interval));
    // Puts back the body size, so the next heading and rows are not drawn in the footnote's
    // 8-point print.
    w.SetFont(9.5);
}

// Only a recording with gaps has the list: a report without one looks as it always did.
void GapList(TPdfPage &w, const TReportFigures &f, int lang)
{
    if (f.Gaps.isEmpty())
        return;
    w.Heading(ReportText(TReportText::Gaps, lang));
    w.SetFont(8);
    // CountedText fills in the number of gaps in the note.
    w.Text(CountedText(ReportText(TReportText::GapsNote, lang), {qint64(f.Gaps.size())}));
    const QList<double> cols{0.0, 0.38, 0.69};
    w.SetFont(9.5, true);
    w.Row({ReportText(TReportText::GapBefore, lang), ReportText(TReportText::GapAfter, lang),
           ReportText(TReportText::GapLength, lang)},
          cols);
    w.SetFont(9.5);
    // A row that GapRows gives as a single cell starts at the left edge instead of being split
    // over the three columns.
    for (const QStringList &row : GapRows(f, lang))
        w.Row(row, row.size() == 1 ? QList<double>{0.0} : cols);
}

// Draws the whole report from top to bottom through TPdfPage, which keeps the current y. The order
// of calls here is the order on the page.
void PaintReport(QPdfWriter &writer, const TReportFigures &f, const TLanguage &language)
{
    const int lang = language.Code;
    QCPPainter p(&writer);
    // Each setMode call turns one more flag on, so both stay set. QCustomPlot then draws the chart
    // as vectors without cached pixmaps.
    p.setMode(QCPPainter::pmVectorized);
    p.setMode(QCPPainter::pmNoCaching);
    p.setRenderHint(QPainter::Antialiasing);
    TPdfPage w(p, writer, PdfFontFamilies(lang));
    const TAnalyRec &r = f.Record;
    const bool any = r.Count > 0;

    w.SetFont(16, true);
    w.Row({ReportTitle(r.DeviceKind, lang)}, {0.0});
    w.SetFont(10);
    w.Row({f.FileName}, {0.0});
    w.Space(0.3);

    w.SetFont(9.5);
    const QList<double> two{0.0, 0.25};
    // The serial comes from the range when the report covers one, else from the single download,
    // else the dash.
    const QString serial = f.Range ? f.Range->Serial : f.Download ? f.Download->IDSerial : Dash();
    // The samples' spacing, and the logger's setting beside it where the two differ.
    const QString interval = IntervalText(f, lang).isEmpty() ? Dash() : IntervalText(f, lang);
    const QList<std::pair<TReportText, QString>> header = {
        {TReportText::Logger, r.LoggerName},
        {TReportText::Serial, serial},
        {TReportText::Kind, KindText(r.DeviceKind, lang)},
        {TReportText::Interval, interval},
        {TReportText::FirstSample, TimeText(r.StartTime, any)},
        {TReportText::LastSample, TimeText(r.EndTime, any)},
        {TReportText::Downloaded, DownloadedText(f, lang)},
        {TReportText::ProgramVersion, ProgramVersionText()},
    };
    for (const auto &[label, value] : header)
        w.Row({ReportText(label, lang), value}, two);
    w.Row({ReportText(TReportText::Sha256, lang), f.Sha256.isEmpty() ? Dash() : f.Sha256}, two, true);
    // The verification state stands out when the file no longer matches its record.
    if (f.Verification == TVerification::Changed || f.Verification == TVerification::Damaged)
        p.setPen(QColor(200, 0, 0));
    // Bold whenever a verification was made, whatever its result. Only the red pen marks a
    // mismatch.
    w.SetFont(9.5, f.Verification != TVerification::NotVerified);
    w.Row({ReportText(TReportText::Verification, lang), FiguresVerificationText(f, lang)}, two);
    // Without this reset the red pen would carry into every row and the chart drawn after it.
    p.setPen(Qt::black);
    w.SetFont(9.5);
    for (const QString &line : RangeLines(f, lang)) {
        // A download's limits and hash, under its line, in smaller print.
        w.SetFont(line.startsWith(QLatin1Char(' ')) ? 8 : 9.5);
        w.Row({line}, {0.0}, true);
    }
    w.SetFont(9.5);
    // The trail's head at this moment: what the trail must still show when this page is checked.
    w.Row({ReportText(TReportText::AuditHead, lang), AuditHeadText(f.AuditHead, lang)}, two, true);

    w.Heading(ReportText(TReportText::Statistics, lang));
    // The channel name, then maximum, minimum and average at 0.38, 0.56 and 0.74 of the width.
    const QList<double> four{0.0, 0.38, 0.56, 0.74};
    w.SetFont(9.5, true);
    w.Row({ReportText(TReportText::Channel, lang), ReportText(TReportText::Max, lang),
           ReportText(TReportText::Min, lang), ReportText(TReportText::Average, lang)},
          four);
    w.SetFont(9.5);
    struct Channel
    {
        TReportText Name;
        double Max, Min, Avg;
        bool Shown;
    };
    const bool humidity = HasHumidity(r.DeviceKind);
    // Shown picks the rows. Both temperature scales are always shown, humidity and dew point only
    // for humidity loggers, and pressure only for KindTempHumidityPressure.
    const Channel channels[] = {
        {TReportText::Temperature, r.MaxC, r.MinC, r.AvgC, true},
        {TReportText::Humidity, r.MaxRH, r.MinRH, r.AvgRH, humidity},
        {TReportText::Pressure, r.MaxHPa, r.MinHPa, r.AvgHPa, r.DeviceKind == KindTempHumidityPressure},
        {TReportText::DewPoint, r.MaxDP, r.MinDP, r.AvgDP, humidity},
        {TReportText::TemperatureF, r.MaxF, r.MinF, r.AvgF, true},
    };
    for (const Channel &c : channels) {
        if (c.Shown)
            w.Row({ReportText(c.Name, lang), OneDecimal(c.Max), OneDecimal(c.Min), OneDecimal(c.Avg)}, four);
    }
    // The note on samples left out of the statistics appears only when there are any.
    if (f.LeftOutSamples > 0) {
        w.SetFont(8);
        const bool chinese = lang == 2052 || lang == 1028;
        w.Text(CountedText(ReportText(TReportText::LeftOut, lang), {f.LeftOutSamples}) +
               (chinese ? QStringLiteral("。") : QStringLiteral(".")));
        w.SetFont(9.5);
    }

    w.Heading(ReportText(TReportText::Excursions, lang));
    ExcursionRows(w, f, lang);

    w.Heading(ReportText(TReportText::Mkt, lang));
    char buf[FixedTextCapacity];
    // A non-finite MKT shows the dash. buf is shared with dh below; fromLatin1 copies it into a
    // QString before dh overwrites it.
    const QString mkt = std::isfinite(f.Mkt)
                            ? QString::fromLatin1(buf, FormatDecimalsTo(f.Mkt, 2, buf)) + QStringLiteral(" ℃")
                            : Dash();
    const QString dh = QString::fromLatin1(buf, FormatDecimalsTo(f.ActivationEnergy, 5, buf));
    w.Row({QStringLiteral("MKT = %1").arg(mkt),
           QStringLiteral("%1 = %2, R = 8.3144598 J/(mol·K)").arg(ReportText(TReportText::ActivationEnergy, lang), dh)},
          {0.0, 0.38});

    GapList(w, f, lang);

    // The chart keeps its proportions and takes what the page has left above the signature lines
    // (at least a third of a page; otherwise it opens a new page, and its heading goes with it).
    const double signature = w.LineHeight() * (f.Signature ? 7 : 3);
    // The chart's height at the full page width with its 1000:640 proportions. Example: a width of
    // 500 gives 320.
    const double full = w.Width() * ReportChartHeight / ReportChartWidth;
    const double heading = w.LineHeight() * 3;
    // Example: with a width of 500, a chart that would get less than 150 after its heading and the
    // signature room goes to a new page.
    if (std::min(full, w.Bottom() - w.Y() - heading - signature) < w.Width() * 0.3)
        w.Need(1e9);
    w.Heading(ReportText(TReportText::Chart, lang));
    // This is worked out again after the heading has moved Y down, so the chart fills the room
    // left above the signature lines.
    const double height = std::min(full, w.Bottom() - w.Y() - signature);
    // PaintReportChart fits the chart into this rectangle with its proportions kept and centres it
    // across the width. A lower height therefore gives a narrower chart, not a squashed one.
    PaintReportChart(&p, QRectF(PdfMargin, w.Y(), w.Width(), height), f, language);
    // Y moves by the rectangle's height, so the signature block starts below the room given to the
    // chart.
    w.SetY(w.Y() + height);

    w.Space(1.0);
    // Used in the signature block and on the reviewer line.
    const QString colon = lang == 2052 || lang == 1028 ? QStringLiteral("：") : QStringLiteral(":");
    if (f.Signature) {
        // The signature as the audit trail records it; the line stays for a signature in ink.
        const TReportSignature &s = *f.Signature;
        const QDateTime at = QDateTime::fromString(s.AtUtc, Qt::ISODate);
        // A signing time that does not parse is printed as stored.
        const QString when = at.isValid()
                                 ? at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC")
                                 : s.AtUtc;
        const QList<double> cols{0.0, 0.25};
        w.SetFont(9.5, true);
        // After a plain colon a space follows inside the parentheses. The full-width colon stands
        // alone.
        w.Row({ReportText(TReportText::SignedBy, lang) + colon,
               QStringLiteral("%1 (%2%3%4)")
                   .arg(s.Name, ReportText(TReportText::SignedAccount, lang),
                        colon == QLatin1String(":") ? QStringLiteral(": ") : colon, s.Account)},
              cols);
        w.SetFont(9.5);
        w.Row({ReportText(TReportText::Meaning, lang) + colon, SignMeaningText(s.Meaning, lang)}, cols);
        w.Row({ReportText(TReportText::SignedAt, lang) + colon, when}, cols);
        w.SetFont(8);
        w.Text(ReportText(TReportText::SignatureNote, lang));
        w.SetFont(9.5);
    }
    // Keeps the reviewer line whole on the page.
    w.Need(w.LineHeight() * 1.5);
    // The labels and lines share one baseline, one line below the current Y. Each line runs 2
    // below it.
    const double y = w.Y() + w.LineHeight();
    p.drawText(QPointF(PdfMargin, y), ReportText(TReportText::Reviewer, lang) + colon);
    // The reviewer's line runs from 0.30 to 0.66 of the width, and the date line from 0.78 to the
    // right margin.
    p.drawLine(QPointF(PdfMargin + w.Width() * 0.30, y + 2), QPointF(PdfMargin + w.Width() * 0.66, y + 2));
    p.drawText(QPointF(PdfMargin + w.Width() * 0.70, y), ReportText(TReportText::Date, lang) + colon);
    p.drawLine(QPointF(PdfMargin + w.Width() * 0.78, y + 2), QPointF(PdfMargin + w.Width(), y + 2));
    // A review recorded in the trail is that line filled in: its name and day stand on it (room
    // is left for the ink). An approval leaves the reviewer's line to the reviewer.
    if (f.Signature && f.Signature->Meaning == TSignMeaning::Reviewed) {
        const QDateTime at = QDateTime::fromString(f.Signature->AtUtc, Qt::ISODate);
        // The whole name is in the signature block above; here it keeps to its line.
        const QString name =
            QFontMetricsF(p.font(), p.device()).elidedText(f.Signature->Name, Qt::ElideRight, w.Width() * 0.34);
        p.drawText(QPointF(PdfMargin + w.Width() * 0.31, y), name);
        // Only the day goes on the date line. A time that does not parse leaves the line blank for
        // ink.
        if (at.isValid())
            p.drawText(QPointF(PdfMargin + w.Width() * 0.79, y), at.toUTC().toString(QStringLiteral("yyyy-MM-dd")));
    }
    // Painting must end here, before the writer is destroyed in ReportPdfBytes.
    p.end();
}

} // namespace

QByteArray ReportPdfBytes(const TReportFigures &figures, const TLanguage &language)
{
    const int langCode = language.Code;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        SetUpA4Page(writer);
        writer.setTitle(ReportTitle(figures.Record.DeviceKind, langCode) + QStringLiteral(" - ") + figures.FileName);
        writer.setCreator(QStringLiteral("KV615 Analyzer ") + ProgramVersionText());
        PaintReport(writer, figures, language);
    }
    return bytes;
}

bool WriteReportPdf(const QString &path, const TReportFigures &figures, const TLanguage &language, QString *error,
                    QString *sha256)
{
    // An existing path is refused before the PDF is built. WriteNewFile's rename also never
    // replaces a file.
    if (QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("File already exists: %1").arg(path);
        return false;
    }
    const QByteArray bytes = ReportPdfBytes(figures, language);
    if (!WriteNewFile(path, bytes, error))
        return false;
    // The hash is of the very bytes handed to WriteNewFile, and is made only after the write
    // succeeded.
    if (sha256)
        *sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    return true;
}

QString ReportFileNameFor(const QString &dataSetName)
{
    QString base = dataSetName;
    // Only a final ".log" is dropped, in any case: "Run.LOG" gives FileNamePart("Run") + ".pdf",
    // while "run.log.bak" keeps its whole name.
    if (base.endsWith(QStringLiteral(".log"), Qt::CaseInsensitive))
        base.chop(4);
    return FileNamePart(base) + QStringLiteral(".pdf");
}
