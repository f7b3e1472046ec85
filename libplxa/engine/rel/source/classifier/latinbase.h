// Base letters of U+00C0 to U+017E.
#pragma once

#include "driver/rcdef.h"

inline constexpr u16 LATIN_BASE_FIRST = 0x00C0;
inline constexpr u16 LATIN_BASE_LAST = 0x017E;
inline constexpr int LATIN_BASE_COUNT = LATIN_BASE_LAST - LATIN_BASE_FIRST + 1;  // 191

// The first letter of each code's canonical decomposition when that is an
// ASCII letter, plus the stroked letters; 0 for letters without a base.
extern const unsigned char _latinBaseCodeTbl[LATIN_BASE_COUNT];
