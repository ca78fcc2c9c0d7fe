#!/bin/sh
# SPDX-License-Identifier: ISC
# Runs the remedies and recipes that README.md and the manual page give for
# an export that does not fit, on broken copies of the bundled example, and
# checks that each fails as described and comes out right once remedied.
#   tests/recipes_test.sh ACLSTRIP_BINARY SOURCE_DIR
set -eu
aclstrip=$1
examples=$2/examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "recipes_test: $*" >&2; exit 1; }
cd "$work"
cp "$examples/export.ldif" export.ldif

# unfit NAME LINE: NAME is refused at line LINE.
unfit() {
    if "$aclstrip" "$1" > /dev/null 2> message; then fail "$1 was accepted"; fi
    grep -qx "inputfile $1 was not generated from earlier versions of treedump:line number:$2" message ||
        fail "$1: unexpected message: $(cat message)"
}
# remedied NAME: NAME, once remedied, gives the example's stripped output.
remedied() {
    "$aclstrip" "$1" | cmp -s - "$examples/export.stripped.ldif" || fail "the remedy for $1 does not work"
}

sed 's/$/\r/' export.ldif > crlf.ldif
unfit crlf.ldif 1
[ "$(sed -n '1p' crlf.ldif | cat -A)" = 'version: 1^M$' ] || fail "cat -A does not show the CR as described"
sed 's/\r$//' crlf.ldif > crlf-fixed.ldif
remedied crlf-fixed.ldif

printf '\357\273\277' | cat - export.ldif > bom.ldif
unfit bom.ldif 1
[ "$(sed -n '1p' bom.ldif | cat -A)" = 'M-oM-;M-?version: 1$' ] || fail "cat -A does not show the mark as described"
sed '1s/^\xEF\xBB\xBF//' bom.ldif > bom-fixed.ldif
remedied bom-fixed.ldif

awk 'NR == 8 { print "# a note" } { print }' export.ldif > comment.ldif
unfit comment.ldif 8
grep -v '^#' comment.ldif > comment-fixed.ldif
remedied comment-fixed.ldif

for blanks in 'NR == 1' 'NR == 3' '/^$/' 'END'; do
    awk "$blanks { print \"\" } { print }" export.ldif > blanks.ldif
    [ "$blanks" = END ] && printf '\n\n' >> blanks.ldif
    if "$aclstrip" blanks.ldif > /dev/null 2>&1; then fail "extra blank lines ($blanks) were accepted"; fi
    sed '/./,$!d' blanks.ldif | cat -s > blanks-fixed.ldif
    remedied blanks-fixed.ldif
done

# The dry run, and writing safely: a failed run leaves only the temporary file.
[ "$("$aclstrip" export.ldif > /dev/null && echo fits)" = fits ] || fail "the dry run does not say fits"
[ -z "$("$aclstrip" crlf.ldif > /dev/null 2>&1 && echo fits)" ] || fail "the dry run passes a CRLF export"
if "$aclstrip" crlf.ldif > stripped.tmp 2>/dev/null && mv stripped.tmp stripped.ldif; then fail "safe writing went on"; fi
[ ! -e stripped.ldif ] || fail "a failed run left stripped.ldif"
"$aclstrip" export.ldif > stripped.tmp && mv stripped.tmp stripped.ldif

# The summary of what was removed.
diff export.ldif stripped.ldif | sed -n 's/^< \([^: ]*\):.*/\1/p' | sort | uniq -c > summary || true
grep -q '^ *5 aclsource$' summary && grep -q '^ *5 ownersource$' summary ||
    fail "the summary does not count the source lines: $(cat summary)"

# Standard input is not read; a compressed export goes through a temporary file.
if "$aclstrip" < export.ldif > out 2> message; then fail "aclstrip < export.ldif succeeded"; fi
[ ! -s out ] && grep -q '^usage: ' message || fail "aclstrip < export.ldif does not print the usage line"
gzip -c export.ldif > export.ldif.gz
tmp=$(mktemp)
zcat export.ldif.gz > "$tmp" && "$aclstrip" "$tmp" > from-gz.ldif
rm -f "$tmp"
cmp -s from-gz.ldif "$examples/export.stripped.ldif" || fail "the compressed export recipe does not work"

# Watching a run's progress from outside, with pv: the output passes whole,
# and pv measures it against the export's size (drawn when forced to, as its
# standard error is no terminal here).
"$aclstrip" export.ldif | pv -s "$(stat -c %s export.ldif)" > watched.ldif
cmp -s watched.ldif "$examples/export.stripped.ldif" || fail "the output through pv differs"
"$aclstrip" export.ldif | pv -f -s "$(stat -c %s export.ldif)" > /dev/null 2> progress
grep -q '%' progress || fail "pv showed no progress: $(cat progress)"

# An unquoted ? is a pattern: with a one-character file here, it names that file.
: > x
if "$aclstrip" '?' > /dev/null 2>&1; then fail "a quoted ? does not ask for the usage line"; fi
# shellcheck disable=SC2211 # the pattern is the point
"$aclstrip" ? > /dev/null 2>&1 || fail "an unquoted ? did not name the file x"
for name in --help -; do
    "$aclstrip" "$name" > /dev/null 2> message && fail "$name was not taken as a file name"
    grep -q "unable to open input file $name\.$" message || fail "$name was not taken as a file name"
done
echo "recipes_test: the documented remedies and recipes work"
