// The audit trail: who did what to which logger, kept in the archive's database as one chain of
// entries. Each entry carries the SHA-256 of the entry before it and its own SHA-256 over its
// content and that previous hash, so an entry edited, removed or moved in the middle breaks the
// chain where it happened. A tail cut off, or a chain recomputed from scratch, stays whole: the
// head (number and hash) printed elsewhere pins it. docs/archive.md describes the table.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// What an entry records. The stored name (AuditActionName) is what the database holds.
enum class TAuditAction
{
    SetupWritten,
    UserOffsetsWritten,
    FactoryOffsetsWritten,
    RecordsDeleted,
    FactoryReset,
    PasswordChanged,
    ClockSet,
    DownloadKept,
    ArchiveImport,
    ReportWritten,
    ReportSigned,
    CertificateWritten,
};

QString AuditActionName(TAuditAction action);
// The action of a stored name; nothing for a name this program does not know.
std::optional<TAuditAction> AuditActionOf(const QString &name);

// An action as the program records it, before the database numbers it.
struct TAuditRecord
{
    // Names this action once and for all: an entry whose token the chain holds already is not
    // appended again (a queued entry sent twice after a kill between sending and forgetting it).
    QString Token;
    QString AtUtc; // when the action happened, "yyyy-MM-ddTHH:mm:ssZ"
    QString Computer;
    QString Account;
    QString ProgramVersion;
    QString Serial; // empty when no logger is concerned
    TAuditAction Action = TAuditAction::ArchiveImport;
    QString Details; // JSON text, canonical (AuditDetails)
};

// A record of now, this computer, account and program version, with a new token.
TAuditRecord MakeAuditRecord(TAuditAction action, const QString &serial, const QJsonObject &details);

// The operating-system account entries are recorded under (its login name), and its full name as
// the system knows it (the first field of its comment; the login name when there is none).
QString AuditAccount();
QString AuditAccountFullName();

// The details in their canonical form: compact JSON, keys sorted at every level.
QString AuditDetails(const QJsonObject &details);

// One entry of the chain as stored.
struct TAuditEntry
{
    qint64 Number = 0; // 1, 2, 3… in the order the database appended them
    QString Token;
    QString AtUtc;
    QString Computer;
    QString Account;
    QString ProgramVersion;
    QString Serial;
    QString Action; // the stored name
    QString Details;
    QString PreviousHash; // of the entry before; AuditGenesisHash for the first
    QString Hash;
    // When the database appended it, "yyyy-MM-ddTHH:mm:ssZ": the server's clock on PostgreSQL,
    // the appending computer's on SQLite. Beside AtUtc it shows an entry recorded late (queued)
    // or back-dated. Empty for entries appended before the archive kept it.
    QString ServerUtc;
    // The database role that appended it (PostgreSQL's session_user); empty on SQLite.
    QString DbRole;
};

// The previous hash of entry 1: 64 zeros.
QString AuditGenesisHash();

// The bytes the hash of an entry is taken over: every field but the hash itself, each as its
// UTF-8 byte count in decimal, a colon, the bytes and a semicolon, in a fixed order (number, token,
// time, computer, account, program version, serial, action, details, previous hash, then server
// time and database role where either is not empty). Unambiguous whatever the fields hold; the
// entries appended before the archive kept the last two keep the hashes they were given.
// docs/archive-admin.sql computes the same bytes on PostgreSQL.
QByteArray AuditCanonicalBytes(const TAuditEntry &entry);
// SHA-256 of AuditCanonicalBytes, 64 lower-case hex digits.
QString AuditHashOf(const TAuditEntry &entry);

// The last entry of a chain: number 0 and the genesis hash when the chain is empty.
struct TAuditHead
{
    qint64 Number = 0;
    QString Hash;
};

// What is wrong with the first broken entry.
enum class TAuditBreak
{
    None,
    Missing,      // a number is missing: the entry (or more) was removed
    OutOfOrder,   // a number comes again or goes back: entries were moved
    NotFollowing, // its previous hash is not the hash of the entry before
    Changed,      // its content does not give its hash
};

struct TAuditVerifyResult
{
    bool Read = false; // the chain could be read (Error says why not)
    bool Whole = false;
    qint64 Entries = 0;  // entries walked
    qint64 BrokenAt = 0; // the number of the first broken entry
    QString What;        // what is wrong with it (English)
    TAuditBreak Break = TAuditBreak::None;
    TAuditHead Head; // of the chain as walked
    QString Error;
};

// A filter of the list: empty fields take everything. Times compare as "yyyy-MM-ddTHH:mm:ssZ".
struct TAuditFilter
{
    QString Serial;
    QString FromUtc, ToUtc; // both included
    QString Action = {};    // the stored name (AuditActionName)
    // One page of the list: the entries numbered after After, at most Limit of them (0: all).
    qint64 After = 0;
    int Limit = 0;
};

// Every action, in the order of the enumeration (the order a window lists them in).
QList<TAuditAction> AuditActions();
