// Character code classes, case conversion and the recognition-mode and
// language tests every recognizer uses.
#pragma once

#include "driver/rcdef.h"

int IsUpperAlpha(u16 code);
int IsLowerAlpha(u16 code);
int IsAlphaMode(u16 code);
int IsNumericMode(u16 code);
int IsUpperEuropean(u16 code);
int IsLowerEuropean(u16 code);
int IsEuropeanAlphabet(u16 code);
int IsUpperMode(u16 code);
int IsLowerMode(u16 code);
int IsEuroAccentChars(u16 code);
// 0 basic Latin, 1 Latin-1, 2 Latin Extended-A, 3 Greek, 4 Cyrillic, 5 other.
int FindEuroCodeRange(u16 code);
u16 ToLower(u16 code);
u16 ToUpper(u16 code);

int IsSymbolMode(const RCMODE *rc, u16 code);
int IsMixSymbolMode(u16 code);
int IsGestureMode(u16 code);
// Offered code classes that no recognition step calls.
int IsGestureExMode(u16 code);
int IsArrowCode(u16 code);
int IsEmoticonMode(u16 code);
int IsEndPunctuationMode(u16 code);
int IsHonyongSymbol(u16 code);

// The class test of the mode word alone.
int IsSameModeChar(const RCMODE *rc, u16 code);
// The user character set (count 0 when none).
int IsUserCharSet(u16 code);
// Whether the user character set lets code through: always with no set
// or for a class the set holds no code of; else only a code of the set.
int IsUserSetAdmitted(const RCMODE *rc, u16 code);
// The class test, then the user set for the classes the set covers.
int IsSameMode(const RCMODE *rc, u16 code);
// The classes (digit, symbol, upper, lower mode bits) the user character
// set holds, added to bits; whether code falls in one of the classes bits.
u32 GetUserSetMode(u32 bits, const RCMODE *rc);
int IsUserSetMode(u32 bits, u16 code, const RCMODE *rc);

int MatchingEuroLang(const RCMODE *rc, u16 code);
int tavIsValidEuroAlpha(const RCMODE *rc, u16 code, int unused = 0);

// Row (0..9) of the digit / superscript in the superscript table; 10 when
// absent.
int GetIndexOfSquareNum(u16 code);
int GetIndexOfNumber(u16 code);
extern const u16 _SquareNumTbl[10][2];
