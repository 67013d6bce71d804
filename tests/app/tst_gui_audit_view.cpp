// The Audit trail view over a fixture archive: each filter narrows the list as it should, the
// table speaks the window's language, the CSV holds exactly the entries shown with every field
// their hashes are taken over, Verify finds an entry changed in the database behind the
// program's back, and an archive that cannot be opened says so.
#include "helper_archivefixture.h"
#include "uAuditCsv.h"
#include "uAuditTexts.h"
#include "uAuditView.h"
#include "uMessageHint.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Entries 1 to 3 are the fixture's imports (at the time the test runs); these follow them.
struct TPlanned
{
    // Action and Serial go to MakeAuditRecord together with Details, and AtUtc then replaces the
    // record's own time.
    TAuditAction Action;
    QString Serial;
    QString AtUtc;
    QJsonObject Details;
};

// Five entries follow the fixture's three imports and so become entries 4 to 8. Entries 4 and 5
// name Room, and entries 6, 7 and 8 name Fridge. Only the interval changes in the setup (300 to
// 60), and only t changes in the offsets (0 to 0.3), which is what the details cells are checked
// for.
QList<TPlanned> Planned()
{
    const QJsonObject settings{{QStringLiteral("name"), QStringLiteral("ROOM1")},
                               {QStringLiteral("interval"), 300},
                               {QStringLiteral("tHigh"), 25}};
    QJsonObject changed = settings;
    changed.insert(QStringLiteral("interval"), 60);
    const auto offsets = [](double t) {
        return QJsonObject{{QStringLiteral("t"), t}, {QStringLiteral("rh"), 0}, {QStringLiteral("p"), 0}};
    };
    return {
        {TAuditAction::SetupWritten, Room, QStringLiteral("2025-03-03T08:10:00Z"),
         QJsonObject{{QStringLiteral("before"), settings}, {QStringLiteral("after"), changed}}},
        {TAuditAction::UserOffsetsWritten, Room, QStringLiteral("2025-03-04T09:00:00Z"),
         QJsonObject{{QStringLiteral("before"), offsets(0)}, {QStringLiteral("after"), offsets(0.3)}}},
        {TAuditAction::DownloadKept, Fridge, QStringLiteral("2025-03-05T10:00:00Z"),
         QJsonObject{{QStringLiteral("file"), QStringLiteral("/data/FRIDGE_20250305.log")},
                     {QStringLiteral("sha256"), QString(64, QLatin1Char('c'))},
                     {QStringLiteral("bytes"), 27712}}},
        {TAuditAction::RecordsDeleted, Fridge, QStringLiteral("2025-03-06T11:00:00Z"),
         QJsonObject{{QStringLiteral("recordsBefore"), 576}}},
        // A name with a comma, quotes and Chinese: the CSV must quote it and keep it whole.
        {TAuditAction::ReportSigned, Fridge, QStringLiteral("2025-03-07T12:00:00Z"),
         QJsonObject{{QStringLiteral("file"), QStringLiteral("fridge week.pdf")},
                     {QStringLiteral("sha256"), QString(64, QLatin1Char('d'))},
                     {QStringLiteral("signer"), QStringLiteral("Lee, \"Ann\" 李")},
                     {QStringLiteral("account"), QStringLiteral("alee")},
                     {QStringLiteral("meaning"), QStringLiteral("approved")}}},
    };
}

// The fixture archive with the planned entries appended: 8 entries in all.
struct TAuditFixture : TFixture
{
    // Opens the fixture's archive and appends the planned entries in order, with one fixed
    // computer and account. When an append fails, its reason is printed.
    TAuditFixture()
    {
        TSiteArchive a;
        QVERIFY(a.OpenFile(Path));
        for (const TPlanned &p : Planned()) {
            TAuditRecord r = MakeAuditRecord(p.Action, p.Serial, p.Details);
            r.AtUtc = p.AtUtc;
            r.Computer = QStringLiteral("QA-PC7");
            r.Account = QStringLiteral("mchen");
            QString why;
            QVERIFY2(a.AppendAudit(r, nullptr, &why), qPrintable(why));
        }
    }
};

