#!/bin/sh
# SPDX-License-Identifier: ISC
# The floors' rule where the build cannot enforce it. The build gives each
# floor an include root that shows only the floors it links, but it sees
# only what it compiles, in the one configuration it was set up for: not a
# header that no compiled file includes, not an include in a branch of #if
# that this build leaves out, not a new source folder that no floor names,
# and not the system's headers, which every floor finds. So this reads the
# text: each file under src/ includes only from the floors its own floor
# sees, as the build declares them, and only dn/ includes ICU. Unit tests
# beside the code may use anything.
#   tests/layers_test.sh SOURCE_DIR FLOOR=SEEN[,SEEN...]...
set -eu
src=$1/src
shift
views=" $* "
# The floors that `floor` sees, its own among them, separated by spaces.
seen_from() {
    view=${views#* "$1"=}
    [ "$view" != "$views" ] || return 0
    echo "${view%% *}" | tr , ' '
}
status=0
for file in "$src"/*/*; do
    case $file in *_test.cc) continue ;; esac
    folder=$(basename "$(dirname "$file")")
    seen=$(seen_from "$folder")
    [ -n "$seen" ] || { echo "layers_test: $folder/ is on no floor" >&2; status=1; continue; }
    for included in $(sed -n 's/^ *# *include *"\([a-z_]*\)\/.*"/\1/p' "$file"); do
        case " $seen " in
        *" $included "*) ;;
        *) echo "layers_test: ${file#"$src"/} includes from $included/" >&2; status=1 ;;
        esac
    done
    if [ "$folder" != dn ] && grep -q '^ *# *include *<unicode/' "$file"; then
        echo "layers_test: ${file#"$src"/} includes ICU, which only dn/ uses" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "layers_test: every include comes from a floor its own floor sees"
exit $status
