// The few words in which the archive's SQL differs between database engines. Everything else
// (tables, queries, the import) is written once in plain SQL that SQLite and PostgreSQL both take,
// table by table in uArchiveSql.h.
#pragma once

#include <QString>
#include <QStringList>

struct TArchiveDialect
{
    QString Driver; // the Qt SQL driver
    QString AutoId; // a column numbering rows by itself, as the table's key
    QString Bytes;  // a column of raw bytes
    // Ends the CREATE of a table of small rows found only by its key: kept in the key's own tree
    // where the engine can (one tree to write a row into, not a table and its key's index).
    QString KeyedRows;
    QString BeginWrite;    // starts a transaction that writes, taking the write lock at once
    QString Probe;         // a query that fails when the connection reaches no database at all
    QStringList OnConnect; // settings of a new connection; none of them writes to the database
    // The names of the tables where the archive's would be created (the schema in use), a column.
    QString Tables;
    // Run first in the transaction that creates the tables, so that two programs opening an empty
    // database at once take turns (the second then finds the tables); empty when BeginWrite does it.
    QString SchemaLock;
    // Added to the SELECT of a logger's row in an import: keeps that row (and so that logger's
    // series) to this import until it ends; empty when BeginWrite locks the whole database.
    QString LockRow;
    // Appends an audit entry through the database's own function, which numbers, times and hashes
    // it under a lock of its own (uArchiveSql.h, AuditEntries::Append); empty where the program
    // does that itself inside a transaction that BeginWrite has locked the whole database for.
    QString AuditAppend;
    // One row, true when that function is there; empty where AuditAppend is.
    QString AuditAppendReady;
};

TArchiveDialect SqliteDialect();
TArchiveDialect PostgresDialect();

// The schema version this program creates and understands. An archive with a higher version was
// made by a newer program and is refused untouched.
// Version 2 added the audit trail (audit_entries), version 3 its columns server_utc and db_role and
// the conflicts' readings (sample_conflicts), version 4 the day summaries (sample_summaries) and
// each logger's totals.
constexpr int ArchiveSchemaVersion = 4;

// The audit trail's tables. On PostgreSQL they are the site administrator's, made and upgraded by
// docs/archive-admin.sql together with the function that appends (the program's role may call
// that function and read, nothing else); the program never makes or changes them there, and a
// database holding only them is still empty for the program.
constexpr const char *AuditTable = "audit_entries";
constexpr const char *AuditHeadTable = "audit_head";

// The statements that create an empty archive of a version (1 to ArchiveSchemaVersion), the
// version row included.
QStringList ArchiveSchemaStatements(const TArchiveDialect &dialect, int version = ArchiveSchemaVersion);
// The statements that bring an archive of version from to from + 1, the version row included.
QStringList ArchiveUpgradeStatements(const TArchiveDialect &dialect, int from);
