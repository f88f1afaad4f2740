#!/usr/bin/env bash
# Benchmarks, each timed side by side with a reference in the same run and printed as a ratio.
# Usage: bench/run.sh [ROWS]      (default 1000000; 5000000 for the large run)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages
source bench/lib.sh

rows=${1:-1000000}
repeats=${REPEATS:-5}
data=bench/data
mkdir -p "$data"

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DROWSIFTER_BUILD_TESTS=OFF -DROWSIFTER_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j2 >/dev/null
cli=build-bench/cli/rowsifter-cli

file=$data/t-$rows.db
if [ ! -f "$file" ]; then
    echo "Generating $rows rows into $file ..."
    generate_table "$file" "$rows"
fi

# The finder: the whole command (opening, first packet of rows, record count) against the
# plain duplicate query run to completion by the sqlite3 shell.
finder_sql='SELECT "f" FROM "t" tempTable WHERE tempTable."f" IN (SELECT "f" FROM "t" GROUP BY "f" HAVING count(*) >= 2)'
finder=()
shell=()
for ((i = 0; i < repeats; i++)); do
    finder+=("$(time_ms "$cli" find "$file" t f)")
    shell+=("$(time_ms sqlite3 "$file" "$finder_sql")")
done
a=$(median "${finder[@]}")
b=$(median "${shell[@]}")
echo "finder at $rows rows: FindDuplicates ${a} ms, sqlite3 shell ${b} ms, ratio $(ratio "$a" "$b") (goal <= 0.4)"

# The finder on a table whose values are all distinct: one scan tells that no group can form,
# against reading the field once with the sqlite3 shell.
distinct=$data/t-$rows-distinct.db
if [ ! -f "$distinct" ]; then
    cp "$file" "$distinct"
    sqlite3 "$distinct" "UPDATE t SET f = 'uniq-' || id; VACUUM"
fi
finder=()
shell=()
for ((i = 0; i < repeats; i++)); do
    finder+=("$(time_ms "$cli" find "$distinct" t f)")
    shell+=("$(time_ms sqlite3 "$distinct" 'SELECT count(f) FROM t')")
done
a=$(median "${finder[@]}")
b=$(median "${shell[@]}")
echo "finder at $rows rows, all values distinct: FindDuplicates ${a} ms, SELECT count(f) ${b} ms, ratio $(ratio "$a" "$b") (goal <= 2.0)"

# One-click de-duplication: the whole command on a fresh copy of the file against the original
# NOT IN statement run by the sqlite3 shell on another fresh copy, with the connection's
# settings and one transaction, without and with an index on the field.
indexed=$data/t-$rows-indexed.db
if [ ! -f "$indexed" ]; then
    cp "$file" "$indexed"
    sqlite3 "$indexed" 'CREATE INDEX t_f ON t(f)'
fi
original_sql='PRAGMA cache_size = 10000; PRAGMA locking_mode = EXCLUSIVE; PRAGMA synchronous = OFF;
PRAGMA journal_mode = DELETE; PRAGMA foreign_keys = ON; BEGIN;
DELETE FROM "t" WHERE "t"."id" NOT IN (SELECT MAX("t"."id") FROM "t" GROUP BY "t"."f"); COMMIT;'
work=$data/work
mkdir -p "$work"

