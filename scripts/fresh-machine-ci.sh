#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Runs CI on a fresh machine: a new Debian 12 (bookworm) chroot made with
# debootstrap's minbase variant, plus what a fresh build machine has
# (build-essential, cmake, ninja-build, git, python3, ca-certificates), a
# policy-rc.d that refuses to start any service, and a clean clone of the
# given commit, in which "CI=true bash .ci/run" runs as root, with no
# standard input and a clean environment. Its exit status is .ci/run's.
#   scripts/fresh-machine-ci.sh [--minimal] [--keep] [REPOSITORY [REF]]
# REPOSITORY defaults to the repository this script is in, REF to HEAD.
# --minimal: a minbase chroot with only git and ca-certificates (a slim
# machine that has cloned the tree), in which the README's two commands run
# instead: the quick start, whose output must be the stripped example, then
# the test command; build-essential must still be absent at the end.
# --keep: the chroot is left in place at the end (its mounts are not).
# Needs root. Installs debootstrap on this machine if it is missing, and
# nothing else. The chroot's apt uses this machine's package sources.
# The chroot runs in mount and PID namespaces of its own: /proc, /sys (with
# the cgroups) and /dev (with /dev/pts and /dev/fuse) mounted there are
# never seen here, and when .ci/run ends every process it left behind ends
# with it and the mounts go with the namespace.
# The pristine debootstrap result is cached as a tarball under
# /var/cache/aclstrip-fresh-ci/ (ACLSTRIP_FRESH_CACHE), one per variant, and
# each run unpacks a new chroot from it; delete the tarball to make it anew.
# Each chroot is made under /var/tmp (ACLSTRIP_FRESH_WORK) and removed at
# the end.
set -euo pipefail

minimal=false
keep=false
while [ $# -gt 0 ]; do
    case $1 in
        --minimal) minimal=true ;;
        --keep) keep=true ;;
        -*) echo "usage: scripts/fresh-machine-ci.sh [--minimal] [--keep] [REPOSITORY [REF]]" >&2; exit 2 ;;
        *) break ;;
    esac
    shift
done
repository=${1:-$(git -C "$(dirname "$0")" rev-parse --show-toplevel)}
ref=${2:-HEAD}
if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-machine-ci: needs root (debootstrap, chroot, mounts)" >&2
    exit 2
fi

suite=bookworm
if $minimal; then
    variant=minimal
    include=git,ca-certificates
else
    variant=ci
    include=build-essential,cmake,ninja-build,git,python3,ca-certificates
fi
cache=${ACLSTRIP_FRESH_CACHE:-/var/cache/aclstrip-fresh-ci}
image=$cache/$suite-minbase-$variant.tar.gz

# This machine's Debian mirror: the first one its sources name.
host_mirror() {
    local mirror
    mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n 's/^URIs: *\([^ ]*\).*/\1/p' |
        grep -v security | head -n 1)
    [ -n "$mirror" ] || mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -n 's/^deb  *\(\[[^]]*\]  *\)\{0,1\}\([^ ]*\).*/\2/p' | grep -v security | head -n 1)
    echo "${mirror:-http://deb.debian.org/debian}"
}

