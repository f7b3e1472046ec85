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

void LatinDieresisAccentPair(const FETREC *f, const RCMODE *rc);
void Latin1_LatinEx_AccentPairWise(const INKC *ink, const FETREC *f, const RCMODE *rc);
