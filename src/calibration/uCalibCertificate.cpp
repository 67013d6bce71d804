// The calibration certificate's content: the read-back check, the page's texts, the audit
// details and the file name.
#include "uCalibCertificate.h"

#include "uCalibTexts.h"
#include "uComPortBasic.h"
#include "uFileNamePart.h"

#include <QJsonValue>

namespace {

// The placeholder printed for any empty or unknown value on the page and in the message.
QString Dash()
{
    return QStringLiteral("—");
}

QString Verdict(bool pass)
{
    // The window's verdicts, the same in every language.
    return pass ? QStringLiteral("pass") : QStringLiteral("No_Pass");
}

// Offsets read from the logger are already what it holds (TComPortCmd::OffsetOfByte): they are
// printed, recorded and compared as they are.
QString OffsetText(const std::optional<TChannelOffsets> &offsets, int c)
{
    // A dash when the offsets were not read; otherwise channel c with one decimal.
    return offsets ? FormatOneDecimal((*offsets)[c]) : Dash();
}

QJsonValue OffsetsJson(const std::optional<TChannelOffsets> &offsets)
{
    // A JSON null stands for offsets that were not read, so the audit entry keeps them apart from
    // offsets of zero.
    if (!offsets)
        return QJsonValue();
    const TChannelOffsets &v = *offsets;
    return QJsonObject{{QStringLiteral("t"), v[0]}, {QStringLiteral("rh"), v[1]}, {QStringLiteral("p"), v[2]}};
}

// What the write asked the logger to hold on a channel; nothing for a blank one.
std::optional<double> ToHold(const TCertificateInput &in, int c)
{
    // For a typed value, TComPortCmd::OffsetToHold turns it into what the logger should hold. That
    // is what the check, the page's Sent column and the audit's sent object use, rather than the
    // typed value.
    return in.Sent[c] ? TComPortCmd::OffsetToHold(*in.Sent[c]) : std::nullopt;
}

QString WriteName(const TCertificateInput &in)
{
    // Fixed English names for the audit details, unlike the page's translated texts; Cleared
    // breaks out to the shared return below.
    switch (in.Write) {
    case TCertificateWrite::Group:
        return QStringLiteral("group %1").arg(in.WrittenGroup);
    case TCertificateWrite::Custom:
        return QStringLiteral("custom");
    case TCertificateWrite::Cleared:
        break;
    }
    return QStringLiteral("cleared");
}

} // namespace

TReadBackCheck CheckReadBack(const TCertificateInput &in)
{
    TReadBackCheck check;
    // Per channel, the expected value is the converted sent value, or for a blank field the
    // as-found offset. With neither, it stays empty and that channel can never match. Example:
    // pressure left blank, as found 0.2, as left 0.2: pressure matches.
    for (int c = 0; c < 3; ++c) {
        if (in.Sent[c])
            check.Expected[c] = ToHold(in, c);
        else if (in.AsFound)
            check.Expected[c] = (*in.AsFound)[c]; // a blank field: the logger keeps its offset
    }
    // Without a read-back, every Matches stays false and Confirmed is false.
    check.ReadBack = in.AsLeft.has_value();
    bool all = check.ReadBack;
    for (int c = 0; c < 3; ++c) {
        // Both sides are tenths as TComPortCmd::OffsetOfByte gives them: equal exactly or not.
        check.Matches[c] = check.ReadBack && check.Expected[c] && *check.Expected[c] == (*in.AsLeft)[c];
        all = all && check.Matches[c];
    }
    // All three channels count whatever the logger measures, so Confirmed needs every one of them
    // to match.
    check.Confirmed = all;
    return check;
}

