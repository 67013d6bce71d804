#!/usr/bin/env bash
# Crash safety of the audit trail, measured: runs a round of audited actions against `kv615-sim`
# (write the setup, write user offsets, set the clock, download and keep, sign a report: seven
# entries) and SIGKILLs the whole round at a random moment, N times (default 200). Every kill starts
# from the same archive, whose chain already holds the entries of one round. After each kill:
#   - the chain verifies (`kv615ctl audit verify` exits 0) and, for SQLite, the file's integrity
#     check passes;
#   - the entries added are the first entries of the round, in order: none half written, none out
#     of order, none twice;
#   - a setup the logger took (its name is the round's) has its entry: a kill after the request
#     went out leaves an intent that the sync turns into an entry whose outcome is unknown; those
#     are counted.
# Not run in CI (a few minutes); the figures go to docs/reliability.md.
#
#     bench/kill-audit.sh [KILLS] [MODE]
#
# After each kill `kv615ctl archive sync` runs, as the next run of the program would, before the
# checks. MODE "sqlite" (the default): the archive is a SQLite file. "queued": the archive's folder
# is missing during the round, so every entry goes to the queue; after the kill the folder is made
# and the sync sends the queue. "postgresql":
# a database per kill, copied from a template, on the server libpq's environment names (run it
# inside `pg_virtualenv`).
set -euo pipefail
cd "$(dirname "$0")/.."
KILLS=${1:-200}
MODE=${2:-sqlite}
case $MODE in sqlite | queued | postgresql) ;; *) echo "MODE is sqlite, queued or postgresql" >&2; exit 2 ;; esac
BIN=${BUILD_DIR:-build}/bin
WORK=$(mktemp -d)
trap 'kill "$SIM" 2>/dev/null || true; rm -rf "$WORK"' EXIT

# kv615ctl keeps its queue beside its data folder, beside the program: a copy of its own.
mkdir "$WORK/bin"
cp "$BIN/kv615ctl" "$WORK/bin/"
cp -r "$BIN/SystemIni" "$WORK/bin/"
CTL=$WORK/bin/kv615ctl
export XDG_RUNTIME_DIR=$WORK QT_QPA_PLATFORM=offscreen
"$BIN/kv615-sim" --records 100 --link "$WORK/port" >"$WORK/sim.out" 2>&1 &
SIM=$!
for _ in $(seq 50); do [ -e "$WORK/port" ] && break; sleep 0.1; done

EXPECTED=("setup written" "user offsets written" "clock set" "download kept" "archive import" "report written" "report signed")
[ "$MODE" = queued ] && EXPECTED=("setup written" "user offsets written" "clock set" "download kept" "report written" "report signed")

# One round of audited actions on ARCHIVE, the logger named NAME.
round() {
    local archive=$1 name=$2
    rm -f "$WORK/d.log" "$WORK/d.log.json" "$WORK/r.pdf"
    "$CTL" write-setup --port "$WORK/port" --name "$name" --interval 60 --loop 0 --start 0 --delay 0 \
        --t-high 30 --t-low 0 --rh-high 90 --rh-low 10 --archive "$archive" &&
        "$CTL" write-offsets --port "$WORK/port" --user --t 0.1 --rh 0 --p 0 --archive "$archive" &&
        "$CTL" sync-time --port "$WORK/port" --archive "$archive" &&
        "$CTL" download --port "$WORK/port" --out "$WORK/d.log" --archive "$archive" &&
        "$CTL" report "$WORK/d.log" --pdf "$WORK/r.pdf" --sign-as "A. Tester" --meaning reviewed --archive "$archive"
}

sql() {
    if [ "$MODE" = postgresql ]; then
        psql -X -q -At -d "$1" -c "$2"
    else
        sqlite3 "$1" "$2"
    fi
}

# A PostgreSQL archive as a site's administrator sets one up: the database, its audit trail and the
# function that alone appends to it (docs/archive-admin.sql), this script's role as the program's.
admin_db() {
    PGOPTIONS='-c client_min_messages=warning' psql -X -q -v ON_ERROR_STOP=1 -v database="$1" -v program_role="${PGUSER:-$(id -un)}" \
        -v viewer_role="${PGUSER:-$(id -un)}" -f docs/archive-admin.sql >/dev/null
}

# The base archive: the chain of one whole round.
if [ "$MODE" = postgresql ]; then
    dropdb --if-exists kv615auditbase
    admin_db kv615auditbase
    base=postgresql:///kv615auditbase
else
    base=$WORK/base.sqlite
fi
round "$base" BASE >/dev/null 2>&1
BASE_ENTRIES=$(sql "${base#postgresql:///}" "SELECT COUNT(*) FROM audit_entries;")
[ "$BASE_ENTRIES" = 7 ] || { echo "the base round wrote $BASE_ENTRIES entries, not 7" >&2; exit 1; }

# How long a whole round takes, on an archive of its own: the kills are spread uniformly over it
# (and a little beyond).
if [ "$MODE" = postgresql ]; then
    dropdb --if-exists kv615audittimed
    admin_db kv615audittimed
    timed=postgresql:///kv615audittimed
else
    timed=$WORK/timed.sqlite
fi
start=$(date +%s%N)
round "$timed" TIMED >/dev/null 2>&1
full_ms=$((($(date +%s%N) - start) / 1000000))
echo "a whole round of seven audited actions ($MODE): ${full_ms} ms"

