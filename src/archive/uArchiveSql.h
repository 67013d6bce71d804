// The archive's SQL, table by table: a table's CREATE stands beside every statement that reads or
// writes it, so that a change of a column is made, and checked, in one place. Each statement is
// plain SQL that SQLite and PostgreSQL both take; where the engines differ, the statement holds a
// %1 for the dialect's word (uArchiveDialect.h) or the caller adds the dialect's clause. The local
// queue's tables (uArchiveQueue.cpp) are another database and keep their SQL there.
#pragma once

#include <QLatin1String>

namespace ArchiveSql {

// archive_meta: the archive's own settings, one row a name; schema_version says what it holds.
namespace ArchiveMeta {
inline constexpr QLatin1String Create{
    "CREATE TABLE archive_meta (name VARCHAR(64) PRIMARY KEY, value VARCHAR(256) NOT NULL)"};
inline constexpr QLatin1String InsertFirstVersion{
    "INSERT INTO archive_meta (name, value) VALUES ('schema_version', '1')"};
inline constexpr QLatin1String Version{"SELECT value FROM archive_meta WHERE name = 'schema_version'"};
// %1: the new version.
inline constexpr QLatin1String SetVersion{"UPDATE archive_meta SET value = '%1' WHERE name = 'schema_version'"};
} // namespace ArchiveMeta

// loggers: one row a logger; name is the name of its latest download.
namespace Loggers {
inline constexpr QLatin1String Create{"CREATE TABLE loggers (serial VARCHAR(64) PRIMARY KEY, kind INTEGER NOT NULL,"
                                      " name VARCHAR(64) NOT NULL)"};
// A new logger's totals start at nothing and are summed up from the start (summarized 1).
inline constexpr QLatin1String InsertNew{"INSERT INTO loggers (serial, kind, name, summarized) VALUES (?, ?, ?, 1)"
                                         " ON CONFLICT (serial) DO NOTHING"};
// An import adds the dialect's LockRow to hold the row until its transaction ends.
inline constexpr QLatin1String Kind{"SELECT kind FROM loggers WHERE serial = ?"};
inline constexpr QLatin1String Rename{"UPDATE loggers SET name = ? WHERE serial = ?"};
// Schema version 4: what a logger's downloads sum up to, kept with each import so that the list
// of loggers reads one row a logger, and whether its day summaries (sample_summaries) are all
// there (0 while an archive of an older version is summed up on its first open).
inline constexpr QLatin1String AddTotals[]{
    QLatin1String("ALTER TABLE loggers ADD COLUMN sample_count BIGINT NOT NULL DEFAULT 0"),
    QLatin1String("ALTER TABLE loggers ADD COLUMN first_sample BIGINT"),
    QLatin1String("ALTER TABLE loggers ADD COLUMN last_sample BIGINT"),
    QLatin1String("ALTER TABLE loggers ADD COLUMN download_count INTEGER NOT NULL DEFAULT 0"),
    QLatin1String("ALTER TABLE loggers ADD COLUMN last_download VARCHAR(20)"),
    QLatin1String("ALTER TABLE loggers ADD COLUMN conflict_count BIGINT NOT NULL DEFAULT 0"),
    QLatin1String("ALTER TABLE loggers ADD COLUMN summarized INTEGER NOT NULL DEFAULT 0"),
};
// Every logger with its totals, by serial.
inline constexpr QLatin1String List{"SELECT serial, name, kind, sample_count, first_sample, last_sample, last_download,"
                                    " download_count, conflict_count, summarized FROM loggers ORDER BY serial"};
// One import's share of the totals: samples added, its first and last sample time (twice each;
// NULL when it has none), its download time (twice), its conflicts, and the serial.
inline constexpr QLatin1String AddImport{
    "UPDATE loggers SET sample_count = sample_count + ?,"
    " first_sample = CASE WHEN first_sample IS NULL OR first_sample > ? THEN ? ELSE first_sample END,"
    " last_sample = CASE WHEN last_sample IS NULL OR last_sample < ? THEN ? ELSE last_sample END,"
    " download_count = download_count + 1,"
    " last_download = CASE WHEN last_download IS NULL OR last_download < ? THEN ? ELSE last_download END,"
    " conflict_count = conflict_count + ? WHERE serial = ?"};
// Whether a logger's summaries are all there (1) or not (0); an import adds the dialect's LockRow.
inline constexpr QLatin1String Summarized{"SELECT summarized FROM loggers WHERE serial = ?"};
// The loggers whose summaries are not all there yet.
inline constexpr QLatin1String Unsummarized{"SELECT serial, kind FROM loggers WHERE summarized = 0 ORDER BY serial"};
// A logger's totals as summed up from its blocks and downloads, and summarized set.
inline constexpr QLatin1String SetTotals{"UPDATE loggers SET sample_count = ?, first_sample = ?, last_sample = ?,"
                                         " download_count = ?, last_download = ?, conflict_count = ?, summarized = 1"
                                         " WHERE serial = ?"};
// Every logger with what its blocks and downloads sum up to, counted from them (a logger not
// summed up yet).
inline constexpr QLatin1String Summary{
    "SELECT l.serial, l.name, l.kind, b.samples, b.first_sample, b.last_sample, d.last_download,"
    " d.downloads, d.conflicts FROM loggers l"
    " LEFT JOIN (SELECT serial, SUM(sample_count) AS samples, MIN(first_sample) AS first_sample,"
    " MAX(last_sample) AS last_sample FROM sample_blocks GROUP BY serial) b ON b.serial = l.serial"
    " LEFT JOIN (SELECT serial, MAX(downloaded_utc) AS last_download, COUNT(*) AS downloads,"
    " SUM(conflicts) AS conflicts FROM downloads GROUP BY serial) d ON d.serial = l.serial"
    " ORDER BY l.serial"};
// The same for one logger.
inline constexpr QLatin1String SummaryOf{
    "SELECT b.samples, b.first_sample, b.last_sample, d.last_download, d.downloads, d.conflicts FROM"
    " (SELECT SUM(sample_count) AS samples, MIN(first_sample) AS first_sample, MAX(last_sample) AS last_sample"
    " FROM sample_blocks WHERE serial = ?) b,"
    " (SELECT MAX(downloaded_utc) AS last_download, COUNT(*) AS downloads, SUM(conflicts) AS conflicts"
    " FROM downloads WHERE serial = ?) d"};
} // namespace Loggers

// downloads: one row a download imported. Times of samples are whole seconds since 1899-12-30
// 00:00 on the logger's clock. %1: the dialect's AutoId.
namespace Downloads {
inline constexpr QLatin1String Create{
    "CREATE TABLE downloads (id %1, serial VARCHAR(64) NOT NULL REFERENCES loggers (serial),"
    " downloaded_utc VARCHAR(20) NOT NULL, utc_offset_minutes INTEGER NOT NULL,"
    " computer VARCHAR(255) NOT NULL, account VARCHAR(255) NOT NULL,"
    " program_version VARCHAR(32) NOT NULL, sha256 CHAR(64) NOT NULL,"
    " sample_count INTEGER NOT NULL, first_sample BIGINT, last_sample BIGINT,"
    " file_path TEXT NOT NULL, added INTEGER NOT NULL, conflicts INTEGER NOT NULL,"
    " zero_dates INTEGER NOT NULL, backwards INTEGER NOT NULL,"
    " UNIQUE (serial, sha256, downloaded_utc))"};
// The same download (logger, file hash, download time) archived already.
inline constexpr QLatin1String Find{"SELECT 1 FROM downloads WHERE serial = ? AND sha256 = ? AND downloaded_utc = ?"};
// The number the database gave a download just written (the same key as Find).
inline constexpr QLatin1String IdOf{"SELECT id FROM downloads WHERE serial = ? AND sha256 = ? AND downloaded_utc = ?"};
inline constexpr QLatin1String Latest{"SELECT MAX(downloaded_utc) FROM downloads WHERE serial = ?"};
inline constexpr QLatin1String Insert{
    "INSERT INTO downloads (serial, downloaded_utc, utc_offset_minutes, computer, account, program_version,"
    " sha256, sample_count, first_sample, last_sample, file_path, added, conflicts, zero_dates, backwards)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"};
// The rows TSiteArchive::Downloads returns: List, then ListOfSerial and ListInRange as asked,
// then ListOrder.
inline constexpr QLatin1String List{"SELECT id, serial, downloaded_utc, sha256, file_path, sample_count, first_sample,"
                                    " last_sample, added, conflicts, zero_dates, backwards FROM downloads WHERE 1 = 1"};
inline constexpr QLatin1String ListOfSerial{" AND serial = ?"};
inline constexpr QLatin1String ListInRange{" AND first_sample <= ? AND last_sample >= ?"};
inline constexpr QLatin1String ListOrder{" ORDER BY serial, downloaded_utc, id"};
// A logger's downloads with samples overlapping a range (to, from), by download time.
inline constexpr QLatin1String InRange{
    "SELECT downloaded_utc, file_path, computer, account, first_sample, last_sample, added,"
    " conflicts, serial, sha256 FROM downloads WHERE serial = ? AND first_sample IS NOT NULL"
    " AND first_sample <= ? AND last_sample >= ? ORDER BY downloaded_utc, id"};
} // namespace Downloads

// sample_blocks: one row a logger and day of its clock; data holds the day's samples
// (uArchiveBlock.h). %1: the dialect's Bytes.
namespace SampleBlocks {
inline constexpr QLatin1String Create{
    "CREATE TABLE sample_blocks (serial VARCHAR(64) NOT NULL REFERENCES loggers (serial),"
    " day INTEGER NOT NULL, sample_count INTEGER NOT NULL, first_sample BIGINT NOT NULL,"
    " last_sample BIGINT NOT NULL, data %1 NOT NULL, PRIMARY KEY (serial, day))"};
// A logger's blocks from one day to another, both included.
inline constexpr QLatin1String Days{
    "SELECT day, data FROM sample_blocks WHERE serial = ? AND day >= ? AND day <= ? ORDER BY day"};
// What a logger's blocks from one day to another hold, without their samples.
inline constexpr QLatin1String Spans{"SELECT day, sample_count, first_sample, last_sample FROM sample_blocks"
                                     " WHERE serial = ? AND day >= ? AND day <= ? ORDER BY day"};
// A logger's latest sample time; NULL when it has none.
inline constexpr QLatin1String Latest{"SELECT MAX(last_sample) FROM sample_blocks WHERE serial = ?"};
inline constexpr QLatin1String Insert{
    "INSERT INTO sample_blocks (serial, day, sample_count, first_sample, last_sample, data) VALUES (?, ?, ?, ?, ?, ?)"};
inline constexpr QLatin1String Update{"UPDATE sample_blocks SET sample_count = ?, first_sample = ?, last_sample = ?,"
                                      " data = ? WHERE serial = ? AND day = ?"};
} // namespace SampleBlocks

// sample_summaries (schema version 4): one row a logger and day that has a block; data holds the
// day's slices (uArchiveSummary.h), written with the block in the same transaction. %1: the
// dialect's Bytes, %2 its KeyedRows.
namespace SampleSummaries {
inline constexpr QLatin1String Create{
    "CREATE TABLE sample_summaries (serial VARCHAR(64) NOT NULL REFERENCES loggers (serial),"
    " day INTEGER NOT NULL, data %1 NOT NULL, PRIMARY KEY (serial, day))%2"};
// A logger's summaries from one day to another, both included.
inline constexpr QLatin1String Days{
    "SELECT day, data FROM sample_summaries WHERE serial = ? AND day >= ? AND day <= ? ORDER BY day"};
inline constexpr QLatin1String Put{"INSERT INTO sample_summaries (serial, day, data) VALUES (?, ?, ?)"
                                   " ON CONFLICT (serial, day) DO UPDATE SET data = excluded.data"};
// The same for many days: %1 one PutRow a day, separated by commas (an import's days in a few
// statements rather than a round trip each).
inline constexpr QLatin1String PutMany{"INSERT INTO sample_summaries (serial, day, data) VALUES %1"
                                       " ON CONFLICT (serial, day) DO UPDATE SET data = excluded.data"};
inline constexpr QLatin1String PutRow{"(?, ?, ?)"};
} // namespace SampleSummaries

// sample_conflicts: one row a conflict a download's count holds (schema version 3): a sample whose
// time the archive held with other readings, or that the download itself held twice with other
// readings. kept_* are the tenths the archive keeps at that time (for a repeated time of the
// download, its first sample's), later_* those that came with the download; a kind 0 logger's
// humidity and pressure are 0. Written in the import's transaction with its download's row.
namespace SampleConflicts {
inline constexpr QLatin1String Create{
    "CREATE TABLE sample_conflicts (download_id BIGINT NOT NULL REFERENCES downloads (id),"
    " sample_time BIGINT NOT NULL, kept_t INTEGER NOT NULL, kept_rh INTEGER NOT NULL, kept_p INTEGER NOT NULL,"
    " later_t INTEGER NOT NULL, later_rh INTEGER NOT NULL, later_p INTEGER NOT NULL)"};
inline constexpr QLatin1String Index{"CREATE INDEX sample_conflicts_download ON sample_conflicts (download_id)"};
// %1: one "(?, ?, ?, ?, ?, ?, ?, ?)" a row, separated by commas: a full logger's conflicts take
// hundreds of statements, not tens of thousands of round trips.
inline constexpr QLatin1String Insert{"INSERT INTO sample_conflicts (download_id, sample_time, kept_t, kept_rh, kept_p,"
                                      " later_t, later_rh, later_p) VALUES %1"};
inline constexpr QLatin1String InsertRow{"(?, ?, ?, ?, ?, ?, ?, ?)"};
// A logger's conflicts with the download each came with, by sample time and download.
inline constexpr QLatin1String OfSerial{
    "SELECT c.sample_time, c.kept_t, c.kept_rh, c.kept_p, c.later_t, c.later_rh, c.later_p, d.id,"
    " d.downloaded_utc, d.file_path FROM sample_conflicts c JOIN downloads d ON d.id = c.download_id"
    " WHERE d.serial = ? ORDER BY c.sample_time, d.downloaded_utc, d.id"};
} // namespace SampleConflicts

// audit_entries: the audit trail (uAuditTrail.h). Numbers are given under the append lock as the
// last number + 1, not by a sequence: a sequence skips the numbers of rolled-back appends, and a
// hole in the numbers is how a removed entry shows. Every SELECT reads the columns in one order
// (seq to db_role), the one TAuditEntry is read in. On PostgreSQL the table, its head row and the
// function that appends are the administrator's (docs/archive-admin.sql), never the program's.
namespace AuditEntries {
// %1: the table's name (AuditTable). Version 2's columns; version 3 adds the last two.
inline constexpr QLatin1String Create{
    "CREATE TABLE IF NOT EXISTS %1 (seq BIGINT PRIMARY KEY, token TEXT NOT NULL UNIQUE, at_utc TEXT NOT NULL,"
    " computer TEXT NOT NULL, account TEXT NOT NULL, program_version TEXT NOT NULL,"
    " serial TEXT NOT NULL, action TEXT NOT NULL, details TEXT NOT NULL,"
    " prev_hash CHAR(64) NOT NULL, hash CHAR(64) NOT NULL)"};
inline constexpr QLatin1String AddServerUtc{"ALTER TABLE audit_entries ADD COLUMN server_utc TEXT NOT NULL DEFAULT ''"};
inline constexpr QLatin1String AddDbRole{"ALTER TABLE audit_entries ADD COLUMN db_role TEXT NOT NULL DEFAULT ''"};
inline constexpr QLatin1String ByToken{
    "SELECT seq, token, at_utc, computer, account, program_version, serial, action, details, prev_hash, hash,"
    " server_utc, db_role FROM audit_entries WHERE token = ?"};
inline constexpr QLatin1String Head{"SELECT seq, hash FROM audit_entries ORDER BY seq DESC LIMIT 1"};
inline constexpr QLatin1String Insert{
    "INSERT INTO audit_entries (seq, token, at_utc, computer, account, program_version, serial, action, details,"
    " prev_hash, hash, server_utc, db_role) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"};
// PostgreSQL: the administrator's function takes the lock, numbers, times, hashes and inserts, and
// returns the entry (the one already there when its token is). The casts pick its one signature.
inline constexpr QLatin1String Append{
    "SELECT seq, token, at_utc, computer, account, program_version, serial, action, details, prev_hash, hash,"
    " server_utc, db_role FROM audit_append(CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT),"
    " CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT))"};
// PostgreSQL: whether that function is there (true or false, one row).
inline constexpr QLatin1String AppendReady{
    "SELECT to_regprocedure('audit_append(text, text, text, text, text, text, text, text)') IS NOT NULL"};
// The whole chain in order, in one statement: read as of one moment while others append.
inline constexpr QLatin1String Chain{
    "SELECT seq, token, at_utc, computer, account, program_version, serial, action, details, prev_hash, hash,"
    " server_utc, db_role FROM audit_entries ORDER BY seq"};
// The entries a filter takes: Filtered, then each condition asked for, then FilteredOrder (and
// FilteredLimit for a page).
inline constexpr QLatin1String Filtered{
    "SELECT seq, token, at_utc, computer, account, program_version, serial, action, details, prev_hash, hash,"
    " server_utc, db_role FROM audit_entries WHERE 1 = 1"};
inline constexpr QLatin1String OfSerial{" AND serial = ?"};
inline constexpr QLatin1String FromUtc{" AND at_utc >= ?"};
inline constexpr QLatin1String ToUtc{" AND at_utc <= ?"};
inline constexpr QLatin1String OfAction{" AND action = ?"};
inline constexpr QLatin1String AfterNumber{" AND seq > ?"};
inline constexpr QLatin1String FilteredOrder{" ORDER BY seq"};
inline constexpr QLatin1String FilteredLimit{" LIMIT ?"};
} // namespace AuditEntries

} // namespace ArchiveSql
