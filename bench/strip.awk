# SPDX-License-Identifier: ISC
# The filter's line work in awk, as a reference workload for the benchmark:
# the same decisions, with DNs compared as plain strings.
BEGIN { open = 0; skip = 0; local = 0 }
NR == 1 && tolower($0) == "version: 1" { header = 1; next }
header == 1 { header = 0; next }
!checked { checked = 1; if (tolower($0) == "dn: cn=localhost") { local = 1; next } }
local { if ($0 ~ /^[ \t]*$/) local = 0; next }
/^[ \t]*$/ { if (open) print ""; open = 0; acl = 0; owner = 0; next }
/^ / { if (!skip) print; next }
{
    colon = index($0, ":")
    type = tolower(substr($0, 1, colon - 1))
    value = substr($0, colon + 1)
    if (!open) { dn = value; open = 1; skip = 0; print; next }
    if (type == "aclsource") { acl = (value == dn); skip = 1; next }
    if (type == "ownersource") { owner = (value == dn); skip = 1; next }
    if (type == "inheritoncreate") { skip = 1; next }
    if (type == "aclentry" || type == "aclpropagate") { if (acl) print; skip = !acl; next }
    if (type == "entryowner" || type == "ownerpropagate") { if (owner) print; skip = !owner; next }
    print; skip = 0
}
END { if (open) print "" }
