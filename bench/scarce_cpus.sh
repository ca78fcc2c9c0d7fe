#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Times aclstrip binaries where CPU time is scarce: on one CPU (taskset -c 0),
# on one CPU that a busy loop shares, and in a cgroup whose CPU quota is a
# fraction of one CPU, each binary
# reading as it chooses and with no room for its reading thread (as nobody,
# ulimit -u 1), which gives its plain reads. Alternates the runs round by round and prints the
# median seconds of each, and each run's time over the first binary's plain
# reads under the same condition.
#   bench/scarce_cpus.sh [SIZE_IN_MB] [ROUNDS] [QUOTA] BINARY...
# QUOTA is in CPUs (default 0.25). The quota is set with cgroup v2's cpu.max
# where the cpu controller is there, else with v1's cpu.cfs_quota_us. The
# export is made by bench/run.sh's generator in $ACLSTRIP_BENCH_DIR, as
# there. Needs root, for the cgroup and to run as nobody.
set -euo pipefail
cd "$(dirname "$0")/.."

size_mb=${1:-256}
rounds=${2:-5}
quota=${3:-0.25}
shift 3 || { echo "usage: bench/scarce_cpus.sh SIZE_IN_MB ROUNDS QUOTA BINARY..." >&2; exit 2; }
[ $# -gt 0 ] || { echo "usage: bench/scarce_cpus.sh SIZE_IN_MB ROUNDS QUOTA BINARY..." >&2; exit 2; }
binaries=()
for binary in "$@"; do binaries+=("$(realpath "$binary")"); done
dir=${ACLSTRIP_BENCH_DIR:-${TMPDIR:-/tmp}/aclstrip-bench}
build=build-bench

generator=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] && generator=()
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DACLSTRIP_BENCH=ON -DACLSTRIP_TESTS=OFF >/dev/null
cmake --build "$build" --target make_export >/dev/null
mkdir -p "$dir"
chmod 755 "$dir"
export_file="$dir/export-${size_mb}MB.ldif"
if [ ! -f "$export_file" ]; then
    echo "making $export_file"
    "$build/bench/make_export" $((size_mb * 1024 * 1024)) 42 > "$export_file.part"
    mv "$export_file.part" "$export_file"
fi
chmod 644 "$export_file"

# The cgroup, on whichever hierarchy holds the cpu controller.
period=100000
quota_us=$(echo "$quota * $period / 1" | bc)
if grep -qw cpu /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
    group=/sys/fs/cgroup/aclstrip-scarce-$$
    echo +cpu > /sys/fs/cgroup/cgroup.subtree_control
    mkdir "$group"
    echo "$quota_us $period" > "$group/cpu.max"
    quota_file="cpu.max: $(cat "$group/cpu.max")"
else
    cpu_root=$(findmnt -n -o TARGET -t cgroup -O cpu | head -n 1)
    [ -n "$cpu_root" ] || { echo "no cgroup with the cpu controller" >&2; exit 1; }
    group=$cpu_root/aclstrip-scarce-$$
    mkdir "$group"
    echo "$period" > "$group/cpu.cfs_period_us"
    echo "$quota_us" > "$group/cpu.cfs_quota_us"
    quota_file="cpu.cfs_quota_us $(cat "$group/cpu.cfs_quota_us") over cpu.cfs_period_us $(cat "$group/cpu.cfs_period_us")"
fi
trap 'rmdir "$group"' EXIT

# run CONDITION MODE INDEX: one run of binary INDEX, its output dropped.
# MODE is "chosen" (reads as the binary chooses) or "plain" (no thread can
# start, so it reads on its main thread).
run() {
    local -a prefix=()
    [ "$2" = plain ] && prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc=1)
    if [ "$1" = one_cpu ]; then
        taskset -c 0 "${prefix[@]}" "${binaries[$3]}" "$export_file" > /dev/null
    elif [ "$1" = busy_cpu ]; then
        taskset -c 0 sh -c 'while :; do :; done' &
        taskset -c 0 "${prefix[@]}" "${binaries[$3]}" "$export_file" > /dev/null
        kill $!
        wait $! 2>/dev/null || true
    else
        sh -c 'echo $$ > "$1/cgroup.procs"; shift; exec "$@"' sh "$group" "${prefix[@]}" "${binaries[$3]}" \
            "$export_file" > /dev/null
    fi
}
# Between runs, untimed: the busy loop gone, and the group's quota
# replenished, so that no run starts throttled for the one before.
settle() { sleep 0.25; }

declare -A times
names=()
for condition in one_cpu busy_cpu quota; do
    for index in "${!binaries[@]}"; do
        for mode in chosen plain; do names+=("$condition $mode $index"); done
    done
done
for name in "${names[@]}"; do run $name; done  # warm-up
for ((round = 1; round <= rounds; round++)); do
    for name in "${names[@]}"; do
        settle
        start=$EPOCHREALTIME
        run $name
        end=$EPOCHREALTIME
        times[$name]+="$(echo "$end - $start" | bc -l) "
    done
done

. bench/statistics.sh
printf 'export: %s, %d bytes, %d rounds; quota: %s CPU (%s)\n' "$export_file" "$(stat -c %s "$export_file")" \
    "$rounds" "$quota" "$quota_file"
for index in "${!binaries[@]}"; do printf 'binary %d: %s\n' "$index" "${binaries[$index]}"; done
printf '%-9s %-7s %-6s %10s %18s\n' condition binary reads median_s vs_binary_0_plain
for name in "${names[@]}"; do
    read -r condition mode index <<< "$name"
    printf '%-9s %-7s %-6s %10.3f %17.3fx\n' "$condition" "$index" "$mode" "$(echo "${times[$name]}" | median)" \
        "$(per_round_ratio "$name" "$condition plain 0")"
done
