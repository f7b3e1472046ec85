/*
 * Converts Hangul codes by splitting a KSA value into its three 5-bit fields and mapping them
 * through tables. The two mode-driven entry points test 0x8 (Unicode) before 0x4 (KSSM) and
 * otherwise fall to KS X 1001. Unicode input goes through KSA first unless Unicode is also the
 * output.
 */
#include "hangul/hancode.h"

u16 CODE_KsaCodeChange(u16 ksa, u32 mode) {
  if (mode & 0x8) return CODE_Ksa2Unicode(ksa);
  if (mode & 0x4) return CODE_Ksa2Kssm(ksa);
  return CODE_Ksa2Ksc(ksa, mode);
}

u16 CODE_UnicodeCodeChange(u16 code, u32 mode) {
  if (mode & 0x8) return code;
  u16 ksa = CODE_Unicode2Ksa(code);
  // Characters without a KSA form pass through unchanged: 0x0041 stays 0x0041.
  if (ksa == KSA_NONE) return code;
  if (mode & 0x4) return CODE_Ksa2Kssm(ksa);
  return CODE_Ksa2Ksc(ksa, mode);
}

u16 CODE_Ksa2Unicode(u16 ksa) {
  int l = KsaCho(ksa), v = KsaJung(ksa), t = KsaJong(ksa);
  if (l == 0 || v <= 1) {
    if (l != 0) return static_cast<u16>(0x3130 + l);
    if (v > 1) return unJUNGUnicode[v];
    if (t != 0) return static_cast<u16>(0x3130 + t);
    return 0;  // nothing in any field: no character
  }
  int sl = _nKSA2Seq[0][l], sv = _nKSA2Seq[1][v], st = _nKSA2Seq[2][t];
  if (sl == 0 || sv == 0 || (t != 0 && st == 0)) return 0;
  // 588 is 21 vowels times 28 finals; an absent final adds 0.
  return static_cast<u16>(0xAC00 + (sl - 1) * 588 + (sv - 1) * 28 + st);
}

u16 CODE_Ksa2Kssm(u16 ksa) {
  int l = KsaCho(ksa), v = KsaJung(ksa), t = KsaJong(ksa);
  // A vowel field of 1 is the fill code, as 0.
  const KSSMCODE &vv = KSA_KSSM[v == 1 ? 0 : v];
  return static_cast<u16>(0x8000 | KSA_KSSM[l].initial << 10 | vv.vowel << 5 | KSA_KSSM[t].final);
}

u16 CODE_Ksa2Ksc(u16 ksa, u32 mode) {
  if (mode & 0x10) return ksa;
  int l = KsaCho(ksa), v = KsaJung(ksa);
  // A consonant in the final field alone (ㄳ and the other compound
  // finals) is its compatibility jamo, like a consonant in the initial.
  if (l == 0 && v <= 1 && KsaJong(ksa) != 0) return unCHOKSC[KsaJong(ksa)];
  if (l == 0) return unJUNGKSC[v];
  if (v == 0) return unCHOKSC[l];
  // Searches only this initial's span, so uKSC_KSA must stay ascending.
  int lo = uKscIndex[l], hi = l + 1 < 32 ? uKscIndex[l + 1] : 2349;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (uKSC_KSA[mid] == ksa) {
      // Rows hold 94 codes: index 2349 is row 24, column 93, giving 0xC8FE.
      return static_cast<u16>((0xB0 + mid / 94) << 8 | (0xA1 + mid % 94));
    }
    if (uKSC_KSA[mid] < ksa) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return KSC_NONE;
}

u16 CODE_Unicode2Ksa(u16 code) {
  if (code >= 0x3131 && code <= 0x314E) {
    int i = code - 0x3130;
    // A consonant that cannot start a syllable goes to the final field: 0x3133 gives 0x8003, but
    // 0x3131 gives 0x8400.
    if (_nKSA2Seq[0][i] != 0) return static_cast<u16>(0x8000 | i << 10);
    return static_cast<u16>(0x8000 | i);
  }
  if (code >= 0x314F && code <= 0x3163) return static_cast<u16>(0x8000 | _unUnicode2KsaJung[code - 0x314F]);
  if (code >= 0xAC00 && code <= 0xD7A3) {
    int s = code - 0xAC00;
    // The table entries are already shifted into their fields.
    return static_cast<u16>(0x8000 | _unUnicode2KsaCho[s / 588] | _unUnicode2KsaJung[(s % 588) / 28] |
                            _unUnicode2KsaJong[s % 28]);
  }
  return KSA_NONE;
}

u16 ConvertKSA_Consonant_ForKSSM(u16 ksa) {
  int l = KsaCho(ksa);
  if (l == 0 || l == 8 || l == 19 || l == 25) return ksa;  // ㄸ ㅃ ㅉ
  // Drops the vowel and any old final: 0x8400 becomes 0x8001.
  return static_cast<u16>((ksa & 0x8000) | l);
}
