/*
 * Keeps the audit trail in the site archive as a hash chain. Each entry's SHA-256 is taken over
 * length-prefixed bytes of its fields, including the previous entry's hash, so the chain starts
 * from a hash of zeros. AppendAudit passes through Timed to AppendAuditNow. That checks the
 * record, opens a write transaction, and then either numbers and hashes the entry here or calls
 * the dialect's append function and re-checks what it returns. VerifyAudit walks the whole chain
 * in one query through BreaksChain, and AuditEntries builds a filtered query from fragments.
 */
#include "uAuditTrail.h"

#include "uArchiveLog.h"
#include "uArchiveSql.h"
#include "uDownloadRecord.h"
#include "uPlatform.h"
#include "uSiteArchive.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUuid>
#include <QVariant>

#include <array>
#include <cstdio>

namespace {

struct TActionName
{
    TAuditAction Action;
    const char *Name;
};

// These names are what the database stores and what each hash covers. AuditActionOf knows only
// these, so an old entry whose name is not listed stays untranslated.
constexpr std::array<TActionName, 12> ActionNames{{
    {TAuditAction::SetupWritten, "setup written"},
    {TAuditAction::UserOffsetsWritten, "user offsets written"},
    {TAuditAction::FactoryOffsetsWritten, "factory offsets written"},
    {TAuditAction::RecordsDeleted, "records deleted"},
    {TAuditAction::FactoryReset, "factory settings restored"},
    {TAuditAction::PasswordChanged, "password changed"},
    {TAuditAction::ClockSet, "clock set"},
    {TAuditAction::DownloadKept, "download kept"},
    {TAuditAction::ArchiveImport, "archive import"},
    {TAuditAction::ReportWritten, "report written"},
    {TAuditAction::ReportSigned, "report signed"},
    {TAuditAction::CertificateWritten, "certificate written"},
}};

QString NotNull(const QString &s)
{
    // Turns a null string into an empty, non-null one, so these fields are never bound as null
    // strings.
    return s.isNull() ? QStringLiteral("") : s;
}

// The column order must match every query this reads from: ByToken, Chain, the filtered query and
// the append function's result, thirteen columns from 0 to 12.
TAuditEntry EntryOf(const QSqlQuery &q)
{
    TAuditEntry e;
    e.Number = q.value(0).toLongLong();
    e.Token = q.value(1).toString();
    e.AtUtc = q.value(2).toString();
    e.Computer = q.value(3).toString();
    e.Account = q.value(4).toString();
    e.ProgramVersion = q.value(5).toString();
    e.Serial = q.value(6).toString();
    e.Action = q.value(7).toString();
    e.Details = q.value(8).toString();
    e.PreviousHash = q.value(9).toString();
    e.Hash = q.value(10).toString();
    e.ServerUtc = q.value(11).toString();
    e.DbRole = q.value(12).toString();
    return e;
}

} // namespace

QString AuditActionName(TAuditAction action)
{
    for (const TActionName &n : ActionNames)
        if (n.Action == action)
            return QString::fromLatin1(n.Name);
    // An unlisted action gives an empty name, which AuditEntryOf takes as unknown.
    return QString();
}

QList<TAuditAction> AuditActions()
{
    QList<TAuditAction> out;
    for (const TActionName &n : ActionNames)
        out << n.Action;
    return out;
}

std::optional<TAuditAction> AuditActionOf(const QString &name)
{
    for (const TActionName &n : ActionNames)
        if (name == QLatin1String(n.Name))
            return n.Action;
    return std::nullopt;
}

QString AuditDetails(const QJsonObject &details)
{
    // QJsonObject keeps its keys sorted, at every level; compact output has no spaces.
    return QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact));
}

QString AuditAccount()
{
    // getpwuid's answer lives in a buffer of the C library's: read once, before threads share it.
    static const QString account = AccountName();
    return account;
}

QString AuditAccountFullName()
{
    static const QString name = AccountFullName();
    return name;
}

