// The Latin-1 and Latin Extended-A look-alike pass: which accent sits on
// an accented letter, measured on its accent stroke.
#pragma once

#include "classifier/feature.h"
#include "classifier/inkc.h"
#include "driver/rcdef.h"

// Measures of an accent stroke.
struct ACCENTINFO {
  int direction;  // from the end of its start hook to the start of its end hook
  bool clockwise;
  int bulge;   // greatest distance of a point from that chord
  int corner;  // the angle at the point of greatest bulge (180 when straight)
};
ACCENTINFO GetAccentShapeInfo(const FETREC *stroke);
int GetFeatureMaxSize(const FETREC *stroke);
int IsDotAccentSize(const CVTDATA *cvt, int s);
int IsTwoDotAccentSize(const CVTDATA *cvt, int s1, int s2);
u16 GetDoubleAccentCode(int base, bool doubleAcute);

// Accent tests on stroke a of the features: each answers an accent type.
int pair_acute_from_caron(const FETREC *f, int a);
int pair_macron_from_acute(const FETREC *f, int a);
int pair_caron_from_acute(const FETREC *f, int a);
int pair_acute_from_circumflex(const FETREC *f, int a);
int pair_circumflex_from_acute(const FETREC *f, int a);
int pair_macron_from_caron(const FETREC *f, int a);
int pair_caron_from_circumflex(const FETREC *f, int a);
int pair_ring_from_caron(const FETREC *f, int a);
int pair_tilde_from_caron(const FETREC *f, int a);
int pair_tilde_from_macron(const FETREC *f, int a);
int pair_circumflex_from_macron(const FETREC *f, int a);
int pair_circumflex_from_ring(const FETREC *f, int a);
int pair_acute_from_macron(const FETREC *f, int a);
int pair_acute_from_grave(const FETREC *f, int a);
int pair_grave_from_macron(const FETREC *f, int a);

// Where the accent stroke a sits on the other stroke: 1 beside the stem,
// 2 above it, 3 when the stem cannot be told.
int GetAccentPosition(const FETREC *f, int a);
// l and L with a caron (U+013E, U+013D) against an acute (U+013A,
// U+0139); 0 keeps the letter.
u16 pair_013a_from_013e(const FETREC *f, int a);
u16 pair_0139_from_013d(const FETREC *f, int a);
// U+013A against U+00ED by the letter's height against the accent's gap
// and the writing area's height (raw units).
u16 pair_ed_from_13a_1(const CVTDATA *cvt, int a, const RCRECT &area);

void LatinDieresisAccentPair(const FETREC *f, const RCMODE *rc);
void LatinSizeSensitivePair(const RCMODE *rc, const FETREC *f);
void LatinExAPairWiseRecognition(const RCMODE *rc, const INKC *ink, const FETREC *f);
void Latin1_LatinEx_AccentPairWise(const INKC *ink, const FETREC *f, const RCMODE *rc);

// Thorn (U+00DE, U+00FE) against D, b and p: on one stroke, on two (the
// stem and the bowl); each keeps the code given when it cannot decide.
u16 pair_p_from_thorn_1(FETREC *f, u16 keep);
u16 pair_b_from_thorn_1(FETREC *f, u16 keep);
u16 pair_D_from_thorn_1(FETREC *f, u16 keep);
bool confirm_thorn_circle_2(FETREC *f);
u16 pair_D_P_from_thorn_2(FETREC *f, u16 keep);
u16 Thorn_Pairwise(u16 best, int n, int attr, FETREC *f);
// The letters with look-alikes of the pass: of them only Thorn is built.
void Latin_Eng_Pairwise(const RCMODE *rc, FETREC *f);