// Returns the entry numbers in the order the view holds them, so the comparisons also check the
// order.
QList<qint64> Numbers(const QList<TAuditEntry> &entries)
{
    QList<qint64> out;
    for (const TAuditEntry &e : entries)
        out << e.Number;
    return out;
}

// Reads the number column of every model row, so a table out of step with Entries() fails the same
// comparison.
QList<qint64> TableNumbers(const TAuditViewFrm &view)
{
    QList<qint64> out;
    for (int r = 0; r < view.EntryModel->rowCount(); ++r)
        out << view.EntryModel->item(r, AuditColNumber)->text().toLongLong();
    return out;
}

// Reads the view again and waits for the answer.
bool Shown(TAuditViewFrm &view)
{
    // The spy is made before Refresh so that the wait is for this refresh's answer. The result is
    // false if entriesShown does not come within 10 seconds.
    QSignalSpy shown(&view, &TAuditViewFrm::entriesShown);
    view.Refresh();
    return shown.wait(10000);
}

// The lines of a CSV file as cells (quoted cells as RFC 4180 has them).
QList<QStringList> ReadCsv(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << cell;
            cell.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    // A file that ends with CR LF leaves nothing pending here, so it gets no empty last row.
    if (!cell.isEmpty() || !row.isEmpty())
        rows << (row << cell); // a last line without its line end
    return rows;
}

// Reads through an archive of its own, apart from the view. An empty filter returns every entry,
// and an archive that cannot be opened gives an empty list.
QList<TAuditEntry> AllEntries(const QString &path)
{
    TSiteArchive a;
    QList<TAuditEntry> out;
    if (a.OpenFile(path))
        a.AuditEntries(TAuditFilter{}, out);
    return out;
}

// The Z in the text makes the parsed time UTC, so toLocalTime gives what the time column shows.
QDateTime Utc(const char *iso)
{
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODate);
}

} // namespace