TAuditRecord MakeAuditRecord(TAuditAction action, const QString &serial, const QJsonObject &details)
{
    TAuditRecord r;
    // A random token per record. ByToken uses it to find an entry already appended, so a retried
    // append does not add a second one.
    r.Token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Second precision, UTC with a trailing Z, the same format as UtcNow; AuditLocalTime reads it
    // back.
    r.AtUtc = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    r.Computer = QSysInfo::machineHostName();
    r.Account = AuditAccount();
    r.ProgramVersion = ProgramVersionText();
    r.Serial = serial.trimmed();
    r.Action = action;
    r.Details = AuditDetails(details);
    return r;
}

QString AuditGenesisHash()
{
    // Sixty-four zeros, the length of a SHA-256 hex digest. It is the previous hash of entry 1 and
    // the head hash of an empty chain.
    return QString(64, QLatin1Char('0'));
}

namespace {

// Feeds the canonical bytes of an entry to a sink, field by field, without building them whole.
template <typename Sink> void FeedCanonical(const TAuditEntry &e, Sink &&sink)
{
    // Each field is fed as its decimal byte length, ':', the bytes and ';', so a ';' inside
    // details cannot shift field boundaries. Example: number 7 gives "1:7;" and token "ab" gives
    // "2:ab;".
    auto field = [&sink](QByteArrayView bytes) {
        // 24 characters hold any 64-bit length, the colon and the terminator.
        char length[24];
        const int n = std::snprintf(length, sizeof length, "%lld:", static_cast<long long>(bytes.size()));
        sink(QByteArrayView(length, n));
        sink(bytes);
        sink(QByteArrayView(";", 1));
    };
    field(QByteArray::number(e.Number));
    for (const QString *s : {&e.Token, &e.AtUtc, &e.Computer, &e.Account, &e.ProgramVersion, &e.Serial, &e.Action,
                             &e.Details, &e.PreviousHash})
        field(s->toUtf8());
    // An entry whose ServerUtc and DbRole are both empty is hashed over the first ten fields only.
    // Once either one is set, both are included.
    if (!e.ServerUtc.isEmpty() || !e.DbRole.isEmpty()) {
        field(e.ServerUtc.toUtf8());
        field(e.DbRole.toUtf8());
    }
}

} // namespace

QByteArray AuditCanonicalBytes(const TAuditEntry &e)
{
    QByteArray out;
    // Fed exactly as AuditHashOf feeds it, so these bytes are precisely what the hash covers.
    FeedCanonical(e, [&out](QByteArrayView bytes) { out.append(bytes); });
    return out;
}

QString AuditHashOf(const TAuditEntry &entry)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    FeedCanonical(entry, [&hash](QByteArrayView bytes) { hash.addData(bytes); });
    // Lowercase hex, 64 characters.
    return QString::fromLatin1(hash.result().toHex());
}

bool TSiteArchive::AuditEntryOf(const TAuditRecord &record, TAuditEntry &e, QString *why)
{
    // why is written without a null check, so callers must always pass one.
    if (AuditActionName(record.Action).isEmpty()) {
        *why = QStringLiteral("the action is unknown");
        return false;
    }
    // The token is required because it is the key by which a repeated append is recognised.
    if (record.Token.trimmed().isEmpty()) {
        *why = QStringLiteral("the entry has no token");
        return false;
    }
    // Reset first, so a number, hashes or server fields left in e from earlier cannot leak into
    // the new entry.
    e = TAuditEntry();
    e.Token = record.Token.trimmed();
    e.AtUtc = NotNull(record.AtUtc);
    e.Computer = NotNull(record.Computer);
    e.Account = NotNull(record.Account);
    e.ProgramVersion = NotNull(record.ProgramVersion);
    e.Serial = NotNull(record.Serial.trimmed());
    e.Action = AuditActionName(record.Action);
    // Empty details are stored as "{}", which AuditDetailsText then reads as an empty object.
    e.Details = record.Details.isEmpty() ? QStringLiteral("{}") : record.Details;
    return true;
}

namespace {

// The database refused a write for who is writing: a role without the privilege (PostgreSQL's
// SQLSTATE 42501) or a file opened read-only (SQLite's SQLITE_READONLY, 8).
bool RefusedForWho(const QSqlError &e)
{
    const QString code = e.nativeErrorCode();
    return code == QLatin1String("42501") || code == QLatin1String("8");
}

QString UtcNow()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

} // namespace

