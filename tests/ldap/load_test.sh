#!/bin/sh
# SPDX-License-Identifier: ISC
# Loads aclstrip's output for each export named into slapd's offline loader
# as a dry run (slapadd -u; no server is started), against the standard user
# schemas and aclstrip-test.schema beside this script. Fails unless the
# loader takes every entry of the output and rejects none.
#   load_test.sh ACLSTRIP EXPORT...
# OpenLDAP's tools are taken from the tree under $OPENLDAP_ROOT, laid out as
# Debian's slapd package installs them, or from the system's when it is
# unset.
set -eu
aclstrip=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
root=${OPENLDAP_ROOT:-}
slapadd=$root/usr/sbin/slapadd
modules=$root/usr/lib/ldap
schemas=$root/etc/ldap/schema
if [ ! -x "$slapadd" ]; then
    echo "$slapadd not found: run scripts/setup.sh --tests, which unpacks OpenLDAP's server tools" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/db"
cat > "$work/slapd.conf" <<END
modulepath "$modules"
moduleload "$modules/back_mdb.so"
include "$schemas/core.schema"
include "$schemas/cosine.schema"
include "$schemas/inetorgperson.schema"
include "$here/aclstrip-test.schema"
database mdb
suffix "o=Example Corp,c=US"
directory "$work/db"
END

status=0
for export in "$@"; do
    "$aclstrip" "$export" > "$work/output.ldif"
    entries=$(grep -c '^dn:' "$work/output.ldif" || true)
    loaded=0
    if "$slapadd" -u -c -v -f "$work/slapd.conf" -l "$work/output.ldif" > "$work/slapadd.log" 2>&1; then
        loaded=$(grep -c '^added: ' "$work/slapadd.log" || true)
    else
        status=1
    fi
    rejected=$(grep -v '^added: ' "$work/slapadd.log" || true)
    echo "$export: $entries entries in the output, $loaded taken by slapadd -u"
    if [ "$loaded" -ne "$entries" ] || [ -n "$rejected" ]; then
        status=1
        printf '%s\n' "$rejected" | head -n 20
    fi
done
exit $status
