#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# CPU time per megabyte of one entry whose DN is one long value, made of
# runs of marks in the shapes of bench/make_dn_export.py (a plain value of
# letters beside them), with its aclsource in capitals so that both are
# folded: the time should stay flat as the DN grows. Prints, for each shape
# and size, the median of three runs' CPU seconds (user and system), the
# seconds per MB and the peak resident memory.
#   bench/hostile_dn.sh [BINARY] [SIZE_IN_KB...]
# Without BINARY (or with "-"), times this tree's release build
# (build-bench/); the sizes default to 1024 and 16384. The exports are made
# in a temporary directory and removed.
set -euo pipefail
cd "$(dirname "$0")/.."

binary=${1:--}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1024 16384)
if [ "$binary" = - ]; then
    build="build-bench"
    generator=(-G Ninja)
    [ -f "$build/CMakeCache.txt" ] && generator=()
    cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DACLSTRIP_BENCH=ON -DACLSTRIP_TESTS=OFF >/dev/null
    cmake --build "$build" --target aclstrip >/dev/null
    binary=$build/aclstrip
fi
binary=$(realpath "$binary")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. bench/statistics.sh

printf 'load average %s; %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)" "$binary"
printf '%-24s %8s %10s %10s %10s\n' shape size_kb cpu_s cpu_s/MB peak_kb
for shape in plain alternating removed_between one_run one_run_removed_between; do
    for size in "${sizes[@]}"; do
        python3 bench/make_dn_export.py hostile $((size * 1024)) "$shape" > "$work/input.ldif"
        runs="" peak=0
        for _ in 1 2 3; do
            read -r user system kb < <( { /usr/bin/time -f '%U %S %M' "$binary" "$work/input.ldif" > /dev/null; } 2>&1 )
            runs+="$(echo "$user + $system" | bc -l) "
            peak=$kb
        done
        seconds=$(echo "$runs" | median)
        printf '%-24s %8d %10.2f %10.3f %10d\n' "$shape" "$size" "$seconds" "$(echo "$seconds * 1024 / $size" | bc -l)" "$peak"
    done
done
