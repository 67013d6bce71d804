// Recording a change made to a logger: the intent kept in the queue before the request, the entry
// once the logger answered, and the entry with "outcome": "unknown" of a change whose answer
// never came, whether the next change replaced it or the session ended.
#include "uComPortBasic.h"
#include "uKV615Link.h"
#include "uLoggerAudit.h"

#include <QDir>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Serial = QStringLiteral("0615C0DE");

QJsonObject DeleteDetails(int records)
{
    return QJsonObject{{QStringLiteral("recordsBefore"), records}};
}

QJsonObject ClockDetails()
{
    return QJsonObject{{QStringLiteral("clockBefore"), QStringLiteral("2025-03-03 07:40:00")},
                       {QStringLiteral("clockSet"), QStringLiteral("2025-03-03 07:46:02")}};
}

QJsonObject Details(const TAuditRecord &record)
{
    return QJsonDocument::fromJson(record.Details.toUtf8()).object();
}

} // namespace

class TestChangeRecorder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    TArchiveTarget m_target;
    int m_case = 0;

    // The tokens of the intents the queue holds.
    QStringList Intents()
    {
        QStringList tokens;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("intents"));
            db.setDatabaseName(m_target.QueueFile);
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT token FROM audit_intent ORDER BY token")))
                    while (q.next())
                        tokens << q.value(0).toString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("intents"));
        return tokens;
    }

