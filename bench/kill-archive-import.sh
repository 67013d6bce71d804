#!/usr/bin/env bash
# Crash safety of the archive import, measured: starts `kv615ctl archive import` on a few full
# downloads (three loggers of 65,535 samples, then a second, overlapping download of the first) and
# SIGKILLs it at a random moment, N times (default 200). After every kill the archive must hold
# whole downloads only: per logger, the samples its blocks hold equal the samples its downloads
# added, every download row has its samples, and SQLite's own integrity check passes. Not run in
# CI (a few minutes); the figures go to docs/reliability.md.
#
#     bench/kill-archive-import.sh [KILLS] [ARCHIVE]
#
# ARCHIVE "sqlite" (the default) uses a fresh SQLite file per kill (checked with the sqlite3
# program); "postgresql" a fresh database per kill on the server libpq's environment names (run it
# inside `pg_virtualenv`; checked with psql, createdb and dropdb).
set -euo pipefail
cd "$(dirname "$0")/.."
KILLS=${1:-200}
ENGINE=${2:-sqlite}
case $ENGINE in sqlite | postgresql) ;; *) echo "ARCHIVE is sqlite or postgresql" >&2; exit 2 ;; esac
BIN=${BUILD_DIR:-build}/bin
WORK=$(mktemp -d)
trap 'kill "$SIM" 2>/dev/null || true; rm -rf "$WORK"' EXIT

# The downloads: three loggers, full memory, and a later download of the first one that repeats
# most of its samples.
"$BIN/kv615-sim" --count 3 --records 65535 --link "$WORK/port" >"$WORK/sim.out" 2>&1 &
SIM=$!
for _ in $(seq 50); do [ -e "$WORK/port3" ] && break; sleep 0.1; done
for i in 1 2 3; do
    KV615_ARCHIVE="$WORK/setup.sqlite" "$BIN/kv615ctl" download --port "$WORK/port$i" --out "$WORK/d$i.log" 2>/dev/null
done
kill "$SIM"
wait "$SIM" 2>/dev/null || true
sleep 1
"$BIN/kv615-sim" --records 65535 --start "$(date -d '-30 min' '+%Y-%m-%d %H:%M:%S')" --link "$WORK/port" \
    >"$WORK/sim.out" 2>&1 &
SIM=$!
for _ in $(seq 50); do [ -e "$WORK/port" ] && break; sleep 0.1; done
KV615_ARCHIVE="$WORK/setup.sqlite" "$BIN/kv615ctl" download --port "$WORK/port" --out "$WORK/d4.log" 2>/dev/null
kill "$SIM"
FILES=("$WORK/d1.log" "$WORK/d2.log" "$WORK/d3.log" "$WORK/d4.log")

# A PostgreSQL archive as a site's administrator sets one up: the database, its audit trail and the
# function that alone appends to it (docs/archive-admin.sql), this script's role as the program's.
admin_db() {
    PGOPTIONS='-c client_min_messages=warning' psql -X -q -v ON_ERROR_STOP=1 -v database="$1" -v program_role="${PGUSER:-$(id -un)}" \
        -v viewer_role="${PGUSER:-$(id -un)}" -f docs/archive-admin.sql >/dev/null
}

# How long a whole run takes: the kills are spread uniformly over it (and a little beyond).
full=$WORK/full.sqlite
if [ "$ENGINE" = postgresql ]; then
    dropdb --if-exists kv615full
    admin_db kv615full
    full=postgresql:///kv615full
fi
start=$(date +%s%N)
"$BIN/kv615ctl" archive import "${FILES[@]}" --archive "$full" >/dev/null
full_ms=$((($(date +%s%N) - start) / 1000000))
echo "a whole import of ${#FILES[@]} downloads: ${full_ms} ms"

# Runs one query on the archive of a kill and prints its one value.
sql() {
    if [ "$ENGINE" = sqlite ]; then
        sqlite3 "$1" "$2"
    else
        psql -X -q -At -d "$1" -c "$2"
    fi
}

