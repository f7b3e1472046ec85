// Unicode codes of the 32 internal symbol codes 128 to 159.
#pragma once

#include "driver/rcdef.h"

inline constexpr int LATIN1_SYMBOL_FIRST = 128;
inline constexpr int LATIN1_SYMBOL_COUNT = 32;

extern const u16 _latin1Symbol[LATIN1_SYMBOL_COUNT];
