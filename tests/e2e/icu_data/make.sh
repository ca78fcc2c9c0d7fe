#!/bin/sh
# SPDX-License-Identifier: ISC
# Makes in OUT_DIR the two normalization data files that the end-to-end
# tests put under $ICU_DATA, where ICU would look for them before its
# linked-in data:
#   custom_nfkc_cf.nrm   from custom_nfkc_cf.txt beside this script
#   damaged_nfkc_cf.nrm  the same with its trie overwritten by spaces, so
#                        lookups point past the end of the data
# The test build runs it; gennorm2 comes with ICU's development files
# (Debian's libicu-dev depends on icu-devtools, which has it).
#   sh tests/e2e/icu_data/make.sh GENNORM2 OUT_DIR
set -eu
gennorm2=$1
out=$2
"$gennorm2" -s "$(dirname "$0")" -u 15.0.0 custom_nfkc_cf.txt -o "$out/custom_nfkc_cf.nrm" >/dev/null
# The data header takes 32 bytes; the trie starts 80 bytes later with a
# 16-byte header of its own and ends where the second index (at byte 36)
# says the extra data begins.
extra_data=$(od -An -tu4 -j36 -N4 "$out/custom_nfkc_cf.nrm" | tr -d ' ')
[ "$extra_data" -gt 96 ] || { echo "make.sh: unexpected layout of custom_nfkc_cf.nrm" >&2; exit 1; }
cp "$out/custom_nfkc_cf.nrm" "$out/damaged_nfkc_cf.nrm.tmp"
head -c $((32 + extra_data - 128)) /dev/zero | tr '\0' ' ' |
    dd of="$out/damaged_nfkc_cf.nrm.tmp" bs=1 seek=128 conv=notrunc 2>/dev/null
mv "$out/damaged_nfkc_cf.nrm.tmp" "$out/damaged_nfkc_cf.nrm"
