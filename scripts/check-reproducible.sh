#!/bin/sh
# SPDX-License-Identifier: ISC
# Builds the release tarball of the last commit twice, the second time with
# everything a build could leak into its output changed: the build folder's
# name and depth, the number of CPUs, the umask, the user, the home folder,
# the time zone, the locale and the host name. Each build makes, with no
# setting of its own, the binary, cpack's .deb and .rpm, the Debian source
# package (.dsc, its tarballs) with its .debs (dpkg-buildpackage -us -uc),
# and the source RPM with its RPM (rpmbuild -ta). Fails unless every pair is
# the same bytes; prints their SHA-256 sums. The user and the host name
# change only when it runs as root.
# rpm keeps the host's name in what it makes, and this check gives both
# builds the same (_buildhost), as a build system gives all its builds. The
# build folder (_topdir) and the CPU count vary for rpmbuild too; the umask
# and the user vary for all but rpmbuild (below).
#   scripts/check-reproducible.sh
set -eu
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
tarball=$(sh scripts/make-tarball.sh HEAD "$work")
version=$(basename "$tarball" .tar.gz | sed 's/^aclstrip-//')

# The steps of one build, in an environment of nothing but the variation's
# settings: sh steps.sh TARBALL FOLDER BUILD_FOLDER UMASK.
cat > "$work/steps.sh" <<'END'
set -eu
umask "$4"
tar -xzf "$1" -C "$2"
cd "$2/$(basename "$1" .tar.gz)"
cmake -S . -B "$3" -G Ninja -DACLSTRIP_TESTS=OFF
cmake --build "$3"
cpack --config "$3/CPackConfig.cmake" -B "$3/packages"
# The Debian source package from a tree of its own, with the orig tarball
# beside it, as dpkg-source takes whatever else is in the tree for a change.
# dpkg-source records the modes of debian/'s files as they are on disk, so
# the tree keeps the tarball's modes whatever the umask (tar -p).
mkdir "$2/source"
tar -xpzf "$1" -C "$2/source"
cp "$(dirname "$1")"/aclstrip_*.orig.tar.gz "$2/source"
(cd "$2/source/$(basename "$1" .tar.gz)" && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -Pnocheck)
END

# The source RPM and the RPM, run as the invoking user under the usual
# umask, since the source RPM records the owner and the mode of its files,
# among them the spec that rpmbuild -ta writes out.
cat > "$work/rpm_steps.sh" <<'END'
set -eu
umask 022
cd "$2"
rpmbuild -ta --nodeps --nocheck --define "_topdir $3" --define "_buildhost aclstrip-builder" "$1"
END

# A locale other than C for the second build, made in a folder of its own
# from Debian's locale sources (the locales package), where installed.
locale_path=$work/locales
other_locale=C
mkdir "$locale_path"
if localedef -i tr_TR -f UTF-8 "$locale_path/tr_TR.UTF-8" 2>/dev/null; then
    other_locale=tr_TR.UTF-8
fi

# build_in FOLDER BUILD_FOLDER UMASK TZ LOCALE CPUS [USER HOST]
build_in() {
    folder=$1 build_folder=$2 mask=$3 zone=$4 locale=$5 cpus=$6 user=${7:-} host=${8:-}
    echo "building in $folder (build folder $build_folder, umask $mask, TZ=$zone, LC_ALL=$locale, CPUs $cpus${user:+, user $user, host name $host})"
    mkdir -p "$folder/home"
    environment="PATH=/usr/local/bin:/usr/bin:/bin HOME=$folder/home TZ=$zone LC_ALL=$locale LOCPATH=$locale_path"
    # shellcheck disable=SC2086 # the settings are separate words
    taskset -c "$cpus" env -i $environment sh "$work/rpm_steps.sh" "$tarball" "$folder" "$folder/rpmbuild" \
        > "$folder.rpm.log" 2>&1 || { tail -n 40 "$folder.rpm.log" >&2; echo "rpmbuild in $folder failed" >&2; exit 1; }
    # shellcheck disable=SC2086
    set -- taskset -c "$cpus" env -i $environment sh "$work/steps.sh" "$tarball" "$folder" "$build_folder" "$mask"
    if [ -n "$user" ]; then
        chown -R "$user" "$folder"
        # shellcheck disable=SC2016 # the inner shell expands its own arguments
        set -- unshare --uts sh -c 'hostname "$1" && shift && exec "$@"' sh "$host" \
            setpriv "--reuid=$(id -u "$user")" "--regid=$(id -g "$user")" --clear-groups "$@"
    fi
    "$@" > "$folder.log" 2>&1 || { tail -n 40 "$folder.log" >&2; echo "the build in $folder failed" >&2; exit 1; }
}

first=$work/a
second=$work/b/second/level/elsewhere
# Every CPU this may use for the first build; for the second, two of them
# where more are usable, else one.
all_cpus=$(taskset -pc $$ | sed 's/.*: //')
fewer_cpus=$(echo "$all_cpus" | tr ',' '\n' |
    awk -F- '{ for (cpu = $1; cpu <= ($2 == "" ? $1 : $2); cpu++) print cpu }' |
    awk '{ cpus[NR] = $1 } END { print (NR > 2 ? cpus[1] "," cpus[2] : cpus[1]) }')
build_in "$first" build 022 UTC0 C.UTF-8 "$all_cpus"
if [ "$(id -u)" -eq 0 ]; then
    build_in "$second" obj-other-name 077 "<+1345>-13:45" "$other_locale" "$fewer_cpus" nobody reproducible-check-other-host
else
    echo "not root: the user and the host name stay the same"
    build_in "$second" obj-other-name 077 "<+1345>-13:45" "$other_locale" "$fewer_cpus"
fi

# The files to compare, relative to each source tree or its parent.
outputs() {
    tree=$1/aclstrip-$version
    for file in "$tree"/"$2"/aclstrip "$tree"/"$2"/packages/aclstrip*.deb "$tree"/"$2"/packages/aclstrip*.rpm \
        "$1"/source/aclstrip_"$version".orig.tar.gz "$1"/source/aclstrip_"$version"-1.dsc \
        "$1"/source/aclstrip_"$version"-1.debian.tar.* "$1"/source/aclstrip*_"$version"-1_*.deb \
        "$1"/rpmbuild/SRPMS/aclstrip*.src.rpm "$1"/rpmbuild/RPMS/*/aclstrip*.rpm; do
        [ -e "$file" ] || { echo "missing: $file" >&2; exit 1; }
        echo "$file"
    done
}
outputs "$first" build > "$work/first.list"
outputs "$second" obj-other-name > "$work/second.list"
[ "$(wc -l < "$work/first.list")" -eq "$(wc -l < "$work/second.list")" ] || { echo "the builds made different files" >&2; exit 1; }

status=0
while read -r one <&3 && read -r two <&4; do
    sum_one=$(sha256sum "$one" | cut -d' ' -f1)
    sum_two=$(sha256sum "$two" | cut -d' ' -f1)
    name=$(echo "$one" | sed "s|^$first/||; s|^aclstrip-$version/||")
    if [ "$sum_one" = "$sum_two" ]; then
        echo "same      $sum_one  $name"
    else
        echo "DIFFERENT $sum_one $sum_two  $name"
        status=1
    fi
done 3< "$work/first.list" 4< "$work/second.list"
exit $status