TCertificatePage CertificatePage(const TCertificateInput &in, int lang)
{
    auto T = [lang](TCalibText id) { return CalibText(id, lang); };
    TCertificatePage page;
    page.Title = T(TCalibText::CertTitle);
    // The PDF title joins the page title and the serial, with a dash for an empty serial.
    page.PdfTitle = page.Title + QStringLiteral(" - ") + (in.Serial.isEmpty() ? Dash() : in.Serial);

    // A time that does not parse as ISO is printed as it stands rather than dropped.
    const QDateTime at = QDateTime::fromString(in.AtUtc, Qt::ISODate);
    const QString when =
        at.isValid() ? at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC") : in.AtUtc;
    QString written;
    switch (in.Write) {
    case TCertificateWrite::Group:
        written = T(TCalibText::CertFromGroup).arg(in.WrittenGroup);
        break;
    case TCertificateWrite::Custom:
        written = T(TCalibText::CertFromCustom);
        break;
    case TCertificateWrite::Cleared:
        written = T(TCalibText::CertCleared);
        break;
    }
    // Eight label-value pairs; the audit head comes last, with its label taken from the input
    // rather than the page's texts.
    page.Header = {
        {T(TCalibText::CertLogger), in.LoggerName.trimmed().isEmpty() ? Dash() : in.LoggerName.trimmed()},
        {T(TCalibText::CertSerial), in.Serial.isEmpty() ? Dash() : in.Serial},
        {T(TCalibText::CertKind), in.KindName.isEmpty() ? Dash() : in.KindName},
        {T(TCalibText::CertTime), when},
        {T(TCalibText::CertOperator), in.Operator.isEmpty() ? Dash() : in.Operator},
        {T(TCalibText::CertProgram), in.ProgramVersion.isEmpty() ? Dash() : in.ProgramVersion},
        {T(TCalibText::CertWritten), written},
        {in.AuditHeadLabel, in.AuditHeadText},
    };

    const QString channels[3] = {T(TCalibText::CertTemperature), T(TCalibText::CertHumidity),
                                 T(TCalibText::CertPressure)};
    page.GroupsHeading = T(TCalibText::CertGroups);
    page.GroupColumns = {T(TCalibText::CertGroupCol),  T(TCalibText::CertRefTime), T(TCalibText::CertChannel),
                         T(TCalibText::CertReference), T(TCalibText::CertSample),  T(TCalibText::CertOffset),
                         T(TCalibText::CertVerdict)};
    for (const TCertificateGroup &g : in.Groups) {
        // A group that was neither written nor computed holds nothing the write rests on: its
        // reference values are whatever the window last showed (zeros, a time of 1899-12-30).
        const bool written = in.Write == TCertificateWrite::Group && g.Number == in.WrittenGroup;
        // Such a group gives no rows at all. When offsets were typed or cleared, only computed
        // groups appear.
        if (!written && !g.Result)
            continue;
        const double reference[3] = {g.StdT, g.StdRH, g.StdHPa};
        for (int c = 0; c < 3; ++c) {
            QStringList row;
            // Each group gives one row per channel. The first two rows carry the group's name and
            // time, then whether it was written; the third leaves both cells empty. Every row ends
            // with seven cells, one per entry of GroupColumns.
            if (c == 0)
                row << T(TCalibText::Group).arg(g.Number) << (g.StdTime > 0 ? FormatDateTimeText(g.StdTime) : Dash());
            else if (c == 1)
                row << QString() << T(written ? TCalibText::CertGroupWritten : TCalibText::CertGroupNotWritten);
            else
                row << QString() << QString();
            row << channels[c] << FormatOneDecimal(reference[c]);
            if (g.Result) {
                const TCalibGroupResult &r = *g.Result;
                const double sample[3] = {r.Sample.TempC, r.Sample.Humidity, r.Sample.Pressure};
                const double offset[3] = {r.OffsetT, r.OffsetRH, r.OffsetHPa};
                const bool pass[3] = {r.PassT, r.PassRH, r.PassHPa};
                row << FormatOneDecimal(sample[c]) << FormatOneDecimal(offset[c]) << Verdict(pass[c]);
            } else {
                // A written group that was not computed says so on its first row only; its other
                // cells stay blank.
                row << (c == 0 ? T(TCalibText::CertNotComputed) : QString()) << QString() << QString();
            }
            page.GroupRows << row;
        }
    }
    const TCalibLimits &l = in.Limits;
    auto range = [&](double lo, double hi) {
        return T(TCalibText::CertRange).arg(FormatOneDecimal(lo), FormatOneDecimal(hi));
    };
    // One line with three ranges in the order temperature, humidity, pressure, each with one
    // decimal.
    page.LimitsLine =
        T(TCalibText::CertLimits).arg(range(l.MinT, l.MaxT), range(l.MinRH, l.MaxRH), range(l.MinHPa, l.MaxHPa));

    // The same check that NotConfirmedMessage and CertificateAuditDetails compute afresh from the
    // same input, so the page, the message and the audit agree.
    const TReadBackCheck check = CheckReadBack(in);
    page.OffsetsHeading = T(TCalibText::CertOffsets);
    page.OffsetColumns = {T(TCalibText::CertChannel), T(TCalibText::CertAsFound), T(TCalibText::CertSent),
                          T(TCalibText::CertAsLeft), T(TCalibText::CertReadBack)};
    for (int c = 0; c < 3; ++c) {
        const std::optional<double> hold = ToHold(in, c);
        // A blank field shows the kept text rather than a number.
        const QString sent = hold ? FormatOneDecimal(*hold) : T(TCalibText::CertKept);
        // A dash for every channel when nothing was read back; otherwise each channel's own match
        // or difference.
        const QString readBack =
            !check.ReadBack ? Dash() : T(check.Matches[c] ? TCalibText::CertMatches : TCalibText::CertDiffers);
        page.OffsetRows << QStringList{channels[c], OffsetText(in.AsFound, c), sent, OffsetText(in.AsLeft, c),
                                       readBack};
    }
    page.Confirmed = check.Confirmed;
    // Three outcomes: confirmed; read back but some channel differs; not read back at all.
    page.Status = T(check.Confirmed  ? TCalibText::CertConfirmed
                    : check.ReadBack ? TCalibText::CertNotConfirmed
                                     : TCalibText::CertNotReadBack);
    page.SignatureLabels = {T(TCalibText::CertCalibratedBy), T(TCalibText::CertCheckedBy)};
    page.DateLabel = T(TCalibText::CertDate);
    return page;
}

