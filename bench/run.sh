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

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DROWSIFTER_BUILD_TESTS=OFF >/dev/null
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
echo "finder at $rows rows: FindDuplicates ${a} ms, sqlite3 shell ${b} ms, ratio $(ratio "$a" "$b") (goal <= 1.3)"
