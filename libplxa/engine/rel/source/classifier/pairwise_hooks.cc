// Places of the look-alike passes in the classifier. The Latin-1 and
// Latin Extended-A, Cyrillic and Greek passes are not built
// yet: the ranked list and the result pass through them unchanged.
#include "classifier/pairwise.h"
#include "classifier/tavclass.h"

void Eng_Latin1_EX_PairWiseRecognition(const INKC *, FETREC *, RCMODE *) {}
void CyrillicPairWiseRecognition(RCMODE *, const INKC *, FETREC *) {}
void GreekPairWiseRecognition(const INKC *, FETREC *) {}
void AlnumPairWiseRecognition(RCMODE *rc, const INKC *ink, FETREC *features) {
  AlnumPass(rc, ink, features);
}
