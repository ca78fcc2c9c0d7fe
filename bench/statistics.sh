# SPDX-License-Identifier: ISC
# shellcheck shell=bash
# Sourced by the timing scripts, which keep each run's seconds in the
# associative array `times`, a space-separated list per name.

# The median of the numbers on standard input, one or more per line.
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# per_round_ratio A B: the median over the rounds of A's time over B's in
# the same round.
per_round_ratio() {
    paste -d' ' <(echo "${times[$1]}" | tr ' ' '\n' | grep .) <(echo "${times[$2]}" | tr ' ' '\n' | grep .) |
        awk '{ print $1 / $2 }' | tr '\n' ' ' | median
}
