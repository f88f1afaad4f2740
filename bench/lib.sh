# Shared pieces of the benchmark scripts: data generation and side-by-side timing.

# generate_table FILE ROWS: t(id INTEGER PRIMARY KEY, f TEXT, payload TEXT) where 40% of the
# rows (those with id % 5 < 2) share their f, in groups of about three, spread over the table.
generate_table() {
    local file=$1 rows=$2
    rm -f "$file"
    sqlite3 "$file" <<SQL
PRAGMA journal_mode = OFF; -- (prints its new mode)
PRAGMA synchronous = OFF;
CREATE TABLE t(id INTEGER PRIMARY KEY, f TEXT, payload TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
INSERT INTO t(id, f, payload)
SELECT i,
       CASE WHEN i % 5 < 2 THEN 'dup-' || ((i * 7919) % max(1, $rows * 2 / 15)) ELSE 'uniq-' || i END,
       printf('%040d', i * 31)
FROM n;
SQL
}

# now_ms: a monotonic clock reading in milliseconds.
now_ms() {
    local ns
    ns=$(date +%s%N)
    echo $((ns / 1000000))
}

# time_ms COMMAND...: runs the command (output discarded) and prints its wall time in ms.
time_ms() {
    local start end
    start=$(now_ms)
    "$@" >/dev/null
    end=$(now_ms)
    echo $((end - start))
}

# median NUMBERS...
median() {
    printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

# ratio A B: A / B with two decimals.
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "inf"; else printf "%.2f\n", a / b }'
}
