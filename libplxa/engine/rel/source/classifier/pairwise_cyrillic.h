// The Cyrillic look-alike pass: the dispatcher on the best model's code
// and the two-letter tests it runs on the feature strokes. A test returns
// the code it decides for; the best code (entry 0 of the model list) when
// it cannot decide.
#pragma once

#include "classifier/feature.h"
#include "classifier/inkc.h"
#include "driver/rcdef.h"

// The letter of a verdict moves to the head of the model list: the first
// entry holding w or its other case gives its code and attribute; the
// distance stays. Nothing changes when no entry matches or w is 0.
void CyrillicApplyVerdict(u16 w);

// Measures the Cyrillic and Greek passes share: the index of the point of
// from..to farthest along the direction angle from the stroke's first
// point (max) or least far; the bulge's distance from the chord i -> j on
// a side, -1 when there is none; a penalty on the best model's distance.
int PairFar(const PT8 *p, int from, int to, int angle, bool max);
int PairBulge(const PT8 *p, int i, int j, int side);
void PairPenalty(int d);

// Strokes of an m-like cursive Н, the Њ body.
bool PAIR_confirm_Hs_1stk(const FETREC *s);
u16 pair_044f_from_043c_1(const FETREC *s1);
u16 pair_043b_from_044f_1(const FETREC *s1);
u16 pair_0409_from_040a(const FETREC *f, int n, u16 best);
u16 pair_0406_from_0408(const FETREC *f, int n, u16 best);
u16 pair_0447_from_0438_1(const FETREC *s1);
u16 pair_041f_from_045b(FETREC *f);
u16 pair_041f_from_041d(FETREC *f);
u16 pair_041d_from_0410(FETREC *f);
u16 pair_0413_from_0422(FETREC *f, u16 best);
u16 pair_043f_from_0440_2(FETREC *f, u16 best);
u16 pair_0433_from_0440_2(FETREC *f, u16 best);
u16 pair_0421_from_0415(const FETREC *s1);
u16 pair_0423_from_0425(FETREC *f);
u16 pair_042c_from_044a_1(const FETREC *s1);
u16 pair_0441_from_0435_1(const FETREC *s1);
u16 pair_0430_from_0441(const FETREC *s1, int n, u16 best);
u16 pair_043a_from_0445_2(const FETREC *f);
// х against к on the first stroke of a two-stroke к.
u16 pair_0445_from_043a_2(const FETREC *s1);
u16 pair_043f_from_0440_1(FETREC *s1);
u16 pair_0433_from_0440_1(const FETREC *s1, u16 best);
// Shapes of the last stroke of the 24-point resample, k points: a step up
// and to the left in its last two thirds; more than three changes of
// horizontal direction before its lowest point; a Ү whose lowest point is
// passed rightwards.
bool IsTwist(const RCPOINT *q, int k);
bool IsZigzag(const RCPOINT *q, int k);
bool confirm_04ae(const RCPOINT *q, int k);
// Е against Є on the curve of two strokes; the point before P0 counts as
// going on in the stroke's own direction.
u16 pair_0415_from_0404(FETREC *f, int n, u16 best);
// Ђ, Ћ and Б on their body stroke: how far the arch beside the stem
// reaches and whether it comes back to the stem, or hooks in under it.
u16 pair_0402_from_040b_2(FETREC *f, u16 best);
u16 pair_0402_from_040b_3(FETREC *f, u16 best);
// Ё against Ї on three strokes: whether the body wanders out from the
// line of its stem and back twice.
u16 pair_0407_from_0401(FETREC *f, int n, u16 best);
// Ґ against Ѓ: the short stroke sitting on the bar or above it.
u16 pair_0490_from_0403(FETREC *f, int n, u16 best);
// Tests on the first stroke of the 24-point resample, k points (24).
// и against п by the joint between the two down-strokes; Ч against г by
// a bow under the first turn.
u16 pair_0438_from_043f_1(const RCPOINT *q, int k);
u16 pair_0433_from_0427_1(const RCPOINT *q, int k);
// ч against у by the end of the stroke; а against и by how far the
// start lies out from the closing stroke.
u16 pair_0447_from_0443_1(const FETREC *s1);
u16 pair_0430_from_0438_1(const FETREC *s1);
// н against п by the bows at the joint; и against ц by the end of the
// stroke (both on the first resampled stroke); a one-stroke к: its arm
// coming back in towards the stem below the top third.
u16 pair_043f_from_043d_1(const RCPOINT *q, int k);
u16 pair_0418_from_0426(const RCPOINT *q, int k);
bool confirm_043a_1(const FETREC *s1);
// A one-stroke ы on the first resampled stroke; к, н, и or п for a
// one-stroke letter of two down-strokes (the resample and the features).
bool confirm_044b_1(const RCPOINT *q, int k);
u16 confirm_0438_043d_043f_044b_1(const RCPOINT *q, int k, const FETREC *s1);
// The m-shaped cursive ш, т and ж of one stroke: the six turning points
// (top, bottom, top, bottom, top, last bottom) found on the features and
// refined on stroke 1 of the raw ink, as raw point indexes; false when
// the stroke does not alternate so or there is no raw ink.
bool GetFetIdxsLikeM(const INKC *ink, const CVTDATA *cvt, const FETREC *f, int o[6]);
// Tests on those points; def when they are not found. ш against т by
// which side the stroke bows between them; ш, т against ж by how far the
// middle and first arches close back towards the middle bottom.
u16 pair_0442_from_0448_1(const INKC *ink, const CVTDATA *cvt, const FETREC *f, u16 def);
u16 pair_0436_from_0448_1(const INKC *ink, const CVTDATA *cvt, const FETREC *f, u16 def);
u16 pair_0442_from_0436_1(const INKC *ink, const CVTDATA *cvt, const FETREC *f, u16 def);
// д against у by where the start lies from the tail on the raw ink (def
// without it); з against д by its top turn and the bow of its upper
// half on the raw ink (0 without it); У against з; З against Ј by a
// leftward cusp in the middle.
u16 pair_0434_from_0443_1(const INKC *ink, const CVTDATA *cvt, u16 def);
u16 pair_0434_from_0437(const FETREC *s1, const INKC *ink, const CVTDATA *cvt);
u16 pair_0423_from_0437_1(const FETREC *s1);
u16 pair_0408_from_0417(const FETREC *s1, int n, u16 best);
// у against ц by votes on the bowl and the tail (def on a tie); т against
// г by the bar's start; ц against ч by the end of the first resampled
// stroke.
u16 pair_0443_from_0446(const FETREC *s1, u16 def);
u16 pair_0433_from_0442_1(const FETREC *s1, u16 best);
u16 pair_0446_from_0447_1(const RCPOINT *q, int k);
// ж against т by the last arch closing back in towards the middle
// stroke (the best code when the stroke has no two arches); ш or щ by
// the sharpness of the first bottom and what follows the second, else
// the ж/т test, for a one-stroke Щ, Ш, Ж or Т.
u16 pair_0436_from_0442_1(const FETREC *s1, u16 best);
u16 confirm_0436_0442_0448_0449_1(const FETREC *s1, u16 best);
