#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Reads an export and aclstrip's output for it with python-ldap's LDIF
parser and checks, entry by entry, that the output means what it should:
the same DNs in the same order, the leading local configuration entry gone,
every other attribute type in the same order (of first appearance) with the
same values in the same order, no source or inheritOnCreate attribute, and
each of the access-control and ownership pairs either exactly as in the
input or absent; present exactly when its source, read by python-ldap's own
DN parser, names the entry itself.

    read_back_test.py ACLSTRIP INPUT [INPUT...]
"""
import io
import subprocess
import sys
import unicodedata

import ldap.dn
import ldif

ACCESS_PAIR = ("aclentry", "aclpropagate")
OWNER_PAIR = ("entryowner", "ownerpropagate")
SOURCES = ("aclsource", "ownersource", "inheritoncreate")
STRIPPED_TYPES = set(ACCESS_PAIR + OWNER_PAIR + SOURCES)
LOCAL_ENTRY = "CN=LOCALHOST"


def read_records(data):
    parser = ldif.LDIFRecordList(io.BytesIO(data))
    parser.parse()
    return [(dn, {name.lower(): values for name, values in entry.items()}) for dn, entry in parser.all_records]


def dn_key(dn):
    """A DN as python-ldap parses it, its types and values case-folded and
    their spaces squeezed; the RDNs keep their order, an RDN's values do not."""
    def fold(text):
        return " ".join(unicodedata.normalize("NFKC", text.casefold()).split())
    return tuple(tuple(sorted((fold(t), fold(v)) for t, v, _ in rdn)) for rdn in ldap.dn.str2dn(dn))


def names_itself(entry_dn, source):
    return bool(source) and dn_key(entry_dn) == dn_key(source[0].decode("utf-8"))


def check_entry(dn, before, after, problems):
    def problem(text):
        problems.append(f"{dn}: {text}")

    for name in SOURCES:
        if name in after:
            problem(f"{name} was kept")
    kept_types = [name for name in before if name not in STRIPPED_TYPES]
    if [name for name in after if name not in STRIPPED_TYPES] != kept_types:
        problem("the other attributes changed their set or order")
    for name in kept_types:
        if after.get(name) != before[name]:
            problem(f"the values of {name} changed")
    for pair, source in ((ACCESS_PAIR, "aclsource"), (OWNER_PAIR, "ownersource")):
        present = {name: before[name] for name in pair if name in before}
        kept = {name: after[name] for name in pair if name in after}
        if kept not in (present, {}):
            problem(f"{'/'.join(pair)} neither as in the input nor absent")
        elif present and (kept == present) != names_itself(dn, before.get(source)):
            problem(f"{'/'.join(pair)} {'kept' if kept else 'dropped'} against {source}")


def check(aclstrip, path):
    with open(path, "rb") as export:
        before = read_records(export.read())
    after = read_records(subprocess.run([aclstrip, path], check=True, stdout=subprocess.PIPE).stdout)
    if before and before[0][0] == LOCAL_ENTRY:
        before = before[1:]
    problems = []
    if any(dn == LOCAL_ENTRY for dn, _ in after):
        problems.append("the local configuration entry was kept")
    if [dn for dn, _ in after] != [dn for dn, _ in before]:
        problems.append("the DNs differ or are out of order")
    else:
        for (dn, entry_before), (_, entry_after) in zip(before, after):
            check_entry(dn, entry_before, entry_after, problems)
    kept = sum(1 for _, entry in after for name in ("aclentry", "entryowner") if name in entry)
    print(f"{path}: {len(before)} entries read back, {kept} own access-control or ownership sets kept, "
          f"{len(problems)} problems")
    for line in problems[:20]:
        print("  " + line)
    return not problems


def main():
    aclstrip, paths = sys.argv[1], sys.argv[2:]
    results = [check(aclstrip, path) for path in paths]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
