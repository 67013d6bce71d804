// The few words in which the archive's SQL differs between database engines. Everything else
// (tables, queries, the import) is written once in plain SQL that SQLite and PostgreSQL both take,
// table by table in uArchiveSql.h.
#pragma once

#include <QString>
#include <QStringList>

struct TArchiveDialect
{
    QString Driver;        // the Qt SQL driver
    QString AutoId;        // a column numbering rows by itself, as the table's key
    QString Bytes;         // a column of raw bytes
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
    // Run first in the transaction that appends to the audit trail, so that two programs append
    // one after the other; empty when BeginWrite locks the whole database.
    QString AuditLock;
};

TArchiveDialect SqliteDialect();
TArchiveDialect PostgresDialect();

// The schema version this program creates and understands. An archive with a higher version was
// made by a newer program and is refused untouched.
// Version 2 added the audit trail (audit_entries), version 3 the conflicts' readings
// (sample_conflicts).
constexpr int ArchiveSchemaVersion = 3;

// The table of the audit trail. The site's administrator may have made it already, owned by
// another role so that the program's role cannot change or delete entries (docs/archive-admin.sql):
// the program then finds it there and leaves it as it is.
constexpr const char *AuditTable = "audit_entries";

// The statements that create an empty archive of a version (1 or ArchiveSchemaVersion), the
// version row included.
QStringList ArchiveSchemaStatements(const TArchiveDialect &dialect, int version = ArchiveSchemaVersion);
// The statements that bring an archive of version from to from + 1, the version row included.
QStringList ArchiveUpgradeStatements(const TArchiveDialect &dialect, int from);