check() {
    local db=$1 archive=$2
    if [ "$ENGINE" = sqlite ]; then
        [ -e "$db" ] || { echo "none"; return; }
        sqlite3 "$db" "PRAGMA integrity_check;" | grep -qx ok || { echo "integrity"; return; }
        # Killed while the file was being made: its creation was rolled back, an empty file is
        # left, which the next run takes as a new archive.
        if [ -z "$(sqlite3 "$db" "SELECT name FROM sqlite_master WHERE name = 'loggers';")" ]; then
            "$BIN/kv615ctl" archive list --archive "$archive" >/dev/null 2>&1 && echo "empty" || echo "unusable"
            return
        fi
    elif [ -z "$(sql "$db" "SELECT to_regclass('public.loggers');")" ]; then
        # Killed before the tables were made (their creation is one transaction).
        "$BIN/kv615ctl" archive list --archive "$archive" >/dev/null 2>&1 && echo "empty" || echo "unusable"
        return
    fi
    local bad
    bad=$(sql "$db" "
        SELECT COUNT(*) FROM (
          SELECT l.serial,
                 (SELECT COALESCE(SUM(sample_count), 0) FROM sample_blocks b WHERE b.serial = l.serial) AS held,
                 (SELECT COALESCE(SUM(added), 0) FROM downloads d WHERE d.serial = l.serial) AS added
          FROM loggers l) AS figures WHERE held <> added;
        " 2>&1) || { echo "query: $bad"; return; }
    [ "$bad" = 0 ] || { echo "samples"; return; }
    # Samples without any download of their logger, or a logger row without a download.
    bad=$(sql "$db" "SELECT (SELECT COUNT(*) FROM sample_blocks b WHERE NOT EXISTS
                            (SELECT 1 FROM downloads d WHERE d.serial = b.serial))
                         + (SELECT COUNT(*) FROM loggers l WHERE NOT EXISTS
                            (SELECT 1 FROM downloads d WHERE d.serial = l.serial));")
    [ "$bad" = 0 ] || { echo "orphans"; return; }
    sql "$db" "SELECT COUNT(*) FROM downloads;"
}

whole=0
failed=0
declare -A by_downloads=()
min_ms=999999
max_ms=0
for k in $(seq "$KILLS"); do
    if [ "$ENGINE" = sqlite ]; then
        db=$WORK/kill.sqlite
        rm -f "$db" "$db-journal"
        archive=$db
    else
        db=kv615kill
        dropdb --if-exists "$db"
        admin_db "$db"
        archive=postgresql:///$db
    fi
    delay_ms=$((RANDOM % (full_ms + full_ms / 5 + 1)))
    ((delay_ms < min_ms)) && min_ms=$delay_ms
    ((delay_ms > max_ms)) && max_ms=$delay_ms
    "$BIN/kv615ctl" archive import "${FILES[@]}" --archive "$archive" >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf '0.%03d' "$delay_ms")" 2>/dev/null || sleep "$((delay_ms / 1000))"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    result=$(check "$db" "$archive")
    case $result in
    none | empty | [0-9]*)
        whole=$((whole + 1))
        by_downloads[$result]=$((${by_downloads[$result]:-0} + 1))
        ;;
    *)
        failed=$((failed + 1))
        echo "kill $k at ${delay_ms} ms: $result" >&2
        [ "$ENGINE" = sqlite ] && cp "$db" "$WORK/../kill-archive-failure-$k.sqlite" 2>/dev/null || true
        ;;
    esac
done

echo "kills: $KILLS, moments ${min_ms}-${max_ms} ms after the start (a whole run: ${full_ms} ms)"
echo "archives holding whole downloads only: $whole, failures: $failed"
for n in $(printf '%s\n' "${!by_downloads[@]}" | sort); do
    echo "  downloads in the archive after the kill: $n -> ${by_downloads[$n]} times"
done
[ "$failed" = 0 ]
