#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Peak resident memory of aclstrip over generated exports of growing size,
# which should stay flat. Each export is made in a temporary directory and
# removed afterwards; sizes in MB (default 100 1024 4096). With "line", each
# export is one entry holding a single line of that many MiB (default 256
# 1024), and the peak is shown against the line's length.
#   bench/memory.sh [SIZE_MB ...]
#   bench/memory.sh line [LINE_MIB ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DACLSTRIP_BENCH=ON -DACLSTRIP_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
one_line=false
if [ "${1:-}" = line ]; then
    one_line=true
    shift
fi
sizes=("$@")
if [ ${#sizes[@]} -eq 0 ]; then
    if $one_line; then sizes=(256 1024); else sizes=(100 1024 4096); fi
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if $one_line; then
    printf '%10s %14s %12s %14s %10s\n' line_mib bytes peak_rss_kb peak_per_line seconds
    for size in "${sizes[@]}"; do
        line_bytes=$((size * 1024 * 1024))
        { printf 'dn: cn=a\ndescription: '; head -c "$line_bytes" /dev/zero | tr '\0' x; printf '\n'; } > "$work/export.ldif"
        result=$( { /usr/bin/time -f '%M %e' "$build/aclstrip" "$work/export.ldif" > /dev/null; } 2>&1 )
        peak=${result% *}
        printf '%10d %14d %12d %14.2f %10.2f\n' "$size" "$(stat -c %s "$work/export.ldif")" "$peak" \
            "$(echo "$peak * 1024 / $line_bytes" | bc -l)" ${result#* }
        rm -f "$work/export.ldif"
    done
    exit 0
fi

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
