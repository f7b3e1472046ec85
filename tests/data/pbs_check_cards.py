#!/usr/bin/env python3
"""Reads pulled phonebook objects with vobject and compares every card with
its row of the contacts database. A card holds only the properties a
phonebook card has, each once where it is single (no value ever ends its
line early).

vobject reads every card by the 3.0 rules. A 3.0 value carries its line
breaks as "\\n", so a value with CR LF reads back with LF; a 2.1 value
carries them quoted-printable and reads back byte for byte. 2.1 knows
only the escape "\\;" (a backslash and a comma are text), so a 2.1 name is
read from the line as vobject split it, by the 2.1 rule.

pbs_check_cards.py DB KIND FILE [FIRST_HANDLE]
KIND is pb or a call history (ich, och, mch, cch); the cards of FILE are
handles FIRST_HANDLE, FIRST_HANDLE+1, ... (pb: 0 is the owner card).
Prints "ok <cards>" or the first difference.
"""
import base64
import datetime
import io
import sqlite3
import sys

import vobject


def fail(msg):
    print(msg)
    sys.exit(1)


KNOWN = {"version", "n", "fn", "note", "tel", "email", "adr", "org", "title", "photo", "x-irmc-call-datetime"}
SINGLE = {"version", "n", "fn", "note", "photo", "x-irmc-call-datetime"}


def one(card, name):
    return [c.value for c in card.contents.get(name, [])]


def want(s, version):
    """A database text as a card of the version reads back."""
    if s is None or version == "2.1":
        return s
    return s.replace("\r\n", "\n").replace("\r", "\n")


def split21(s):
    """The fields of a 2.1 value: split at each ';' without a backslash,
    each "\\;" of a field read as ';', any other backslash as itself."""
    fields, cur, i = [], [], 0
    while i < len(s):
        if s[i] == "\\" and i + 1 < len(s) and s[i + 1] == ";":
            cur.append(";")
            i += 2
            continue
        if s[i] == ";":
            fields.append("".join(cur))
            cur = []
        else:
            cur.append(s[i])
        i += 1
    fields.append("".join(cur))
    return fields


def raw_cards(text):
    """Each card of text as {property: [value]}, the values as written
    (quoted-printable decoded, nothing unescaped), by vobject's line reader."""
    cards, cur = [], {}
    for line, n in vobject.base.getLogicalLines(io.StringIO(text)):
        cl = vobject.base.textLineToContentLine(line, n)
        if cl.name == "BEGIN":
            cur = {}
        elif cl.name == "END":
            cards.append(cur)
        else:
            cur.setdefault(cl.name.lower(), []).append(cl.value)
    return cards


def fn_of(card, raw):
    if card.version.value == "2.1":
        return split21(raw["fn"][0])[0]
    return card.fn.value


def n_parts(card, raw):
    if card.version.value == "2.1":
        return (split21(raw["n"][0]) + [""] * 5)[:5]
    n = card.n.value
    return [n.family, n.given, n.additional, n.prefix, n.suffix]


def check_shape(card, what):
    for name, lines in card.contents.items():
        if name not in KNOWN:
            fail("%s has a property %r: %r" % (what, name, [l.value for l in lines]))
        if name in SINGLE and len(lines) > 1:
            fail("%s has %d %s lines" % (what, len(lines), name))


