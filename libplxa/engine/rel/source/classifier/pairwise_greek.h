// The Greek look-alike pass: the dispatcher on the best model's code and
// the tests it runs on the feature strokes. A verdict overwrites the best
// code only; its attribute and distance stay.
#pragma once

#include "classifier/feature.h"
#include "classifier/inkc.h"

u16 pair_0386_from_0389(const FETREC *f);
u16 pair_0394_from_03bf(const FETREC *s1);
u16 pair_03be_from_03b6(const FETREC *s1);
u16 pair_03c2_from_03b6(const FETREC *s1);
// ό against ύ; ί in place of ύ with the turn limit given (24 or 19).
u16 pair_03cc_from_03cd(const FETREC *s1, u16 open = 0x3CD, int limit = 24);
u16 pair_03ce_from_03cd(const FETREC *s1);
u16 pair_03af_from_03cd(const FETREC *f);
u16 pair_03c4_from_0396(const FETREC *s1);
// Ι against τ over the points from..10 of the stroke given (5 or 4).
u16 pair_0399_from_03c4(const FETREC *s, int from);
u16 pair_03bc_from_03a5(const FETREC *s1);
u16 pair_03bc_from_03a5_2(const FETREC *f);
int PAIR_confirm_1stk_03b5_03a3_1(const FETREC *s1);
u16 pair_03bc_from_0397_2(FETREC *f);
u16 pair_03c2_from_0399_1(const FETREC *s1);
// Σ against ε by the turns at the stroke's leftmost bends; ε against ι by
// the bow of its middle; ε against τ by a bend to the right late on.
u16 pair_03a3_from_03b5(const FETREC *s1);
u16 pair_03b9_from_03b5(const FETREC *s1);
u16 pair_03c4_from_03b5(const FETREC *s1);
// έ against ί on the body stroke (the lower-starting one).
u16 pair_03ad_from_03af(const FETREC *f);
// Whether some segment of polyline a crosses some segment of b, pairs of
// segments tried in order; the first crossing found in out.
int tavGetTwoCurveIntersect(const PT8 *a, int na, const PT8 *b, int nb, PT8 *out);
// υ against ν by the bottom's turn and how fast the arms open; the first
// direction set suits strokes written left to right.
u16 pair_03c5_from_03bd(const FETREC *s1, u16 def, bool firstSet);
u16 pair_03bf_from_03c5(const FETREC *s1);
u16 pair_03b4_from_03b9(const FETREC *s1, u16 best);
u16 pair_03bd_from_03b9(const FETREC *s1);
u16 pair_03c2_from_03b9_1(const FETREC *s1);
u16 pair_039d_from_03c9(const FETREC *s1);
u16 pair_03b1_from_03b8(const FETREC *s1);
// α against η on one stroke, b its height scale (100 on the whole grid).
u16 pair_03b7_from_03b1(const FETREC *s, u16 def, int b);
u16 pair_03ae_from_03ac_1(FETREC *f, u16 def);
// Tests on stroke 1 of the raw ink (the converted ink gives the index
// map and the ink's box); with no usable raw stroke they answer their
// default (Λ for Λ against Π).
// δ against σ: how far above the start the bow after the bottom reaches.
u16 pair_03b4_from_03c3(const INKC *ink, const CVTDATA *cvt, u16 def);
u16 pair_03a0_from_039b(const INKC *ink, const CVTDATA *cvt);
u16 pair_03b7_from_039c_2(const INKC *ink, const CVTDATA *cvt, u16 def);
u16 pair_03a0_from_03b7_1(const INKC *ink, const CVTDATA *cvt, const FETREC *s1, u16 def);
// The feature-stroke tests of the same rows.
u16 pair_03a0_from_039c(const FETREC *s1, u16 def);
u16 pair_03b7_from_039c_1(const FETREC *s1, u16 def);
u16 pair_03b7_from_039b(const FETREC *s1, u16 def);
u16 pair_03b1_from_039b(const FETREC *s1);
u16 pair_03b4_from_03bf(const FETREC *s1, u16 best);
u16 pair_03bd_from_03c3(const FETREC *s1);
u16 pair_03c3_from_039f_1(const FETREC *s1);
// σ against Ο on the stroke forward or reversed; def is kept for a
// caller's default and never answered.
u16 pair_03c3_from_039f_2(const FETREC *s1, bool reversed, u16 def);
