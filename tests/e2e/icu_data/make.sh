#!/bin/sh
# SPDX-License-Identifier: ISC
# Makes the two normalization data files that the end-to-end tests put under
# $ICU_DATA, where ICU would look for them before its linked-in data:
#   custom_nfkc_cf.nrm   well-formed, but folds nothing except A to a
#   damaged_nfkc_cf.nrm  the same with its trie overwritten by spaces, so
#                        lookups point past the end of the data
# Needs gennorm2 (Debian package icu-devtools). Run from this directory.
set -eu
source=$(mktemp)
trap 'rm -f "$source"' EXIT
printf '* Unicode 15.0.0\n0041>0061\n' > "$source"
gennorm2 -u 15.0.0 "$source" -o custom_nfkc_cf.nrm
# The data header takes 32 bytes; the trie starts 80 bytes later with a
# 16-byte header of its own and ends where the second index (at byte 36)
# says the extra data begins.
extra_data=$(od -An -tu4 -j36 -N4 custom_nfkc_cf.nrm | tr -d ' ')
cp custom_nfkc_cf.nrm damaged_nfkc_cf.nrm
head -c $((32 + extra_data - 128)) /dev/zero | tr '\0' ' ' |
    dd of=damaged_nfkc_cf.nrm bs=1 seek=128 conv=notrunc 2>/dev/null