bool TSiteArchive::AppendAuditInTransaction(TAuditEntry &e, bool &already, QSqlQuery &q, QSqlQuery &insert,
                                            QString &why, bool &refused)
{
    already = false;
    // refused is sticky: once any failed statement is refused for who is writing, it stays true.
    auto fail = [&](const QSqlQuery &failed) {
        why = failed.lastError().text().simplified();
        refused = refused || RefusedForWho(failed.lastError());
        return false;
    };
    // When the dialect has an append function, the database assigns number and hash, and
    // everything below is skipped.
    if (!m_dialect.AuditAppend.isEmpty())
        return AppendThroughFunction(e, insert, why, refused);
    q.setForwardOnly(true);
    q.prepare(ArchiveSql::AuditEntries::ByToken);
    q.addBindValue(e.Token);
    if (!q.exec())
        return fail(q);
    // An entry with this token already exists. The stored one is returned with already set, and
    // the caller rolls back instead of committing.
    if (q.next()) {
        e = EntryOf(q);
        already = true;
        q.finish();
        return true;
    }
    q.finish();
    if (!q.exec(ArchiveSql::AuditEntries::Head))
        return fail(q);
    // Empty chain: entry 1 after the zeros. Otherwise, for example, a head of 41 with hash H gives
    // entry 42 with previous hash H.
    e.Number = 1;
    e.PreviousHash = AuditGenesisHash();
    if (q.next()) {
        e.Number = q.value(0).toLongLong() + 1;
        e.PreviousHash = q.value(1).toString();
    }
    q.finish();
    // Both server fields are set before hashing because FeedCanonical includes them. ServerUtc is
    // never empty here, so both always enter this entry's hash.
    e.ServerUtc = UtcNow();
    e.DbRole = QStringLiteral("");
    e.Hash = AuditHashOf(e);
    insert.prepare(ArchiveSql::AuditEntries::Insert);
    insert.addBindValue(e.Number);
    // The bind order must match Insert's placeholders, with the number first.
    for (const QString *s : {&e.Token, &e.AtUtc, &e.Computer, &e.Account, &e.ProgramVersion, &e.Serial, &e.Action,
                             &e.Details, &e.PreviousHash, &e.Hash, &e.ServerUtc, &e.DbRole})
        insert.addBindValue(*s);
    // Returns true if the insert ran; otherwise fail records the reason and returns false.
    return insert.exec() || fail(insert);
}

bool TSiteArchive::AppendThroughFunction(TAuditEntry &e, QSqlQuery &call, QString &why, bool &refused)
{
    call.setForwardOnly(true);
    call.prepare(m_dialect.AuditAppend);
    // Only the eight client fields are passed. The function supplies the number, previous hash,
    // hash, ServerUtc and DbRole.
    for (const QString *s :
         {&e.Token, &e.AtUtc, &e.Computer, &e.Account, &e.ProgramVersion, &e.Serial, &e.Action, &e.Details})
        call.addBindValue(*s);
    // Returning no row is also a failure, with a fixed reason when the database reported no error.
    if (!call.exec() || !call.next()) {
        why = call.lastError().isValid() ? call.lastError().text().simplified()
                                         : QStringLiteral("the archive's append function returned no entry");
        refused = refused || RefusedForWho(call.lastError());
        return false;
    }
    const TAuditEntry stored = EntryOf(call);
    call.finish();
    // The function is the administrator's: one from another version of the script, hashing other
    // bytes, would leave entries that every later verify calls changed. The caller rolls back.
    if (stored.Token != e.Token || AuditHashOf(stored) != stored.Hash) {
        why = QStringLiteral("the archive's append function (docs/archive-admin.sql) does not hash entries as this "
                             "program does; entry %1 was not kept")
                  .arg(stored.Number);
        return false;
    }
    // e takes the whole stored entry, so the caller sees the number and hash the database gave.
    e = stored;
    return true;
}

