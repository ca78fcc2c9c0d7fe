# SPDX-License-Identifier: ISC
"""Generated pairs of LDIF values that may name one entry, by class, from a
fixed seed: two spellings of one DN (the tool must say "same" wherever the
server does) and, beside them, DNs that differ slightly.

    pairs(seed, per_class, deepest) -> [(class, entry_value, source_value)]

Each value is an LDIF value as the split hands it: what follows the colon
of its line, the fill blank or the second colon of base64 included, and
the carriage return of a CR LF line end where one is made.
"""
import base64
import datetime
import random

WORDS = ("admin", "Ada Lovelace", "People", "Example Corp", "x", "J\u00e9r\u00f4me", "a b", "Payroll", "us")
PLAIN_TYPES = (("cn", "commonName", "2.5.4.3"), ("ou", "organizationalUnitName", "2.5.4.11"),
               ("o", "organizationName", "2.5.4.10"), ("uid", "userid", "0.9.2342.19200300.100.1.1"))
DN_TYPES = (("seeAlso", "2.5.4.34"), ("member", "2.5.4.31"), ("owner", "2.5.4.32"),
            ("manager", "0.9.2342.19200300.100.1.10"), ("secretary", "0.9.2342.19200300.100.1.21"),
            ("roleOccupant", "2.5.4.33"), ("distinguishedName", "2.5.4.49"), ("creatorsName", "2.5.18.3"),
            ("monitorSuperiorDN", "1.3.6.1.4.1.4203.666.1.55.30"))
TIME_TYPES = (("createTimestamp", "2.5.18.1"), ("modifyTimestamp", "2.5.18.2"),
              ("pwdLastSuccess", "1.3.6.1.4.1.42.2.27.8.1.29"), ("monitorTimestamp", "1.3.6.1.4.1.4203.666.1.55.10"),
              ("monitorConnectionStartTime", "1.3.6.1.4.1.4203.666.1.55.25"),
              ("monitorConnectionActivityTime", "1.3.6.1.4.1.4203.666.1.55.26"))
# The types a server builds in without a schema file, by every name and
# OID, with a value of their syntax.
BUILT_IN = [(("namingCSN", "1.3.6.1.4.1.4203.666.1.13"), "20200101000000.000000Z#000000#000#000000"),
            (("syncreplCookie", "1.3.6.1.4.1.4203.666.1.23"), "rid=001"),
            (("monitorContext", "1.3.6.1.4.1.4203.666.1.10"), "cn=Monitor"),
            (("administrativeRole", "2.5.18.5"), "2.5.23.1"),
            (("subtreeSpecification", "2.5.18.6"), "{}"),
            (("entry", "1.3.6.1.4.1.4203.1.3.1"), "x"),
            (("children", "1.3.6.1.4.1.4203.1.3.2"), "x"),
            (("OpenLDAPaci", "1.3.6.1.4.1.4203.666.1.5"), "x"),
            (("authzTo", "saslAuthzTo", "1.3.6.1.4.1.4203.666.1.8"), "dn:cn=x"),
            (("authzFrom", "saslAuthzFrom", "1.3.6.1.4.1.4203.666.1.9"), "dn:cn=x")]
MONITOR = ("monitoredInfo", "managedInfo", "monitorCounter", "monitorOpCompleted", "monitorOpInitiated",
           "monitorConnectionNumber", "monitorConnectionAuthzDN", "monitorConnectionLocalAddress",
           "monitorConnectionPeerAddress", "monitorTimestamp", "monitorOverlay", "readOnly", "restrictedOperation",
           "monitorConnectionProtocol", "monitorConnectionOpsReceived", "monitorConnectionOpsExecuting",
           "monitorConnectionOpsPending", "monitorConnectionOpsCompleted", "monitorConnectionGet",
           "monitorConnectionRead", "monitorConnectionWrite", "monitorConnectionMask", "monitorConnectionListener",
           "monitorConnectionPeerDomain", "monitorConnectionStartTime", "monitorConnectionActivityTime",
           "monitorIsShadow", "monitorUpdateRef", "monitorRuntimeConfig", "monitorSuperiorDN",
           "monitorConnectionOpsAsync")
