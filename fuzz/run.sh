#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for SECONDS (default 600), starting from the seeds in fuzz/corpus/<target>.
# New inputs go to build-fuzz/corpus/<target>; a crash is saved in build-fuzz/ and stops the run.
# Usage: fuzz/run.sh [SECONDS [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ROWSIFTER_PACKAGES+=(clang)
ensure_packages

seconds=${1:-600}
shift || true
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROWSIFTER_BUILD_FUZZ=ON \
    -DROWSIFTER_BUILD_TESTS=OFF -DROWSIFTER_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j2 --target fuzz_targets >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(fuzz_display_name fuzz_field_kind fuzz_free_sql_keywords fuzz_statement_splitter
             fuzz_connection_string fuzz_cli_arguments fuzz_update_table fuzz_match_key fuzz_dedup_differential
             fuzz_undo_differential)
fi
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
    corpus=build-fuzz/corpus/$target
    mkdir -p "$corpus"
    cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
    echo "== $target for $seconds s"
    (cd build-fuzz && "fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 "corpus/$target" 2>&1 |
        grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)' || true)
done