bool TSiteArchive::AppendAudit(const TAuditRecord &record, TAuditEntry *appended, QString *error, bool *unwritable)
{
    TAuditEntry entry;
    // Logged whether or not it worked. appended is filled only on success.
    const bool ok = Timed(error, [&] { return AppendAuditNow(record, &entry, error, unwritable); });
    qCInfo(lcArchive) << "audit entry" << AuditActionName(record.Action) << record.Serial
                      << (ok ? QStringLiteral("appended as %1").arg(entry.Number) : QStringLiteral("not appended"));
    if (ok && appended)
        *appended = entry;
    return ok;
}

bool TSiteArchive::AuditHead(TAuditHead &out, QString *error)
{
    return Timed(error, [&] { return AuditHeadNow(out, error); });
}

TAuditVerifyResult TSiteArchive::VerifyAudit()
{
    TAuditVerifyResult r;
    QString lost;
    // If Timed fails, a fresh default result carrying only the lost error replaces any partial
    // walk.
    if (Timed(&lost, [&] {
            r = VerifyAuditNow();
            return true;
        }))
        return r;
    TAuditVerifyResult failed;
    failed.Error = lost;
    return failed;
}

bool TSiteArchive::AuditEntries(const TAuditFilter &filter, QList<TAuditEntry> &out, QString *error)
{
    return Timed(error, [&] { return AuditEntriesNow(filter, out, error); });
}

bool TSiteArchive::AppendAuditNow(const TAuditRecord &record, TAuditEntry *appended, QString *error, bool *unwritable)
{
    QString why;
    bool refused = false;
    auto done = [&](bool ok) {
        if (!ok) {
            if (error)
                *error = QStringLiteral("the audit entry was not appended: %1").arg(why);
            if (unwritable)
                *unwritable = refused;
        }
        return ok;
    };
    TAuditEntry e;
    // All checks that need no database write run before the transaction opens.
    if (!IsOpen()) {
        why = QStringLiteral("the archive is not open");
        return done(false);
    }
    if (!CheckedBeforeWriting(&why))
        return done(false);
    if (!AuditEntryOf(record, e, &why))
        return done(false);
    auto fail = [&](const QSqlQuery &failed) {
        why = failed.lastError().text().simplified();
        refused = refused || RefusedForWho(failed.lastError());
        return false;
    };
    // The statements outlive the transaction (see Import).
    QSqlQuery q(m_db), insert(m_db), end(m_db);
    // The head read and the insert happen inside this one transaction and are committed or rolled
    // back together.
    if (!end.exec(m_dialect.BeginWrite))
        return done(fail(end));
    bool already = false;
    if (!AppendAuditInTransaction(e, already, q, insert, why, refused)) {
        // The rollback's own result is ignored; why already holds the first failure.
        end.exec(QStringLiteral("ROLLBACK"));
        return done(false);
    }
    // Nothing was written when the token already existed, so that case rolls back.
    if (!end.exec(already ? QStringLiteral("ROLLBACK") : QStringLiteral("COMMIT"))) {
        fail(end);
        // A fresh statement rolls back whatever may still be open after the failed end; its result
        // is ignored.
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return done(false);
    }
    if (appended)
        *appended = e;
    return done(true);
}

bool TSiteArchive::AuditHeadNow(TAuditHead &out, QString *error)
{
    // An empty chain leaves number 0 with zeros, matching what the next append follows.
    out = TAuditHead{0, AuditGenesisHash()};
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(ArchiveSql::AuditEntries::Head)) {
        if (error)
            *error = q.lastError().text().simplified();
        return false;
    }
    if (q.next()) {
        out.Number = q.value(0).toLongLong();
        out.Hash = q.value(1).toString();
    }
    return true;
}

