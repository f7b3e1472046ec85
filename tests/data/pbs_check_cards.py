#!/usr/bin/env python3
"""Reads pulled phonebook objects with vobject and compares every card with
its row of the contacts database.

pbs_check_cards.py DB KIND FILE [FIRST_HANDLE]
KIND is pb or a call history (ich, och, mch, cch); the cards of FILE are
handles FIRST_HANDLE, FIRST_HANDLE+1, ... (pb: 0 is the owner card).
Prints "ok <cards>" or the first difference.
"""
import base64
import datetime
import sqlite3
import sys

import vobject


def fail(msg):
    print(msg)
    sys.exit(1)


def one(card, name):
    return [c.value for c in card.contents.get(name, [])]


def n_parts(card):
    n = card.n.value
    return [n.family, n.given, n.additional, n.prefix, n.suffix]


def check_contact(db, card, pid, version):
    name, notes = db.execute("SELECT name, notes FROM people WHERE _id=?", (pid,)).fetchone()
    row = db.execute("SELECT data1, data2, data3 FROM data WHERE raw_contact_id=? AND mimetype_id=1", (pid,)).fetchone()
    if row:
        if card.fn.value != row[0]:
            fail("contact %d FN %r != %r" % (pid, card.fn.value, row[0]))
        if n_parts(card)[:2] != [row[2], row[1]]:
            fail("contact %d N %r != %r" % (pid, n_parts(card), [row[2], row[1]]))
    if (notes or None) != (one(card, "note") or [None])[0]:
        fail("contact %d NOTE %r != %r" % (pid, one(card, "note"), notes))
    phones = [r[0] for r in db.execute("SELECT number FROM phones WHERE person=? ORDER BY _id", (pid,))]
    if one(card, "tel") != phones:
        fail("contact %d TEL %r != %r" % (pid, one(card, "tel"), phones))
    for c in card.contents.get("tel", []):
        t = db.execute("SELECT type FROM phones WHERE number=?", (c.value,)).fetchone()[0]
        want = {1: ["HOME", "VOICE"], 2: ["VOICE", "CELL"]}[t]
        got = [p.upper() for p in c.params.get("TYPE", [])] if version == "3.0" else [
            k.upper() for k in c.singletonparams] + [p.upper() for p in c.params.get("TYPE", [])]
        if sorted(got) != sorted(want):
            fail("contact %d TEL type %r != %r" % (pid, got, want))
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
    if photo and version == "2.1":
        got = card.photo.value
        if isinstance(got, str):
            got = base64.b64decode("".join(got.split()))
        if got != photo[0]:
            fail("contact %d PHOTO %r" % (pid, got))


def check_call(db, card, cid, version):
    number, name, ctype, date = db.execute("SELECT number, name, type, date FROM calls WHERE _id=?",
                                           (cid,)).fetchone()
    if one(card, "tel") != [number]:
        fail("call %d TEL %r != %r" % (cid, one(card, "tel"), number))
    if name and card.fn.value != name:
        fail("call %d FN %r != %r" % (cid, card.fn.value, name))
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
    if kind == "pb":
        ids = [0] + [r[0] for r in db.execute("SELECT _id FROM people ORDER BY _id")]
    else:
        where = {"ich": "WHERE type=1", "och": "WHERE type=2", "mch": "WHERE type=3", "cch": ""}[kind]
        ids = [None] + [r[0] for r in db.execute(
            "SELECT _id FROM calls %s ORDER BY CAST(date AS INTEGER) DESC, _id DESC" % where)]
    for k, card in enumerate(cards):
        handle = first + k
        version = card.version.value
        if kind == "pb" and handle == 0:
            if one(card, "tel") != ["+1000"]:
                fail("owner card %r" % card)
            continue
        (check_contact if kind == "pb" else check_call)(db, card, ids[handle], version)
    print("ok %d" % len(cards))


main()