# compare_dedup SOURCE LABEL GOAL REFERENCE NAME ARG...: the tool's dedup with ARGs (fields and
# options) against the command REFERENCE (given the file as its argument), each on fresh copies
# of SOURCE, with a check that both keep the same rows.
compare_dedup() {
    local source=$1 label=$2 goal=$3 reference=$4 name=$5
    shift 5
    local dedup=() other=() i a b
    for ((i = 0; i < repeats; i++)); do
        cp "$source" "$work/a.db"
        cp "$source" "$work/b.db"
        dedup+=("$(time_ms "$cli" dedup "$work/a.db" t "$@")")
        other+=("$(time_ms "$reference" "$work/b.db")")
        if [ "$i" -eq 0 ] && ! cmp -s <(sqlite3 "$work/a.db" 'SELECT id FROM t') <(sqlite3 "$work/b.db" 'SELECT id FROM t'); then
            echo "dedup and the $name kept different rows ($label)" >&2
            exit 1
        fi
    done
    rm -f "$work/a.db" "$work/b.db"
    a=$(median "${dedup[@]}")
    b=$(median "${other[@]}")
    echo "dedup at $rows rows, $label: DeleteDuplicates ${a} ms, $name ${b} ms, ratio $(ratio "$a" "$b") (goal <= $goal)"
}

# The references: $reference_sql run by the sqlite3 shell, and the tool's exact dedup over f.
shell_reference() { sqlite3 "$1" "$reference_sql"; }
exact_reference() { "$cli" dedup "$1" t f; }

reference_sql=$original_sql
compare_dedup "$file" "no index" 0.3 shell_reference "reference statement" f
compare_dedup "$indexed" "with index" 1.0 shell_reference "reference statement" f

# Two fields: the tool's de-duplication over (f, g) against the literal generalisation of the
# original statement, GROUP BY f, g, run by the sqlite3 shell; g follows f, so the groups are
# those of f and the work is the same as above but for the second field.
two=$data/t-$rows-two.db
if [ ! -f "$two" ]; then
    cp "$file" "$two"
    # VACUUM: the rows laid out as a table filled in one go, as the one-field file is.
    sqlite3 "$two" 'ALTER TABLE t ADD COLUMN g; UPDATE t SET g = length(f) % 3; VACUUM'