MONITOR_VALUES = {"monitorConnectionAuthzDN": "cn=x", "monitorSuperiorDN": "cn=x", "readOnly": "TRUE",
                  "monitorIsShadow": "TRUE", "monitorRuntimeConfig": "TRUE", "monitorTimestamp": "20200101000000Z",
                  "monitorConnectionStartTime": "20200101000000Z", "monitorConnectionActivityTime": "20200101000000Z"}
COUNTERS = ("monitorCounter", "monitorOpCompleted", "monitorOpInitiated", "monitorConnectionNumber",
            "monitorConnectionOpsReceived", "monitorConnectionOpsExecuting", "monitorConnectionOpsPending",
            "monitorConnectionOpsCompleted", "monitorConnectionGet", "monitorConnectionRead", "monitorConnectionWrite",
            "monitorConnectionOpsAsync")
for number, name in enumerate(MONITOR, 1):
    value = MONITOR_VALUES.get(name, "1" if name in COUNTERS else "x")
    BUILT_IN.append(((name, f"1.3.6.1.4.1.4203.666.1.55.{number}"), value))

SPECIALS = ',+"\\<>;='


def respell_type(rng, names):
    name = rng.choice(names)
    if name[0].isdigit():
        return name
    return "".join(c.upper() if rng.random() < 0.3 else c for c in name)


def escape(rng, value):
    """`value` written as an RDN value, escaped at random where it may be."""
    out = []
    for i, c in enumerate(value):
        must = c in SPECIALS and c != "=" or (c == "#" and i == 0) or (c == " " and i in (0, len(value) - 1))
        if must or (c.isascii() and rng.random() < 0.05):
            out.append(rng.choice(("\\" + c, "\\%02X" % ord(c))) if c in SPECIALS + "# " else "\\%02X" % ord(c))
        else:
            out.append(c)
    return "".join(out)


def plain_dn(rng):
    rdns = [f"{rng.choice(PLAIN_TYPES)[0]}={rng.choice(WORDS)}" for _ in range(rng.randint(1, 3))]
    return ",".join(rdns)


def ldif_value(rng, dn, base64_only=False):
    """A DN as the value of an LDIF line, plain or in base64, with or without a CR LF line end."""
    data = dn.encode()
    if base64_only or not data.isascii() or rng.random() < 0.5:
        text = base64.b64encode(data).decode()
        if rng.random() < 0.3 and len(text) > 2:
            cut = rng.randrange(1, len(text))
            text = text[:cut] + rng.choice((" ", "  ", "\t")) + text[cut:]
        value = ":" + rng.choice((" ", "", "  ", "\t")) + text + rng.choice(("", " ", "\t", " \t "))
    else:
        value = " " + dn
    return (value + rng.choice(("", "\r"))).encode()


def base64_pairs(rng, count):
    refused = ("cn=a+", "cn=a\\", "x", "cn=a,", "=x", "cn=\"a")
    for i in range(count):
        kind = i % 4
        if kind == 0:                                   # one DN, line ends and base64 at random
            dn = plain_dn(rng)
            yield ldif_value(rng, dn, base64_only=True), ldif_value(rng, dn)
        elif kind == 1:                                 # bytes that are no DN
            dn = rng.choice(refused)
            yield ldif_value(rng, dn), ldif_value(rng, dn, base64_only=True)
        elif kind == 2:                                 # the empty DN
            yield rng.choice((b" ", b" \r", b"", b"\r")), ldif_value(rng, "")
        else:                                           # another entry
            dn = plain_dn(rng)
            yield ldif_value(rng, dn, base64_only=True), ldif_value(rng, dn + ",c=us")


def nested(rng, types, innermost):
    """A DN whose first RDN holds a DN that holds one, a level for each of
    `types` from the innermost out, spelled and escaped at random."""
    dn = innermost
    for names in types:
        spaces = rng.choice(("", " "))
        dn = f"{respell_type(rng, names)}{spaces}={spaces}{escape(rng, dn)}"
    return dn


