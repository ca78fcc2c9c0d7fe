#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Runs the command with each allocation, read, positional read, write and
close made to fail in turn, and checks every run's ending.

    run_faults.py --shim LIB --program NAME=BINARY... --make-export BINARY
                  --examples DIR --work DIR [--known FILE] [--most N]
                  [--only NAME] [--jobs N]

For every program and export, a run without faults gives the reference (its
output, message and status), and a counting run the number of calls of each
kind. Then call N fails, for N from 1 to that number and one past it (evenly
spaced where there are more than --most): an allocation once, every
allocation from N on, a read or positional read with EIO or cut short before
EIO, a write or close with EIO, ENOSPC or EFBIG, or cut short before EIO.
Every run must end so:

  - status 0, the reference's output whole and nothing on standard error;
  - or status 1, exactly one line on standard error, one that this fault
    can cause (out of memory for an allocation, the read failure for a read,
    the write failure for a write or close) and an output that is a prefix
    of the reference's, never more and never a line twice;
  - or status 1 with the reference's own message and its output whole;
  - and exactly the reference where the fault never came (N past the end).

A failure whose group (program, export, fault) is listed in --known is
reported as known and does not fail the test; any other fails it.
"""

import argparse
import collections
import concurrent.futures
import fnmatch
import os
import re
import signal
import subprocess
import resource
import sys

TIMEOUT = 60
Result = collections.namedtuple("Result", "status out err report")


def write_exports(work, examples, make_export):
    """The exports, by name: the bundled example, a generated one, one with a
    DN of several MB held whole, one whose DNs hold DNs, and one that is
    unfit two thirds in."""
    exports = {}
    with open(os.path.join(examples, "export.ldif"), "rb") as f:
        example = f.read()
    exports["example"] = example
    exports["generated"] = subprocess.run([make_export, "24000", "7"], check=True, stdout=subprocess.PIPE).stdout
    # A DN of 4 MiB held whole, its aclsource the same bytes (so compared
    # whole, but not normalized: that would take ten times as long as the
    # rest of the run), its ownersource another entry; after it an entry
    # whose DN of 64 KiB its aclsource names in other letter case, which is
    # normalized on both sides.
    long_rdn = b"cn=" + b"Held" * (1 << 20)
    case_rdn = b"cn=" + b"Case" * (1 << 14)
    held = b"".join([
        b"version: 1\n\n",
        b"dn: o=Example\nobjectclass: organization\no: Example\n",
        b"aclsource: o=Example\naclentry: access-id:cn=admin:normal:rwsc\n\n",
        b"dn: " + long_rdn + b", o=Example\nobjectclass: person\nsn: held\n",
        b"aclsource: " + long_rdn + b", o=Example\naclentry: group:cn=anybody:normal:rsc\n",
        b"aclpropagate: TRUE\nownersource: o=Example\nentryowner: access-id:cn=admin\n\n",
        b"dn: " + case_rdn + b", o=Example\nobjectclass: person\nsn: case\n",
        b"aclsource: " + case_rdn.upper() + b",O=EXAMPLE\naclentry: group:cn=anybody:normal:rsc\n",
        b"ownersource: cn=after,o=example\nentryowner: access-id:cn=after\n",
    ])
    exports["held_dn"] = held
    # DNs within values, so that the levels' records fail too: escaped and
    # quoted, a unique member's bits, values of one type in either order,
    # and a value that holds a DN only once folded (a fullwidth CN).
    exports["nested_dn"] = b"".join([
        b"version: 1\n\n",
        b"dn: o=Example\naclsource: o=Example\naclentry: access-id:cn=admin:normal:rwsc\n\n",
        b"dn: seeAlso=seeAlso\\=cn\\5C\\=a\\5C\\,o\\5C\\=b+seeAlso=uniqueMember=cn=q#'01'B,o=Example\n",
        b"aclsource: 2.5.4.34=UNIQUEMEMBER=CN=Q#'01'B + SEEALSO=\"seeAlso=\\\"cn=A,O=B\\\"\",O=EXAMPLE\n",
        b"aclentry: group:cn=anybody:normal:rsc\n\n",
        "dn: manager=\uff23\uff2e=x,o=Example\n".encode(),
        b"aclsource: manager=cn=x,o=Example\naclentry: group:cn=anybody:normal:rsc\n",
        b"ownersource: o=Example\nentryowner: access-id:cn=admin\n",
    ])
    lines = example.splitlines(keepends=True)
    at = 2 * len(lines) // 3
    exports["unfit"] = b"".join(lines[:at] + [b"# a comment, which no export holds\n"] + lines[at:])
    paths = {}
    for name, content in exports.items():
        paths[name] = os.path.join(work, name + ".ldif")
        with open(paths[name], "wb") as f:
            f.write(content)
    return paths


def run(binary, export, shim=None, environment=None, report=None):
    env = dict(os.environ)
    if shim:
        env["LD_PRELOAD"] = shim
        env["FAULT_REPORT"] = report
        env.update(environment or {})
        if os.path.exists(report):
            os.unlink(report)
    try:
        done = subprocess.run([binary, export], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return Result("hang", b"", b"", None)
    counts = None
    if shim and os.path.exists(report):
        with open(report) as f:
            words = f.read().split()
        counts = {words[i]: int(words[i + 1]) for i in range(0, len(words) - 1, 2)}
    return Result(done.returncode, done.stdout, done.stderr, counts)


def messages(binary, export):
    """The messages each fault may end a run with."""
    return {
        "alloc": b"out of memory, program stopped\n",
        "read": b"%s unable to read input file %s.\n" % (binary.encode(), export.encode()),
        "write": b"%s unable to write standard output.\n" % binary.encode(),
    }


def repeated_line(out, reference):
    """Where the output repeats a line of the reference, as text, or None."""
    got = out.splitlines(keepends=True)
    want = reference.splitlines(keepends=True)
    same = 0
    while same < min(len(got), len(want)) and got[same] == want[same]:
        same += 1
    if same < len(got) and got[same] in want[:same]:
        return "line %d of the output repeats an earlier line" % (same + 1)
    return None


def judge(result, reference, allowed):
    """None where the run ended as it may, or what is wrong with it."""
    if result.status == "hang":
        return "no end within %d s" % TIMEOUT
    if result.status < 0:
        return "killed by %s" % signal.Signals(-result.status).name
    if result.report and result.report.get("fired", 0) == 0:
        if (result.status, result.out, result.err) != (reference.status, reference.out, reference.err):
            return "the fault never came, yet the run differs: status %s, %d of %d bytes, %r" % (
                result.status, len(result.out), len(reference.out), result.err[:200])
        return None
    # ThreadSanitizer's runtime stops the process when the C library fails
    # an allocation made on the runtime's behalf (a new thread's attributes):
    # the runtime's limit, not the command's, and never a race it found.
    if result.err.startswith(b"ThreadSanitizer: CHECK failed"):
        return None
    if result.status == 0:
        if result.out != reference.out or result.err:
            return "status 0 with %d of %d bytes%s, %r" % (
                len(result.out), len(reference.out),
                "" if reference.out.startswith(result.out) else " (not a prefix)", result.err[:200])
        return None
    if result.status != 1:
        return "status %d, %r" % (result.status, result.err[:200])
    if result.err.count(b"\n") != 1 or not result.err.endswith(b"\n"):
        return "status 1, not one line on standard error: %r" % result.err[:300]
    if reference.status == 1 and result.err == reference.err:
        if result.out != reference.out:
            return "the reference's message with %d of its %d bytes" % (len(result.out), len(reference.out))
        return None
    if result.err != allowed:
        return "status 1 with %r" % result.err
    if not reference.out.startswith(result.out):
        twice = repeated_line(result.out, reference.out)
        return "status 1, %r, output of %d bytes not a prefix of the %d%s" % (
            result.err.strip().decode(errors="replace"), len(result.out), len(reference.out),
            ": " + twice if twice else "")
    return None


def sample(count, most):
    """1 to count + 1, or `most` of them evenly spaced, both ends included."""
    last = count + 1
    if last <= most:
        return list(range(1, last + 1))
    return sorted({1 + round(i * (last - 1) / (most - 1)) for i in range(most)})


def faults(counts, most):
    """Every fault to make, as (group, N, environment). The command tells
    no errno from another, so ENOSPC and EFBIG are sampled more thinly than
    EIO; they are there for a command that would."""
    made = []
    for n in sample(counts["alloc"], most):
        made.append(("alloc once", n, {"FAULT_ALLOC": str(n)}))
    for n in sample(counts["alloc"], max(most // 4, 2)):
        made.append(("alloc from N on", n, {"FAULT_ALLOC": str(n), "FAULT_ALLOC_ON": "1"}))
    thin = max(most // 4, 2)
    for kind, hows in (("read", [("EIO", most), ("short", most)]), ("pread", [("EIO", most), ("short", most)]),
                       ("write", [("EIO", most), ("short", most), ("ENOSPC", thin), ("EFBIG", thin)]),
                       ("close", [("EIO", most)])):
        if counts[kind] == 0:
            continue
        for how, spaced in hows:
            for n in sample(counts[kind], spaced):
                made.append(("%s %s" % (kind, how), n, {"FAULT_IO": "%s:%d:%s" % (kind, n, how)}))
    return made


def read_known(path):
    known = set()
    if path:
        with open(path) as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    known.add(tuple(line.split(None, 2)))
    return known


def matches(pattern, key):
    return len(pattern) == len(key) and all(fnmatch.fnmatchcase(value, part) for part, value in zip(pattern, key))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shim", required=True)
    parser.add_argument("--program", action="append", required=True, help="NAME=BINARY")
    parser.add_argument("--make-export", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--known")
    parser.add_argument("--most", type=int, default=40)
    parser.add_argument("--only", help="only this export")
    parser.add_argument("--jobs", type=int, default=min(4, len(os.sched_getaffinity(0))))
    options = parser.parse_args()
    # A run that aborts leaves no core file in the build tree.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

    # The exports stay, to reproduce a failure by hand with the command
    # printed for it.
    work = os.path.abspath(options.work)
    os.makedirs(work, exist_ok=True)
    exports = write_exports(work, options.examples, options.make_export)
    if options.only:
        exports = {options.only: exports[options.only]}
    known = read_known(options.known)
    failures = collections.defaultdict(list)
    runs = 0
    slots = iter(range(1 << 30))
    shim = os.path.abspath(options.shim)

    def one(binary, export, group, n, environment):
        report = os.path.join(work, "report.%d" % next(slots))
        result = run(binary, export, shim, environment, report)
        if os.path.exists(report):
            os.unlink(report)
        allowed = messages(binary, export)[group.split()[0].replace("pread", "read").replace("close", "write")]
        command = " ".join(["%s=%s" % item for item in environment.items()] + ["LD_PRELOAD=" + shim, binary, export])
        return group, n, judge(result, reference, allowed), command

    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        for program in options.program:
            name, binary = program.split("=", 1)
            for export_name, export in exports.items():
                reference = run(binary, export)
                counting = run(binary, export, shim, {}, os.path.join(work, "count"))
                wrong = judge(counting._replace(report={"fired": 0}), reference, None)
                if wrong or not counting.report:
                    print("%s %s: the counting run differs from the plain one: %s" % (name, export_name, wrong))
                    failures[(name, export_name, "counting")].append((0, wrong, binary + " " + export))
                    continue
                print("%s %s: status %d, %d bytes; %s" % (
                    name, export_name, reference.status, len(reference.out),
                    ", ".join("%s %d" % item for item in counting.report.items() if item[0] != "fired")),
                    flush=True)
                # A run over the held DN takes ten times as long as the
                # others, and its calls are mostly the same.
                made = faults(counting.report, max(options.most // 4, 2) if export_name == "held_dn" else options.most)
                runs += len(made)
                for group, n, wrong, command in pool.map(lambda fault: one(binary, export, *fault), made):
                    if wrong:
                        failures[(name, export_name, group)].append((n, wrong, command))

    unexpected = 0
    for key in sorted(failures):
        is_known = any(matches(pattern, key) for pattern in known)
        unexpected += 0 if is_known else 1
        cases = failures[key]
        print("%s: %s %s, %s: %d runs" % ("KNOWN" if is_known else "FAIL", *key, len(cases)))
        # The same ending with other byte counts is one fault.
        alike = collections.defaultdict(list)
        for n, wrong, command in cases:
            alike[re.sub(r"[0-9]+", "#", wrong)].append((n, wrong, command))
        for same in alike.values():
            print("    N=%d: %s" % same[0][:2])
            print("      as in: %s" % same[0][2])
            if len(same) > 1:
                print("      also at N=%s" % " ".join(str(n) for n, _, _ in same[1:]))
    for pattern in sorted(known):
        if not any(matches(pattern, key) for key in failures):
            print("known, but no failure this time: %s" % " ".join(pattern))
    print("%d runs with a fault, %d groups failed, %d of them not known" % (runs, len(failures), unexpected))
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