# Prints "ok N" (N entries added, as the first N of the round) or what is wrong.
check() {
    local db=$1 archive=$2
    if [ "$MODE" != postgresql ]; then
        sqlite3 "$db" "PRAGMA integrity_check;" | grep -qx ok || { echo "integrity"; return; }
    fi
    "$CTL" audit verify --archive "$archive" >"$WORK/verify.out" 2>&1 || { echo "verify: $(tail -1 "$WORK/verify.out")"; return; }
    local actions
    mapfile -t actions < <(sql "$db" "SELECT action FROM audit_entries WHERE seq > $BASE_ENTRIES ORDER BY seq;")
    if [ "$MODE" = queued ]; then
        # A queued download is imported by the sync after the queued entries are appended, so its
        # "archive import" entry comes last, once at most.
        local imports=0 rest=() a
        for a in "${actions[@]}"; do
            if [ "$a" = "archive import" ]; then imports=$((imports + 1)); else rest+=("$a"); fi
        done
        ((imports <= 1)) || { echo "imports: $imports"; return; }
        ((imports == 0)) || [ "${actions[-1]}" = "archive import" ] || { echo "order: the import is not last"; return; }
        actions=("${rest[@]}")
    fi
    local i
    for i in "${!actions[@]}"; do
        [ "${actions[$i]}" = "${EXPECTED[$i]:-none}" ] || { echo "order: entry $((i + 1)) is ${actions[$i]}"; return; }
    done
    echo "ok $(sql "$db" "SELECT COUNT(*) FROM audit_entries WHERE seq > $BASE_ENTRIES;")"
}

whole=0
failed=0
unrecorded=0
unknown=0
declare -A by_added=()
min_ms=999999
max_ms=0
for k in $(seq "$KILLS"); do
    name=KILL$k
    rm -f "$WORK/bin/archive-queue.sqlite" "$WORK/d.log" "$WORK/d.log.json" "$WORK/r.pdf"
    case $MODE in
    sqlite)
        db=$WORK/kill.sqlite
        cp "$base" "$db"
        archive=$db
        during=$archive
        ;;
    queued)
        rm -rf "$WORK/site"
        db=$WORK/site/kill.sqlite
        archive=$db
        during=$archive
        ;;
    postgresql)
        db=kv615auditkill
        dropdb --if-exists "$db"
        createdb -T kv615auditbase "$db"
        archive=postgresql:///$db
        during=$archive
        ;;
    esac
    delay_ms=$((RANDOM % (full_ms + full_ms / 5 + 1)))
    ((delay_ms < min_ms)) && min_ms=$delay_ms
    ((delay_ms > max_ms)) && max_ms=$delay_ms
    setsid bash -c "$(declare -f round); CTL='$CTL' WORK='$WORK' round '$during' '$name'" >"$WORK/round.out" 2>&1 &
    pid=$!
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # Until every process of the round is gone: a dying one may still hold its file locks.
    while kill -0 -- "-$pid" 2>/dev/null; do sleep 0.01; done
    if [ "$MODE" = queued ]; then
        mkdir -p "$WORK/site"
        cp "$base" "$db"
    fi
    # What the next run of the program does first: send what waits in the queue (the entries of
    # an archive that could not be reached, the intents the killed round left).
    "$CTL" archive sync --archive "$archive" >"$WORK/sync.out" 2>&1 || {
        failed=$((failed + 1))
        echo "kill $k at ${delay_ms} ms: sync: $(tail -1 "$WORK/sync.out")" >&2
        continue
    }
    [ -n "${KV615_KILL_DEBUG:-}" ] && cat "$WORK/round.out" >&2
    result=$(check "$db" "$archive")
    case $result in
    ok*)
        whole=$((whole + 1))
        added=${result#ok }
        by_added[$added]=$((${by_added[$added]:-0} + 1))
        # The logger took the round's setup but the trail has no entry of it: the kill fell after
        # the logger answered and before the entry was appended (or queued).
        logger_name=$("$CTL" info --port "$WORK/port" --json 2>/dev/null | sed -n 's/.*"UserName":"\([^"]*\)".*/\1/p')
        setups=$(sql "$db" "SELECT COUNT(*) FROM audit_entries WHERE seq > $BASE_ENTRIES AND action = 'setup written';")
        if [ "$logger_name" = "$name" ] && [ "$setups" = 0 ]; then
            unrecorded=$((unrecorded + 1))
        fi
        # Entries of changes sent whose answer the killed program never recorded.
        unknown=$((unknown + $(sql "$db" "SELECT COUNT(*) FROM audit_entries WHERE seq > $BASE_ENTRIES
                                          AND details LIKE '%\"outcome\":\"unknown\"%';")))
        ;;
    *)
        failed=$((failed + 1))
        echo "kill $k at ${delay_ms} ms: $result" >&2
        [ "$MODE" != postgresql ] && cp "$db" "$WORK/../kill-audit-failure-$k.sqlite" 2>/dev/null || true
        ;;
    esac
done

echo "kills: $KILLS, moments ${min_ms}-${max_ms} ms after the start (a whole round: ${full_ms} ms)"
echo "archives whose chain verifies, entries in order, none half written: $whole, failures: $failed"
echo "setups the logger took without their entry: $unrecorded"
echo "entries of changes whose answer was never recorded (outcome unknown): $unknown"
for n in $(printf '%s\n' "${!by_added[@]}" | sort -n); do
    echo "  entries of the round in the trail after the kill: $n -> ${by_added[$n]} times"
done
[ "$failed" = 0 ]
