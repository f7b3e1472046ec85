// Places of the look-alike passes in the classifier. They are not built
// yet: the ranked list and the result pass through unchanged.
#include "classifier/tavclass.h"

void Eng_Latin1_EX_PairWiseRecognition(const INKC *, FETREC *, RCMODE *) {}
void CyrillicPairWiseRecognition(RCMODE *, const INKC *, FETREC *) {}
void GreekPairWiseRecognition(const INKC *, FETREC *) {}
void AlnumPairWiseRecognition(RCMODE *, const INKC *, FETREC *) {}
void MIXPAIR_AddShapePenalty(RCMODE *, const INKC *, const CVTDATA *, FETREC *, RCRESULT *) {}
