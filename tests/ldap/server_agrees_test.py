#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Puts the DN pairs of the unit tests to OpenLDAP's own DN normalizer
(slapdn -N, with every stock schema file loaded) and counts where the
server's answer differs from the one the tests hold the tool to.

Each table row {"entry", "source", same} of the test sources named is read
as the C++ compiler reads its string literals, then as an LDIF value as an
LDIF reader reads it (the fill blanks and the CR of a CR LF line end
dropped, base64 after a colon decoded with its white space skipped). Two
DNs are the same to the server when slapdn normalizes both to one string.
A pair the server cannot normalize, or cannot be given (a NUL byte, a URL),
is counted apart. Fails when the tests hold the tool to "different" where
the server says "same": an entry would lose its own access-control lines
that the server would keep.

With --tool, the pairs that dn_pairs.py generates from a fixed seed, of
each class, are put to the tool itself (one entry a pair, its dn line and
an aclsource line, in one export) and to the server, and counted by class
the same way.

    server_agrees_test.py [--tool ACLSTRIP] [--seed N] [--per-class N] [--deepest N] TEST_SOURCE...

slapdn and the schema files are looked up under $OPENLDAP_ROOT (default /).
"""
import argparse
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
    if value.endswith(b"\r"):
        value = value[:-1]
    value = value.lstrip(b" ")
    if value.startswith(b":"):
        try:
            value = base64.b64decode(bytes(c for c in value[1:] if c not in b" \t\n\v\f\r"), validate=True)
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

        def normalize_batch(batch):
            """One run for many DNs: slapdn writes one line for each DN up to
            the first it refuses, which is then left out; a DN that could
            leave a line break in its normalized form gets a run of its own."""
            if any(b"\n" in dn or b"\r" in dn for dn in batch):
                return [normalize(dn) for dn in batch]
            normalized = []
            while batch:
                run = subprocess.run([slapdn, "-N", "-f", config, "--", *batch], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
                lines = run.stdout.split(b"\n")[:-1]
                if run.returncode == 0 and len(lines) == len(batch):
                    return normalized + lines
                if run.returncode == 0 or len(lines) >= len(batch):
                    return normalized + [normalize(dn) for dn in batch]
                normalized += lines + [None]
                batch = batch[len(lines) + 1:]
            return normalized

        batches = [dns[i:i + 64] for i in range(0, len(dns), 64)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            normalized = [dn for batch in pool.map(normalize_batch, batches) for dn in batch]
        return dict(zip(dns, normalized))


def tool_answers(tool, pairs):
    """The tool's own answer for each pair: whether it keeps the access-control
    line of an entry whose dn line and aclsource line hold the two values."""
    export = bytearray()
    for number, (entry, source) in enumerate(pairs):
        export += b"dn:" + entry + b"\naclsource:" + source + b"\naclentry: %d\n\n" % number
    with tempfile.NamedTemporaryFile(suffix=".ldif") as file:
        file.write(export)
        file.flush()
        run = subprocess.run([tool, file.name], stdout=subprocess.PIPE, check=True)
    kept = set(re.findall(rb"^aclentry: (\d+)$", run.stdout, re.M))
    return [b"%d" % number in kept for number in range(len(pairs))]


def count(rows, normalized, counts, disagreements, prefix=""):
    """Counts each (entry, source, same) row by the server's answer."""
    for entry, source, same in rows:
        left, right = dn_of(entry), dn_of(source)
        if left is None or right is None:
            counts[prefix + "not given to the server (URL, NUL byte or bad base64)"] += 1
            continue
        if normalized[left] is None or normalized[right] is None:
            kind = prefix + f"refused by the server (tool: {'same' if same else 'different'})"
            counts[kind] += 1
            disagreements[kind].append((entry, source, normalized[left], normalized[right]))
            continue
        server_same = normalized[left] == normalized[right]
        kind = {(True, True): "both same", (False, False): "both different",
                (True, False): "tool same, server different", (False, True): "tool different, server same"}
        counts[prefix + kind[(same, server_same)]] += 1
        if same != server_same:
            disagreements[prefix + kind[(same, server_same)]].append((entry, source, normalized[left],
                                                                      normalized[right]))


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--tool")
    arguments.add_argument("--seed", type=int, default=26)
    arguments.add_argument("--per-class", type=int, default=1000)
    arguments.add_argument("--deepest", type=int, default=7, help="how deep generated DNs within values nest")
    arguments.add_argument("sources", nargs="*")
    options = arguments.parse_args()
    pairs = list(pairs_of(options.sources))
    generated = []
    if options.tool:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import dn_pairs
        generated = list(dn_pairs.pairs(options.seed, options.per_class, options.deepest))
        answers = tool_answers(options.tool, [(entry, source) for _, entry, source in generated])
        generated = [(kind, entry, source, same) for (kind, entry, source), same in zip(generated, answers)]
    values = [value for entry, source, _ in pairs for value in (entry, source)]
    values += [value for _, entry, source, _ in generated for value in (entry, source)]
    dns = sorted({dn for dn in map(dn_of, values) if dn is not None})
    normalized = normalize_all(dns)
    counts = collections.Counter()
    disagreements = collections.defaultdict(list)
    count(pairs, normalized, counts, disagreements)
    for kind in dict.fromkeys(kind for kind, _, _, _ in generated):
        count([(entry, source, same) for k, entry, source, same in generated if k == kind], normalized, counts,
              disagreements, f"generated, {kind}: ")
    print(f"{len(pairs)} DN pairs of the tests, {len(generated)} generated (seed {options.seed}), "
          f"{len(dns)} distinct DNs")
    for kind, number in sorted(counts.items()):
        print(f"  {kind}: {number}")
    for kind, rows in sorted(disagreements.items()):
        print(f"{kind}:")
        for entry, source, left, right in rows[:20]:
            print(f"  {entry!r} vs {source!r}: server {left!r} / {right!r}")
        if len(rows) > 20:
            print(f"  ... {len(rows) - 20} more")
    return 1 if any(kind.endswith("tool different, server same") and rows for kind, rows in disagreements.items()) else 0


if __name__ == "__main__":
    sys.exit(main())
