// The window's audit requests on the archive worker's thread: the list follows its filter, and
// Verify names the first broken entry of a chain edited behind the program's back.
#include "uArchiveLocation.h"
#include "uArchiveWorker.h"
#include "uSiteArchive.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

class TstGuiAuditWorker : public QObject
{
    Q_OBJECT

private slots:
    void listFiltersAndVerifyFindsTheBrokenEntry()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.sqlite"));
        {
            // The inner scope closes the archive before the client opens the same file, so the
            // client reads all three appended entries.
            TArchiveLocation where;
            QString why;
            QVERIFY(ParseArchiveLocation(file, where, &why));
            TSiteArchive archive;
            QVERIFY2(archive.Open(where, &why), qPrintable(why));
            // The entries are numbered in append order, S1 as 1, S2 as 2 and S1 as 3, which is why
            // the S1 filter below expects {1, 3}.
            for (const char *serial : {"S1", "S2", "S1"}) {
                QVERIFY2(
                    archive.AppendAudit(MakeAuditRecord(TAuditAction::ReportWritten, QString::fromLatin1(serial),
                                                        QJsonObject{{QStringLiteral("file"), QStringLiteral("r.pdf")}}),
                                        nullptr, &why),
                    qPrintable(why));
            }
        }
        TArchiveClient client(file);
        // The spies are attached before any request is sent, so no reply can be emitted before it
        // is recorded.
        QSignalSpy read(&client, &TArchiveClient::auditRead);
        QSignalSpy verified(&client, &TArchiveClient::auditVerified);
        QSignalSpy failed(&client, &TArchiveClient::failed);

        struct Case
        {
            QString Serial;
            QList<qint64> Numbers;
        };
        for (const Case &c : {Case{QString(), {1, 2, 3}}, Case{QStringLiteral("S1"), {1, 3}},
                              Case{QStringLiteral("S2"), {2}}, Case{QStringLiteral("none"), {}}}) {
            // Clearing makes first() this case's reply rather than one left over from the case
            // before.
            read.clear();
            const int request = client.ReadAudit(TAuditFilter{c.Serial, QString(), QString()});
            QVERIFY(read.wait(10000));
            // The reply's first argument echoes the id that ReadAudit returned, which lets a
            // caller match replies to requests.
            QCOMPARE(read.first().at(0).toInt(), request);
            QList<qint64> numbers;
            for (const TAuditEntry &e : read.first().at(1).value<QList<TAuditEntry>>())
                numbers << e.Number;
            QCOMPARE(numbers, c.Numbers);
        }

        client.VerifyAudit();
        QVERIFY(verified.wait(10000));
        QVERIFY(verified.first().at(1).value<TAuditVerifyResult>().Whole);

        {
            // A separate named connection rewrites entry 2's details directly in SQLite, bypassing
            // TSiteArchive, so the stored chain no longer agrees with that entry's content.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("UPDATE audit_entries SET details = '{}' WHERE seq = 2")));
            db.close();
        }
        // The connection is removed only after db has left its scope; Qt warns when a connection
        // is removed while a QSqlDatabase still refers to it.
        QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
        verified.clear();
        client.VerifyAudit();
        QVERIFY(verified.wait(10000));
        const TAuditVerifyResult r = verified.first().at(1).value<TAuditVerifyResult>();
        QVERIFY(!r.Whole);
        QCOMPARE(r.BrokenAt, qint64(2));
        // A broken chain arrives as a verification result, not as a failure, and no earlier
        // request failed either.
        QVERIFY(failed.isEmpty());
    }
};

QTEST_MAIN(TstGuiAuditWorker)
#include "tst_gui_audit_worker.moc"
