#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Peak resident memory of aclstrip over generated exports of growing size,
# which should stay flat. Each export is made in a temporary directory and
# removed afterwards; sizes in MB (default 100 1024 4096).
#   bench/memory.sh [SIZE_MB ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DACLSTRIP_BENCH=ON -DACLSTRIP_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1024 4096)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%10s %14s %12s %10s\n' size_mb bytes peak_rss_kb seconds
for size in "${sizes[@]}"; do
    free_mb=$(df -Pm "$work" | awk 'NR == 2 { print $4 }')
    if [ "$free_mb" -lt $((size + 1024)) ]; then
        echo "skipping ${size} MB: only ${free_mb} MB free in $work" >&2
        continue
    fi
    "$build/bench/make_export" $((size * 1024 * 1024)) 42 > "$work/export.ldif"
    result=$( { /usr/bin/time -f '%M %e' "$build/aclstrip" "$work/export.ldif" > /dev/null; } 2>&1 )
    printf '%10d %14d %12d %10.2f\n' "$size" "$(stat -c %s "$work/export.ldif")" ${result% *} ${result#* }
    rm -f "$work/export.ldif"
done
