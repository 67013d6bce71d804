#!/usr/bin/env bash
# Peak memory of `kv615ctl audit list` over an audit trail of N entries (default 100,000), text
# and --json, measured with /usr/bin/time -v. The trail is written behind the archive's back by
# sqlite3 (entries shaped as bm_archive.cpp's: "download kept" or "archive import", details of
# about 110 bytes); its hashes are not the program's, which the list does not check. The figures
# go to bench/README.md.
#
#     bench/audit-list-memory.sh [ENTRIES]
set -euo pipefail
cd "$(dirname "$0")/.."
ENTRIES=${1:-100000}
BIN=${BUILD_DIR:-build}/bin
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
ARCHIVE=$WORK/audit.sqlite

# The program makes the archive and its tables; the entries go in in one transaction.
"$BIN/kv615ctl" audit verify --archive "$ARCHIVE" >/dev/null
sqlite3 "$ARCHIVE" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $ENTRIES)
INSERT INTO audit_entries (seq, token, at_utc, computer, account, program_version, serial, action, details,
                           prev_hash, hash)
SELECT i, 'bench-' || i, strftime('%Y-%m-%dT%H:%M:%SZ', '2025-01-01', '+' || i || ' minutes'), 'LAB-PC', 'tech',
       '1.0', '0615A001', CASE i % 2 WHEN 1 THEN 'download kept' ELSE 'archive import' END,
       '{"file":"/data/KV615-01_' || i || '.log","sha256":"' || printf('%.64c', char(97 + i % 6)) || '"}',
       printf('%064x', i - 1), printf('%064x', i)
FROM n;
COMMIT;
SQL

peak() {
    /usr/bin/time -v "$@" 2>"$WORK/time" >"$WORK/out"
    local kb
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time")
    echo "$((kb / 1024)) MB peak, $(stat -c %s "$WORK/out") bytes out"
}
echo "audit list, $ENTRIES entries:        $(peak "$BIN/kv615ctl" audit list --lang 1033 --archive "$ARCHIVE")"
echo "audit list --json, $ENTRIES entries: $(peak "$BIN/kv615ctl" audit list --json --archive "$ARCHIVE")"
