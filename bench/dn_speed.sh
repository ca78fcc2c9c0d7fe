#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Times the DN work of an entry that holds its own ACL, on three exports of
# the same entries whose every aclsource names its entry in other case and
# spacing (bench/make_dn_export.py): DNs of plain ASCII, DNs with accented
# letters written as they are, and the same written in base64. Each binary
# runs on each export in turn, round by round, pinned to one CPU so that
# every binary filters on one thread whatever the machine's load; prints the
# median CPU time (user and system) and wall time per entry, and each
# binary's CPU time over the first one's, the median of the per-round ratios.
#   bench/dn_speed.sh [ENTRIES] [ROUNDS] [BINARY...]
# Without BINARY, times this tree's release build (build-bench/). The
# exports are made once in $ACLSTRIP_BENCH_DIR (default: a directory under
# /tmp) and kept; ACLSTRIP_BENCH_CPU picks the CPU (default 0).
set -euo pipefail
cd "$(dirname "$0")/.."

entries=${1:-300000}
rounds=${2:-7}
shift 2 || true
dir=${ACLSTRIP_BENCH_DIR:-${TMPDIR:-/tmp}/aclstrip-bench}
cpu=${ACLSTRIP_BENCH_CPU:-0}
binaries=()
for binary in "$@"; do binaries+=("$(realpath "$binary")"); done
if [ ${#binaries[@]} -eq 0 ]; then
    build="build-bench"
    generator=(-G Ninja)
    [ -f "$build/CMakeCache.txt" ] && generator=()
    cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DACLSTRIP_BENCH=ON -DACLSTRIP_TESTS=OFF >/dev/null
    cmake --build "$build" --target aclstrip >/dev/null
    binaries=("$PWD/$build/aclstrip")
fi

mkdir -p "$dir"
kinds=(ascii utf8 base64)
for kind in "${kinds[@]}"; do
    file="$dir/dn-$kind-$entries.ldif"
    [ -f "$file" ] || { python3 bench/make_dn_export.py "$entries" "$kind" > "$file.part" && mv "$file.part" "$file"; }
done

# run BINARY FILE: prints the CPU seconds and the wall seconds of one run.
run() {
    local report
    report=$( { /usr/bin/time -f '%U %S %e' taskset -c "$cpu" "$1" "$2" > /dev/null; } 2>&1 )
    awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' <<< "$report"
}

declare -A times walls
for kind in "${kinds[@]}"; do
    for binary in "${binaries[@]}"; do run "$binary" "$dir/dn-$kind-$entries.ldif" > /dev/null; done  # warm-up
done
for ((round = 1; round <= rounds; round++)); do
    for kind in "${kinds[@]}"; do
        for i in "${!binaries[@]}"; do
            read -r cpu_seconds wall_seconds < <(run "${binaries[$i]}" "$dir/dn-$kind-$entries.ldif")
            times[$kind.$i]+="$cpu_seconds "
            walls[$kind.$i]+="$wall_seconds "
        done
    done
done

. bench/statistics.sh

printf '%d entries an export, %d rounds on CPU %s; load average %s\n' "$entries" "$rounds" "$cpu" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-7s %-3s %12s %12s %10s  %s\n' export bin cpu_us/entry wall_us/entry cpu_ratio binary
for kind in "${kinds[@]}"; do
    for i in "${!binaries[@]}"; do
        cpu_median=$(echo "${times[$kind.$i]}" | median)
        wall_median=$(echo "${walls[$kind.$i]}" | median)
        printf '%-7s %-3d %12.3f %12.3f %10.3f  %s\n' "$kind" "$i" "$(echo "$cpu_median * 1000000 / $entries" | bc -l)" \
            "$(echo "$wall_median * 1000000 / $entries" | bc -l)" "$(per_round_ratio "$kind.$i" "$kind.0")" "${binaries[$i]}"
    done
done
