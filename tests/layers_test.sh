#!/bin/sh
# SPDX-License-Identifier: ISC
# The source folders are floors, and code includes only from its own floor
# or one below: simd (byte-level vector helpers) < io (byte sources and
# sinks) < ldif and dn (side by side, neither using the other) < filter < cli.
# Unit tests beside the code may use anything. Fails on the first include
# that climbs.
#   tests/layers_test.sh SOURCE_DIR
set -eu
src=$1/src
floor() {
    case $1 in
    simd) echo 0 ;;
    io) echo 1 ;;
    ldif | dn) echo 2 ;;
    filter) echo 3 ;;
    cli) echo 4 ;;
    *) echo "" ;;
    esac
}
status=0
for file in "$src"/*/*; do
    case $file in *_test.cc) continue ;; esac
    folder=$(basename "$(dirname "$file")")
    own=$(floor "$folder")
    [ -n "$own" ] || { echo "layers_test: $folder/ is on no floor" >&2; status=1; continue; }
    for included in $(sed -n 's/^#include "\([a-z_]*\)\/.*"$/\1/p' "$file"); do
        other=$(floor "$included")
        if [ -z "$other" ] || [ "$other" -gt "$own" ] || { [ "$other" -eq "$own" ] && [ "$included" != "$folder" ]; }; then
            echo "layers_test: ${file#"$src"/} includes from $included/" >&2
            status=1
        fi
    done
done
[ $status -eq 0 ] && echo "layers_test: every include stays on its floor or goes down"
exit $status
