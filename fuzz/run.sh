#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Builds every target with clang, the fuzzers on, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (a plain build, so the fuzz
# option is known to build the whole project) and runs each fuzzer for
# SECONDS (default 60) on a copy of the checked-in seed corpus. Fails when a
# fuzzer finds a crash; the input that caused it is left in build-fuzz/ as
# crash-* (or leak-*, timeout-*).
#   fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

sh scripts/install-packages.sh clang libclang-rt-14-dev
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DACLSTRIP_FUZZ=ON -DACLSTRIP_SANITIZE=ON -DACLSTRIP_WERROR=ON >/dev/null
cmake --build build-fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in filter dn ranges; do
    mkdir -p "$work/$target"
    # The ranged filter starts from the filter's seeds.
    seeds=fuzz/corpus/$target
    [ "$target" = ranges ] && seeds=fuzz/corpus/filter
    echo "== ${target}_fuzzer for ${seconds}s"
    if ! build-fuzz/fuzz/${target}_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix=build-fuzz/ "$work/$target" "$seeds" > "$work/$target.log" 2>&1; then
        tail -n 60 "$work/$target.log"
        echo "${target}_fuzzer found a failure; its input is in build-fuzz/" >&2
        status=1
        continue
    fi
    # Only a report: the fuzzer's status above decides. The log may hold
    # bytes of the inputs, so it is read as text, and a summary that finds
    # nothing does not fail the run.
    grep -a -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
        "$work/$target.log" || true
done
exit $status
