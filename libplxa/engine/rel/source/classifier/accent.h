// Accented Latin letters as a base letter plus an accent stroke: which
// codes carry which accent, their base letters, the table joining the
// two back into a code, the accent shape tests, the dot test of i and
// the candidate exchanges that put the right accented code first.
#pragma once

#include "classifier/feature.h"
#include "driver/rcdef.h"

// Accent types; kAccentNone for a code without one of them.
enum : int {
  kAccentGrave = 0,
  kAccentAcute = 1,
  kAccentCircumflex = 2,
  kAccentTilde = 3,
  kAccentDieresis = 4,
  kAccentRing = 5,
  kAccentMacron = 6,
  kAccentCaron = 7,  // the breve letters count here
  kAccentDot = 8,
  kAccentNone = 10,
};
inline constexpr int kAccentTypes = 9;
inline constexpr int kBaseLetters = 28;  // A a C c E e G g I i L l N n O o R r S s T t U u Y y Z z
inline constexpr int kBaseNone = 29;
inline constexpr int kBaseSmallI = 9;

extern const u16 _ucAccentTable[kBaseLetters][kAccentTypes];
extern const signed char _cSimilarAccent[kAccentTypes][8];

int IsGraveChar(u16 code);
int IsAcuteChar(u16 code);
int IsCircumflexChar(u16 code);
int IsTildeChar(u16 code);
int IsDieresisChar(u16 code);  // the double-acute letters count here
int IsRingChar(u16 code);
int IsMacronChar(u16 code);
int IsCaronChar(u16 code);
int IsDotChar(u16 code);

int GetAccentType(u16 code);
int GetBaseCode(u16 code);
// The table's code for the base letter of code with the accent; 0 when
// there is none.
u16 GetCorrespondCode(int accent, u16 code);
int SwapResultByBase(const RCMODE *rc, int base, int accent);
int GetPossibleSimilarAccent(const RCMODE *rc, int base, int accent);

// Exchanges in the candidate list (codes only).
void SwapResultByValue(u16 code);
void SwapResult(int accent);

// Shape tests on stroke s of the feature records.
int IsGraveShape(const FETREC *f, int s);
int IsAcuteShape(const FETREC *f, int s);
int IsCircumflexShape(const FETREC *f, int s);
int IsTildeShape(const FETREC *f, int s);
int IsRingShape(const FETREC *f, int s);

// The dot of an i, read on the raw ink of _pOrgInkData.
int ConfirmLower_i();
int ConfirmEuropeanLower_i(const FETREC *f);
void CheckAccentShape(const FETREC *f, int s);