# The packages' sources of this machine, instead of debootstrap's one line.
copy_apt_sources() {
    local root=$1 file
    rm -f "$root/etc/apt/sources.list"
    [ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$root/etc/apt/sources.list"
    for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && cp "$file" "$root/etc/apt/sources.list.d/"
    done
    cp /etc/resolv.conf "$root/etc/resolv.conf"
}

# prepare ROOT: this machine's package sources and name servers, and no
# service may start.
prepare() {
    copy_apt_sources "$1"
    printf '#!/bin/sh\n# No service starts in this chroot.\nexit 101\n' > "$1/usr/sbin/policy-rc.d"
    chmod 755 "$1/usr/sbin/policy-rc.d"
}

# in_chroot ROOT COMMANDS: runs COMMANDS with sh in the chroot, as root, with
# no standard input and a clean environment. PID 1 of new mount and PID
# namespaces mounts what a booted machine has, so that the mounts are never
# seen here, and when it ends, every process left in the chroot ends too.
# It runs in the background, so that a signal to this script is handled at
# once: the exit trap then ends it.
in_chroot() {
    local status=0
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    unshare --mount --pid --fork --kill-child --propagation private -- sh -c '
        mount -t proc proc "$1/proc" && mount --rbind /sys "$1/sys" && mount --rbind /dev "$1/dev" || exit 1
        chroot "$1" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            TERM=dumb sh -c "$2"' sh "$1" "$2" < /dev/null &
    child=$!
    wait "$child" || status=$?
    child=""
    return "$status"
}

make_image() {
    local root
    command -v debootstrap >/dev/null ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap >&2
    mkdir -p "$cache"
    root=$(mktemp -d "$work_parent/image.XXXXXX")
    image_root=$root
    chmod 755 "$root"
    echo "== debootstrap --variant=minbase --include=$include $suite from $(host_mirror)"
    debootstrap --variant=minbase --include="$include" "$suite" "$root" "$(host_mirror)" > "$root.log" 2>&1 ||
        { tail -n 30 "$root.log"; rm -rf "$root" "$root.log"; return 1; }
    rm -f "$root.log"
    prepare "$root"
    # Up to date, as a machine set up today would be.
    in_chroot "$root" 'export DEBIAN_FRONTEND=noninteractive
        apt-get -q update && apt-get -q -y dist-upgrade && apt-get clean' > "$root.log" 2>&1 ||
        { tail -n 30 "$root.log"; rm -rf "$root" "$root.log"; return 1; }
    rm -f "$root.log"
    tar -C "$root" -czf "$image.partial" .
    mv "$image.partial" "$image"
    rm -rf "$root"
    image_root=""
}

work_parent=${ACLSTRIP_FRESH_WORK:-/var/tmp}
mkdir -p "$work_parent"
root=""
image_root=""
child=""
# shellcheck disable=SC2317 # the exit trap calls it
cleanup() {
    local status=$?
    if [ -n "$child" ]; then
        kill "$child" 2>/dev/null
        wait "$child" 2>/dev/null
    fi
    [ -z "$image_root" ] || rm -rf "$image_root" "$image_root.log" "$image.partial"
    if [ -n "$root" ] && [ -d "$root" ]; then
        # The namespaces end with their last process; the mounts were never
        # visible here. Should one be, the tree is kept rather than removed
        # through it.
        if grep -q " $root/" /proc/self/mountinfo; then
            echo "fresh-machine-ci: mounts left under $root; not removed" >&2
        elif $keep; then
            echo "fresh-machine-ci: the chroot is kept in $root" >&2
        else
            rm -rf "$root"
        fi
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

started=$(date +%s)
[ -f "$image" ] || make_image
root=$(mktemp -d "$work_parent/aclstrip-fresh-ci.XXXXXX")
tar -C "$root" -xzf "$image"
# Every user must reach the chroot's files, as on a real machine's /.
chmod 755 "$root"
prepare "$root"

# The commit to test, checked out from a clone: a local repository's REF is
# resolved here, so that a work tree's HEAD means its checked-out commit.
tree=$root/root/aclstrip
if [ -d "$repository" ]; then
    commit=$(git -C "$repository" rev-parse --verify "$ref^{commit}")
    git clone --quiet --no-checkout "$repository" "$tree"
    git -C "$tree" cat-file -e "$commit^{commit}" 2>/dev/null || git -C "$tree" fetch --quiet "$repository" "$commit"
else
    git clone --quiet --no-checkout "$repository" "$tree"
    commit=$(git -C "$tree" rev-parse --verify "origin/$ref^{commit}" 2>/dev/null ||
        git -C "$tree" rev-parse --verify "$ref^{commit}")
fi
git -C "$tree" checkout --quiet --detach "$commit"
git -C "$tree" remote remove origin
echo "== $(git -C "$tree" log -1 --format='%h %s') in a fresh $suite chroot ($variant): $root"

if $minimal; then
    # The README's commands as written there; the first one's output must be
    # the stripped example, and no step may need build-essential.
    # shellcheck disable=SC2016 # the chroot's shell expands it
    inner='cd /root/aclstrip
        readme() { grep -m 1 "^    $1" README.md | sed "s/^    //"; }
        quick=$(readme "sh scripts/setup.sh && build/aclstrip ")
        tests=$(readme "sh scripts/setup.sh --tests && ctest ")
        [ -n "$quick" ] && [ -n "$tests" ] || { echo "README commands not found" >&2; exit 1; }
        echo "== $quick"
        sh -c "$quick" > /tmp/quick.ldif || exit 1
        cmp /tmp/quick.ldif examples/export.stripped.ldif || exit 1
        echo "its output is examples/export.stripped.ldif"
        echo "== $tests"
        sh -c "$tests" || exit 1
        if dpkg-query -W -f="\${Status}\n" build-essential 2>/dev/null | grep -q "install ok installed"; then
            echo "build-essential was installed" >&2; exit 1
        fi
        echo "both README commands pass; build-essential is not installed"'
else
    inner='cd /root/aclstrip && CI=true exec bash .ci/run'
fi

status=0
in_chroot "$root" "$inner" || status=$?
echo "== fresh-machine CI ($variant) of $commit: status $status after $(( ($(date +%s) - started) / 60 )) minutes"
exit "$status"