def check_contact(db, card, raw, pid, version):
    name, notes = db.execute("SELECT name, notes FROM people WHERE _id=?", (pid,)).fetchone()
    row = db.execute("SELECT data1, data2, data3 FROM data WHERE raw_contact_id=? AND mimetype_id=1", (pid,)).fetchone()
    if row:
        if fn_of(card, raw) != want(row[0], version):
            fail("contact %d FN %r != %r" % (pid, fn_of(card, raw), row[0]))
        if n_parts(card, raw)[:2] != [want(row[2], version), want(row[1], version)]:
            fail("contact %d N %r != %r" % (pid, n_parts(card, raw), [row[2], row[1]]))
    if (want(notes, version) or None) != (one(card, "note") or [None])[0]:
        fail("contact %d NOTE %r != %r" % (pid, one(card, "note"), notes))
    phones = list(db.execute("SELECT number, type FROM phones WHERE person=? ORDER BY _id", (pid,)))
    if one(card, "tel") != [want(r[0], version) for r in phones]:
        fail("contact %d TEL %r != %r" % (pid, one(card, "tel"), phones))
    for c, (_, t) in zip(card.contents.get("tel", []), phones):
        want_type = {1: ["HOME", "VOICE"], 2: ["VOICE", "CELL"]}[t]
        got = [p.upper() for p in c.params.get("TYPE", [])] if version == "3.0" else [
            k.upper() for k in c.singletonparams] + [p.upper() for p in c.params.get("TYPE", [])]
        if sorted(got) != sorted(want_type):
            fail("contact %d TEL type %r != %r" % (pid, got, want_type))
    mails = [r[0] for r in db.execute("SELECT data FROM contact_methods WHERE person=? AND kind=1", (pid,))]
    if one(card, "email") != mails:
        fail("contact %d EMAIL %r != %r" % (pid, one(card, "email"), mails))
    org = db.execute("SELECT company, title FROM organizations WHERE person=?", (pid,)).fetchone()
    if org:
        got_org = one(card, "org")[0]
        got_org = got_org[0] if isinstance(got_org, list) else got_org
        if got_org != org[0] or one(card, "title") != [org[1]]:
            fail("contact %d ORG %r TITLE %r != %r" % (pid, one(card, "org"), one(card, "title"), org))
        adr = one(card, "adr")[0]
        if adr.street != "%d High Street" % pid or adr.city != "Leeds" or adr.code != "LS1" or adr.country != "UK":
            fail("contact %d ADR %r" % (pid, adr))
    photo = db.execute("SELECT data FROM photos WHERE person=?", (pid,)).fetchone()
    if photo:
        if "photo" not in card.contents:
            fail("contact %d has no PHOTO" % pid)
        got = card.photo.value
        if isinstance(got, str):
            got = base64.b64decode("".join(got.split()))
        if got != photo[0]:
            fail("contact %d PHOTO %r" % (pid, got))


def check_call(db, card, raw, cid, version):
    number, name, ctype, date = db.execute("SELECT number, name, type, date FROM calls WHERE _id=?",
                                           (cid,)).fetchone()
    if one(card, "tel") != [want(number, version)]:
        fail("call %d TEL %r != %r" % (cid, one(card, "tel"), number))
    if name and fn_of(card, raw) != want(name, version):
        fail("call %d FN %r != %r" % (cid, fn_of(card, raw), name))
    when = datetime.datetime.fromtimestamp(int(date[:10])).strftime("%Y%m%dT%H%M%S")
    tag = {1: "RECEIVED", 2: "DIALED", 3: "MISSED"}[ctype]
    dt = card.contents["x-irmc-call-datetime"][0]
    got = [k.upper() for k in dt.singletonparams] + [dt.value]
    if got != [tag, when] and dt.value != tag + ":" + when:
        fail("call %d X-IRMC-CALL-DATETIME %r != %s:%s" % (cid, got, tag, when))


def main():
    db = sqlite3.connect(sys.argv[1])
    kind, path = sys.argv[2], sys.argv[3]
    first = int(sys.argv[4]) if len(sys.argv) > 4 else (0 if kind == "pb" else 1)
    text = open(path, encoding="utf-8").read()
    cards = list(vobject.readComponents(text))
    raws = raw_cards(text)
    if len(raws) != len(cards):
        fail("%d cards read, %d by lines" % (len(cards), len(raws)))
    if kind == "pb":
        ids = [0] + [r[0] for r in db.execute("SELECT _id FROM people ORDER BY _id")]
    else:
        where = {"ich": "WHERE type=1", "och": "WHERE type=2", "mch": "WHERE type=3", "cch": ""}[kind]
        ids = [None] + [r[0] for r in db.execute(
            "SELECT _id FROM calls %s ORDER BY CAST(date AS INTEGER) DESC, _id DESC" % where)]
    for k, (card, raw) in enumerate(zip(cards, raws)):
        handle = first + k
        version = card.version.value
        check_shape(card, "card %d" % handle)
        if kind == "pb" and handle == 0:
            if one(card, "tel") != ["+1000"]:
                fail("owner card %r" % card)
            continue
        (check_contact if kind == "pb" else check_call)(db, card, raw, ids[handle], version)
    print("ok %d" % len(cards))


main()
