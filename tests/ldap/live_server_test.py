#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Loads aclstrip's output for each export into a live slapd and checks,
entry by entry, what the server holds afterwards.

A private slapd runs with the mdb back end in a temporary directory and
listens only on an ldapi:// socket there (no TCP port); it is stopped by
its process ID when the test ends, however it ends. ldapadd adds the output
as it is, with the ancestors an export leaves out added before the first
entry under them; ldapsearch reads everything back. The server itself then
says which source DNs name their own entry: a base search for the source
finds the entry whose DN the server matches to it. Each entry must hold
exactly the access-control and ownership values that the export gave it
when its source named it, none when not, no source or inheritOnCreate
value, and every other attribute as the export had it; every entry must
be there.

    live_server_test.py ACLSTRIP EXPORT...

OpenLDAP's programs, modules and schema files are looked up under
$OPENLDAP_ROOT (usr/sbin/slapd, usr/lib/ldap, etc/ldap/schema, usr/bin
for ldapadd and ldapsearch), which defaults to /.
"""
import ctypes
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

import ldap
import ldap.dn
import ldif

ACCESS_PAIR = ("aclentry", "aclpropagate")
OWNER_PAIR = ("entryowner", "ownerpropagate")
SOURCES = ("aclsource", "ownersource", "inheritoncreate")
STRIPPED = set(ACCESS_PAIR + OWNER_PAIR + SOURCES)
LOCAL_ENTRY = "CN=LOCALHOST"
ROOT_PASSWORD = "secret"
# The structural class of an ancestor that an export leaves out, by the
# type of its RDN.
FILL_IN_CLASSES = {"ou": "organizationalUnit", "o": "organization", "c": "country", "l": "locality",
                   "dc": "domain", "cn": "organizationalRole"}


class openldap:
    def __init__(self):
        self.root = os.environ.get("OPENLDAP_ROOT") or "/"
        self.slapd = os.path.join(self.root, "usr/sbin/slapd")
        self.modules = os.path.join(self.root, "usr/lib/ldap")
        self.schemas = os.path.join(self.root, "etc/ldap/schema")

    def client(self, name):
        path = os.path.join(self.root, "usr/bin", name)
        return path if os.path.exists(path) else shutil.which(name) or name


def die_with_parent():
    """Runs in the child before slapd starts: the kernel stops slapd when
    this test's process dies without reaching its own clean-up."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGTERM)


