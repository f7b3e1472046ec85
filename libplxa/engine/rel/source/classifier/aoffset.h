// Base-line offset classes and same-shape codes: where a character puts
// the base line and how high the line is, which codes share its shape,
// and whether its box against a known line calls for the other one.
#pragma once

#include "driver/rcdef.h"

struct BASEPOS {
  i32 offsetClass;
  i16 centerX;
  i16 baseY;
  i16 height;
};

struct SHIFTINFO {
  u16 code;
  u16 sameShape;
  i32 method;
  i32 result;
};

int AOFFSET_GetOffsetOfCode(u16 code);
int AOFFSET_GetBasePosition(u16 code, const RCRECT *box, BASEPOS *out);
int AOFFSET_IsSameMode(const RCMODE *rc, u16 code);
int AOFFSET_SensitiveCode(u16 code);
int AOFFSET_IsInCand(const RCMODE *rc, const RCRESULT *cands, u16 code);
int AOFFSET_GetFirstShiftInfo(const RCMODE *rc, u16 code, u16 sameShape, SHIFTINFO *out,
                              const RCRESULT *cands);
int AOFFSET_GetNextShiftInfo(const RCMODE *rc, u16 code, u16 sameShape, SHIFTINFO *out,
                             const RCRESULT *cands);
u16 AOFFSET_GetFirstSameShapeCode(const RCMODE *rc, u16 code, const RCRESULT *cands);
u16 AOFFSET_GetNextSameShapeCode(const RCMODE *rc, u16 code, const RCRESULT *cands);
int AOFFSET_GetNumSameShapeCode(const RCMODE *rc, u16 code, const RCRESULT *cands);
// The row's result (0 or 1) when the box confirms the same-shape code
// against the line (base y, height h); 2 otherwise.
int AOFFSET_GetShiftMethod(const RCMODE *rc, const RCRESULT *cands, u16 code, u16 sameShape,
                           int h, int y, const RCRECT *box);