def nesting_pairs(rng, count, deepest):
    for i in range(count):
        types = [rng.choice(DN_TYPES) for _ in range(rng.randint(1, deepest))]
        word = rng.choice(WORDS)
        other = word if i % 5 else word + "x"
        left = nested(rng, types, f"{respell_type(rng, PLAIN_TYPES[0])}={word}") + ",o=y"
        right = nested(rng, types, f"{respell_type(rng, PLAIN_TYPES[0])}={other}") + ",O=Y"
        yield ldif_value(rng, left), ldif_value(rng, right)


def instant_spellings(rng, year, month, day, hour, minute, second):
    """One instant written with the fields, fraction and zone chosen at random."""
    offset = rng.choice((0, 0, 60, -60, 90, -330, 14 * 60, -(23 * 60 + 59)))
    total = hour * 60 + minute + offset
    day_shift, minutes = divmod(total, 24 * 60)
    local = datetime.datetime(year, month, day) + datetime.timedelta(days=day_shift, minutes=minutes)
    text = local.strftime("%Y%m%d%H")
    if minutes % 60 or second or rng.random() < 0.7:
        text += "%02d" % local.minute
        if second or rng.random() < 0.7:
            text += "%02d" % second
    elif rng.random() < 0.5:
        text += "%02d" % local.minute
    text += rng.choice(("", "", ".0", ".000", "\\,0", "\\,00"))
    if offset == 0 and rng.random() < 0.7:
        text += "Z"
    else:
        sign = "+" if offset >= 0 else "-"
        text += "%s%02d" % ("\\+" if sign == "+" else "-", abs(offset) // 60)
        if abs(offset) % 60 or rng.random() < 0.5:
            text += "%02d" % (abs(offset) % 60)
    return text


def time_pairs(rng, count):
    for i in range(count):
        names = rng.choice(TIME_TYPES)
        year, month, day = rng.randint(1971, 2037), rng.randint(1, 12), rng.randint(1, 28)
        if rng.random() < 0.2:
            month, day = rng.choice(((2, 29 if year % 4 == 0 else 28), (12, 31), (1, 1), (3, 1)))
        hour, minute = rng.choice((rng.randint(0, 23), 0, 23)), rng.choice((0, 0, rng.randint(0, 59)))
        second = rng.choice((0, 0, rng.randint(0, 59)))
        left = instant_spellings(rng, year, month, day, hour, minute, second)
        if i % 5 == 0:
            second = (second + 1) % 60
        right = instant_spellings(rng, year, month, day, hour, minute, second)
        yield (ldif_value(rng, f"{respell_type(rng, names)}={left},cn=x"),
               ldif_value(rng, f"{respell_type(rng, names)}={right},cn=x"))


def quoted_pairs(rng, count):
    ordinary = "abcqxyzQ019 -_.\u00e9"
    for i in range(count):
        text = "".join(rng.choice(ordinary) for _ in range(rng.randint(1, 8))).strip() or "a"
        quoted = "".join("\\" + c if rng.random() < 0.4 else c for c in text)
        other = text if i % 5 else text + "b"
        yield ldif_value(rng, f'cn="{quoted}",o=y'), ldif_value(rng, f"cn={escape(rng, other)},o=y")


def built_in_pairs(rng, count):
    for i in range(count):
        names, value = BUILT_IN[i % len(BUILT_IN)]
        other = value if i % 7 else value + "0"
        yield (ldif_value(rng, f"{respell_type(rng, names)}={escape(rng, value)},o=y"),
               ldif_value(rng, f"{respell_type(rng, names)}={escape(rng, other)},o=y"))


CLASSES = (("base64 and line ends", base64_pairs), ("DNs within values", nesting_pairs),
           ("Generalized Time", time_pairs), ("quoted backslashes", quoted_pairs),
           ("built-in types", built_in_pairs))


def pairs(seed, per_class, deepest=7):
    """The pairs of every class; DNs within values nest up to `deepest` levels."""
    rng = random.Random(seed)
    for name, generate in CLASSES:
        made = generate(rng, per_class, deepest) if generate is nesting_pairs else generate(rng, per_class)
        for entry, source in made:
            yield name, entry, source
