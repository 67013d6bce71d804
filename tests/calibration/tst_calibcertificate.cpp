// The calibration certificate's content: the read-back check that confirms a write or not, the
// values the page prints, the audit entry's details and the file name.
#include "uCalibCertificate.h"
#include "uCalibTexts.h"
#include "uKV615Types.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

// This registers the enum with the metatype system so that a QTest data column can hold it.
Q_DECLARE_METATYPE(TCertificateWrite)

namespace {

// "" for a blank field.
std::array<std::optional<double>, 3> Sent(const QStringList &fields)
{
    std::array<std::optional<double>, 3> sent;
    for (int c = 0; c < 3; ++c) {
        if (!fields.at(c).isEmpty())
            sent[c] = fields.at(c).toDouble();
    }
    return sent;
}

// Empty: not read.
std::optional<TChannelOffsets> Offsets(const QList<double> &v)
{
    // A list that is not empty must hold three values, in the same channel order as Sent.
    if (v.isEmpty())
        return std::nullopt;
    return TChannelOffsets{v.at(0), v.at(1), v.at(2)};
}

// This is the fixed input every test starts from. Only the write mode, the sent fields and the
// as-found and as-left offsets vary. WrittenGroup is 2 for a Group write and 0 otherwise.
TCertificateInput Input(TCertificateWrite write, const QStringList &sent, const QList<double> &found,
                        const QList<double> &left)
{
    TCertificateInput in;
    // The trailing space is checked by page_headerGroupsAndLimits, whose header expects the name
    // without it.
    in.LoggerName = QStringLiteral("FREEZER-A ");
    in.Serial = QStringLiteral("0001A5C3");
    in.KindName = QStringLiteral("temperature, humidity, pressure");
    in.ProgramVersion = QStringLiteral("1.2.3.4");
    in.Write = write;
    in.WrittenGroup = write == TCertificateWrite::Group ? 2 : 0;
    in.Sent = Sent(sent);
    in.AsFound = Offsets(found);
    in.AsLeft = Offsets(left);
    in.Operator = QStringLiteral("Ann Lee (ann)");
    in.AtUtc = QStringLiteral("2026-12-13T22:15:04Z");
    in.AuditHeadLabel = QStringLiteral("Audit trail");
    in.AuditHeadText = QStringLiteral("entry 7, hash ab12");
    // The limits are pairs of minimum and maximum for temperature, humidity and pressure, as the
    // LimitsLine check shows.
    in.Limits = TCalibLimits{-0.5, 0.5, -2.0, 2.0, -1.0, 1.0};
    return in;
}

} // namespace