namespace {

// Whether the entry breaks the chain walked so far (r.Head): by its number, its link to the entry
// before or its own hash; r then says where and how.
bool BreaksChain(const TAuditEntry &e, TAuditVerifyResult &r)
{
    // Records where and how the chain broke, then returns true so the walk stops.
    const auto broken = [&r](qint64 number, TAuditBreak kind, const QString &what) {
        r.BrokenAt = number;
        r.Break = kind;
        r.What = what;
        return true;
    };
    const qint64 expected = r.Head.Number + 1;
    if (e.Number != expected) {
        // Example: head 5, then entry 8 gives Missing at 6, "entry 6 is missing (the next one is
        // 8)". Entry 5 or lower gives OutOfOrder at its own number.
        return e.Number > expected
                   ? broken(expected, TAuditBreak::Missing,
                            QStringLiteral("entry %1 is missing (the next one is %2)").arg(expected).arg(e.Number))
                   : broken(e.Number, TAuditBreak::OutOfOrder,
                            QStringLiteral("entry %1 is out of order").arg(e.Number));
    }
    // For entry 1 the head hash is the zeros, so entry 1 must carry zeros.
    if (e.PreviousHash != r.Head.Hash) {
        return broken(e.Number, TAuditBreak::NotFollowing,
                      expected == 1
                          ? QStringLiteral("entry 1 does not start the chain (its previous hash is not zeros)")
                          : QStringLiteral("entry %1 does not follow entry %2 (its previous hash is not "
                                           "entry %2's hash): one of them was changed, or entries were moved")
                                .arg(e.Number)
                                .arg(r.Head.Number));
    }
    // Checked last, so number and link faults are reported before a changed content.
    if (AuditHashOf(e) != e.Hash) {
        return broken(e.Number, TAuditBreak::Changed,
                      QStringLiteral("entry %1 was changed (its content does not give its hash)").arg(e.Number));
    }
    return false;
}

} // namespace

TAuditVerifyResult TSiteArchive::VerifyAuditNow()
{
    TAuditVerifyResult r;
    r.Head = TAuditHead{0, AuditGenesisHash()};
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // One statement, so the chain is read as of one moment while others append.
    if (!q.exec(ArchiveSql::AuditEntries::Chain)) {
        r.Error = q.lastError().text().simplified();
        return r;
    }
    r.Read = true;
    while (q.next()) {
        const TAuditEntry e = EntryOf(q);
        // The count includes the entry that breaks the chain.
        ++r.Entries;
        if (BreaksChain(e, r)) {
            q.finish();
            return r;
        }
        // The head advances only past entries that passed every check.
        r.Head = TAuditHead{e.Number, e.Hash};
    }
    // No rows at all also gives Whole with 0 entries, which AuditVerifyText shows as Empty.
    r.Whole = true;
    return r;
}

bool TSiteArchive::AuditEntriesNow(const TAuditFilter &filter, QList<TAuditEntry> &out, QString *error)
{
    out.clear();
    // Fragments and their binds are added under the same tests and in the same order, because the
    // placeholders are positional.
    QString sql = ArchiveSql::AuditEntries::Filtered;
    if (!filter.Serial.trimmed().isEmpty())
        sql += ArchiveSql::AuditEntries::OfSerial;
    if (!filter.FromUtc.isEmpty())
        sql += ArchiveSql::AuditEntries::FromUtc;
    if (!filter.ToUtc.isEmpty())
        sql += ArchiveSql::AuditEntries::ToUtc;
    if (!filter.Action.isEmpty())
        sql += ArchiveSql::AuditEntries::OfAction;
    // An After or Limit of zero or less means no bound.
    if (filter.After > 0)
        sql += ArchiveSql::AuditEntries::AfterNumber;
    sql += ArchiveSql::AuditEntries::FilteredOrder;
    // The limit follows the ordering, so it keeps the first rows of that order.
    if (filter.Limit > 0)
        sql += ArchiveSql::AuditEntries::FilteredLimit;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(sql);
    if (!filter.Serial.trimmed().isEmpty())
        q.addBindValue(filter.Serial.trimmed());
    if (!filter.FromUtc.isEmpty())
        q.addBindValue(filter.FromUtc);
    if (!filter.ToUtc.isEmpty())
        q.addBindValue(filter.ToUtc);
    if (!filter.Action.isEmpty())
        q.addBindValue(filter.Action);
    if (filter.After > 0)
        q.addBindValue(filter.After);
    if (filter.Limit > 0)
        q.addBindValue(filter.Limit);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text().simplified();
        return false;
    }
    // out was cleared on entry, so a failed query leaves it empty.
    while (q.next())
        out << EntryOf(q);
    return true;
}
