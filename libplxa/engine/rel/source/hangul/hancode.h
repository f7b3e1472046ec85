// The Hangul recognizer's 16-bit KSA code (bit 15 set, initial in bits
// 10-14, vowel in bits 5-9, final in bits 0-4) and its conversion to and
// from Unicode, KS X 1001 (EUC-KR) and KSSM (Johab).
#pragma once

#include "driver/rcdef.h"

struct KSSMCODE {
  u16 initial;
  u16 vowel;
  u16 final;
};

inline constexpr u16 KSA_NONE = 0x8000;
inline constexpr u16 KSC_NONE = 0x3F3F;

inline int KsaCho(u16 ksa) { return (ksa >> 10) & 31; }
inline int KsaJung(u16 ksa) { return (ksa >> 5) & 31; }
inline int KsaJong(u16 ksa) { return ksa & 31; }

extern const i32 _nKSA2Seq[3][32];
extern const u16 _unUnicode2KsaCho[19];
extern const u16 _unUnicode2KsaJung[21];
extern const u16 _unUnicode2KsaJong[28];
extern const u16 unJUNGUnicode[32];
extern const KSSMCODE KSA_KSSM[32];
extern const u16 unCHOKSC[32];
extern const u16 unJUNGKSC[32];
extern const u16 uKSC_KSA[2350];
extern const u16 uKscIndex[32];
// [vowel field][final field]: 1 where a KS X 1001 syllable has the pair.
extern const signed char _cJJMatrix[32][32];

u16 CODE_KsaCodeChange(u16 ksa, u32 mode);
u16 CODE_UnicodeCodeChange(u16 code, u32 mode);
u16 CODE_Ksa2Unicode(u16 ksa);
u16 CODE_Ksa2Kssm(u16 ksa);
u16 CODE_Ksa2Ksc(u16 ksa, u32 mode);
u16 CODE_Unicode2Ksa(u16 code);
// A standalone consonant's code for KSSM output: only ㄸ, ㅃ and ㅉ keep
// the initial field, every other consonant moves to the final field.
u16 ConvertKSA_Consonant_ForKSSM(u16 ksa);
