// Excursion summary, limit lines and the limits dialog. The data view ties them to the shown data
// set (uDataChartExcursions.cpp); the PDF report prints the same figures.
#include "uExcursionView.h"

#include "uChartLook.h"
#include "uLangFormat.h"
#include "uTextTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <cmath>

namespace {

QString Esc(const QString &s)
{
    return s.toHtmlEscaped();
}

// The buffer is read only up to the length FormatDecimalsTo returns, so no terminator is needed.
// The value gets two decimals, then a space and a percent sign.
QString Percent(double v)
{
    char buf[FixedTextCapacity];
    return QString::fromLatin1(buf, FormatDecimalsTo(v, 2, buf)) + QStringLiteral(" %");
}

// Text kept on one line where it is drawn: its blanks do not break.
QString Unbroken(const QString &s)
{
    // Escaping comes first. Replacing blanks first would turn the ampersand of each &nbsp; into
    // &amp;nbsp; and print it literally.
    return Esc(s).replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
}

// A heading of the summary's table. Headings wrap between words, except inside the limits' one:
// "Limits (high / low)" may stand on two lines, "Limits" over "(high / low)", but "(high / low)"
// broken in the middle reads as two headings. At the window's first size (1100 x 700) the table
// needs that line.
QString HeadingHtml(TReportText t, int lang)
{
    // Example: "Limits (high / low)" has " (" at index 6. left(6) gives "Limits" and mid(7) gives
    // "(high / low)". Each part is made unbreakable, and they are joined by a plain blank, the
    // only place the heading can wrap. Text without " (" stays wholly on one line.
    const QString text = ReportText(t, lang);
    if (t != TReportText::Limits)
        return Esc(text);
    const qsizetype bracket = text.indexOf(QStringLiteral(" ("));
    if (bracket < 0)
        return Unbroken(text);
    return Unbroken(text.left(bracket)) + QLatin1Char(' ') + Unbroken(text.mid(bracket + 1));
}

} // namespace

// ---- TExcursionPanel

