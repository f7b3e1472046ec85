// Look-alike tests between a Hangul syllable and a Latin letter of one or
// two strokes (니 or n, u, a; 디 or a; 그 or e, z; 오 or Q; a syllable or
// x), run on a candidate list that mixes both after the syllable reading
// was merged into the classifier's.
#pragma once

#include "classifier/inkc.h"
#include "driver/rcdef.h"

// 1 when the list is worth testing: a first distance of 41 to 70 and, among
// the first wanted candidates, a syllable and a Latin letter.
int FindSimialMixed(const RCMODE *rc, const RCRESULT *res);
// The one- or two-stroke tests, and their decision applied to the list.
void MixedPairwise(const RCMODE *rc, const INKC *ink, RCRESULT *res);
void MixedPairOneStroke(const RCMODE *rc, const INKC *ink, RCRESULT *res);
void MixedPairTwoStroke(const RCMODE *rc, const INKC *ink, RCRESULT *res);

int is_include_code(const RCRESULT *res, u16 code);
// code is among the candidates and so is letter, in either case.
int is_include_confuse(const RCRESULT *res, u16 code, u16 letter);
// Ten times dy / dx from p to q; 32767 for a vertical line.
int get_10slope_in_2points(RCPOINT p, RCPOINT q);
// The x distance of q from the line of slope slope10 / 10 through p (q's
// y for a slope of 0).
int get_xdiff_from_line(int slope10, RCPOINT p, RCPOINT q);