class TestGuiAuditView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every message is answered with 1 so that no dialog stops a test. cleanupTestCase puts an
        // empty presenter back.
        SetMessagePresenter([](const QString &, bool) { return 1; });
    }
    void cleanupTestCase() { SetMessagePresenter({}); }

    // The imports are entry 1 for Room and entries 2 and 3 for Fridge, so Room is 1, 4 and 5 and
    // Fridge is 2, 3, 6, 7 and 8. The action filter is given the English action text.
    void filtersNarrowTheList_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("range");
        QTest::addColumn<QString>("from"); // UTC, for the Custom range
        QTest::addColumn<QString>("to");
        QTest::addColumn<QList<qint64>>("expected");
        const int all = int(TAuditRange::All), custom = int(TAuditRange::Custom);
        QTest::newRow("nothing chosen: every entry") << ""
                                                     << "" << all << ""
                                                     << "" << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("one logger") << Room << "" << all << ""
                                    << "" << QList<qint64>{1, 4, 5};
        QTest::newRow("the other logger") << Fridge << "" << all << ""
                                          << "" << QList<qint64>{2, 3, 6, 7, 8};
        QTest::newRow("a logger the trail does not name") << "0000FFFF"
                                                          << "" << all << ""
                                                          << "" << QList<qint64>{};
        QTest::newRow("one action") << ""
                                    << "archive import" << all << ""
                                    << "" << QList<qint64>{1, 2, 3};
        QTest::newRow("logger and action") << Fridge << "download kept" << all << ""
                                           << "" << QList<qint64>{6};
        QTest::newRow("an action nobody took") << ""
                                               << "password changed" << all << ""
                                               << "" << QList<qint64>{};
        // Both ends are included: the editors show minutes, "to" takes its whole minute.
        QTest::newRow("time range") << ""
                                    << "" << custom << "2025-03-04T09:00:00Z"
                                    << "2025-03-06T11:00:00Z" << QList<qint64>{5, 6, 7};
        QTest::newRow("time range and logger") << Room << "" << custom << "2025-03-04T09:00:00Z"
                                               << "2025-03-06T11:00:00Z" << QList<qint64>{5};
        QTest::newRow("time range, logger and action")
            << Fridge << "records deleted" << custom << "2025-03-01T00:00:00Z"
            << "2025-03-31T00:00:00Z" << QList<qint64>{7};
        // The imports were appended now; the others are more than a year old.
        QTest::newRow("last week") << ""
                                   << "" << int(TAuditRange::LastWeek) << ""
                                   << "" << QList<qint64>{1, 2, 3};
        QTest::newRow("last day and logger") << Fridge << "" << int(TAuditRange::LastDay) << ""
                                             << "" << QList<qint64>{2, 3};
    }
    // Each row has a fresh fixture and an English window. A Custom range is set with SetRange, and
    // any other range with SetQuickRange. The result is checked three ways: Entries(), the table,
    // and the status line, which says "1 entry" for a single match.
    void filtersNarrowTheList()
    {
        QFETCH(QString, serial);
        QFETCH(QString, action);
        QFETCH(int, range);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QList<qint64>, expected);
        TAuditFixture f;
        TAuditViewFrm view(TLanguage{1033, nullptr}, f.Path);
        view.show();
        view.SetSerial(serial);
        view.SetAction(action);
        if (TAuditRange(range) == TAuditRange::Custom)
            view.SetRange(QDateTime::fromString(from, Qt::ISODate), QDateTime::fromString(to, Qt::ISODate));
        else
            view.SetQuickRange(TAuditRange(range));
        QVERIFY(Shown(view));
        QCOMPARE(Numbers(view.Entries()), expected);
        QCOMPARE(TableNumbers(view), expected);
        QCOMPARE(view.lblStatus->text(),
                 expected.size() == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(expected.size()));
    }

    // The serials the trail names are offered for choosing; what was typed stays.
    void loggerBoxOffersTheSerialsOfTheTrail()
    {
        // The box offers an empty choice first and then the two serials. Choosing Fridge and
        // refreshing keeps that text and adds no fourth item, so a typed serial already in the
        // list is not offered twice.
        TAuditFixture f;
        TAuditViewFrm view(TLanguage{1033, nullptr}, f.Path);
        QVERIFY(Shown(view));
        QStringList offered;
        for (int i = 0; i < view.cmbSerial->count(); ++i)
            offered << view.cmbSerial->itemText(i);
        QCOMPARE(offered, (QStringList{QString(), Room, Fridge}));
        view.SetSerial(Fridge);
        QVERIFY(Shown(view));
        QCOMPARE(view.cmbSerial->currentText(), Fridge);
        QCOMPARE(view.cmbSerial->count(), 3);
    }

    // Every column as a reader wants it, in the window's language.
    void tableSpeaksTheWindowsLanguage_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("setupAction");
        QTest::addColumn<QString>("setupDetails");
        QTest::addColumn<QString>("signedDetails");
        QTest::newRow("2052") << 2052 << "写入设置"
                              << "记录间隔：300 → 60"
                              << "签署人：Lee, \"Ann\" 李；账户：alee；含义：已批准；文件：fridge week.pdf；"
                                 "SHA-256：dddddddddddd…";
        QTest::newRow("1028") << 1028 << "寫入設定"
                              << "記錄間隔：300 → 60"
                              << "簽署人：Lee, \"Ann\" 李；帳戶：alee；含義：已核准；檔案：fridge week.pdf；"
                                 "SHA-256：dddddddddddd…";
        QTest::newRow("1033") << 1033 << "setup written"
                              << "Interval: 300 → 60"
                              << "Signer: Lee, \"Ann\" 李; Account: alee; Meaning: approved; File: fridge week.pdf; "
                                 "SHA-256: dddddddddddd…";
    }
    // Model rows follow entry numbers, so row 3 is entry 4, row 4 is entry 5 and row 7 is entry 8.
    // The time is the UTC time shown in local time.
    void tableSpeaksTheWindowsLanguage()
    {
        QFETCH(int, lang);
        QFETCH(QString, setupAction);
        QFETCH(QString, setupDetails);
        QFETCH(QString, signedDetails);
        TAuditFixture f;
        TAuditViewFrm view(TLanguage{lang, nullptr}, f.Path);
        QVERIFY(Shown(view));
        QCOMPARE(view.EntryModel->rowCount(), 8);
        const auto cell = [&view](int row, int column) { return view.EntryModel->item(row, column)->text(); };
        // Entry 4: the setup written; only what changed is named.
        QCOMPARE(cell(3, AuditColNumber), QStringLiteral("4"));
        QCOMPARE(cell(3, AuditColTime), Utc("2025-03-03T08:10:00Z").toLocalTime().toString("yyyy-MM-dd hh:mm:ss"));
        QCOMPARE(cell(3, AuditColComputer), QStringLiteral("QA-PC7"));
        QCOMPARE(cell(3, AuditColAccount), QStringLiteral("mchen"));
        QCOMPARE(cell(3, AuditColVersion), ProgramVersionText());
        QCOMPARE(cell(3, AuditColSerial), Room);
        QCOMPARE(cell(3, AuditColAction), setupAction);
        QCOMPARE(cell(3, AuditColDetails), setupDetails);
        QCOMPARE(cell(7, AuditColDetails), signedDetails);
        // The offsets: the one that changed, before and after.
        QVERIFY2(cell(4, AuditColDetails).contains(QStringLiteral("0 → 0.3")), qPrintable(cell(4, AuditColDetails)));
        QCOMPARE(view.EntryModel->headerData(AuditColAction, Qt::Horizontal).toString(),
                 AuditText(TAuditText::Action, lang));
    }

    // The CSV holds the entries shown after filtering, nothing else, each line with the fields its
    // hash is taken over: the hash of each line can be recomputed from the line itself.
    void csvHoldsExactlyTheEntriesShown_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("1033, every entry") << 1033 << "" << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("2052, one logger") << 2052 << Fridge << QList<qint64>{2, 3, 6, 7, 8};
        QTest::newRow("1028, one logger") << 1028 << Room << QList<qint64>{1, 4, 5};
    }
    // The file must open with a UTF-8 byte order mark, which is dropped before parsing. There is
    // one header line and then one line per shown entry, all 16 cells wide.
    void csvHoldsExactlyTheEntriesShown()
    {
        QFETCH(int, lang);
        QFETCH(QString, serial);
        QFETCH(QList<qint64>, expected);
        TAuditFixture f;
        TAuditViewFrm view(TLanguage{lang, nullptr}, f.Path);
        view.SetSerial(serial);
        QVERIFY(Shown(view));
        QCOMPARE(Numbers(view.Entries()), expected);
        const QString csv = f.Dir.filePath(QStringLiteral("trail.csv"));
        QString error;
        QVERIFY2(view.ExportCsvTo(csv, &error), qPrintable(error));

        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QList<QStringList> rows = ReadCsv(bytes.mid(3));
        QCOMPARE(rows.size(), expected.size() + 1);
        const QStringList header = rows.first();
        QCOMPARE(header, AuditCsvHeader(lang));
        QCOMPARE(header.size(), 16);

        QHash<qint64, TAuditEntry> stored;
        for (const TAuditEntry &e : AllEntries(f.Path))
            stored.insert(e.Number, e);
        for (int i = 0; i < expected.size(); ++i) {
            const QStringList &row = rows[i + 1];
            QCOMPARE(row.size(), header.size());
            // The line as a stored entry: every field the hash covers.
            TAuditEntry e;
            e.Number = row[0].toLongLong();
            e.AtUtc = row[2];
            e.Computer = row[3];
            e.Account = row[4];
            e.ProgramVersion = row[5];
            e.Serial = row[6];
            e.Action = row[8];
            e.Details = row[10];
            e.Token = row[11];
            e.PreviousHash = row[12];
            e.Hash = row[13];
            e.ServerUtc = row[14];
            e.DbRole = row[15];
            QCOMPARE(e.Number, expected[i]);
            QCOMPARE(AuditHashOf(e), e.Hash);
            // The stored entry of the same number must have the same hash and details, so the CSV
            // holds the archive's values as stored.
            const TAuditEntry &s = stored.value(e.Number);
            QCOMPARE(e.Hash, s.Hash);
            QCOMPARE(e.Details, s.Details);
            // What the reader sees, as the table shows it.
            QCOMPARE(row[1], view.EntryModel->item(i, AuditColTime)->text());
            QCOMPARE(row[7], view.EntryModel->item(i, AuditColAction)->text());
            QCOMPARE(row[9], view.EntryModel->item(i, AuditColDetails)->text());
        }
        // An existing file is never replaced.
        QVERIFY(!view.ExportCsvTo(csv, &error));
        QCOMPARE(error, AuditText(TAuditText::FileExists, lang));
        QVERIFY(file.seek(0));
        QCOMPARE(file.readAll(), bytes);
    }

    // Verify walks the whole chain whatever the filters show; an entry changed in the database
    // behind the program's back is named.
    void verifyNamesTheChangedEntry_data()
    {
        // Each change is an SQL update of one audit_entries row, picked by seq. The second column
        // is the entry number Verify must name.
        QTest::addColumn<QString>("change");
        QTest::addColumn<qint64>("broken");
        QTest::newRow("details of a signed report") << "UPDATE audit_entries SET details = "
                                                       "replace(details, 'approved', 'reviewed') WHERE seq = 8"
                                                    << qint64(8);
        QTest::newRow("the account of a setup written")
            << "UPDATE audit_entries SET account = 'someone' WHERE seq = 4" << qint64(4);
        QTest::newRow("the time of an import")
            << "UPDATE audit_entries SET at_utc = '2020-01-01T00:00:00Z' WHERE seq = 2" << qint64(2);
    }
    // The Room filter leaves three rows, yet Verify counts all eight, so the walk ignores the
    // filters.
    void verifyNamesTheChangedEntry()
    {
        QFETCH(QString, change);
        QFETCH(qint64, broken);
        TAuditFixture f;
        TAuditViewFrm view(TLanguage{1033, nullptr}, f.Path);
        view.SetSerial(Room);
        QSignalSpy verified(&view, &TAuditViewFrm::verified);
        view.Verify();
        QVERIFY(verified.wait(10000));
        TAuditVerifyResult r = verified.first().at(0).value<TAuditVerifyResult>();
        QVERIFY(r.Whole);
        QCOMPARE(r.Entries, qint64(8));
        QVERIFY2(
            view.lblVerify->text().startsWith(QStringLiteral("The chain is whole: 8 entries, the head is entry 8")),
            qPrintable(view.lblVerify->text()));

        {
            // The change goes through a separate named connection, opened and closed inside the
            // block so that its objects are gone before removeDatabase. Exactly one changed row
            // proves that the update matched.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
            db.setDatabaseName(f.Path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(change));
            QCOMPARE(q.numRowsAffected(), 1);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
        // The spy is cleared so that first() is the answer to the second Verify.
        verified.clear();
        view.Verify();
        QVERIFY(verified.wait(10000));
        r = verified.first().at(0).value<TAuditVerifyResult>();
        QVERIFY(!r.Whole);
        QCOMPARE(r.BrokenAt, broken);
        QCOMPARE(view.lblVerify->text(),
                 QStringLiteral("The chain is broken at entry %1: its content was changed after it was written")
                     .arg(broken));
    }

    // Verify names a broken entry: its row is chosen and scrolled into sight, in a table too short
    // to show every row at once.
    void verifyChoosesTheBrokenRow_data()
    {
        QTest::addColumn<qint64>("broken");
        QTest::newRow("the first import") << qint64(2);
        QTest::newRow("the last entry") << qint64(8);
    }
    void verifyChoosesTheBrokenRow()
    {
        // The table is 150 pixels high, so not every row fits. Scrolling to the top and clearing
        // the selection first means that the selection and the scroll checked afterwards come from
        // Verify.
        QFETCH(qint64, broken);
        TAuditFixture f;
        TAuditViewFrm view(TLanguage{1033, nullptr}, f.Path);
        view.resize(900, 150);
        view.show();
        QVERIFY(Shown(view));
        view.EntryTable->scrollToTop();
        view.EntryTable->clearSelection();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
            db.setDatabaseName(f.Path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("UPDATE audit_entries SET computer = 'X' WHERE seq = %1").arg(broken)));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
        QSignalSpy verified(&view, &TAuditViewFrm::verified);
        view.Verify();
        QVERIFY(verified.wait(10000));
        const QModelIndexList chosen = view.EntryTable->selectionModel()->selectedRows(AuditColNumber);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().data().toLongLong(), broken);
        // The chosen row's rectangle must overlap the viewport, which for entry 8 needs a scroll.
        QVERIFY(view.EntryTable->viewport()->rect().intersects(view.EntryTable->visualRect(chosen.first())));
    }

    // After a change the verify line speaks of the rows beside it: Refresh walks the chain again,
    // and the red outage error of both lines goes once the archive can be read.
    void verifyLineFollowsTheRows()
    {
        // The view is pointed at a path inside a folder that does not exist yet. Verify and
        // Refresh must both fail, and the verify line must take the status line's colour.
        TAuditFixture f;
        QTemporaryDir later;
        const QString path = later.filePath(QStringLiteral("away/archive.sqlite"));
        TAuditViewFrm view(TLanguage{1033, nullptr}, path);
        view.show();
        QSignalSpy failed(&view, &TAuditViewFrm::failedShown);
        view.Verify();
        QVERIFY(failed.wait(10000));
        view.Refresh();
        QVERIFY(failed.wait(10000));
        const QColor red = view.lblStatus->palette().color(QPalette::WindowText);
        QCOMPARE(view.lblVerify->palette().color(QPalette::WindowText), red);

        // The archive comes back.
        QVERIFY(QDir().mkpath(later.filePath(QStringLiteral("away"))));
        // The fixture's file is copied into place, and a single refresh brings back both the rows
        // and a verify result in normal colours.
        QVERIFY(QFile::copy(f.Path, path));
        QSignalSpy verified(&view, &TAuditViewFrm::verified);
        QVERIFY(Shown(view));
        QVERIFY(verified.wait(10000));
        QCOMPARE(view.lblStatus->text(), QStringLiteral("8 entries"));
        QVERIFY(view.lblStatus->palette().color(QPalette::WindowText) != red);
        QVERIFY(view.lblVerify->palette().color(QPalette::WindowText) != red);
        QVERIFY2(view.lblVerify->text().startsWith(QStringLiteral("The chain is whole: 8 entries")),
                 qPrintable(view.lblVerify->text()));

        // Two more entries, from elsewhere: Refresh shows them, and the verify line counts them.
        {
            // The two entries are appended by another archive object whose block ends before the
            // view reads again.
            TSiteArchive a;
            QVERIFY(a.OpenFile(path));
            for (int i = 0; i < 2; ++i)
                QVERIFY(a.AppendAudit(MakeAuditRecord(TAuditAction::RecordsDeleted, Room,
                                                      QJsonObject{{QStringLiteral("recordsBefore"), i}})));
        }
        verified.clear();
        QVERIFY(Shown(view));
        // The verify result may already have come while Shown was waiting, so the test waits only
        // when none has come yet.
        QVERIFY(verified.count() > 0 || verified.wait(10000));
        QCOMPARE(view.EntryModel->rowCount(), 10);
        QVERIFY2(
            view.lblVerify->text().startsWith(QStringLiteral("The chain is whole: 10 entries, the head is entry 10")),
            qPrintable(view.lblVerify->text()));
    }

    void unreadableArchiveShowsAnError_data()
    {
        // One path lies in a missing folder and one is a folder itself. Neither can be opened as
        // an archive.
        QTest::addColumn<QString>("archive");
        QTest::newRow("folder that does not exist") << "/nonexistent-kv615/none/archive.sqlite";
        QTest::newRow("a folder, not a file") << "/";
    }
    // A failed read leaves an error text, a status line with the cannot-be-read prefix and no
    // rows. Verify then fails the same way and leaves the view not busy.
    void unreadableArchiveShowsAnError()
    {
        QFETCH(QString, archive);
        TAuditViewFrm view(TLanguage{1033, nullptr}, archive);
        view.show();
        QSignalSpy failed(&view, &TAuditViewFrm::failedShown);
        view.Refresh();
        QVERIFY(failed.wait(10000));
        QVERIFY(!view.ErrorText().isEmpty());
        QVERIFY2(view.lblStatus->text().startsWith(QStringLiteral("The audit trail cannot be read: ")),
                 qPrintable(view.lblStatus->text()));
        QCOMPARE(view.EntryModel->rowCount(), 0);
        failed.clear();
        view.Verify();
        QVERIFY(failed.wait(10000));
        QVERIFY(view.lblVerify->text().startsWith(QStringLiteral("The audit trail cannot be read: ")));
        QVERIFY(!view.Busy());
        // Nothing shown, nothing to write.
        QVERIFY(!view.ExportCsv());
    }
};

QTEST_MAIN(TestGuiAuditView)
#include "tst_gui_audit_view.moc"