QString NotConfirmedMessage(const TCertificateInput &in, int lang)
{
    // Only the channels that did not match get a line. With no read-back, that is all three, each
    // with a dash for its as-left value.
    const TReadBackCheck check = CheckReadBack(in);
    const TCalibText channels[3] = {TCalibText::CertTemperature, TCalibText::CertHumidity, TCalibText::CertPressure};
    QStringList lines;
    for (int c = 0; c < 3; ++c) {
        if (check.Matches[c])
            continue;
        lines << CalibText(TCalibText::CertChannelLine, lang)
                     .arg(CalibText(channels[c], lang),
                          check.Expected[c] ? FormatOneDecimal(*check.Expected[c]) : Dash(), OffsetText(in.AsLeft, c));
    }
    return CalibText(TCalibText::CertMessageNotConfirmed, lang).arg(lines.join(QLatin1Char('\n')));
}

QJsonObject CertificateAuditDetails(const TCertificateInput &in, const QString &fileName, const QString &sha256)
{
    QJsonObject sent;
    const char *keys[3] = {"t", "rh", "p"};
    for (int c = 0; c < 3; ++c) {
        const std::optional<double> hold = ToHold(in, c);
        // Keys as in OffsetsJson; a blank channel gives null instead of a number.
        sent.insert(QLatin1String(keys[c]), hold ? QJsonValue(*hold) : QJsonValue());
    }
    return QJsonObject{
        {QStringLiteral("serial"), in.Serial},
        {QStringLiteral("file"), fileName},
        {QStringLiteral("sha256"), sha256},
        {QStringLiteral("written"), WriteName(in)},
        {QStringLiteral("sent"), sent},
        {QStringLiteral("asFound"), OffsetsJson(in.AsFound)},
        {QStringLiteral("asLeft"), OffsetsJson(in.AsLeft)},
        {QStringLiteral("confirmed"), CheckReadBack(in).Confirmed},
    };
}

QString CertificateFileName(const QString &serial, const QDateTime &utc)
{
    // The serial is trimmed before FileNamePart, and the time is converted to UTC whatever its
    // zone, so the Z suffix holds.
    return FileNamePart(serial.trimmed()) + QLatin1Char('_') + utc.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           QStringLiteral("Z.pdf");
}