class server:
    """A private slapd for one suffix, stopped by its process ID."""

    def __init__(self, tools, work, suffix):
        self.tools = tools
        socket_path = os.path.join(work, "ldapi")
        self.url = "ldapi://" + urllib.parse.quote(socket_path, safe="")
        self.root_dn = "cn=admin," + suffix
        here = os.path.dirname(os.path.abspath(__file__))
        os.mkdir(os.path.join(work, "db"))
        config = os.path.join(work, "slapd.conf")
        with open(config, "w") as out:
            for schema in ("core", "cosine", "inetorgperson", "nis"):
                out.write(f'include "{tools.schemas}/{schema}.schema"\n')
            out.write(f'include "{here}/aclstrip-test.schema"\n')
            # By its path: by name, libltdl would follow the module's .la file
            # to the system's back end.
            out.write(f'moduleload "{tools.modules}/back_mdb.so"\n')
            out.write(f'database mdb\nmaxsize 1073741824\ndbnosync\nsuffix "{suffix}"\n')
            out.write(f'rootdn "{self.root_dn}"\nrootpw {ROOT_PASSWORD}\ndirectory "{work}/db"\n')
        # -d keeps slapd in the foreground, so the process started is the
        # server and its ID is the one to stop.
        self.process = subprocess.Popen([tools.slapd, "-d", "0", "-f", config, "-h", self.url],
                                        stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
        self.connection = self.wait_until_ready()

    def wait_until_ready(self):
        deadline = time.monotonic() + 60
        while True:
            if self.process.poll() is not None:
                raise RuntimeError(f"slapd stopped at start with status {self.process.returncode}")
            try:
                connection = ldap.initialize(self.url)
                connection.search_s("", ldap.SCOPE_BASE, attrlist=["1.1"])
                return connection
            except ldap.SERVER_DOWN:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def add(self, ldif_bytes, path):
        """Adds the entries, going on past those the server refuses; the
        read-back shows which it took."""
        with open(path, "wb") as out:
            out.write(ldif_bytes)
        subprocess.run([self.tools.client("ldapadd"), "-c", "-x", "-H", self.url, "-D", self.root_dn,
                        "-w", ROOT_PASSWORD, "-f", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def read_all(self, base):
        found = subprocess.run([self.tools.client("ldapsearch"), "-x", "-LLL", "-o", "ldif-wrap=no", "-H",
                                self.url, "-D", self.root_dn, "-w", ROOT_PASSWORD, "-b", base,
                                "(objectClass=*)", "*"],
                               check=True, stdout=subprocess.PIPE).stdout
        return read_records(found)

    def entry_found_at(self, dn):
        """The DN of the entry that the server finds at `dn`, or None."""
        try:
            return self.connection.search_s(dn, ldap.SCOPE_BASE, attrlist=["1.1"])[0][0]
        except (ldap.NO_SUCH_OBJECT, ldap.INVALID_DN_SYNTAX):
            return None


def read_records(data):
    parser = ldif.LDIFRecordList(io.BytesIO(data))
    parser.parse()
    return [(dn, {name.lower(): values for name, values in entry.items()}) for dn, entry in parser.all_records]


def key_of(dn):
    return tuple(tuple(sorted((t.lower(), v.lower()) for t, v, _ in rdn)) for rdn in ldap.dn.str2dn(dn))


def records_of(output):
    """The output's records as bytes, each with its blank line, the version
    line going with the first."""
    records = []
    for chunk in output.split(b"\n\n"):
        if chunk.strip(b"\n"):
            records.append(chunk.strip(b"\n") + b"\n\n")
    if records and records[0].startswith(b"version:") and b"\ndn" in records[0]:
        return records
    if records and records[0].startswith(b"version:") and len(records) > 1:
        records[1] = records[0] + records[1]
        return records[1:]
    return records


def fill_in(dn):
    rdn = ldap.dn.str2dn(dn)[0]
    kind, value, _ = rdn[0]
    structural = FILL_IN_CLASSES[kind.lower()]
    lines = [f"dn: {dn}", "objectClass: top", f"objectClass: {structural}", f"{kind}: {value}"]
    return ("\n".join(lines) + "\n\n").encode()


def load(live, output, suffix, work):
    """Adds the output with ldapadd, its records in their order and as they
    are, and before a record whose parent is neither added nor coming, an
    entry for each missing ancestor. Returns the keys of those."""
    records = records_of(output)
    dns = [read_records(record)[0][0] for record in records]
    coming = {key_of(dn) for dn in dns}
    suffix_key = key_of(suffix)
    filled, pending = [], []
    for record, dn in zip(records, dns):
        missing = []
        parent = ldap.dn.str2dn(dn)[1:]
        while len(parent) > len(ldap.dn.str2dn(suffix)) and key_of(ldap.dn.dn2str(parent)) not in coming:
            missing.insert(0, ldap.dn.dn2str(parent))
            coming.add(key_of(ldap.dn.dn2str(parent)))
            parent = parent[1:]
        if missing:
            if pending:
                live.add(b"".join(pending), os.path.join(work, "part.ldif"))
                pending = []
            live.add(b"".join(fill_in(ancestor) for ancestor in missing), os.path.join(work, "fill.ldif"))
            filled += [key_of(ancestor) for ancestor in missing]
        pending.append(record)
    if pending:
        live.add(b"".join(pending), os.path.join(work, "part.ldif"))
    assert key_of(dns[0]) == suffix_key
    return set(filled)


def check_entry(dn, before, after, names_itself, problems):
    def problem(text):
        problems.append(f"{dn}: {text}")

    for name in after:
        if name in SOURCES:
            problem(f"{name} was kept")
    kept_types = {name for name in before if name not in STRIPPED}
    if {name for name in after if name not in STRIPPED} != kept_types:
        problem("the other attributes changed their set")
    for name in kept_types:
        if after.get(name) != before[name]:
            problem(f"the values of {name} changed")
    kept = 0
    for pair, source in ((ACCESS_PAIR, "aclsource"), (OWNER_PAIR, "ownersource")):
        own = source in before and names_itself(before[source][0].decode("utf-8"))
        expected = {name: before[name] for name in pair if name in before} if own else {}
        held = {name: after[name] for name in pair if name in after}
        if held != expected:
            problem(f"{'/'.join(pair)} held {sorted(held)}, expected {sorted(expected)} (own source: {own})")
        kept += bool(held)
    return kept


def check(tools, aclstrip, path):
    with open(path, "rb") as export:
        before = read_records(export.read())
    if before and before[0][0] == LOCAL_ENTRY:
        before = before[1:]
    output = subprocess.run([aclstrip, path], check=True, stdout=subprocess.PIPE).stdout
    suffix = before[0][0]
    work = tempfile.mkdtemp(prefix="aclstrip-slapd-")
    live = None
    try:
        live = server(tools, work, suffix)
        filled = load(live, output, suffix, work)
        held = {key_of(dn): (dn, entry) for dn, entry in live.read_all(suffix)}
        found = {}

        def names_itself_in(entry_dn):
            def names_itself(source):
                if source not in found:
                    found[source] = live.entry_found_at(source)
                return found[source] is not None and found[source] == live.entry_found_at(entry_dn)
            return names_itself

        problems = []
        kept = 0
        for dn, entry in before:
            after = held.pop(key_of(dn), None)
            if after is None:
                problems.append(f"{dn}: not in the server")
                continue
            kept += check_entry(dn, entry, after[1], names_itself_in(dn), problems)
        extra = [dn for key, (dn, _) in held.items() if key not in filled]
        problems += [f"{dn}: in the server, not in the export" for dn in extra]
    finally:
        if live is not None:
            live.stop()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{path}: {len(before)} entries loaded into slapd and read back, {len(filled)} ancestors filled in, "
          f"{kept} own access-control or ownership sets held, {len(problems)} problems")
    for line in problems[:20]:
        print("  " + line)
    return not problems


def main():
    # A stop by signal runs the clean-up too, so the server is stopped.
    for stop in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(stop, lambda number, frame: sys.exit(128 + number))
    tools = openldap()
    if not os.path.exists(tools.slapd):
        print(f"{tools.slapd} not found: install Debian's slapd package (scripts/setup.sh does)", file=sys.stderr)
        return 1
    aclstrip, paths = sys.argv[1], sys.argv[2:]
    results = [check(tools, aclstrip, path) for path in paths]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
