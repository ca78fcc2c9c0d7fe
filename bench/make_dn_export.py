#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
# Writes an export in which every entry holds its own ACL, with an aclsource
# naming the entry in other case and spacing than its dn, so that both DNs
# are normalized for every entry; the same bytes for the same arguments:
#   make_dn_export.py ENTRIES ascii|utf8|base64
#   make_dn_export.py hostile SIZE_IN_BYTES SHAPE
# ascii: DNs of plain ASCII; utf8: the same names with accented letters,
# written as they are; base64: those, written in base64 (dn:: and
# aclsource::), as exports write text beyond ASCII.
# hostile: one entry whose DN holds a value of about SIZE_IN_BYTES, in the
# shape named (see `shapes`), and its source in capitals.
import base64
import random
import sys

first = ["Ada", "Alan", "Grace", "Edsger", "Barbara", "Donald", "Frances", "Ken"]
last = ["Lovelace", "Turing", "Hopper", "Dijkstra", "Liskov", "Knuth", "Allen", "Thompson"]
accented_first = ["Jos\u00e9", "Fran\u00e7oise", "J\u00f6rg", "Zo\u00eb", "S\u00f8ren", "\u00c1lvaro", "Ren\u00e9e",
                  "\u0141ukasz"]
accented_last = ["\u00c1lvarez", "M\u00fcller", "Nu\u00f1ez", "Dvo\u0159\u00e1k", "\u00c5berg", "Gon\u00e7alves",
                 "Stra\u00dfer", "Wi\u015bniewska"]
units = ["People", "Engineering", "Sales", "Operations"]
root = "o=Example Corp,c=US"

# One run of marks on one letter, repeated: each shape needs the marks sorted
# or brought together across what folding removes.
shapes = {
    "plain": "ab",
    "alternating": "a\u0323\u0301",
    "removed_between": "a\u0301\U000e0100\u0323",
    "one_run": "\u0323\u0301",
    "one_run_removed_between": "\u0301\U000e0100\u0323",
}


def respelled(dn):
    return dn.upper().replace(",", ", ")


def line(out, type_, value, encoded):
    if encoded:
        out.write(f"{type_}:: {base64.b64encode(value.encode()).decode()}\n")
    else:
        out.write(f"{type_}: {value}\n")


def entries(count, kind):
    out = sys.stdout
    pick = random.Random(26)
    names = (accented_first, accented_last) if kind != "ascii" else (first, last)
    out.write(f"version: 1\n\ndn: {root}\naclsource: {root}\naclentry: group:CN=ANYBODY:normal:rsc\n\n")
    for number in range(1, count + 1):
        name = f"{pick.choice(names[0])} {pick.choice(names[1])} {number}"
        dn = f"cn={name},ou={pick.choice(units)},{root}"
        line(out, "dn", dn, kind == "base64")
        line(out, "aclsource", respelled(dn), kind == "base64")
        out.write(f"aclentry: access-id:{root}:normal:rwsc\nobjectclass: person\nsn: x\n\n")


def hostile(size, shape):
    unit = shapes[shape]
    run = ("a" if shape.startswith("one_run") else "") + unit * max(1, size // len(unit.encode()))
    dn = f"cn={run},o=y"
    sys.stdout.write(f"dn: {dn}\naclsource: {dn.upper()}\naclentry: a\n\n")


if __name__ == "__main__":
    if sys.argv[1] == "hostile":
        hostile(int(sys.argv[2]), sys.argv[3])
    else:
        entries(int(sys.argv[1]), sys.argv[2])
