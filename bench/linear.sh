#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Shows that inputs which would be quadratic in a naive parser run in time
# proportional to their size: each class at 1x, 2x and 4x, with the time per
# input byte, which should stay flat. The *_short_reads classes run the binary
# with every read cut to 4000 bytes (bench/short_reads.cc, preloaded), as on
# some network file systems. Builds build-bench/ as a release build;
# ACLSTRIP_LINEAR_CLASSES names the classes to run, all by default.
#   bench/linear.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DACLSTRIP_BENCH=ON -DACLSTRIP_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

repeat() { # repeat TEXT COUNT
    awk -v text="$1" -v count="$2" 'BEGIN { for (i = 0; i < count; i++) printf "%s", text }'
}

# Each maker writes one export whose size grows with $1.
rdns() {  # a DN of $1 RDNs, and its source spelled otherwise, so both are normalized
    printf 'dn: '; repeat 'cn=x,' "$1"; printf 'o=y\naclsource: '; repeat 'CN=X, ' "$1"; printf 'O=Y\naclentry: a\n'
}
backslashes() {  # a value of $1 escaped backslashes
    printf 'dn: cn='; repeat '\\\\' "$1"; printf '\naclsource: CN='; repeat '\\5C' "$1"; printf '\naclentry: a\n'
}
plus_signs() {  # a multi-valued RDN of $1 values
    printf 'dn: '; repeat 'cn=a+' "$1"; printf 'cn=b\naclsource: '; repeat 'CN=A + ' "$1"; printf 'CN=B\naclentry: a\n'
}
nested() {  # a DN within a value within a value, $1 deep, and its source with other names for the types
    printf 'dn: '; repeat 'seeAlso=' "$1"; printf 'cn=x\naclsource: '; repeat 'SEEALSO = 2.5.4.34=' $(($1 / 2)); printf 'CN=X\naclentry: a\n'
}
nested_escapes() {  # the same, each level undoing one escape of the innermost value's
    printf 'dn: '; repeat 'seeAlso=' "$1"; printf 'cn=x\\'; repeat '5C' "$1"; printf '41\naclsource: '
    repeat 'SEEALSO = 2.5.4.34=' $(($1 / 2)); printf 'CN=X\\'; repeat '5c' "$1"; printf '41\naclentry: a\n'
}
long_line() {  # one line of $1 MB
    printf 'dn: cn=a\ndescription: '; head -c $(($1 * 1000000)) /dev/zero | tr '\0' x; printf '\n'
}
entries() {  # $1 small entries
    awk -v count="$1" 'BEGIN { for (i = 0; i < count; i++)
        printf "dn: cn=%d,o=y\naclsource: o=y\naclentry: a\ncn: %d\n\n", i, i }'
}

seconds() {  # the best of three runs
    local best=""
    for _ in 1 2 3; do
        local start=$EPOCHREALTIME
        env ${preload:+LD_PRELOAD="$preload"} "$build/aclstrip" "$1" > /dev/null
        local took
        took=$(echo "$EPOCHREALTIME - $start" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$took < $best" | bc -l)" -eq 1 ]; then best=$took; fi
    done
    echo "$best"
}

printf '%-22s %10s %12s %10s %12s\n' class size bytes seconds ns_per_byte
for class in ${ACLSTRIP_LINEAR_CLASSES:-rdns backslashes plus_signs nested nested_escapes long_line entries long_line_short_reads entries_short_reads}; do
    preload=""
    case $class in
        *_short_reads) preload=$PWD/$build/bench/libshort_reads.so ;;
    esac
    maker=${class%_short_reads}
    case $class in
        rdns) base=10000 ;;
        nested | nested_escapes) base=100000 ;;
        backslashes | plus_signs) base=1000000 ;;
        long_line) base=25 ;;
        entries) base=250000 ;;
        long_line_short_reads) base=16 ;;
        entries_short_reads) base=250000 ;;
    esac
    for factor in 1 2 4; do
        size=$((base * factor))
        "$maker" "$size" > "$work/input.ldif"
        bytes=$(stat -c %s "$work/input.ldif")
        took=$(seconds "$work/input.ldif")
        printf '%-22s %10d %12d %10.4f %12.2f\n' "$class" "$size" "$bytes" "$took" "$(echo "$took * 1000000000 / $bytes" | bc -l)"
    done
done