class TstCalibCertificate : public QObject
{
    Q_OBJECT

private slots:
    void offsets_confirmedOrNot_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<TCertificateWrite>("write");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QList<double>>("found");
        QTest::addColumn<QList<double>>("left");
        QTest::addColumn<QList<QStringList>>("rows"); // as found, written, as left, read-back
        QTest::addColumn<int>("status");              // TCalibText
        // W and C are short names that keep the rows below readable.
        const auto W = TCertificateWrite::Custom;
        const auto C = TCertificateWrite::Cleared;
        // The status column holds a TCalibText value as an int, because the text it stands for
        // depends on the row's language.
        const int ok = int(TCalibText::CertConfirmed), differs = int(TCalibText::CertNotConfirmed),
                  unread = int(TCalibText::CertNotReadBack);
        // In each channel, the written column shows what was sent and the read-back cell compares
        // it with the as-left value.
        QTest::newRow("read back as written: confirmed")
            << 1033 << W << QStringList{"0.4", "2.5", "0.0"} << QList<double>{0, 0, 0} << QList<double>{0.4, 2.5, 0}
            << QList<QStringList>{{"0.0", "0.4", "0.4", "matches"},
                                  {"0.0", "2.5", "2.5", "matches"},
                                  {"0.0", "0.0", "0.0", "matches"}}
            << ok;
        QTest::newRow("humidity read back otherwise: not confirmed")
            << 1033 << W << QStringList{"0.4", "2.5", "0.0"} << QList<double>{0, 0, 0} << QList<double>{0.4, 2.4, 0}
            << QList<QStringList>{{"0.0", "0.4", "0.4", "matches"},
                                  {"0.0", "2.5", "2.4", "differs"},
                                  {"0.0", "0.0", "0.0", "matches"}}
            << differs;
        // Without an as-left reading, both the as-left and read-back cells show a dash and the
        // status becomes not read back, even though the as-found values are there.
        QTest::newRow("nothing read back: not confirmed")
            << 1033 << W << QStringList{"0.4", "2.5", "0.0"} << QList<double>{0.1, 0, 0} << QList<double>{}
            << QList<QStringList>{{"0.1", "0.4", "—", "—"}, {"0.0", "2.5", "—", "—"}, {"0.0", "0.0", "—", "—"}}
            << unread;
        // A blank field is written as nothing, so the expected value is the as-found one. Humidity
        // was found at -1.2 and left at -1.2, which matches.
        QTest::newRow("blank fields: the logger keeps what it held")
            << 1033 << W << QStringList{"1.0", "", ""} << QList<double>{0.3, -1.2, 0.5} << QList<double>{1.0, -1.2, 0.5}
            << QList<QStringList>{{"0.3", "1.0", "1.0", "matches"},
                                  {"-1.2", "blank (kept)", "-1.2", "matches"},
                                  {"0.5", "blank (kept)", "0.5", "matches"}}
            << ok;
        // The logger held -1.2 on humidity, but the field was blank and the channel now reads 0.0.
        // That differs, so the whole write is not confirmed.
        QTest::newRow("a blank field the logger changed: not confirmed")
            << 1033 << W << QStringList{"1.0", "", ""} << QList<double>{0.3, -1.2, 0.5} << QList<double>{1.0, 0.0, 0.5}
            << QList<QStringList>{{"0.3", "1.0", "1.0", "matches"},
                                  {"-1.2", "blank (kept)", "0.0", "differs"},
                                  {"0.5", "blank (kept)", "0.5", "matches"}}
            << differs;
        // The written value is whole tenths cut toward zero, not rounded: 1.25 becomes 12 tenths,
        // shown as 1.2, and -1.25 becomes -1.2. Reading 1.2 back therefore matches.
        QTest::newRow("1.25 travels as 12 tenths and reads back 1.2: confirmed")
            << 1033 << W << QStringList{"1.25", "-1.25", "0"} << QList<double>{0, 0, 0} << QList<double>{1.2, -1.2, 0}
            << QList<QStringList>{{"0.0", "1.2", "1.2", "matches"},
                                  {"0.0", "-1.2", "-1.2", "matches"},
                                  {"0.0", "0.0", "0.0", "matches"}}
            << ok;
        // 0.05 and -0.05 cut to 0 tenths, so the logger is expected to read 0.0 even though it was
        // found at 0.5. 2.35 cuts to 2.3.
        QTest::newRow("0.05 and -0.05 travel as nothing, 2.35 as 23 tenths: confirmed")
            << 1033 << W << QStringList{"0.05", "-0.05", "2.35"} << QList<double>{0.5, 0.5, 0.5}
            << QList<double>{0, 0, 2.3}
            << QList<QStringList>{{"0.5", "0.0", "0.0", "matches"},
                                  {"0.5", "0.0", "0.0", "matches"},
                                  {"0.5", "2.3", "2.3", "matches"}}
            << ok;
        // The comparison is with the cut value 2.3, so a logger that reads 2.4 differs, although
        // 2.35 rounded would give 2.4.
        QTest::newRow("2.35 read back as 2.4: not confirmed")
            << 1033 << W << QStringList{"2.35", "0", "0"} << QList<double>{0, 0, 0} << QList<double>{2.4, 0, 0}
            << QList<QStringList>{{"0.0", "2.3", "2.4", "differs"},
                                  {"0.0", "0.0", "0.0", "matches"},
                                  {"0.0", "0.0", "0.0", "matches"}}
            << differs;
        // A cleared write sends zeros on every channel, and each one is compared with 0.0.
        QTest::newRow("cleared") << 1033 << C << QStringList{"0", "0", "0"} << QList<double>{0.4, 2.5, -0.1}
                                 << QList<double>{0, 0, 0}
                                 << QList<QStringList>{{"0.4", "0.0", "0.0", "matches"},
                                                       {"2.5", "0.0", "0.0", "matches"},
                                                       {"-0.1", "0.0", "0.0", "matches"}}
                                 << ok;
        // The match words and the blank-field text come in the page's language. The status is not
        // confirmed because temperature read 0.3 against 0.4 sent.
        QTest::newRow("Simplified Chinese: not confirmed")
            << 2052 << W << QStringList{"0.4", "", "0.0"} << QList<double>{0, 0.2, 0} << QList<double>{0.3, 0.2, 0}
            << QList<QStringList>{{"0.0", "0.4", "0.3", "不一致"},
                                  {"0.2", "留空（不变）", "0.2", "一致"},
                                  {"0.0", "0.0", "0.0", "一致"}}
            << differs;
        QTest::newRow("Traditional Chinese: not read back")
            << 1028 << W << QStringList{"0.4", "", "0.0"} << QList<double>{0, 0.2, 0} << QList<double>{}
            << QList<QStringList>{{"0.0", "0.4", "—", "—"}, {"0.2", "留空（不變）", "—", "—"}, {"0.0", "0.0", "—", "—"}}
            << unread;
    }
    void offsets_confirmedOrNot()
    {
        QFETCH(int, lang);
        QFETCH(TCertificateWrite, write);
        QFETCH(QStringList, sent);
        QFETCH(QList<double>, found);
        QFETCH(QList<double>, left);
        QFETCH(QList<QStringList>, rows);
        QFETCH(int, status);
        const TCertificateInput in = Input(write, sent, found, left);
        const TCertificatePage page = CertificatePage(in, lang);
        const TCalibText channels[3] = {TCalibText::CertTemperature, TCalibText::CertHumidity,
                                        TCalibText::CertPressure};
        // There is one row per channel, and each starts with the channel's name in the page's
        // language, followed by the four expected cells.
        QCOMPARE(page.OffsetRows.size(), 3);
        for (int c = 0; c < 3; ++c)
            QCOMPARE(page.OffsetRows.at(c), QStringList{CalibText(channels[c], lang)} + rows.at(c));
        const bool confirmed = status == int(TCalibText::CertConfirmed);
        QCOMPARE(page.Confirmed, confirmed);
        QCOMPARE(page.Status, CalibText(TCalibText(status), lang));
        // CheckReadBack must agree with the page's verdict, so the window's check and the printed
        // page cannot disagree.
        QCOMPARE(CheckReadBack(in).Confirmed, confirmed);
        // The audit entry says the same.
        const QJsonObject details = CertificateAuditDetails(in, QStringLiteral("x.pdf"), QStringLiteral("ab"));
        QCOMPARE(details.value(QStringLiteral("confirmed")).toBool(), confirmed);
        // asLeft is JSON null exactly when nothing was read back.
        QCOMPARE(details.value(QStringLiteral("asLeft")).isNull(), left.isEmpty());
        // The window's message names every channel that did not confirm, with what it read.
        if (!confirmed) {
            const QString message = NotConfirmedMessage(in, lang);
            for (int c = 0; c < 3; ++c) {
                // A channel is named whenever its read-back cell is anything but the match text,
                // so in the unread cases all three channels carry a dash and are named.
                const bool named = message.contains(CalibText(channels[c], lang));
                QCOMPARE(named, rows.at(c).at(3) != CalibText(TCalibText::CertMatches, lang));
            }
        }
    }

    void page_headerGroupsAndLimits()
    {
        // With a Group write, Input sets WrittenGroup to 2. The header therefore reads "computed
        // by group 2", and the group without a result is the one marked written.
        TCertificateInput in = Input(TCertificateWrite::Group, {"0.4", "2.5", "0.0"}, {0, 0, 0}, {0.4, 2.5, 0.0});
        TCertificateGroup computed;
        computed.Number = 1;
        computed.StdTime = EncodeDateTime(2022, 3, 14, 10, 5, 30);
        computed.StdT = 25.0;
        computed.StdRH = 50.0;
        computed.StdHPa = 1012.0;
        TCalibGroupResult r;
        r.Found = true;
        r.Sample.TempC = 24.6;
        r.Sample.Humidity = 47.5;
        r.Sample.Pressure = 1012.0;
        r.OffsetT = 0.4;
        r.OffsetRH = 2.5;
        r.OffsetHPa = 0.0;
        r.PassT = true;
        // Humidity's offset of 2.5 lies outside -2.0 to 2.0, which gives the No_Pass cell in its
        // row.
        r.PassRH = false;
        r.PassHPa = true;
        computed.Result = r;
        // The idle group has no Result and leaves humidity and pressure unset. Its rows show 0.0
        // for those standards and "not computed" with blank result cells.
        TCertificateGroup idle;
        idle.Number = 2;
        idle.StdTime = EncodeDateTime(2022, 3, 14, 11, 0, 0);
        idle.StdT = 30.0;
        in.Groups = {computed, idle};
        const TCertificatePage page = CertificatePage(in, 1033);

        QCOMPARE(page.Title, QStringLiteral("Calibration certificate"));
        // The page rewrites the time from AtUtc's ISO form into "2026-12-13 22:15:04 UTC". The
        // audit row takes its label from AuditHeadLabel.
        const QList<std::pair<QString, QString>> header = {
            {"Logger", "FREEZER-A"},
            {"Serial number", "0001A5C3"},
            {"Kind", "temperature, humidity, pressure"},
            {"Time", "2026-12-13 22:15:04 UTC"},
            {"Operator", "Ann Lee (ann)"},
            {"Program version", "1.2.3.4"},
            {"Offsets written", "computed by group 2"},
            {"Audit trail", "entry 7, hash ab12"},
        };
        QCOMPARE(page.Header, header);
        // Each group fills three rows, one per channel. The group's name and time go in the first
        // row, the written mark in the second row's second cell, and the reference, reading,
        // offset and verdict in the columns after.
        const QList<QStringList> groups = {
            {"Group 1", "2022-03-14 10:05:30", "Temperature (℃)", "25.0", "24.6", "0.4", "pass"},
            {"", "not written", "Humidity (%RH)", "50.0", "47.5", "2.5", "No_Pass"},
            {"", "", "Pressure (hPa)", "1012.0", "1012.0", "0.0", "pass"},
            {"Group 2", "2022-03-14 11:00:00", "Temperature (℃)", "30.0", "not computed", "", ""},
            {"", "written", "Humidity (%RH)", "0.0", "", "", ""},
            {"", "", "Pressure (hPa)", "0.0", "", "", ""},
        };
        QCOMPARE(page.GroupRows, groups);
        // Every column needs a heading, so the heading count must equal the row width.
        QCOMPARE(page.GroupColumns.size(), groups.first().size());
        QCOMPARE(page.LimitsLine,
                 QStringLiteral("Offset limits: temperature -0.5 to 0.5; humidity -2.0 to 2.0; pressure -1.0 to 1.0"));
        QCOMPARE(page.SignatureLabels.size(), 2);
    }

    // Groups neither written nor computed hold only what the window last showed (zeros, a time of
    // 1899-12-30, a reference pressure never imported): they are left out.
    void page_listsTheWrittenAndTheComputedGroups_data()
    {
        QTest::addColumn<TCertificateWrite>("write");
        QTest::addColumn<int>("writtenGroup");
        QTest::addColumn<QList<int>>("computed");
        QTest::addColumn<QStringList>("listed"); // group and its mark, in page order
        QTest::newRow("group 1 written, nothing else computed")
            << TCertificateWrite::Group << 1 << QList<int>{1} << QStringList{"Group 1 written"};
        // The listed groups come in number order, and each group that was computed but not written
        // is marked "not written".
        QTest::newRow("group 3 written, 1 and 5 computed too")
            << TCertificateWrite::Group << 3 << QList<int>{1, 3, 5}
            << QStringList{"Group 1 not written", "Group 3 written", "Group 5 not written"};
        // A written group is listed even without a computation, with its time left unnamed.
        QTest::newRow("group 2 written without a computation: its time unknown")
            << TCertificateWrite::Group << 2 << QList<int>{} << QStringList{"Group 2 written"};
        QTest::newRow("custom offsets, group 4 computed")
            << TCertificateWrite::Custom << 0 << QList<int>{4} << QStringList{"Group 4 not written"};
        QTest::newRow("custom offsets, nothing computed: no group")
            << TCertificateWrite::Custom << 0 << QList<int>{} << QStringList{};
        QTest::newRow("cleared, nothing computed: no group")
            << TCertificateWrite::Cleared << 0 << QList<int>{} << QStringList{};
    }
    void page_listsTheWrittenAndTheComputedGroups()
    {
        QFETCH(TCertificateWrite, write);
        QFETCH(int, writtenGroup);
        QFETCH(QList<int>, computed);
        QFETCH(QStringList, listed);
        TCertificateInput in = Input(write, {"0.1", "0.2", "0.3"}, {0, 0, 0}, {0.1, 0.2, 0.3});
        in.WrittenGroup = writtenGroup;
        // Six groups are built, each with a temperature standard. Only the computed ones get a
        // time and a Result; the others keep default values and must be left out.
        for (int g = 1; g <= 6; ++g) {
            TCertificateGroup group;
            group.Number = g;
            group.StdT = 25.0;
            if (computed.contains(g)) {
                group.StdTime = EncodeDateTime(2022, 3, 14, 10, g, 30);
                TCalibGroupResult r;
                r.Found = true;
                // A kind 2 logger against a reference file without pressure.
                r.Sample.Pressure = 1017.5;
                // This pressure offset lies far outside the limits, yet a computed group is still
                // listed whatever its verdict.
                r.OffsetHPa = -1017.5;
                group.Result = r;
            }
            in.Groups << group;
        }
        const TCertificatePage page = CertificatePage(in, 1033);
        // Each listed group takes exactly three rows.
        QCOMPARE(page.GroupRows.size(), listed.size() * 3);
        QStringList shown;
        for (int i = 0; i < page.GroupRows.size(); i += 3) {
            // This joins the group label from the group's first row with the mark from its second
            // row, for example "Group 3 written".
            shown << page.GroupRows.at(i).at(0) + QLatin1Char(' ') + page.GroupRows.at(i + 1).at(1);
            const QString time = page.GroupRows.at(i).at(1);
            // A group never computed was read at no time the page can name.
            QVERIFY2(!time.startsWith(QLatin1String("1899")), qPrintable(time));
        }
        QCOMPARE(shown, listed);
    }

    void page_texts_inEveryLanguage_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("cleared");
        QTest::newRow("2052") << 2052 << "校准证书"
                              << "清除（全部写为 0.0）";
        QTest::newRow("1028") << 1028 << "校正證書"
                              << "清除（全部寫為 0.0）";
        QTest::newRow("1033") << 1033 << "Calibration certificate"
                              << "cleared (all written as 0.0)";
    }
    void page_texts_inEveryLanguage()
    {
        QFETCH(int, lang);
        QFETCH(QString, title);
        QFETCH(QString, cleared);
        const TCertificatePage page =
            CertificatePage(Input(TCertificateWrite::Cleared, {"0", "0", "0"}, {0, 0, 0}, {0, 0, 0}), lang);
        QCOMPARE(page.Title, title);
        // Header row 6 is "Offsets written", as the header order in page_headerGroupsAndLimits
        // shows.
        QCOMPARE(page.Header.at(6).second, cleared);
        // No English column heading is left in a Chinese page.
        if (lang != 1033) {
            // The expression matches a heading made only of ASCII letters and spaces, so an
            // untranslated plain heading fails the check.
            for (const QString &h : page.GroupColumns + page.OffsetColumns)
                QVERIFY2(!h.contains(QRegularExpression(QStringLiteral("^[A-Za-z ]+$"))), qPrintable(h));
        }
    }

    void details_recordWhatWasDone()
    {
        const TCertificateInput in =
            Input(TCertificateWrite::Custom, {"1.25", "", "-0.3"}, {0.3, -1.2, 0.3}, {1.2, -1.2, -0.3});
        const QJsonObject d =
            CertificateAuditDetails(in, QStringLiteral("0001A5C3_20261213-221504Z.pdf"), QStringLiteral("9f86d081"));
        // QJsonObject equality compares keys and values, not their order. Sent t 1.25 is recorded
        // as the 1.2 that was written, and the blank humidity field is recorded as null.
        const QJsonObject expected = QJsonDocument::fromJson(R"({
            "serial": "0001A5C3", "file": "0001A5C3_20261213-221504Z.pdf", "sha256": "9f86d081",
            "written": "custom", "sent": {"t": 1.2, "rh": null, "p": -0.3},
            "asFound": {"t": 0.3, "rh": -1.2, "p": 0.3}, "asLeft": {"t": 1.2, "rh": -1.2, "p": -0.3},
            "confirmed": true})")
                                         .object();
        QCOMPARE(d, expected);
    }

    void fileName_namesSerialAndTime_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name");
        QTest::newRow("serial") << "0001A5C3"
                                << "0001A5C3_20261213-221504Z.pdf";
        QTest::newRow("no serial") << ""
                                   << "unknown_20261213-221504Z.pdf";
        // Each dot and slash becomes an underscore while the space is kept, so a serial cannot
        // point the file outside its folder.
        QTest::newRow("a path in the serial stays in its folder") << "../a b"
                                                                  << "___a b_20261213-221504Z.pdf";
    }
    void fileName_namesSerialAndTime()
    {
        QFETCH(QString, serial);
        QFETCH(QString, name);
        // A local time is named by its UTC time.
        const QDateTime at = QDateTime(QDate(2026, 12, 14), QTime(6, 15, 4), QTimeZone(8 * 3600));
        QCOMPARE(CertificateFileName(serial, at), name);
    }
};

QTEST_MAIN(TstCalibCertificate)
#include "tst_calibcertificate.moc"