fi
reference_sql=${original_sql/GROUP BY \"t\".\"f\"/GROUP BY \"t\".\"f\", \"t\".\"g\"}
compare_dedup "$two" "two fields" 0.3 shell_reference "reference statement" f g

# Near duplicates: the de-duplication with --match normalized, whose key function stands in the
# grouping, against the exact one, each on a fresh copy of the same file, in the same run. The
# values of f are plain lower-case ASCII, so both must keep the same rows.
compare_dedup "$file" "--match normalized" 1.5 exact_reference "exact dedup" f --match normalized

# The record of a de-duplication (--undo-file) against the same de-duplication without one, and
# the undo of it against the de-duplication, each on fresh copies in one run; the undo must give
# back the table as it was, row for row.
recorded=()
unrecorded=()
undone=()
for ((i = 0; i < repeats; i++)); do
    cp "$file" "$work/a.db"
    cp "$file" "$work/b.db"
    rm -f "$work/a.undo"
    recorded+=("$(time_ms "$cli" dedup "$work/a.db" t f --undo-file "$work/a.undo")")
    unrecorded+=("$(time_ms "$cli" dedup "$work/b.db" t f)")
    undone+=("$(time_ms "$cli" undo "$work/a.db" "$work/a.undo")")
    if [ "$i" -eq 0 ] && ! cmp -s <(sqlite3 "$work/a.db" 'SELECT * FROM t') <(sqlite3 "$file" 'SELECT * FROM t'); then
        echo "the undo left other rows than the table held" >&2
        exit 1
    fi
done
rm -f "$work/a.db" "$work/b.db" "$work/a.undo"
a=$(median "${recorded[@]}")
b=$(median "${unrecorded[@]}")
c=$(median "${undone[@]}")
echo "dedup --undo-file at $rows rows: recorded ${a} ms, unrecorded ${b} ms, ratio $(ratio "$a" "$b") (goal <= 1.5)"
echo "undo at $rows rows: ${c} ms, the de-duplication ${b} ms, ratio $(ratio "$c" "$b") (goal <= 1.5)"

# The check of the de-duplication's outcome (every row the delete and its triggers change, as
# the engine reports it, against the listed rows): the delete with the check against the same
# delete run plainly, each on a fresh copy, in one run.
read -r checked_ms plain_ms < <(build-bench/bench/rowsifter-bench-dedup-check "$file" t f "$work" "$repeats")
echo "dedup outcome check at $rows rows: delete checked ${checked_ms} ms, unchecked ${plain_ms} ms, ratio $(ratio "$checked_ms" "$plain_ms") (the dedup ratios above include it and keep their goals)"

# The window while its worker runs: the longest gap between two ticks of a 10 ms timer on the
# UI thread, during the finder and during the de-duplication, hand-back included.
# Then, on a third copy and the 10M-row table: free SQL that updates every row, free SQL that
# sorts every row followed by the navigator's Last, then its Refresh, the count of a view that joins 300,000 rows,
# the preview of 10M rows, and free SQL that filters the 10M rows (matches far apart, no sort)
# followed by Last, each printed beside the finder's gap as the reference.
huge=$data/t-10000000.db
[ -f "$huge" ] || { echo "Generating 10000000 rows into $huge ..."; generate_table "$huge" 10000000; }
cp "$file" "$work/a.db"
cp "$file" "$work/b.db"
cp "$file" "$work/c.db"
sqlite3 "$work/c.db" 'CREATE VIEW joined AS SELECT x.id, y.f FROM t x JOIN t y ON y.id = x.id WHERE x.id <= 300000'
read -r finder_gap dedup_gap busy_gap shown update_gap sorted_gap refresh_gap count_gap preview_gap slow_last_gap shown_more < <(QT_QPA_PLATFORM=offscreen build-bench/bench/rowsifter-bench-responsiveness "$work/a.db" t f "$work/b.db" "$work/c.db" "$huge")
rm -f "$work/a.db" "$work/b.db" "$work/c.db"
echo "window at $rows rows: longest UI-thread gap during the finder ${finder_gap} ms, during the de-duplication ${dedup_gap} ms, during a de-duplication while the user clicks other commands and switches pages ${busy_gap} ms (goal <= 50); progress and 停止 shown in ${shown} of the 3 runs"
echo "window: longest UI-thread gap during 执行 of an UPDATE of $rows rows ${update_gap} ms, reference the finder ${finder_gap} ms (goal <= 50)"
echo "window: longest UI-thread gap during 执行 of SELECT * FROM t ORDER BY f at $rows rows followed by Last ${sorted_gap} ms, reference the finder ${finder_gap} ms (goal <= 50)"
echo "window: longest UI-thread gap during the navigator's Refresh of that sorted result after Last ${refresh_gap} ms, reference the finder ${finder_gap} ms (goal <= 50)"
echo "window: longest UI-thread gap during 查总记录 of a view that joins 300,000 rows ${count_gap} ms, reference the finder ${finder_gap} ms (goal <= 50)"
echo "window: longest UI-thread gap during 预览数据 of 10,000,000 rows ${preview_gap} ms, reference the finder ${finder_gap} ms (goal <= 50)"
echo "window: longest UI-thread gap during 执行 of SELECT * FROM t WHERE rowid % 1000 = 0 at 10,000,000 rows (unsorted, its matches far apart) followed by Last ${slow_last_gap} ms, reference the finder ${finder_gap} ms (goal <= 50); progress and 停止 shown in ${shown_more} of these 6 runs"

# Memory of printing every row: the output streams packet by packet, so the peak resident
# memory of preview --rows must not grow with the table (1M rows against 5M rows).
peak_mb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'; }

# The preview at 5M rows against 50k rows: the opening up to the first packet must not grow
# with the table; and its record count against a plain SELECT count(*).
small=$data/t-50000.db
large=$data/t-5000000.db
[ -f "$small" ] || { echo "Generating 50000 rows into $small ..."; generate_table "$small" 50000; }
[ -f "$large" ] || { echo "Generating 5000000 rows into $large ..."; generate_table "$large" 5000000; }
rows_1m=$(peak_mb "$cli" preview "$file" t --rows)
rows_5m=$(peak_mb "$cli" preview "$large" t --rows)
echo "preview --rows peak memory: ${rows_1m} MB at $rows rows, ${rows_5m} MB at 5000000 rows, ratio $(ratio "$rows_5m" "$rows_1m") (goal: no growth, about 1.0)"
find_1m=$(peak_mb "$cli" find "$file" t f --rows)
find_5m=$(peak_mb "$cli" find "$large" t f --rows)
echo "find --rows peak memory: ${find_1m} MB at $rows rows, ${find_5m} MB at 5000000 rows, ratio $(ratio "$find_5m" "$find_1m") (goal: no growth beyond the grouping's own, whose first scan keeps 8 bytes a row: about 1.4; its bound at 10M rows is below)"
preview=build-bench/bench/rowsifter-bench-preview
read -r small_open _ _ < <("$preview" "$small" t 25)
read -r large_open large_count large_plain < <("$preview" "$large" t 25)
echo "preview opening: 5M rows ${large_open} ms, 50k rows ${small_open} ms, ratio $(ratio "$large_open" "$small_open") (goal <= 1.5)"
echo "preview record count at 5M rows: RecordCount ${large_count} ms, SELECT count(*) ${large_plain} ms, ratio $(ratio "$large_count" "$large_plain") (goal <= 1.2)"

# Memory on the largest tables, above each program's idle figure: the window's preview of 10M
# rows (only the first packet is fetched), Last and scrolling in it (a bounded cache of rows and
# a bounded window of them in the view), and the finder and the de-duplication at 10M rows
# (bounded by the engine's page cache: 2 x cache_size + 64 MB). Skipped with SKIP_10M=1.
if [ "${SKIP_10M:-0}" != "1" ]; then
    huge=$data/t-10000000.db
    [ -f "$huge" ] || { echo "Generating 10000000 rows into $huge ..."; generate_table "$huge" 10000000; }
    read -r window_idle window_added last_ms after_last after_scrolling < <(QT_QPA_PLATFORM=offscreen build-bench/bench/rowsifter-bench-window-memory "$huge" t)
    echo "window preview at 10M rows: ${window_added} MB above its idle ${window_idle} MB (goal <= 10 MB)"
    echo "window Last at 10M rows: ${last_ms} ms until the last row is current (goal <= 500 ms); peak above idle ${after_last} MB after Last, ${after_scrolling} MB after scrolling back to the first row and down 20,000 rows (goal <= 64 MB)"
    cache_mb=$(sqlite3 "$huge" 'PRAGMA page_size' | awk '{ printf "%.1f", $1 * 10000 / 1048576 }')
    bound=$(awk -v c="$cache_mb" 'BEGIN { printf "%.1f", 2 * c + 64 }')
    idle_mb=$(peak_mb "$cli" tables "$huge")
    finder_mb=$(peak_mb "$cli" find "$huge" t f)
    cp "$huge" "$work/huge.db"
    dedup_mb=$(peak_mb "$cli" dedup "$work/huge.db" t f)
    cp "$huge" "$work/huge.db"
    rm -f "$work/huge.undo"
    recorded_mb=$(peak_mb "$cli" dedup "$work/huge.db" t f --undo-file "$work/huge.undo")
    undo_mb=$(peak_mb "$cli" undo "$work/huge.db" "$work/huge.undo")
    rm -f "$work/huge.db" "$work/huge.undo"
    above() { awk -v a="$1" -v b="$idle_mb" 'BEGIN { printf "%.1f", a - b }'; }
    echo "finder at 10M rows: $(above "$finder_mb") MB above the tool's idle ${idle_mb} MB; de-duplication: $(above "$dedup_mb") MB; with its record (--undo-file): $(above "$recorded_mb") MB; its undo: $(above "$undo_mb") MB (bound 2 x ${cache_mb} MB cache + 64 MB = ${bound} MB)"
fi
