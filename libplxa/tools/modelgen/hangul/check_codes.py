#!/usr/bin/env python3
"""Checks the recognizer's code conversion against Python's codecs: reads
`hangen codes` (Unicode, KSA, KSSM, KS X 1001, Unicode again per line) and
compares every syllable with u.encode('johab') and u.encode('euc-kr').

Usage: check_codes.py HANGEN
"""
import subprocess
import sys


def main(argv):
    out = subprocess.run([argv[1], "codes"], check=True, capture_output=True, text=True).stdout
    bad = syllables = ksc = 0
    for line in out.splitlines():
        u, ksa, kssm, kscv, back = (int(f, 16) for f in line.split())
        ch = chr(u)
        if back != u:
            print("U+%04X: back to Unicode gives U+%04X" % (u, back))
            bad += 1
        if 0xAC00 <= u <= 0xD7A3:
            syllables += 1
            want = int.from_bytes(ch.encode("johab"), "big")
            if kssm != want:
                print("U+%04X: KSSM %04X, johab codec %04X" % (u, kssm, want))
                bad += 1
            b = ch.encode("euc-kr")
            want = int.from_bytes(b, "big") if len(b) == 2 else 0x3F3F
            ksc += len(b) == 2
            if kscv != want:
                print("U+%04X: KS X 1001 %04X, euc-kr codec %04X" % (u, kscv, want))
                bad += 1
        else:
            want = int.from_bytes(ch.encode("euc-kr"), "big")
            if kscv != want:
                print("U+%04X: KS X 1001 %04X, euc-kr codec %04X" % (u, kscv, want))
                bad += 1
            if 0x314F <= u <= 0x3163 and kssm != int.from_bytes(ch.encode("johab"), "big"):
                print("U+%04X: KSSM %04X, johab codec differs" % (u, kssm))
                bad += 1
    print("%d syllables (%d in KS X 1001) and the jamo checked, %d mismatches" % (syllables, ksc, bad))
    return 1 if bad or syllables != 11172 or ksc != 2350 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
