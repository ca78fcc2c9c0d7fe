#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Times aclstrip binaries under the CPU conditions the ranged path's plan
# must judge, output to /dev/null and to a file, alternating the runs round
# by round: the machine as it is; pinned to CPUs 4-7 while a busy loop runs
# on each of CPUs 0-3 (CPUs of its own free, the others busy); a busy loop
# on every CPU; two CPUs (taskset -c 0,1); a cgroup's CPU quota of 0.5 CPU.
# Prints the median seconds of each and, per round, the time over the
# first binary's under the same condition. Needs root (the cgroup) and
# eight CPUs. CONDITIONS and OUTPUTS, if set, choose among them.
#   [CONDITIONS="as_is own_free all_busy two_cpus quota"] [OUTPUTS="null file"] \
#     bench/plan_cpus.sh EXPORT ROUNDS BINARY...
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 3 ] || { echo "usage: bench/plan_cpus.sh EXPORT ROUNDS BINARY..." >&2; exit 2; }
export_file=$(realpath "$1")
rounds=$2
shift 2
binaries=()
for binary in "$@"; do binaries+=("$(realpath "$binary")"); done
out=$(mktemp)

period=100000
if grep -qw cpu /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
    group=/sys/fs/cgroup/aclstrip-plan-$$
    echo +cpu > /sys/fs/cgroup/cgroup.subtree_control
    mkdir "$group"
    echo "$((period / 2)) $period" > "$group/cpu.max"
else
    cpu_root=$(findmnt -n -o TARGET -t cgroup -O cpu | head -n 1)
    group=$cpu_root/aclstrip-plan-$$
    mkdir "$group"
    echo "$period" > "$group/cpu.cfs_period_us"
    echo "$((period / 2))" > "$group/cpu.cfs_quota_us"
fi
spinners=()
stop_spinners() {
    for spinner in "${spinners[@]}"; do kill "$spinner" 2>/dev/null || true; done
    for spinner in "${spinners[@]}"; do wait "$spinner" 2>/dev/null || true; done
    spinners=()
}
trap 'stop_spinners; rmdir "$group"; rm -f "$out"' EXIT
spin_on() {
    for cpu in "$@"; do
        taskset -c "$cpu" sh -c 'while :; do :; done' &
        spinners+=($!)
    done
}

# run CONDITION OUTPUT INDEX: one run, timed from after the busy loops start.
run() {
    local target=/dev/null
    [ "$2" = file ] && target=$out
    case $1 in
    as_is) start=$EPOCHREALTIME; "${binaries[$3]}" "$export_file" > "$target" ;;
    own_free) spin_on 0 1 2 3; start=$EPOCHREALTIME; taskset -c 4-7 "${binaries[$3]}" "$export_file" > "$target" ;;
    all_busy) spin_on 0 1 2 3 4 5 6 7; start=$EPOCHREALTIME; "${binaries[$3]}" "$export_file" > "$target" ;;
    two_cpus) start=$EPOCHREALTIME; taskset -c 0,1 "${binaries[$3]}" "$export_file" > "$target" ;;
    quota) start=$EPOCHREALTIME
        sh -c 'echo $$ > "$1/cgroup.procs"; shift; exec "$@"' sh "$group" "${binaries[$3]}" "$export_file" > "$target" ;;
    esac
    end=$EPOCHREALTIME
    stop_spinners
}

declare -A times
names=()
for condition in ${CONDITIONS:-as_is own_free all_busy two_cpus quota}; do
    for output in ${OUTPUTS:-null file}; do
        for index in "${!binaries[@]}"; do names+=("$condition $output $index"); done
    done
done
cat "$export_file" > /dev/null
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((round = 1; round <= rounds; round++)); do
    for name in "${names[@]}"; do
        sleep 0.2  # the quota replenished, the busy loops gone
        run $name
        times[$name]+="$(echo "$end - $start" | bc -l) "
    done
done

. bench/statistics.sh
printf 'export: %s, %d bytes, %d rounds; load average before %s, after %s\n' "$export_file" \
    "$(stat -c %s "$export_file")" "$rounds" "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)"
for index in "${!binaries[@]}"; do printf 'binary %d: %s\n' "$index" "${binaries[$index]}"; done
printf '%-9s %-6s %-6s %10s %12s\n' condition output binary median_s vs_binary_0
for name in "${names[@]}"; do
    read -r condition output index <<< "$name"
    printf '%-9s %-6s %-6s %10.3f %11.3fx\n' "$condition" "$output" "$index" "$(echo "${times[$name]}" | median)" \
        "$(per_round_ratio "$name" "$condition $output 0")"
done
