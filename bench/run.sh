#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Times aclstrip against cat, wc -l and the awk reference filter on one
# generated export, alternating the commands round by round, and prints the
# medians, the ratios per round and aclstrip's peak resident memory: aclstrip
# with output to /dev/null against wc -l, and aclstrip with output to a file
# against cat with output to a file.
#   bench/run.sh [SIZE_IN_MB] [ROUNDS] [OTHER_BINARY]
# With OTHER_BINARY (another build of aclstrip, e.g. of an earlier commit),
# times that binary in each round beside this one instead of awk, and prints
# this one's time over the other's, to /dev/null and to a file.
# The export is made once in $ACLSTRIP_BENCH_DIR (default: a directory under
# /tmp) and kept for the next run. Builds build-bench/ as a release build.
set -euo pipefail
cd "$(dirname "$0")/.."

size_mb=${1:-1024}
rounds=${2:-5}
other=${3:+$(realpath "$3")}
dir=${ACLSTRIP_BENCH_DIR:-${TMPDIR:-/tmp}/aclstrip-bench}
build=build-bench

# A build-bench/ configured by hand keeps the generator it was made with.
generator=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] && generator=()
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DACLSTRIP_BENCH=ON -DACLSTRIP_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null

mkdir -p "$dir"
export_file="$dir/export-${size_mb}MB.ldif"
if [ ! -f "$export_file" ]; then
    echo "making $export_file"
    "$build/bench/make_export" $((size_mb * 1024 * 1024)) 42 > "$export_file.part"
    mv "$export_file.part" "$export_file"
fi
out_file="$dir/stripped.ldif"
bytes=$(stat -c %s "$export_file")

aclstrip_null() { "$build/aclstrip" "$export_file" > /dev/null; }
aclstrip_file() { "$build/aclstrip" "$export_file" > "$out_file"; }
cat_null() { cat "$export_file" > /dev/null; }
cat_file() { cat "$export_file" > "$out_file"; }
wc_lines() { wc -l "$export_file" > /dev/null; }
awk_null() { mawk -f bench/strip.awk "$export_file" > /dev/null; }
commands=(aclstrip_null aclstrip_file cat_null cat_file wc_lines awk_null)
other_null() { "$other" "$export_file" > /dev/null; }
other_file() { "$other" "$export_file" > "$out_file"; }
[ -z "$other" ] || commands=(aclstrip_null other_null aclstrip_file other_file cat_null cat_file wc_lines)

seconds() {
    local start=$EPOCHREALTIME
    "$1"
    local end=$EPOCHREALTIME
    echo "$end - $start" | bc -l
}

# The written file is removed and flushed after each command, untimed, so no
# command waits for the write-back or removal of another's output.
settle() { rm -f "$out_file"; sync; }

declare -A times
for command in "${commands[@]}"; do "$command"; settle; done  # warm-up: page cache and binaries
for ((round = 1; round <= rounds; round++)); do
    for command in "${commands[@]}"; do
        times[$command]+="$(seconds "$command") "
        settle
    done
done

. bench/statistics.sh

printf 'export: %s, %d bytes, %d rounds on %d cores\n' "$export_file" "$bytes" "$rounds" "$(nproc)"
printf '%-16s %10s %10s\n' command median_s MB/s
for command in "${commands[@]}"; do
    m=$(echo "${times[$command]}" | median)
    printf '%-16s %10.4f %10.0f\n' "$command" "$m" "$(echo "$bytes / 1000000 / $m" | bc -l)"
done
printf 'aclstrip > /dev/null vs wc -l:  %.2fx (median of per-round ratios)\n' "$(per_round_ratio aclstrip_null wc_lines)"
printf 'aclstrip > file vs cat > file:  %.2fx\n' "$(per_round_ratio aclstrip_file cat_file)"
if [ -n "$other" ]; then
    printf 'aclstrip > /dev/null vs %s:  %.3fx\n' "$other" "$(per_round_ratio aclstrip_null other_null)"
    printf 'aclstrip > file vs %s > file:  %.3fx\n' "$other" "$(per_round_ratio aclstrip_file other_file)"
else
    printf 'awk filter vs aclstrip:         %.1fx faster\n' "$(per_round_ratio awk_null aclstrip_null)"
fi
peak=$( { /usr/bin/time -f '%M' "$build/aclstrip" "$export_file" > /dev/null; } 2>&1 )
printf 'aclstrip peak resident memory:  %d KB\n' "$peak"
rm -f "$out_file"
