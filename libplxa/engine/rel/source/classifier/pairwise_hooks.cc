// Places of the look-alike passes in the classifier (the Cyrillic and
// Greek passes are in pairwise_cyrillic.cc and pairwise_greek.cc). Of
// the Latin-1 and Latin Extended-A pass the Thorn rows of the letter
// step and the accent, size and Latin Extended-A steps are built; the other letters, the base-letter and
// cedilla steps leave the list as it is.
#include "classifier/accent.h"
#include "classifier/codeclass.h"
#include "classifier/pairwise.h"
#include "classifier/pairwise_latin.h"
#include "classifier/tavclass.h"

void Eng_Latin1_EX_PairWiseRecognition(const INKC *ink, FETREC *features, RCMODE *rc) {
  if (_uPairPassesOff & kPairLatinAccents) return;
  // The Thorn rows lower top-1 on the Latin-1 set with today's models:
  // they run with the lossy rows only.
  if (!(_uPairPassesOff & kPairLatinLossy)) Latin_Eng_Pairwise(rc, features);
  const int range = FindEuroCodeRange(_ucMinModels[0]);
  if (range == 1 || range == 2) {
    if (IsEuroAccentChars(_ucMinModels[0])) Latin1_LatinEx_AccentPairWise(ink, features, rc);
    // The size step trades a Latin Extended-A letter for a Latin-1 one
    // on the font-made sets: it runs with the lossy rows only.
    if (!(_uPairPassesOff & kPairLatinLossy)) LatinSizeSensitivePair(rc, features);
  }
  if (FindEuroCodeRange(_ucMinModels[0]) == 2) LatinExAPairWiseRecognition(rc, ink, features);
}
void AlnumPairWiseRecognition(RCMODE *rc, const INKC *ink, FETREC *features) {
  AlnumPass(rc, ink, features);
}
