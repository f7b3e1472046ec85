// Places of the look-alike passes in the classifier (the Cyrillic and
// Greek passes are in pairwise_cyrillic.cc and pairwise_greek.cc). The
// Latin-1 and Latin Extended-A pass: its letter step, then for an
// accented letter its base and accent steps, the cedilla and ogonek step
// and the size step, then the Latin Extended-A step.
#include "classifier/accent.h"
#include "classifier/codeclass.h"
#include "classifier/pairwise.h"
#include "classifier/pairwise_latin.h"
#include "classifier/tavclass.h"

void Latin1_LatinEx_PairWiseRecognition(const INKC *ink, FETREC *features, RCMODE *rc) {
  if (IsEuroAccentChars(_ucMinModels[0])) {
    Latin1_LatinEx_BasePairWise(features, rc, _cModelInfo[0] & 0x7f);
    Latin1_LatinEx_AccentPairWise(ink, features, rc);
  }
  if (HasLatinCedilla(_ucMinModels[0])) LatinCedillaPair(rc, features);
  // The size step trades a Latin Extended-A letter for a Latin-1 one
  // on the font-made sets: it runs with the lossy rows only.
  if (!(_uPairPassesOff & kPairLatinLossy)) LatinSizeSensitivePair(rc, features);
}

void Eng_Latin1_EX_PairWiseRecognition(const INKC *ink, FETREC *features, RCMODE *rc) {
  if (_uPairPassesOff & kPairLatinAccents) return;
  Latin_Eng_Pairwise(rc, features);
  const int range = FindEuroCodeRange(_ucMinModels[0]);
  if (range == 1 || range == 2) Latin1_LatinEx_PairWiseRecognition(ink, features, rc);
  if (FindEuroCodeRange(_ucMinModels[0]) == 2) LatinExAPairWiseRecognition(rc, ink, features);
}
void AlnumPairWiseRecognition(RCMODE *rc, const INKC *ink, FETREC *features) {
  AlnumPass(rc, ink, features);
}
