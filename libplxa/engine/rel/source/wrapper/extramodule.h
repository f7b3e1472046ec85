// Engine type choice and the quarter-turn point rotation.
#pragma once

#include "wrapper/plxa_api.h"

inline constexpr int PLXA_ENGINE_VELKA = 1;
inline constexpr int PLXA_ENGINE_OTHER = 4;

// 4 when the int at ptype is 1 and any entry's type has 0x80, else 1.
int GetEngineType(const int *ptype, const PLXAMODE *modes, int n);
// Turns (x, y) by q quarter turns, then shifts by a, b; 1 for q 1..3.
int RotatePoint(int q, int a, int b, short *x, short *y);