TExcursionPanel::TExcursionPanel(int langCode, QWidget *parent) : QWidget(parent)
{
    // Setting the Window colour alone paints nothing unless auto-fill is on, so both are needed
    // for the white panel behind the summary.
    setObjectName(QStringLiteral("ExcursionPanel"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 4);
    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setTextFormat(Qt::RichText);
    lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A narrow window clips the summary rather than growing wider than the screen allows.
    // Headings and the last line wrap instead.
    lblSummary->setWordWrap(true);
    // An Ignored horizontal policy and a zero minimum width let the layout squeeze the label below
    // its size hint. The stretch factor of 1 then gives it all the spare width, while the side
    // column keeps its own hint.
    lblSummary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblSummary->setMinimumWidth(0);
    layout->addWidget(lblSummary, 1);

    // The controls stand in a narrow column, ΔH's label above its field: the summary's table
    // keeps the width it needs at the window's first size (1100 x 700).
    auto *side = new QVBoxLayout;
    side->setSpacing(2);
    chkLimitLines = new QCheckBox(this);
    chkLimitLines->setObjectName(QStringLiteral("chkLimitLines"));
    chkLimitLines->setChecked(true);
    lblDeltaH = new QLabel(this);
    edtDeltaH = new QDoubleSpinBox(this);
    edtDeltaH->setObjectName(QStringLiteral("edtDeltaH"));
    edtDeltaH->setDecimals(5);
    // The range is set before the value. Otherwise the spin box's default upper bound could clamp
    // the default energy.
    edtDeltaH->setRange(1.0, 999.0);
    edtDeltaH->setValue(DefaultActivationEnergy);
    lblDeltaH->setBuddy(edtDeltaH);
    btnLimits = new QPushButton(this);
    btnLimits->setObjectName(QStringLiteral("btnLimits"));
    side->addWidget(chkLimitLines);
    side->addWidget(lblDeltaH);
    side->addWidget(edtDeltaH);
    side->addWidget(btnLimits);
    // The stretch keeps the four controls packed at the top of the column when the summary row is
    // taller than they are.
    side->addStretch(1);
    layout->addLayout(side);

    // Signals are connected only after the initial setChecked and setValue. Building the panel
    // therefore emits no toggled or valueChanged.
    connect(chkLimitLines, &QCheckBox::toggled, this, &TExcursionPanel::limitLinesToggled);
    connect(edtDeltaH, &QDoubleSpinBox::valueChanged, this, &TExcursionPanel::activationEnergyChanged);
    connect(btnLimits, &QPushButton::clicked, this, &TExcursionPanel::limitsRequested);
    // Clear sets the captions and an empty summary, so the panel is usable before any figures
    // arrive.
    Clear(langCode);
}

// The accessible names copy the visible texts, so they must be set after the texts. The spin box
// has no text of its own and takes its buddy label's text.
void TExcursionPanel::ApplyTexts(int lang)
{
    chkLimitLines->setText(ReportText(TReportText::LimitLines, lang));
    lblDeltaH->setText(ReportText(TReportText::ActivationEnergy, lang));
    btnLimits->setText(ReportText(TReportText::EnterLimits, lang));
    chkLimitLines->setAccessibleName(chkLimitLines->text());
    edtDeltaH->setAccessibleName(lblDeltaH->text());
    btnLimits->setAccessibleName(btnLimits->text());
}

void TExcursionPanel::Clear(int langCode)
{
    ApplyTexts(langCode);
    lblSummary->setText(QString());
}

void TExcursionPanel::ShowFigures(const TReportFigures &f, int lang)
{
    ApplyTexts(lang);
    const bool humidity = HasHumidity(f.Record.DeviceKind);
    // The whole summary is rebuilt on each call: a table with a heading row, a temperature row and
    // a humidity row only for devices with humidity. A single line of further figures follows the
    // table.
    QString html = QStringLiteral("<table width='100%' cellspacing='0' cellpadding='1'>");
    // Header row: the six excursion figures.
    html += QStringLiteral("<tr><td><b>%1</b></td>").arg(Esc(ReportText(TReportText::Excursions, lang)));
    // The caption cell plus these seven headings give eight columns. This is why a row without
    // limits spans seven.
    for (TReportText t : {TReportText::Limits, TReportText::Above, TReportText::Below, TReportText::TimeOut,
                          TReportText::Longest, TReportText::FirstCrossing, TReportText::InRange})
        html += QStringLiteral("<td>&nbsp;&nbsp;<b>%1</b></td>").arg(HeadingHtml(t, lang));
    html += QStringLiteral("</tr>");
    auto row = [&](TReportText name, const QColor &color, const std::optional<TChannelLimits> &limits,
                   const std::optional<TExcursionStats> &s) {
        html +=
            QStringLiteral("<tr><td><font color='%1'>%2</font></td>").arg(color.name(), Esc(ReportText(name, lang)));
        // If either the limits or the statistics are missing, one cell spanning all seven figure
        // columns says there are no limits.
        if (!limits || !s) {
            html += QStringLiteral("<td colspan='7'>&nbsp;&nbsp;%1</td></tr>")
                        .arg(Esc(ReportText(TReportText::NoLimits, lang)));
            return;
        }
        // The order of these cells must match the heading order above. Limits print high first,
        // for example "8 / 2".
        const QStringList cells = {
            QStringLiteral("%1 / %2").arg(limits->High).arg(limits->Low),
            QString::number(s->AboveCount),
            QString::number(s->BelowCount),
            DurationText(s->TimeOutOfRangeSeconds, lang),
            DurationText(s->LongestSeconds, lang),
            s->HasCrossing ? FormatDateTimeText(s->FirstCrossing) : ReportText(TReportText::None, lang),
            Percent(s->InRangePercent),
        };
        // Any excursion at all, e.g. AboveCount 3 with BelowCount 0, paints every figure of that
        // row dark red, the limits cell included.
        const bool bad = s->AboveCount + s->BelowCount > 0;
        for (const QString &c : cells) {
            // A value stays on one line (a date and its time together); the headings may wrap.
            const QString v = Esc(c).replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
            html += QStringLiteral("<td>&nbsp;&nbsp;%1</td>")
                        .arg(bad ? QStringLiteral("<font color='#b00000'>%1</font>").arg(v) : v);
        }
        html += QStringLiteral("</tr>");
    };
    row(TReportText::Temperature, ColourC, f.Limits.Temperature, f.Temperature);
    if (humidity)
        row(TReportText::Humidity, ColourRH, f.Limits.Humidity, f.Humidity);
    html += QStringLiteral("</table>");

    char buf[FixedTextCapacity];
    // A non-finite MKT prints a dash rather than a number.
    const QString mkt = std::isfinite(f.Mkt)
                            ? QString::fromLatin1(buf, FormatDecimalsTo(f.Mkt, 2, buf)) + QStringLiteral(" ℃")
                            : QStringLiteral("—");
    const QString source = LimitsSourceText(f, lang);
    // Changed or Damaged shows red, Verified green, and every other state grey.
    const QString stateColor = f.Verification == TVerification::Changed || f.Verification == TVerification::Damaged
                                   ? QStringLiteral("#c00000")
                               : f.Verification == TVerification::Verified ? QStringLiteral("#007000")
                                                                           : QStringLiteral("#606060");
    // The samples' spacing, and the logger's setting beside it where the two differ.
    const QString interval = IntervalText(f, lang);
    // Chinese labels take the full-width colon.
    const bool chinese = lang == 2052 || lang == 1028;
    // The two templates differ only in the colon. Passing all nine values to one arg call fills %1
    // to %9 in a single pass, so a percent sign inside a value is never read as a placeholder.
    html += (chinese ? QStringLiteral("<b>%1：</b>%2 &nbsp;&nbsp; %3：%4 &nbsp;&nbsp; %5：%6 &nbsp;&nbsp; "
                                      "<b>%7：</b>&nbsp;<font color='%8'>%9</font>")
                     : QStringLiteral("<b>%1:</b> %2 &nbsp;&nbsp; %3: %4 &nbsp;&nbsp; %5: %6 &nbsp;&nbsp; "
                                      "<b>%7:</b>&nbsp;<font color='%8'>%9</font>"))
                .arg(Esc(ReportText(TReportText::Mkt, lang)), Unbroken(mkt), Esc(ReportText(TReportText::Limits, lang)),
                     Esc(source), Esc(ReportText(TReportText::Interval, lang)),
                     Unbroken(interval.isEmpty() ? QStringLiteral("—") : interval),
                     Esc(ReportText(TReportText::Verification, lang)), stateColor,
                     Unbroken(FiguresVerificationText(f, lang))); // stays beside its label
    // The left-out count is appended only when at least one sample was left out.
    if (f.LeftOutSamples > 0)
        html += QStringLiteral(" &nbsp;&nbsp; %1")
                    .arg(Esc(CountedText(ReportText(TReportText::LeftOut, lang), {f.LeftOutSamples})));
    lblSummary->setText(html);
    // Limits can be entered only where no download record gives them.
    btnLimits->setEnabled(!f.Limits.FromRecord);
}

QString TExcursionPanel::SummaryText() const
{
    // The label's HTML is parsed back into a document and flattened. The result is empty after
    // Clear.
    QTextDocument doc;
    doc.setHtml(lblSummary->text());
    return doc.toPlainText();
}

// ---- TLimitLines

TLimitLines::TLimitLines(QCustomPlot *chart)
{
    // X uses axis-rect ratios, so points at 0 and 1 make the line horizontal whatever key range
    // the bottom axis shows. Y is in left-axis units. Each line starts hidden until Show places
    // it.
    auto make = [chart](const QColor &color) {
        auto *line = new QCPItemStraightLine(chart);
        line->setPen(QPen(color, 1.5, Qt::DashLine));
        // Crisp, as the curves: a limit line keeps its colour on every row it covers.
        line->setAntialiased(false);
        line->setSelectable(false);
        line->setVisible(false);
        line->point1->setAxes(chart->xAxis, chart->yAxis);
        line->point2->setAxes(chart->xAxis, chart->yAxis);
        line->point1->setTypeX(QCPItemPosition::ptAxisRectRatio);
        line->point2->setTypeX(QCPItemPosition::ptAxisRectRatio);
        return line;
    };
    FTempHigh = make(ColourC);
    FTempLow = make(ColourC);
    FRhHigh = make(ColourRH);
    FRhLow = make(ColourRH);
}

// FVisible records the request even when no channel has limits. A line shows only if visible is
// set and its channel has a limit. The humidity lines also need humidity.
void TLimitLines::Show(const TReportLimits &limits, bool humidity, bool visible)
{
    FVisible = visible;
    auto place = [](QCPItemStraightLine *line, std::optional<int> value, bool on) {
        line->setVisible(on && value.has_value());
        // Coordinates change only when a value exists. A line without one keeps its old place but
        // is hidden.
        if (value) {
            line->point1->setCoords(0, *value);
            line->point2->setCoords(1, *value);
        }
    };
    const auto t = limits.Temperature;
    const auto h = limits.Humidity;
    place(FTempHigh, t ? std::optional(t->High) : std::nullopt, visible);
    place(FTempLow, t ? std::optional(t->Low) : std::nullopt, visible);
    place(FRhHigh, h ? std::optional(h->High) : std::nullopt, visible && humidity);
    place(FRhLow, h ? std::optional(h->Low) : std::nullopt, visible && humidity);
}

// Values come in the order temperature high, temperature low, humidity high, humidity low,
// skipping hidden lines. For example, temperature limits 8 / 2 with no humidity give {8, 2}.
QList<double> TLimitLines::DrawnValues() const
{
    QList<double> out;
    for (const QCPItemStraightLine *l : {FTempHigh, FTempLow, FRhHigh, FRhLow}) {
        if (l->visible())
            out << l->point1->coords().y();
    }
    return out;
}

// ---- TLimitsDialog

TLimitsDialog::TLimitsDialog(const TReportLimits &current, bool humidity, int lang, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LimitsDialog"));
    setWindowTitle(ReportText(TReportText::Limits, lang));
    auto *form = new QFormLayout(this);
    auto spin = [this](int lo, int hi, int value) {
        auto *s = new QSpinBox(this);
        s->setRange(lo, hi);
        s->setValue(value);
        return s;
    };
    // An unset channel pre-fills 8 / 2 for temperature or 70 / 20 for humidity. Its check box
    // stays unchecked, so the suggestion is not applied unless the user ticks it.
    const TChannelLimits t = current.Temperature.value_or(TChannelLimits{8, 2});
    const TChannelLimits h = current.Humidity.value_or(TChannelLimits{70, 20});
    chkTemp = new QCheckBox(ReportText(TReportText::Temperature, lang), this);
    chkTemp->setChecked(current.Temperature.has_value());
    edtTHigh = spin(-100, 200, t.High);
    edtTLow = spin(-100, 200, t.Low);
    form->addRow(chkTemp);
    form->addRow(ReportText(TReportText::Max, lang), edtTHigh);
    form->addRow(ReportText(TReportText::Min, lang), edtTLow);
    chkRh = new QCheckBox(ReportText(TReportText::Humidity, lang), this);
    // On a device without humidity the box is unchecked and disabled, so Limits never returns
    // humidity limits for it.
    chkRh->setChecked(current.Humidity.has_value() && humidity);
    chkRh->setEnabled(humidity);
    edtRhHigh = spin(0, 100, h.High);
    edtRhLow = spin(0, 100, h.Low);
    form->addRow(chkRh);
    form->addRow(ReportText(TReportText::Max, lang), edtRhHigh);
    form->addRow(ReportText(TReportText::Min, lang), edtRhLow);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    // Only a high strictly below the low is refused; equal limits pass. The dialog simply stays
    // open, with no message.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // A high limit below the low one would make every sample an excursion: refuse it here.
        if ((chkTemp->isChecked() && edtTHigh->value() < edtTLow->value()) ||
            (chkRh->isChecked() && edtRhHigh->value() < edtRhLow->value()))
            return;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Only checked channels are filled. An unchecked channel stays unset even though its spin boxes
// still hold values.
TReportLimits TLimitsDialog::Limits() const
{
    TReportLimits l;
    if (chkTemp->isChecked())
        l.Temperature = TChannelLimits{edtTHigh->value(), edtTLow->value()};
    if (chkRh->isChecked())
        l.Humidity = TChannelLimits{edtRhHigh->value(), edtRhLow->value()};
    return l;
}