private slots:
    void init()
    {
        QVERIFY(m_tmp.isValid());
        const QString data = m_tmp.filePath(QStringLiteral("case%1/data/").arg(++m_case));
        m_target = MakeArchiveTarget(m_tmp.filePath(QStringLiteral("case%1/archive.sqlite").arg(m_case)), data);
    }

    // Begin keeps the intent, the acknowledgement gives the entry under the intent's token, and
    // Recorded ends the intent; a resend of the same change keeps the first intent.
    void intent_beginAcknowledgedRecorded_data()
    {
        QTest::addColumn<int>("sends");
        QTest::newRow("sent once") << 1;
        QTest::newRow("resent twice") << 3;
    }
    void intent_beginAcknowledgedRecorded()
    {
        QFETCH(int, sends);
        TChangeIntent intent;
        for (int i = 0; i < sends; ++i) {
            // The link announces a resend with the details of now: the first ones are kept.
            QVERIFY(!intent.Begin(m_target, Kv615CmdType::DeleteRecords, Serial, DeleteDetails(50 + i)).Replaced);
        }
        const QStringList intents = Intents();
        QCOMPARE(intents.size(), 1);

        const std::optional<TAuditRecord> record =
            intent.Acknowledged(Kv615CmdType::DeleteRecords, Serial, DeleteDetails(50));
        QVERIFY(record);
        QCOMPARE(record->Token, intents.first());
        QCOMPARE(record->Action, TAuditAction::RecordsDeleted);
        QCOMPARE(record->Serial, Serial);
        QCOMPARE(Details(*record), DeleteDetails(50));
        QCOMPARE(Intents(), intents); // kept until the entry is recorded
        intent.Recorded(m_target, *record);
        QVERIFY(Intents().isEmpty());
        QVERIFY(!intent.TakeUnanswered());
    }

    // A change sent after one that was never answered: the first comes back as unknown, with its
    // own token and details, and its entry ends its intent, not the new change's.
    void intent_replacedUnanswered()
    {
        TChangeIntent intent;
        QVERIFY(!intent.Begin(m_target, Kv615CmdType::SyncTime, Serial, ClockDetails()).Replaced);
        const QString clockToken = Intents().value(0);
        const std::optional<TAuditRecord> replaced =
            intent.Begin(m_target, Kv615CmdType::DeleteRecords, Serial, DeleteDetails(7)).Replaced;
        QVERIFY(replaced);
        QCOMPARE(replaced->Action, TAuditAction::ClockSet);
        QCOMPARE(replaced->Token, clockToken);
        QJsonObject unknown = ClockDetails();
        unknown.insert(QStringLiteral("outcome"), QStringLiteral("unknown"));
        QCOMPARE(Details(*replaced), unknown);
        QCOMPARE(Intents().size(), 2);

        intent.Recorded(m_target, *replaced);
        const QStringList left = Intents();
        QCOMPARE(left.size(), 1);
        QVERIFY(left.first() != clockToken);
        const std::optional<TAuditRecord> deleted =
            intent.Acknowledged(Kv615CmdType::DeleteRecords, Serial, DeleteDetails(7));
        QVERIFY(deleted);
        QCOMPARE(deleted->Token, left.first());
        intent.Recorded(m_target, *deleted);
        QVERIFY(Intents().isEmpty());
    }

    // The session ends with a change unanswered: TakeUnanswered gives it with "outcome":
    // "unknown", once; an answer arriving after that is a change of its own.
    void intent_takeUnanswered()
    {
        TChangeIntent intent;
        QVERIFY(!intent.TakeUnanswered());
        QVERIFY(!intent.Begin(m_target, Kv615CmdType::DeleteRecords, Serial, DeleteDetails(50)).Replaced);
        const QString token = Intents().value(0);
        const std::optional<TAuditRecord> unanswered = intent.TakeUnanswered();
        QVERIFY(unanswered);
        QCOMPARE(unanswered->Token, token);
        QCOMPARE(Details(*unanswered).value(QStringLiteral("outcome")).toString(), QStringLiteral("unknown"));
        QCOMPARE(Details(*unanswered).value(QStringLiteral("recordsBefore")).toInt(), 50);
        QVERIFY(!intent.TakeUnanswered());
        intent.Recorded(m_target, *unanswered);
        QVERIFY(Intents().isEmpty());

        const std::optional<TAuditRecord> late =
            intent.Acknowledged(Kv615CmdType::DeleteRecords, Serial, DeleteDetails(50));
        QVERIFY(late);
        QVERIFY(late->Token != token);
        QVERIFY(!Details(*late).contains(QStringLiteral("outcome")));
    }

    // A request that changes nothing has no entry and no intent.
    void intent_requestChangingNothing()
    {
        TChangeIntent intent;
        const TChangeIntent::TBegun begun = intent.Begin(m_target, Kv615CmdType::ReadInfo, Serial, {});
        QVERIFY(begun.Kept && !begun.Replaced);
        QVERIFY(Intents().isEmpty());
        QVERIFY(!intent.Acknowledged(Kv615CmdType::ReadInfo, Serial, {}));
        QVERIFY(!intent.TakeUnanswered());
    }

    // The recorder on a link's hooks: every entry reaches the writer, replaced and unanswered
    // changes as unknown; an entry the writer could not keep leaves its intent for the next start.
    void recorder_throughTheLinkHooks_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("entries kept") << true;
        QTest::newRow("entries not kept") << false;
    }
    void recorder_throughTheLinkHooks()
    {
        QFETCH(bool, writable);
        TQuietLinkView view;
        TKV615Link link(&view);
        QList<TAuditRecord> written;
        QList<TAuditOutcome> outcomes;
        {
            TChangeRecorder recorder(m_target, [&](const TAuditRecord &record, QString *why) {
                written << record;
                if (!writable)
                    *why = QStringLiteral("disk full");
                return writable ? TAuditOutcome::Queued : TAuditOutcome::Failed;
            });
            recorder.Written = [&](const TAuditRecord &, TAuditOutcome outcome, const QString &) {
                outcomes << outcome;
            };
            recorder.Attach(link);
            QVERIFY(link.ChangeAboutToBeSent && link.ChangeAcknowledged);
            link.ChangeAboutToBeSent(TLoggerChange{Kv615CmdType::SyncTime, Serial, ClockDetails()});
            link.ChangeAboutToBeSent(TLoggerChange{Kv615CmdType::DeleteRecords, Serial, DeleteDetails(9)});
            link.ChangeAcknowledged(TLoggerChange{Kv615CmdType::DeleteRecords, Serial, DeleteDetails(9)});
            link.ChangeAboutToBeSent(TLoggerChange{Kv615CmdType::RestoreFactory, Serial, {}});
            recorder.RecordUnanswered();
        }
        QVERIFY(!link.ChangeAboutToBeSent && !link.ChangeAcknowledged);
        QCOMPARE(written.size(), 3);
        QCOMPARE(outcomes.size(), 3);
        QCOMPARE(written[0].Action, TAuditAction::ClockSet);
        QCOMPARE(Details(written[0]).value(QStringLiteral("outcome")).toString(), QStringLiteral("unknown"));
        QCOMPARE(written[1].Action, TAuditAction::RecordsDeleted);
        QCOMPARE(Details(written[1]), DeleteDetails(9));
        QCOMPARE(written[2].Action, TAuditAction::FactoryReset);
        QCOMPARE(Details(written[2]).value(QStringLiteral("outcome")).toString(), QStringLiteral("unknown"));
        QStringList tokens;
        for (const TAuditRecord &r : std::as_const(written))
            tokens << r.Token;
        tokens.sort();
        QCOMPARE(Intents(), writable ? QStringList() : tokens);
    }

    // A change whose intent the queue cannot keep goes out only where its entry can be appended
    // once the logger answers; otherwise it is withheld with the reason, and nothing is written.
    void recorder_intentNotKept_data()
    {
        QTest::addColumn<bool>("queueUsable");
        QTest::addColumn<int>("appendable"); // -1: the recorder is given no way to append
        QTest::addColumn<bool>("sent");
        QTest::newRow("intent queued") << true << -1 << true;
        QTest::newRow("queue unusable, archive reachable") << false << 1 << true;
        QTest::newRow("queue unusable, archive out of reach") << false << 0 << false;
        QTest::newRow("queue unusable, the window") << false << -1 << false;
    }
    void recorder_intentNotKept()
    {
        QFETCH(bool, queueUsable);
        QFETCH(int, appendable);
        QFETCH(bool, sent);
        if (!queueUsable)
            QVERIFY(QDir().mkpath(m_target.QueueFile)); // a folder where the file should be
        TQuietLinkView view;
        TKV615Link link(&view);
        QList<TAuditRecord> written;
        QStringList withheld;
        TChangeRecorder recorder(m_target, [&](const TAuditRecord &record, QString *) {
            written << record;
            return TAuditOutcome::Appended;
        });
        if (appendable >= 0)
            recorder.Appendable = [appendable](QString *why) {
                *why = QStringLiteral("server down");
                return appendable == 1;
            };
        recorder.Withheld = [&](const TAuditRecord &record, const QString &why) {
            withheld << AuditActionName(record.Action) + QStringLiteral(": ") + why;
        };
        recorder.Attach(link);
        QCOMPARE(link.ChangeAboutToBeSent(TLoggerChange{Kv615CmdType::DeleteRecords, Serial, DeleteDetails(9)}), sent);
        QCOMPARE(Intents().size(), queueUsable ? 1 : 0);
        if (sent) {
            QVERIFY(withheld.isEmpty());
            QVERIFY(link.ChangeAcknowledged(TLoggerChange{Kv615CmdType::DeleteRecords, Serial, DeleteDetails(9)}));
            QCOMPARE(written.size(), 1);
            QVERIFY(Intents().isEmpty());
            // Sent without its intent in the queue and never answered: still recorded, as unknown.
            QVERIFY(link.ChangeAboutToBeSent(TLoggerChange{Kv615CmdType::SyncTime, Serial, ClockDetails()}));
            recorder.RecordUnanswered();
            QCOMPARE(written.size(), 2);
            QCOMPARE(Details(written[1]).value(QStringLiteral("outcome")).toString(), QStringLiteral("unknown"));
            return;
        }
        // Not sent: nothing to record, now or when the session ends.
        recorder.RecordUnanswered();
        QVERIFY(written.isEmpty());
        QCOMPARE(withheld.size(), 1);
        QVERIFY2(withheld.first().startsWith(QStringLiteral("records deleted: ")), qPrintable(withheld.first()));
        QVERIFY2(withheld.first().contains(QStringLiteral("archive-queue.sqlite")), qPrintable(withheld.first()));
        QCOMPARE(withheld.first().endsWith(QStringLiteral("; server down")), appendable == 0);
    }

    // A delete of records not in the archive carries the choice in its entry, acknowledged or not;
    // the next delete does not.
    void recorder_deleteChoice_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("acknowledged") << true;
        QTest::newRow("never answered") << false;
    }
    void recorder_deleteChoice()
    {
        QFETCH(bool, answered);
        TQuietLinkView view;
        TKV615Link link(&view);
        QList<TAuditRecord> written;
        TChangeRecorder recorder(m_target, [&](const TAuditRecord &record, QString *) {
            written << record;
            return TAuditOutcome::Queued;
        });
        recorder.Attach(link);
        const QJsonObject choice{{QStringLiteral("notArchived"), QStringLiteral("unknown")}};
        recorder.SetDeleteChoice(choice);
        const TLoggerChange del{Kv615CmdType::DeleteRecords, Serial, DeleteDetails(9)};
        QVERIFY(link.ChangeAboutToBeSent(del));
        if (answered)
            QVERIFY(link.ChangeAcknowledged(del));
        recorder.RecordUnanswered();
        QVERIFY(link.ChangeAboutToBeSent(del));
        QVERIFY(link.ChangeAcknowledged(del));
        QCOMPARE(written.size(), 2);
        QJsonObject first = DeleteDetails(9);
        first.insert(QStringLiteral("notArchived"), QStringLiteral("unknown"));
        if (!answered)
            first.insert(QStringLiteral("outcome"), QStringLiteral("unknown"));
        QCOMPARE(Details(written[0]), first);
        QCOMPARE(Details(written[1]), DeleteDetails(9));
    }

    void cleanupTestCase() { QVERIFY(QSqlDatabase::connectionNames().isEmpty()); }
};

QTEST_GUILESS_MAIN(TestChangeRecorder)
#include "tst_change_recorder.moc"
