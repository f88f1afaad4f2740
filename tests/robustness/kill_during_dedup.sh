#!/usr/bin/env bash
# Kills `rowsifter-cli dedup` with SIGKILL at moments spread over its whole run, each time on a
# fresh copy of a generated table, and checks that the next opening (which rolls back the hot
# journal) finds a sound file holding either every original row or exactly the de-duplicated set.
# Then fills the disk: a file-size limit that the rollback journal cannot stay under.
#
# Usage: tests/robustness/kill_during_dedup.sh CLI [KILLS [ROWS]]   (defaults 25 and 100000)
# The long run: tests/robustness/kill_during_dedup.sh build/cli/rowsifter-cli 200 300000
set -euo pipefail

cli=$1
kills=${2:-25}
rows=${3:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sqlite3 "$work/original.db" <<SQL >/dev/null
PRAGMA journal_mode = OFF;
CREATE TABLE t(id INTEGER PRIMARY KEY, f TEXT, payload TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
INSERT INTO t SELECT i, 'v' || (i * 7919 % ($rows / 3)), printf('%060d', i) FROM n;
SQL

ids() { sqlite3 "$1" 'SELECT id FROM t ORDER BY id' | md5sum | cut -d' ' -f1; }
all_rows=$(ids "$work/original.db")
cp "$work/original.db" "$work/done.db"
"$cli" dedup "$work/done.db" t f >/dev/null
deduplicated=$(ids "$work/done.db")
if [ "$all_rows" = "$deduplicated" ]; then
    echo "the generated table has no duplicates" >&2
    exit 1
fi

# How long a whole run takes, so the kills can be spread over all of it.
cp "$work/original.db" "$work/timed.db"
start=$(date +%s%N)
"$cli" dedup "$work/timed.db" t f >/dev/null
run_ns=$(( $(date +%s%N) - start ))

outcome_all=0
outcome_done=0
for ((i = 0; i < kills; i++)); do
    cp "$work/original.db" "$work/victim.db"
    rm -f "$work/victim.db-journal"
    delay_ns=$(( run_ns * i / kills ))
    "$cli" dedup "$work/victim.db" t f >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf '%d.%09d' $((delay_ns / 1000000000)) $((delay_ns % 1000000000)))"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # The next opening rolls a hot journal back.
    check=$(sqlite3 "$work/victim.db" 'PRAGMA integrity_check')
    if [ "$check" != "ok" ]; then
        echo "kill $i after ${delay_ns} ns: integrity check says: $check" >&2
        exit 1
    fi
    now=$(ids "$work/victim.db")
    if [ "$now" = "$all_rows" ]; then
        outcome_all=$((outcome_all + 1))
    elif [ "$now" = "$deduplicated" ]; then
        outcome_done=$((outcome_done + 1))
    else
        echo "kill $i after ${delay_ns} ns: the file holds neither all rows nor the de-duplicated set" >&2
        exit 1
    fi
done
echo "$kills kills over a run of $((run_ns / 1000000)) ms on $rows rows: $outcome_all left every row, $outcome_done the de-duplicated set; every file sound"

# A full disk: no file of the process may grow past 256 KiB, so the journal cannot hold the
# pages that the delete changes. The command must fail, and the file must stay as it was.
cp "$work/original.db" "$work/full.db"
before=$(md5sum < "$work/full.db")
status=0
bash -c 'trap "" XFSZ; exec prlimit --fsize=262144 "$@"' limit "$cli" dedup "$work/full.db" t f >/dev/null 2>"$work/full.err" || status=$?
if [ "$status" -ne 1 ]; then
    echo "with a full disk the command ended with status $status, not 1" >&2
    exit 1
fi
if [ "$(sqlite3 "$work/full.db" 'PRAGMA integrity_check')" != "ok" ] || [ "$(ids "$work/full.db")" != "$all_rows" ]; then
    echo "a full disk changed the file" >&2
    exit 1
fi
echo "full disk: failed with \"$(head -1 "$work/full.err")\", file unchanged"
