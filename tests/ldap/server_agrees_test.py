#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Puts the DN pairs of the unit tests to OpenLDAP's own DN normalizer
(slapdn -N, with every stock schema file loaded) and counts where the
server's answer differs from the one the tests hold the tool to.

Each table row {"entry", "source", same} of the test sources named is read
as the C++ compiler reads its string literals, then as an LDIF value (the
fill blank, base64 after a colon). Two DNs are the same to the server when
slapdn normalizes both to one string. A pair the server cannot normalize,
or cannot be given (a NUL byte, a URL), is counted apart. Fails when the
tests hold the tool to "different" where the server says "same": an entry
would lose its own access-control lines that the server would keep.

    server_agrees_test.py TEST_SOURCE...

slapdn and the schema files are looked up under $OPENLDAP_ROOT (default /).
"""
import base64
import collections
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

LITERAL = r'"(?:[^"\\]|\\.)*"(?:sv)?'
ROW = re.compile(r'\{\s*((?:%s\s*)+),\s*((?:%s\s*)+),\s*(true|false)\s*\}' % (LITERAL, LITERAL))
SCHEMAS = ("core", "cosine", "inetorgperson", "nis", "collective", "corba", "duaconf", "dyngroup", "java",
           "misc", "msuser", "pmi", "dsee")
SIMPLE_ESCAPES = {"n": 10, "t": 9, "r": 13, "v": 11, "f": 12, "a": 7, "b": 8, "\\": 92, '"': 34, "'": 39, "?": 63}


def literal_bytes(text):
    """The bytes of adjacent C++ string literals."""
    out = bytearray()
    for body in re.findall(r'"((?:[^"\\]|\\.)*)"', text):
        i = 0
        while i < len(body):
            c = body[i]
            if c != "\\":
                out += c.encode("utf-8")
                i += 1
                continue
            e = body[i + 1]
            if e == "x":
                j = i + 2
                while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                    j += 1
                out.append(int(body[i + 2:j], 16) & 0xFF)
                i = j
            elif e in "01234567":
                j = i + 1
                while j < len(body) and j < i + 4 and body[j] in "01234567":
                    j += 1
                out.append(int(body[i + 1:j], 8))
                i = j
            else:
                out.append(SIMPLE_ESCAPES[e])
                i += 2
    return bytes(out)


def dn_of(value):
    """The DN an LDIF value holds, or None for one that is no DN for slapdn."""
    value = value.lstrip(b" ")
    if value.startswith(b":"):
        try:
            value = base64.b64decode(value[1:].strip(b" "), validate=True)
        except ValueError:
            return None
    if value.startswith(b"<") or b"\0" in value:
        return None
    return value


def pairs_of(paths):
    for path in paths:
        with open(path, encoding="utf-8") as source:
            for match in ROW.finditer(source.read()):
                yield literal_bytes(match.group(1)), literal_bytes(match.group(2)), match.group(3) == "true"


def normalize_all(dns):
    """slapdn's normalized form of each DN, None where it refuses one. One
    run for each DN: a normalized DN may hold a line break, and slapdn stops
    at the first DN it refuses."""
    root = os.environ.get("OPENLDAP_ROOT") or "/"
    slapdn = os.path.join(root, "usr/sbin/slapdn")
    with tempfile.TemporaryDirectory() as work:
        config = os.path.join(work, "slapd.conf")
        with open(config, "w") as out:
            for schema in SCHEMAS:
                out.write(f'include "{root}/etc/ldap/schema/{schema}.schema"\n')

        def normalize(dn):
            run = subprocess.run([slapdn, "-N", "-f", config, "--", dn], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
            return run.stdout[:-1] if run.returncode == 0 and run.stdout.endswith(b"\n") else None

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            return dict(zip(dns, pool.map(normalize, dns)))


def main():
    pairs = list(pairs_of(sys.argv[1:]))
    dns = sorted({dn for entry, source, _ in pairs for dn in (dn_of(entry), dn_of(source)) if dn is not None})
    normalized = normalize_all(dns)
    counts = collections.Counter()
    disagreements = collections.defaultdict(list)
    for entry, source, same in pairs:
        left, right = dn_of(entry), dn_of(source)
        if left is None or right is None:
            counts["not given to the server (URL, NUL byte or bad base64)"] += 1
            continue
        if normalized[left] is None or normalized[right] is None:
            kind = f"refused by the server (tool: {'same' if same else 'different'})"
            counts[kind] += 1
            disagreements[kind].append((entry, source, normalized[left], normalized[right]))
            continue
        server_same = normalized[left] == normalized[right]
        kind = {(True, True): "both same", (False, False): "both different",
                (True, False): "tool same, server different", (False, True): "tool different, server same"}
        counts[kind[(same, server_same)]] += 1
        if same != server_same:
            disagreements[kind[(same, server_same)]].append((entry, source, normalized[left], normalized[right]))
    print(f"{len(pairs)} DN pairs, {len(dns)} distinct DNs")
    for kind, count in sorted(counts.items()):
        print(f"  {kind}: {count}")
    for kind, rows in sorted(disagreements.items()):
        print(f"{kind}:")
        for entry, source, left, right in rows:
            print(f"  {entry!r} vs {source!r}: server {left!r} / {right!r}")
    return 1 if disagreements["tool different, server same"] else 0


if __name__ == "__main__":
    sys.exit(main())
