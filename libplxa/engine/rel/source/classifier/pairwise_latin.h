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
// The accented-letter steps for a first candidate of Latin-1 or Latin
// Extended-A: base and accent, cedilla and ogonek, size.
void Latin1_LatinEx_PairWiseRecognition(const INKC *ink, FETREC *features, RCMODE *rc);

// Thorn (U+00DE, U+00FE) against D, b and p: on one stroke, on two (the
// stem and the bowl); each keeps the code given when it cannot decide.
u16 pair_p_from_thorn_1(FETREC *f, u16 keep);
u16 pair_b_from_thorn_1(FETREC *f, u16 keep);
u16 pair_D_from_thorn_1(FETREC *f, u16 keep);
bool confirm_thorn_circle_2(FETREC *f);
u16 pair_D_P_from_thorn_2(FETREC *f, u16 keep);
u16 Thorn_Pairwise(u16 best, int n, int attr, FETREC *f);
// The letters with look-alikes of the pass (a, f, l, t, u, Thorn, æ, ĺ,
// Ł, ł): a verdict the selected languages use replaces the best code.
void Latin_Eng_Pairwise(const RCMODE *rc, FETREC *f);

// The curve of points from..to of a stroke against its chord: the
// chord's direction, the greatest distance of a point from it, that
// point and its side (1 clockwise). 0 when the curve has no inner point
// or that point lies on the chord.
struct CURVEINFO {
  int direction, bulge, index, side;
};
int GetCurveInfo(const PT8 *p, int from, int to, CURVEINFO *out);

// The letter tests: one or two feature records; each answers one of the
// codes in its name (keep when given and it cannot decide).
u16 pair_a_from_105_1(const FETREC *f);      // U+0105 or a
u16 pair_u_from_173_1(const FETREC *f);      // u or U+0173
u16 pair_173_from_105_1(const FETREC *f);    // U+0105, U+0173 or u
u16 pair_f_from_142_2(const FETREC *f);      // f or U+0142
u16 pair_t_from_141_2(const FETREC *f);      // U+0141 or t
u16 pair_t_from_163_2(const FETREC *f);      // U+0163 or t
u16 pair_T_from_162_2(const FETREC *f);      // U+0162 or T
u16 pair_s_from_13c_1(const FETREC *f);      // s or U+013C
u16 pair_13c_from_12e_1(const FETREC *f, u16 keep);  // U+013C, U+012E or keep
u16 pair_l_from_13c_1(const FETREC *f);      // U+013C or l
u16 pair_l_from_12e_1(const FETREC *f);      // U+012E or l
u16 pair_u_from_e6_1(const FETREC *f, u16 keep);  // U+00E6, u or keep
u16 pair_i_from_13a_2(const FETREC *f);      // i, U+00EE or U+013A
u16 pair_a_from_105_2(const FETREC *f);      // a or U+0105
u16 pair_t_from_12e_2(const FETREC *f);      // t or U+012E
u16 pair_13c_from_12e_2(const FETREC *f);    // U+013C or U+012E
u16 pair_I_from_12e_2(const FETREC *f);      // U+012E or I
u16 pair_i_from_12f_2(const FETREC *f);      // U+012F or i
u16 pair_K_from_R_2(const FETREC *f);        // K or R
u16 pair_s_from_l_1(const FETREC *f);        // l or s
u16 pair_u_from_a_1(const FETREC *f);        // u or a
u16 pair_R_from_n_2(const FETREC *f, u16 def);  // R, n or def

// The letters with a cedilla or an ogonek, and the step that tells them
// from their look-alikes.
bool HasLatinCedilla(u16 code);
void LatinCedillaPair(const RCMODE *rc, FETREC *f);

// The base-letter step: the body of an accented letter (its strokes
// without the accent) tested against the look-alikes of its base
// letter; a new base goes to ChangeBaseByRegion, which puts the letter
// with that base and the same accent (or the most similar accent the
// selected languages have) first.
void Latin1_LatinEx_BasePairWise(FETREC *f, const RCMODE *rc, int attr);
int ChangeBaseByRegion(const RCMODE *rc, int base);
// Its body tests; each answers one of the letters in its name (keep when
// given and it cannot decide).
u16 pair_y_from_g_2(const FETREC *f);
u16 pair_y_from_i_1(const FETREC *f);
u16 pair_g_from_s_1(const FETREC *f);
u16 pair_u_from_o_1(const FETREC *f);
u16 pair_N_from_r_1(const FETREC *f, u16 keep);
u16 pair_I_from_T_2(const FETREC *f);
u16 pair_z_from_L(const FETREC *f);
u16 pair_r_from_L(const FETREC *f, u16 keep);
u16 pair_y_from_z_1(const FETREC *f);
